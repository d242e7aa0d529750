// The DATA section read on several threads must give exactly what one
// thread gives: the same instances in the same order with the same numbers
// and values, the same reports in the same order with the same lines and
// texts (handed to the host on its own thread), the same code and header.
// Every case is read on one thread, then on several with chunks of several
// sizes, so that chunk ends fall inside records, strings and comments.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "common/read_comparison.h"
#include "reader/data_test_support.h"
#include "reader/parallel_read.h"

namespace {

using data_test::ExchangeText;
using data_test::FixturePath;
using data_test::LoadSchemaFile;
using data_test::TempFile;
using read_comparison::FirstDifference;
using read_comparison::ReadSnapshot;

// Forces the chunk size for its lifetime.
class ChunkBytes {
 public:
  explicit ChunkBytes(size_t bytes) { SetParallelChunkBytes(bytes); }
  ~ChunkBytes() { SetParallelChunkBytes(0); }
  ChunkBytes(const ChunkBytes&) = delete;
  ChunkBytes& operator=(const ChunkBytes&) = delete;
};

// How a file is read besides its thread count.
struct ReadSetup {
  dxsdm::ReadMode mode = dxsdm::ReadMode::kAll;
  bool salvage = false;
  bool checkSchemaName = true;
  size_t maxReports = 10000;
  int instancesBefore = 0;  // instances the model holds before the read
  size_t maxInstances = SIZE_MAX;
};

// One read into a fresh model of a fresh schema (a read adds the complex
// entities it meets to its schema, which would change the next read's
// reports).
ReadSnapshot ReadOnce(const std::string& path, const ReadSetup& setup, unsigned threads, size_t chunkBytes,
                      bool* reportsElsewhere = nullptr) {
  std::unique_ptr<DXSdaiSchema> schema = LoadSchemaFile(FixturePath("data_test.exp"));
  if (!schema) return ReadSnapshot();
  DXSdaiModel model("parallel", schema.get());
  DXSdaiEntity* point = schema->EntityDefinition("POINT");
  for (int i = 0; i < setup.instancesBefore; ++i) {
    DXSdaiAppInstance* instance = point->CreateEntityInstance(&model);
    instance->PutAttr(point->FindAttribute("x"), DXSdaiPrimitiveH(0.5 * i));
  }
  model.SetMaxInstances(setup.maxInstances);
  dxsdm::ReadOptions options;
  options.mode = setup.mode;
  options.salvage = setup.salvage;
  options.checkSchemaName = setup.checkSchemaName;
  options.maxReports = setup.maxReports;
  options.threads = threads;
  ChunkBytes chunk(chunkBytes);
  return read_comparison::ReadAndSnapshot(&model, path, options, reportsElsewhere);
}

// The one-thread read of path, then the reads on each thread count with
// each chunk size, all compared with it.
void ExpectSameOnEveryThreadCount(const std::string& path, const ReadSetup& setup, const std::vector<unsigned>& threads,
                                  const std::vector<size_t>& chunks) {
  const ReadSnapshot one = ReadOnce(path, setup, 1, 0);
  ASSERT_NE(one.code, -1);
  for (unsigned t : threads) {
    for (size_t chunk : chunks) {
      bool elsewhere = false;
      const ReadSnapshot many = ReadOnce(path, setup, t, chunk, &elsewhere);
      const std::string difference = FirstDifference(one, many, "one thread", "several threads");
      EXPECT_EQ(difference, "") << t << " threads, chunks of " << chunk << " bytes";
      EXPECT_FALSE(elsewhere) << "onReport called off the reading thread, " << t << " threads, chunks of " << chunk;
      if (!difference.empty()) return;  // one account of a fault is enough
    }
  }
}

const std::vector<unsigned> kThreadCounts = {2, 3, 8, 0};
// 0 keeps the reader's own size.
const std::vector<size_t> kChunkSizes = {0, 1, 7, 64, 4096};

// Plain records of every kind of value the short way takes, numbered from
// first on.
std::string PlainRecords(int count, int first = 1) {
  std::string records;
  for (int n = first; n < first + count; ++n) {
    const std::string id = std::to_string(n);
    switch (n % 5) {
      case 0:
        records += "#" + id + "=POINT(" + id + ".5,-" + id + ".E-3);\n";
        break;
      case 1:
        records += "#" + id + "=SCALARS(" + id + "," + id + ".25,.T.,.U.,'s" + id + "',\"0" +
                   std::string(static_cast<size_t>(n % 4) * 2, 'F') + "\",.GREEN.," +
                   (n > 5 ? "#" + std::to_string(n - 1 - (n - 1) % 5) : std::string("$")) + ");\n";
        break;
      case 2:
        records += "#" + id + "=LISTS((1,2," + id + "),((1.,2.),(),(" + id + ".)),$);\n";
        break;
      case 3:
        records += "#" + id + "=CHOOSER(LENGTH_MEASURE(" + id + ".),INNER_SELECT(COUNT_MEASURE(" + id +
                   ")),.DARK.,INT_LIST((1,2)),LABEL('p'),TONE(.LIGHT.));\n";
        break;
      default:
        records += "#" + id + "=ARRAYS((1,$,3),(.RED.,$,.BLUE.),(LENGTH_MEASURE(2.),LABEL('x')),$);\n";
        break;
    }
  }
  return records;
}

struct Case {
  const char* name;
  std::string text;  // the whole file
  ReadSetup setup;
};

ReadSetup Salvaging() {
  ReadSetup s;
  s.salvage = true;
  return s;
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  auto data = [](const std::string& records) { return ExchangeText("DATA_TEST", records); };
  cases.push_back({"plain", data(PlainRecords(200)), {}});
  cases.push_back({"empty_data_section", data(""), {}});
  cases.push_back(
      {"string_escapes",
       data("#1=POINT(0.,0.);\n#2=TEXTS(('a''b','x\\X\\E9y','\\X2\\00E9263A\\X0\\','\\X4\\0001F600\\X0\\','\\S\\a',"
            "'back\\\\slash','semi;colon','close)paren','/* not a comment */','#9=POINT(1.,2.);'));\n"
            "#3=SCALARS(1,2.,.T.,.F.,'''',\"0\",.RED.,#1);\n#4=TEXTS(('two\nlines','ends with quote'''));\n" +
            PlainRecords(20, 5)),
       {}});
  cases.push_back({"comments",
                   data("/* before */#1=POINT(1.,2.);/* between; #7=POINT(1.,2.); */\n#2=POINT(/* in */3.,\n/* a\n"
                        "comment\nover lines */4.);\n/* ' an apostrophe */\n#3=SCALARS(1,2.,.T.,.F.,'/*',\"0\",.RED.,#1);\n"
                        "/**/#4=POINT(5.,6.);/***/\n" +
                        PlainRecords(20, 5)),
                   {}});
  cases.push_back({"complex_instances",
                   data(PlainRecords(10) + "#11=(PART('p')SOLID_PART(2.));\n#12=(COLOURED_PART(.RED.)PART('q'));\n"
                                           "#13=(PART('r')SOLID_PART(3.));\n#14=(MARKER()PART('m'));\n" +
                        PlainRecords(10, 15) + "#25=(PART('s')NOPE(1));\n" + PlainRecords(5, 26)),
                   {}});
  cases.push_back({"errors_and_warnings_in_the_middle",
                   data(PlainRecords(30) + "#31=POINT(1.,2.,3.);\n#32=ONE_INT(2.5);\n#33=NOT_AN_ENTITY(1);\n"
                                           "#34=SCALARS(1,2.,.T.,.F.,'s',\"3FF\",.PURPLE.,#33);\n#35=ONE_INT((1,2));\n"
                                           "#36=LISTS((1,(2)),$,(#1,#77));\n#37=POINT(1.);\n" +
                        PlainRecords(30, 38) + "#68=ARRAYS((1,2,3,4),$,$,$);\n#69=CHOOSER(.PURPLE.,$,$,$,$,$);\n" +
                        PlainRecords(30, 70)),
                   {}});
  cases.push_back({"undefined_references",
                   data("#1=SCALARS(1,2.,.T.,.F.,'s',\"0\",.RED.,#500);\n" + PlainRecords(20, 2) +
                        "#22=LISTS($,$,(#2,#999,#5,#1000));\n#23=SCALARS(1,2.,.T.,.F.,'s',\"0\",.RED.,#24);\n"
                        "#24=POINT(1.,2.);\n#25=NOPE(1);\n#26=SCALARS(1,2.,.T.,.F.,'s',\"0\",.RED.,#25);\n" +
                        PlainRecords(20, 27)),
                   {}});
  cases.push_back({"reused_numbers",
                   data(PlainRecords(20) + "#3=POINT(9.,9.);\n#20=ONE_INT(3);\n" + PlainRecords(20, 21) +
                        "#1=(PART('b')SOLID_PART(3.));\n#21=POINT(7.,7.);\n#50=SCALARS(1,2.,.T.,.F.,'s',\"0\",.RED.,#3);\n"),
                   {}});
  cases.push_back({"lines_and_line_ends",
                   data("#1=POINT(1.,\n2.);\r\n\r\n#2=SCALARS(1,2.,.T.,.F.,'two\nlines\nmore',\"0\",.RED.,\n#9);\r\n"
                        "#3 = POINT ( 1. , 2. ) ;\n\t#4=POINT(1.5\n,2.\n\n);\n#5=ONE_INT(\n2.5\n)\n;\n" +
                        PlainRecords(10, 6) + "#16=ONE_INT('after many lines');\n"),
                   {}});
  cases.push_back({"syntax_error_stops_the_parse",
                   data(PlainRecords(30) + "#31=POINT(1.,2.)\n#32=POINT(3.,4.);\n" + PlainRecords(10, 33)), {}});
  cases.push_back({"syntax_errors_salvaged",
                   data(PlainRecords(30) + "#31=POINT(1.,2.)\n#32=POINT(3.,4.);\n#33=LISTS((1,=),$,$);\n" +
                        PlainRecords(10, 34) + "#44=POINT(5.;\n" + PlainRecords(10, 45)),
                   Salvaging()});
  cases.push_back({"negative_number_stops_the_parse", data(PlainRecords(20) + "#-3=POINT(1.,2.);\n" + PlainRecords(5, 21)),
                   {}});
  cases.push_back({"file_ends_inside_a_record",
                   "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('t','2024-01-01T00:00:00',(''),(''),"
                   "'','','');\nFILE_SCHEMA(('DATA_TEST'));\nENDSEC;\nDATA;\n" +
                       PlainRecords(30) + "#31=SCALARS(1,2.,.T.,.F.,'unterminated",
                   {}});
  cases.push_back({"file_ends_inside_a_comment",
                   "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('t','2024-01-01T00:00:00',(''),(''),"
                   "'','','');\nFILE_SCHEMA(('DATA_TEST'));\nENDSEC;\nDATA;\n" +
                       PlainRecords(30) + "/* never closed\n#31=POINT(1.,2.);\n",
                   Salvaging()});
  const std::string twoSections = "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('t',"
                                  "'2024-01-01T00:00:00',(''),(''),'','','');\nFILE_SCHEMA(('DATA_TEST'));\nENDSEC;\n"
                                  "DATA;\n" +
                                  PlainRecords(20) + "ENDSEC;\nDATA;\n" + PlainRecords(20, 21) +
                                  "ENDSEC;\nEND-ISO-10303-21;\n";
  cases.push_back({"several_data_sections", twoSections, {}});
  cases.push_back({"several_data_sections_salvaged", twoSections, Salvaging()});
  cases.push_back({"wrong_schema_name", ExchangeText("OTHER_SCHEMA", PlainRecords(40)), {}});
  {
    ReadSetup s;
    s.checkSchemaName = false;
    cases.push_back({"wrong_schema_name_unchecked", ExchangeText("OTHER_SCHEMA", PlainRecords(40)), s});
  }
  {
    ReadSetup s;
    s.instancesBefore = 3;
    cases.push_back({"model_with_instances", data(PlainRecords(40) + "#41=POINT(1.,2.);\n#3=ONE_INT(1);\n"), s});
  }
  {
    ReadSetup s;
    s.maxInstances = 25;
    cases.push_back({"instance_limit", data(PlainRecords(60)), s});
  }
  {
    ReadSetup s;
    s.instancesBefore = 2;
    s.maxInstances = 12;
    cases.push_back({"instance_limit_of_a_model_with_instances", data(PlainRecords(60)), s});
  }
  {
    ReadSetup s;
    s.mode = dxsdm::ReadMode::kData;
    cases.push_back({"data_only", data(PlainRecords(40) + "#41=ONE_INT(2.5);\n" + PlainRecords(10, 42)), s});
  }
  {
    ReadSetup s;
    s.mode = dxsdm::ReadMode::kHeader;
    cases.push_back({"header_only", data(PlainRecords(40)), s});
  }
  {
    ReadSetup s;
    s.maxReports = 3;
    std::string records = PlainRecords(10);
    for (int n = 11; n <= 40; ++n) records += "#" + std::to_string(n) + "=ONE_INT(2.5);\n" + PlainRecords(2, 100 + 2 * n);
    cases.push_back({"reports_beyond_the_limit", data(records), s});
  }
  return cases;
}

class ParallelRead : public ::testing::TestWithParam<Case> {};

TEST_P(ParallelRead, SameAsOneThread) {
  const Case& c = GetParam();
  TempFile file(c.text);
  ExpectSameOnEveryThreadCount(file.Path(), c.setup, kThreadCounts, kChunkSizes);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParallelRead, ::testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Chunks of every size from one byte to the whole file, so that a chunk
// ends at every byte of a file with every kind of record.
TEST(ParallelReadChunks, EveryChunkSize) {
  const std::string text = ExchangeText(
      "DATA_TEST", "#1=POINT(1.,2.);\n/* a; comment */#2=TEXTS(('a''b;','\\X2\\00E9\\X0\\','x)'));\n"
                   "#3=(PART('p')SOLID_PART(2.));\n#4=ONE_INT(2.5);\n#5=SCALARS(1,2.,.T.,.F.,'two\nlines',\"0\",.RED.,#9);\n"
                   "#1=POINT(3.,4.);\n#6=LISTS((1,2),((1.),(2.,3.)),(#1,#3));\n#7=CHOOSER(LENGTH_MEASURE(1.5),$,.DARK.,"
                   "$,#1,TONE(.LIGHT.));\n#8 = POINT ( 5. ,\r\n 6. ) ;\n");
  TempFile file(text);
  std::vector<size_t> sizes;
  for (size_t n = 1; n <= text.size() + 1; ++n) sizes.push_back(n);
  ExpectSameOnEveryThreadCount(file.Path(), ReadSetup(), {2, 3}, sizes);
}

// The workers really read: a read that fell back to one thread would pass
// every comparison here. A plain file on four threads hands regions to the
// workers and they read records; on one thread nothing is handed over.
TEST(ParallelReadWorkers, FourThreadsHandRecordsToTheWorkers) {
  TempFile file(ExchangeText("DATA_TEST", PlainRecords(2000)));
  const ParallelReadStats before = ParallelReadCounts();
  const ReadSnapshot one = ReadOnce(file.Path(), ReadSetup(), 1, 4096);
  const ParallelReadStats afterOne = ParallelReadCounts();
  EXPECT_EQ(afterOne.regions, before.regions);
  EXPECT_EQ(afterOne.workerRecords, before.workerRecords);

  const ReadSnapshot four = ReadOnce(file.Path(), ReadSetup(), 4, 4096);
  const ParallelReadStats afterFour = ParallelReadCounts();
  EXPECT_GT(afterFour.regions, afterOne.regions);
  EXPECT_GT(afterFour.workerRecords, afterOne.workerRecords);
  EXPECT_EQ(FirstDifference(one, four, "one thread", "four threads"), "");
}

// The comparer sees what the promise is about: two reads that differ in one
// such fact are told apart (else every comparison above would pass for
// nothing), and two reads of one file are not.
struct Difference {
  const char* what;
  const char* a;
  const char* b;
  const char* part;  // the part of the account that must name it
};

class ReadComparison : public ::testing::TestWithParam<Difference> {};

TEST_P(ReadComparison, TellsReadsApart) {
  const Difference& d = GetParam();
  TempFile a(ExchangeText("DATA_TEST", d.a)), b(ExchangeText("DATA_TEST", d.b));
  const ReadSnapshot first = ReadOnce(a.Path(), ReadSetup(), 1, 0);
  EXPECT_EQ(FirstDifference(first, ReadOnce(a.Path(), ReadSetup(), 1, 0)), "");
  const std::string difference = FirstDifference(first, ReadOnce(b.Path(), ReadSetup(), 1, 0));
  EXPECT_NE(difference.find(d.part), std::string::npos) << difference;
}

INSTANTIATE_TEST_SUITE_P(
    Differences, ReadComparison,
    ::testing::Values(
        Difference{"real_by_one_bit", "#1=POINT(1.,2.);", "#1=POINT(1.,2.0000000000000004);", "instances:"},
        Difference{"negative_zero", "#1=POINT(0.,2.);", "#1=POINT(-0.,2.);", "instances:"},
        Difference{"creation_order", "#1=POINT(1.,2.);\n#2=POINT(3.,4.);", "#2=POINT(3.,4.);\n#1=POINT(1.,2.);",
                   "instances:"},
        Difference{"reference", "#1=POINT(1.,2.);\n#2=POINT(1.,2.);\n#3=LISTS($,$,(#1));",
                   "#1=POINT(1.,2.);\n#2=POINT(1.,2.);\n#3=LISTS($,$,(#2));", "instances:"},
        Difference{"select_type", "#1=CHOOSER($,INNER_SELECT(COUNT_MEASURE(3)),$,$,$,$);",
                   "#1=CHOOSER($,COUNT_MEASURE(3),$,$,$,$);", "instances:"},
        Difference{"string", "#1=TEXTS(('a'));", "#1=TEXTS(('A'));", "instances:"},
        Difference{"binary", "#1=SCALARS(1,2.,.T.,.F.,'s',\"0F\",.RED.,$);",
                   "#1=SCALARS(1,2.,.T.,.F.,'s',\"0E\",.RED.,$);", "instances:"},
        Difference{"aggregate_nesting", "#1=LISTS($,((1.,2.)),$);", "#1=LISTS($,((1.),(2.)),$);", "instances:"},
        Difference{"report_line", "#1=ONE_INT(2.5);", "\n#1=ONE_INT(2.5);", "reports:"},
        Difference{"report_order", "#1=ONE_INT(2.5);\n#2=POINT(1.);", "#2=POINT(1.);\n#1=ONE_INT(2.5);", "reports:"},
        Difference{"complex_entity_added", "#1=(PART('p')SOLID_PART(2.));", "#1=(PART('p')SOLID_PART(2.));\n"
                                                                          "#2=(COLOURED_PART(.RED.)PART('q'));",
                   "entities added to the schema:"},
        Difference{"code", "#1=POINT(1.,2.);", "#1=POINT(1.,2.)", "code:"}),
    [](const testing::TestParamInfo<Difference>& info) { return std::string(info.param.what); });

}  // namespace
