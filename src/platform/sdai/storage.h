// How values are laid out in an arena (instance slots, model aggregates).
// Internal to the runtime layer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/sdai/arena.h"
#include "platform/sdai/primitive_type.h"
#include "platform/sdai/values.h"

class DXSdaiSelectType;
class DXSdaiNamedType;

struct KIVDXSdaiStringRep {
  uint32_t size;
  uint8_t raw;
  char data[1];  // size bytes and a NUL
  std::string_view View() const { return std::string_view(data, size); }
};

struct KIVDXSdaiBinaryRep {
  uint32_t size;
  unsigned char data[1];
  std::string_view View() const { return std::string_view(reinterpret_cast<const char*>(data), size); }
};

struct KIVDXSdaiSelectRep {
  const DXSdaiSelectType* type;
  const DXSdaiNamedType* underlying;
  uint8_t tag;
  DXSdaiSlot value;
};

// Copies text into the arena (the empty text shares one constant).
const KIVDXSdaiStringRep* KIVDXSdaiStoreString(KIVDXSdaiArena& arena, std::string_view utf8, bool raw);
const KIVDXSdaiBinaryRep* KIVDXSdaiStoreBinary(KIVDXSdaiArena& arena, std::string_view bytes);
// Stores value into the arena; returns the slot and sets *tag. Aggregates
// are copied deeply into the arena.
DXSdaiSlot KIVDXSdaiStoreValue(KIVDXSdaiArena& arena, const DXSdaiPrimitiveH& value, uint8_t* tag);
