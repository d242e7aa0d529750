// FILE_NAME: the name of the exchange structure, its time stamp, authors,
// organizations and the systems that produced it.
#pragma once

#include "dxsdmstep/header/file_entity_instance.h"
#include "dxsdmstep/platform/sdai/aggregate.h"

class DXSDMSTEP_API KIVDXSDMStepFileName {
 public:
  // The time stamp is the current time; everything else is unset.
  KIVDXSDMStepFileName();
  // Copies every attribute but the time stamp, which is the current time.
  KIVDXSDMStepFileName(const KIVDXSDMStepFileName& other);
  KIVDXSDMStepFileName& operator=(const KIVDXSDMStepFileName& other);
  ~KIVDXSDMStepFileName();

  // Appends the seven values of the entity line.
  void AttributesValues(DXSdaiListClassOfDXSdaiPrimitiveH*& values) const;

  DXSdaiString name;
  DXSdaiString timeStamp;
  DXSdaiListClassOfDXSdaiString* author;
  DXSdaiListClassOfDXSdaiString* organization;
  DXSdaiString preprocessorVersion;
  DXSdaiString originatingSystem;
  DXSdaiString authorisation;
};

class DXSDMSTEP_API DXSDMStepFileName : public DXSDMStepFileEntityInstance {
 public:
  ~DXSDMStepFileName() override;

  void Name(const DXSdaiString& name);
  const DXSdaiString& Name() const;
  const DXSdaiBoolean& TestName() const;
  void UnsetName();
  // True while the name is the one a read took from a file's header: the
  // host has set none since. Such a name is the file's say, not the host's,
  // and names no output file.
  bool NameCameFromFile() const;

  // Stores a copy of *list; the caller keeps list.
  void Author(DXSdaiListClassOfDXSdaiString* list);
  DXSdaiListClassOfDXSdaiString* Author() const;
  const DXSdaiBoolean& TestAuthor() const;
  void UnsetAuthor();

  void Organization(DXSdaiListClassOfDXSdaiString* list);
  DXSdaiListClassOfDXSdaiString* Organization() const;
  const DXSdaiBoolean& TestOrganization() const;
  void UnsetOrganization();

  void PreprocessorVersion(const DXSdaiString& version);
  const DXSdaiString& PreprocessorVersion() const;
  const DXSdaiBoolean& TestPreprocessorVersion() const;
  void UnsetPreprocessorVersion();

  void OriginatingSystem(const DXSdaiString& system);
  const DXSdaiString& OriginatingSystem() const;
  const DXSdaiBoolean& TestOriginatingSystem() const;
  void UnsetOriginatingSystem();

  void Authorisation(const DXSdaiString& authorisation);
  const DXSdaiString& Authorisation() const;
  const DXSdaiBoolean& TestAuthorisation() const;
  void UnsetAuthorisation();

  KIVDXSDMStepFileName* FileName() const;

  std::ostream& DumpInstance(std::ostream& os) const override;

 private:
  friend class KIVDXSDMStepFileHeader;
  DXSDMStepFileName();
  DXSDMStepFileName(const DXSDMStepFileName& other);
  DXSDMStepFileName& operator=(const DXSDMStepFileName& other);
  friend void KIVDXSDMStepSetNameFromFile(DXSDMStepFileName& entity, const DXSdaiString& name);

  KIVDXSDMStepFileName* fileName;
  // The name as the read stored it (null when no read did): a host that
  // writes the name field directly changes the name away from it.
  DXSdaiString nameFromFile;
};
