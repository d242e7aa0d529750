// FILE_SCHEMA_VERSION: the version and release numbers of the model's
// schema. It is kept with the header but never written.
#pragma once

#include "dxsdmstep/header/file_entity_instance.h"
#include "dxsdmstep/platform/sdai/aggregate.h"

class DXSDMSTEP_API KIVDXSDMStepFileSchemaVersion {
 public:
  // The schema's numbers, or 0 and 0 without a schema.
  explicit KIVDXSDMStepFileSchemaVersion(DXSdaiSchema* const& schema);
  KIVDXSDMStepFileSchemaVersion(const KIVDXSDMStepFileSchemaVersion& other);
  KIVDXSDMStepFileSchemaVersion& operator=(const KIVDXSDMStepFileSchemaVersion& other);
  ~KIVDXSDMStepFileSchemaVersion();

  int num_version() const;
  int num_release() const;

  // Appends nothing: the record has no values of the header section.
  void AttributesValues(DXSdaiListClassOfDXSdaiPrimitiveH*& values) const;

  int version;
  int release;
};

class DXSDMSTEP_API DXSDMStepFileSchemaVersion : public DXSDMStepFileEntityInstance {
 public:
  ~DXSDMStepFileSchemaVersion() override;

  int GetVersion() const;
  int GetRelease() const;

  KIVDXSDMStepFileSchemaVersion* FileSchemaVersion() const;

 private:
  friend class KIVDXSDMStepFileHeader;
  explicit DXSDMStepFileSchemaVersion(DXSdaiSchema* const& schema);
  DXSDMStepFileSchemaVersion(const DXSDMStepFileSchemaVersion& other);
  DXSDMStepFileSchemaVersion& operator=(const DXSDMStepFileSchemaVersion& other);

  std::ostream& DumpInstance(std::ostream& os) const override;

  KIVDXSDMStepFileSchemaVersion* fileSchemaVersion;
};
