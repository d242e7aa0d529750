// The files of convert and check that need care: the standard input as a
// file the reader can read twice, and an output that replaces its target
// only when complete.
#pragma once

#include <string>

class DXSDMStepExchangeStructure;

namespace step21 {

// The file a read is to read: the name as given, or for "-" a copy of the
// standard input in a temporary file that has no name from the start (it
// is reached through /proc/self/fd), so that nothing is left behind however
// the tool ends.
class ReadInput {
 public:
  ReadInput() = default;
  ~ReadInput();
  ReadInput(const ReadInput&) = delete;
  ReadInput& operator=(const ReadInput&) = delete;

  // False with the reason in *error when the standard input cannot be copied.
  bool Open(const std::string& name, std::string* error);
  // The path to give the reader.
  const std::string& Path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// Writes exchange to output ("-": the standard output) and gives the write's
// result: 0 written, 1 not opened, 2 a failure while writing, 3 a value that
// no file can hold (nothing opened or written). A file is
// written beside the target and renamed over it only once complete and on
// disk; on failure, or when SIGTERM, SIGINT or SIGHUP ends the tool during
// the write, the target stays as it was and the temporary file is removed.
// An existing target that is no regular file (a device, a FIFO) is written
// to directly. *error receives the reason of a failure.
int WriteConverted(const DXSDMStepExchangeStructure& exchange, const std::string& output, std::string* error);

}  // namespace step21
