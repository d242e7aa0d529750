#include "shortnames/short_names.h"

#include <cctype>
#include <fstream>
#include <iostream>
#include <string>

namespace {

// Longest field of an entry, in characters.
constexpr size_t kMaxField = 199;

const KIVUnicodeString& EmptyName() {
  static const KIVUnicodeString empty;
  return empty;
}

void SkipSpace(std::istream& in) {
  int c;
  while ((c = in.peek()) != std::char_traits<char>::eof() && std::isspace(static_cast<unsigned char>(c))) in.get();
}

// Reads up to and consuming delimiter. Fails on a field longer than
// kMaxField; at the end of the file, fails unless endIsDelimiter and at least
// one character was read.
bool ReadField(std::istream& in, char delimiter, bool endIsDelimiter, std::string& field) {
  field.clear();
  while (true) {
    int c = in.get();
    if (c == std::char_traits<char>::eof()) return endIsDelimiter && !field.empty();
    if (c == delimiter) return true;
    if (field.size() == kMaxField) return false;
    field.push_back(static_cast<char>(c));
  }
}

}  // namespace

KIVDXSDMStepShortNames::KIVDXSDMStepShortNames() : entityToShort(nullptr), shortToEntity(nullptr) {}

KIVDXSDMStepShortNames::KIVDXSDMStepShortNames(const char* fileName, DXSdaiSchema* schema)
    : entityToShort(nullptr), shortToEntity(nullptr) {
  std::ifstream in;
  if (fileName) in.open(fileName);
  if (!in.is_open()) {
    std::cout << "STEP 21 Read/Write : Short Names files cannot be opened :" << (fileName ? fileName : "") << std::endl;
    return;
  }
  const int expected = schema ? schema->Entities().GetMemberCount() : 0;
  shortToEntity = new KIVHashDicDXSdaiNamedType(expected);
  entityToShort = new KIVHashTabKIVDXSdaiDictionaryInstanceRef(expected, KIVDXSdaiDictionaryInstanceRefHash,
                                                               KIVDXSdaiDictionaryInstanceRefCompare);
  std::string shortName, entityName;
  SkipSpace(in);
  if (!ReadField(in, ',', false, shortName)) return;
  while (true) {
    SkipSpace(in);
    if (!ReadField(in, '\n', true, entityName)) return;
    // Text mode keeps a DOS line end's carriage return on this platform; it
    // is no part of the name.
    if (!entityName.empty() && entityName.back() == '\r') entityName.pop_back();
    SkipSpace(in);
    DXSdaiEntity* entity = schema ? schema->EntityDefinition(entityName.c_str()) : nullptr;
    if (entity) {
      KIVUnicodeString key(shortName);
      shortToEntity->Insert(key, entity);
      auto* ref = new KIVDXSdaiDictionaryInstanceRef(entity, key);
      if (entityToShort->Insert(ref) != 0) delete ref;  // the entity's first entry stays
    } else {
      std::cerr << "KIVDXSDMStepShortNames :  entity " << entityName << " not found in schema "
                << (schema ? schema->Name().Utf8() : std::string()) << std::endl;
    }
    if (!ReadField(in, ',', false, shortName)) return;
  }
}

KIVDXSDMStepShortNames::~KIVDXSDMStepShortNames() {
  if (entityToShort) {
    entityToShort->ApplyDelete();
    delete entityToShort;
  }
  delete shortToEntity;
}

DXSdaiEntity* KIVDXSDMStepShortNames::GetFromShorty(const DXSdaiString& shortName) const {
  if (!shortToEntity) {
    std::cerr << " No dico defined for short names" << std::endl;
    return nullptr;
  }
  // Only entities are ever entered.
  return static_cast<DXSdaiEntity*>(shortToEntity->Locate(shortName.ToUnicode()));
}

const KIVUnicodeString& KIVDXSDMStepShortNames::GetShorty(DXSdaiEntity* entity) const {
  if (!entityToShort) {
    std::cerr << " No table defined for short names" << std::endl;
    return EmptyName();
  }
  if (!entity) return EmptyName();
  // Several entities can share a key; the first one under it need not be ours.
  KIVDXSdaiDictionaryInstanceRef* ref = entityToShort->KeyLocate(KIVDXSdaiDictionaryInstanceKey(entity));
  if (!ref || ref->Instance() != entity) {
    const KIVDXSdaiDictionaryInstanceRef probe(entity, EmptyName());
    ref = entityToShort->Locate(&probe);
  }
  if (ref) return ref->ShortName();
  auto it = ownNames.find(entity);
  if (it == ownNames.end()) it = ownNames.emplace(entity, entity->Name().ToUnicode()).first;
  return it->second;
}

void KIVDXSDMStepShortNames::FileName(const char*, DXSdaiSchema*) {}
