// The parameters of an entity's records in the order a record lists them:
// the inherited attributes first, supertype by supertype, then its own.
#pragma once

#include <vector>

#include "platform/export.h"
#include "platform/sdai/dictionary.h"

namespace dxsdm {

DXSDMSTEP_API std::vector<DXSdaiAttr*> ParameterOrder(DXSdaiEntity* entity);

}  // namespace dxsdm
