#include "codec/step_string_codec.h"

#include <cstring>
#include <memory>
#include <string>

#include "codec/simple_literal.h"
#include "reader/reporter.h"

namespace {

// Texts and characters the scan compares with, built on first use.
struct Directives {
  KIVUnicodeChar cr{U'\r'}, lf{U'\n'};
  KIVUnicodeString twoApostrophes{"''"};
  KIVUnicodeString oneApostrophe{"'"};
};

const Directives& D() {
  static const Directives d;
  return d;
}

int HexValue(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
  return -1;
}

long Fail(const char* detail) {
  KIVDXSDMStepPrintError(INVALID_FORMAT_MSG, detail);
  return E_FAIL;
}

// Expands the directives of s, left to right. Every directive is looked at
// in the text as the ones before it left it; since a directive never changes
// what follows it, the decoded part goes to a new string as the scan moves
// on (replacing in place moved the whole rest of the text at every
// directive: a long literal full of escapes took quadratic time).
long ExpandDirectives(KIVUnicodeString& s) {
  const std::u32string& in = s.Chars();
  const size_t length = in.size();
  size_t i = in.find(U'\\');
  if (i == std::u32string::npos) return S_OK;
  std::u32string out;
  out.reserve(length);
  out.append(in, 0, i);
  // A failed directive leaves what was decoded before it and the rest of
  // the text as it is.
  auto fail = [&](size_t p, const char* detail) {
    out.append(in, p, std::u32string::npos);
    s = KIVUnicodeString(std::move(out));
    return Fail(detail);
  };
  static const std::u32string terminator = U"\\X0\\";
  while (true) {
    const size_t p = in.find(U'\\', i);
    if (p == std::u32string::npos) break;
    out.append(in, i, p - i);
    auto at = [&](size_t k) { return p + k < length ? in[p + k] : char32_t(0); };
    if (at(1) == U'\\') {
      // Two backslashes become one, and the scan goes on behind it.
      out.push_back(U'\\');
      i = p + 2;
    } else if (p + 3 >= length) {
      // Too close to the end for any directive.
      out.push_back(U'\\');
      i = p + 1;
    } else if (at(1) == U'X' && at(2) == U'\\' && p + 4 < length) {
      // Two hexadecimal digits, nothing else: strtoul would also take a sign
      // or a blank and give codes that are no characters.
      const int hi = HexValue(at(3)), lo = HexValue(at(4));
      if (hi < 0 || lo < 0) return fail(p, "\\X\\ arbitrary conversion failed.");
      out.push_back(static_cast<char32_t>(hi * 16 + lo));
      i = p + 5;
    } else if (at(1) == U'X' && (at(2) == U'2' || at(2) == U'4') && at(3) == U'\\') {
      const size_t e = in.find(terminator, p + 4);
      // Without a terminator the directive has no length at all.
      if (e == std::u32string::npos || (e - p) % 2 != 0) return fail(p, "\\X2\\ or \\X4\\ wrong extended length.");
      KIVUnicodeString replacement;
      if (replacement.BuildFromSTEP(KIVUnicodeString(in.substr(p, e - p)).ConvertToChar()) != 0)
        return fail(p, "\\X2\\ or \\X4\\ extended conversion failed.");
      out += replacement.Chars();
      i = e + 4;
      // After an empty directive the scan resumes one character further on:
      // the character behind the terminator is taken as it is.
      if (replacement.IsEmpty() && i < length) out.push_back(in[i++]);
    } else if (at(1) == U'S' && at(2) == U'\\') {
      out.push_back(at(3) | 0x80);
      i = p + 4;
    } else if (at(1) == U'P' && at(3) == U'\\') {
      // The code page has no effect; what follows the directive is scanned
      // as it comes and may itself be a directive.
      i = p + 4;
    } else {
      // An unknown X directive, a print control or a lone backslash stays.
      out.push_back(U'\\');
      i = p + 1;
    }
  }
  out.append(in, i, std::u32string::npos);
  s = KIVUnicodeString(std::move(out));
  return S_OK;
}

}  // namespace

long DecodeRawStepString(const char* raw, KIVUnicodeString& result, bool keepDirectives) {
  result = KIVUnicodeString();
  if (!raw) return E_INVALIDARG;
  const size_t n = std::strlen(raw);
  if (n < 2) return E_UNEXPECTED;
  if (raw[0] != '\'' || raw[n - 1] != '\'') return E_INVALIDARG;
  const Directives& d = D();
  result = KIVUnicodeString(raw + 1, n - 2);
  result = result.Strip(KIVUnicodeString::kStripAll, d.cr);
  result = result.Strip(KIVUnicodeString::kStripAll, d.lf);
  if (keepDirectives) return S_FALSE;
  result.ReplaceAll(d.twoApostrophes, d.oneApostrophe);
  return ExpandDirectives(result);
}

bool DecodeSimpleStepLiteral(const char* raw, size_t n, DXSdaiString& result, bool keepDirectives, long* code) {
  if (!raw || n < 2 || raw[0] != '\'' || raw[n - 1] != '\'') return false;
  const char* body = raw + 1;
  size_t count = n - 2;
  // Checked before result is touched: the general decoder must see it as given.
  unsigned char high = 0;
  size_t lineEnds = 0;
  for (size_t i = 0; i < count; ++i) {
    const unsigned char c = static_cast<unsigned char>(body[i]);
    high |= c;
    if (c <= '\\') {
      if (c == '\r' || c == '\n') ++lineEnds;
      else if (c == '\\' && !keepDirectives) return false;
    }
  }
  // The line ends of a literal that runs over lines go, as in the general
  // decoder, which would otherwise hold a long literal four bytes a
  // character. Dropped from between bytes that are no UTF-8 they could join
  // a sequence the general decoder sees split: that case goes there.
  std::string joined;
  if (lineEnds) {
    if (high & 0x80) return false;
    joined.reserve(count - lineEnds);
    for (size_t i = 0; i < count; ++i)
      if (body[i] != '\r' && body[i] != '\n') joined.push_back(body[i]);
    body = joined.data();
    count = joined.size();
  }
  std::string& out = result.MutableUtf8();
  if (keepDirectives) {
    out.assign(body, count);
  } else {
    // Runs between apostrophes are copied whole. An apostrophe is never part
    // of a UTF-8 sequence, and one of each pair stays, so collapsing before
    // the UTF-8 check cannot join bytes.
    out.resize(count);
    char* dst = &out[0];
    const char* src = body;
    const char* const stop = body + count;
    while (src < stop) {
      const char* q = static_cast<const char*>(std::memchr(src, '\'', static_cast<size_t>(stop - src)));
      if (!q) q = stop;
      std::memcpy(dst, src, static_cast<size_t>(q - src));
      dst += q - src;
      src = q;
      if (src == stop) break;
      *dst++ = '\'';
      src += (src + 1 < stop && src[1] == '\'') ? 2 : 1;
    }
    out.resize(static_cast<size_t>(dst - out.data()));
  }
  if ((high & 0x80) != 0 && !kiv_utf8::IsValid(out.data(), out.size())) {
    std::string normalized;
    kiv_utf8::NormalizeLenient(out.data(), out.size(), normalized);
    out.swap(normalized);
  }
  result.SetRaw(keepDirectives);
  *code = keepDirectives ? S_FALSE : S_OK;
  return true;
}

long DecodeRawStepString(const char* raw, DXSdaiString& result, bool keepDirectives) {
  long code;
  if (raw && DecodeSimpleStepLiteral(raw, std::strlen(raw), result, keepDirectives, &code)) return code;
  KIVUnicodeString decoded;
  code = DecodeRawStepString(raw, decoded, keepDirectives);
  result = decoded;
  result.SetRaw(code == S_FALSE);
  return code;
}

void DecodeDXSDMStepString(char* raw, DXSdaiString& result, unsigned char mode, char*) {
  DecodeRawStepString(raw, result, mode == 1);
}

void DecodeDXSDMStepString(const KIVUnicodeString& raw, DXSdaiString& result, unsigned char mode) {
  const char* text = raw.CastToCharPtr();
  const size_t size = std::strlen(text) + 1;
  char local[100];
  std::unique_ptr<char[]> heap;
  char* copy = local;
  if (size > sizeof local) {
    heap.reset(new char[size]);
    copy = heap.get();
  }
  std::memcpy(copy, text, size);
  DecodeDXSDMStepString(copy, result, mode, nullptr);
}

void ConvertLatin1ByteToUTF8(unsigned char byte, std::vector<unsigned char>& out) {
  if (byte < 0x80) {
    out.push_back(byte);
  } else {
    out.push_back(byte < 0xC0 ? 0xC2 : 0xC3);
    out.push_back(static_cast<unsigned char>((byte & 0x3F) | 0x80));
  }
}

void ConvertFromLatin1ToUTF8(unsigned char* latin1, std::vector<unsigned char>& out) {
  if (!latin1) return;
  for (const unsigned char* p = latin1; *p; ++p) ConvertLatin1ByteToUTF8(*p, out);
}
