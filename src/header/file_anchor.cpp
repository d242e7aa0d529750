/*
 * Keeps anchors as two owned string lists in which equal positions belong together.
 * DXSDMStepFileAnchor is a handle that owns one KIVDXSDMStepFileAnchor for its whole life and
 * forwards its calls there. Adding and replacing touch both lists in one call to keep their
 * lengths equal. AnchorValidity still compares the lengths, because the list pointers are public
 * and can be changed through FileAnchor.
 */
#include "header/file_anchor.h"

#include "header/header_lists.h"

KIVDXSDMStepFileAnchor::KIVDXSDMStepFileAnchor() : anchorNames(nullptr), anchorValues(nullptr) {
  // A local owner holds the first list while the second is made. If that step throws, the
  // destructor of this half-built object does not run, so only the owner can still free the first
  // list.
  KIVDXSDMStepHeaderListOwner names(KIVDXSDMStepNewHeaderList());
  anchorValues = KIVDXSDMStepNewHeaderList();
  anchorNames = names.Release();
}

KIVDXSDMStepFileAnchor::KIVDXSDMStepFileAnchor(KIVDXSDMStepFileAnchor& other)
    : anchorNames(nullptr), anchorValues(nullptr) {
  KIVDXSDMStepHeaderListOwner names(KIVDXSDMStepCopyHeaderList(other.anchorNames));
  anchorValues = KIVDXSDMStepCopyHeaderList(other.anchorValues);
  anchorNames = names.Release();
}

// The parameter is itself a copy made for this call, so self-assignment reads from separate lists.
// Its destructor frees them afterwards.
KIVDXSDMStepFileAnchor& KIVDXSDMStepFileAnchor::operator=(KIVDXSDMStepFileAnchor other) {
  KIVDXSDMStepReplaceHeaderList(anchorNames, other.anchorNames);
  KIVDXSDMStepReplaceHeaderList(anchorValues, other.anchorValues);
  return *this;
}

KIVDXSDMStepFileAnchor::~KIVDXSDMStepFileAnchor() {
  DXSdaiAggrInstance::DeleteAggr(anchorNames);
  DXSdaiAggrInstance::DeleteAggr(anchorValues);
  anchorNames = nullptr;
  anchorValues = nullptr;
}

void KIVDXSDMStepFileAnchor::AddAnchorElement(const DXSdaiString& name, const DXSdaiString& value) {
  // Either public pointer may be null here; a missing list is made first so that the pair can be
  // appended at all.
  if (!anchorNames) anchorNames = KIVDXSDMStepNewHeaderList();
  if (!anchorValues) anchorValues = KIVDXSDMStepNewHeaderList();
  anchorNames->Append(name);
  anchorValues->Append(value);
}

void KIVDXSDMStepFileAnchor::Anchor(DXSdaiListClassOfDXSdaiString*& names,
                                    DXSdaiListClassOfDXSdaiString*& values) const {
  // Hands out the owned lists themselves, not copies: appending through them changes this object,
  // and the caller must not delete them.
  names = anchorNames;
  values = anchorValues;
}

void KIVDXSDMStepFileAnchor::SetAnchor(const DXSdaiListClassOfDXSdaiString* names,
                                       const DXSdaiListClassOfDXSdaiString* values) {
  // A refused call leaves the current anchors as they were and reports nothing: 2 names with 3
  // values change nothing. Two empty lists pass, since 0 equals 0, and AnchorValidity then returns
  // false.
  if (!names || !values || names->GetMemberCount() != values->GetMemberCount()) return;
  KIVDXSDMStepReplaceHeaderList(anchorNames, names);
  KIVDXSDMStepReplaceHeaderList(anchorValues, values);
}

DXSDMStepFileAnchor::DXSDMStepFileAnchor() : fileAnchor(new KIVDXSDMStepFileAnchor) {}

DXSDMStepFileAnchor::~DXSDMStepFileAnchor() {
  delete fileAnchor;
  fileAnchor = nullptr;
}

void DXSDMStepFileAnchor::AddAnchorElement(const DXSdaiString& name, const DXSdaiString& value) {
  fileAnchor->AddAnchorElement(name, value);
}

void DXSDMStepFileAnchor::Anchor(DXSdaiListClassOfDXSdaiString*& names, DXSdaiListClassOfDXSdaiString*& values) const {
  fileAnchor->Anchor(names, values);
}

void DXSDMStepFileAnchor::SetAnchor(const DXSdaiListClassOfDXSdaiString* names,
                                    const DXSdaiListClassOfDXSdaiString* values) {
  fileAnchor->SetAnchor(names, values);
}

bool DXSDMStepFileAnchor::AnchorValidity() const {
  const DXSdaiListClassOfDXSdaiString* names = fileAnchor->anchorNames;
  const DXSdaiListClassOfDXSdaiString* values = fileAnchor->anchorValues;
  if (!names || !values || names->GetMemberCount() == 0) return false;
  return names->GetMemberCount() == values->GetMemberCount();
}
