// The string decoder over arbitrary literals, in both modes; the short way
// for common literals must give what the general decoder gives.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/simple_literal.h"
#include "codec/step_string_codec.h"
#include "fuzz_support.h"

namespace {

void CompareShortWay(const std::string& literal, bool keepDirectives) {
  DXSdaiString fast;
  long fastCode = 0;
  if (!DecodeSimpleStepLiteral(literal.c_str(), literal.size(), fast, keepDirectives, &fastCode)) return;
  KIVUnicodeString general;
  const long generalCode = DecodeRawStepString(literal.c_str(), general, keepDirectives);
  FuzzCheck(fastCode == generalCode, "the short way gives another code than the general decoder");
  const std::string generalText = general.ConvertToChar();
  if (generalText != fast.Utf8()) {
    std::fprintf(stderr, "short way: [%s]\ngeneral:   [%s]\n", fast.Utf8().c_str(), generalText.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = (FuzzSilenceReports(), true);
  (void)once;
  std::string text(reinterpret_cast<const char*>(data), size);
  // The decoder sees NUL-terminated texts, as the lexer hands them.
  text = text.c_str();
  std::string literal = "'" + text + "'";
  for (const std::string* input : {&text, &literal}) {
    KIVUnicodeString u;
    DecodeRawStepString(input->c_str(), u, false);
    DXSdaiString s;
    DecodeRawStepString(input->c_str(), s, true);
    DecodeDXSDMStepString(KIVUnicodeString(input->c_str()), s, 0);
  }
  CompareShortWay(literal, false);
  CompareShortWay(literal, true);
  std::vector<unsigned char> utf8;
  ConvertFromLatin1ToUTF8(reinterpret_cast<unsigned char*>(&text[0]), utf8);
  return 0;
}
