// Text values of the runtime, held as UTF-8.
#pragma once

#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

#include "dxsdmstep/platform/export.h"
#include "dxsdmstep/platform/sys/unicode_string.h"

// A string value. A default-constructed string is the null string (unset);
// a string set to "" is empty but set. A string can be marked raw: its text
// already is in Part 21 form (escapes as written) and is written as it is.
class DXSDMSTEP_API DXSdaiString {
 public:
  DXSdaiString() = default;
  DXSdaiString(const char* utf8) : null_(utf8 == nullptr) {  // NOLINT: implicit by design
    if (utf8) text_ = utf8;
  }
  DXSdaiString(const char* utf8, size_t size) : text_(utf8, size), null_(false) {}
  explicit DXSdaiString(std::string utf8) : text_(std::move(utf8)), null_(false) {}
  DXSdaiString(const KIVUnicodeString& s) : text_(s.ToUtf8()), null_(false) {}  // NOLINT

  DXSdaiString& operator=(const KIVUnicodeString& s) {
    text_ = s.ToUtf8();
    null_ = false;
    raw_ = false;
    return *this;
  }
  DXSdaiString& operator=(const char* utf8) {
    null_ = utf8 == nullptr;
    text_ = utf8 ? utf8 : "";
    raw_ = false;
    return *this;
  }

  bool IsNull() const { return null_; }
  bool IsEmpty() const { return text_.empty(); }
  // Raw strings carry Part 21 escapes as written and are output unchanged.
  bool IsRaw() const { return raw_; }
  void SetRaw(bool raw) { raw_ = raw; }

  const std::string& Utf8() const { return text_; }
  std::string& MutableUtf8() { null_ = false; return text_; }
  size_t Size() const { return text_.size(); }
  // The UTF-8 text; null for the null string.
  const char* c_str() const { return null_ ? nullptr : text_.c_str(); }
  operator const char*() const { return c_str(); }
  operator KIVUnicodeString() const { return KIVUnicodeString(text_.data(), text_.size()); }
  KIVUnicodeString ToUnicode() const { return KIVUnicodeString(text_.data(), text_.size()); }

  DXSdaiString& Append(std::string_view utf8) {
    text_.append(utf8.data(), utf8.size());
    null_ = false;
    return *this;
  }

  // Equal when both are null, or both are set with the same text.
  bool operator==(const DXSdaiString& o) const { return null_ == o.null_ && text_ == o.text_; }
  bool operator!=(const DXSdaiString& o) const { return !(*this == o); }

 private:
  std::string text_;
  bool null_ = true;
  bool raw_ = false;
};

// Compares the text; a null string equals no C string but a null one.
inline bool operator==(const DXSdaiString& s, const char* t) {
  if (!t) return s.IsNull();
  return !s.IsNull() && s.Utf8() == t;
}
inline bool operator!=(const DXSdaiString& s, const char* t) { return !(s == t); }

// Writes the UTF-8 text as it is (names and keywords).
inline std::ostream& operator<<(std::ostream& os, const DXSdaiString& s) {
  return os.write(s.Utf8().data(), static_cast<std::streamsize>(s.Utf8().size()));
}
