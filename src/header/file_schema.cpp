/*
 * Keeps the list of schema names for FILE_SCHEMA. DXSDMStepFileSchema owns a
 * KIVDXSDMStepFileSchema, which owns the list. Names are added either by SchemaIdentifier, which
 * copies members over from another list, or by appending directly to the list that GetListName
 * returns. GetName reads the first member of that same list, so it reflects both ways.
 */
#include "header/file_schema.h"

#include "header/header_lists.h"

KIVDXSDMStepFileSchema::KIVDXSDMStepFileSchema() : schemaIdentifier(KIVDXSDMStepNewHeaderList()) {}

KIVDXSDMStepFileSchema::KIVDXSDMStepFileSchema(const KIVDXSDMStepFileSchema& other)
    : schemaIdentifier(KIVDXSDMStepCopyHeaderList(other.schemaIdentifier)) {}

KIVDXSDMStepFileSchema& KIVDXSDMStepFileSchema::operator=(const KIVDXSDMStepFileSchema& other) {
  if (this == &other) return *this;
  KIVDXSDMStepAssignHeaderList(schemaIdentifier, other.schemaIdentifier);
  return *this;
}

KIVDXSDMStepFileSchema::~KIVDXSDMStepFileSchema() {
  DXSdaiAggrInstance::DeleteAggr(schemaIdentifier);
  schemaIdentifier = nullptr;
}

// Adds to what is there and never replaces it: with one name stored, a call with two more leaves
// three. Callers who want a fresh start must empty the list first.
void KIVDXSDMStepFileSchema::SchemaIdentifier(DXSdaiListClassOfDXSdaiString* list) {
  // Comes before the null test, so even a call with a null argument leaves this object with a
  // list.
  if (!schemaIdentifier) schemaIdentifier = KIVDXSDMStepNewHeaderList();
  if (!list) return;
  // The count is taken first: appending a list to itself doubles it once.
  const int n = list->GetMemberCount();
  // List positions count from 1, so the last index is n itself.
  for (int i = 1; i <= n; ++i) schemaIdentifier->Append(list->IndexedGet(i));
}

DXSdaiListClassOfDXSdaiString* KIVDXSDMStepFileSchema::SchemaIdentifier() { return schemaIdentifier; }
// The const form gives the same modifiable list, so constness of this object does not protect the
// names.
DXSdaiListClassOfDXSdaiString* KIVDXSDMStepFileSchema::SchemaIdentifier() const { return schemaIdentifier; }

int KIVDXSDMStepFileSchema::TestSchemaIdentifier() const { return KIVDXSDMStepHeaderListSet(schemaIdentifier) ? 1 : 0; }

DXSDMStepFileSchema::DXSDMStepFileSchema() : fileSchema(nullptr) {
  FileEntityInstance()->instanceTypeName = "FILE_SCHEMA";
  FileEntityInstance()->userInstance = 0;
  fileSchema = new KIVDXSDMStepFileSchema;
}

DXSDMStepFileSchema::DXSDMStepFileSchema(const DXSDMStepFileSchema& other)
    : DXSDMStepFileEntityInstance(other), fileSchema(new KIVDXSDMStepFileSchema(*other.fileSchema)) {}

// The data object is kept and only its list contents are assigned; keyword and flag stay as
// constructed.
DXSDMStepFileSchema& DXSDMStepFileSchema::operator=(const DXSDMStepFileSchema& other) {
  if (this != &other) *fileSchema = *other.fileSchema;
  return *this;
}

DXSDMStepFileSchema::~DXSDMStepFileSchema() {
  delete fileSchema;
  fileSchema = nullptr;
}

// The list stays owned by this entity and must not be deleted by the caller. The result is null if
// the public field was set to null.
DXSdaiListClassOfDXSdaiString* DXSDMStepFileSchema::GetListName() { return fileSchema->schemaIdentifier; }

const DXSdaiString& DXSDMStepFileSchema::GetName() const {
  const DXSdaiListClassOfDXSdaiString* list = fileSchema->schemaIdentifier;
  // A null or empty list ends here, before position 1 is read, and leaves the shared string below
  // untouched.
  if (!KIVDXSDMStepHeaderListSet(list)) return KIVDXSdaiStaticGlobalData::TheNULL_DXSDAI_STRING();
  // The result is returned by reference, so it needs storage that outlives the call. A caller that
  // compares two entities must copy the first result before asking for the second.
  static DXSdaiString first;
  first = list->GetString(1);
  return first;
}

KIVDXSDMStepFileSchema* DXSDMStepFileSchema::FileSchema() const { return fileSchema; }
