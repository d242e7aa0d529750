// Reading the DATA section on several threads (theStepReadContext.threads).
// Runs of plain records are cut into chunks at record starts (each worker
// finds the cuts of the stretch of the file it is given) and read on worker
// threads, each with a reading context and module state of its own, a
// ring of chunks ahead of the one taken next: in the first pass the workers
// make the instances in arenas of their own, which the reading thread
// enters into the model and the instance map in file order; in the second
// pass they store the values through the finished map and take the chunks
// in file order themselves. Everything else (the header, records the short way does not take,
// complex records whose entity is still to be added, records that raise a
// report, numbers given twice) is read on the reading thread where the run
// stops, in file order, so the model, the reports and the code are those of
// a one-thread read.
#pragma once

#include <cstddef>

#include "reader/step_input.h"

class DXSdaiModel;

// What the parallel reads of this process did, for tests that must know the
// workers ran (a read that stayed on one thread gives the same result).
struct ParallelReadStats {
  size_t regions = 0;        // runs of records handed to the workers
  size_t workerRecords = 0;  // records the workers read and the read kept (both passes)
};
ParallelReadStats ParallelReadCounts();

// The bytes of a chunk (tests and the fuzz target force small ones so that
// chunk boundaries fall everywhere); 0 restores the default.
void SetParallelChunkBytes(size_t bytes);

// The threads a read of theStepReadContext.threads uses: 0 is one per core.
unsigned ParallelReadThreads(unsigned asked);

// The parallel side of one read, owned by the driver: the scanner's input
// (which can skip a run of records the workers read), and the workers with
// their arenas, which the model adopts at the end.
class StepParallelRead {
 public:
  StepParallelRead() = default;
  ~StepParallelRead();
  StepParallelRead(const StepParallelRead&) = delete;
  StepParallelRead& operator=(const StepParallelRead&) = delete;

  // Prepares the read of the open file of input into model on threads
  // workers (more than one); false when the read stays on one thread.
  bool Begin(StepFileInput& input, unsigned threads, DXSdaiModel* model);
  // What the scanner reads from during a pass.
  StepInputSource* Source();
  // Before each pass: the scanner starts at the beginning of the file.
  void StartPass();
  // After a pass: no run goes to the workers until the next StartPass.
  void EndPass();
  // Whether the second pass may give runs to the workers: only when the
  // first pass met every record, so that each instance has one record to
  // store its values (a number given twice keeps the second pass on this
  // thread).
  void AllowSecondPass(bool allowed);
  // The model takes the workers' arenas (instances and values) over, or
  // they are freed when model is null; the workers stop.
  void Finish(DXSdaiModel* model);

  struct Engine;

 private:
  Engine* engine_ = nullptr;
};

// The parallel read of the pass in progress, or null (most reads).
extern StepParallelRead::Engine* activeParallelRead;

bool RunParallelRegionNow(StepParallelRead::Engine& engine, char* begin, char* end);

// Called by the short way when the DATA section stands between two records
// with [begin, end) unscanned in the scanner's buffer: reads a run of
// records from there on the workers and leaves the scanner after it. False
// when it took nothing (no parallel read, or not worth it here).
inline bool RunParallelRegion(char* begin, char* end) {
  StepParallelRead::Engine* engine = activeParallelRead;
  return engine && RunParallelRegionNow(*engine, begin, end);
}
