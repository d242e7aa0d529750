// The common part of the header entities: the keyword each one is written
// with and the flag that keeps an entity out of the header section.
#pragma once

#include <ostream>

#include "dxsdmstep/platform/export.h"
#include "dxsdmstep/platform/sdai/string.h"

class DXSDMStepFileEntityInstance;
class KIVDXSDMStepFileHeader;

// Implementation object of the common part.
class DXSDMSTEP_API KIVDXSDMStepFileEntityInstance {
 public:
  KIVDXSDMStepFileEntityInstance();
  KIVDXSDMStepFileEntityInstance(const KIVDXSDMStepFileEntityInstance& other);
  KIVDXSDMStepFileEntityInstance& operator=(const KIVDXSDMStepFileEntityInstance& other);
  ~KIVDXSDMStepFileEntityInstance();

  // "FILE_DESCRIPTION", "FILE_NAME", "FILE_SCHEMA" or "FILE_SCHEMA_VERSION".
  DXSdaiString instanceTypeName;
  // 0 for the entities of the header section; non-zero ones are not written.
  int userInstance;
};

DXSDMSTEP_API std::ostream& operator<<(std::ostream& os, DXSDMStepFileEntityInstance*& entity);

// Base of the four header entities. Only the header container makes them.
class DXSDMSTEP_API DXSDMStepFileEntityInstance {
 public:
  virtual ~DXSDMStepFileEntityInstance();
  DXSDMStepFileEntityInstance& operator=(const DXSDMStepFileEntityInstance&) = delete;

  int UserInstance() const;

 protected:
  DXSDMStepFileEntityInstance();
  DXSDMStepFileEntityInstance(const DXSDMStepFileEntityInstance& other);

  const DXSdaiString& GetInstanceTypeName() const;
  KIVDXSDMStepFileEntityInstance* FileEntityInstance();

 private:
  friend DXSDMSTEP_API std::ostream& operator<<(std::ostream& os, DXSDMStepFileEntityInstance*& entity);
  // Writes the entity line of the header section.
  virtual std::ostream& DumpInstance(std::ostream& os) const = 0;

  KIVDXSDMStepFileEntityInstance* fileEntityInstance;
};
