/*
 * Lists an entity's attributes in record order through the reader's own CollectAttributes; a null
 * entity gives an empty list.
 */
#include "api/parameter_order.h"

#include "platform/sys/collections.h"
#include "reader/parameter_order.h"

namespace dxsdm {

std::vector<DXSdaiAttr*> ParameterOrder(DXSdaiEntity* entity) {
  KIVListPtrDXSdaiAttr attributes;
  KIVListPtrDXSdaiEntity visited;
  if (entity) CollectAttributes(entity, &attributes, &visited);
  return std::vector<DXSdaiAttr*>(attributes.begin(), attributes.end());
}

}  // namespace dxsdm
