// Part 21 text of single values.
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sdai/text_sink.h"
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

// The prec significant digits of the finite, non-negative v, rounded as
// printf rounds (to nearest, from the exact binary value), and the decimal
// exponent of the first digit.
//
// The shortest text that reads back as v (to_chars) is much cheaper than a
// fixed precision, and for precisions up to 15 and normal numbers it gives
// the same digits: the decimals of prec digits are spaced far wider than v's
// rounding interval, so when the shortest text has at most prec digits, it
// is the nearest prec-digit decimal itself. When it has more, no rounding
// boundary (a decimal of prec + 1 digits ending in 5) can lie between v and
// the shortest text, since that boundary would read back as v too and be a
// shorter or a closer text; rounding the shortest digits therefore rounds v,
// except when the shortest text is that boundary itself. That tie, larger
// precisions and subnormal numbers take the exact conversion.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr uint64_t kIntegerPowersOfTen[] = {1ull,
                                            10ull,
                                            100ull,
                                            1000ull,
                                            10000ull,
                                            100000ull,
                                            1000000ull,
                                            10000000ull,
                                            100000000ull,
                                            1000000000ull,
                                            10000000000ull,
                                            100000000000ull,
                                            1000000000000ull,
                                            10000000000000ull,
                                            100000000000000ull};

// The prec significant digits of v (positive, between 1e-5 and 1e15) as an
// integer m of prec digits and the decimal exponent of its first digit, by
// scaling with an exact power of ten: v * 10^k has an error below 2^-53 of
// itself, which for at most 13 digits is far below a hundredth of the last
// digit, so rounding the scaled value to an integer rounds v exactly unless
// the scaled value lies that close to a half; those values, and the others,
// take the slower ways. False when this way gives no answer.
bool ScaledDecimal(double v, int prec, uint64_t* digits, int* exponent) {
  if (prec > 13 || !(v >= 1e-5 && v < 1e15)) return false;
  // A first guess of the decimal exponent, put right below from the digits.
  int e = 0;
  if (v >= 1) {
    while (e < 15 && v >= kPowersOfTen[e + 1]) ++e;
  } else {
    while (e > -6 && v < 1.0 / kPowersOfTen[-e]) --e;
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int k = prec - 1 - e;
    if (k > 22 || k < -22) return false;
    const double scaled = k >= 0 ? v * kPowersOfTen[k] : v / kPowersOfTen[-k];
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    if (fraction > 0.49 && fraction < 0.51) return false;
    uint64_t m = static_cast<uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
    if (m < kIntegerPowersOfTen[prec - 1]) {
      --e;
      continue;
    }
    if (m > kIntegerPowersOfTen[prec]) {
      ++e;
      continue;
    }
    if (m == kIntegerPowersOfTen[prec]) {
      // Rounding carried into a new first digit.
      m = kIntegerPowersOfTen[prec - 1];
      ++e;
    }
    *digits = m;
    *exponent = e;
    return true;
  }
  return false;
}

const char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The n decimal digits of m (m below 10^n, n at most 8), leading zeros
// included, in 32-bit arithmetic.
void WriteSmallDigits(uint32_t m, int n, char* out) {
  while (n >= 2) {
    const uint32_t pair = m % 100;
    m /= 100;
    n -= 2;
    out[n] = kDigitPairs[2 * pair];
    out[n + 1] = kDigitPairs[2 * pair + 1];
  }
  if (n == 1) out[0] = static_cast<char>('0' + m % 10);
}

// The n decimal digits of m (m below 10^n), leading zeros included.
void WriteDigits(uint64_t m, int n, char* out) {
  while (n > 8) {
    const int low = n > 16 ? 8 : n - 8;
    const uint64_t scale = low == 8 ? 100000000ull : kIntegerPowersOfTen[low];
    WriteSmallDigits(static_cast<uint32_t>(m % scale), low, out + n - low);
    m /= scale;
    n -= low;
  }
  WriteSmallDigits(static_cast<uint32_t>(m), n, out);
}

void SignificantDigits(double v, int prec, char* digits, int* exponent) {
  if (v == 0) {
    std::memset(digits, '0', static_cast<size_t>(prec));
    *exponent = 0;
    return;
  }
  uint64_t scaled = 0;
  if (ScaledDecimal(v, prec, &scaled, exponent)) {
    WriteDigits(scaled, prec, digits);
    return;
  }
  char text[48];
  if (prec <= 15 && v >= DBL_MIN) {
    if (v < 1e15 && v == static_cast<double>(static_cast<int64_t>(v))) {
      auto r = std::to_chars(text, text + sizeof text, static_cast<int64_t>(v));
      const int n = static_cast<int>(r.ptr - text);
      if (n <= prec) {
        std::memcpy(digits, text, static_cast<size_t>(n));
        std::memset(digits + n, '0', static_cast<size_t>(prec - n));
        *exponent = n - 1;
        return;
      }
    }
    auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific);
    if (r.ec == std::errc()) {
      char shortest[24];
      int k = 0;
      const char* p = text;
      for (; p < r.ptr && *p != 'e'; ++p)
        if (*p != '.' && k < static_cast<int>(sizeof shortest)) shortest[k++] = *p;
      if (p < r.ptr) {
        int x = 0;
        std::from_chars(p + (p[1] == '+' ? 2 : 1), r.ptr, x);
        if (k <= prec) {
          std::memcpy(digits, shortest, static_cast<size_t>(k));
          std::memset(digits + k, '0', static_cast<size_t>(prec - k));
          *exponent = x;
          return;
        }
        if (!(k == prec + 1 && shortest[prec] == '5')) {
          std::memcpy(digits, shortest, static_cast<size_t>(prec));
          if (shortest[prec] >= '5') {
            int i = prec - 1;
            while (i >= 0 && digits[i] == '9') digits[i--] = '0';
            if (i >= 0) {
              ++digits[i];
            } else {
              digits[0] = '1';
              ++x;
            }
          }
          *exponent = x;
          return;
        }
      }
    }
  }
  // The exact conversion: scientific with prec digits.
  auto r = std::to_chars(text, text + sizeof text - 1, v, std::chars_format::scientific, prec - 1);
  int nd = 0;
  const char* p = text;
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p != '.' && nd < prec) digits[nd++] = *p;
  while (nd < prec) digits[nd++] = '0';
  int x = 0;
  if (p < r.ptr) std::from_chars(p + (p[1] == '+' ? 2 : 1), r.ptr, x);
  *exponent = x;
}

// printf's "%#.*G" (or "%#.*g") of a finite v. Returns the length, or 0 to
// fall back to printf.
size_t FormatShowpointGeneral(char* out, size_t cap, double v, int prec, bool upper) {
  if (prec <= 0) prec = 1;
  if (prec > 30 || !std::isfinite(v)) return 0;
  char digits[32];
  const bool neg = std::signbit(v);
  int x = 0;
  uint64_t scaled = 0;
  if (v != 0 && static_cast<size_t>(prec) + 16 <= cap && ScaledDecimal(std::fabs(v), prec, &scaled, &x)) {
    // The digits are written once, straight into place.
    char* q = out;
    if (neg) *q++ = '-';
    if (x < -4 || x >= prec) {
      WriteDigits(scaled, prec, q + 1);
      q[0] = q[1];
      q[1] = '.';
      q += prec + 1;
      *q++ = upper ? 'E' : 'e';
      int e = x;
      *q++ = e < 0 ? '-' : '+';
      if (e < 0) e = -e;
      if (e < 10) *q++ = '0';
      q = std::to_chars(q, q + 4, e).ptr;
    } else if (x >= 0) {
      WriteDigits(scaled, prec, q + 1);
      for (int i = 0; i <= x; ++i) q[i] = q[i + 1];
      q[x + 1] = '.';
      q += prec + 1;
    } else {
      *q++ = '0';
      *q++ = '.';
      for (int i = 0; i < -x - 1; ++i) *q++ = '0';
      WriteDigits(scaled, prec, q);
      q += prec;
    }
    return static_cast<size_t>(q - out);
  }
  SignificantDigits(std::fabs(v), prec, digits, &x);
  const int nd = prec;
  char* q = out;
  char* qend = out + cap;
  if (static_cast<size_t>(prec) + 16 > cap && x >= -4) return 0;
  if (neg) *q++ = '-';
  if (x < -4 || x >= prec) {
    *q++ = digits[0];
    *q++ = '.';
    for (int i = 1; i < nd; ++i) *q++ = digits[i];
    *q++ = upper ? 'E' : 'e';
    int e = x;
    *q++ = e < 0 ? '-' : '+';
    if (e < 0) e = -e;
    if (e < 10) *q++ = '0';
    q = std::to_chars(q, qend, e).ptr;
  } else if (x >= 0) {
    for (int i = 0; i <= x; ++i) *q++ = digits[i];
    *q++ = '.';
    for (int i = x + 1; i < nd; ++i) *q++ = digits[i];
  } else {
    if (static_cast<size_t>(prec) + 8 > cap) return 0;
    *q++ = '0';
    *q++ = '.';
    for (int i = 0; i < -x - 1; ++i) *q++ = '0';
    for (int i = 0; i < nd; ++i) *q++ = digits[i];
  }
  return static_cast<size_t>(q - out);
}

// The lossless text of v: the shortest text that reads back as v, in the
// form std::to_chars gives it (fixed or scientific, whichever is shorter,
// fixed on a tie; the exponent with a sign and two digits at least), with
// "E" for "e" and a decimal point always. Done here for values of at most 13
// significant digits: their 13-digit rounding reads back as v, and the
// shortest text is that rounding without its trailing zeros. 0 when the
// value needs the general conversion.
size_t LosslessText(char* out, double v) {
  if (!std::isfinite(v)) return 0;
  char* q = out;
  if (std::signbit(v)) *q++ = '-';
  const double a = std::fabs(v);
  if (a == 0) {
    *q++ = '0';
    *q++ = '.';
    return static_cast<size_t>(q - out);
  }
  constexpr int kDigits = 13;
  uint64_t m = 0;
  int x = 0;
  if (!ScaledDecimal(a, kDigits, &m, &x)) return 0;
  // Reads the rounding back: one exact integer and one exact power of ten,
  // so the one operation rounds as reading the text would.
  const int k = kDigits - 1 - x;
  if (k > 22 || k < -22) return 0;
  const double back = k >= 0 ? static_cast<double>(m) / kPowersOfTen[k] : static_cast<double>(m) * kPowersOfTen[-k];
  if (back != a) return 0;
  int n = kDigits;
  while (n > 1 && m % 10 == 0) {
    m /= 10;
    --n;
  }
  char digits[kDigits];
  WriteDigits(m, n, digits);
  // Lengths of both forms, the sign aside.
  const int exponentDigits = std::abs(x) >= 100 ? 3 : 2;
  const int scientific = n + (n > 1 ? 1 : 0) + 2 + exponentDigits;
  int fixed;
  if (x >= 0) fixed = n <= x + 1 ? x + 1 : n + 1;
  else fixed = 1 + 1 + (-x - 1) + n;
  if (fixed <= scientific) {
    if (x >= 0) {
      if (n <= x + 1) {
        std::memcpy(q, digits, static_cast<size_t>(n));
        q += n;
        for (int i = n; i <= x; ++i) *q++ = '0';
        *q++ = '.';
      } else {
        std::memcpy(q, digits, static_cast<size_t>(x + 1));
        q += x + 1;
        *q++ = '.';
        std::memcpy(q, digits + x + 1, static_cast<size_t>(n - x - 1));
        q += n - x - 1;
      }
    } else {
      *q++ = '0';
      *q++ = '.';
      for (int i = 0; i < -x - 1; ++i) *q++ = '0';
      std::memcpy(q, digits, static_cast<size_t>(n));
      q += n;
    }
  } else {
    *q++ = digits[0];
    *q++ = '.';
    std::memcpy(q, digits + 1, static_cast<size_t>(n - 1));
    q += n - 1;
    *q++ = 'E';
    *q++ = x < 0 ? '-' : '+';
    const int e = std::abs(x);
    if (e < 10) *q++ = '0';
    q = std::to_chars(q, q + 4, e).ptr;
  }
  return static_cast<size_t>(q - out);
}

// The text of v under the given stream settings (or lossless), into buf of
// at least 64 bytes.
size_t RealText(char* buf, size_t cap, double v, std::ios_base::fmtflags f, std::streamsize prec) {
  size_t n;
  if (KIVDXSdaiRuntimeSettings::LosslessReals()) {
    n = LosslessText(buf, v);
    if (n) return n;
    n = static_cast<size_t>(std::to_chars(buf, buf + cap - 2, v).ptr - buf);
    for (size_t i = 0; i < n; ++i)
      if (buf[i] == 'e') buf[i] = 'E';
  } else {
    if (prec < 0) prec = 6;
    if (prec > 40) prec = 40;
    if ((f & std::ios_base::showpoint) && !(f & std::ios_base::showpos) && !(f & std::ios_base::floatfield)) {
      n = FormatShowpointGeneral(buf, cap, v, static_cast<int>(prec), (f & std::ios_base::uppercase) != 0);
      if (n) return n;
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
    int len = std::snprintf(buf, cap - 2, fmt, static_cast<int>(prec), v);
    if (len < 0) len = 0;
    if (static_cast<size_t>(len) > cap - 3) len = static_cast<int>(cap - 3);
    n = static_cast<size_t>(len);
  }
  return EnsurePoint(buf, n, cap);
}

inline bool Printable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

}  // namespace

void WriteReal(KIVDXSdaiTextSink& sink, double v) {
  // Formatted in place, in the sink's own buffer.
  constexpr size_t kRoom = 96;
  static_assert(kRoom <= KIVDXSdaiTextSink::kReserveLimit, "room for a real");
  char* p = sink.Reserve(kRoom);
  sink.Commit(RealText(p, kRoom, v, sink.Flags(), sink.Precision()));
}

void WriteReal(std::ostream& os, double v) {
  char buf[96];
  os.write(buf, static_cast<std::streamsize>(RealText(buf, sizeof buf, v, os.flags(), os.precision())));
}

void WriteInteger(KIVDXSdaiTextSink& sink, long long v) {
  char* p = sink.Reserve(24);
  sink.Commit(static_cast<size_t>(std::to_chars(p, p + 24, v).ptr - p));
}

void WriteString(KIVDXSdaiTextSink& sink, std::string_view utf8) {
  sink.Put('\'');
  const size_t n = utf8.size();
  bool ascii = true;
  for (char c : utf8)
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) {
    size_t i = 0;
    for (;;) {
      // Printable text in runs.
      const size_t from = i;
      while (i < n) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (!Printable(c) || c == '\'' || c == '\\') break;
        ++i;
      }
      sink.Write(utf8.data() + from, i - from);
      if (i == n) break;
      const unsigned char c = static_cast<unsigned char>(utf8[i]);
      if (c == '\'' || c == '\\') {
        sink.Put(static_cast<char>(c));
        sink.Put(static_cast<char>(c));
        ++i;
        continue;
      }
      // A run of control characters in one directive.
      sink.Write("\\X2\\", 4);
      while (i < n && !Printable(static_cast<unsigned char>(utf8[i]))) {
        const unsigned char d = static_cast<unsigned char>(utf8[i]);
        sink.Put('0');
        sink.Put('0');
        sink.Put(kHex[d >> 4]);
        sink.Put(kHex[d & 15]);
        ++i;
      }
      sink.Write("\\X0\\", 4);
    }
    sink.Put('\'');
    return;
  }
  // Beyond ASCII: by characters, each run of characters outside printable
  // ASCII in one directive of its width. An unpaired half of a UTF-16 pair
  // (read from a "\X2\" directive) goes out as it came; a high half before
  // a low one ends its directive, which a reader would otherwise join into
  // one other character.
  std::u32string chars;
  kiv_utf8::DecodeKeepingSurrogates(utf8.data(), n, chars);
  for (size_t k = 0; k < chars.size(); ++k) {
    char32_t c = chars[k];
    if (c >= 0x20 && c <= 0x7E) {
      sink.Put(static_cast<char>(c));
      if (c == '\'' || c == '\\') sink.Put(static_cast<char>(c));
      continue;
    }
    const bool wide = c > 0xFFFF;
    sink.Write(wide ? "\\X4\\" : "\\X2\\", 4);
    while (k < chars.size()) {
      char32_t d = chars[k];
      if ((d >= 0x20 && d <= 0x7E) || (d > 0xFFFF) != wide) break;
      for (int shift = wide ? 28 : 12; shift >= 0; shift -= 4) sink.Put(kHex[(d >> shift) & 15]);
      ++k;
      if (d >= 0xD800 && d <= 0xDBFF && k < chars.size() && chars[k] >= 0xDC00 && chars[k] <= 0xDFFF) break;
    }
    --k;
    sink.Write("\\X0\\", 4);
  }
  sink.Put('\'');
}

void WriteString(std::ostream& os, std::string_view utf8) {
  KIVDXSdaiTextSink sink(os);
  WriteString(sink, utf8);
}

void WriteBinary(KIVDXSdaiTextSink& sink, std::string_view bytes) {
  sink.Put('"');
  sink.Put('0');
  for (char b : bytes) {
    unsigned char c = static_cast<unsigned char>(b);
    sink.Put(kHex[c >> 4]);
    sink.Put(kHex[c & 15]);
  }
  sink.Put('"');
}

void WriteBinary(std::ostream& os, std::string_view bytes) {
  KIVDXSdaiTextSink sink(os);
  WriteBinary(sink, bytes);
}

}  // namespace kiv_p21
