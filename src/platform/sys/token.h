// Splits a text into words at separators.
#pragma once

#include "platform/export.h"
#include "platform/sys/unicode_string.h"

class DXSDMSTEP_API KIVToken {
 public:
  // option selects nothing: every split is the same.
  explicit KIVToken(const KIVUnicodeString& text, int option = 0) : text_(text) { (void)option; }
  // The next word: the characters up to the next occurrence of separator.
  // Separators at the start are skipped. Empty when nothing is left.
  KIVUnicodeString GetNextToken(const KIVUnicodeString& separator);
  bool HasMoreTokens() const { return pos_ < text_.GetLengthInChar(); }

 private:
  KIVUnicodeString text_;
  int pos_ = 0;
};
