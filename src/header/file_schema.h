// FILE_SCHEMA: the names of the schemas that govern the data section.
#pragma once

#include "dxsdmstep/header/file_entity_instance.h"
#include "dxsdmstep/platform/sdai/aggregate.h"

class DXSDMSTEP_API KIVDXSDMStepFileSchema {
 public:
  KIVDXSDMStepFileSchema();
  KIVDXSDMStepFileSchema(const KIVDXSDMStepFileSchema& other);
  KIVDXSDMStepFileSchema& operator=(const KIVDXSDMStepFileSchema& other);
  ~KIVDXSDMStepFileSchema();

  // Appends every member of list, in order, to the own list.
  void SchemaIdentifier(DXSdaiListClassOfDXSdaiString* list);
  DXSdaiListClassOfDXSdaiString* SchemaIdentifier();
  DXSdaiListClassOfDXSdaiString* SchemaIdentifier() const;
  // 1 when the list has members, else 0.
  int TestSchemaIdentifier() const;

  void AttributesValues(DXSdaiListClassOfDXSdaiPrimitiveH*& values) const;

  DXSdaiListClassOfDXSdaiString* schemaIdentifier;
};

class DXSDMSTEP_API DXSDMStepFileSchema : public DXSDMStepFileEntityInstance {
 public:
  ~DXSDMStepFileSchema() override;

  // The owned list; callers may append to it.
  DXSdaiListClassOfDXSdaiString* GetListName();
  // The first schema name, or the null string. The result is one string
  // shared by the process that the next call overwrites.
  const DXSdaiString& GetName() const;

  KIVDXSDMStepFileSchema* FileSchema() const;

 private:
  friend class KIVDXSDMStepFileHeader;
  DXSDMStepFileSchema();
  DXSDMStepFileSchema(const DXSDMStepFileSchema& other);
  DXSDMStepFileSchema& operator=(const DXSDMStepFileSchema& other);

  std::ostream& DumpInstance(std::ostream& os) const override;

  KIVDXSDMStepFileSchema* fileSchema;
};
