// The string lists of the header objects: created empty with the bounds
// 0 and 2147483647, copied deeply, released with DeleteAggr.
#pragma once

#include "platform/sdai/aggregate.h"

inline DXSdaiListClassOfDXSdaiString* KIVDXSDMStepNewHeaderList() {
  return new DXSdaiListClassOfDXSdaiString(0, kDXSdaiUnboundedUpper);
}

inline DXSdaiListClassOfDXSdaiString* KIVDXSDMStepCopyHeaderList(const DXSdaiListClassOfDXSdaiString* list) {
  return list ? new DXSdaiListClassOfDXSdaiString(*list) : KIVDXSDMStepNewHeaderList();
}

// Replaces *slot by a copy of list; the copy is made first, so that a list
// handed its own contents keeps them.
inline void KIVDXSDMStepReplaceHeaderList(DXSdaiListClassOfDXSdaiString*& slot,
                                          const DXSdaiListClassOfDXSdaiString* list) {
  DXSdaiListClassOfDXSdaiString* copy = KIVDXSDMStepCopyHeaderList(list);
  DXSdaiAggrInstance::DeleteAggr(slot);
  slot = copy;
}

// Assigns list's members into *slot, creating the own list when missing.
inline void KIVDXSDMStepAssignHeaderList(DXSdaiListClassOfDXSdaiString*& slot,
                                         const DXSdaiListClassOfDXSdaiString* list) {
  if (!slot) slot = KIVDXSDMStepNewHeaderList();
  if (list) *slot = *list;
  else slot->Empty();
}

// Owns a new list until Release(): a constructor that makes more than one
// list frees those it made when a later one cannot be made (memory running
// out), since its destructor will not run.
class KIVDXSDMStepHeaderListOwner {
 public:
  explicit KIVDXSDMStepHeaderListOwner(DXSdaiListClassOfDXSdaiString* list) : list_(list) {}
  ~KIVDXSDMStepHeaderListOwner() { DXSdaiAggrInstance::DeleteAggr(list_); }
  KIVDXSDMStepHeaderListOwner(const KIVDXSDMStepHeaderListOwner&) = delete;
  KIVDXSDMStepHeaderListOwner& operator=(const KIVDXSDMStepHeaderListOwner&) = delete;
  DXSdaiListClassOfDXSdaiString* Get() const { return list_; }
  DXSdaiListClassOfDXSdaiString* Release() {
    DXSdaiListClassOfDXSdaiString* list = list_;
    list_ = nullptr;
    return list;
  }

 private:
  DXSdaiListClassOfDXSdaiString* list_;
};

inline bool KIVDXSDMStepHeaderListSet(const DXSdaiListClassOfDXSdaiString* list) {
  return list && list->GetMemberCount() >= 1;
}
