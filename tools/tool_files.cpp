/*
 * Gives the commands a readable path for their input and writes a converted exchange so that an
 * interrupted run leaves no temporary file behind. The standard input is copied to an unlinked
 * temporary file that lives as long as its descriptor. A regular output file is built beside its
 * target and then committed, while signal handlers share one global path naming the file to
 * remove.
 */
#include "tool_files.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <system_error>

#include "exchange/exchange_structure.h"
#include "platform/sys/replace_file.h"

namespace step21 {

ReadInput::~ReadInput() {
  // A negative descriptor means that a named file was given. Closing the copy also frees its
  // space, as it has no name left.
  if (fd_ >= 0) ::close(fd_);
}

bool ReadInput::Open(const std::string& name, std::string* error) {
  // A named file is not opened here; a missing one shows up when it is read.
  if (name != "-") {
    path_ = name;
    return true;
  }
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/step21-stdin-XXXXXX";
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) {
    *error = "cannot make a temporary file for the standard input: " + std::string(std::strerror(errno));
    return false;
  }
  ::unlink(pattern.c_str());
  static char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      *error = "cannot read the standard input: " + std::string(std::strerror(errno));
      return false;
    }
    // A write may take less than asked: of 65536 bytes with 40000 taken, the next turn writes the
    // other 25536.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(fd_, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        *error = "cannot copy the standard input: " + std::string(std::strerror(put < 0 ? errno : ENOSPC));
        return false;
      }
      done += put;
    }
  }
  // Opening this path gives a new file offset at 0, so the copy needs no rewind and can be read
  // several times.
  path_ = "/proc/self/fd/" + std::to_string(fd_);
  if (::access(path_.c_str(), R_OK) != 0) {
    *error = "cannot read the copy of the standard input: " + path_ + " is not available";
    return false;
  }
  return true;
}

namespace {

// The temporary file of the write in progress, for the signal handler,
// which may only call async-signal-safe functions.
char temporaryPath[PATH_MAX + 1];
const int kInterruptions[] = {SIGTERM, SIGINT, SIGHUP};

void RemoveTemporaryAndDie(int signal) {
  // An empty path means nothing to remove. Raising the signal again with its default action lets
  // the parent see which signal ended the tool.
  if (temporaryPath[0]) ::unlink(temporaryPath);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Signals that end the tool remove the temporary file first, while this
// object lives; they are held back while the path changes hands.
class InterruptionCleanup {
 public:
  InterruptionCleanup() {
    struct sigaction action {};
    action.sa_handler = &RemoveTemporaryAndDie;
    sigemptyset(&action.sa_mask);
    for (int s : kInterruptions) sigaddset(&action.sa_mask, s);
    for (size_t i = 0; i < 3; ++i) ::sigaction(kInterruptions[i], &action, &saved_[i]);
  }
  ~InterruptionCleanup() {
    // Held so that no handler runs between clearing the path and restoring the old actions.
    Hold hold;
    temporaryPath[0] = 0;
    for (size_t i = 0; i < 3; ++i) ::sigaction(kInterruptions[i], &saved_[i], nullptr);
  }
  InterruptionCleanup(const InterruptionCleanup&) = delete;
  InterruptionCleanup& operator=(const InterruptionCleanup&) = delete;

  // Blocks the signals while it lives.
  class Hold {
   public:
    Hold() {
      sigset_t set;
      sigemptyset(&set);
      for (int s : kInterruptions) sigaddset(&set, s);
      ::sigprocmask(SIG_BLOCK, &set, &saved_);
    }
    ~Hold() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    sigset_t saved_;
  };

  static void Note(const std::string& path) {
    if (path.size() >= sizeof temporaryPath) return;
    std::memcpy(temporaryPath, path.c_str(), path.size() + 1);
  }

 private:
  struct sigaction saved_[3];
};

// Devices and pipes are written in place, since a replacement would put a regular file where they
// were.
bool IsExistingNonRegular(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

}  // namespace

int WriteConverted(const DXSDMStepExchangeStructure& exchange, const std::string& output, std::string* error) {
  // Nothing is opened for a model that no file can hold.
  if (std::string unwritable = exchange.ExchangeStructure()->UnwritableValue(); !unwritable.empty()) {
    *error = unwritable;
    return 3;
  }
  if (output == "-") {
    exchange.ExchangeStructure()->WriteHeaderInstances(std::cout);
    // Flushed before the test, so that a failure of buffered output is seen too.
    std::cout.flush();
    return std::cout ? 0 : 2;
  }
  if (IsExistingNonRegular(output)) {
    try {
      return exchange.WriteExchangeStructure(output.c_str());
    } catch (const std::system_error& e) {
      *error = e.what();
      return 1;
    }
  }
  // Declared before the replacement and so destroyed after it: the handlers stay until the file
  // object is gone.
  InterruptionCleanup cleanup;
  KIVFileReplacement file(output);
  {
    // A signal between creating the file and noting its path would leave the file behind.
    InterruptionCleanup::Hold hold;
    if (!file.Open()) {
      *error = file.Error();
      return 1;
    }
    InterruptionCleanup::Note(file.TemporaryPath());
  }
  exchange.ExchangeStructure()->WriteHeaderInstances(file.Stream());
  // Keeps the handler from removing the temporary file while Commit puts it in place.
  InterruptionCleanup::Hold hold;
  if (!file.Commit()) {
    *error = file.Error();
    return 2;
  }
  return 0;
}

}  // namespace step21
