/*
 * Writes small models built in memory with dxsdm::Write and checks the text of the file, the code
 * and message of the result, and what is left in the folder. Two fixtures build the models: one
 * with a reference and a derived attribute, one with a REAL in several kinds of place. Both make a
 * schema, a model and a temporary folder of their own for each test and remove the folder
 * afterwards. Successful writes are compared as text and in part read back; refused ones must
 * leave an older file as it was and no temporary file beside it.
 */
#include "api/write.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "exchange/read_entry_points.h"
#include "platform/sdai/express_loader.h"

namespace {

// A derived redeclaration (TOTAL), a real and a reference.
const char* const kSchema = R"(
SCHEMA write_test;
ENTITY base;
  name : STRING;
  total : REAL;
END_ENTITY;
ENTITY part SUBTYPE OF (base);
  parent : OPTIONAL base;
DERIVE
  SELF\base.total : REAL := 1.0;
END_ENTITY;
END_SCHEMA;
)";

// Reads in binary mode, so that comparisons of a file before and after a write are exact to the
// byte. A file that cannot be opened gives an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The model the tests share: a BASE and a PART that refers to it. The creation order matters,
// because the tests expect the numbers #1 and #2.
class WriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    schema_ = KIVLoadExpressSchemaText(kSchema, &error);
    ASSERT_TRUE(schema_) << error;
    model_ = std::make_unique<DXSdaiModel>("m", schema_.get());
    // The schema text has lower-case names, but entities and attributes are looked up in upper
    // case, which is also how they are written.
    DXSdaiEntity* base = schema_->EntityDefinition("BASE");
    DXSdaiEntity* part = schema_->EntityDefinition("PART");
    ASSERT_TRUE(base && part);
    DXSdaiAppInstance* b = base->CreateEntityInstance(model_.get());
    b->PutAttr(base->FindAttribute("NAME"), DXSdaiPrimitiveH(DXSdaiString("root")));
    // This sum is not exactly 0.3 in binary. It therefore tells the two ways of writing apart:
    // 0.300000000000 with 12 digits, 0.30000000000000004 when exact.
    b->PutAttr(base->FindAttribute("TOTAL"), DXSdaiPrimitiveH(0.1 + 0.2));
    DXSdaiAppInstance* p = part->CreateEntityInstance(model_.get());
    p->PutAttr(part->FindAttribute("NAME"), DXSdaiPrimitiveH(DXSdaiString("leaf")));
    p->PutAttr(part->FindAttribute("PARENT"), sdaiINSTANCE, DXSdaiPrimitiveH(b));
    // An array and not a pointer to a literal, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/dxsdm_write_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  // Runs even when SetUp stopped early. dir_ is then still empty and the command has nothing to
  // remove.
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // Declared before the model, so it is destroyed after it; the model points to its schema.
  std::unique_ptr<DXSdaiSchema> schema_;
  std::unique_ptr<DXSdaiModel> model_;
  std::string dir_;
};

TEST_F(WriteTest, AnUnfilledHeaderIsWrittenValidAndDerivedSlotsAsStars) {
  const std::string path = dir_ + "/out.stp";
  const dxsdm::WriteResult result = dxsdm::Write(*model_, path);
  ASSERT_TRUE(result) << result.message;
  const std::string text = Slurp(path);
  EXPECT_NE(text.find("FILE_DESCRIPTION((''),'2;1');"), std::string::npos) << text;
  // The name is the last part of the path, without the folder. The search text stops there because
  // the time stamp that follows differs from run to run.
  EXPECT_NE(text.find("FILE_NAME('out.stp','"), std::string::npos) << text;
  EXPECT_NE(text.find("',(''),(''),'','','');"), std::string::npos) << text;
  EXPECT_NE(text.find("FILE_SCHEMA(('WRITE_TEST'));"), std::string::npos) << text;
  EXPECT_NE(text.find("#1=BASE('root',0.300000000000) ;"), std::string::npos) << text;
  // TOTAL was not set on this instance. The star stands in its place, between NAME and the
  // reference to #1, so the number of parameters stays right.
  EXPECT_NE(text.find("#2=PART('leaf',*,#1) ;"), std::string::npos) << text;
  // The star comes from the schema's redeclaration; nothing was registered
  // on the entity, which other models share.
  EXPECT_EQ(schema_->EntityDefinition("PART")->DerivedAttrSet(), nullptr);

  // Reads the file back with the older reader: the star and the filled-in header must be
  // acceptable to it.
  DXSdaiModel copy("copy", schema_.get());
  EXPECT_EQ(ReadDXSDMStepFile(&copy, KIVUnicodeString(path.c_str()), 0), 0);
  EXPECT_EQ(copy.Contents()->InstanceCount(), 2);
}

TEST_F(WriteTest, ExactRealsAreSelectableAndTheSettingIsRestored) {
  const std::string path = dir_ + "/exact.stp";
  dxsdm::WriteOptions options;
  options.exactReals = true;
  ASSERT_TRUE(dxsdm::Write(*model_, path, options));
  EXPECT_NE(Slurp(path).find("#1=BASE('root',0.30000000000000004) ;"), std::string::npos) << Slurp(path);
  // The setting belongs to the runtime, not to this write, so one left on would change the reals
  // of later writes.
  EXPECT_FALSE(KIVDXSdaiRuntimeSettings::LosslessReals());
}

TEST_F(WriteTest, AHeaderOfTheHostIsKeptAndCompleted) {
  DXSdaiModel* model = model_.get();
  DXSDMStepExchangeStructure header(model);
  // Only the name is set. It must win over other.stp from the path, while the fields left open are
  // completed in the file.
  header.FileName()->Name(DXSdaiString("kept.stp"));
  dxsdm::WriteOptions options;
  // The options hold a pointer, so the header has to live until Write returns.
  options.header = &header;
  const std::string path = dir_ + "/other.stp";
  ASSERT_TRUE(dxsdm::Write(*model_, path, options));
  EXPECT_NE(Slurp(path).find("FILE_NAME('kept.stp','"), std::string::npos) << Slurp(path);
  EXPECT_EQ(header.FileName()->FileName()->preprocessorVersion.IsNull(), true);  // the host's header is not changed
}

// Written over the file the model was read from, and over a file when the
// write runs out of room (a file-size limit, in a child process): the old
// file is intact until the new one is complete.
TEST_F(WriteTest, TheTargetIsReplacedWholeOrNotAtAll) {
  const std::string path = dir_ + "/same.stp";
  ASSERT_TRUE(dxsdm::Write(*model_, path));
  DXSdaiModel reread("reread", schema_.get());
  ASSERT_EQ(ReadDXSDMStepFile(&reread, KIVUnicodeString(path.c_str()), 0), 0);
  // The target is the very file this model came from.
  ASSERT_TRUE(dxsdm::Write(reread, path));
  DXSdaiModel again("again", schema_.get());
  EXPECT_EQ(ReadDXSDMStepFile(&again, KIVUnicodeString(path.c_str()), 0), 0);
  EXPECT_EQ(again.Contents()->InstanceCount(), 2);

  const std::string before = Slurp(path);
  // Makes the file far larger than the limit set below: 20000 records of more than 20 bytes each
  // come to over 400 KB, against 8192 bytes.
  for (int i = 0; i < 20000; ++i) {
    DXSdaiAppInstance* b = schema_->EntityDefinition("BASE")->CreateEntityInstance(model_.get());
    b->PutAttr(schema_->EntityDefinition("BASE")->FindAttribute("NAME"), DXSdaiPrimitiveH(DXSdaiString("padding")));
  }
  // A child process takes the limit, because a lowered hard limit cannot be raised again without
  // privileges and would hit the later tests.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal ends the process. Ignored, it lets the system call fail with an
    // error, which Write can then report.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{8192, 8192};
    setrlimit(RLIMIT_FSIZE, &limit);
    const dxsdm::WriteResult result = dxsdm::Write(*model_, path);
    // A failed assertion in the child would not reach the parent, so the exit status carries the
    // outcome: 0 when code and message are as expected. _exit leaves out the exit handlers and the
    // stdio buffers copied from the parent.
    _exit(result.code == dxsdm::WriteCode::kWriteFailed && !result.message.empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit status has a meaning only if the child ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Slurp(path), before);
  // ls -A lists names with a leading dot too, so a hidden temporary file would be counted. Only
  // same.stp may be there.
  EXPECT_EQ(std::system(("test $(ls -A '" + dir_ + "' | wc -l) -eq 1").c_str()), 0) << "a temporary file was left";
}

TEST_F(WriteTest, FailuresComeWithACodeAndAMessage) {
  const dxsdm::WriteResult noFolder = dxsdm::Write(*model_, dir_ + "/missing/out.stp");
  EXPECT_EQ(noFolder.code, dxsdm::WriteCode::kCannotCreate);
  EXPECT_FALSE(noFolder.message.empty());

  // A complex entity none of whose components the schema has would be
  // written as a record that does not read back: refused, nothing written.
  DXSdaiEntity* unresolved = DXSdaiEntity::Create("NOPE+NONE");
  schema_->Add(unresolved);
  // The third instance of the model after the two from SetUp, hence the #3 expected in the
  // message.
  ASSERT_TRUE(unresolved->CreateEntityInstance(model_.get()));
  const std::string path = dir_ + "/invalid.stp";
  const dxsdm::WriteResult invalid = dxsdm::Write(*model_, path);
  EXPECT_EQ(invalid.code, dxsdm::WriteCode::kInvalidRecord);
  EXPECT_NE(invalid.message.find("#3"), std::string::npos) << invalid.message;
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

// An instance number below 1 would not read back: refused, nothing written.
TEST_F(WriteTest, AnInstanceNumberBelowOneIsRefused) {
  DXSdaiAppInstance* first = model_->Contents()->Instances().front();
  // Kept so that the model can be put right at the end of the test.
  const int number = first->GetId();
  const std::string path = dir_ + "/numbered.stp";
  // 0 is the first number below the allowed range, -7 one well below it. SetId accepts both, so it
  // is the write that has to refuse them.
  for (int below : {0, -7}) {
    ASSERT_TRUE(first->SetId(below));
    const dxsdm::WriteResult result = dxsdm::Write(*model_, path);
    EXPECT_EQ(result.code, dxsdm::WriteCode::kInvalidRecord) << below;
    EXPECT_NE(result.message.find("#" + std::to_string(below)), std::string::npos) << result.message;
    EXPECT_NE(access(path.c_str(), F_OK), 0);
  }
  ASSERT_TRUE(first->SetId(number));
  // With its old number back the model can be written, so the refusals came from the number alone
  // and left no lasting state.
  EXPECT_TRUE(dxsdm::Write(*model_, path));
}

// A REAL stored through the runtime as NaN or an infinity, in each place a
// value can hold one: no file can hold it, so the write is refused with the
// instance and the attribute named, and neither an existing file nor a
// temporary one is touched.
const char* const kRealsSchema = R"(
SCHEMA write_reals;
TYPE length = REAL;
END_TYPE;
TYPE label = STRING;
END_TYPE;
TYPE measure = SELECT (length, label);
END_TYPE;
ENTITY sample;
  plain : REAL;
  coords : LIST [1:?] OF REAL;
  rows : LIST [1:?] OF LIST [1:?] OF REAL;
  value : measure;
END_ENTITY;
END_SCHEMA;
)";

struct NonFiniteCase {
  const char* what;
  const char* attribute;  // where the value goes
  double value;
  const char* word;  // as the message names it
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. It makes a failure show the name of the case.
void PrintTo(const NonFiniteCase& c, std::ostream* os) { *os << c.what; }

// One SAMPLE instance whose attributes hold a REAL directly, in a list, in a list of lists and in
// a select. SetUp only prepares the empty model; a test calls Fill to choose where the bad value
// goes.
class NonFiniteRealWrite : public ::testing::TestWithParam<NonFiniteCase> {
 protected:
  void SetUp() override {
    std::string error;
    schema_ = KIVLoadExpressSchemaText(kRealsSchema, &error);
    ASSERT_TRUE(schema_) << error;
    model_ = std::make_unique<DXSdaiModel>("m", schema_.get());
    sample_ = schema_->EntityDefinition("SAMPLE");
    ASSERT_TRUE(sample_);
    char pattern[] = "/tmp/dxsdm_write_reals.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // Instance #7 with a value in every attribute; bad goes to the attribute
  // named (null: every value finite).
  void Fill(const char* attribute, double bad) {
    // Gives the bad value for the one attribute named and the fine value for the others. With
    // "COORDS" and minus infinity the list becomes 1.0 and minus infinity, and PLAIN stays 1.5.
    auto pick = [&](const char* name, double fine) { return attribute && std::strcmp(attribute, name) == 0 ? bad : fine; };
    DXSdaiAppInstance* s = sample_->CreateEntityInstance(model_.get());
    // Not the number a first instance gets by itself, so the message must take it from the
    // instance.
    ASSERT_TRUE(s->SetId(7));
    s->PutAttr(sample_->FindAttribute("PLAIN"), DXSdaiPrimitiveH(pick("PLAIN", 1.5)));
    DXSdaiAggrInstance* coords = s->CreateAggr(sample_->FindAttribute("COORDS"));
    coords->AddMember(DXSdaiPrimitiveH(1.0));
    // The bad value is the second member, so a check that looked only at the first would miss it.
    // ROWS goes further, with the last member of its second inner list.
    coords->AddMember(DXSdaiPrimitiveH(pick("COORDS", 2.0)));
    DXSdaiAggrInstance* rows = s->CreateAggr(sample_->FindAttribute("ROWS"));
    // Inner lists are created by position, counted from 1, and told that they hold REALs. With
    // fine values the result is ((3.),(4.,5.)).
    rows->IndexedCreateNestedAggrInstance(1, DXSdaiAggrInstance::kList, sdaiREAL)->AddMember(DXSdaiPrimitiveH(3.0));
    DXSdaiAggrInstance* second = rows->IndexedCreateNestedAggrInstance(2, DXSdaiAggrInstance::kList, sdaiREAL);
    second->AddMember(DXSdaiPrimitiveH(4.0));
    second->AddMember(DXSdaiPrimitiveH(pick("ROWS", 5.0)));
    const DXSdaiAttr* value = sample_->FindAttribute("VALUE");
    DXSdaiSelectH measure(value->Domain().get()->AsSelect());
    measure.set(DXSdaiPrimitiveH(pick("VALUE", 6.0)));
    // Names the member of the select the number belongs to; the value is then written as
    // LENGTH(6.00000000000).
    measure.SetUnderlyingType(schema_->GetDefinedType("LENGTH"));
    s->PutAttr(value, DXSdaiPrimitiveH(measure));
  }

  std::unique_ptr<DXSdaiSchema> schema_;
  std::unique_ptr<DXSdaiModel> model_;
  DXSdaiEntity* sample_ = nullptr;
  std::string dir_;
};

TEST_P(NonFiniteRealWrite, RefusedWithInstanceAndAttributeNamedAndNothingTouched) {
  const NonFiniteCase& c = GetParam();
  Fill(c.attribute, c.value);
  const std::string path = dir_ + "/old.stp";
  const std::string old = "an older file\n";
  // The stream is a temporary and closes at the end of the statement, so the old text is in the
  // file before Write looks at it.
  std::ofstream(path) << old;

  const dxsdm::WriteResult result = dxsdm::Write(*model_, path);
  EXPECT_EQ(result.code, dxsdm::WriteCode::kInvalidValue);
  // Compared in full, since the message has to name instance, entity, attribute and kind of value,
  // the sign of an infinity included.
  EXPECT_EQ(result.message, std::string("instance #7 of entity 'SAMPLE' cannot be written: its attribute '") +
                                c.attribute + "' holds the REAL " + c.word + ", which an exchange file has no text for");
  EXPECT_EQ(Slurp(path), old);
  EXPECT_EQ(std::system(("test $(ls -A '" + dir_ + "' | wc -l) -eq 1").c_str()), 0) << "a file was left";

  // The exchange structure's own write: result 3, the file as it was.
  DXSdaiModel* model = model_.get();
  DXSDMStepExchangeStructure exchange(model);
  // This older way returns only a number and prints the reason, so the output is captured and
  // searched for the same message.
  testing::internal::CaptureStdout();
  EXPECT_EQ(exchange.WriteExchangeStructure(path.c_str()), 3);
  EXPECT_NE(testing::internal::GetCapturedStdout().find(result.message), std::string::npos);
  EXPECT_EQ(Slurp(path), old);
}

INSTANTIATE_TEST_SUITE_P(
    Places, NonFiniteRealWrite,
    ::testing::Values(NonFiniteCase{"attribute NaN", "PLAIN", std::nan(""), "NaN"},
                      NonFiniteCase{"attribute infinity", "PLAIN", HUGE_VAL, "+infinity"},
                      NonFiniteCase{"list member", "COORDS", -HUGE_VAL, "-infinity"},
                      NonFiniteCase{"member of an inner list", "ROWS", std::nan(""), "NaN"},
                      NonFiniteCase{"select value", "VALUE", HUGE_VAL, "+infinity"}));

// The same model with finite values is written and reads back.
TEST_F(NonFiniteRealWrite, FiniteValuesAreWritten) {
  // Null means no attribute gets the bad value, so the 0 is not used. This is a TEST_F on a
  // parameterized fixture and must not call GetParam(), which is why Fill takes arguments.
  Fill(nullptr, 0);
  const std::string path = dir_ + "/fine.stp";
  const dxsdm::WriteResult result = dxsdm::Write(*model_, path);
  ASSERT_TRUE(result) << result.message;
  // Reals are written with 12 significant digits, trailing zeros included: 1.5 becomes
  // 1.50000000000.
  EXPECT_NE(Slurp(path).find("#7=SAMPLE(1.50000000000,(1.00000000000,2.00000000000),((3.00000000000),"
                             "(4.00000000000,5.00000000000)),LENGTH(6.00000000000)) ;"),
            std::string::npos)
      << Slurp(path);
}

}  // namespace
