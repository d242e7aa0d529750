// The ANCHOR section: pairs of an anchor name and its value, kept in two
// parallel lists.
#pragma once

#include <ostream>

#include "dxsdmstep/platform/export.h"
#include "dxsdmstep/platform/sdai/aggregate.h"

class DXSDMSTEP_API KIVDXSDMStepFileAnchor {
 public:
  KIVDXSDMStepFileAnchor();
  KIVDXSDMStepFileAnchor(KIVDXSDMStepFileAnchor& other);
  KIVDXSDMStepFileAnchor& operator=(KIVDXSDMStepFileAnchor other);
  virtual ~KIVDXSDMStepFileAnchor();

  void AddAnchorElement(const DXSdaiString& name, const DXSdaiString& value);
  void Anchor(DXSdaiListClassOfDXSdaiString*& names, DXSdaiListClassOfDXSdaiString*& values) const;
  // Replaces both lists by copies when both are given with the same length.
  void SetAnchor(const DXSdaiListClassOfDXSdaiString* names, const DXSdaiListClassOfDXSdaiString* values);

  DXSdaiListClassOfDXSdaiString* anchorNames;
  DXSdaiListClassOfDXSdaiString* anchorValues;
};

class DXSDMSTEP_API DXSDMStepFileAnchor {
 public:
  virtual ~DXSDMStepFileAnchor();
  DXSDMStepFileAnchor(const DXSDMStepFileAnchor&) = delete;
  DXSDMStepFileAnchor& operator=(const DXSDMStepFileAnchor&) = delete;

  void AddAnchorElement(const DXSdaiString& name, const DXSdaiString& value);
  void Anchor(DXSdaiListClassOfDXSdaiString*& names, DXSdaiListClassOfDXSdaiString*& values) const;
  void SetAnchor(const DXSdaiListClassOfDXSdaiString* names, const DXSdaiListClassOfDXSdaiString* values);
  // True when there is at least one anchor and both lists have its length.
  bool AnchorValidity() const;

  KIVDXSDMStepFileAnchor* FileAnchor() const { return fileAnchor; }

 private:
  friend class DXSDMStepExchangeStructure;
  friend class KIVDXSDMStepExchangeStructure;
  DXSDMStepFileAnchor();

  // No ANCHOR section is written; this only ends a line.
  std::ostream& DumpInstance(std::ostream& os) const;

  KIVDXSDMStepFileAnchor* fileAnchor;
};
