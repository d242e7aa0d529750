/*
 * Opens a regular file through the platform's handle calls, serves its bytes, and compares its
 * current identity with the one taken at opening.
 */
#include "reader/step_input.h"

#include <cstdio>

bool StepFileInput::Open(const KIVUnicodeString& fileName) {
  Close();
  refusal_ = nullptr;
  unsigned int h = 0;
  const char* kind = nullptr;
  const int opened = KIVFOpenRegular(fileName.SystemBytes(), &h, &identity_, &kind);
  if (opened == kKIVFNotRegular) {
    // The prefix takes 20 of the 64 bytes, so a kind beyond 43 characters is cut.
    std::snprintf(refusalText_, sizeof refusalText_, "not a regular file: %s", kind ? kind : "unknown");
    refusal_ = refusalText_;
  }
  if (opened != kKIVFOpened) return false;
  handle_ = h;
  return true;
}

bool StepFileInput::Unchanged() const {
  KIVFileIdentity now;
  return handle_ != 0 && KIVFIdentify(handle_, &now) && now == identity_;
}

void StepFileInput::Close() {
  if (handle_ != 0) {
    KIVFClose(handle_);
    // Zero marks it closed, so the destructor's later Close does nothing.
    handle_ = 0;
  }
}

int StepFileInput::GetChar(int* c) {
  *c = -1;
  KIVFGetc(handle_, c);
  return *c;
}

int StepFileInput::Read(char* buffer, int size) {
  if (size <= 0) return 0;
  int count = 0;
  KIVFRead(handle_, buffer, size, &count);
  return count;
}
