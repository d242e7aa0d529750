// A read of arbitrary bytes against a schema with every kind of type. The
// size of the input picks the read: header and data (most inputs), data
// only, header only, or header and data with the short-names table. Then
// the structural validation runs over whatever model the read left.
#include <cstddef>
#include <cstdint>

#include "exchange/read_entry_points.h"
#include "fuzz_support.h"
#include "reader/step_read_context.h"
#include "validate/validate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = (FuzzSilenceReports(), true);
  (void)once;
  FuzzTempFile file(data, size);
  const KIVUnicodeString path(file.Path().c_str());
  DXSdaiModel model("fuzz", FuzzSchema());
  FuzzTakeReportCount();
  switch (size % 8) {
    case 5: {
      const int code = ReadDXSDMStepFile(&model, path, 0);
      FuzzCheck(code >= 0 && code <= 2, "a data-only read of an existing file gives 0, 1 or 2");
      FuzzCheck(code == 0 || FuzzTakeReportCount() > 0 || code == 2, "a read with errors reported none");
      break;
    }
    case 6: {
      DXSDMStepExchangeStructure* es = ReadAllDXSDMStepFile(nullptr, path, 0);
      if (es) {
        delete es->Anchor();
        delete es;
      }
      break;
    }
    default: {
      const bool shortNames = size % 8 == 7;
      if (shortNames) theStepReadContext.shortNames = FuzzShortNames();
      DXSDMStepExchangeStructure* es = ReadAllDXSDMStepFile(&model, path, 0);
      theStepReadContext.shortNames = nullptr;
      if (es) {
        delete es->Anchor();
        delete es;
      }
      break;
    }
  }
  // Whatever was read, partly or wholly, validates without a fault; a small
  // limit now and then exercises the early stop.
  dxsdm::ValidateOptions options;
  if (size % 3 == 0) options.maxFindings = 2;
  const dxsdm::ValidationResult result = dxsdm::Validate(model, options);
  FuzzCheck(result.findings.size() == result.total, "every finding is kept");
  FuzzCheck(!options.maxFindings || result.total <= options.maxFindings, "the limit of findings holds");
  size_t perKind = 0;
  for (size_t c : result.counts) perKind += c;
  FuzzCheck(perKind == result.total, "the counts per kind add up to the total");
  FuzzCheckNoTextLeft();
  return 0;
}
