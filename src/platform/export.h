// Symbol export for the shared library. Everything a host may call carries
// DXSDMSTEP_API; the rest of the library stays hidden.
#pragma once

#if defined(DXSDMSTEP_STATIC)
#define DXSDMSTEP_API
#elif defined(DXSDMSTEP_BUILDING)
#define DXSDMSTEP_API __attribute__((visibility("default")))
#else
#define DXSDMSTEP_API __attribute__((visibility("default")))
#endif
