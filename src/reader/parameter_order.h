// The order in which a simple record lists its parameters: inherited
// attributes first, supertype by supertype and depth first, then the
// entity's own.
#pragma once

#include "platform/sdai/dictionary.h"
#include "platform/sys/collections.h"

// Appends to attributes the attributes of entity in parameter order. visited
// holds the supertypes already walked (empty at the first call), so that a
// supertype reached along several paths contributes once. Does nothing when
// any argument is null.
void CollectAttributes(DXSdaiEntity* entity, KIVListPtrDXSdaiAttr* attributes, KIVListPtrDXSdaiEntity* visited);
