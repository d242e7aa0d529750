// Records read the short way (whole records cut and parsed without the
// table-driven scanner and parser) must give exactly what the long way
// gives: the same code, the same reports with the same texts and line
// numbers, the same trace and banners on the standard output and the same
// model. Every case is read both ways and compared; the cases also check
// that the short way took the records it should.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/read_comparison.h"
#include "reader/data_test_support.h"
#include "reader/lexer.h"
#include "reader/record_fast_path.h"

namespace {

using data_test::CorpusPath;
using data_test::CorpusPresent;
using data_test::ExchangeText;
using data_test::FixturePath;
using data_test::LoadSchemaFile;
using data_test::TempFile;

struct Outcome {
  int code = -1;
  std::string reports;  // "line|message|text" per report
  std::string output;   // the standard output of the read
  std::string model;    // every instance with every stored value
  size_t taken = 0;     // records read the short way
  size_t liveTexts = 0;
};


// Reads path into a fresh model of a fresh schema, the short way on or off.
Outcome ReadFile(const std::string& path, const std::string& schemaPath, bool shortWay, int verbose, bool dataOnly) {
  Outcome o;
  std::unique_ptr<DXSdaiSchema> schema = LoadSchemaFile(schemaPath);
  if (!schema) return o;
  DXSdaiModel model("m", schema.get());
  SetRecordFastPath(shortWay);
  const size_t takenBefore = RecordFastPathCount();
  std::unique_ptr<data_test::ReportLog> reports = std::make_unique<data_test::ReportLog>();
  testing::internal::CaptureStdout();
  if (dataOnly) {
    o.code = ReadDXSDMStepFile(&model, KIVUnicodeString(path.c_str()), verbose);
  } else {
    KIVDXSDMStepNoNameCheck();
    std::unique_ptr<DXSDMStepExchangeStructure> es(ReadAllDXSDMStepFile(&model, KIVUnicodeString(path.c_str()), verbose));
    o.code = es ? 0 : 1;
  }
  // The trace shows the addresses of aggregates, which differ from read to read.
  o.output = std::regex_replace(testing::internal::GetCapturedStdout(), std::regex("0x[0-9a-f]+"), "0x?");
  o.reports = reports->Lines();
  reports.reset();
  SetRecordFastPath(true);
  o.taken = RecordFastPathCount() - takenBefore;
  o.liveTexts = StepTextLiveCount();
  for (const std::string& line : read_comparison::InstanceLines(model)) o.model += line + '\n';
  return o;
}

// Both ways; the long way must not take any record, and both must agree.
void ExpectSameBothWays(const std::string& path, const std::string& schemaPath, size_t minimumTaken, int verbose,
                        bool dataOnly = true) {
  const Outcome longWay = ReadFile(path, schemaPath, false, verbose, dataOnly);
  const Outcome shortWay = ReadFile(path, schemaPath, true, verbose, dataOnly);
  EXPECT_EQ(longWay.taken, 0u);
  EXPECT_GE(shortWay.taken, minimumTaken) << path;
  EXPECT_EQ(shortWay.code, longWay.code) << path;
  EXPECT_EQ(shortWay.reports, longWay.reports) << path;
  EXPECT_EQ(shortWay.output, longWay.output) << path;
  EXPECT_EQ(shortWay.model, longWay.model) << path;
  EXPECT_EQ(shortWay.liveTexts, 0u);
  EXPECT_EQ(longWay.liveTexts, 0u);
}

struct Case {
  const char* name;
  const char* records;
  size_t taken;  // records the short way takes at least, both passes together
};

// Records of the fixture schema: plain ones, ones with errors that the
// actions report (line numbers matter), and forms that must go the long way
// (the reports and the model must still be the same when the short way
// stops short of them).
const Case kCases[] = {
    {"plain", "#1=POINT(1.,2.);\n#2=POINT(-0.5,1.E-3);\n#3=SCALARS(1,2.5,.T.,.U.,'a''b',\"0FF\",.RED.,#1);", 6},
    {"crlf_and_blanks", "#1 = POINT ( 1. , 2. ) ;\r\n\t#2=POINT(3.,4.);\r\n", 4},
    {"comments", "/* a */ #1=POINT(1.,/* x\n y */2.);\n/* two\nlines */\n#2=POINT(3.,4.);", 4},
    {"aggregates", "#1=POINT(0.,0.);\n#2=LISTS((1,2,3),((1.,2.),(3.)),(#1,#1));\n#3=LISTS((),(()),$);\n"
                   "#4=ARRAYS((1,$,3),(.RED.,$,.BLUE.),(LENGTH_MEASURE(2.),LABEL('x')),(#1,$,#1));",
     8},
    {"selects", "#1=POINT(0.,0.);\n#2=CHOOSER(LENGTH_MEASURE(1.5),INNER_SELECT(COUNT_MEASURE(3)),.DARK.,"
                "INT_LIST((1,2)),#1,TONE(.LIGHT.));\n#3=CHOOSER(LABEL('x'),$,*,LABEL('y'),LABEL('z'),$);",
     6},
    {"empty_places", "#1=POINT(1.,,2.);\n#2=POINT(,1.,2.,);\n#3=POINT();\n#4=ONE_INT(,);", 8},
    {"errors_by_actions",
     "#1=POINT(1.,2.,3.);\n#2=ONE_INT(2.5);\n#3=SCALARS(1,2.,.T.,.F.,'s',\"3FF\",.PURPLE.,#99);\n"
     "#4=ONE_INT((1,2));\n#5=LISTS((1,(2)),$,(#1,#77));\n#6=NOT_AN_ENTITY(1);\n#7=ONE_INT(\n1\n)\n;",
     12},
    {"lines_across_records", "#1=POINT(1.,\n2.);\n\n\n#2=SCALARS(1,2.,.T.,.F.,'two\nlines',\"0\",.RED.,\n#5);", 4},
    // #3 names an entity that does not exist: its instance is missing in the
    // second pass, where the record stops the parse.
    {"complex", "#1=(PART('p')SOLID_PART(2.));\n#2=(COLOURED_PART(.RED.)PART('q'));\n#3=(PART('r')NOPE(1));\n"
                "#4=POINT(1.,2.);",
     6},
    // Numbers and strings that run over lines, escapes, adjacent literals, a
    // list that starts with a comma, reals without digits before the point
    // and a record without its ";" (an error: the second pass does not run).
    {"long_way_forms",
     "#1=POINT(12\n3.,4.);\n#2=POINT(1.5\n,2.);\n#3=SCALARS(1,2.,.T.,.F.,'a\\X\\E9b',\"0\",.RED.,#1);\n"
     "#4=SCALARS(1,2.,.T.,.F.,'a' 'b',\"0\",.RED.,#1);\n#5=LISTS((,1),$,$);\n#6=POINT(.5,-.5);\n"
     "#7=POINT(1.,2.)\n#8=POINT(3.,4.);\n#9=POINT(1.,2.);",
     1},
    // Syntax errors after which the parse goes on: the short way resumes
    // once the parser has left its error recovery.
    {"syntax_errors_then_plain",
     "#1=POINT(1.,2.)\n#2=POINT(3.,4.);\n#3=LISTS((1,=),$,$);\n#4=POINT(1.,2.);\n#5=POINT(1.,2.);\n#6=POINT(1.,2.);",
     1},
    // Line feeds right after numbers, as writers that wrap long lines leave
    // them: a real takes them into its token, digits after them make a
    // real of an integer, and an exponent after them joins a real.
    {"line_feeds_after_numbers",
     "#1=POINT(1.5\n,2.\n\n);\n#2=LISTS((1,2\n,3),$,(#1\n));\n#3=POINT(12\n.5,3.);\n#4=POINT(1.\r\n,2.);\n"
     "#5=POINT(1.5\nE3,2.);\n#6=POINT(1.5\n\r\n,2.);\n#7=LISTS((7\n,8),$,$);",
     8},
    // A number given again: the later record is skipped in both passes.
    {"reused_numbers",
     "#1=POINT(1.,2.);\n#1=ONE_INT(3);\n#2=(PART('a')SOLID_PART(2.));\n#2=POINT(3.,4.);\n"
     "#1=(PART('b')SOLID_PART(3.));\n#3=SCALARS(1,2.,.T.,.F.,'s',\"0\",.RED.,#1);",
     8},
    // Elements of another kind than their aggregate's type, and items that
    // no enumeration lists.
    {"element_kinds_and_items",
     "#1=POINT(0.,0.);\n#2=LISTS((1,2.5,'x'),((1.,2),(3)),(#1,5,'y'));\n"
     "#3=ARRAYS($,(.RED.,.PURPLE.,.T.),(LENGTH_MEASURE(1.),.RED.),$);\n"
     "#4=SCALARS(1,2.,.T.,.F.,'s',\"0\",.PURPLE.,#1);\n#5=CHOOSER($,$,.PURPLE.,$,$,(.LIGHT.,.PURPLE.));",
     10},
    {"numbers", "#1=SCALARS(-12,-1.5E+3,.T.,.F.,'',\"1\",.GREEN.,#1);\n#2=POINT(1.E5,2.5e-2);\n"
                "#3=SCALARS(007,0.,.F.,.T.,'''',\"0ABCDEF\",.BLUE.,#2);",
     6},
};

class RecordFastPath : public ::testing::TestWithParam<Case> {};

TEST_P(RecordFastPath, SameAsTheLongWay) {
  const Case& c = GetParam();
  TempFile file(ExchangeText("DATA_TEST", c.records));
  for (int verbose : {0, 1}) {
    SCOPED_TRACE(verbose ? "with trace" : "without trace");
    ExpectSameBothWays(file.Path(), FixturePath("data_test.exp"), c.taken, verbose);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordFastPath, ::testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A record that the short way takes and whose start stops the parse (a
// negative number) ends the read as the long way does.
TEST(RecordFastPathStop, NegativeNumberStopsTheParse) {
  TempFile file(ExchangeText("DATA_TEST", "#1=POINT(1.,2.);\n#-3=POINT(1.,2.);\n#4=POINT(1.,2.);"));
  ExpectSameBothWays(file.Path(), FixturePath("data_test.exp"), 1, 0);
}

TEST(RecordFastPathStop, NumberBeyondTheIntegerRangeStopsTheParse) {
  TempFile file(ExchangeText("DATA_TEST", "#1=POINT(1.,2.);\n#4294967297=POINT(1.,2.);\n#4=POINT(1.,2.);"));
  ExpectSameBothWays(file.Path(), FixturePath("data_test.exp"), 1, 0);
}

// Records cut by the end of the scanner's buffer go the long way, the rest
// the short way; texts of every length in between.
TEST(RecordFastPathBuffer, RecordsAcrossBufferEnds) {
  std::string records;
  for (int i = 1; i <= 3000; ++i) {
    records += "#" + std::to_string(i) + "=SCALARS(" + std::to_string(i) + "," + std::to_string(i) + ".5,.T.,.F.,'" +
               std::string(static_cast<size_t>(i % 97), 'x') + "',\"0" + std::string(static_cast<size_t>(2 * (i % 5)), 'A') +
               "\",.RED.," + (i > 1 ? "#" + std::to_string(i - 1) : std::string("$")) + ");\n";
  }
  TempFile file(ExchangeText("DATA_TEST", records));
  ExpectSameBothWays(file.Path(), FixturePath("data_test.exp"), 2 * 2900, 0);
}

// Every corpus file of a schema that the corpus has, read both ways.
struct CorpusCase {
  const char* file;
  const char* schema;
  size_t taken;
};

const CorpusCase kCorpus[] = {
    {"cad/ap214_motor_assembly.step", "schemas/ap214e3_automotive_design.exp", 20000},
    {"cad/ap214_part_11752.stp", "schemas/ap214e3_automotive_design.exp", 50000},
    {"cad/ap214_string_directives.stp", "schemas/ap214e3_automotive_design.exp", 1},
    {"cad/ap203e2_car_wheel_assembly.step", "schemas/ap203e2_mim_lf.exp", 1},
    {"cad/ap242_pmi_part.stp", "schemas/ap242_mim_lf_n8324.exp", 1},
    {"ifc/ifc2x3_duplex_apartment.ifc", "schemas/ifc2x3_tc1.exp", 70000},
    {"ifc/ifc2x3_sample_project.ifc", "schemas/ifc2x3_tc1.exp", 1},
    {"ifc/ifc2x3_large_triangulated_coordinates.ifc", "schemas/ifc2x3_tc1.exp", 1},
    {"ifc/ifc4_property_set_templates.ifc", "schemas/ifc4_add2_tc1.exp", 1},
    {"ifc/ifc4_beam_standard_case.ifc", "schemas/ifc4_add2_tc1.exp", 1},
    {"edge/ifc2x3_abstract_entity_instance.ifc", "schemas/ifc2x3_tc1.exp", 1},
    // No FILE_NAME: the parse stops before the DATA section.
    {"edge/malformed_raw_cp1251_bytes.ifc", "schemas/ifc2x3_tc1.exp", 0},
    {"edge/malformed_text_after_end.ifc", "schemas/ifc2x3_tc1.exp", 0},
};

class RecordFastPathCorpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(RecordFastPathCorpus, SameAsTheLongWay) {
  if (!CorpusPresent()) GTEST_SKIP() << "corpus not present";
  const CorpusCase& c = GetParam();
  std::ifstream probe(CorpusPath(c.file));
  if (!probe) GTEST_SKIP() << c.file << " not present";
  ExpectSameBothWays(CorpusPath(c.file), CorpusPath(c.schema), c.taken, 0, false);
}

INSTANTIATE_TEST_SUITE_P(Files, RecordFastPathCorpus, ::testing::ValuesIn(kCorpus),
                         [](const testing::TestParamInfo<CorpusCase>& info) {
                           std::string n = info.param.file;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
