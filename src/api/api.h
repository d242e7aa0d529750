// The host API: navigation, checked values, checked writes, complex
// instances and inverses over the runtime's models (namespace dxsdm).
//
// Threads: the lookups that make a table on first use (InstancesOf through
// the model's extents, FindInstance, UsedIn, Inverse) change the model's
// caches; one model is asked from one thread at a time.
#pragma once

#include "api/access.h"
#include "api/create.h"
#include "api/inverse.h"
#include "api/navigation.h"
#include "api/status.h"
#include "api/value.h"
#include "api/write.h"
