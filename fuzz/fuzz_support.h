// Shared pieces of the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sdai/sdai.h"

class KIVDXSDMStepShortNames;

// A file in memory-backed storage holding the given bytes; removed on destruction.
class FuzzTempFile {
 public:
  FuzzTempFile(const uint8_t* data, size_t size, const char* suffix = ".stp");
  ~FuzzTempFile();
  FuzzTempFile(const FuzzTempFile&) = delete;
  FuzzTempFile& operator=(const FuzzTempFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The schema every read target reads against: one of each kind of type.
DXSdaiSchema* FuzzSchema();
// A copy of that schema of the caller's own, for a read that must not see
// the complex entities an earlier read added to the shared one.
std::unique_ptr<DXSdaiSchema> LoadFuzzSchema();
// A short-names table over FuzzSchema() (fuzz/schema/fuzz_schema.snm).
KIVDXSDMStepShortNames* FuzzShortNames();
// Reports are counted, not printed; syntax-error lines go to /dev/null.
void FuzzSilenceReports();
// Reports delivered since the last call.
long FuzzTakeReportCount();
// Aborts (a finding) with the message when condition is false.
void FuzzCheck(bool condition, const char* message);
// Aborts when a read left token texts alive: the texts are linked in a ring
// that the leak checker sees as reachable, so it would never flag them.
void FuzzCheckNoTextLeft();
