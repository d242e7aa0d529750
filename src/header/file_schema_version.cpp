/*
 * Keeps the version and release numbers of a schema as one more header entity. The numbers are
 * read once, at construction, into a record that the entity owns, so a later change of the schema
 * does not reach them. Copying an entity makes a second record, and the getters read through to
 * the record.
 */
#include "header/file_schema_version.h"

KIVDXSDMStepFileSchemaVersion::KIVDXSDMStepFileSchemaVersion(DXSdaiSchema* const& schema)
    : version(schema ? schema->Version() : 0), release(schema ? schema->Release() : 0) {}

KIVDXSDMStepFileSchemaVersion::KIVDXSDMStepFileSchemaVersion(const KIVDXSDMStepFileSchemaVersion& other) = default;

KIVDXSDMStepFileSchemaVersion& KIVDXSDMStepFileSchemaVersion::operator=(const KIVDXSDMStepFileSchemaVersion& other) =
    default;

KIVDXSDMStepFileSchemaVersion::~KIVDXSDMStepFileSchemaVersion() = default;

int KIVDXSDMStepFileSchemaVersion::num_version() const { return version; }
int KIVDXSDMStepFileSchemaVersion::num_release() const { return release; }

DXSDMStepFileSchemaVersion::DXSDMStepFileSchemaVersion(DXSdaiSchema* const& schema) : fileSchemaVersion(nullptr) {
  FileEntityInstance()->instanceTypeName = "FILE_SCHEMA_VERSION";
  // WriteHeaderSection() passes over entities whose user flag is not 0, so this value keeps the
  // entity out of the written header.
  FileEntityInstance()->userInstance = 1;
  fileSchemaVersion = new KIVDXSDMStepFileSchemaVersion(schema);
}

DXSDMStepFileSchemaVersion::DXSDMStepFileSchemaVersion(const DXSDMStepFileSchemaVersion& other)
    : DXSDMStepFileEntityInstance(other),
      fileSchemaVersion(new KIVDXSDMStepFileSchemaVersion(*other.fileSchemaVersion)) {}

// Copies the numbers into the record already owned, so a pointer got earlier from
// FileSchemaVersion() stays valid.
DXSDMStepFileSchemaVersion& DXSDMStepFileSchemaVersion::operator=(const DXSDMStepFileSchemaVersion& other) {
  *fileSchemaVersion = *other.fileSchemaVersion;
  return *this;
}

DXSDMStepFileSchemaVersion::~DXSDMStepFileSchemaVersion() {
  delete fileSchemaVersion;
  fileSchemaVersion = nullptr;
}

int DXSDMStepFileSchemaVersion::GetVersion() const { return fileSchemaVersion->num_version(); }
int DXSDMStepFileSchemaVersion::GetRelease() const { return fileSchemaVersion->num_release(); }

KIVDXSDMStepFileSchemaVersion* DXSDMStepFileSchemaVersion::FileSchemaVersion() const { return fileSchemaVersion; }
