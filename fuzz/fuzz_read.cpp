// A full read (header and data) of arbitrary bytes against a schema with
// every kind of type.
#include <cstddef>
#include <cstdint>

#include "exchange/read_entry_points.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = (FuzzSilenceReports(), true);
  (void)once;
  FuzzTempFile file(data, size);
  DXSdaiModel model("fuzz", FuzzSchema());
  DXSDMStepExchangeStructure* es = ReadAllDXSDMStepFile(&model, KIVUnicodeString(file.Path().c_str()), 0);
  if (es) {
    delete es->Anchor();
    delete es;
  }
  return 0;
}
