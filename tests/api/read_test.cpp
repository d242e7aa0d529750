// dxsdm::Read: the reports of each kind of fault with their facts, the code
// and the stored values; the same files through the older entry points;
// salvage of damaged files; quiet reads; bounded reports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "api/api_test_support.h"
#include "api/read.h"
#include "exchange/read_entry_points.h"
#include "platform/sys/msg_catalog.h"
#include "reader/reader_test_support.h"
#include "reader/step_read_context.h"

namespace {

using api_test::FaultsDir;
using api_test::LoadFaultsSchema;
using api_test::WrittenInstances;
using dxsdm::ReportKind;
using dxsdm::Severity;

// The facts one report must carry. Lines are counted from 1, as an editor shows them. parameter is
// also counted from 1: HUE, the second attribute of a SEGMENT, is 2, and 0 goes with an empty
// attribute when the fault concerns the record as a whole.
struct ExpectedReport {
  Severity severity;
  ReportKind kind;
  int line;
  int instance;
  const char* entity;
  const char* attribute;
  int parameter;
};

// One damaged file and what a read of it must leave. Reports are compared by index, so their order
// is part of the expectation. Code 0 goes with no reports or warnings only, 1 with an error the
// reader got past, 2 with a parse that stopped.
struct FaultCase {
  const char* file;
  int code;
  std::vector<ExpectedReport> reports;
  std::vector<std::string> instances;  // as written, in the model's order
};

// The table is built at the first call and shared by the test of Read and the test of the older
// entry points, so a changed row changes both. In the missing_comma row both points are written as
// ($,$): the first pass makes the instances, and the values would have come from the second.
const std::vector<FaultCase>& FaultCases() {
  static const std::vector<FaultCase> cases = {
      {"unknown_entity", 0,
       {{Severity::kWarning, ReportKind::kInvalidEntity, 9, 2, "NOT_THERE", "", 0}},
       {"#1=POINT(1.,2.) ;", "#3=SEGMENT(#1,.RED.) ;"}},
      {"missing_ref", 0,
       {{Severity::kWarning, ReportKind::kUndefinedReference, 9, 2, "SEGMENT", "START", 1}},
       {"#1=POINT(1.,2.) ;", "#2=SEGMENT($,.RED.) ;"}},
      {"few_params", 0,
       {{Severity::kWarning, ReportKind::kWrongArgumentCount, 8, 1, "POINT", "", 0}},
       {"#1=POINT(1.,$) ;", "#2=SEGMENT(#1,.RED.) ;"}},
      {"string_for_real", 0,
       {{Severity::kWarning, ReportKind::kInvalidArgumentType, 8, 1, "POINT", "X", 1}},
       {"#1=POINT(0.,2.) ;"}},
      {"string_in_list", 0,
       {{Severity::kWarning, ReportKind::kInvalidArgumentType, 8, 1, "POLYLINE", "COORDS", 1}},
       {"#1=POLYLINE((1.,0.,3.)) ;"}},
      // The entity type of a reference is not checked by the reader: the
      // POLYLINE is stored in the attribute of a POINT.
      {"wrong_ref_type", 0, {}, {"#1=POLYLINE((1.,2.)) ;", "#2=SEGMENT(#1,.RED.) ;"}},
      {"bad_enum", 0,
       {{Severity::kWarning, ReportKind::kInvalidEnumValue, 9, 2, "SEGMENT", "HUE", 2}},
       {"#1=POINT(1.,2.) ;", "#2=SEGMENT(#1,$) ;"}},
      // The first record of a number keeps it and its values.
      {"duplicate", 1,
       {{Severity::kError, ReportKind::kDuplicateInstance, 10, 1, "POLYLINE", "", 0}},
       {"#1=POINT(1.,2.) ;", "#2=SEGMENT(#1,.RED.) ;"}},
      // The parse stops: the second pass does not run.
      {"missing_comma", 2,
       {{Severity::kError, ReportKind::kSyntaxError, 9, 2, "POINT", "X", 1},
        {Severity::kError, ReportKind::kInvalidFormat, 9, 2, "POINT", "X", 1},
        {Severity::kError, ReportKind::kInvalidFormat, 9, 2, "POINT", "X", 1}},
       {"#1=POINT($,$) ;", "#2=POINT($,$) ;"}},
  };
  return cases;
}

// Only builds the path. It does not look whether the file exists, so a name without a file can be
// passed to test a failing open.
std::string FaultFile(const std::string& name) { return FaultsDir() + "/" + name + ".stp"; }

TEST(ReadApi, EveryFaultKindGivesItsReportsCodeAndValues) {
  for (const FaultCase& c : FaultCases()) {
    SCOPED_TRACE(c.file);
    // A fresh schema and model for each case: the files reuse the numbers #1 and #2, so instances
    // of one case must not be there in the next. The schema is declared first and so outlives the
    // model that points to it.
    auto schema = LoadFaultsSchema();
    DXSdaiModel model("m", schema.get());
    const dxsdm::ReadResult result = dxsdm::Read(model, FaultFile(c.file));
    EXPECT_EQ(result.code, c.code);
    // Fatal, since the loop below indexes result.reports with the positions of the expected list.
    // A mismatch therefore ends the whole test, and the cases after it do not run.
    ASSERT_EQ(result.reports.size(), c.reports.size());
    // The expected totals are summed from the table, not written there a second time. For
    // duplicate they come to 1 error and 0 warnings, for missing_comma to 3 errors and 0 warnings.
    size_t errors = 0, warnings = 0;
    for (size_t i = 0; i < c.reports.size(); ++i) {
      SCOPED_TRACE("report " + std::to_string(i));
      const dxsdm::Report& got = result.reports[i];
      const ExpectedReport& want = c.reports[i];
      EXPECT_EQ(got.severity, want.severity);
      EXPECT_EQ(got.kind, want.kind) << dxsdm::ReportKindName(got.kind);
      EXPECT_EQ(got.line, want.line);
      EXPECT_EQ(got.instance, want.instance);
      EXPECT_EQ(got.entity, want.entity);
      EXPECT_EQ(got.attribute, want.attribute);
      EXPECT_EQ(got.parameter, want.parameter);
      // Only checked for not being empty here; the exact wording without a catalog has its own
      // test below.
      EXPECT_FALSE(got.text.empty());
      errors += want.severity == Severity::kError;
      warnings += want.severity == Severity::kWarning;
    }
    EXPECT_EQ(result.errors, errors);
    EXPECT_EQ(result.warnings, warnings);
    // These files give at most three reports, so with the default options no report may be
    // dropped.
    EXPECT_TRUE(result.droppedReports.empty());
    // The header was read in every case, the parse that stopped included.
    ASSERT_TRUE(result.exchange);
    EXPECT_EQ(result.exchange->FileName()->Name().Utf8(), "f");
    EXPECT_EQ(WrittenInstances(model), c.instances);
  }
}

// The message of a report is the constant itself: a host compares pointers.
TEST(ReadApi, MessageIsTheConstant) {
  auto schema = LoadFaultsSchema();
  DXSdaiModel model("m", schema.get());
  const dxsdm::ReadResult result = dxsdm::Read(model, FaultFile("missing_comma"));
  ASSERT_FALSE(result.reports.empty());
  EXPECT_EQ(result.reports[0].message, SYNTAX_ERROR_MSG);
  EXPECT_EQ(result.reports[1].message, INVALID_FORMAT_MSG);
}

// The older entry points give what they gave: the callback's line counts
// the line feeds before the token (one less than an editor's line), the
// syntax-error line is printed, and the values are the same.
TEST(ReadApi, OldEntryPointsKeepTheirBehaviour) {
  for (const FaultCase& c : FaultCases()) {
    SCOPED_TRACE(c.file);
    auto schema = LoadFaultsSchema();
    DXSdaiModel model("m", schema.get());
    // The recorder collects what the older callback delivers and the capture what goes to
    // std::cout. Both must exist before the read starts and are made anew for each case, so that
    // counts do not add up across files.
    reader_test::ReportRecorder recorder;
    reader_test::CoutCapture out;
    DXSDMStepExchangeStructure* es = ReadAllDXSDMStepFile(&model, FaultFile(c.file), 0);
    // A structure comes back only for code 0. The duplicate case gives null too, although its
    // parse ran to the end and its values are stored, as the last check of the loop shows.
    EXPECT_EQ(es != nullptr, c.code == 0);
    // The caller owns the structure and its anchor. The anchor goes first, because it is reached
    // through the structure.
    if (es) {
      delete es->Anchor();
      delete es;
    }
    // Splits the expected reports by the way the older entry points give them out: syntax errors
    // are printed, the others reach the callback. For missing_comma the three reports become one
    // printed line and two delivered ones.
    std::vector<ExpectedReport> delivered;
    int syntaxErrors = 0;
    for (const ExpectedReport& r : c.reports) {
      if (r.kind == ReportKind::kSyntaxError) {
        EXPECT_NE(out.Text().find(reader_test::SyntaxErrorLine(r.line)), std::string::npos) << out.Text();
        ++syntaxErrors;
      } else {
        delivered.push_back(r);
      }
    }
    // Counts the printed lines as well, so that a line printed twice, or one in a case without a
    // syntax error, is noticed.
    EXPECT_EQ(reader_test::CountOf(out.Text(), "SYNTAX ERROR"), syntaxErrors);
    ASSERT_EQ(recorder.Reports().size(), delivered.size());
    // The printed line above uses the report's line as it is, the callback one less: for
    // missing_comma the output says 9 and the recorder holds 8.
    for (size_t i = 0; i < delivered.size(); ++i) EXPECT_EQ(recorder.Reports()[i].line, delivered[i].line - 1);
    EXPECT_EQ(WrittenInstances(model), c.instances);
  }
}

TEST(ReadApi, WithoutTheCatalogTheTextHoldsTheFacts) {
  const char* old = std::getenv("DXSDMSTEP_MSG_PATH");
  // Copied before setenv, which may invalidate the pointer getenv returned. Afterwards old serves
  // only to tell whether the variable was set.
  const std::string saved = old ? old : "";
  setenv("DXSDMSTEP_MSG_PATH", "/nonexistent", 1);
  // The cache is cleared after each change of the variable, here and after the restore, so that
  // this read does not use a catalog loaded earlier and later tests do not inherit the state of
  // this one.
  KIVMsgCatalog::ClearCache();
  auto schema = LoadFaultsSchema();
  DXSdaiModel model("m", schema.get());
  const dxsdm::ReadResult result = dxsdm::Read(model, FaultFile("string_for_real"));
  // Restored before the first assertion: a fatal one leaves the test at once, and the tests after
  // it would then run with the wrong path.
  if (old) setenv("DXSDMSTEP_MSG_PATH", saved.c_str(), 1);
  else unsetenv("DXSDMSTEP_MSG_PATH");
  KIVMsgCatalog::ClearCache();
  // One report, as with the catalog (the older callback gets two).
  ASSERT_EQ(result.reports.size(), 1u);
  const dxsdm::Report& r = result.reports[0];
  EXPECT_EQ(r.kind, ReportKind::kInvalidArgumentType);
  EXPECT_EQ(r.text,
            "Invalid argument type: expected REAL, found STRING in instance #1, entity POINT, parameter 1 "
            "(attribute X), at line 8");
}

TEST(ReadApi, HeaderAloneNeedsNoModel) {
  // The fault of this file is in its data section. Read gives code 2 and three reports for it, so
  // code 0 without reports shows that the data did not count here.
  const dxsdm::ReadResult result = dxsdm::ReadHeader(FaultFile("missing_comma"));
  EXPECT_EQ(result.code, 0);
  EXPECT_TRUE(result.reports.empty());
  ASSERT_TRUE(result.exchange);
  EXPECT_EQ(result.exchange->FileName()->Name().Utf8(), "f");
}

TEST(ReadApi, MissingFileIsCodeThreeWithAReport) {
  auto schema = LoadFaultsSchema();
  DXSdaiModel model("m", schema.get());
  const dxsdm::ReadResult result = dxsdm::Read(model, FaultsDir() + "/no_such_file.stp");
  EXPECT_EQ(result.code, 3);
  ASSERT_EQ(result.reports.size(), 1u);
  EXPECT_EQ(result.reports[0].kind, ReportKind::kOpenFile);
  // With no file opened there is no header to give, so the exchange structure is null. After a
  // parse that stopped midway it is set.
  EXPECT_FALSE(result.exchange);
}

// A read from inside the callback of a running read fails at once.
TEST(ReadApi, ReadFromInsideOnReportFails) {
  auto schema = LoadFaultsSchema();
  DXSdaiModel model("m", schema.get());
  DXSdaiModel other("o", schema.get());
  // Starts at a value that is not among the codes expected in these tests, so that a callback that
  // did not run would show up.
  int innerCode = -1;
  dxsdm::ReadOptions options;
  options.onReport = [&](const dxsdm::Report&) { innerCode = dxsdm::Read(other, FaultFile("missing_ref")).code; };
  const dxsdm::ReadResult result = dxsdm::Read(model, FaultFile("missing_ref"), options);
  EXPECT_EQ(innerCode, 3);
  EXPECT_EQ(result.code, 0);
  // The failed inner read must leave the running one alone: its own single warning is still the
  // only report, its code stays 0, and the inner model receives no instances.
  EXPECT_EQ(result.reports.size(), 1u);
  EXPECT_TRUE(other.Contents()->Instances().empty());
}

// --- salvage ---

TEST(ReadApiSalvage, RecordsAroundASyntaxErrorKeepTheirValues) {
  auto schema = LoadFaultsSchema();
  // The undamaged twin gives the expected values, so the test needs no list of them. Both models
  // share one schema, which makes their written records comparable.
  DXSdaiModel clean("c", schema.get());
  ASSERT_EQ(dxsdm::Read(clean, FaultFile("salvage_clean")).code, 0);

  DXSdaiModel damaged("d", schema.get());
  dxsdm::ReadOptions options;
  options.salvage = true;
  const dxsdm::ReadResult result = dxsdm::Read(damaged, FaultFile("salvage_damaged"), options);
  // Code 1, not 2: there was an error, but the parse reached the end of the file and the values
  // were stored.
  EXPECT_EQ(result.code, 1);
  ASSERT_EQ(result.reports.size(), 1u);
  const dxsdm::Report& r = result.reports[0];
  EXPECT_EQ(r.kind, ReportKind::kSyntaxError);
  EXPECT_EQ(r.severity, Severity::kError);
  EXPECT_EQ(r.line, 10);
  EXPECT_EQ(r.instance, 3);
  EXPECT_EQ(r.entity, "POINT");
  EXPECT_EQ(result.errors, 1u);

  // The skipped record's instance (made before its fault) aside, the model
  // is the clean file's, the records after the two-line one included.
  std::vector<std::string> lines = WrittenInstances(damaged);
  // Fatal, because the lines are indexed next. Records come in file order, so index 2 is #3, the
  // damaged one.
  ASSERT_EQ(lines.size(), 6u);
  // The value read before the fault stays and the one after it is unset: X is 5. and Y is $.
  EXPECT_EQ(lines[2], "#3=POINT(5.,$) ;");
  lines.erase(lines.begin() + 2);
  EXPECT_EQ(lines, WrittenInstances(clean));

  // Without salvage the parse stops and no record gets a value.
  DXSdaiModel stopped("s", schema.get());
  // Even #1, which stands before the fault, is without values here. They are stored in the second
  // pass, and that does not run after a stopped parse.
  EXPECT_EQ(dxsdm::Read(stopped, FaultFile("salvage_damaged")).code, 2);
  EXPECT_EQ(WrittenInstances(stopped)[0], "#1=POINT($,$) ;");
}

TEST(ReadApiSalvage, EndsOfTheDataSection) {
  // The text after DATA; and what a salvaging read makes of it. skipped is the number of damaged
  // records and serves as the expected number of both reports and errors.
  struct Case {
    const char* name;
    std::string data;
    int code;
    std::vector<std::string> instances;
    size_t skipped;
  };
  // A skip runs to the next semicolon. In "two faults" the surplus parenthesis of #1 comes after
  // both values, so #1 keeps them, while #3 breaks off after X and is written (5.,$). #2 and #4
  // are untouched. In "truncated" no semicolon follows, which makes the code 2 instead of 1.
  const std::vector<Case> cases = {
      // The skip takes "ENDSEC;" with it; the file's end follows.
      {"unclosed last record", "#1=POINT(1.,2.);\n#2=POINT(3.,\nENDSEC;\nEND-ISO-10303-21;\n", 1,
       {"#1=POINT(1.,2.) ;", "#2=POINT(3.,$) ;"}, 1},
      // The input ends inside the skip: the parse stops, the values stay.
      {"truncated", "#1=POINT(1.,2.);\n#2=POINT(3. 4.", 2, {"#1=POINT(1.,2.) ;", "#2=POINT(3.,$) ;"}, 1},
      {"two faults", "#1=POINT(1.,2.));\n#2=POINT(3.,4.);\n#3=POINT(5.;\n#4=POINT(6.,7.);\nENDSEC;\nEND-ISO-10303-21;\n",
       1, {"#1=POINT(1.,2.) ;", "#2=POINT(3.,4.) ;", "#3=POINT(5.,$) ;", "#4=POINT(6.,7.) ;"}, 2},
  };
  const std::string header =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
      "FILE_NAME('f','2026-01-01T00:00:00',(''),(''),'','','');\nFILE_SCHEMA(('FAULTS_SCHEMA'));\nENDSEC;\nDATA;\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reader_test::TempFile file(header + c.data);
    auto schema = LoadFaultsSchema();
    DXSdaiModel model("m", schema.get());
    dxsdm::ReadOptions options;
    options.salvage = true;
    const dxsdm::ReadResult result = dxsdm::Read(model, file.Path(), options);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(WrittenInstances(model), c.instances);
    // One report for each damaged record, although a salvaging read goes through the file twice.
    EXPECT_EQ(result.reports.size(), c.skipped);
    EXPECT_EQ(result.errors, c.skipped);
    for (const dxsdm::Report& r : result.reports) EXPECT_EQ(r.kind, ReportKind::kSyntaxError) << r.text;
    EXPECT_TRUE(result.exchange);
  }
}

// The second pass of a salvaging read meets the header's and the first
// pass's faults again; each is reported once. A complex record that failed
// in the first pass is passed over in the second (without salvage the
// parse stops there).
TEST(ReadApiSalvage, SecondPassRepeatsNoReport) {
  reader_test::TempFile file(
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
      "FILE_NAME('f','2026-01-01T00:00:00',(''),(''),'','','');\nFILE_SCHEMA(('OTHER_SCHEMA'));\nENDSEC;\nDATA;\n"
      "#1=POINT(1.,2.);\n#2=(NOSUCH()POINT(3.,4.));\n#3=POINT(5. 6.);\n#4=SEGMENT(#1,.RED.);\n"
      "ENDSEC;\nEND-ISO-10303-21;\n");
  auto schema = LoadFaultsSchema();
  DXSdaiModel model("m", schema.get());
  dxsdm::ReadOptions options;
  options.salvage = true;
  const dxsdm::ReadResult result = dxsdm::Read(model, file.Path(), options);
  EXPECT_EQ(result.code, 1);
  // Kind and line together identify a fault here. Comparing whole lists checks the order too and
  // catches a repeat from the second pass as a surplus entry.
  std::vector<std::pair<ReportKind, int>> got;
  for (const dxsdm::Report& r : result.reports) got.emplace_back(r.kind, r.line);
  const std::vector<std::pair<ReportKind, int>> want = {
      {ReportKind::kInvalidSchema, 5}, {ReportKind::kInvalidEntity, 9}, {ReportKind::kSyntaxError, 10}};
  EXPECT_EQ(got, want);
  // #2 is missing altogether: its POINT part is not kept when NOSUCH is unknown. #3 holds the
  // value before its fault, and #4, after both faults, still gets its reference to #1.
  EXPECT_EQ(WrittenInstances(model),
            (std::vector<std::string>{"#1=POINT(1.,2.) ;", "#3=POINT(5.,$) ;", "#4=SEGMENT(#1,.RED.) ;"}));
}

// --- threads ---

// The reader's thread count is the read's own: set for its time (the
// callback runs inside it) and given back afterwards, also when the read
// fails, so that the older entry points keep reading on one thread.
TEST(ReadApiThreads, TheCountHoldsForTheReadAlone) {
  auto schema = LoadFaultsSchema();
  struct Case {
    const char* file;
    unsigned threads;
    int code;
  };
  // 0 is handed on as it is: the callback must see 0, not a number chosen in its place.
  // missing_comma covers a read that ends with code 2. Each of these files gives at least one
  // report, which the callback needs in order to look at the count.
  for (const Case& c : {Case{"missing_ref", 6, 0}, Case{"missing_ref", 0, 0}, Case{"missing_comma", 3, 2}}) {
    SCOPED_TRACE(std::string(c.file) + " on " + std::to_string(c.threads) + " threads");
    DXSdaiModel model("m", schema.get());
    dxsdm::ReadOptions options;
    options.threads = c.threads;
    std::vector<unsigned> during;
    options.onReport = [&during](const dxsdm::Report&) { during.push_back(theStepReadContext.threads); };
    // The count lives in a global that outlasts a model, so this also checks what the previous
    // case left behind. Fatal, as the checks after it would mean nothing from another starting
    // value.
    ASSERT_EQ(theStepReadContext.threads, 1u);
    EXPECT_EQ(dxsdm::Read(model, FaultFile(c.file), options).code, c.code);
    // Without a report the loop after this line would check nothing and still pass.
    ASSERT_FALSE(during.empty());
    for (unsigned t : during) EXPECT_EQ(t, c.threads);
    EXPECT_EQ(theStepReadContext.threads, 1u);
  }
  DXSdaiModel model("m", schema.get());
  dxsdm::ReadOptions options;
  options.threads = 5;
  // A read that fails at opening the file must give the count back as well.
  EXPECT_EQ(dxsdm::Read(model, FaultFile("absent"), options).code, 3);
  EXPECT_EQ(theStepReadContext.threads, 1u);
}

// --- quiet reads ---

// Sends file descriptors 1 and 2 to a temporary file while it lives.
class StandardStreamsCapture {
 public:
  // Works on the descriptors, so it catches printf and direct writes as well as std::cout. What is
  // still buffered is flushed first, or text from before the capture would end up in the file.
  // Both descriptors refer to one open file and share its offset, so the two streams append to
  // each other's text and do not overwrite it.
  StandardStreamsCapture() {
    std::fflush(nullptr);
    std::cout.flush();
    std::cerr.flush();
    file_ = std::tmpfile();
    savedOut_ = dup(1);
    savedErr_ = dup(2);
    dup2(fileno(file_), 1);
    dup2(fileno(file_), 2);
  }
  // Ends the capture and returns the text. Call it once for each object, since it closes the saved
  // descriptors and the file. The flush must come before the descriptors are put back, or buffered
  // text would go to the real output and be missing from the result.
  std::string Finish() {
    std::fflush(nullptr);
    std::cout.flush();
    std::cerr.flush();
    dup2(savedOut_, 1);
    dup2(savedErr_, 2);
    close(savedOut_);
    close(savedErr_);
    std::string text;
    // Writing left the offset at the end of the file, so without this the loop would read nothing.
    std::rewind(file_);
    // ch is an int so that EOF stays distinct from every byte value.
    for (int ch; (ch = std::fgetc(file_)) != EOF;) text.push_back(static_cast<char>(ch));
    std::fclose(file_);
    return text;
  }

 private:
  FILE* file_ = nullptr;
  int savedOut_ = -1;
  int savedErr_ = -1;
};

TEST(ReadApiQuiet, ComplexInstancesPrintNothing) {
  const std::string corpus = reader_test::CorpusDir();
  const std::string file = corpus + "/cad/ap214_colored_cube_and_cylinder.step";
  // The corpus is optional: without it the test is skipped, not failed.
  if (!std::ifstream(file)) GTEST_SKIP() << "no corpus at " << corpus;
  std::string error;
  auto schema = KIVLoadExpressSchemaFile((corpus + "/schemas/ap214e3_automotive_design.exp").c_str(), &error);
  ASSERT_TRUE(schema) << error;
  DXSdaiModel model("m", schema.get());
  // Starts after the schema is loaded, so only what the read prints is counted.
  StandardStreamsCapture capture;
  const dxsdm::ReadResult result = dxsdm::Read(model, file);
  // Comes before the first assertion, because the text of a failure would otherwise go into the
  // capture file.
  const std::string printed = capture.Finish();
  EXPECT_EQ(printed, "");
  EXPECT_EQ(result.code, 0);
  size_t notices = 0;
  for (const dxsdm::Report& r : result.reports) {
    // Other kinds of report are allowed in this file and passed over; only the notices about
    // complex entities are examined.
    if (r.kind != ReportKind::kComplexEntityAdded) continue;
    ++notices;
    EXPECT_EQ(r.severity, Severity::kNotice);
    EXPECT_NE(r.entity.find('+'), std::string::npos) << r.entity;
    EXPECT_GT(r.instance, 0);
  }
  // Makes sure the loop met at least one notice, since its checks would pass unseen on a file
  // without complex instances.
  EXPECT_GT(notices, 0u);
  EXPECT_EQ(result.errors, 0u);
}

TEST(ReadApiQuiet, NotQuietPrintsAsTheOlderEntryPoints) {
  auto schema = LoadFaultsSchema();
  DXSdaiModel model("m", schema.get());
  dxsdm::ReadOptions options;
  // Quiet is the default, as the test before this one relies on; printing has to be asked for.
  options.quiet = false;
  StandardStreamsCapture capture;
  const dxsdm::ReadResult result = dxsdm::Read(model, FaultFile("missing_comma"), options);
  const std::string printed = capture.Finish();
  EXPECT_NE(printed.find(reader_test::SyntaxErrorLine(9)), std::string::npos) << printed;
  EXPECT_NE(printed.find("Invalid STEP21 file format"), std::string::npos) << printed;
  // Printing does not replace collecting: the three reports of the quiet read are here too.
  EXPECT_EQ(result.reports.size(), 3u);
}

// --- bounded reports ---

TEST(ReadApiBounded, ManyReportsKeepTheBoundAndCountTheRest) {
  // The number of references to #9, a number no record has, in the list of a single PATH. Each
  // gives a warning of its own, and only the leading #1 can be resolved.
  constexpr int kMissing = 50000;
  std::string data = "#1=POINT(1.,2.);\n#2=PATH((#1";
  for (int i = 0; i < kMissing; ++i) data += ",#9";
  data += "));\n";
  reader_test::TempFile file(
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
      "FILE_NAME('f','2026-01-01T00:00:00',(''),(''),'','','');\nFILE_SCHEMA(('FAULTS_SCHEMA'));\nENDSEC;\nDATA;\n" +
      data + "ENDSEC;\nEND-ISO-10303-21;\n");
  // maxReports 0 means no bound. Of the 50000 warnings a bound of 100 keeps 100 and drops 49900, a
  // bound of 10 drops 49990, and 0 keeps them all.
  struct Case {
    size_t maxReports;
    bool callback;
    size_t kept;
  };
  for (const Case& c : {Case{100, false, 100}, Case{0, false, kMissing}, Case{10, true, 10}}) {
    SCOPED_TRACE("maxReports " + std::to_string(c.maxReports));
    auto schema = LoadFaultsSchema();
    DXSdaiModel model("m", schema.get());
    dxsdm::ReadOptions options;
    options.maxReports = c.maxReports;
    size_t called = 0;
    // The bound limits only what is stored: with maxReports 10 the callback is still called for
    // all 50000.
    if (c.callback) options.onReport = [&](const dxsdm::Report& r) { called += r.kind == ReportKind::kUndefinedReference; };
    const dxsdm::ReadResult result = dxsdm::Read(model, file.Path(), options);
    EXPECT_EQ(result.code, 0);
    // The total counts dropped warnings as well, so it is the same for all three bounds.
    EXPECT_EQ(result.warnings, static_cast<size_t>(kMissing));
    ASSERT_EQ(result.reports.size(), c.kept);
    EXPECT_EQ(result.reports.back().kind, ReportKind::kUndefinedReference);
    EXPECT_EQ(result.reports.back().instance, 2);
    EXPECT_EQ(result.Dropped(), kMissing - c.kept);
    // With nothing dropped there need be no entry for the kind, and at() throws for a missing key.
    if (c.kept < static_cast<size_t>(kMissing)) {
      EXPECT_EQ(result.droppedReports.at(ReportKind::kUndefinedReference), kMissing - c.kept);
    }
    EXPECT_EQ(called, c.callback ? static_cast<size_t>(kMissing) : 0u);
    // The valid element stays.
    EXPECT_EQ(WrittenInstances(model)[1], "#2=PATH((#1)) ;");
  }
}

}  // namespace
