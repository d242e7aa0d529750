/*
 * Implements an all-or-nothing file write. Open creates a uniquely named temporary in the target's
 * folder and attaches the stream to it; the caller writes, then Commit flushes, syncs and renames
 * it over the target. A non-empty temporary_ means that there is a file to remove, and Discard,
 * which Fail and the destructor also call, relies on that. Open can be called again and starts
 * afresh.
 */
#include "platform/sys/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Large enough that writing costs formatting, not system calls.
constexpr std::size_t kBufferSize = std::size_t{1} << 20;

// "a.stp" gives ".", "/a.stp" gives "/", and "/d/a.stp" gives "/d".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a symbolic link finally names, so that the rename replaces that
// file and keeps the link.
std::string ResolveLink(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) return path;
  return resolved;
}

bool SyncPath(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0 || errno == EINVAL;  // some folders cannot be synced
  close(fd);
  return synced;
}

}  // namespace

KIVFileReplacement::KIVFileReplacement(std::string target) : target_(std::move(target)) {}

KIVFileReplacement::~KIVFileReplacement() { Discard(); }

bool KIVFileReplacement::Fail(const std::string& what, int err) {
  // The message is built before Discard, because what may be temporary_ itself, which Discard
  // clears. The error number comes by value, since closing and unlinking may change errno.
  error_ = what + ": " + std::strerror(err);
  Discard();
  return false;
}

bool KIVFileReplacement::Open() {
  Discard();
  error_.clear();
  committed_ = false;
  if (target_.empty()) {
    error_ = "no file name";
    return false;
  }
  const std::string target = ResolveLink(target_);
  struct stat st;
  const bool exists = stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    error_ = target_ + ": not a regular file";
    return false;
  }
  std::string base = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
  std::vector<char> name;
  // For "/d/a.stp" this is "/d/.a.stp.XXXXXX". The same folder means the same file system, which
  // rename needs.
  const std::string pattern = FolderOf(target) + "/." + base + ".XXXXXX";
  name.assign(pattern.begin(), pattern.end());
  name.push_back('\0');
  // Once the file exists, taking its name must not fail (memory running
  // out), or nothing would remove it.
  temporary_.reserve(pattern.size());
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return Fail(target_ + ": cannot create a file beside it", errno);
  temporary_.assign(name.data(), pattern.size());
  mode_t mode;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    // The umask can only be read by setting it, so it is put back at once. With 022 a new file
    // gets 0644.
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  // mkostemp creates the file with mode 0600, so the wanted permissions are set explicitly.
  const int err = fchmod(fd, mode) == 0 ? 0 : errno;
  close(fd);
  if (err) return Fail(temporary_, err);
  if (!buffer_) buffer_.reset(new char[kBufferSize]);
  // The buffer is set before the open, since libstdc++ ignores it on a file already in use.
  out_.rdbuf()->pubsetbuf(buffer_.get(), static_cast<std::streamsize>(kBufferSize));
  out_.open(temporary_, std::ios_base::out | std::ios_base::trunc | std::ios_base::binary);
  if (!out_.is_open()) return Fail(temporary_, errno ? errno : EIO);
  return true;
}

bool KIVFileReplacement::Commit() {
  if (temporary_.empty() || !out_.is_open()) {
    error_ = "nothing to commit";
    return false;
  }
  // Streams do not promise to set errno; clearing it avoids reporting a stale value, and EIO
  // stands in when none is set.
  errno = 0;
  out_.flush();
  if (out_.fail()) return Fail(temporary_ + ": write failed", errno ? errno : EIO);
  out_.close();
  if (out_.fail()) return Fail(temporary_ + ": close failed", errno ? errno : EIO);
  // The data must be on disk before the rename, or a crash could leave the target's name on
  // incomplete text.
  if (!SyncPath(temporary_, O_RDONLY)) return Fail(temporary_ + ": sync failed", errno ? errno : EIO);
  const std::string target = ResolveLink(target_);
  if (rename(temporary_.c_str(), target.c_str()) != 0) return Fail(target_ + ": rename failed", errno);
  // The temporary name is gone now; clearing it keeps Discard from trying to unlink it.
  temporary_.clear();
  committed_ = true;
  // Syncs the folder entry too; the result is ignored because the target has already been
  // replaced.
  SyncPath(FolderOf(target), O_RDONLY | O_DIRECTORY);
  return true;
}

void KIVFileReplacement::Discard() {
  if (out_.is_open()) out_.close();
  // Clears error flags left by a failed write or close, so that the next Open starts with a usable
  // stream.
  out_.clear();
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    temporary_.clear();
  }
}
