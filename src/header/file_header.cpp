/*
 * Builds, copies and destroys the set of four header entities, held as raw pointers in a
 * collection with fixed positions. DXSDMStepFileHeader is the handle that owns one
 * KIVDXSDMStepFileHeader, which in turn owns the entities. The typed accessors rely on the
 * constructors having put the right type at each position, because the casts are not checked at
 * run time.
 */
#include "header/file_header.h"

// When an entity cannot be made (memory running out), those made before it
// go: the destructor does not run for a constructor that throws.
KIVDXSDMStepFileHeader::KIVDXSDMStepFileHeader(DXSdaiSchema* const& schema) : KIVRawCollPV(4) {
  try {
    // The cast to the base comes before the pointer is stored, because operator[] turns the raw
    // pointer back into exactly this base type. Storing a pointer of the derived type would make
    // that round trip depend on the class layout.
    InsertAtRaw(1, static_cast<DXSDMStepFileEntityInstance*>(new DXSDMStepFileDescription));
    InsertAtRaw(2, static_cast<DXSDMStepFileEntityInstance*>(new DXSDMStepFileName));
    InsertAtRaw(3, static_cast<DXSDMStepFileEntityInstance*>(new DXSDMStepFileSchema));
    InsertAtRaw(4, static_cast<DXSDMStepFileEntityInstance*>(new DXSDMStepFileSchemaVersion(schema)));
  } catch (...) {
    DeleteEntities();
    throw;
  }
}

KIVDXSDMStepFileHeader::KIVDXSDMStepFileHeader(const KIVDXSDMStepFileHeader& other) : KIVRawCollPV(4) {
  try {
    // Each entity is copied by its own copy constructor, so the new header shares no entity with
    // other. FILE_NAME does not come out identical: its time stamp is taken anew.
    InsertAtRaw(1, static_cast<DXSDMStepFileEntityInstance*>(new DXSDMStepFileDescription(*other.FileDescription())));
    InsertAtRaw(2, static_cast<DXSDMStepFileEntityInstance*>(new DXSDMStepFileName(*other.FileName())));
    InsertAtRaw(3, static_cast<DXSDMStepFileEntityInstance*>(new DXSDMStepFileSchema(*other.FileSchema())));
    InsertAtRaw(4, static_cast<DXSDMStepFileEntityInstance*>(new DXSDMStepFileSchemaVersion(*other.FileSchemaVersion())));
  } catch (...) {
    DeleteEntities();
    throw;
  }
}

// The entities are assigned in place rather than replaced, so pointers obtained earlier from the
// accessors stay valid. Both headers must have all four entities, as they are dereferenced without
// a test.
KIVDXSDMStepFileHeader& KIVDXSDMStepFileHeader::operator=(const KIVDXSDMStepFileHeader& other) {
  if (this == &other) return *this;
  *FileDescription() = *other.FileDescription();
  *FileName() = *other.FileName();
  *FileSchema() = *other.FileSchema();
  *FileSchemaVersion() = *other.FileSchemaVersion();
  return *this;
}

KIVDXSDMStepFileHeader::~KIVDXSDMStepFileHeader() {
  // The entities go first, while their pointers can still be read; RemoveAll then clears the
  // collection.
  DeleteEntities();
  RemoveAll();
}

void KIVDXSDMStepFileHeader::DeleteEntities() {
  // Also serves a constructor that stopped halfway. If making FILE_SCHEMA throws, positions 2 and
  // 1 hold entities and are deleted; a null position is harmless, since deleting null does
  // nothing.
  for (int i = Size(); i >= 1; --i) {
    delete (*this)[i];
    // Null takes the place of the deleted pointer so that a later pass cannot delete it twice.
    InsertAtRaw(i, nullptr);
  }
}

DXSDMStepFileEntityInstance* KIVDXSDMStepFileHeader::operator[](int position) const {
  return static_cast<DXSDMStepFileEntityInstance*>(AtRaw(position));
}

DXSDMStepFileDescription* KIVDXSDMStepFileHeader::FileDescription() const {
  // The position and the type must match the order in both constructors; changing one without the
  // other gives a pointer of the wrong type.
  return static_cast<DXSDMStepFileDescription*>((*this)[1]);
}
DXSDMStepFileName* KIVDXSDMStepFileHeader::FileName() const { return static_cast<DXSDMStepFileName*>((*this)[2]); }
DXSDMStepFileSchema* KIVDXSDMStepFileHeader::FileSchema() const {
  return static_cast<DXSDMStepFileSchema*>((*this)[3]);
}
DXSDMStepFileSchemaVersion* KIVDXSDMStepFileHeader::FileSchemaVersion() const {
  return static_cast<DXSDMStepFileSchemaVersion*>((*this)[4]);
}

DXSDMStepFileHeader::DXSDMStepFileHeader() {
  DXSdaiSchema* const noSchema = nullptr;
  // Without a schema, FILE_SCHEMA_VERSION is built from a null schema pointer.
  fileHeader = new KIVDXSDMStepFileHeader(noSchema);
}

DXSDMStepFileHeader::DXSDMStepFileHeader(DXSdaiSchema* const& schema)
    : fileHeader(new KIVDXSDMStepFileHeader(schema)) {}

DXSDMStepFileHeader::DXSDMStepFileHeader(const DXSDMStepFileHeader& other)
    : fileHeader(new KIVDXSDMStepFileHeader(*other.fileHeader)) {}

DXSDMStepFileHeader& DXSDMStepFileHeader::operator=(const DXSDMStepFileHeader& other) {
  if (this != &other) *fileHeader = *other.fileHeader;
  return *this;
}

DXSDMStepFileHeader::~DXSDMStepFileHeader() {
  delete fileHeader;
  fileHeader = nullptr;
}

KIVDXSDMStepFileHeader* DXSDMStepFileHeader::FileHeader() const { return fileHeader; }
