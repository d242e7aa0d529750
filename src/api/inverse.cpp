/*
 * Answers who refers to an instance from the model's reverse index; Inverse first resolves the
 * name through FindAttribute and checks its kind.
 */
#include "api/inverse.h"

#include "api/access.h"

namespace dxsdm {

KIVDXSdaiReverseIndex::Span UsedIn(const DXSdaiModel& model, const DXSdaiAppInstance& target) {
  return model.ReverseIndex().ReferencesTo(target);
}

InverseResult Inverse(const DXSdaiAppInstance& target, std::string_view inverseAttribute) {
  InverseResult r;
  const AttributeSlot found = FindAttribute(*target.GetEntity(), inverseAttribute);
  if (!found.attribute) {
    r.code = Code::kUnknownAttribute;
    return r;
  }
  if (found.attribute->AttrKind() != DXSdaiAttr::kInverse) {
    r.code = Code::kWrongKind;
    return r;
  }
  // Without a model there is no index to ask, so the list stays empty and the code kOk.
  if (!target.Model()) return r;
  r.instances = target.Model()->ReverseIndex().InverseOf(target, found.attribute);
  return r;
}

}  // namespace dxsdm
