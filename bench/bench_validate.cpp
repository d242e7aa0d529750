// The structural checks against the read they follow: for each run, in a
// fresh child process, the full read of FILE into a model of SCHEMA, then
// dxsdm::Validate over that model (every structural check, no limit,
// findings kept; with --rules the schema's rules as well, its syntax tree
// parsed before the read, as a host holding the schema has it).
// Printed: the medians of read and validate time, their ratio, the read's
// peak resident memory and the peak once the validation ran, both less the
// resident size after the schema load, and the number of findings. With
// --count-findings the findings are counted, not kept: the memory the
// checks take apart from the list of what they found.
//
//   bench_validate [--runs N] [--rules] [--count-findings] FILE.stp SCHEMA.exp
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "exchange/exchange_structure.h"
#include "exchange/read_entry_points.h"
#include "express/schema_tree.h"
#include "platform/sdai/express_loader.h"
#include "reader/reporter.h"
#include "validate/validate.h"

namespace {

struct Sample {
  int ok = 0;
  double readSeconds = 0;
  double validateSeconds = 0;
  long long readPeakKb = 0;
  long long validatePeakKb = 0;
  long long instances = 0;
  long long findings = 0;
};

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

long long StatusKilobytes(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':') return std::atoll(line.c_str() + n + 1);
  return -1;
}

// Resident size now, with the high-water mark brought down to it.
long long Baseline() {
  int fd = ::open("/proc/self/clear_refs", O_WRONLY);
  if (fd >= 0) {
    if (::write(fd, "5", 1) != 1) {}
    ::close(fd);
  }
  return StatusKilobytes("VmRSS");
}

void Silent(const char*, const char*, int) {}

Sample Run(const std::string& file, const std::string& schemaPath, bool rules, bool keep) {
  Sample s;
  std::string error;
  std::unique_ptr<DXSdaiSchema> schema = KIVLoadExpressSchemaFile(schemaPath.c_str(), &error);
  if (!schema || (rules && !express::EnsureSyntaxTree(*schema, &error))) return s;
  dxsdm::ValidateOptions options;
  if (!rules) options.checks = dxsdm::kStructuralChecks;
  options.keepFindings = keep;
  auto model = std::make_unique<DXSdaiModel>("bench", schema.get());
  KIVDXSDMStepNoNameCheck();
  const long long base = Baseline();
  double t = Now();
  std::unique_ptr<DXSDMStepExchangeStructure> es(ReadAllDXSDMStepFile(model.get(), KIVUnicodeString(file.c_str()), 0));
  s.readSeconds = Now() - t;
  s.readPeakKb = StatusKilobytes("VmHWM") - base;
  t = Now();
  const dxsdm::ValidationResult r = dxsdm::Validate(*model, options);
  s.validateSeconds = Now() - t;
  s.validatePeakKb = StatusKilobytes("VmHWM") - base;
  s.instances = model->Contents()->InstanceCount();
  s.findings = static_cast<long long>(r.total);
  s.ok = es != nullptr;
  return s;
}

Sample RunInChild(const std::string& file, const std::string& schema, bool rules, bool keep) {
  int fds[2];
  if (pipe(fds) != 0) return Sample();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return Sample();
  if (pid == 0) {
    ::close(fds[0]);
    int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) ::dup2(devnull, 1);
    KIVDXSDMStepUserFunc = &Silent;
    Sample s = Run(file, schema, rules, keep);
    if (::write(fds[1], &s, sizeof s) != static_cast<ssize_t>(sizeof s)) _exit(1);
    _exit(0);
  }
  ::close(fds[1]);
  Sample s;
  if (::read(fds[0], &s, sizeof s) != static_cast<ssize_t>(sizeof s)) s = Sample();
  ::close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return s;
}

template <typename F>
double Median(std::vector<Sample>& v, F f) {
  std::vector<double> x;
  for (const Sample& s : v) x.push_back(f(s));
  std::sort(x.begin(), x.end());
  return x[x.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  bool rules = false;
  bool keep = true;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (std::string(argv[i]) == "--rules") rules = true;
    else if (std::string(argv[i]) == "--count-findings") keep = false;
    else args.push_back(argv[i]);
  }
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: bench_validate [--runs N] [--rules] [--count-findings] FILE SCHEMA\n");
    return 2;
  }
  std::vector<Sample> samples;
  for (int r = 0; r < runs; ++r) {
    Sample s = RunInChild(args[0], args[1], rules, keep);
    if (!s.ok) {
      std::fprintf(stderr, "bench_validate: the read of %s failed\n", args[0].c_str());
      return 1;
    }
    samples.push_back(s);
  }
  const double read = Median(samples, [](const Sample& s) { return s.readSeconds; });
  const double validate = Median(samples, [](const Sample& s) { return s.validateSeconds; });
  const double readPeak = Median(samples, [](const Sample& s) { return static_cast<double>(s.readPeakKb); }) / 1024;
  const double validatePeak = Median(samples, [](const Sample& s) { return static_cast<double>(s.validatePeakKb); }) / 1024;
  std::printf("%-28s %9s %9s %7s %10s %12s %7s %10s %9s\n", "file", "read s", "check s", "ratio", "read MiB",
              "+check MiB", "mem %", "instances", "findings");
  const char* slash = std::strrchr(args[0].c_str(), '/');
  std::printf("%-28s %9.3f %9.3f %7.2f %10.1f %12.1f %+7.1f %10lld %9lld\n", slash ? slash + 1 : args[0].c_str(), read,
              validate, validate / read, readPeak, validatePeak, (validatePeak / readPeak - 1) * 100,
              samples[0].instances, samples[0].findings);
  return 0;
}
