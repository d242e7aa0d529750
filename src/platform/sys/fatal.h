// Failed internal assertions of the system services.
#pragma once

#include "platform/export.h"

// Reports the assertion on the standard error stream and returns; the caller
// then takes its safe path.
DXSDMSTEP_API void KIVFatalError(const char* message, const char* arg1, const char* arg2, const char* arg3,
                                 const char* source, int line);
