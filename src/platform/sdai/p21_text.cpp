// Part 21 text of single values.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/sdai/values.h"
#include "platform/sys/unicode_string.h"

namespace kiv_p21 {
namespace {

// Inserts a decimal point where the text of a finite number has none:
// before the exponent marker, else at the end.
size_t EnsurePoint(char* buf, size_t n, size_t cap) {
  for (size_t i = 0; i < n; ++i) {
    char c = buf[i];
    if (c == '.') return n;
    if (c == 'n' || c == 'N' || c == 'i' || c == 'I') return n;  // nan, inf
  }
  if (n + 1 >= cap) return n;
  size_t at = n;
  for (size_t i = 0; i < n; ++i)
    if (buf[i] == 'e' || buf[i] == 'E') { at = i; break; }
  std::memmove(buf + at + 1, buf + at, n - at);
  buf[at] = '.';
  return n + 1;
}

const char kHex[] = "0123456789ABCDEF";

// printf's "%#.*G" (or "%#.*g") of a finite v, from the scientific digits
// of to_chars, without printf's cost. Returns the length, or 0 to fall back.
size_t FormatShowpointGeneral(char* out, size_t cap, double v, int prec, bool upper) {
  if (prec <= 0) prec = 1;
  if (prec > 30 || !std::isfinite(v)) return 0;
  char sci[48];
  auto r = std::to_chars(sci, sci + sizeof sci - 1, v, std::chars_format::scientific, prec - 1);
  if (r.ec != std::errc()) return 0;
  *r.ptr = 0;  // the exponent is read with atoi
  const char* p = sci;
  const char* end = r.ptr;
  bool neg = *p == '-';
  if (neg) ++p;
  char digits[32];
  int nd = 0;
  while (p < end && *p != 'e') {
    if (*p != '.') digits[nd++] = *p;
    ++p;
  }
  if (p >= end) return 0;
  int x = std::atoi(p + 1);
  char* q = out;
  char* qend = out + cap;
  if (neg) *q++ = '-';
  if (x < -4 || x >= prec) {
    *q++ = digits[0];
    *q++ = '.';
    for (int i = 1; i < nd; ++i) *q++ = digits[i];
    *q++ = upper ? 'E' : 'e';
    size_t elen = static_cast<size_t>(end - (p + 1));
    if (q + elen >= qend) return 0;
    std::memcpy(q, p + 1, elen);
    q += elen;
  } else if (x >= 0) {
    for (int i = 0; i <= x; ++i) *q++ = digits[i];
    *q++ = '.';
    for (int i = x + 1; i < nd; ++i) *q++ = digits[i];
  } else {
    *q++ = '0';
    *q++ = '.';
    for (int i = 0; i < -x - 1; ++i) *q++ = '0';
    for (int i = 0; i < nd; ++i) *q++ = digits[i];
  }
  return static_cast<size_t>(q - out);
}

}  // namespace

void WriteReal(std::ostream& os, double v) {
  char buf[64];
  size_t n;
  if (KIVDXSdaiRuntimeSettings::LosslessReals()) {
    auto r = std::to_chars(buf, buf + sizeof buf - 2, v);
    n = static_cast<size_t>(r.ptr - buf);
    for (size_t i = 0; i < n; ++i)
      if (buf[i] == 'e') buf[i] = 'E';
  } else {
    std::ios_base::fmtflags f = os.flags();
    std::streamsize prec = os.precision();
    if (prec < 0) prec = 6;
    if (prec > 40) prec = 40;
    if ((f & std::ios_base::showpoint) && !(f & std::ios_base::showpos) && !(f & std::ios_base::floatfield)) {
      n = FormatShowpointGeneral(buf, sizeof buf, v, static_cast<int>(prec), (f & std::ios_base::uppercase) != 0);
      if (n) {
        os.write(buf, static_cast<std::streamsize>(n));
        return;
      }
    }
    char fmt[16];
    char* q = fmt;
    *q++ = '%';
    if (f & std::ios_base::showpoint) *q++ = '#';
    if (f & std::ios_base::showpos) *q++ = '+';
    *q++ = '.';
    *q++ = '*';
    bool upper = (f & std::ios_base::uppercase) != 0;
    std::ios_base::fmtflags ff = f & std::ios_base::floatfield;
    if (ff == std::ios_base::fixed) *q++ = upper ? 'F' : 'f';
    else if (ff == std::ios_base::scientific) *q++ = upper ? 'E' : 'e';
    else if (ff == (std::ios_base::fixed | std::ios_base::scientific)) *q++ = upper ? 'A' : 'a';
    else *q++ = upper ? 'G' : 'g';
    *q = 0;
    int len = std::snprintf(buf, sizeof buf - 2, fmt, static_cast<int>(prec), v);
    if (len < 0) len = 0;
    if (static_cast<size_t>(len) > sizeof buf - 3) len = static_cast<int>(sizeof buf - 3);
    n = static_cast<size_t>(len);
  }
  n = EnsurePoint(buf, n, sizeof buf);
  os.write(buf, static_cast<std::streamsize>(n));
}

void WriteString(std::ostream& os, std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 2);
  out.push_back('\'');
  std::u32string chars;
  bool ascii = true;
  for (char c : utf8)
    if (static_cast<unsigned char>(c) >= 0x80) { ascii = false; break; }
  if (ascii) {
    for (size_t i = 0; i < utf8.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(utf8[i]);
      if (c >= 0x20 && c <= 0x7E) {
        out.push_back(static_cast<char>(c));
        if (c == '\'' || c == '\\') out.push_back(static_cast<char>(c));
      } else {
        // A run of control characters in one directive.
        out += "\\X2\\";
        while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) < 0x20 || static_cast<unsigned char>(utf8[i]) == 0x7F)) {
          unsigned char d = static_cast<unsigned char>(utf8[i]);
          out += "00";
          out.push_back(kHex[d >> 4]);
          out.push_back(kHex[d & 15]);
          ++i;
        }
        --i;
        out += "\\X0\\";
      }
    }
  } else {
    kiv_utf8::DecodeLenient(utf8.data(), utf8.size(), chars);
    for (size_t i = 0; i < chars.size(); ++i) {
      char32_t c = chars[i];
      if (c >= 0x20 && c <= 0x7E) {
        out.push_back(static_cast<char>(c));
        if (c == '\'' || c == '\\') out.push_back(static_cast<char>(c));
        continue;
      }
      const bool wide = c > 0xFFFF;
      out += wide ? "\\X4\\" : "\\X2\\";
      while (i < chars.size()) {
        char32_t d = chars[i];
        if ((d >= 0x20 && d <= 0x7E) || (d > 0xFFFF) != wide) break;
        for (int shift = wide ? 28 : 12; shift >= 0; shift -= 4) out.push_back(kHex[(d >> shift) & 15]);
        ++i;
      }
      --i;
      out += "\\X0\\";
    }
  }
  out.push_back('\'');
  os.write(out.data(), static_cast<std::streamsize>(out.size()));
}

void WriteBinary(std::ostream& os, std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2 + 3);
  out.push_back('"');
  out.push_back('0');
  for (char b : bytes) {
    unsigned char c = static_cast<unsigned char>(b);
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  out.push_back('"');
  os.write(out.data(), static_cast<std::streamsize>(out.size()));
}

}  // namespace kiv_p21
