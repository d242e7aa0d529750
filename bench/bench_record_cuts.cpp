// Throughput of the record-cut scan on a big text held in memory, by threads:
// the share of a parallel read that goes to finding where the chunks start.
//
//   bench_record_cuts [--benchmark_filter=...]   (DXSDMSTEP_CUTS_MB sets the size, 100 by default)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "reader/record_cuts.h"

namespace {

const std::string& Text() {
  static const std::string text = [] {
    std::string path = std::string(DXSDMSTEP_CORPUS) + "/cad/ap214_part_11752.stp";
    if (const char* corpus = std::getenv("DXSDMSTEP_CORPUS")) path = std::string(corpus) + "/cad/ap214_part_11752.stp";
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const std::string one = s.str().empty() ? std::string("#1=A('a;b',/* ; */(1.0,2.0),#2);\n") : s.str();
    const char* mb = std::getenv("DXSDMSTEP_CUTS_MB");
    const size_t size = static_cast<size_t>(mb ? std::atol(mb) : 100) << 20;
    std::string all;
    all.reserve(size + one.size());
    while (all.size() < size) all += one;
    return all;
  }();
  return text;
}

void BM_RecordCuts(benchmark::State& state) {
  const std::string& text = Text();
  const unsigned threads = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    auto cuts = FindRecordCuts(text.data(), text.size(), size_t{1} << 20, threads);
    benchmark::DoNotOptimize(cuts.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RecordCuts)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
