// Hints to the system about how memory will be used.
#pragma once

#include <cstddef>

// The whole 2 MB pages inside [p, p + bytes) may be backed by large pages
// when first touched: a buffer that is filled from its start onwards then
// takes a fault per 2 MB instead of one per 4 KB. Nothing happens where the
// system has no such pages.
void KIVAdviseLargePages(void* p, size_t bytes);
