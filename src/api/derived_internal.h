// DERIVE attributes worked out from the schema's syntax tree, for Get.
#pragma once

#include "api/access.h"
#include "api/value.h"
#include "platform/sdai/model.h"

namespace dxsdm {

// The value of the derived attribute of instance, kept per instance while
// the model is unchanged; Value::Derived() when the schema keeps no rules
// or the expression cannot be evaluated.
Value EvaluateDerived(const DXSdaiAppInstance& instance, const DXSdaiAttr& attribute);

// What Get gives before derived attributes are evaluated: kDerived for them.
Value StoredValue(const DXSdaiAppInstance& instance, const AttributeSlot& found);

}  // namespace dxsdm
