// Writing a model as a Part 21 file, whole or not at all.
#pragma once

#include <string>
#include <vector>

#include "api/status.h"
#include "platform/export.h"
#include "platform/sdai/model.h"

namespace dxsdm {

// The header of the file written: what the host leaves empty is written
// as an empty string or a list of one empty string, which the header
// entities accept (every one of their attributes is mandatory).
struct WriteOptions {
  std::vector<std::string> description;
  std::vector<std::string> author;
  std::vector<std::string> organization;
  std::string preprocessorVersion;
  std::string originatingSystem;
  std::string authorisation;
  // REAL values with every digit they need to read back the same.
  bool losslessReals = false;
};

// Writes model to path (UTF-8): FILE_DESCRIPTION with implementation level
// '2;1', FILE_NAME with the file's name and the current time stamp,
// FILE_SCHEMA with the model's schema, and the instances; attributes the
// schema redeclares as derived are written `*`. The text goes to a file
// beside the target that replaces it only when complete: on any failure,
// an instance that cannot be written as a valid record among them, the
// target is left as it was (also when it is the file the model was read
// from).
DXSDMSTEP_API Status Write(const DXSdaiModel& model, const std::string& path, const WriteOptions& options = {});

}  // namespace dxsdm
