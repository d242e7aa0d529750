// The record cuts found on several threads must be those of one scan from
// the start, for any bytes, any chunk size and any starting state: the first
// byte of the input picks the chunk size, the second the threads and the
// starting state.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "reader/record_cuts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t chunk = 1 + data[0] % 64;
  const unsigned threads = 1 + data[1] % 8;
  const RecordCutState start = static_cast<RecordCutState>((data[1] / 8) % kCutStateCount);
  const char* text = reinterpret_cast<const char*>(data + 2);
  const size_t length = size - 2;
  const std::vector<size_t> expected = FindRecordCutsInOrder(text, length, chunk, start);
  const std::vector<size_t> found = FindRecordCuts(text, length, chunk, threads, start);
  if (found != expected) {
    std::fprintf(stderr, "fuzz check failed: %zu cuts on %u threads, %zu in one scan (chunk %zu, state %d)\n",
                 found.size(), threads, expected.size(), chunk, static_cast<int>(start));
    std::abort();
  }
  for (size_t at : found) {
    if (at == 0 || at > length || text[at - 1] != ';') {
      std::fprintf(stderr, "fuzz check failed: a cut at %zu after no ';'\n", at);
      std::abort();
    }
  }
  return 0;
}
