// Reports one million warnings through a callback and prints the rate; also
// the cost of the catalog load that every report makes, to show its share.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/sdai/sdai.h"
#include "platform/sys/msg_catalog.h"
#include "reader/reporter_internal.h"
#include "reader/step_read_context.h"

namespace {

size_t g_bytes = 0;
// Walks the text byte by byte up to its terminating NUL, so the callback reads the whole message
// and g_bytes grows by its length without the NUL.
void Count(const char*, const char* text, int) {
  for (const char* p = text; *p; ++p) ++g_bytes;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  const long reports = argc > 1 ? std::atol(argv[1]) : 1000000;
  // A path set by the caller wins; only when there is none is it derived from this source file's
  // directory.
  if (!std::getenv("DXSDMSTEP_MSG_PATH")) {
    std::string here = __FILE__;
    here = here.substr(0, here.rfind('/'));
    setenv("DXSDMSTEP_MSG_PATH", (here + "/../data").c_str(), 1);
  }
  // Loading once before any timing makes a missing catalog end the run, so the loops below don't
  // time failed loads.
  KIVMsgCatalog probe;
  if (!probe.LoadMsgCatalog("KIVDXSDMStepVerboseErrorMsg")) {
    std::fprintf(stderr, "catalog KIVDXSDMStepVerboseErrorMsg not found (set DXSDMSTEP_MSG_PATH)\n");
    return 1;
  }

  // Declared before the model, which is given its address, so the schema is destroyed after it.
  DXSdaiSchema schema("bench");
  DXSdaiEntity* entity = schema.CreateEntity("POINT");
  entity->AddExplicitAttribute("X", schema.SimpleType(sdaiREAL));
  DXSdaiModel model("M", &schema);
  // A reference to the global context, so the values set here stay the same for the whole run
  // unless the reporter changes them.
  StepReadContext& ctx = theStepReadContext;
  ctx.currentInstance = entity->CreateEntityInstance(&model);
  ctx.currentInstanceId = 4711;
  ctx.currentEntity = entity;
  ctx.lastValueText = "#815";
  ctx.lineNumber = 1234;
  KIVDXSDMStepUserFunc = Count;

  auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < reports; ++i) KIVDXSDMStepPrintWarning(UNDEF_ENTITY_REF_MSG, nullptr);
  const double reportSeconds = Seconds(start);

  start = std::chrono::steady_clock::now();
  // A new catalog object each turn puts its construction and destruction into the measured time as
  // well.
  for (long i = 0; i < reports; ++i) {
    KIVMsgCatalog catalog;
    catalog.LoadMsgCatalog("KIVDXSDMStepVerboseErrorMsg");
  }
  const double loadSeconds = Seconds(start);

  std::printf("reports: %ld warnings (%d counted), %.1f bytes of text each\n", reports, ctx.warningCount,
              reports ? static_cast<double>(g_bytes) / static_cast<double>(reports) : 0.0);
  std::printf("reports per second: %.0f (%.3f us each)\n", reports / reportSeconds, reportSeconds * 1e6 / reports);
  // Both loops run the same number of times, so the ratio of totals is the ratio per report: 2 s
  // of loads against 8 s of reports prints 25.0%.
  std::printf("catalog load alone: %.3f us, %.1f%% of a report\n", loadSeconds * 1e6 / reports,
              100.0 * loadSeconds / reportSeconds);
  KIVDXSDMStepUserFunc = nullptr;
  return 0;
}
