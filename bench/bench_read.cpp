// Full read of an exchange file (header and data, both passes, every value
// stored) into a model of the schema: MB/s, instances per second and the
// peak memory the read added, per instance.
//
//   bench_read <file.stp> [schema.exp] [runs, default 1]
//
// The schema defaults to the AP214 schema of the shared corpus. Memory is the
// process's peak resident size after the first read minus the peak before it
// (schema loaded); later runs read into fresh models and only add timings.
// MB are 10^6 bytes.
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "exchange/exchange_structure.h"
#include "exchange/read_entry_points.h"
#include "platform/sdai/express_loader.h"
#include "platform/sdai/sdai.h"
#include "reader/reporter.h"

namespace {

long PeakKilobytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

long long reports = 0;
void CountReport(const char*, const char*, int) { ++reports; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: bench_read <file.stp> [schema.exp] [runs]\n";
    return 2;
  }
  const std::string file = argv[1];
  std::string schemaFile = argc > 2 ? argv[2] : "";
  if (schemaFile.empty()) {
    // The corpus lies beside the source tree unless DXSDMSTEP_CORPUS says otherwise.
    const char* corpus = std::getenv("DXSDMSTEP_CORPUS");
    std::string here = __FILE__;
    std::string fallback = here.substr(0, here.find_last_of('/')) + "/../../shared/corpus";
    schemaFile = std::string(corpus ? corpus : fallback.c_str()) + "/schemas/ap214e3_automotive_design.exp";
  }
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;

  struct stat st{};
  if (stat(file.c_str(), &st) != 0) {
    std::cerr << "cannot stat " << file << "\n";
    return 1;
  }
  const double megabytes = static_cast<double>(st.st_size) / 1e6;

  std::string error;
  std::unique_ptr<DXSdaiSchema> schema = KIVLoadExpressSchemaFile(schemaFile.c_str(), &error);
  if (!schema) {
    std::cerr << "schema: " << error << "\n";
    return 1;
  }
  KIVDXSDMStepUserFunc = &CountReport;

  std::vector<double> seconds;
  long peakBytes = 0;
  int instances = 0;
  for (int run = 0; run < runs; ++run) {
    auto model = std::make_unique<DXSdaiModel>("bench", schema.get());
    const long before = PeakKilobytes();
    reports = 0;
    KIVDXSDMStepNoNameCheck();
    auto t0 = std::chrono::steady_clock::now();
    std::unique_ptr<DXSDMStepExchangeStructure> result(
        ReadAllDXSDMStepFile(model.get(), KIVUnicodeString(file.c_str()), 0));
    auto t1 = std::chrono::steady_clock::now();
    seconds.push_back(std::chrono::duration<double>(t1 - t0).count());
    instances = model->Contents()->InstanceCount();
    if (run == 0) peakBytes = (PeakKilobytes() - before) * 1024;
    if (!result) std::cerr << "read failed (" << reports << " reports)\n";
  }
  std::vector<double> sorted = seconds;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];

  std::printf("file                 %s\n", file.c_str());
  std::printf("size                 %.1f MB\n", megabytes);
  std::printf("instances            %d\n", instances);
  std::printf("reports              %lld\n", reports);
  for (size_t i = 0; i < seconds.size(); ++i)
    std::printf("run %zu                %.3f s  %.1f MB/s\n", i + 1, seconds[i], megabytes / seconds[i]);
  std::printf("full read (median)   %.1f MB/s\n", megabytes / median);
  std::printf("instances per second %.0f\n", instances / median);
  std::printf("peak bytes/instance  %.0f\n", instances ? static_cast<double>(peakBytes) / instances : 0.0);
  return 0;
}
