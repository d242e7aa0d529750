#include "reader/parallel_read.h"

namespace {
ParallelReadStats stats;
size_t chunkBytes = 0;
}  // namespace

ParallelReadStats ParallelReadCounts() { return stats; }

void SetParallelChunkBytes(size_t bytes) { chunkBytes = bytes; }
