// A read on several threads must give exactly what the one-thread read
// gives: the same code, the same reports with the same lines and texts, the
// same model (instances in the same order with the same numbers and
// values). Each case is a block of records replicated with renumbered
// instances so that chunks form, read with one and with several threads at
// chunk sizes that make boundaries fall everywhere; the plain cases must
// also have been read by the workers.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/read_comparison.h"
#include "reader/data_test_support.h"
#include "reader/parallel_read.h"
#include "reader/step_read_context.h"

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
  std::string model;    // every instance with every stored value
  size_t identifiers = 0;
  size_t workerRecords = 0;
  size_t regions = 0;  // runs handed to the workers
};


Outcome ReadWith(const std::string& path, const std::string& schemaPath, unsigned threads, size_t chunk,
                 bool wholeFile, bool salvage = false) {
  Outcome o;
  std::unique_ptr<DXSdaiSchema> schema = LoadSchemaFile(schemaPath);
  if (!schema) return o;
  DXSdaiModel model("m", schema.get());
  std::unique_ptr<data_test::ReportLog> reports = std::make_unique<data_test::ReportLog>();
  SetParallelChunkBytes(chunk);
  theStepReadContext.threads = threads;
  theStepReadContext.salvage = salvage ? 1 : 0;
  const ParallelReadStats before = ParallelReadCounts();
  if (wholeFile) {
    KIVDXSDMStepNoNameCheck();
    std::unique_ptr<DXSDMStepExchangeStructure> es(ReadAllDXSDMStepFile(&model, KIVUnicodeString(path.c_str()), 0));
    o.code = es ? 0 : 1;
  } else {
    o.code = ReadDXSDMStepFile(&model, KIVUnicodeString(path.c_str()), 0);
  }
  o.workerRecords = ParallelReadCounts().workerRecords - before.workerRecords;
  o.regions = ParallelReadCounts().regions - before.regions;
  theStepReadContext.threads = 1;
  theStepReadContext.salvage = 0;
  SetParallelChunkBytes(0);
  o.reports = reports->Lines();
  reports.reset();
  for (const std::string& line : read_comparison::InstanceLines(model)) o.model += line + '\n';
  o.identifiers = static_cast<size_t>(model.Contents()->Identifiers()->Highest());
  return o;
}

// Compares one thread with several at each chunk size; returns the records
// the workers kept over all the several-thread reads.
size_t ExpectSameOnEveryThreadCount(const std::string& path, const std::string& schemaPath,
                                    const std::vector<size_t>& chunks, bool wholeFile = false, bool salvage = false) {
  const Outcome one = ReadWith(path, schemaPath, 1, 0, wholeFile, salvage);
  EXPECT_EQ(one.workerRecords, 0u);
  size_t kept = 0;
  for (unsigned threads : {2u, 3u, 8u}) {
    for (size_t chunk : chunks) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", chunks of " + std::to_string(chunk) + " bytes");
      const Outcome many = ReadWith(path, schemaPath, threads, chunk, wholeFile, salvage);
      EXPECT_EQ(many.code, one.code);
      EXPECT_EQ(many.reports, one.reports);
      EXPECT_EQ(many.model, one.model);
      EXPECT_EQ(many.identifiers, one.identifiers);
      kept += many.workerRecords;
    }
  }
  return kept;
}

// records with every "#n" moved up by offset.
std::string Renumbered(const std::string& records, int offset) {
  std::string out;
  std::regex number("#([0-9]+)");
  auto it = std::sregex_iterator(records.begin(), records.end(), number);
  size_t last = 0;
  for (; it != std::sregex_iterator(); ++it) {
    out += records.substr(last, static_cast<size_t>(it->position()) - last);
    out += "#" + std::to_string(std::stoi((*it)[1].str()) + offset);
    last = static_cast<size_t>(it->position() + it->length());
  }
  return out + records.substr(last);
}

std::string Replicated(const std::string& block, int copies, int stride) {
  std::string out;
  for (int i = 0; i < copies; ++i) out += Renumbered(block, i * stride) + "\n";
  return out;
}

struct Case {
  const char* name;
  const char* block;  // numbers below 100; the copies number from 100 up
  bool workersTake;   // the workers read some of it
};

const Case kCases[] = {
    {"plain", "#1=POINT(1.,2.);\n#2=POINT(-0.5,1.E-3);\n#3=SCALARS(1,2.5,.T.,.U.,'a''b',\"0FF\",.RED.,#1);", true},
    {"aggregates_and_selects",
     "#1=POINT(0.,0.);\n#2=LISTS((1,2,3),((1.,2.),(3.)),(#1,#1));\n#3=LISTS((),(()),$);\n"
     "#4=ARRAYS((1,$,3),(.RED.,$,.BLUE.),(LENGTH_MEASURE(2.),LABEL('x')),(#1,$,#1));\n"
     "#5=CHOOSER(LENGTH_MEASURE(1.5),INNER_SELECT(COUNT_MEASURE(3)),.DARK.,INT_LIST((1,2)),#1,TONE(.LIGHT.));",
     true},
    // Numbers that fall within each block: all different, entered whole.
    {"falling_numbers", "#3=POINT(1.,2.);\n#2=SCALARS(1,2.,.T.,.F.,'s',\"0\",.RED.,#3);\n#1=LISTS($,$,(#2,#3));", true},
    {"forward_references", "#1=SCALARS(1,2.,.T.,.F.,'s',\"0\",.RED.,#3);\n#2=LISTS($,$,(#3,#1));\n#3=POINT(1.,2.);", true},
    {"lines_inside_records", "#1=POINT(1.,\n2.);\n\n#2=SCALARS(1,2.,.T.,.F.,'two\nlines',\"0\",.RED.,\n#1);", true},
    // Lines inside a record that start with a reference are no place to cut.
    {"lines_starting_with_references", "#1=POINT(1.,2.);\n#2=LISTS($,$,(#1,\n#1,\n#1));\n#3=LISTS($,$,(\n#2));", true},
    // Forms the short way leaves to the long way, between plain records.
    {"long_way_forms",
     "#1=POINT(1.,2.);\n#2=SCALARS(1,2.,.T.,.F.,'a\\X\\E9b',\"0\",.RED.,#1);\n/* a comment */\n#3=POINT(3.,4.);\n"
     "#4=(PART('p')SOLID_PART(2.));\n#5=POINT(.5,-.5);\n#6=POINT(5.,6.);\n#7=POINT(7.,8.);",
     true},
    // Records whose actions report: the reading thread reads them, in order.
    {"reports",
     "#1=POINT(1.,2.,3.);\n#2=ONE_INT(2.5);\n#3=SCALARS(1,2.,.T.,.F.,'s',\"3FF\",.PURPLE.,#99);\n"
     "#4=NOT_AN_ENTITY(1);\n#5=POINT(1.,2.);\n#6=POINT(1.,2.);\n#7=POINT(1.,2.);\n#8=POINT(1.,2.);",
     true},
    // A parameter without attribute keeps the type facts of the record
    // before it.
    {"parameter_without_attribute", "#1=LISTS((1,2),$,$);\n#2=POINT(1.,2.);\n#3=ONE_INT(1,(3,4));", true},
    // A string that holds what looks like the start of a record after a
    // line feed: a cut there is found out and read on this thread.
    // ... and one that names an instance whose record came before.
    {"earlier_record_inside_string",
     "#1=POINT(1.,2.);\n#2=SCALARS(1,2.,.T.,.F.,'x\n#1=POINT(9.,9.);\n',\"0\",.RED.,$);\n#3=POINT(1.,2.);", true},
    {"record_start_inside_string",
     "#1=SCALARS(1,2.,.T.,.F.,'x\n#2=POINT(1.,2.);\n',\"0\",.RED.,$);\n#3=POINT(1.,2.);\n#4=POINT(1.,2.);", true},
};

class ParallelRegion : public ::testing::TestWithParam<Case> {};

TEST_P(ParallelRegion, SameAsOneThread) {
  const Case& c = GetParam();
  TempFile file(ExchangeText("DATA_TEST", Replicated(c.block, 300, 100)));
  const size_t kept = ExpectSameOnEveryThreadCount(file.Path(), FixturePath("data_test.exp"), {48, 700, 8192});
  if (c.workersTake) {
    EXPECT_GT(kept, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ParallelRegion, ::testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A number given twice is found when the instances are entered in order:
// the later record is read on this thread and reported there, and the
// second pass then stays on one thread.
TEST(ParallelRegionNumbers, NumberGivenTwiceAcrossChunks) {
  std::string records = Replicated("#1=POINT(1.,2.);\n#2=POINT(3.,4.);", 400, 10);
  records += "#15=ONE_INT(3);\n" + Replicated("#1=POINT(1.,2.);", 200, 1) ;
  TempFile file(ExchangeText("DATA_TEST", Renumbered(records, 5000)));
  ExpectSameOnEveryThreadCount(file.Path(), FixturePath("data_test.exp"), {64, 4096});
}

// A record of an entity the schema does not know takes its number without
// an instance: a later chunk that gives that number again, above every
// number entered so far, is found out as well.
TEST(ParallelRegionNumbers, NumberOfARecordWithoutInstanceGivenAgain) {
  std::string records = Replicated("#1=POINT(1.,2.);\n#2=POINT(3.,4.);", 300, 2);
  records += "#700=NOT_AN_ENTITY(1);\n" + Renumbered(Replicated("#1=POINT(1.,2.);", 50, 1), 600);
  records += "#700=ONE_INT(3);\n" + Renumbered(Replicated("#1=POINT(1.,2.);", 300, 1), 1000);
  TempFile file(ExchangeText("DATA_TEST", records));
  EXPECT_GT(ExpectSameOnEveryThreadCount(file.Path(), FixturePath("data_test.exp"), {64, 4096}), 0u);
}

// Numbers that fall within each block (the chunks are entered whole after
// a check that no number comes twice), and the same with the numbers given
// a second time.
TEST(ParallelRegionNumbers, FallingNumbersFillingTheirRange) {
  const std::string block = "#3=POINT(1.,2.);\n#2=POINT(3.,4.);\n#1=ONE_INT(1);";
  TempFile dense(ExchangeText("DATA_TEST", Replicated(block, 1500, 3)));
  EXPECT_GT(ExpectSameOnEveryThreadCount(dense.Path(), FixturePath("data_test.exp"), {256, 4096}), 0u);
  TempFile twice(ExchangeText("DATA_TEST", Replicated(block, 700, 3) + "#1000=ONE_INT(2);\n" + Replicated(block, 700, 3)));
  ExpectSameOnEveryThreadCount(twice.Path(), FixturePath("data_test.exp"), {256, 4096});
}

// Numbers below those already entered, in chunk after chunk: each such
// chunk is entered one instance at a time, the others whole.
TEST(ParallelRegionNumbers, NumbersBelowThoseEnteredInManyChunks) {
  const std::string block = "#1=POINT(1.,2.);\n#2=ONE_INT(1);\n#3=LISTS($,$,(#1,#2));";
  const std::string high = Renumbered(Replicated(block, 600, 3), 100000);
  TempFile file(ExchangeText("DATA_TEST", high + Replicated(block, 600, 3) + Renumbered(Replicated(block, 300, 3), 50000)));
  EXPECT_GT(ExpectSameOnEveryThreadCount(file.Path(), FixturePath("data_test.exp"), {128, 1024}), 0u);
}

// A salvaging read whose first pass stops (a comment that never closes):
// the second pass runs all the same and must not store, beyond where the
// parse stops, the records that give the numbers of earlier ones again.
TEST(ParallelRegionNumbers, SalvagedReadAfterAFirstPassThatStopped) {
  std::string records = Replicated("#1=POINT(1.,2.);\n#2=SCALARS(1,2.5,.T.,.U.,'ab',\"0FF\",.RED.,#1);", 400, 2);
  records += "/* never closed\n";
  for (int i = 0; i < 300; ++i) records += "#" + std::to_string(1 + i % 5) + "=POINT(5.,6.);\n";
  TempFile file(ExchangeText("DATA_TEST", records));
  ExpectSameOnEveryThreadCount(file.Path(), FixturePath("data_test.exp"), {64, 512, 4096}, true, true);
}

// The workers read most of a plain file, in both passes.
TEST(ParallelRegionNumbers, WorkersReadPlainRecords) {
  TempFile file(ExchangeText("DATA_TEST", Replicated("#1=POINT(1.,2.);\n#2=SCALARS(1,2.5,.T.,.U.,'ab',\"0FF\",.RED.,#1);", 2000, 2)));
  const Outcome many = ReadWith(file.Path(), FixturePath("data_test.exp"), 4, 4096, false);
  EXPECT_EQ(many.code, 0);
  EXPECT_GT(many.workerRecords, 2 * 4000u * 9 / 10);
}

// ... in one run per pass, also when lines inside its records start with
// references (no place to cut).
TEST(ParallelRegionNumbers, WorkersReadRecordsWithLinesStartingWithReferences) {
  TempFile file(ExchangeText("DATA_TEST", Replicated("#1=POINT(1.,2.);\n#2=LISTS($,$,(#1,\n#1,\n#1));", 2000, 2)));
  const Outcome many = ReadWith(file.Path(), FixturePath("data_test.exp"), 4, 4096, false);
  EXPECT_EQ(many.code, 0);
  EXPECT_GT(many.workerRecords, 2 * 4000u * 9 / 10);
  EXPECT_EQ(many.regions, 2u);
}

struct CorpusCase {
  const char* file;
  const char* schema;
};

const CorpusCase kCorpus[] = {
    {"cad/ap214_motor_assembly.step", "schemas/ap214e3_automotive_design.exp"},
    {"cad/ap203e2_car_wheel_assembly.step", "schemas/ap203e2_mim_lf.exp"},
    {"ifc/ifc2x3_duplex_apartment.ifc", "schemas/ifc2x3_tc1.exp"},
    {"ifc/ifc4_tessellation_pixel_texture.ifc", "schemas/ifc4_add2_tc1.exp"},
};

class ParallelRegionCorpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(ParallelRegionCorpus, SameAsOneThread) {
  if (!CorpusPresent()) GTEST_SKIP() << "corpus not present";
  const CorpusCase& c = GetParam();
  ExpectSameOnEveryThreadCount(CorpusPath(c.file), CorpusPath(c.schema), {1000, 65536}, true);
}

INSTANTIATE_TEST_SUITE_P(Files, ParallelRegionCorpus, ::testing::ValuesIn(kCorpus),
                         [](const testing::TestParamInfo<CorpusCase>& info) {
                           std::string n = info.param.file;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
