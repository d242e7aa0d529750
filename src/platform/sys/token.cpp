/*
 * Cuts words off a text one at a time, each call going on from the position the last one left.
 */
#include "platform/sys/token.h"

KIVUnicodeString KIVToken::GetNextToken(const KIVUnicodeString& separator) {
  const int len = text_.GetLengthInChar();
  const int sepLen = separator.GetLengthInChar();
  if (sepLen == 0) {
    KIVUnicodeString rest = text_.SubString(pos_, len - pos_);
    pos_ = len;
    return rest;
  }
  while (pos_ < len && text_.SearchSubString(separator, pos_) == pos_) pos_ += sepLen;
  if (pos_ >= len) return KIVUnicodeString();
  int end = text_.SearchSubString(separator, pos_);
  if (end < 0) end = len;
  KIVUnicodeString word = text_.SubString(pos_, end - pos_);
  // The separator itself stays unread; the next call skips it.
  pos_ = end;
  return word;
}
