// The input the lexical analyser refills its buffer from.
#pragma once

#include "platform/sys/unicode_string.h"

class StepInputSource {
 public:
  // One byte; not used by the lexer.
  virtual int GetChar(int* c) = 0;
  // Fills buffer with at most size bytes; 0 at the end of the file or on an error.
  virtual int Read(char* buffer, int size) = 0;
  virtual ~StepInputSource() = default;
};

class StepFileInput : public StepInputSource {
 public:
  StepFileInput() = default;
  ~StepFileInput() override { Close(); }
  StepFileInput(const StepFileInput&) = delete;
  StepFileInput& operator=(const StepFileInput&) = delete;

  bool Open(const KIVUnicodeString& fileName);
  void Close();
  bool IsOpen() const { return handle_ != 0; }
  int GetChar(int* c) override;
  int Read(char* buffer, int size) override;

 private:
  unsigned int handle_ = 0;
};
