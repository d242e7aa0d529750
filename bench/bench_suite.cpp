// One program for the reader's and writer's throughput figures. Every run of
// every measurement happens in a fresh child process, so that peak memory is
// that of one read and nothing of an earlier run is cached in the process;
// the figures are the medians over the runs. The runs of the thread counts
// of a read alternate.
//
//   bench_suite [options] FILE.stp SCHEMA.exp
//     --runs N          runs per measurement (default 5)
//     --modes LIST      comma-separated, of: lexer, header, parse, read,
//                       write, lossless, express, api, api-report (default
//                       all but parse and the api ones)
//     --out DIR         where the write measurements put their file (/tmp)
//     --label TEXT      the first column of the rows (default the file name)
//     --threads LIST    comma-separated thread counts of the reads (read,
//                       api, api-report): one row per count (default 1;
//                       0 is one per core)
//     --no-title        rows only, for a script that prints one table
//
// Measurements:
//   lexer     the lexical analyser alone over the whole file, one pass; the
//             token texts are released as the parser would release them
//   header    a header-only read (ReadAllDXSDMStepFile without a model);
//             MB/s are those of the whole file, since the read stops after
//             the header
//   parse     both passes of a data read without a model: lexer and grammar
//             with every action, but no instance is created
//   read      the full read: header and data, both passes, every value
//             stored in a model of the schema
//   write     WriteExchangeStructure of the model read from FILE, REAL
//             values under the stream's precision (standard mode)
//   lossless  the same with the shortest round-trip REAL text
//   express   loading SCHEMA (MB/s of the schema file)
//   api       the full read through dxsdm::Read (quiet, no callback)
//   api-report  the same with an onReport callback set
//
// Peak memory (read only) is the process's high-water mark of resident memory
// after the read, less the resident size once the schema is loaded (the
// mark is reset there when the kernel allows it), per instance of the model.
// MB are 10^6 bytes.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/read.h"
#include "exchange/exchange_structure.h"
#include "exchange/read_entry_points.h"
#include "platform/sdai/express_loader.h"
#include "platform/sdai/sdai.h"
#include "reader/header_actions.h"
#include "reader/lexer.h"
#include "reader/read_driver.h"
#include "reader/reporter.h"
#include "reader/step21_grammar.tab.h"
#include "reader/step_input.h"
#include "reader/step_read_context.h"

namespace {

struct Sample {
  int ok = 0;
  double seconds = 0;
  double megabytes = 0;  // what the rate is computed over
  long long count = 0;   // instances (read, write) or tokens (lexer)
  long long peakBytes = -1;
  long long reports = 0;
  int code = 0;
};

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double FileMegabytes(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) / 1e6 : 0.0;
}

// A field of /proc/self/status in kB, or -1.
long long StatusKilobytes(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long long value = -1;
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
      value = std::atoll(line + n + 1);
      break;
    }
  std::fclose(f);
  return value;
}

// The memory baseline: resident size now, with the high-water mark brought
// down to it when the kernel supports that; else the high-water mark so far.
long long MemoryBaseline(bool* resetDone) {
  int fd = ::open("/proc/self/clear_refs", O_WRONLY);
  *resetDone = false;
  if (fd >= 0) {
    *resetDone = ::write(fd, "5", 1) == 1;
    ::close(fd);
  }
  if (*resetDone) return StatusKilobytes("VmRSS");
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

long long PeakKilobytes() {
  long long hwm = StatusKilobytes("VmHWM");
  if (hwm >= 0) return hwm;
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

long long reportCount = 0;
void CountReport(const char*, const char*, int) { ++reportCount; }

std::unique_ptr<DXSdaiSchema> LoadSchema(const std::string& path) {
  std::string error;
  std::unique_ptr<DXSdaiSchema> schema = KIVLoadExpressSchemaFile(path.c_str(), &error);
  if (!schema) std::fprintf(stderr, "bench_suite: schema %s: %s\n", path.c_str(), error.c_str());
  return schema;
}

bool HasValue(int code) {
  return code == IDENTIFIER || code == DOUBLEconstant || code == INTEGERconstant || code == ANCHORidentifier ||
         code == STRINGliteral || code == BINARYliteral || code == ENUMliteral;
}

Sample MeasureLexer(const std::string& file) {
  Sample s;
  StepFileInput input;
  if (!input.Open(KIVUnicodeString(file.c_str()))) return s;
  StepReadContext& ctx = theStepReadContext;
  ctx.inputSource = &input;
  const double t0 = Now();
  RestartLexer();
  ctx.lineNumber = 0;
  long long tokens = 0;
  for (int code; (code = NextToken()) != 0; ++tokens)
    if (HasValue(code)) StepTextFree(ctx.tokenValue);
  s.seconds = Now() - t0;
  ctx.inputSource = nullptr;
  s.count = tokens;
  s.megabytes = FileMegabytes(file);
  s.ok = 1;
  return s;
}

Sample MeasureHeader(const std::string& file) {
  Sample s;
  const double t0 = Now();
  std::unique_ptr<DXSDMStepExchangeStructure> es(ReadAllDXSDMStepFile(nullptr, KIVUnicodeString(file.c_str()), 0));
  s.seconds = Now() - t0;
  s.megabytes = FileMegabytes(file);
  s.ok = es != nullptr;
  return s;
}

Sample MeasureParse(const std::string& file) {
  Sample s;
  theStepReadContext.readMode = DataOnly;
  const double t0 = Now();
  s.code = ReadStepFile(nullptr, KIVUnicodeString(file.c_str()), 0);
  s.seconds = Now() - t0;
  DestroyExchangeStructureAndAnchor(theStepReadContext.exchangeStructure);
  theStepReadContext.exchangeStructure = nullptr;
  s.megabytes = FileMegabytes(file);
  s.ok = s.code == 0;
  return s;
}

Sample MeasureRead(const std::string& file, const std::string& schemaPath, unsigned threads) {
  Sample s;
  std::unique_ptr<DXSdaiSchema> schema = LoadSchema(schemaPath);
  if (!schema) return s;
  auto model = std::make_unique<DXSdaiModel>("bench", schema.get());
  bool reset = false;
  const long long baseline = MemoryBaseline(&reset);
  KIVDXSDMStepNoNameCheck();
  theStepReadContext.threads = threads;
  const double t0 = Now();
  std::unique_ptr<DXSDMStepExchangeStructure> es(ReadAllDXSDMStepFile(model.get(), KIVUnicodeString(file.c_str()), 0));
  s.seconds = Now() - t0;
  s.peakBytes = (PeakKilobytes() - baseline) * 1024;
  s.count = model->Contents()->InstanceCount();
  s.megabytes = FileMegabytes(file);
  s.ok = es != nullptr;
  return s;
}

Sample MeasureApiRead(const std::string& file, const std::string& schemaPath, bool withCallback, unsigned threads) {
  Sample s;
  std::unique_ptr<DXSdaiSchema> schema = LoadSchema(schemaPath);
  if (!schema) return s;
  auto model = std::make_unique<DXSdaiModel>("bench", schema.get());
  bool reset = false;
  const long long baseline = MemoryBaseline(&reset);
  dxsdm::ReadOptions options;
  options.checkSchemaName = false;
  options.threads = threads;
  size_t reports = 0;
  if (withCallback) options.onReport = [&reports](const dxsdm::Report&) { ++reports; };
  const double t0 = Now();
  const dxsdm::ReadResult result = dxsdm::Read(*model, file, options);
  s.seconds = Now() - t0;
  s.peakBytes = (PeakKilobytes() - baseline) * 1024;
  s.count = model->Contents()->InstanceCount();
  s.megabytes = FileMegabytes(file);
  s.ok = result.code == 0;
  return s;
}

Sample MeasureWrite(const std::string& file, const std::string& schemaPath, const std::string& outDir, bool lossless) {
  Sample s;
  std::unique_ptr<DXSdaiSchema> schema = LoadSchema(schemaPath);
  if (!schema) return s;
  auto model = std::make_unique<DXSdaiModel>("bench", schema.get());
  for (auto& [entity, attr] : KIVDerivedRedeclarations(*schema))
    KIVDXSDMStepAddDerivedAttr(model.get(), entity->Name(), attr);
  KIVDXSDMStepNoNameCheck();
  std::unique_ptr<DXSDMStepExchangeStructure> es(ReadAllDXSDMStepFile(model.get(), KIVUnicodeString(file.c_str()), 0));
  if (!es) return s;
  const std::string out = outDir + "/bench_suite_write_" + std::to_string(getpid()) + ".stp";
  KIVDXSdaiRuntimeSettings::SetLosslessReals(lossless);
  const double t0 = Now();
  s.code = es->WriteExchangeStructure(out.c_str());
  s.seconds = Now() - t0;
  s.megabytes = FileMegabytes(out);
  s.count = model->Contents()->InstanceCount();
  std::remove(out.c_str());
  s.ok = s.code == 0;
  return s;
}

Sample MeasureExpress(const std::string& schemaPath) {
  Sample s;
  const double t0 = Now();
  std::unique_ptr<DXSdaiSchema> schema = LoadSchema(schemaPath);
  s.seconds = Now() - t0;
  if (!schema) return s;
  s.count = schema->Entities().Size();
  s.megabytes = FileMegabytes(schemaPath);
  s.ok = 1;
  return s;
}

// Modes that read on a number of threads.
bool Threaded(const std::string& mode) { return mode == "read" || mode == "api" || mode == "api-report"; }

Sample Measure(const std::string& mode, const std::string& file, const std::string& schema, const std::string& outDir,
               unsigned threads) {
  if (mode == "lexer") return MeasureLexer(file);
  if (mode == "header") return MeasureHeader(file);
  if (mode == "parse") return MeasureParse(file);
  if (mode == "read") return MeasureRead(file, schema, threads);
  if (mode == "write") return MeasureWrite(file, schema, outDir, false);
  if (mode == "lossless") return MeasureWrite(file, schema, outDir, true);
  if (mode == "express") return MeasureExpress(schema);
  if (mode == "api") return MeasureApiRead(file, schema, false, threads);
  if (mode == "api-report") return MeasureApiRead(file, schema, true, threads);
  return Sample();
}

// Runs one measurement in a child process and returns what it reported.
Sample MeasureInChild(const std::string& mode, const std::string& file, const std::string& schema,
                      const std::string& outDir, unsigned threads) {
  int fds[2];
  if (pipe(fds) != 0) return Sample();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return Sample();
  }
  if (pid == 0) {
    ::close(fds[0]);
    // The reader's banners and traces go to the standard output.
    int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) ::dup2(devnull, 1);
    KIVDXSDMStepUserFunc = &CountReport;
    Sample s = Measure(mode, file, schema, outDir, threads);
    s.reports = reportCount;
    ssize_t written = ::write(fds[1], &s, sizeof s);
    ::close(fds[1]);
    _exit(written == static_cast<ssize_t>(sizeof s) ? 0 : 1);
  }
  ::close(fds[1]);
  Sample s;
  ssize_t got = ::read(fds[0], &s, sizeof s);
  ::close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got != static_cast<ssize_t>(sizeof s) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return Sample();
  return s;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  size_t from = 0;
  while (from <= text.size()) {
    size_t comma = text.find(',', from);
    if (comma == std::string::npos) comma = text.size();
    if (comma > from) parts.push_back(text.substr(from, comma - from));
    from = comma + 1;
  }
  return parts;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::string modes = "lexer,header,read,write,lossless,express";
  std::string outDir = "/tmp";
  std::string label;
  std::string threadList = "1";
  bool title = true;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--modes" && i + 1 < argc) modes = argv[++i];
    else if (a == "--out" && i + 1 < argc) outDir = argv[++i];
    else if (a == "--label" && i + 1 < argc) label = argv[++i];
    else if (a == "--threads" && i + 1 < argc) threadList = argv[++i];
    else if (a == "--no-title") title = false;
    else positional.push_back(a);
  }
  if (positional.size() != 2) {
    std::fprintf(stderr, "usage: bench_suite [--runs N] [--modes LIST] [--out DIR] [--label TEXT] [--threads LIST] "
                         "[--no-title] FILE.stp SCHEMA.exp\n");
    return 2;
  }
  std::vector<unsigned> threadCounts;
  for (const std::string& t : Split(threadList)) {
    if (t.find_first_not_of("0123456789") != std::string::npos || t.size() > 4) {
      std::fprintf(stderr, "bench_suite: --threads takes counts such as 1,2,8, not %s\n", threadList.c_str());
      return 2;
    }
    threadCounts.push_back(static_cast<unsigned>(std::stoul(t)));
  }
  if (threadCounts.empty()) threadCounts.push_back(1);
  const std::string file = positional[0];
  const std::string schema = positional[1];
  if (label.empty()) label = BaseName(file);
  // The reporter's message catalog, when the caller did not say where it is.
  setenv("DXSDMSTEP_MSG_PATH", DXSDMSTEP_DATA, 0);

  if (title) {
    std::printf("| %-22s | %-8s | %7s | %8s | %10s | %9s | %15s | %12s | %12s |\n", "file", "measure", "threads", "MB",
                "count", "MB/s", "MB/s min-max", "inst/s", "peak B/inst");
    std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(24, '-').c_str(), std::string(10, '-').c_str(),
                std::string(9, '-').c_str(), std::string(10, '-').c_str(), std::string(12, '-').c_str(),
                std::string(11, '-').c_str(), std::string(17, '-').c_str(), std::string(14, '-').c_str(),
                std::string(14, '-').c_str());
  }
  int failures = 0;
  for (const std::string& mode : Split(modes)) {
    // The other modes do not read the DATA section: one row, on one thread.
    const std::vector<unsigned> counts = Threaded(mode) ? threadCounts : std::vector<unsigned>{1};
    struct Series {
      std::vector<double> rates, perSecond, peaks;
      double megabytes = 0;
      long long count = 0;
      long long reports = 0;
      bool failed = false;
    };
    std::vector<Series> series(counts.size());
    // The thread counts take turns run by run: a machine whose speed drifts
    // over minutes then slows every count alike, and their ratios hold.
    for (int r = 0; r < runs; ++r) {
      for (size_t c = 0; c < counts.size(); ++c) {
        Series& z = series[c];
        if (z.failed) continue;
        Sample s = MeasureInChild(mode, file, schema, outDir, counts[c]);
        if (!s.ok || s.seconds <= 0) {
          ++failures;
          z.failed = true;
          std::fprintf(stderr, "bench_suite: %s of %s on %u thread(s) failed (code %d, %lld reports)\n", mode.c_str(),
                       file.c_str(), counts[c], s.code, s.reports);
          continue;
        }
        z.rates.push_back(s.megabytes / s.seconds);
        z.perSecond.push_back(static_cast<double>(s.count) / s.seconds);
        if (s.peakBytes >= 0 && s.count > 0)
          z.peaks.push_back(static_cast<double>(s.peakBytes) / static_cast<double>(s.count));
        z.megabytes = s.megabytes;
        z.count = s.count;
        z.reports = std::max(z.reports, s.reports);
      }
    }
    for (size_t c = 0; c < counts.size(); ++c) {
      const Series& z = series[c];
      if (z.failed || z.rates.empty()) continue;
      const auto [lo, hi] = std::minmax_element(z.rates.begin(), z.rates.end());
      char range[64], inst[32] = "-", peak[32] = "-", threadText[16] = "-";
      std::snprintf(range, sizeof range, "%.1f-%.1f", *lo, *hi);
      if (mode == "read" || mode == "write" || mode == "lossless")
        std::snprintf(inst, sizeof inst, "%.0f", Median(z.perSecond));
      if (!z.peaks.empty()) std::snprintf(peak, sizeof peak, "%.0f", Median(z.peaks));
      if (Threaded(mode)) std::snprintf(threadText, sizeof threadText, "%u", counts[c]);
      std::printf("| %-22s | %-8s | %7s | %8.1f | %10lld | %9.1f | %15s | %12s | %12s |\n", label.c_str(), mode.c_str(),
                  threadText, z.megabytes, z.count, Median(z.rates), range, inst, peak);
      if (z.reports) std::printf("|   (%lld reports in a run of %s)\n", z.reports, mode.c_str());
      std::fflush(stdout);
    }
  }
  return failures ? 1 : 0;
}
