// Shared pieces of the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sdai/sdai.h"

// A file in memory-backed storage holding the given bytes; removed on destruction.
class FuzzTempFile {
 public:
  FuzzTempFile(const uint8_t* data, size_t size, const char* suffix = ".stp");
  ~FuzzTempFile();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The schema every read target reads against: one of each kind of type.
DXSdaiSchema* FuzzSchema();
// Reads the whole report stream silently (reports are counted, not printed).
void FuzzSilenceReports();
