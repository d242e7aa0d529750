// The input the lexical analyser refills its buffer from.
#pragma once

#include "platform/sys/file_io.h"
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

  // Opens a regular file only (the reader reads a file twice, which a pipe
  // or a device cannot give). On failure, Refusal() says why when the name
  // is no regular file, else it is null.
  bool Open(const KIVUnicodeString& fileName);
  void Close();
  bool IsOpen() const { return handle_ != 0; }
  // The system services' handle of the open file.
  unsigned int Handle() const { return handle_; }
  const char* Refusal() const { return refusal_; }
  // The open file's identity at the time of Open().
  const KIVFileIdentity& Identity() const { return identity_; }
  // True while the open file is as it was at Open().
  bool Unchanged() const;
  int GetChar(int* c) override;
  int Read(char* buffer, int size) override;

 private:
  unsigned int handle_ = 0;
  KIVFileIdentity identity_;
  const char* refusal_ = nullptr;
  char refusalText_[64] = {};
};
