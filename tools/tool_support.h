// Services of the step21 commands: standard output redirection, the
// progress line, file sizes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace step21 {

// The tool's own failure (out of memory).
constexpr int kExitInternal = 70;
// Memory ran out (a read, a load, a write or the tool itself).
constexpr int kExitOutOfMemory = 71;

long long FileSize(const std::string& path);

// Sends what is written to the standard output (stdio and iostreams alike)
// to the standard error stream while it lives.
class StdoutToStderr {
 public:
  StdoutToStderr();
  ~StdoutToStderr();
  StdoutToStderr(const StdoutToStderr&) = delete;
  StdoutToStderr& operator=(const StdoutToStderr&) = delete;

 private:
  int saved_ = -1;
};

// A progress line on the standard error stream while a read runs: the bytes
// the reader has taken from the file in the current pass, a few times a
// second. Shown only when asked for, when the standard error stream is a
// terminal and once the read has run for a moment; erased at the end. The
// position is read from the operating system's view of the open file, so
// the reader is not touched from the display's thread.
class ProgressDisplay {
 public:
  ProgressDisplay(const std::string& path, bool wanted);
  ~ProgressDisplay();
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;
  // Stops the display and erases its line.
  void Finish();

 private:
  void Run();

  std::string path_;
  long long size_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
};

}  // namespace step21
