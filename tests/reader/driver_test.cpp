// The read driver: return codes, trace lines, the two passes, the locale,
// the release of the read state, a file that disappears between the passes,
// repeated reads and reads started from inside a running read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "exchange/read_entry_points.h"
#include "platform/sdai/express_loader.h"
#include "platform/sdai/sdai.h"
#include "reader/header_actions.h"
#include "reader/lexer.h"
#include "reader/read_driver.h"
#include "reader/reader_test_support.h"
#include "reader/step_read_context.h"

namespace {

using reader_test::CoutCapture;
using reader_test::Report;
using reader_test::ReportRecorder;
using reader_test::StepFile;
using reader_test::SyntaxErrorLine;
using reader_test::TempFile;

const char* kOpenFailed = "Could not open STEP21 file";

struct ReadOutcome {
  int code = -1;
  std::vector<Report> reports;
  std::string out;
};

// One read through the driver in mode; the exchange structure it leaves is
// destroyed.
ReadOutcome Read(const std::string& path, int mode, int verbose = 0, DXSdaiModel* model = nullptr,
                 void (*onReport)(const Report&) = nullptr) {
  ReadOutcome o;
  {
    ReportRecorder recorder;
    recorder.onReport = onReport;
    CoutCapture capture;
    theStepReadContext.readMode = mode;
    o.code = ReadStepFile(model, KIVUnicodeString(path.c_str()), verbose);
    o.reports = recorder.Reports();
    o.out = capture.Text();
  }
  DestroyExchangeStructureAndAnchor(theStepReadContext.exchangeStructure);
  theStepReadContext.exchangeStructure = nullptr;
  return o;
}

const std::string kValid = StepFile("#1=PT(1);\n#2=PT(2);\n", "'TEST_SCHEMA'");
// Without records: the data actions write trace lines of their own.
const std::string kNoRecords = StepFile("", "'TEST_SCHEMA'");

std::unique_ptr<DXSdaiSchema> TestSchema() {
  std::string error;
  auto schema = KIVLoadExpressSchemaText("SCHEMA test_schema;\nENTITY pt;\n  x : INTEGER;\nEND_ENTITY;\nEND_SCHEMA;\n",
                                         &error);
  EXPECT_TRUE(schema) << error;
  return schema;
}

// The read state a read releases on every way out.
void ExpectReadStateReleased() {
  const StepReadContext& ctx = theStepReadContext;
  EXPECT_EQ(ctx.lastEntityName, nullptr);
  EXPECT_TRUE(ctx.instanceMap.Empty());
  EXPECT_EQ(ctx.currentInstanceId, 0);
  EXPECT_EQ(ctx.aggregateElements, nullptr);
  EXPECT_EQ(ctx.nestedElements, nullptr);
  EXPECT_EQ(ctx.attributeList, nullptr);
  EXPECT_EQ(ctx.attributeListEntity, nullptr);
  EXPECT_EQ(ctx.schema, nullptr);
  EXPECT_EQ(ctx.typedPath, nullptr);
  EXPECT_EQ(ctx.inputSource, nullptr);
  EXPECT_TRUE(ctx.headerStrings.IsEmpty());
  EXPECT_EQ(StepTextLiveCount(), 0u);
  EXPECT_FALSE(StepReadInProgress());
}

TEST(ReadDriver, ValidFileIsQuietWithoutTrace) {
  TempFile file(kValid);
  ReadOutcome o = Read(file.Path(), DataOnly);
  EXPECT_EQ(o.code, 0);
  EXPECT_TRUE(o.reports.empty());
  EXPECT_EQ(o.out, "");
  ExpectReadStateReleased();
}

TEST(ReadDriver, TraceLinesOfEachMode) {
  TempFile file(kNoRecords);
  const std::string& p = file.Path();
  const std::string end = " <<<< END OF STEP Part 21 Reading (NO ERROR) <- " + p + " >>>> \n\n";
  EXPECT_EQ(Read(p, DataOnly, 1).out, " <<<< STARTING STEP Part 21 Reading (DATA only) : " + p + " >>>> \n\n" + end);
  EXPECT_EQ(Read(p, HeaderOnly, 1).out, " <<<< STARTING STEP Part 21 Reading (HEADER only)  : " + p +
                                            " >>>> \n\n <<<< Building DXSDMStepExchangeStructure for the file >>>>\n" +
                                            end);
  EXPECT_EQ(Read(p, HeaderAndData, 1).out, " <<<< STARTING STEP Part 21 Reading (HEADER + DATA) : " + p +
                                               " >>>> \n\n <<<< Building DXSDMStepExchangeStructure for the file >>>>\n" +
                                               end);
  // A trace level other than 1 writes nothing.
  EXPECT_EQ(Read(p, DataOnly, 2).out, "");
}

TEST(ReadDriver, MissingFile) {
  const std::string path = "/nonexistent/dir/missing.stp";
  // The counts are reset once the file is open: this error adds to what the
  // previous read left.
  const int before = theStepReadContext.errorCount;
  ReadOutcome o = Read(path, DataOnly, 1);
  EXPECT_EQ(o.code, 3);
  ASSERT_EQ(o.reports.size(), 1u);
  EXPECT_EQ(o.reports[0].message, kOpenFailed);
  EXPECT_EQ(o.out, " <<<< STARTING STEP Part 21 Reading (DATA only) : " + path + " >>>> \n\n");
  EXPECT_EQ(theStepReadContext.errorCount, before + 1);
}

TEST(ReadDriver, FirstPassErrorsSkipTheSecondPass) {
  // No header: the grammar reports it and reads the DATA section.
  TempFile file("ISO-10303-21;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n");
  ReadOutcome o = Read(file.Path(), DataOnly, 1);
  EXPECT_EQ(o.code, 1);
  ASSERT_EQ(o.reports.size(), 1u);  // a second pass would have reported again
  EXPECT_EQ(o.reports[0].message, "Invalid STEP21 file format");
  EXPECT_EQ(theStepReadContext.pass, 1);
  EXPECT_EQ(o.out, " <<<< STARTING STEP Part 21 Reading (DATA only) : " + file.Path() + " >>>> \n\n" +
                       SyntaxErrorLine(2) + " <<<< STEP Part 21 Reading : first pass ended for " + file.Path() +
                       " : 1 error(s) >>>> \n\n");
  ExpectReadStateReleased();
}

struct CodeCase {
  const char* name;
  std::string text;
  int mode;
  int code;
};

std::ostream& operator<<(std::ostream& os, const CodeCase& c) { return os << c.name; }

class ReadDriverCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(ReadDriverCodes, CodeAndReleasedState) {
  const CodeCase& c = GetParam();
  TempFile file(c.text);
  ReadOutcome o = Read(file.Path(), c.mode);
  EXPECT_EQ(o.code, c.code);
  EXPECT_EQ(o.code != 0, !o.reports.empty() || o.code == 2);
  ExpectReadStateReleased();
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadDriverCodes,
    ::testing::Values(
        CodeCase{"valid", kValid, DataOnly, 0}, CodeCase{"valid_header_only", kValid, HeaderOnly, 0},
        CodeCase{"ends_inside_data", StepFile("").substr(0, StepFile("").find("ENDSEC;\nEND")) + "#1=PT(1", DataOnly, 2},
        CodeCase{"ends_inside_data_header_only",
                 StepFile("").substr(0, StepFile("").find("ENDSEC;\nEND")) + "#1=PT(1", HeaderOnly, 0},
        CodeCase{"missing_semicolon", StepFile("#1=PT(1)\n#2=PT(2);\n"), DataOnly, 1},
        CodeCase{"text_after_closing_label", kValid + "#9=X();\n", DataOnly, 2},
        CodeCase{"empty_file", "", DataOnly, 2}, CodeCase{"not_a_step_file", "\x7f" "ELF\x01\x02", DataOnly, 2},
        CodeCase{"stack_exhausted", StepFile("#1=PT(" + std::string(6000, '(') + std::string(6000, ')') + ");\n"),
                 DataOnly, 2}),
    [](const ::testing::TestParamInfo<CodeCase>& info) { return std::string(info.param.name); });

TEST(ReadDriver, OnlyWarningsStillSucceed) {
  auto schema = TestSchema();
  DXSdaiModel model("m", schema.get());
  TempFile file(StepFile("#1=PT(1);\n#2=NOT_IN_SCHEMA(2);\n", "'TEST_SCHEMA'"));
  ReadOutcome o = Read(file.Path(), DataOnly, 0, &model);
  EXPECT_EQ(o.code, 0);
  ASSERT_FALSE(o.reports.empty());
  EXPECT_EQ(theStepReadContext.errorCount, 0);
  EXPECT_GT(theStepReadContext.warningCount, 0);
  EXPECT_EQ(theStepReadContext.pass, 2);
}

TEST(ReadDriver, HighestFileNumberGoesToTheModel) {
  auto schema = TestSchema();
  DXSdaiModel model("m", schema.get());
  TempFile file(StepFile("#5=PT(1);\n#42=PT(2);\n#7=PT(3);\n", "'TEST_SCHEMA'"));
  EXPECT_EQ(Read(file.Path(), HeaderAndData, 0, &model).code, 0);
  EXPECT_EQ(theStepReadContext.highestFileNumber, 42);
  EXPECT_GE(model.Contents()->Identifiers()->Highest(), 42);
}

// The locale a host set before the read, and the one actions see.
std::string seenLocale;

void NoteLocale(const Report&) { seenLocale = std::setlocale(LC_NUMERIC, nullptr); }

class LocaleGuard {
 public:
  LocaleGuard() : saved_(std::setlocale(LC_NUMERIC, nullptr)) {}
  ~LocaleGuard() { std::setlocale(LC_NUMERIC, saved_.c_str()); }

 private:
  std::string saved_;
};

TEST(ReadDriver, LocaleIsCDuringTheReadAndRestoredAfterEveryEnd) {
  LocaleGuard guard;
  ASSERT_NE(std::setlocale(LC_NUMERIC, "C.UTF-8"), nullptr);
  const std::string host = std::setlocale(LC_NUMERIC, nullptr);
  TempFile valid(kValid);
  TempFile errors("ISO-10303-21;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n");
  TempFile stops(StepFile("#1=PT(=);\n"));
  for (const std::string* path : {&valid.Path(), &errors.Path(), &stops.Path()}) {
    seenLocale.clear();
    Read(*path, DataOnly, 0, nullptr, &NoteLocale);
    EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), host) << *path;
  }
  EXPECT_EQ(seenLocale, "C");
  Read("/nonexistent/file.stp", DataOnly);
  EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), host);
}

const std::string* fileToRemove = nullptr;
std::string localeBetweenPasses;
void RemoveFile() {
  localeBetweenPasses = std::setlocale(LC_NUMERIC, nullptr);
  std::remove(fileToRemove->c_str());
}

TEST(ReadDriver, FileRemovedBetweenThePasses) {
  LocaleGuard guard;
  ASSERT_NE(std::setlocale(LC_NUMERIC, "C.UTF-8"), nullptr);
  const std::string host = std::setlocale(LC_NUMERIC, nullptr);
  TempFile file(kNoRecords);
  fileToRemove = &file.Path();
  SetStepReadBetweenPassesHook(&RemoveFile);
  ReadOutcome o = Read(file.Path(), DataOnly, 1);
  SetStepReadBetweenPassesHook(nullptr);
  EXPECT_EQ(o.code, 3);
  ASSERT_EQ(o.reports.size(), 1u);
  EXPECT_EQ(o.reports[0].message, kOpenFailed);
  EXPECT_EQ(localeBetweenPasses, "C");
  EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), host);
  // Only the start line: neither end line is written.
  EXPECT_EQ(o.out, " <<<< STARTING STEP Part 21 Reading (DATA only) : " + file.Path() + " >>>> \n\n");
  ExpectReadStateReleased();
}

// The reader reads a file twice: what cannot be read twice, or is no file,
// is refused at once with the reason (a FIFO without a writer used to block
// the open, /dev/zero to be read without end).
TEST(ReadDriver, OnlyRegularFilesAreRead) {
  TempFile file(kValid);
  const std::string dir = file.Path().substr(0, file.Path().rfind('/'));
  const std::string fifo = dir + "/fifo.stp";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const std::string pipeText = kValid;
  ASSERT_EQ(write(pipeFds[1], pipeText.data(), pipeText.size()), static_cast<ssize_t>(pipeText.size()));
  close(pipeFds[1]);
  struct Case {
    std::string path;
    const char* why;
  } cases[] = {
      {fifo, "not a regular file: a FIFO"},
      {"/proc/self/fd/" + std::to_string(pipeFds[0]), "not a regular file: a FIFO"},
      {"/dev/zero", "not a regular file: a character device"},
      {"/dev/null", "not a regular file: a character device"},
      {dir, "not a regular file: a directory"},
  };
  alarm(20);  // a read that blocks fails the test instead of hanging it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ReadOutcome o = Read(c.path, HeaderAndData);
    EXPECT_EQ(o.code, 3);
    ASSERT_EQ(o.reports.size(), 1u);
    EXPECT_EQ(o.reports[0].message, kOpenFailed);
    EXPECT_NE(o.reports[0].text.find(c.why), std::string::npos) << o.reports[0].text;
    ExpectReadStateReleased();
  }
  alarm(0);
  close(pipeFds[0]);
  unlink(fifo.c_str());
  // A regular file behind a /proc link reads like the file.
  const int fd = open(file.Path().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(Read("/proc/self/fd/" + std::to_string(fd), DataOnly).code, 0);
  close(fd);
}

// Between the passes, or while one runs, the file is replaced (a save by
// rename) or written to: the read ends with code 3 instead of mixing two
// versions into the model.
const std::string* changedFile = nullptr;
void (*changeFile)() = nullptr;

void ReplaceByRename() {
  // The same bytes under a new inode.
  const std::string other = *changedFile + ".new";
  std::ifstream in(*changedFile, std::ios::binary);
  std::ofstream(other, std::ios::binary) << in.rdbuf();
  ASSERT_EQ(std::rename(other.c_str(), changedFile->c_str()), 0);
}
void AppendInPlace() { std::ofstream(*changedFile, std::ios::app) << "\n"; }
void RewriteInPlaceKeepingTheSize() {
  struct stat before;
  ASSERT_EQ(stat(changedFile->c_str(), &before), 0);
  const int fd = open(changedFile->c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, "#", 1, 0), 1);
  // A write within the clock's granularity may keep the time: move it on.
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
  ASSERT_EQ(futimens(fd, times), 0);
  close(fd);
}
void ChangeInPassTwo(const Report&) {
  if (theStepReadContext.pass == 2 && changeFile) {
    changeFile();
    changeFile = nullptr;
  }
}
void ChangeBetweenPasses() { changeFile(); }

TEST(ReadDriver, FileChangedDuringTheReadGivesCode3) {
  auto schema = TestSchema();
  struct Case {
    const char* name;
    void (*change)();
    bool inPassTwo;
  } cases[] = {
      {"replaced by rename between the passes", &ReplaceByRename, false},
      {"appended to between the passes", &AppendInPlace, false},
      {"rewritten in place, same size", &RewriteInPlaceKeepingTheSize, false},
      {"appended to during the second pass", &AppendInPlace, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DXSdaiModel model("m", schema.get());
    // PT() lacks its parameter: a warning of the second pass calls back.
    TempFile file(StepFile("#1=PT(1);\n#2=PT();\n", "'TEST_SCHEMA'"));
    changedFile = &file.Path();
    changeFile = c.change;
    if (!c.inPassTwo) SetStepReadBetweenPassesHook(&ChangeBetweenPasses);
    ReadOutcome o = Read(file.Path(), HeaderAndData, 0, &model, c.inPassTwo ? &ChangeInPassTwo : nullptr);
    SetStepReadBetweenPassesHook(nullptr);
    EXPECT_EQ(o.code, 3);
    ASSERT_FALSE(o.reports.empty());
    EXPECT_EQ(o.reports.back().message, kOpenFailed);
    EXPECT_NE(o.reports.back().text.find("the file changed during the read"), std::string::npos)
        << o.reports.back().text;
    ExpectReadStateReleased();
    std::remove((file.Path() + ".new").c_str());
  }
  // Unchanged, the same file reads cleanly.
  DXSdaiModel model("m", schema.get());
  TempFile file(StepFile("#1=PT(1);\n", "'TEST_SCHEMA'"));
  EXPECT_EQ(Read(file.Path(), HeaderAndData, 0, &model).code, 0);
}

// The name reaches the system as the host's bytes: a Latin-1 name is not
// made UTF-8 on the way (which opened the other file, or none).
TEST(ReadDriver, FileNameBytesAreNotReencoded) {
  auto schema = TestSchema();
  TempFile latin1(StepFile("#1=PT(1);\n", "'TEST_SCHEMA'"), "caf\xE9.stp");
  const std::string dir = latin1.Path().substr(0, latin1.Path().rfind('/'));
  const std::string utf8 = dir + "/caf\xC3\xA9.stp";
  std::ofstream(utf8) << StepFile("#1=PT(1);\n#2=PT(2);\n", "'TEST_SCHEMA'");
  struct Case {
    std::string path;
    int instances;
  } cases[] = {{latin1.Path(), 1}, {utf8, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    DXSdaiModel model("m", schema.get());
    EXPECT_EQ(Read(c.path, HeaderAndData, 0, &model).code, 0);
    EXPECT_EQ(model.Contents()->InstanceCount(), c.instances);
  }
  std::remove(latin1.Path().c_str());
  EXPECT_EQ(Read(latin1.Path(), DataOnly).code, 3);  // no fallback to the UTF-8 name
  std::remove(utf8.c_str());
}

// The host deletes the model from inside the report callback: the read stops
// with code 2 and says why, and touches nothing of the freed model (the
// sanitizer build sees any touch).
DXSdaiModel* modelToDelete = nullptr;
int passToDeleteIn = 0;
void DeleteTheModel(const Report&) {
  if (modelToDelete && theStepReadContext.pass == passToDeleteIn) {
    delete modelToDelete;
    modelToDelete = nullptr;
  }
}

TEST(ReadDriver, ModelDeletedFromTheCallbackStopsTheRead) {
  auto schema = TestSchema();
  // #2 names no entity of the schema (a warning of pass 1); #3 gives a REAL
  // for an INTEGER (a warning of pass 2 in the middle of storing the value,
  // which then goes to the instance of the freed model unless the read stops).
  TempFile file(StepFile("#1=PT(1);\n#2=NOT_IN_SCHEMA(1);\n#3=PT(3.5);\n#4=PT();\n#5=PT(5);\n", "'TEST_SCHEMA'"));
  for (int pass : {1, 2}) {
    for (int mode : {DataOnly, HeaderAndData}) {
      SCOPED_TRACE(std::to_string(pass) + " " + std::to_string(mode));
      modelToDelete = new DXSdaiModel("doomed", schema.get());
      passToDeleteIn = pass;
      ReadOutcome o = Read(file.Path(), mode, 0, modelToDelete, &DeleteTheModel);
      EXPECT_EQ(modelToDelete, nullptr);  // the callback did delete it
      EXPECT_EQ(o.code, 2);
      ASSERT_FALSE(o.reports.empty());
      EXPECT_EQ(o.reports.back().message, "Model deleted during the read");
      EXPECT_EQ(theStepReadContext.model, nullptr);
      ExpectReadStateReleased();
    }
  }
  // The next read of a new model is whole.
  DXSdaiModel model("next", schema.get());
  EXPECT_EQ(Read(file.Path(), DataOnly, 0, &model).code, 0);
  EXPECT_EQ(model.Contents()->InstanceCount(), 4);
  // A model deleted after its read is forgotten by the reading context.
  auto* after = new DXSdaiModel("after", schema.get());
  EXPECT_EQ(Read(file.Path(), DataOnly, 0, after).code, 0);
  EXPECT_EQ(theStepReadContext.model, after);
  delete after;
  EXPECT_EQ(theStepReadContext.model, nullptr);
}

TEST(ReadDriver, TwoReadsInARowGiveTheSameResult) {
  auto schema = TestSchema();
  const std::string text = StepFile("#1=PT(1);\n#2=PT((1,=));\n#3=NOT_IN_SCHEMA(1);\n", "'TEST_SCHEMA'");
  TempFile file(text);
  for (DXSdaiModel* model : {static_cast<DXSdaiModel*>(nullptr), new DXSdaiModel("m", schema.get())}) {
    ReadOutcome a = Read(file.Path(), DataOnly, 0, model);
    ReadOutcome b = Read(file.Path(), DataOnly, 0, model);
    EXPECT_EQ(a.code, b.code);
    EXPECT_EQ(a.out, b.out);
    ASSERT_EQ(a.reports.size(), b.reports.size());
    for (size_t i = 0; i < a.reports.size(); ++i) {
      EXPECT_EQ(a.reports[i].message, b.reports[i].message);
      EXPECT_EQ(a.reports[i].text, b.reports[i].text);
      EXPECT_EQ(a.reports[i].line, b.reports[i].line);
    }
    ExpectReadStateReleased();
    delete model;
  }
}

// A read started from inside the report callback of a running read.
int nestedCode = -1;
DXSDMStepExchangeStructure* nestedResult = reinterpret_cast<DXSDMStepExchangeStructure*>(1);
int nestedExchangeCode = -1;
const std::string* nestedPath = nullptr;

void ReadAgainFromTheCallback(const Report&) {
  if (nestedCode != -1) return;
  int mode = theStepReadContext.readMode;
  int errors = theStepReadContext.errorCount;
  int line = theStepReadContext.lineNumber;
  nestedCode = ReadStepFile(nullptr, KIVUnicodeString(nestedPath->c_str()), 0);
  nestedResult = ReadAllDXSDMStepFile(nullptr, KIVUnicodeString(nestedPath->c_str()), 0);
  nestedExchangeCode = ReadDXSDMStepFile(nullptr, KIVUnicodeString(nestedPath->c_str()), 0);
  DXSDMStepExchangeStructure es;
  EXPECT_EQ(es.ReadExchangeStructure(nestedPath->c_str(), 0), 1);
  // Nothing of the running read changed.
  EXPECT_EQ(theStepReadContext.readMode, mode);
  EXPECT_EQ(theStepReadContext.errorCount, errors);
  EXPECT_EQ(theStepReadContext.lineNumber, line);
  EXPECT_NE(theStepReadContext.exchangeStructure, nullptr);
}

TEST(ReadDriver, ReadFromInsideTheCallbackFailsAtOnce) {
  const std::string text = StepFile("#1=PT(1)\n#2=PT(2);\n#3=PT(=);\n");
  TempFile file(text);
  TempFile other(kValid);
  ReadOutcome plain = Read(file.Path(), HeaderAndData);

  nestedPath = &other.Path();
  nestedCode = -1;
  ReadOutcome nested = Read(file.Path(), HeaderAndData, 0, nullptr, &ReadAgainFromTheCallback);
  EXPECT_EQ(nestedCode, 3);
  EXPECT_EQ(nestedResult, nullptr);
  EXPECT_EQ(nestedExchangeCode, 3);
  // The running read went on as if nothing had happened, and the nested ones
  // reported nothing.
  EXPECT_EQ(nested.code, plain.code);
  ASSERT_EQ(nested.reports.size(), plain.reports.size());
  for (size_t i = 0; i < plain.reports.size(); ++i) EXPECT_EQ(nested.reports[i].message, plain.reports[i].message);
  EXPECT_EQ(nested.out, plain.out);
  ExpectReadStateReleased();
}

// A fatal lexer error raised while an action runs leaves through the
// driver's recovery point like one raised by a refill.
bool fatalRaised = false;
void RaiseLexerFatal(const Report&) {
  if (fatalRaised) return;
  fatalRaised = true;
  LexerFatalError("fatal flex scanner internal error--end of buffer missed");
}

TEST(ReadDriver, FatalLexerErrorEndsTheReadWithCode2) {
  LocaleGuard guard;
  ASSERT_NE(std::setlocale(LC_NUMERIC, "C.UTF-8"), nullptr);
  const std::string host = std::setlocale(LC_NUMERIC, nullptr);
  TempFile file("ISO-10303-21;\nDATA;\n#1=PT('a', 'b', (1, 2), A(B(3)),\n");
  fatalRaised = false;
  ReadOutcome o = Read(file.Path(), DataOnly, 0, nullptr, &RaiseLexerFatal);
  EXPECT_EQ(o.code, 2);
  ASSERT_EQ(o.reports.size(), 2u);
  EXPECT_EQ(o.reports[1].message, "STEP21 lexer fatal error : %s");
  // The error rule's report, the lexer's and the one the driver adds.
  EXPECT_EQ(theStepReadContext.errorCount, 3);
  EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), host);
  ExpectReadStateReleased();
}

}  // namespace
