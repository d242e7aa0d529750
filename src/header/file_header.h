// The header container: the four header entities at fixed positions,
// 1 FILE_DESCRIPTION, 2 FILE_NAME, 3 FILE_SCHEMA, 4 FILE_SCHEMA_VERSION.
#pragma once

#include "dxsdmstep/header/file_description.h"
#include "dxsdmstep/header/file_entity_instance.h"
#include "dxsdmstep/header/file_name.h"
#include "dxsdmstep/header/file_schema.h"
#include "dxsdmstep/header/file_schema_version.h"
#include "dxsdmstep/platform/export.h"
#include "dxsdmstep/platform/sys/collections.h"

class DXSdaiSchema;

// Owns its entities; positions count from 1.
class DXSDMSTEP_API KIVDXSDMStepFileHeader : public KIVRawCollPV {
 public:
  ~KIVDXSDMStepFileHeader() override;

  // The entity at position (1 to 4), or null.
  DXSDMStepFileEntityInstance* operator[](int position) const;

  DXSDMStepFileDescription* FileDescription() const;
  DXSDMStepFileName* FileName() const;
  DXSDMStepFileSchema* FileSchema() const;
  DXSDMStepFileSchemaVersion* FileSchemaVersion() const;

 private:
  friend class DXSDMStepFileHeader;
  // The four default entities; FILE_SCHEMA_VERSION takes schema's numbers.
  explicit KIVDXSDMStepFileHeader(DXSdaiSchema* const& schema);
  // Copies of other's four entities.
  KIVDXSDMStepFileHeader(const KIVDXSDMStepFileHeader& other);
  // Assigns other's entities into the own ones, position by position.
  KIVDXSDMStepFileHeader& operator=(const KIVDXSDMStepFileHeader& other);
  void DeleteEntities();
};

class DXSDMSTEP_API DXSDMStepFileHeader {
 public:
  ~DXSDMStepFileHeader();

  KIVDXSDMStepFileHeader* FileHeader() const;

 private:
  friend class DXSDMStepExchangeStructure;
  friend class KIVDXSDMStepExchangeStructure;
  DXSDMStepFileHeader();
  explicit DXSDMStepFileHeader(DXSdaiSchema* const& schema);
  DXSDMStepFileHeader(const DXSDMStepFileHeader& other);
  DXSDMStepFileHeader& operator=(const DXSDMStepFileHeader& other);

  KIVDXSDMStepFileHeader* fileHeader;
};
