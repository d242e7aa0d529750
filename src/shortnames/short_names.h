// The table of abbreviated entity names of one schema, read from a
// short-names file: "SHORT,FULL_ENTITY_NAME" entries, one a line.
#pragma once

#include <unordered_map>

#include "dxsdmstep/platform/export.h"
#include "dxsdmstep/platform/sdai/dictionary.h"
#include "dxsdmstep/platform/sdai/string.h"
#include "dxsdmstep/platform/sys/unicode_string.h"

class DXSDMSTEP_API KIVDXSDMStepShortNames {
 public:
  // Empty: both lookups answer with their messages.
  KIVDXSDMStepShortNames();
  // Reads fileName against schema; a file that cannot be opened leaves the
  // object empty.
  KIVDXSDMStepShortNames(const char* fileName, DXSdaiSchema* schema);
  ~KIVDXSDMStepShortNames();
  KIVDXSDMStepShortNames(const KIVDXSDMStepShortNames&) = delete;
  KIVDXSDMStepShortNames& operator=(const KIVDXSDMStepShortNames&) = delete;

  // The entity a short name stands for, or null.
  DXSdaiEntity* GetFromShorty(const DXSdaiString& shortName) const;
  // The short name of entity. An entity the filled table does not know gives
  // its own name, so that a writer never puts out an empty entity name.
  const KIVUnicodeString& GetShorty(DXSdaiEntity* entity) const;
  // Kept for the interface; it does nothing.
  void FileName(const char* fileName, DXSdaiSchema* schema);

 private:
  KIVHashTabKIVDXSdaiDictionaryInstanceRef* entityToShort;
  KIVHashDicDXSdaiNamedType* shortToEntity;
  // Own names handed out by GetShorty; the returned references must outlive
  // the call.
  mutable std::unordered_map<const DXSdaiEntity*, KIVUnicodeString> ownNames;
};
