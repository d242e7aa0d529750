// The short-names file reader over arbitrary bytes, and both lookups.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "shortnames/short_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = (FuzzSilenceReports(), true);
  (void)once;
  FuzzTempFile file(data, size, ".txt");
  DXSdaiSchema* schema = FuzzSchema();
  KIVDXSDMStepShortNames names(file.Path().c_str(), schema);
  for (DXSdaiEntity* e : schema->Entities()) {
    const KIVUnicodeString& shorty = names.GetShorty(e);
    names.GetFromShorty(DXSdaiString(shorty.ConvertToChar()));
  }
  return 0;
}
