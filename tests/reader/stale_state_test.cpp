// Nothing of one read steers the next: a parameter without attribute keeps
// the type facts of the attribute before it, and those must come from the
// same read.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "exchange/read_entry_points.h"
#include "platform/sdai/express_loader.h"
#include "reader_test_support.h"

namespace {

const char kSchema[] = R"(SCHEMA stale;
ENTITY item; name : STRING; END_ENTITY;
ENTITY point SUBTYPE OF (item); coordinates : LIST [1:3] OF REAL; END_ENTITY;
ENTITY part_a SUBTYPE OF (item); a1 : INTEGER; END_ENTITY;
ENTITY part_b SUBTYPE OF (item); b1 : REAL; END_ENTITY;
END_SCHEMA;
)";

std::string File(const std::string& data) {
  return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('s','',(''),(''),'','','');\n"
         "FILE_SCHEMA(('STALE'));\nENDSEC;\nDATA;\n" + data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

std::vector<std::string> ReadReports(DXSdaiSchema* schema, const std::string& path) {
  reader_test::ReportRecorder recorder;
  DXSdaiModel model("m", schema);
  delete ReadAllDXSDMStepFile(&model, KIVUnicodeString(path.c_str()), 0);
  std::vector<std::string> out;
  for (const auto& r : recorder.Reports()) out.push_back(r.message + "|" + r.text + "|" + std::to_string(r.line));
  return out;
}

TEST(StaleState, AnEarlierReadDoesNotChangeTheReportsOfALaterOne) {
  std::string error;
  std::unique_ptr<DXSdaiSchema> schema = KIVLoadExpressSchemaText(kSchema, &error);
  ASSERT_TRUE(schema) << error;
  // #3 names a complex instance in the second pass, so the point's
  // parameters find no attribute.
  reader_test::TempFile probe(File("#3=POINT('p',(1.,2.));\n#3=(ITEM('c')PART_A(4)PART_B(.5));\n"), "probe.stp");
  // Ends with an aggregate attribute current.
  reader_test::TempFile other(File("#1=POINT('q',(1.,2.,3.));\n"), "other.stp");
  std::vector<std::string> first = ReadReports(schema.get(), probe.Path());
  ASSERT_FALSE(first.empty());
  ReadReports(schema.get(), other.Path());
  EXPECT_EQ(ReadReports(schema.get(), probe.Path()), first);
}

}  // namespace
