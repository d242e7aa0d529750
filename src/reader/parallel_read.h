// Reading the DATA section on several threads (theStepReadContext.threads):
// runs of plain records are cut into chunks at record ends and read on
// worker threads, each with a reading context of its own; everything else
// (the header, records the short way does not take, records that raise a
// report) is read on the calling thread in file order, so that the model,
// the reports and the code are those of a one-thread read.
#pragma once

#include <cstddef>

// What the parallel reads of this process did, for tests that must know the
// workers ran (a read that fell back to one thread gives the same result).
struct ParallelReadStats {
  size_t regions = 0;          // runs of records handed to the workers
  size_t workerRecords = 0;    // records the workers read (both passes)
};
ParallelReadStats ParallelReadCounts();

// The bytes of a chunk (tests and the fuzz target force small ones so that
// chunk boundaries fall everywhere); 0 restores the default.
void SetParallelChunkBytes(size_t bytes);
