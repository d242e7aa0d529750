// The parameters of an entity's records in the order a record lists them:
// the inherited attributes first, supertype by supertype, then its own.
#pragma once

#include <vector>

#include "dxsdmstep/platform/export.h"
#include "dxsdmstep/platform/sdai/dictionary.h"

namespace dxsdm {

DXSDMSTEP_API std::vector<DXSdaiAttr*> ParameterOrder(DXSdaiEntity* entity);

}  // namespace dxsdm
