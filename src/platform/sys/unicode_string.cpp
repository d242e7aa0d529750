/*
 * Keeps text as an array of code points and converts it from and to UTF-8. Incoming bytes pass
 * through Decode, which turns a byte outside valid UTF-8 into one character of the same value, so
 * decoding cannot fail. The UTF-8 form is made from the code points on demand and cached. A method
 * that alters an existing string calls Changed, which marks the cache stale and drops the bytes
 * kept from construction. Positions out of range are clamped, ignored or answered with an empty
 * result, not reported.
 */
#include "platform/sys/unicode_string.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kiv_utf8 {

// The range of c picks the length: U+00E9 is below 0x800 and becomes C3 A9. Surrogates are not
// refused but written in three bytes, which Decode reads back as one character only when told to
// accept them.
void AppendCodePoint(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | ((c >> 18) & 0x07)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

namespace {
// Length of the valid UTF-8 sequence at p (at most n bytes), or 0. With
// surrogates, the three-byte form of a surrogate code point counts as one.
size_t SequenceLength(const unsigned char* p, size_t n, char32_t* code, bool surrogates = false) {
  unsigned char b = p[0];
  if (b < 0x80) { *code = b; return 1; }
  size_t len;
  char32_t c;
  // Lead bytes C0 and C1 could only begin overlong forms, and bytes above F4 only codes past
  // U+10FFFF, so neither is accepted.
  if (b >= 0xC2 && b <= 0xDF) { len = 2; c = b & 0x1F; }
  else if (b >= 0xE0 && b <= 0xEF) { len = 3; c = b & 0x0F; }
  else if (b >= 0xF0 && b <= 0xF4) { len = 4; c = b & 0x07; }
  else return 0;
  if (len > n) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (p[i] & 0x3F);
  }
  // Longer forms can be judged only by the decoded value: E0 80 80 gives 0, which belongs in one
  // byte, and is refused.
  if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
      (c >= 0xD800 && c <= 0xDFFF && !surrogates))
    return 0;
  *code = c;
  return len;
}
}  // namespace

namespace {
// Decodes leniently, telling whether every byte was part of valid UTF-8.
bool Decode(const char* bytes, size_t count, std::u32string& out, bool surrogates) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  out.reserve(out.size() + count);
  bool valid = true;
  size_t i = 0;
  while (i < count) {
    if (p[i] < 0x80) { out.push_back(p[i]); ++i; continue; }
    char32_t c;
    size_t len = SequenceLength(p + i, count - i, &c, surrogates);
    // Moves on by a single byte, so that a valid sequence right after a bad byte is still found:
    // E9 41 gives U+00E9 and then A.
    if (len == 0) { out.push_back(p[i]); ++i; valid = false; }
    else { out.push_back(c); i += len; }
  }
  return valid;
}
}  // namespace

void DecodeLenient(const char* bytes, size_t count, std::u32string& out) { Decode(bytes, count, out, false); }

void DecodeKeepingSurrogates(const char* bytes, size_t count, std::u32string& out) { Decode(bytes, count, out, true); }

bool IsValid(const char* bytes, size_t count) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  size_t i = 0;
  while (i < count) {
    if (p[i] < 0x80) { ++i; continue; }
    char32_t c;
    size_t len = SequenceLength(p + i, count - i, &c);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

void NormalizeLenient(const char* bytes, size_t count, std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  out.reserve(out.size() + count);
  size_t i = 0;
  while (i < count) {
    if (p[i] < 0x80) { out.push_back(static_cast<char>(p[i])); ++i; continue; }
    char32_t c;
    size_t len = SequenceLength(p + i, count - i, &c);
    // A stray byte grows to two, E9 to C3 A9, so out can outgrow the reserved size.
    if (len == 0) { AppendCodePoint(out, p[i]); ++i; }
    else { out.append(bytes + i, len); i += len; }
  }
}

}  // namespace kiv_utf8

KIVUnicodeString::KIVUnicodeString(const char* text) {
  if (text) KeepBytes(text, std::strlen(text));
}

KIVUnicodeString::KIVUnicodeString(const char* bytes, size_t count) {
  if (bytes) KeepBytes(bytes, count);
}

KIVUnicodeString& KIVUnicodeString::operator=(const char* text) {
  chars_.clear();
  Changed();
  if (text) KeepBytes(text, std::strlen(text));
  return *this;
}

// Decode appends, so chars_ must be empty on entry. The bytes are kept only when some were not
// valid UTF-8; otherwise ConvertToChar gives the same bytes back.
void KIVUnicodeString::KeepBytes(const char* bytes, size_t count) {
  if (!kiv_utf8::Decode(bytes, count, chars_, false)) bytes_.assign(bytes, count);
}

const char* KIVUnicodeString::SystemBytes() const { return bytes_.empty() ? ConvertToChar() : bytes_.c_str(); }

const char* KIVUnicodeString::ConvertToChar() const {
  if (!cache_valid_) {
    cache_.clear();
    for (char32_t c : chars_) kiv_utf8::AppendCodePoint(cache_, c);
    cache_valid_ = true;
  }
  return cache_.c_str();
}

std::string KIVUnicodeString::ToUtf8() const {
  // The whole text: a U+0000 character is kept, not taken as the end.
  ConvertToChar();
  return cache_;
}

KIVUnicodeString& KIVUnicodeString::Append(const KIVUnicodeString& other) {
  chars_ += other.chars_;
  Changed();
  return *this;
}

KIVUnicodeString& KIVUnicodeString::Append(const char* text) {
  if (text) kiv_utf8::DecodeLenient(text, std::strlen(text), chars_);
  Changed();
  return *this;
}

KIVUnicodeString& KIVUnicodeString::Append(KIVUnicodeChar c) {
  chars_.push_back(c.Code());
  Changed();
  return *this;
}

KIVUnicodeString& KIVUnicodeString::Insert(int position, const KIVUnicodeString& other) {
  if (position < 0) position = 0;
  if (static_cast<size_t>(position) > chars_.size()) position = static_cast<int>(chars_.size());
  chars_.insert(static_cast<size_t>(position), other.chars_);
  Changed();
  return *this;
}

int KIVUnicodeString::Compare(const KIVUnicodeString& other) const {
  if (chars_ == other.chars_) return kEqual;
  // Folding ASCII letters keeps the length, so texts of different length cannot match. Letters
  // outside a to z are compared as they are.
  if (chars_.size() != other.chars_.size()) return kDifferent;
  for (size_t i = 0; i < chars_.size(); ++i) {
    char32_t a = chars_[i], b = other.chars_[i];
    if (a >= 'a' && a <= 'z') a -= 32;
    if (b >= 'a' && b <= 'z') b -= 32;
    if (a != b) return kDifferent;
  }
  return kEqualIgnoringCase;
}

KIVUnicodeString KIVUnicodeString::BuildFromNum(const char* format, long num) {
  // Only integer conversions are meaningful here; anything else prints %ld.
  char buf[64];
  // format only selects signedness and width and is not handed to snprintf. With "%u" the number
  // is first cut to unsigned int, while "%lu" keeps the full long.
  bool ld = format && std::strstr(format, "l") != nullptr;
  if (format && std::strchr(format, 'u'))
    std::snprintf(buf, sizeof buf, "%lu", static_cast<unsigned long>(ld ? num : static_cast<unsigned>(num)));
  else
    std::snprintf(buf, sizeof buf, "%ld", num);
  return KIVUnicodeString(buf);
}

KIVUnicodeChar KIVUnicodeString::operator[](int position) const {
  if (position < 0 || static_cast<size_t>(position) >= chars_.size()) return KIVUnicodeChar(0);
  return KIVUnicodeChar(chars_[static_cast<size_t>(position)]);
}

KIVUnicodeString KIVUnicodeString::SubString(int start, int length) const {
  // A negative start becomes 0 without shortening length: SubString(-2, 3) of abcd is abc. A
  // length that runs past the end is cut by substr.
  if (start < 0) start = 0;
  if (static_cast<size_t>(start) >= chars_.size() || length <= 0) return KIVUnicodeString();
  return KIVUnicodeString(chars_.substr(static_cast<size_t>(start), static_cast<size_t>(length)));
}

KIVUnicodeString& KIVUnicodeString::ReplaceSubString(int start, int length, const KIVUnicodeString& r) {
  if (start < 0 || static_cast<size_t>(start) > chars_.size() || length < 0) return *this;
  chars_.replace(static_cast<size_t>(start), static_cast<size_t>(length), r.chars_);
  Changed();
  return *this;
}

KIVUnicodeString& KIVUnicodeString::ReplaceAll(const KIVUnicodeString& from, const KIVUnicodeString& to) {
  // An empty from would be found at i again and again without moving it, and the loop would not
  // end.
  if (from.chars_.empty()) return *this;
  std::u32string out;
  out.reserve(chars_.size());
  size_t i = 0;
  while (true) {
    size_t p = chars_.find(from.chars_, i);
    if (p == std::u32string::npos) break;
    out.append(chars_, i, p - i);
    out += to.chars_;
    // The search goes on in the old text behind the match: replacing aa by b in aaa gives ba.
    i = p + from.chars_.size();
  }
  out.append(chars_, i, std::u32string::npos);
  chars_.swap(out);
  Changed();
  return *this;
}

// The last parameter is ignored. An empty text is found at start itself, unless start lies past
// the end, which gives -1.
int KIVUnicodeString::SearchSubString(const KIVUnicodeString& text, int start, int) const {
  if (start < 0) start = 0;
  size_t p = chars_.find(text.chars_, static_cast<size_t>(start));
  return p == std::u32string::npos ? -1 : static_cast<int>(p);
}

KIVUnicodeString KIVUnicodeString::Strip(int mode, KIVUnicodeChar c) const {
  const char32_t ch = c.Code();
  if (mode == kStripAll) {
    std::u32string out;
    out.reserve(chars_.size());
    for (char32_t x : chars_)
      if (x != ch) out.push_back(x);
    return KIVUnicodeString(std::move(out));
  }
  // Leading and trailing are separate bits, and kStripBoth sets both. The test e > b ends the
  // second loop when nothing but c was in the text.
  size_t b = 0, e = chars_.size();
  if (mode & kStripLeading)
    while (b < e && chars_[b] == ch) ++b;
  if (mode & kStripTrailing)
    while (e > b && chars_[e - 1] == ch) --e;
  return KIVUnicodeString(chars_.substr(b, e - b));
}

int KIVUnicodeString::BuildFromSTEP(const char* d) {
  // The tests run from left to right and stop at the terminator of a short text, so nothing behind
  // it is read.
  if (!d || d[0] != '\\' || (d[1] != 'X' && d[1] != 'x') || (d[2] != '2' && d[2] != '4') || d[3] != '\\')
    return 1;
  const size_t width = d[2] == '2' ? 4 : 8;
  const char* hex = d + 4;
  const size_t n = std::strlen(hex);
  if (n % width != 0) return 1;
  // The characters gather here and reach chars_ only at the end, so a failed call leaves the
  // string as it was. A directive without digits succeeds and gives an empty string.
  std::u32string out;
  out.reserve(n / width);
  for (size_t i = 0; i < n; i += width) {
    uint32_t v = 0;
    for (size_t k = 0; k < width; ++k) {
      char h = hex[i + k];
      uint32_t x;
      if (h >= '0' && h <= '9') x = static_cast<uint32_t>(h - '0');
      else if (h >= 'A' && h <= 'F') x = static_cast<uint32_t>(h - 'A' + 10);
      else if (h >= 'a' && h <= 'f') x = static_cast<uint32_t>(h - 'a' + 10);
      else return 1;
      v = (v << 4) | x;
    }
    if (v > 0x10FFFF) return 1;
    out.push_back(static_cast<char32_t>(v));
  }
  // "\X2\" carries UTF-16 code units: join surrogate pairs.
  if (width == 4) {
    std::u32string joined;
    joined.reserve(out.size());
    for (size_t i = 0; i < out.size(); ++i) {
      char32_t c = out[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < out.size() && out[i + 1] >= 0xDC00 && out[i + 1] <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600. A half without its partner
        // is kept as it stands.
        joined.push_back(0x10000 + ((c - 0xD800) << 10) + (out[i + 1] - 0xDC00));
        ++i;
      } else {
        joined.push_back(c);
      }
    }
    out.swap(joined);
  }
  chars_.swap(out);
  Changed();
  return 0;
}
