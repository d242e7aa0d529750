// Type codes and the raw value slot shared by instances and aggregates.
#pragma once

#include <cstdint>

// The runtime's primitive type codes.
enum DXSdaiPrimitiveType : int {
  sdaiNOTYPE = 0,
  sdaiINTEGER = 1,
  sdaiREAL = 2,
  sdaiBOOLEAN = 3,
  sdaiLOGICAL = 4,
  sdaiSTRING = 5,
  sdaiBINARY = 6,
  sdaiENUMERATION = 7,
  sdaiSELECT = 8,
  sdaiINSTANCE = 9,
  sdaiAGGR = 10,
};

// Eight bytes of value. Which member is live is kept beside it as a tag
// (a DXSdaiPrimitiveType code, 0 for no value).
//   INTEGER: i   REAL: r   BOOLEAN/LOGICAL: i (0 false, 1 true, 2 unknown)
//   STRING: p -> KIVDXSdaiStringRep   BINARY: p -> KIVDXSdaiBinaryRep
//   ENUMERATION: p -> DXSdaiEnumItem   SELECT: p -> KIVDXSdaiSelectRep
//   INSTANCE: p -> DXSdaiAppInstance   AGGR: p -> DXSdaiAggrInstance
union DXSdaiSlot {
  int64_t i;
  double r;
  const void* p;
};
static_assert(sizeof(DXSdaiSlot) == 8, "a slot is eight bytes");
