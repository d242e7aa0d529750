// The read entry points: modes, what becomes of the read's exchange
// structure, the name-check switch, the error handler, reads into an
// existing exchange structure and reads from several threads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "exchange/read_entry_points.h"
#include "platform/sdai/express_loader.h"
#include "platform/sdai/sdai.h"
#include "reader/lexer.h"
#include "reader/reader_test_support.h"
#include "reader/step_read_context.h"

namespace {

using reader_test::CoutCapture;
using reader_test::ReportRecorder;
using reader_test::TempFile;

// The anchor is not deleted with its structure, so it is deleted here. It goes first because its
// pointer is reached through the structure. A header-only read leaves Anchor() null, and deleting
// null does nothing.
struct ReadStructureDeleter {
  void operator()(DXSDMStepExchangeStructure* es) const {
    delete es->Anchor();
    delete es;
  }
};
using ReadStructure = std::unique_ptr<DXSDMStepExchangeStructure, ReadStructureDeleter>;

// One entity with one INTEGER attribute, which is what the record #1=PT(1) needs. EXPECT_TRUE does
// not stop the function, so a failed load is reported with its message and null is returned.
std::unique_ptr<DXSdaiSchema> TestSchema() {
  std::string error;
  auto schema = KIVLoadExpressSchemaText("SCHEMA test_schema;\nENTITY pt;\n  x : INTEGER;\nEND_ENTITY;\nEND_SCHEMA;\n",
                                         &error);
  EXPECT_TRUE(schema) << error;
  return schema;
}

// The arguments go into the text unquoted and unchecked. The anchor argument must be a whole
// section with its own ENDSEC, since it is put between the header and DATA. The data argument must
// be complete records, each ending in a newline. With the defaults the file has no anchor section
// and the single record #1=PT(1).
std::string File(const std::string& description, const std::string& schema, const std::string& anchor = "",
                 const std::string& data = "#1=PT(1);\n") {
  return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('" + description +
         "'),'2;1');\nFILE_NAME('name','2020-01-01T00:00:00',('a'),('o'),'p','s','z');\nFILE_SCHEMA(('" + schema +
         "'));\nENDSEC;\n" + anchor + "DATA;\n" + data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// Gives the first description string. SDAI lists count from 1, and a missing or empty list gives
// an empty string.
std::string Description(const DXSDMStepExchangeStructure& es) {
  DXSdaiListClassOfDXSdaiString* list = es.FileDescription()->Description();
  return list && list->GetMemberCount() > 0 ? list->GetString(1).Utf8() : "";
}

// Counts reports whose text is exactly this message. The recorder is not emptied between reads, so
// the count adds up over a test.
int Mismatches(const ReportRecorder& recorder) {
  int n = 0;
  for (const auto& r : recorder.Reports()) n += r.message == "Model schema and STEP21 file schema : name mismatch";
  return n;
}

// The model points to the schema, so schema_ is declared first: members are destroyed in reverse
// order and the model goes before its schema. GoogleTest builds a new fixture for each test, so
// reports and models do not carry over.
class EntryPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    schema_ = TestSchema();
    model_ = std::make_unique<DXSdaiModel>("m", schema_.get());
    // Taken from the model instead of spelled out, so that files made with it match whatever form
    // the loader gave the name.
    schemaName_ = model_->SchemaName().Utf8();
  }
  std::unique_ptr<DXSdaiSchema> schema_;
  std::unique_ptr<DXSdaiModel> model_;
  std::string schemaName_;
  ReportRecorder recorder_;
  CoutCapture capture_;
};

TEST_F(EntryPoints, ReadAllWithoutModelReadsTheHeaderOnly) {
  // No schema is called WHATEVER. The read still succeeds because without a model there is no
  // schema name to compare with.
  TempFile file(File("only header", "WHATEVER", "ANCHOR;\n<A>=#1;\nENDSEC;\n"));
  ReadStructure es(ReadAllDXSDMStepFile(nullptr, file.Path().c_str(), 0));
  ASSERT_TRUE(es);
  EXPECT_EQ(theStepReadContext.readMode, HeaderOnly);
  EXPECT_EQ(es->Data(), nullptr);
  // The parse ended with the header: the ANCHOR section was not read.
  EXPECT_EQ(es->Anchor(), nullptr);
  EXPECT_EQ(Description(*es), "only header");
  // The structure now belongs to es, which deletes it at the end of the test. A pointer left in
  // the context would dangle.
  EXPECT_EQ(theStepReadContext.exchangeStructure, nullptr);
}

TEST_F(EntryPoints, ReadAllWithModelReadsHeaderAnchorAndData) {
  TempFile file(File("all", schemaName_, "ANCHOR;\n<A>=#1;\nENDSEC;\n"));
  ReadStructure es(ReadAllDXSDMStepFile(model_.get(), file.Path().c_str(), 0));
  ASSERT_TRUE(es);
  EXPECT_EQ(theStepReadContext.readMode, HeaderAndData);
  EXPECT_EQ(es->Data(), model_.get());
  ASSERT_NE(es->Anchor(), nullptr);
  // The name is kept without its angle brackets: <A> in the file gives A.
  EXPECT_EQ(es->Anchor()->FileAnchor()->anchorNames->GetString(1).Utf8(), "A");
  EXPECT_TRUE(model_->TestContents());
}

// Both structures are alive at once, so a header shared or reused by the second read would show up
// as "two" in the first.
TEST_F(EntryPoints, SuccessiveReadsGiveIndependentStructures) {
  TempFile one(File("one", "S"));
  TempFile two(File("two", "S"));
  ReadStructure a(ReadAllDXSDMStepFile(nullptr, one.Path().c_str(), 0));
  ReadStructure b(ReadAllDXSDMStepFile(nullptr, two.Path().c_str(), 0));
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(Description(*a), "one");
  EXPECT_EQ(Description(*b), "two");
}

// Three different failures: a header without FILE_NAME and FILE_SCHEMA, a file that cannot be
// opened, and a complete file whose schema name differs from the model's. After them neither a
// structure nor any text of the reader may be left over.
TEST_F(EntryPoints, FailedReadAllGivesNull) {
  TempFile broken("ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('x'),'2;1');\nENDSEC;\n");
  EXPECT_EQ(ReadAllDXSDMStepFile(nullptr, broken.Path().c_str(), 0), nullptr);
  EXPECT_EQ(ReadAllDXSDMStepFile(nullptr, "/nonexistent/x.stp", 0), nullptr);
  TempFile mismatch(File("m", "OTHER_SCHEMA", "ANCHOR;\n<A>=#1;\nENDSEC;\n"));
  EXPECT_EQ(ReadAllDXSDMStepFile(model_.get(), mismatch.Path().c_str(), 0), nullptr);
  EXPECT_EQ(theStepReadContext.exchangeStructure, nullptr);
  EXPECT_EQ(StepTextLiveCount(), 0u);
}

// The result is a code here, not a structure: 0 for a finished read, 2 for a parse that stopped, 3
// for a file that could not be opened. A schema mismatch gives 1, as the next test shows. A null
// model is accepted as well.
TEST_F(EntryPoints, ReadDataOnlyKeepsNoHeader) {
  TempFile file(File("data", schemaName_, "ANCHOR;\n<A>=#1;\nENDSEC;\n"));
  EXPECT_EQ(ReadDXSDMStepFile(model_.get(), file.Path().c_str(), 0), 0);
  EXPECT_EQ(theStepReadContext.readMode, DataOnly);
  EXPECT_EQ(theStepReadContext.exchangeStructure, nullptr);
  EXPECT_TRUE(model_->TestContents());
  EXPECT_EQ(ReadDXSDMStepFile(nullptr, file.Path().c_str(), 0), 0);
  EXPECT_EQ(ReadDXSDMStepFile(nullptr, "/nonexistent/x.stp", 0), 3);
  // An equals sign cannot stand as a parameter value, so the parse stops inside the data section.
  TempFile stops(File("d", "S", "", "#1=PT(=);\n"));
  EXPECT_EQ(ReadDXSDMStepFile(nullptr, stops.Path().c_str(), 0), 2);
  EXPECT_EQ(theStepReadContext.exchangeStructure, nullptr);
}

// One call covers one free read. The first read passes without a report and uses the switch up;
// the same read again returns 1 and reports the mismatch.
TEST_F(EntryPoints, NoNameCheckHoldsForOneFreeRead) {
  TempFile file(File("d", "OTHER_SCHEMA"));
  KIVDXSDMStepNoNameCheck();
  EXPECT_EQ(ReadDXSDMStepFile(model_.get(), file.Path().c_str(), 0), 0);
  EXPECT_EQ(Mismatches(recorder_), 0);
  EXPECT_EQ(ReadDXSDMStepFile(model_.get(), file.Path().c_str(), 0), 1);
  EXPECT_EQ(Mismatches(recorder_), 1);
}

TEST_F(EntryPoints, NoNameCheckHoldsAcrossReadsIntoAStructure) {
  TempFile file(File("d", "OTHER_SCHEMA"));
  KIVDXSDMStepNoNameCheck();
  for (int i = 0; i < 2; ++i) {
    // A new model each round, so the second read does not meet the first one's instances. It is
    // declared before es and therefore outlives it.
    auto model = std::make_unique<DXSdaiModel>("m", schema_.get());
    DXSDMStepExchangeStructure es(model.get());
    EXPECT_EQ(es.ReadExchangeStructure(file.Path().c_str(), 0), 0);
  }
  EXPECT_EQ(Mismatches(recorder_), 0);
  // A free read returns and clears the switch.
  ReadStructure read(ReadAllDXSDMStepFile(nullptr, file.Path().c_str(), 0));
  DXSDMStepExchangeStructure es(model_.get());
  EXPECT_EQ(es.ReadExchangeStructure(file.Path().c_str(), 0), 1);
  EXPECT_EQ(Mismatches(recorder_), 1);
}

// The switch is set before the other thread starts and join() comes before this thread reads. The
// reads thus have a fixed order, and the single mismatch counted at the end is the other thread's.
TEST_F(EntryPoints, NameCheckSwitchBelongsToItsThread) {
  TempFile file(File("d", "OTHER_SCHEMA"));
  KIVDXSDMStepNoNameCheck();
  // No read is expected to return -1, so a result that was not stored fails the check below.
  int other = -1;
  std::thread([&] {
    DXSdaiModel model("m", schema_.get());
    other = ReadDXSDMStepFile(&model, file.Path().c_str(), 0);
  }).join();
  // The other thread still checked, and did not clear this thread's switch.
  EXPECT_EQ(other, 1);
  EXPECT_EQ(ReadDXSDMStepFile(model_.get(), file.Path().c_str(), 0), 0);
  EXPECT_EQ(Mismatches(recorder_), 1);
}

// Does nothing; the test only compares its address.
void HostHandler(DXSdaiErrorId, const DXSdaiString&) {}
DXSdaiErrorEvent::Handler handlerDuringRead = nullptr;
// Runs at a report, in the middle of the read, and stores the handler in force at that moment.
void NoteHandler(const reader_test::Report&) { handlerDuringRead = DXSdaiErrorEvent::GetErrorHandler(); }

// The wrong schema name is needed: it causes the report that calls NoteHandler. The three rounds
// go through the three entry points, and each read fails, so the host's handler must come back on
// the failure path too.
TEST_F(EntryPoints, HostErrorHandlerGivesWayForTheReadAndComesBack) {
  DXSdaiErrorEvent::Handler saved = DXSdaiErrorEvent::GetErrorHandler();
  DXSdaiErrorEvent::SetErrorHandler(&HostHandler);
  recorder_.onReport = &NoteHandler;
  TempFile file(File("d", "OTHER_SCHEMA"));
  for (int i = 0; i < 3; ++i) {
    // Cleared each round, so a read without a report fails the check instead of passing on the
    // previous round's value.
    handlerDuringRead = nullptr;
    if (i == 0) {
      EXPECT_EQ(ReadAllDXSDMStepFile(model_.get(), file.Path().c_str(), 0), nullptr);
    } else if (i == 1) {
      EXPECT_EQ(ReadDXSDMStepFile(model_.get(), file.Path().c_str(), 0), 1);
    } else {
      DXSDMStepExchangeStructure es(model_.get());
      EXPECT_EQ(es.ReadExchangeStructure(file.Path().c_str(), 0), 1);
    }
    EXPECT_EQ(handlerDuringRead, &DXSdaiErrorEvent::DefaultErrorHandler) << i;
    EXPECT_EQ(DXSdaiErrorEvent::GetErrorHandler(), &HostHandler) << i;
  }
  // The handler outlasts the fixture, so the saved one is put back for the tests that follow.
  recorder_.onReport = nullptr;
  DXSdaiErrorEvent::SetErrorHandler(saved);
}

TEST_F(EntryPoints, ReadExchangeStructureMergesTheHeader) {
  TempFile file(File("merged", schemaName_, "ANCHOR;\n<A>=#1;\nENDSEC;\n"));
  DXSDMStepExchangeStructure es(model_.get());
  // Gives the object an anchor before the read, so that the file's anchor has something to compete
  // with.
  es.CreateAnchor();
  DXSDMStepFileAnchor* own = es.Anchor();
  EXPECT_EQ(es.ReadExchangeStructure(file.Path().c_str(), 0), 0);
  EXPECT_EQ(theStepReadContext.readMode, HeaderAndData);
  EXPECT_EQ(es.Data(), model_.get());
  EXPECT_EQ(Description(es), "merged");
  EXPECT_EQ(es.FileName()->Name().Utf8(), "name");
  // The object's own anchor stays; the one the read recorded went with the
  // read structure.
  EXPECT_EQ(es.Anchor(), own);
  // A count of 0 shows that <A> was not merged into the object's own anchor.
  EXPECT_EQ(es.Anchor()->FileAnchor()->anchorNames->GetMemberCount(), 0);
  EXPECT_TRUE(model_->TestContents());
  delete own;
}

TEST_F(EntryPoints, ReadExchangeStructureWithoutModelReadsTheHeader) {
  TempFile file(File("header", "ANY"));
  DXSDMStepExchangeStructure es;
  EXPECT_EQ(es.ReadExchangeStructure(file.Path().c_str(), 0), 0);
  EXPECT_EQ(theStepReadContext.readMode, HeaderOnly);
  EXPECT_EQ(es.Data(), nullptr);
  EXPECT_EQ(Description(es), "header");
}

// Both failures return 1, where ReadDXSDMStepFile tells 3 from 2. The second file has a good
// header and breaks in its data, so the unchanged description shows that a header is merged only
// after the whole read has succeeded.
TEST_F(EntryPoints, FailedReadExchangeStructureLeavesTheObjectAlone) {
  DXSDMStepExchangeStructure es(model_.get());
  std::string before = Description(es);
  EXPECT_EQ(es.ReadExchangeStructure("/nonexistent/x.stp", 0), 1);
  TempFile broken(File("broken", schemaName_, "", "#1=PT(=);\n"));
  EXPECT_EQ(es.ReadExchangeStructure(broken.Path().c_str(), 0), 1);
  EXPECT_EQ(Description(es), before);
  EXPECT_EQ(es.Data(), model_.get());
  EXPECT_EQ(es.Anchor(), nullptr);
}

// Reads from several threads run one after the other and each gets its
// own file's header (and its own model's instances).
TEST_F(EntryPoints, ReadsFromSeveralThreadsDoNotMix) {
  // 60 reads in all. In each thread the 7 odd rounds read into a model and the 8 even ones read
  // the header only.
  constexpr int kThreads = 4, kReads = 15;
  std::vector<std::unique_ptr<TempFile>> files;
  for (int t = 0; t < kThreads; ++t)
    files.push_back(std::make_unique<TempFile>(File("thread " + std::to_string(t), schemaName_, "",
                                                    "#1=PT(1);\n#2=PT(2);\n#" + std::to_string(10 + t) + "=PT(3);\n")));
  // Sized before the threads start and not resized; each thread writes only its own element, so no
  // lock is needed.
  std::vector<int> good(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop changes it while the thread runs. The rest is captured by
    // reference and outlives the joins below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kReads; ++i) {
        DXSdaiModel model("m", schema_.get());
        ReadStructure es(ReadAllDXSDMStepFile(i % 2 ? &model : nullptr, files[t]->Path().c_str(), 0));
        if (es && Description(*es) == "thread " + std::to_string(t) && (i % 2 == 0 || model.TestContents())) ++good[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(good[t], kReads) << t;
  // The files name the model's own schema, so even one report would be an error.
  EXPECT_TRUE(recorder_.Reports().empty());
}

}  // namespace
