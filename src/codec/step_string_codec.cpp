#include "codec/step_string_codec.h"

#include <cstring>
#include <memory>
#include <string>

#include "reader/reporter.h"

namespace {

// Texts and characters the scan compares with, built on first use.
struct Directives {
  KIVUnicodeChar x{U'X'}, s{U'S'}, p{U'P'}, backslash{U'\\'}, cr{U'\r'}, lf{U'\n'}, two{U'2'}, four{U'4'};
  KIVUnicodeString terminator{"\\X0\\"};
  KIVUnicodeString oneBackslash{"\\"};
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

// Expands the directives of s in place, left to right.
long ExpandDirectives(KIVUnicodeString& s) {
  const Directives& d = D();
  int start = 0;
  while (true) {
    const int p = s.SearchSubString(d.oneBackslash, start, 1);
    if (p < 0) return S_OK;
    const int length = s.GetLengthInChar();
    auto at = [&](int k) { return p + k < length ? s[p + k] : KIVUnicodeChar(0); };
    KIVUnicodeString replacement;
    // Where the scan goes on; by default behind the backslash.
    int next = p + 1;
    if (at(1) == d.backslash) {
      s.ReplaceSubString(p, 1, replacement);
    } else if (p + 3 >= length) {
      // Too close to the end for any directive.
    } else if (at(1) == d.x && at(2) == d.backslash && p + 4 < length) {
      // Two hexadecimal digits, nothing else: strtoul would also take a sign
      // or a blank and give codes that are no characters.
      const int hi = HexValue(at(3).Code()), lo = HexValue(at(4).Code());
      if (hi < 0 || lo < 0) return Fail("\\X\\ arbitrary conversion failed.");
      replacement.Append(KIVUnicodeChar::BuildFromUCChar32(static_cast<uint32_t>(hi * 16 + lo)));
      s.ReplaceSubString(p, 5, replacement);
      next = p + replacement.GetLengthInChar();
    } else if (at(1) == d.x && (at(2) == d.two || at(2) == d.four) && at(3) == d.backslash) {
      const int e = s.SearchSubString(d.terminator, p + 4, 1);
      // Without a terminator the directive has no length at all.
      if (e < 0) return Fail("\\X2\\ or \\X4\\ wrong extended length.");
      const int k = e - p;
      if (k % 2 != 0) return Fail("\\X2\\ or \\X4\\ wrong extended length.");
      if (replacement.BuildFromSTEP(s.SubString(p, k).ConvertToChar()) != 0)
        return Fail("\\X2\\ or \\X4\\ extended conversion failed.");
      s.ReplaceSubString(p, k + 4, replacement);
      next = p + (replacement.IsEmpty() ? 1 : replacement.GetLengthInChar());
    } else if (at(1) == d.x) {
      // Unknown X directive: left as it is.
    } else if (at(1) == d.s && at(2) == d.backslash) {
      replacement.Append(KIVUnicodeChar::BuildFromUCChar32(static_cast<uint32_t>(at(3).Code() | 0x80)));
      s.ReplaceSubString(p, 4, replacement);
      next = p + 1;
    } else if (at(1) == d.p && at(3) == d.backslash) {
      // The code page has no effect; what follows the directive now starts
      // at p and may itself be a directive.
      s.ReplaceSubString(p, 4, replacement);
      next = p;
    }
    start = next;
  }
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
  const size_t count = n - 2;
  // Checked before result is touched: the general decoder must see it as given.
  unsigned char high = 0;
  for (size_t i = 0; i < count; ++i) {
    const unsigned char c = static_cast<unsigned char>(body[i]);
    high |= c;
    if (c <= '\\' && (c == '\r' || c == '\n' || (c == '\\' && !keepDirectives))) return false;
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
