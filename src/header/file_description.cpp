/*
 * Holds the data of the FILE_DESCRIPTION entity: an owned list of strings and a level that starts
 * as "2;1". DXSDMStepFileDescription sets the keyword and the flag in the base part, then keeps
 * the data in a KIVDXSDMStepFileDescription that it alone deletes. Setters, tests and unsetting
 * work on the list in that object, so changes made directly through FileDescription are seen by
 * them too.
 */
#include "header/file_description.h"

#include "header/header_lists.h"

KIVDXSDMStepFileDescription::KIVDXSDMStepFileDescription()
    : description(nullptr), implementationLevel("2;1") {
  // The list is the last thing made: if this throws, the level string is destroyed by the language
  // and no list is left to free.
  description = KIVDXSDMStepNewHeaderList();
}

KIVDXSDMStepFileDescription::KIVDXSDMStepFileDescription(const KIVDXSDMStepFileDescription& other)
    : description(nullptr), implementationLevel(other.implementationLevel) {
  description = KIVDXSDMStepCopyHeaderList(other.description);
}

KIVDXSDMStepFileDescription& KIVDXSDMStepFileDescription::operator=(const KIVDXSDMStepFileDescription& other) {
  if (this == &other) return *this;
  implementationLevel = other.implementationLevel;
  KIVDXSDMStepAssignHeaderList(description, other.description);
  return *this;
}

KIVDXSDMStepFileDescription::~KIVDXSDMStepFileDescription() {
  DXSdaiAggrInstance::DeleteAggr(description);
  description = nullptr;
}

DXSDMStepFileDescription::DXSDMStepFileDescription() : fileDescription(nullptr) {
  FileEntityInstance()->instanceTypeName = "FILE_DESCRIPTION";
  // Zero marks the entity as one that is written to the header section.
  FileEntityInstance()->userInstance = 0;
  fileDescription = new KIVDXSDMStepFileDescription;
}

DXSDMStepFileDescription::DXSDMStepFileDescription(const DXSDMStepFileDescription& other)
    : DXSDMStepFileEntityInstance(other), fileDescription(new KIVDXSDMStepFileDescription(*other.fileDescription)) {}

// Only the attribute data is assigned. The base part keeps its keyword and flag, which the
// constructor has already set, and the data object stays at its address, so a pointer from
// FileDescription remains valid.
DXSDMStepFileDescription& DXSDMStepFileDescription::operator=(const DXSDMStepFileDescription& other) {
  *fileDescription = *other.fileDescription;
  return *this;
}

DXSDMStepFileDescription::~DXSDMStepFileDescription() {
  delete fileDescription;
  fileDescription = nullptr;
}

void DXSDMStepFileDescription::Description(DXSdaiListClassOfDXSdaiString* list) {
  KIVDXSDMStepReplaceHeaderList(fileDescription->description, list);
}

// The result is the owned list, so the caller may edit it but must not delete it.
DXSdaiListClassOfDXSdaiString* DXSDMStepFileDescription::Description() const { return fileDescription->description; }

const DXSdaiBoolean& DXSDMStepFileDescription::TestDescription() const {
  return KIVDXSDMStepHeaderListSet(fileDescription->description) ? KIVDXSdaiStaticGlobalData::THEsdaiTRUE()
                                                                 : KIVDXSdaiStaticGlobalData::THEsdaiFALSE();
}

void DXSDMStepFileDescription::UnsetDescription() {
  // Emptying keeps pointers from Description usable, while TestDescription turns false because the
  // list has no members.
  if (fileDescription->description) fileDescription->description->Empty();
}

KIVDXSDMStepFileDescription* DXSDMStepFileDescription::FileDescription() const { return fileDescription; }
