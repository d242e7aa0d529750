// File access of the system services: handles are small positive integers.
#pragma once

#include <cstddef>

#include "platform/export.h"
#include "platform/sys/unicode_string.h"

// Opens path (its bytes as given: a name need not be UTF-8) for reading
// ("r") and stores a handle. Returns 0 on success, a negative value on
// failure. The KIVUnicodeString form opens the string's SystemBytes().
DXSDMSTEP_API int KIVFOpen(const char* path, const char* mode, unsigned int* handle);
DXSDMSTEP_API int KIVFOpen(const KIVUnicodeString& path, const char* mode, unsigned int* handle);
// Reads at most size bytes; count receives how many were read (0 at the end
// of the file or on an error). Returns 0 on success, negative on error.
DXSDMSTEP_API int KIVFRead(unsigned int handle, void* buffer, size_t size, size_t* count);
DXSDMSTEP_API int KIVFRead(unsigned int handle, void* buffer, int size, int* count);
// Reads one byte into c, or -1 at the end of the file.
DXSDMSTEP_API int KIVFGetc(unsigned int handle, int* c);
DXSDMSTEP_API int KIVFClose(unsigned int handle);

// What a file is at a moment: enough to tell that a file opened again is the
// same file, unchanged (a save by rename gives a new inode; a write in place
// changes the size or the modification time).
struct KIVFileIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  long long size = 0;
  long long modifiedSeconds = 0;
  long modifiedNanoseconds = 0;
  bool operator==(const KIVFileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size && modifiedSeconds == o.modifiedSeconds &&
           modifiedNanoseconds == o.modifiedNanoseconds;
  }
  bool operator!=(const KIVFileIdentity& o) const { return !(*this == o); }
};

// Results of KIVFOpenRegular.
enum KIVFOpenRegularResult : int { kKIVFOpened = 0, kKIVFCannotOpen = -1, kKIVFNotRegular = -2 };

// Opens path for reading like KIVFOpen, but only a regular file: a FIFO, a
// device, a socket or a directory is closed again at once (opening never
// waits for a FIFO's writer) and gives kKIVFNotRegular with what it is in
// *kind ("a FIFO", "a directory", ...). identity receives the open file's.
int KIVFOpenRegular(const char* path, unsigned int* handle, KIVFileIdentity* identity, const char** kind);
// The identity of the open file behind handle; false when it cannot be had.
bool KIVFIdentify(unsigned int handle, KIVFileIdentity* identity);

// Reads at most size bytes at offset without moving the handle's position
// (threads may read one file at once); count receives how many were read.
// Returns 0 on success, negative on error.
int KIVFReadAt(unsigned int handle, void* buffer, size_t size, unsigned long long offset, size_t* count);
// Moves the handle's position to offset; 0 on success, negative on error.
int KIVFSeek(unsigned int handle, unsigned long long offset);
