/*
 * Maps small positive handles to POSIX descriptors through one process-wide table and does the
 * reading on them. The open calls pass a new descriptor to TakeHandle, which stores it in a free
 * slot; the other calls turn the handle back into a descriptor with FdOf and then work on it
 * outside the lock. KIVFClose frees the slot, after which the number can be given out again. Reads
 * come in two sorts: KIVFRead and KIVFGetc advance the descriptor's position, which KIVFSeek sets,
 * while KIVFReadAt leaves it alone.
 */
#include "platform/sys/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

namespace {
// Guards g_fds; held for table access but not during reads, so a slow read does not block other
// handles.
std::mutex g_lock;
std::vector<int> g_fds;  // handle h is g_fds[h - 1]; -1 when free

// Handle 3 reads g_fds[2]. Zero, a number past the table and a closed handle give -1, which
// callers must test for.
int FdOf(unsigned int handle) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (handle == 0 || handle > g_fds.size()) return -1;
  return g_fds[handle - 1];
}

// The mode 0644, less the umask, matters only when flags hold O_CREAT.
int OpenFd(const char* path, int flags) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Gives fd a handle; the descriptor is closed when the table cannot grow
// (memory exhausted), so that the exception leaks nothing.
int TakeHandle(int fd, unsigned int* handle) {
  std::lock_guard<std::mutex> guard(g_lock);
  // The lowest free slot is reused: after closing handle 1 of 1 to 3, the next open gets 1 again.
  for (size_t i = 0; i < g_fds.size(); ++i) {
    if (g_fds[i] < 0) {
      g_fds[i] = fd;
      *handle = static_cast<unsigned int>(i + 1);
      return 0;
    }
  }
  try {
    g_fds.push_back(fd);
  } catch (...) {
    ::close(fd);
    throw;
  }
  *handle = static_cast<unsigned int>(g_fds.size());
  return 0;
}

void IdentityOf(const struct stat& st, KIVFileIdentity* identity) {
  identity->device = static_cast<unsigned long long>(st.st_dev);
  identity->inode = static_cast<unsigned long long>(st.st_ino);
  identity->size = static_cast<long long>(st.st_size);
  identity->modifiedSeconds = static_cast<long long>(st.st_mtim.tv_sec);
  identity->modifiedNanoseconds = static_cast<long>(st.st_mtim.tv_nsec);
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

int KIVFOpen(const char* path, const char* mode, unsigned int* handle) {
  if (!path || !handle) return -1;
  int flags = O_RDONLY;
  // A null mode, or one starting with neither 'w' nor 'a', opens for reading.
  if (mode && (mode[0] == 'w' || mode[0] == 'a')) flags = O_WRONLY | O_CREAT | (mode[0] == 'w' ? O_TRUNC : O_APPEND);
  const int fd = OpenFd(path, flags);
  if (fd < 0) return -1;
  return TakeHandle(fd, handle);
}

int KIVFOpenRegular(const char* path, unsigned int* handle, KIVFileIdentity* identity, const char** kind) {
  if (kind) *kind = nullptr;
  if (!path || !handle) return kKIVFCannotOpen;
  // Without O_NONBLOCK, opening a FIFO waits for a writer; a terminal would
  // become the controlling one.
  const int fd = OpenFd(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return kKIVFCannotOpen;
  struct stat st;
  // Asks the open descriptor, not the path, so the check holds for the very file that will be
  // read.
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return kKIVFCannotOpen;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (kind) *kind = KindOf(st.st_mode);
    return kKIVFNotRegular;
  }
  // O_NONBLOCK served only the open; it is cleared so that later reads go through an ordinary
  // descriptor.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return kKIVFCannotOpen;
  }
  if (identity) IdentityOf(st, identity);
  return TakeHandle(fd, handle) == 0 ? kKIVFOpened : kKIVFCannotOpen;
}

bool KIVFIdentify(unsigned int handle, KIVFileIdentity* identity) {
  const int fd = FdOf(handle);
  struct stat st;
  if (fd < 0 || !identity || ::fstat(fd, &st) != 0) return false;
  IdentityOf(st, identity);
  return true;
}

int KIVFOpen(const KIVUnicodeString& path, const char* mode, unsigned int* handle) {
  return KIVFOpen(path.SystemBytes(), mode, handle);
}

int KIVFRead(unsigned int handle, void* buffer, size_t size, size_t* count) {
  if (count) *count = 0;
  int fd = FdOf(handle);
  if (fd < 0 || !buffer) return -1;
  size_t done = 0;
  auto* out = static_cast<char*>(buffer);
  // One read may give fewer bytes than asked for, so the loop goes on until size bytes are in or
  // the file ends.
  while (done < size) {
    ssize_t n = ::read(fd, out + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (count) *count = done;
      // Bytes read before an error are still delivered as success; -1 means that nothing was read.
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
  // A negative size reads nothing; got cannot exceed size, so it fits an int.
  int rc = KIVFRead(handle, buffer, size > 0 ? static_cast<size_t>(size) : 0, &got);
  if (count) *count = static_cast<int>(got);
  return rc;
}

int KIVFGetc(unsigned int handle, int* c) {
  unsigned char b;
  size_t got = 0;
  int rc = KIVFRead(handle, &b, 1, &got);
  // The byte is unsigned, so 0xFF gives 255 and stays distinct from the -1 for the end.
  if (c) *c = got == 1 ? b : -1;
  return rc;
}

int KIVFClose(unsigned int handle) {
  int fd;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (handle == 0 || handle > g_fds.size() || g_fds[handle - 1] < 0) return -1;
    fd = g_fds[handle - 1];
    // The slot is freed before the descriptor is closed, so no handle can name a descriptor number
    // the system has already reused.
    g_fds[handle - 1] = -1;
  }
  return ::close(fd) == 0 ? 0 : -1;
}

int KIVFReadAt(unsigned int handle, void* buffer, size_t size, unsigned long long offset, size_t* count) {
  if (count) *count = 0;
  const int fd = FdOf(handle);
  if (fd < 0 || !buffer) return -1;
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // Unlike KIVFRead, an error after some bytes fails the whole call and count stays 0.
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  if (count) *count = done;
  return 0;
}

int KIVFSeek(unsigned int handle, unsigned long long offset) {
  const int fd = FdOf(handle);
  if (fd < 0) return -1;
  return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? -1 : 0;
}
