/*
 * Holds the seven attributes of FILE_NAME and remembers whether the name was read from a file.
 * DXSDMStepFileName owns a KIVDXSDMStepFileName with the attributes and keeps nameFromFile beside
 * it. The reader stores a name in both places through KIVDXSDMStepSetNameFromFile, whereas Name
 * and UnsetName clear the second one, and NameCameFromFile compares the two. Copying carries the
 * mark along but takes a new time stamp.
 */
#include "header/file_name.h"

#include "header/file_name_from_file.h"

#include "header/header_lists.h"
#include "header/time_stamp.h"

namespace {
// The test methods return a reference to a shared truth value, so a plain bool has to be mapped to
// one of the two global objects.
const DXSdaiBoolean& Truth(bool v) {
  return v ? KIVDXSdaiStaticGlobalData::THEsdaiTRUE() : KIVDXSdaiStaticGlobalData::THEsdaiFALSE();
}
// Unset means equal to the global null string; the string attributes have no separate flag.
bool StringSet(const DXSdaiString& s) { return s != KIVDXSdaiStaticGlobalData::TheNULL_DXSDAI_STRING(); }
}  // namespace

KIVDXSDMStepFileName::KIVDXSDMStepFileName()
    : timeStamp(KIVDXSDMStepCurrentTimeStamp()), author(nullptr), organization(nullptr) {
  // The author list waits in a local owner until the organization list exists. Should the second
  // allocation throw, the owner frees the first, as this object's destructor would not run.
  KIVDXSDMStepHeaderListOwner authors(KIVDXSDMStepNewHeaderList());
  organization = KIVDXSDMStepNewHeaderList();
  author = authors.Release();
}

// The lists come last, when nothing else can fail.
KIVDXSDMStepFileName::KIVDXSDMStepFileName(const KIVDXSDMStepFileName& other)
    : name(other.name),
      timeStamp(KIVDXSDMStepCurrentTimeStamp()),
      author(nullptr),
      organization(nullptr),
      preprocessorVersion(other.preprocessorVersion),
      originatingSystem(other.originatingSystem),
      authorisation(other.authorisation) {
  KIVDXSDMStepHeaderListOwner authors(KIVDXSDMStepCopyHeaderList(other.author));
  organization = KIVDXSDMStepCopyHeaderList(other.organization);
  author = authors.Release();
}

KIVDXSDMStepFileName& KIVDXSDMStepFileName::operator=(const KIVDXSDMStepFileName& other) {
  // Beyond saving work, this keeps the time stamp: assigning an object to itself does not renew
  // it.
  if (this == &other) return *this;
  name = other.name;
  // The stamp tells when this object received its data, so that of other is not taken over.
  timeStamp = KIVDXSDMStepCurrentTimeStamp();
  KIVDXSDMStepAssignHeaderList(author, other.author);
  KIVDXSDMStepAssignHeaderList(organization, other.organization);
  preprocessorVersion = other.preprocessorVersion;
  originatingSystem = other.originatingSystem;
  authorisation = other.authorisation;
  return *this;
}

// Both lists belong to this object, including any changes callers made through the pointers from
// Author and Organization.
KIVDXSDMStepFileName::~KIVDXSDMStepFileName() {
  DXSdaiAggrInstance::DeleteAggr(author);
  DXSdaiAggrInstance::DeleteAggr(organization);
  author = nullptr;
  organization = nullptr;
}

DXSDMStepFileName::DXSDMStepFileName() : fileName(nullptr) {
  FileEntityInstance()->instanceTypeName = "FILE_NAME";
  FileEntityInstance()->userInstance = 0;
  fileName = new KIVDXSDMStepFileName;
}

DXSDMStepFileName::DXSDMStepFileName(const DXSDMStepFileName& other)
    : DXSDMStepFileEntityInstance(other), fileName(nullptr), nameFromFile(other.nameFromFile) {
  // Made in the body, after nameFromFile has been copied. In the initializer list it would come
  // earlier, and a failing string copy would then leave it without an owner.
  fileName = new KIVDXSDMStepFileName(*other.fileName);
}

// The base part is left alone, as keyword and flag are the same for each FILE_NAME made by the
// default constructor. The mark must follow the name; otherwise a name taken from a read header
// would look like one set by the host.
DXSDMStepFileName& DXSDMStepFileName::operator=(const DXSDMStepFileName& other) {
  *fileName = *other.fileName;
  nameFromFile = other.nameFromFile;
  return *this;
}

DXSDMStepFileName::~DXSDMStepFileName() {
  delete fileName;
  fileName = nullptr;
}

KIVDXSDMStepFileName* DXSDMStepFileName::FileName() const { return fileName; }

void DXSDMStepFileName::Name(const DXSdaiString& v) {
  fileName->name = v;
  // Clearing the mark makes the name the host's even when the text is unchanged: after a read
  // stored "a.stp", calling Name with "a.stp" turns NameCameFromFile from true to false.
  nameFromFile = KIVDXSdaiStaticGlobalData::TheNULL_DXSDAI_STRING();
}
const DXSdaiString& DXSDMStepFileName::Name() const { return fileName->name; }
const DXSdaiBoolean& DXSDMStepFileName::TestName() const { return Truth(StringSet(fileName->name)); }
void DXSDMStepFileName::UnsetName() {
  fileName->name = KIVDXSdaiStaticGlobalData::TheNULL_DXSDAI_STRING();
  nameFromFile = KIVDXSdaiStaticGlobalData::TheNULL_DXSDAI_STRING();
}
bool DXSDMStepFileName::NameCameFromFile() const {
  // The first test is needed for a new entity, where both strings are unset and there is no read
  // name to report. The comparison catches direct writes: if the read stored "a.stp" and the host
  // puts "b.stp" in the field, the result is false although the mark is still there.
  return StringSet(nameFromFile) && nameFromFile == fileName->name;
}

void KIVDXSDMStepSetNameFromFile(DXSDMStepFileName& entity, const DXSdaiString& name) {
  entity.fileName->name = name;
  // Both strings must receive the same text, or NameCameFromFile would be false right after the
  // read.
  entity.nameFromFile = name;
}

void DXSDMStepFileName::Author(DXSdaiListClassOfDXSdaiString* list) {
  KIVDXSDMStepReplaceHeaderList(fileName->author, list);
}
DXSdaiListClassOfDXSdaiString* DXSDMStepFileName::Author() const { return fileName->author; }
const DXSdaiBoolean& DXSDMStepFileName::TestAuthor() const { return Truth(KIVDXSDMStepHeaderListSet(fileName->author)); }
void DXSDMStepFileName::UnsetAuthor() {
  // The list object is kept, so a pointer from Author stays valid and shows no members; TestAuthor
  // then gives false.
  if (fileName->author) fileName->author->Empty();
}

void DXSDMStepFileName::Organization(DXSdaiListClassOfDXSdaiString* list) {
  KIVDXSDMStepReplaceHeaderList(fileName->organization, list);
}
DXSdaiListClassOfDXSdaiString* DXSDMStepFileName::Organization() const { return fileName->organization; }
const DXSdaiBoolean& DXSDMStepFileName::TestOrganization() const {
  return Truth(KIVDXSDMStepHeaderListSet(fileName->organization));
}
void DXSDMStepFileName::UnsetOrganization() {
  // Works as for the authors: members go, the list stays.
  if (fileName->organization) fileName->organization->Empty();
}

void DXSDMStepFileName::PreprocessorVersion(const DXSdaiString& v) { fileName->preprocessorVersion = v; }
const DXSdaiString& DXSDMStepFileName::PreprocessorVersion() const { return fileName->preprocessorVersion; }
const DXSdaiBoolean& DXSDMStepFileName::TestPreprocessorVersion() const {
  return Truth(StringSet(fileName->preprocessorVersion));
}
void DXSDMStepFileName::UnsetPreprocessorVersion() {
  fileName->preprocessorVersion = KIVDXSdaiStaticGlobalData::TheNULL_DXSDAI_STRING();
}

void DXSDMStepFileName::OriginatingSystem(const DXSdaiString& v) { fileName->originatingSystem = v; }
const DXSdaiString& DXSDMStepFileName::OriginatingSystem() const { return fileName->originatingSystem; }
const DXSdaiBoolean& DXSDMStepFileName::TestOriginatingSystem() const {
  return Truth(StringSet(fileName->originatingSystem));
}
void DXSDMStepFileName::UnsetOriginatingSystem() {
  fileName->originatingSystem = KIVDXSdaiStaticGlobalData::TheNULL_DXSDAI_STRING();
}

void DXSDMStepFileName::Authorisation(const DXSdaiString& v) { fileName->authorisation = v; }
const DXSdaiString& DXSDMStepFileName::Authorisation() const { return fileName->authorisation; }
const DXSdaiBoolean& DXSDMStepFileName::TestAuthorisation() const { return Truth(StringSet(fileName->authorisation)); }
void DXSDMStepFileName::UnsetAuthorisation() { fileName->authorisation = DXSdaiString(); }
