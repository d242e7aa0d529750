#include "reader/parameter_order.h"

#include <utility>
#include <vector>

#include "platform/sdai/visited_entities.h"

void CollectAttributes(DXSdaiEntity* entity, KIVListPtrDXSdaiAttr* attributes, KIVListPtrDXSdaiEntity* visited) {
  if (!entity || !attributes || !visited) return;
  // The walk keeps its own stack, since a schema may nest supertypes as
  // deep as it likes, and its own set beside visited, so that a deep graph
  // is not searched once per supertype.
  KIVDXSdaiVisitedEntities seen;
  for (DXSdaiEntity* v : *visited) seen.Insert(v);
  std::vector<std::pair<DXSdaiEntity*, size_t>> stack{{entity, 0}};
  while (!stack.empty()) {
    auto& top = stack.back();
    const std::vector<DXSdaiEntity*>& supers = top.first->Supertypes();
    if (top.second < supers.size()) {
      DXSdaiEntity* super = supers[top.second++];
      if (super && seen.Insert(super)) {
        visited->Append(super);
        stack.emplace_back(super, 0);
      }
      continue;
    }
    if (const KIVListPtrDXSdaiAttr* own = top.first->Attributes())
      for (DXSdaiAttr* attr : *own)
        if (attr && attr->IsParameter()) attributes->Append(attr);
    stack.pop_back();
  }
}
