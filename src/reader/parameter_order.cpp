#include "reader/parameter_order.h"

void CollectAttributes(DXSdaiEntity* entity, KIVListPtrDXSdaiAttr* attributes, KIVListPtrDXSdaiEntity* visited) {
  if (!entity || !attributes || !visited) return;
  for (DXSdaiEntity* super : entity->Supertypes()) {
    if (!super || visited->Locate(super) != 0) continue;
    visited->Append(super);
    CollectAttributes(super, attributes, visited);
  }
  const KIVListPtrDXSdaiAttr* own = entity->Attributes();
  if (!own) return;
  for (DXSdaiAttr* attr : *own)
    if (attr && attr->IsParameter()) attributes->Append(attr);
}
