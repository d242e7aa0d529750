// The EXPRESS loader over arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sdai/express_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto schema = KIVLoadExpressSchemaText(std::string_view(reinterpret_cast<const char*>(data), size), &error);
  if (schema) {
    for (DXSdaiEntity* e : schema->Entities()) e->SlotAttributes();
    KIVDerivedRedeclarations(*schema);
  }
  return 0;
}
