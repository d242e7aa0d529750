// step21 decode: one string literal through the library's decoder.
#include <cstdio>
#include <iostream>
#include <string>

#include "dxsdmstep/codec/step_string_codec.h"
#include "step21.h"

namespace step21 {

int RunDecode(const std::string& literal) {
  KIVUnicodeString text;
  const long code = DecodeRawStepString(literal.c_str(), text, false);
  const char* utf8 = text.ConvertToChar();
  std::cout << (utf8 ? utf8 : "") << '\n';
  if (code == S_OK) {
    std::cout << "S_OK\n";
  } else if (code == S_FALSE) {
    std::cout << "S_FALSE\n";
  } else {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(static_cast<uint32_t>(code)));
    std::cout << hex << '\n';
  }
  // Scripts can tell a literal that did not decode from the status alone.
  return code == S_OK || code == S_FALSE ? 0 : 1;
}

}  // namespace step21
