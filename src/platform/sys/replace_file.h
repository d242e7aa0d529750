// Writing a file whole or not at all: the text goes to a new file beside the
// target, which takes the target's place only once it is complete and on
// disk. Until then, and on any failure, the target stays as it was, also
// when it is the file that was read to make the text.
#pragma once

#include <fstream>
#include <memory>
#include <string>

#include "platform/export.h"

class DXSDMSTEP_API KIVFileReplacement {
 public:
  // Nothing is created until Open(). A target that is a symbolic link is
  // replaced where the link points, so the link stays.
  explicit KIVFileReplacement(std::string target);
  // Removes the temporary file unless Commit() succeeded.
  ~KIVFileReplacement();
  KIVFileReplacement(const KIVFileReplacement&) = delete;
  KIVFileReplacement& operator=(const KIVFileReplacement&) = delete;

  // Creates the temporary file in the target's folder, with the
  // permissions of an existing target (else those a new file gets).
  bool Open();
  // The stream to write to; valid after a successful Open().
  std::ostream& Stream() { return out_; }
  // Flushes the text to disk and renames it over the target. False when
  // anything failed; the target is then untouched and the temporary gone.
  bool Commit();
  // Removes the temporary file now (also called by the destructor).
  void Discard();

  // Why the last call failed ("" when none did).
  const std::string& Error() const { return error_; }
  // The temporary file's path while one exists, for a signal handler that
  // must remove it; "" otherwise.
  const std::string& TemporaryPath() const { return temporary_; }

 private:
  bool Fail(const std::string& what, int err);

  std::string target_;
  std::string temporary_;
  std::string error_;
  std::unique_ptr<char[]> buffer_;
  std::ofstream out_;
  bool committed_ = false;
};
