// Writing a model to a file in one call: a valid header whatever the host
// filled in, derived redeclarations written "*", and the file complete or
// not there at all.
#pragma once

#include <string>

#include "dxsdmstep/exchange/exchange_structure.h"
#include "dxsdmstep/platform/export.h"
#include "dxsdmstep/platform/sdai/model.h"

namespace dxsdm {

struct WriteOptions {
  // Each REAL as the shortest text that reads back to the same double
  // (else twelve significant digits).
  bool exactReals = false;
  // The header (and short-names table) to write, e.g. the one a read gave;
  // null for a header made from the model. Mandatory values left unset are
  // filled in either way. Not changed by the write.
  const DXSDMStepExchangeStructure* header = nullptr;
};

enum class WriteCode {
  kWritten = 0,
  kCannotCreate = 1,    // the file (or its temporary beside it) could not be made
  kWriteFailed = 2,     // writing, flushing or renaming failed (disk full, ...)
  kInvalidRecord = 3,   // an instance that cannot be written validly; nothing written
  kInvalidValue = 4,    // a value no file can hold (a REAL that is NaN or infinite); nothing written
};

struct WriteResult {
  WriteCode code = WriteCode::kWritten;
  // Empty when written; else one sentence saying what failed.
  std::string message;
  explicit operator bool() const { return code == WriteCode::kWritten; }
};

// Writes model to path. An existing file at path is replaced only once the
// new text is complete and on disk; on any failure it stays as it was (also
// when it is the file the model was read from).
DXSDMSTEP_API WriteResult Write(const DXSdaiModel& model, const std::string& path, const WriteOptions& options = {});

}  // namespace dxsdm
