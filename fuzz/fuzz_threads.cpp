// The DATA section read on three threads must be indistinguishable from
// the read on one, for any bytes: the same code, the same reports in the
// same order, the same header and the same model. The input picks the
// chunk size (small, so that chunk ends fall inside records, strings and
// comments), salvage, a data-only read and a limit of instances; both reads
// use the same choices and a schema of their own.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/read_comparison.h"
#include "fuzz_support.h"
#include "reader/parallel_read.h"

namespace {

struct Choices {
  size_t chunkBytes = 1;
  bool salvage = false;
  bool dataOnly = false;
  size_t maxInstances = SIZE_MAX;
};

// FNV-1a over the input: a change anywhere may change every choice.
Choices ChoicesOf(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  Choices c;
  c.chunkBytes = 1 + h % 199;
  c.salvage = (h >> 8) & 1;
  c.dataOnly = (h >> 9) % 8 == 0;
  if ((h >> 12) % 8 == 0) c.maxInstances = 1 + (h >> 16) % 16;
  return c;
}

read_comparison::ReadSnapshot ReadWith(const std::string& path, const Choices& c, unsigned threads) {
  std::unique_ptr<DXSdaiSchema> schema = LoadFuzzSchema();
  DXSdaiModel model("fuzz", schema.get());
  model.SetMaxInstances(c.maxInstances);
  dxsdm::ReadOptions options;
  options.mode = c.dataOnly ? dxsdm::ReadMode::kData : dxsdm::ReadMode::kAll;
  options.salvage = c.salvage;
  options.maxReports = 0;
  options.threads = threads;
  SetParallelChunkBytes(c.chunkBytes);
  read_comparison::ReadSnapshot snapshot = read_comparison::ReadAndSnapshot(&model, path, options);
  SetParallelChunkBytes(0);
  FuzzCheckNoTextLeft();
  return snapshot;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = (FuzzSilenceReports(), true);
  (void)once;
  FuzzTempFile file(data, size);
  const Choices c = ChoicesOf(data, size);
  const read_comparison::ReadSnapshot one = ReadWith(file.Path(), c, 1);
  const read_comparison::ReadSnapshot three = ReadWith(file.Path(), c, 3);
  const std::string difference = read_comparison::FirstDifference(one, three, "one thread", "three threads");
  if (!difference.empty()) {
    std::fprintf(stderr,
                 "fuzz check failed: the reads on one and three threads differ (chunks of %zu bytes%s%s, at most %zu "
                 "instances)\n%s",
                 c.chunkBytes, c.salvage ? ", salvage" : "", c.dataOnly ? ", data only" : "", c.maxInstances,
                 difference.c_str());
    std::abort();
  }
  return 0;
}
