// The string decoder over arbitrary literals, in both modes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "codec/step_string_codec.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = (FuzzSilenceReports(), true);
  (void)once;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string literal = "'" + text + "'";
  for (const std::string* input : {&text, &literal}) {
    KIVUnicodeString u;
    DecodeRawStepString(input->c_str(), u, false);
    DXSdaiString s;
    DecodeRawStepString(input->c_str(), s, true);
    DecodeDXSDMStepString(KIVUnicodeString(input->c_str()), s, 0);
  }
  return 0;
}
