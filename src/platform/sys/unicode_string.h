// Unicode text of the system services. Characters are code points; every
// position counts characters from 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dxsdmstep/platform/export.h"

class DXSDMSTEP_API KIVUnicodeChar {
 public:
  KIVUnicodeChar() = default;
  explicit KIVUnicodeChar(char32_t code) : code_(code) {}
  static KIVUnicodeChar BuildFromUCChar32(uint32_t code) { return KIVUnicodeChar(static_cast<char32_t>(code)); }
  char32_t Code() const { return code_; }
  bool operator==(const KIVUnicodeChar& o) const { return code_ == o.code_; }
  bool operator!=(const KIVUnicodeChar& o) const { return code_ != o.code_; }

 private:
  char32_t code_ = 0;
};

class DXSDMSTEP_API KIVUnicodeString {
 public:
  // Modes of Strip.
  enum StripMode { kStripLeading = 1, kStripTrailing = 2, kStripBoth = 3, kStripAll = 4 };
  // Results of Compare.
  enum CompareResult { kDifferent = 0, kEqual = 1, kEqualIgnoringCase = 2 };

  KIVUnicodeString() = default;
  // Bytes are taken as UTF-8 where they form valid UTF-8 and as Latin-1
  // otherwise, so that no byte is lost.
  KIVUnicodeString(const char* text);  // NOLINT: implicit by design
  KIVUnicodeString(const char* bytes, size_t count);
  KIVUnicodeString(const std::string& text) : KIVUnicodeString(text.data(), text.size()) {}
  explicit KIVUnicodeString(std::u32string chars) : chars_(std::move(chars)) {}

  KIVUnicodeString& operator=(const char* text);

  // UTF-8 form; the pointer stays valid until the string changes.
  const char* ConvertToChar() const;
  const char* CastToCharPtr() const { return ConvertToChar(); }
  operator const char*() const { return ConvertToChar(); }
  // The whole UTF-8 form, U+0000 characters included.
  std::string ToUtf8() const;
  // The bytes the string was built from while it has not changed since,
  // else its UTF-8 form: the name of a file as the host gave it, which the
  // system must get unchanged (a name need not be UTF-8). Valid until the
  // string changes.
  const char* SystemBytes() const;

  KIVUnicodeString& Append(const KIVUnicodeString& other);
  KIVUnicodeString& Append(const char* text);
  KIVUnicodeString& Append(KIVUnicodeChar c);
  KIVUnicodeString& Insert(int position, const KIVUnicodeString& other);

  // kEqual when equal, kEqualIgnoringCase when equal but for the case of
  // ASCII letters, kDifferent otherwise.
  int Compare(const KIVUnicodeString& other) const;

  // Decimal text of num formatted by a printf integer conversion such as "%d".
  static KIVUnicodeString BuildFromNum(const char* format, long num);

  int GetLengthInChar() const { return static_cast<int>(chars_.size()); }
  bool IsEmpty() const { return chars_.empty(); }
  KIVUnicodeChar operator[](int position) const;

  KIVUnicodeString SubString(int start, int length) const;
  KIVUnicodeString& ReplaceSubString(int start, int length, const KIVUnicodeString& replacement);
  // Replaces every occurrence, left to right, without rescanning inserted text.
  KIVUnicodeString& ReplaceAll(const KIVUnicodeString& from, const KIVUnicodeString& to);
  // Position of the first occurrence at or after start, or -1.
  int SearchSubString(const KIVUnicodeString& text, int start, int mode = 1) const;
  // Removes c: at the start, the end, both, or everywhere (kStripAll).
  KIVUnicodeString Strip(int mode, KIVUnicodeChar c) const;
  // Sets the string to the characters of one "\X2\" or "\X4\" directive
  // (without its "\X0\" terminator). Returns 0 on success.
  int BuildFromSTEP(const char* directive);

  const std::u32string& Chars() const { return chars_; }
  std::u32string& MutableChars() { Changed(); return chars_; }

  bool operator==(const KIVUnicodeString& o) const { return chars_ == o.chars_; }
  bool operator!=(const KIVUnicodeString& o) const { return chars_ != o.chars_; }
  bool operator<(const KIVUnicodeString& o) const { return chars_ < o.chars_; }

 private:
  void Changed() {
    cache_valid_ = false;
    if (!bytes_.empty()) bytes_.clear();
  }
  void KeepBytes(const char* bytes, size_t count);

  std::u32string chars_;
  mutable std::string cache_;
  mutable bool cache_valid_ = false;
  // The bytes of construction when they are not valid UTF-8 (the UTF-8
  // form differs from them); empty otherwise.
  std::string bytes_;
};

// UTF-8 helpers shared by the string types.
namespace kiv_utf8 {
// Appends the UTF-8 encoding of code to out.
DXSDMSTEP_API void AppendCodePoint(std::string& out, char32_t code);
// Decodes bytes as UTF-8, taking any byte that does not start a valid
// sequence as a Latin-1 character.
DXSDMSTEP_API void DecodeLenient(const char* bytes, size_t count, std::u32string& out);
// The same, but the three-byte form of a surrogate code point (what
// AppendCodePoint makes of an unpaired half of a UTF-16 pair) is taken as
// that code point.
DXSDMSTEP_API void DecodeKeepingSurrogates(const char* bytes, size_t count, std::u32string& out);
// True when bytes are valid UTF-8 (no overlong forms, no surrogates).
DXSDMSTEP_API bool IsValid(const char* bytes, size_t count);
// Converts bytes that may mix UTF-8 and Latin-1 into UTF-8.
DXSDMSTEP_API void NormalizeLenient(const char* bytes, size_t count, std::string& out);
}  // namespace kiv_utf8
