/*
 * Maps each status code to a fixed English phrase. The phrases are string literals, so the
 * returned pointer stays valid for the whole run and the caller frees nothing.
 */
#include "api/status.h"

namespace dxsdm {

const char* CodeText(Code code) {
  switch (code) {
    case Code::kOk: return "no error";
    case Code::kUnknownEntity: return "unknown entity";
    case Code::kUnknownAttribute: return "unknown attribute";
    case Code::kNotExplicit: return "not an explicit attribute";
    case Code::kUnset: return "value not set";
    case Code::kWrongKind: return "value of the wrong kind";
    case Code::kWrongEntity: return "instance of the wrong entity";
    case Code::kOtherModel: return "instance of another model";
    case Code::kOutOfBounds: return "out of bounds";
    case Code::kUnknownItem: return "unknown enumeration item";
    case Code::kUnknownType: return "unknown or disallowed type";
    case Code::kNotCombinable: return "entities not combinable";
    case Code::kNumberInUse: return "instance number in use";
    case Code::kNoSchema: return "model without a schema";
    case Code::kMandatory: return "mandatory attribute";
    case Code::kLimit: return "instance limit reached";
  }
  // Reached only when the number held in code matches no enumerator, for example one cast from an
  // integer; a caller therefore gets a printable text, not null.
  return "unknown error";
}

}  // namespace dxsdm
