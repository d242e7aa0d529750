#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/sdai/express_loader.h"
#include "reader/lexer.h"
#include "reader/reporter.h"
#include "shortnames/short_names.h"

FuzzTempFile::FuzzTempFile(const uint8_t* data, size_t size, const char* suffix) {
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(dir) + "/dxsdmstep_fuzz_XXXXXX" + suffix;
  std::unique_ptr<char[]> name(new char[pattern.size() + 1]);
  std::snprintf(name.get(), pattern.size() + 1, "%s", pattern.c_str());
  int fd = mkstemps(name.get(), static_cast<int>(std::string(suffix).size()));
  if (fd < 0) std::abort();
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  close(fd);
  path_ = name.get();
}

FuzzTempFile::~FuzzTempFile() { unlink(path_.c_str()); }

std::unique_ptr<DXSdaiSchema> LoadFuzzSchema() {
  static const std::string text = [] {
    std::ifstream in(DXSDMSTEP_FUZZ_DIR "/schema/fuzz_schema.exp");
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }();
  std::string error;
  std::unique_ptr<DXSdaiSchema> schema = KIVLoadExpressSchemaText(text, &error, nullptr, "fuzz_schema.exp");
  if (!schema) {
    std::fprintf(stderr, "fuzz schema: %s\n", error.c_str());
    std::abort();
  }
  return schema;
}

DXSdaiSchema* FuzzSchema() {
  static DXSdaiSchema* schema = LoadFuzzSchema().release();
  return schema;
}

KIVDXSDMStepShortNames* FuzzShortNames() {
  static KIVDXSDMStepShortNames* names =
      new KIVDXSDMStepShortNames(DXSDMSTEP_FUZZ_DIR "/schema/fuzz_schema.snm", FuzzSchema());
  return names;
}

namespace {
long reports = 0;
void Count(const char*, const char*, int) { ++reports; }
}  // namespace

void FuzzSilenceReports() {
  KIVDXSDMStepUserFunc = &Count;
  std::FILE* null = std::freopen("/dev/null", "w", stdout);
  (void)null;
}

long FuzzTakeReportCount() {
  long n = reports;
  reports = 0;
  return n;
}

void FuzzCheck(bool condition, const char* message) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", message);
  std::abort();
}

void FuzzCheckNoTextLeft() {
  if (StepTextLiveCount() == 0) return;
  std::fprintf(stderr, "fuzz check failed: %zu token texts left after the read\n", StepTextLiveCount());
  std::abort();
}
