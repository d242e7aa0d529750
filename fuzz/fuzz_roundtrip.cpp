// What was read once reads back the same after writing: read, write, read
// the written text, write again; the two written texts must be equal.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "exchange/read_entry_points.h"
#include "fuzz_support.h"

namespace {

// Writes the data section only: the header carries a time stamp.
std::string WriteData(DXSDMStepExchangeStructure* es) {
  std::ostringstream os;
  es->ExchangeStructure()->WriteHeaderInstances(os);
  std::string text = os.str();
  size_t data = text.find("\nDATA;\n");
  return data == std::string::npos ? text : text.substr(data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = (FuzzSilenceReports(), true);
  (void)once;
  FuzzTempFile first(data, size);
  DXSdaiModel model1("one", FuzzSchema());
  DXSDMStepExchangeStructure* es1 = ReadAllDXSDMStepFile(&model1, KIVUnicodeString(first.Path().c_str()), 0);
  if (!es1) {
    FuzzCheckNoTextLeft();
    return 0;
  }
  std::ostringstream whole;
  es1->ExchangeStructure()->WriteHeaderInstances(whole);
  std::string text1 = WriteData(es1);
  std::string written = whole.str();
  FuzzTempFile second(reinterpret_cast<const uint8_t*>(written.data()), written.size());
  DXSdaiModel model2("two", FuzzSchema());
  DXSDMStepExchangeStructure* es2 = ReadAllDXSDMStepFile(&model2, KIVUnicodeString(second.Path().c_str()), 0);
  if (!es2) {
    std::fprintf(stderr, "written text does not read back:\n%s\n", written.c_str());
    std::abort();
  }
  std::string text2 = WriteData(es2);
  if (text1 != text2) {
    std::fprintf(stderr, "round trip differs:\n--- first\n%s\n--- second\n%s\n", text1.c_str(), text2.c_str());
    std::abort();
  }
  delete es1->Anchor();
  delete es1;
  delete es2->Anchor();
  delete es2;
  FuzzCheckNoTextLeft();
  return 0;
}
