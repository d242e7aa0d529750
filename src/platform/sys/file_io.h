// File access of the system services: handles are small positive integers.
#pragma once

#include <cstddef>

#include "platform/export.h"
#include "platform/sys/unicode_string.h"

// Opens path (UTF-8) for reading ("r") and stores a handle. Returns 0 on
// success, a negative value on failure.
DXSDMSTEP_API int KIVFOpen(const char* path, const char* mode, unsigned int* handle);
DXSDMSTEP_API int KIVFOpen(const KIVUnicodeString& path, const char* mode, unsigned int* handle);
// Reads at most size bytes; count receives how many were read (0 at the end
// of the file or on an error). Returns 0 on success, negative on error.
DXSDMSTEP_API int KIVFRead(unsigned int handle, void* buffer, size_t size, size_t* count);
DXSDMSTEP_API int KIVFRead(unsigned int handle, void* buffer, int size, int* count);
// Reads one byte into c, or -1 at the end of the file.
DXSDMSTEP_API int KIVFGetc(unsigned int handle, int* c);
DXSDMSTEP_API int KIVFClose(unsigned int handle);
