// The values that no exchange file can hold: a REAL that is NaN or
// infinite has no text that a reader would take. They are looked for before
// a write opens anything, so that a failed write leaves no file behind and
// no half of one.
#include <cmath>
#include <string>

#include "exchange/exchange_structure.h"
#include "platform/sdai/aggregate.h"
#include "platform/sdai/storage.h"

namespace {

// Whether a stored value holds a non-finite REAL, itself, through a select
// or as a member of an aggregate at any level; *found receives the first.
// Every value of a model is looked at before each write: the common cases
// (a REAL, a member that is one) are decided without a call.
bool HoldsNonFiniteReal(uint8_t tag, DXSdaiSlot slot, double* found) {
  switch (tag) {
    case sdaiREAL:
      if (std::isfinite(slot.r)) return false;
      *found = slot.r;
      return true;
    case sdaiSELECT: {
      const auto* rep = static_cast<const KIVDXSdaiSelectRep*>(slot.p);
      return rep && HoldsNonFiniteReal(rep->tag, rep->value, found);
    }
    case sdaiAGGR: {
      const auto* aggregate = static_cast<const DXSdaiAggrInstance*>(slot.p);
      if (!aggregate) return false;
      const int n = aggregate->GetMemberCount();
      for (int i = 0; i < n; ++i) {
        const uint8_t member = aggregate->TagAt(i);
        if (member == sdaiREAL) {
          const double v = aggregate->SlotAt(i).r;
          if (std::isfinite(v)) continue;
          *found = v;
          return true;
        }
        // Other members hold no REAL; those the writer puts out as "$" are
        // not looked into.
        if ((member == sdaiAGGR || member == sdaiSELECT) && HoldsNonFiniteReal(member, aggregate->SlotAt(i), found))
          return true;
      }
      return false;
    }
    default:
      return false;
  }
}

const char* RealWord(double v) {
  if (std::isnan(v)) return "NaN";
  return v > 0 ? "+infinity" : "-infinity";
}

}  // namespace

std::string KIVDXSDMStepExchangeStructure::UnwritableValue() const {
  if (!model || !model->TestContents()) return {};
  for (const DXSdaiAppInstance* instance : model->Contents()->Instances()) {
    const int n = instance->SlotCount();
    for (int s = 0; s < n; ++s) {
      const uint8_t tag = instance->SlotTag(s);
      if (tag != sdaiREAL && tag != sdaiAGGR && tag != sdaiSELECT) continue;
      double found = 0;
      if (!HoldsNonFiniteReal(tag, instance->SlotValue(s), &found)) continue;
      // Only the values of parameters are written.
      const DXSdaiEntity* entity = instance->GetEntity();
      const std::vector<DXSdaiAttr*>& slots = entity->SlotAttributes();
      const DXSdaiAttr* attr = static_cast<size_t>(s) < slots.size() ? slots[static_cast<size_t>(s)] : nullptr;
      if (!attr || !attr->IsParameter()) continue;
      return "instance #" + std::to_string(instance->GetId()) + " of entity '" + entity->Name().Utf8() +
             "' cannot be written: its attribute '" + attr->Name().Utf8() + "' holds the REAL " + RealWord(found) +
             ", which an exchange file has no text for";
    }
  }
  return {};
}
