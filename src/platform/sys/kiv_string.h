// Plain byte text of the system services, used for catalog names and keys.
#pragma once

#include <string>

#include "platform/export.h"

class DXSDMSTEP_API KIVString {
 public:
  KIVString() = default;
  KIVString(const char* text) : text_(text ? text : "") {}  // NOLINT: implicit by design
  KIVString(std::string text) : text_(std::move(text)) {}  // NOLINT
  const char* c_str() const { return text_.c_str(); }
  operator const char*() const { return text_.c_str(); }
  const std::string& str() const { return text_; }
  bool operator==(const KIVString& o) const { return text_ == o.text_; }

 private:
  std::string text_;
};
