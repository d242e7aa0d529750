// The host API: navigation, checked values, checked writes, complex
// instances and inverses over the runtime's models (namespace dxsdm).
//
// Threads: the lookups that make a table on first use (InstancesOf through
// the model's extents, FindInstance, UsedIn, Inverse) change the model's
// caches; one model is asked from one thread at a time. Models that share
// a schema may be used on several threads at once, also while others read
// into the schema (which adds complex entities to it).
#pragma once

#include "dxsdmstep/access.h"
#include "dxsdmstep/create.h"
#include "dxsdmstep/inverse.h"
#include "dxsdmstep/navigation.h"
#include "dxsdmstep/status.h"
#include "dxsdmstep/value.h"
#include "dxsdmstep/write.h"
