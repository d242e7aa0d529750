// The short way through the DATA section must be indistinguishable from the
// token-by-token way: the same code, the same reports (message, text, line)
// and the same model, for any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/read_entry_points.h"
#include "fuzz_support.h"
#include "reader/read_driver.h"
#include "reader/record_fast_path.h"
#include "reader/reporter.h"
#include "reader/step_read_context.h"

namespace {

std::vector<std::string>* g_reports = nullptr;

void Collect(const char* message, const char* text, int line) {
  if (g_reports) g_reports->push_back(std::string(message ? message : "") + "|" + (text ? text : "") + "|" + std::to_string(line));
}

struct Outcome {
  int code = -1;
  std::vector<std::string> reports;
  std::string data;
};

Outcome Read(const std::string& path, bool fast) {
  Outcome out;
  SetRecordFastPath(fast);
  g_reports = &out.reports;
  DXSdaiModel model("m", FuzzSchema());
  // Report texts depend on whether any instance was current since the
  // process started (a field no read resets); both reads start alike.
  theStepReadContext.currentInstance = nullptr;
  ResetLastReadCode();
  DXSDMStepExchangeStructure* es = ReadAllDXSDMStepFile(&model, KIVUnicodeString(path.c_str()), 0);
  out.code = LastReadCode();
  g_reports = nullptr;
  DXSDMStepExchangeStructure writer(&model);
  std::ostringstream os;
  writer.ExchangeStructure()->WriteHeaderInstances(os);
  std::string text = os.str();
  size_t at = text.find("\nDATA;\n");  // the header carries a time stamp
  out.data = at == std::string::npos ? text : text.substr(at);
  if (es) {
    delete es->Anchor();
    delete es;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = (FuzzSilenceReports(), true);
  (void)once;
  KIVDXSDMStepUserFunc = &Collect;
  FuzzTempFile file(data, size);
  Outcome slow = Read(file.Path(), false);
  Outcome fast = Read(file.Path(), true);
  if (slow.code != fast.code || slow.reports != fast.reports || slow.data != fast.data) {
    std::fprintf(stderr, "the two ways differ: codes %d / %d, %zu / %zu reports\n", slow.code, fast.code,
                 slow.reports.size(), fast.reports.size());
    for (size_t i = 0; i < slow.reports.size() || i < fast.reports.size(); ++i) {
      const char* a = i < slow.reports.size() ? slow.reports[i].c_str() : "-";
      const char* b = i < fast.reports.size() ? fast.reports[i].c_str() : "-";
      if (std::string(a) != b) std::fprintf(stderr, "  slow: %s\n  fast: %s\n", a, b);
    }
    if (slow.data != fast.data) std::fprintf(stderr, "--- slow data\n%s\n--- fast data\n%s\n", slow.data.c_str(), fast.data.c_str());
    std::abort();
  }
  return 0;
}
