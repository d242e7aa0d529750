#include "reader/step_input.h"

#include "platform/sys/file_io.h"

bool StepFileInput::Open(const KIVUnicodeString& fileName) {
  Close();
  unsigned int h = 0;
  if (KIVFOpen(fileName, "r", &h) < 0) return false;
  handle_ = h;
  return true;
}

void StepFileInput::Close() {
  if (handle_ != 0) {
    KIVFClose(handle_);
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
