#include "platform/sys/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

namespace {
std::mutex g_lock;
std::vector<int> g_fds;  // handle h is g_fds[h - 1]; -1 when free

int FdOf(unsigned int handle) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (handle == 0 || handle > g_fds.size()) return -1;
  return g_fds[handle - 1];
}
}  // namespace

int KIVFOpen(const char* path, const char* mode, unsigned int* handle) {
  if (!path || !handle) return -1;
  int flags = O_RDONLY;
  if (mode && (mode[0] == 'w' || mode[0] == 'a')) flags = O_WRONLY | O_CREAT | (mode[0] == 'w' ? O_TRUNC : O_APPEND);
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  std::lock_guard<std::mutex> guard(g_lock);
  for (size_t i = 0; i < g_fds.size(); ++i) {
    if (g_fds[i] < 0) {
      g_fds[i] = fd;
      *handle = static_cast<unsigned int>(i + 1);
      return 0;
    }
  }
  g_fds.push_back(fd);
  *handle = static_cast<unsigned int>(g_fds.size());
  return 0;
}

int KIVFOpen(const KIVUnicodeString& path, const char* mode, unsigned int* handle) {
  return KIVFOpen(path.ConvertToChar(), mode, handle);
}

int KIVFRead(unsigned int handle, void* buffer, size_t size, size_t* count) {
  if (count) *count = 0;
  int fd = FdOf(handle);
  if (fd < 0 || !buffer) return -1;
  size_t done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < size) {
    ssize_t n = ::read(fd, out + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (count) *count = done;
      return done ? 0 : -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  if (count) *count = done;
  return 0;
}

int KIVFRead(unsigned int handle, void* buffer, int size, int* count) {
  size_t got = 0;
  int rc = KIVFRead(handle, buffer, size > 0 ? static_cast<size_t>(size) : 0, &got);
  if (count) *count = static_cast<int>(got);
  return rc;
}

int KIVFGetc(unsigned int handle, int* c) {
  unsigned char b;
  size_t got = 0;
  int rc = KIVFRead(handle, &b, 1, &got);
  if (c) *c = got == 1 ? b : -1;
  return rc;
}

int KIVFClose(unsigned int handle) {
  int fd;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (handle == 0 || handle > g_fds.size() || g_fds[handle - 1] < 0) return -1;
    fd = g_fds[handle - 1];
    g_fds[handle - 1] = -1;
  }
  return ::close(fd) == 0 ? 0 : -1;
}
