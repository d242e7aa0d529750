// What the host API answers when it cannot do what it was asked.
#pragma once

#include <cstdint>
#include <string>

#include "dxsdmstep/platform/export.h"

namespace dxsdm {

enum class Code : uint8_t {
  kOk = 0,
  kUnknownEntity,     // no entity of that name in the model's schema
  kUnknownAttribute,  // no attribute of that name in the instance's entity
  kNotExplicit,       // a derived or inverse attribute where a stored one is needed
  kUnset,             // the attribute has no value
  kWrongKind,         // a value of another kind than the one asked for or allowed
  kWrongEntity,       // an instance of an entity the domain does not allow
  kOtherModel,        // an instance of another model
  kOutOfBounds,       // an aggregate with too few or too many members, an index past the end
  kUnknownItem,       // an enumeration item the type does not list
  kUnknownType,       // a type name the schema does not have, or one the select does not allow
  kNotCombinable,     // entities that make no complex instance together
  kNumberInUse,       // an instance number another instance has
  kNoSchema,          // a model without a schema
  kMandatory,         // unsetting an attribute that is not OPTIONAL
  kLimit,             // the model holds its maximum number of instances
};

// A short English text for a code.
DXSDMSTEP_API const char* CodeText(Code code);

// The answer of an operation that changes something: kOk, or what is
// wrong and a message that names it.
struct DXSDMSTEP_API Status {
  Code code = Code::kOk;
  std::string message;

  bool ok() const { return code == Code::kOk; }
  explicit operator bool() const { return ok(); }
  static Status Ok() { return Status{}; }
  static Status Error(Code code, std::string message) { return Status{code, std::move(message)}; }
};

}  // namespace dxsdm
