/*
 * Reports failures as text and one-line JSON, redirects standard output at descriptor level, and
 * draws read progress from a second thread. The thread finds the reader's position by matching the
 * file's device and inode against this process's open descriptors in /proc, so it works only while
 * the file is open here. Finish sets a flag under the mutex, wakes the thread and joins it.
 */
#include "tool_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "step21.h"

namespace step21 {

long long FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// The replace handler substitutes invalid UTF-8, such as bytes in a file name; the default handler
// would throw.
std::string JsonLine(const Json& object) { return object.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n'; }

void PrintJson(const Json& object) { std::cout << JsonLine(object) << std::flush; }

Json FailureJson(const std::string& message, int status, const std::string& file) {
  Json out = Json::object();
  if (!file.empty()) out["file"] = file;
  out["error"] = message;
  out["code"] = status;
  return out;
}

int Failure(const std::string& command, const std::string& message, int status, bool json, const std::string& file) {
  std::cerr << "step21" << (command.empty() ? "" : " ") << command << ": " << message << '\n';
  if (json) PrintJson(FailureJson(message, status, file));
  return status;
}

StdoutToStderr::StdoutToStderr() {
  // Both buffers are emptied before the descriptor changes, or text written earlier would come out
  // on the standard error stream.
  std::cout.flush();
  std::fflush(stdout);
  saved_ = ::dup(STDOUT_FILENO);
  if (saved_ >= 0) ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

StdoutToStderr::~StdoutToStderr() {
  if (saved_ < 0) return;
  std::cout.flush();
  std::fflush(stdout);
  ::dup2(saved_, STDOUT_FILENO);
  ::close(saved_);
}

namespace {

// The offset of the first descriptor of this process open on the file
// (device and inode of target), or -1 when it is not open.
long long OpenFileOffset(dev_t device, ino_t inode) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return -1;
  long long offset = -1;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string fd = entry->d_name;
    struct stat st;
    // stat follows the /proc link to the open file itself, so the match holds whatever path it was
    // opened by.
    if (::stat(("/proc/self/fd/" + fd).c_str(), &st) != 0 || st.st_dev != device || st.st_ino != inode) continue;
    std::ifstream info("/proc/self/fdinfo/" + fd);
    std::string key;
    long long value = 0;
    while (info >> key >> value) {
      if (key == "pos:") {
        offset = value;
        break;
      }
    }
    if (offset >= 0) break;
  }
  ::closedir(dir);
  return offset;
}

}  // namespace

ProgressDisplay::ProgressDisplay(const std::string& path, bool wanted) : path_(path) {
  if (!wanted || !::isatty(STDERR_FILENO)) return;
  size_ = FileSize(path);
  // A size above zero also keeps the percentage in Run from dividing by zero.
  if (size_ <= 0) return;
  thread_ = std::thread([this] { Run(); });
}

ProgressDisplay::~ProgressDisplay() { Finish(); }

void ProgressDisplay::Finish() {
  // Covers a thread that never started and a second call, as when the destructor follows an
  // explicit Finish.
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ProgressDisplay::Run() {
  using namespace std::chrono_literals;
  struct stat target;
  if (::stat(path_.c_str(), &target) != 0) return;
  const auto start = std::chrono::steady_clock::now();
  int pass = 0;
  bool wasOpen = false;
  long long lastOffset = -1;
  bool shown = false;
  std::unique_lock<std::mutex> lock(mutex_);
  // A timeout yields false and takes a sample; stop_ yields true and ends the loop without waiting
  // out the 200 ms.
  while (!wake_.wait_for(lock, 200ms, [this] { return stop_; })) {
    const long long offset = OpenFileOffset(target.st_dev, target.st_ino);
    if (offset < 0) {
      // Forgetting the opening makes the next one count as a new pass even if its offset is
      // already higher.
      wasOpen = false;
      continue;
    }
    // A new opening, or an offset that went back, is the next pass.
    if (!wasOpen || offset < lastOffset) ++pass;
    wasOpen = true;
    lastOffset = offset;
    // Short reads end before a line would be worth showing.
    if (std::chrono::steady_clock::now() - start < 500ms) continue;
    std::fprintf(stderr, "\rstep21: pass %d: %.1f of %.1f MB (%d%%)\033[K", pass, offset / 1e6, size_ / 1e6,
                 static_cast<int>(100.0 * static_cast<double>(offset) / static_cast<double>(size_)));
    std::fflush(stderr);
    shown = true;
  }
  if (shown) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
}

}  // namespace step21
