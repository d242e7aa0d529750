// A read of arbitrary bytes against a schema with every kind of type. The
// size of the input picks the read: header and data (most inputs), data
// only, header only, or header and data with the short-names table.
#include <cstddef>
#include <cstdint>

#include "exchange/read_entry_points.h"
#include "fuzz_support.h"
#include "reader/step_read_context.h"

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
  FuzzCheckNoTextLeft();
  return 0;
}
