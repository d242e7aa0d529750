// FILE_DESCRIPTION: the free-text description and the implementation level.
#pragma once

#include "dxsdmstep/header/file_entity_instance.h"
#include "dxsdmstep/platform/sdai/aggregate.h"

class DXSDMSTEP_API KIVDXSDMStepFileDescription {
 public:
  KIVDXSDMStepFileDescription();
  KIVDXSDMStepFileDescription(const KIVDXSDMStepFileDescription& other);
  KIVDXSDMStepFileDescription& operator=(const KIVDXSDMStepFileDescription& other);
  ~KIVDXSDMStepFileDescription();

  // Appends the values of the entity line: the description, the level.
  void AttributesValues(DXSdaiListClassOfDXSdaiPrimitiveH*& values) const;

  DXSdaiListClassOfDXSdaiString* description;
  DXSdaiString implementationLevel;
};

class DXSDMSTEP_API DXSDMStepFileDescription : public DXSDMStepFileEntityInstance {
 public:
  ~DXSDMStepFileDescription() override;

  // Stores a copy of *list; the caller keeps list.
  void Description(DXSdaiListClassOfDXSdaiString* list);
  DXSdaiListClassOfDXSdaiString* Description() const;
  const DXSdaiBoolean& TestDescription() const;
  // Empties the list; the list object stays.
  void UnsetDescription();

  KIVDXSDMStepFileDescription* FileDescription() const;

 private:
  friend class KIVDXSDMStepFileHeader;
  DXSDMStepFileDescription();
  DXSDMStepFileDescription(const DXSDMStepFileDescription& other);
  DXSDMStepFileDescription& operator=(const DXSDMStepFileDescription& other);

  std::ostream& DumpInstance(std::ostream& os) const override;

  KIVDXSDMStepFileDescription* fileDescription;
};
