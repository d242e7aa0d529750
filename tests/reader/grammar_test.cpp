// The grammar: what a parse of a text gives (result, reports, syntax-error
// lines) for well-formed files and for the recovery cases, the stack limits,
// the typed path and the release of token texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "reader/data_actions.h"
#include "reader/grammar_actions.h"
#include "reader/header_actions.h"
#include "reader/lexer.h"
#include "reader/parser.h"
#include "reader/reader_test_support.h"
#include "reader/step_read_context.h"

namespace {

using reader_test::CountOf;
using reader_test::MemoryInput;
using reader_test::Report;
using reader_test::StepFile;
using reader_test::SyntaxErrorLine;

// result starts at -1, a value no case expects, so an outcome that was not filled in cannot pass
// for a parse. The tests expect 0 for a parse that got through or recovered, 1 for one given up on
// an error and 2 for one stopped at the stack limit.
struct ParseOutcome {
  int result = -1;
  std::vector<Report> reports;
  std::string out;
  std::string typedPath;  // left by the parse (header values only)
  size_t liveTexts = 0;   // token texts the parse did not release
};

// One first-pass parse of text without a model, set up as the driver does;
// everything the parse leaves is released afterwards.
ParseOutcome ParseText(const std::string& text, int mode) {
  // The context is global and outlives each test, so the fields below are set anew for each parse
  // instead of relying on what they hold.
  StepReadContext& ctx = theStepReadContext;
  ParseOutcome o;
  MemoryInput source(text);
  {
    // Both live in this inner block: their results are copied out at its end, and output from the
    // cleanup below does not enter the outcome.
    reader_test::ReportRecorder recorder;
    reader_test::CoutCapture capture;
    ctx.inputSource = &source;
    ctx.readMode = mode;
    ctx.pass = 1;
    ctx.model = nullptr;
    ctx.verbose = 0;
    ctx.errorCount = 0;
    ctx.warningCount = 0;
    ctx.sdaiStopPending = 0;
    ctx.currentInstanceId = 0;
    ctx.currentEntity = nullptr;
    ctx.currentAttribute = nullptr;
    // Comes from malloc because it is given back with free below; the leading 0 makes it an empty
    // name until one is stored.
    ctx.lastEntityName = static_cast<char*>(std::malloc(301));
    ctx.lastEntityName[0] = 0;
    RestartLexer();
    // Set after RestartLexer, so the count starts at 0 whatever the restart leaves in the field.
    ctx.lineNumber = 0;
    // Texts still alive from earlier work are subtracted, so liveTexts counts what this parse
    // left. The difference is unsigned: releasing more than was made would wrap to a huge number
    // and fail the comparison with 0 as well.
    size_t before = StepTextLiveCount();
    o.result = Parse();
    o.liveTexts = StepTextLiveCount() - before;
    o.reports = recorder.Reports();
    o.out = capture.Text();
  }
  // The path has to be copied before ResetTypedPath, which sets the pointer to null. The length is
  // tested first because a std::string must not be built from a null pointer.
  if (ctx.typedPathLength > 0) o.typedPath = ctx.typedPath;
  ResetTypedPath();
  ReleasePendingAggregates();
  std::free(ctx.lastEntityName);
  ctx.lastEntityName = nullptr;
  ctx.headerStrings.RemoveAll();
  ctx.inHeaderUserInstance = 0;
  // The pointer is cleared after this, since the next parse uses the same context and would
  // otherwise find a structure that is already gone.
  DestroyExchangeStructureAndAnchor(ctx.exchangeStructure);
  ctx.exchangeStructure = nullptr;
  // source is local to this function, so the context must not keep its address.
  ctx.inputSource = nullptr;
  return o;
}

const char* kFormat = "Invalid STEP21 file format";
const char* kInvalidAttr = "Invalid attribute in STEP21 file";

// An expected report: the message and a text its built text contains (the
// detail), or "" for any.
struct Expected {
  const char* message;
  const char* detail;
};

struct GrammarCase {
  const char* name;
  std::string text;
  int mode;
  int result;
  std::vector<Expected> reports;
  // Counted from 1. An empty list means that the parse must print nothing at all, since the whole
  // output is compared.
  std::vector<int> syntaxLines;  // the line of each syntax-error line, in order
};

// googletest prints a failing parameter through this operator; without it the struct would show as
// raw bytes.
std::ostream& operator<<(std::ostream& os, const GrammarCase& c) { return os << c.name; }

const std::string kHeader =
    "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('d'),'2;1');\n"
    "FILE_NAME('n','t',('a'),('o'),'p','s','z');\nFILE_SCHEMA(('S'));\nENDSEC;\n";

class GrammarTable : public ::testing::TestWithParam<GrammarCase> {};

TEST_P(GrammarTable, ResultReportsAndSyntaxLines) {
  const GrammarCase& c = GetParam();
  ParseOutcome o = ParseText(c.text, c.mode);
  EXPECT_EQ(o.result, c.result);
  // A fatal check, because the loop below indexes o.reports by the expected count.
  ASSERT_EQ(o.reports.size(), c.reports.size()) << o.out;
  for (size_t i = 0; i < c.reports.size(); ++i) {
    // The message must match exactly; of the built text just the detail is required, so its other
    // wording may change.
    EXPECT_EQ(o.reports[i].message, c.reports[i].message) << "report " << i;
    EXPECT_NE(o.reports[i].text.find(c.reports[i].detail), std::string::npos)
        << "report " << i << ": " << o.reports[i].text;
  }
  // Built from all expected lines and compared with the complete output, so a surplus, missing or
  // reordered line fails the case.
  std::string expectedOut;
  for (int line : c.syntaxLines) expectedOut += SyntaxErrorLine(line);
  EXPECT_EQ(o.out, expectedOut);
  // Texts consumed by actions, discarded by recovery or left on the stacks
  // by a stop are all released.
  EXPECT_EQ(o.liveTexts, 0u);
}

// A result of 0 beside expected reports means that the parser recovered and went on, as in
// missing_semicolon. With a result of 1 the error could not be contained: bad_parameter reports
// the parameter, the record and the data section in turn, from the inside out, but prints one
// line. The mode matters as well: header_only_stops_after_header has a broken record and still
// gives 0 without a report, because HeaderOnly ends before the data.
INSTANTIATE_TEST_SUITE_P(
    Files, GrammarTable,
    ::testing::Values(
        GrammarCase{"minimal", kHeader + "DATA;\nENDSEC;\nEND-ISO-10303-21;\n", DataOnly, 0, {}, {}},
        GrammarCase{"records_and_anchor",
                    kHeader + "ANCHOR;\n<P>=#12;\nENDSEC;\nDATA;\n#1=A(1,2.5,'s',.E.,.T.,$,*,#2,\"0F\",(1,(2,3)),B(4));\n"
                              "#2=(X(1)Y('a'));\n#3=C();\nENDSEC;\nEND-ISO-10303-21;\n",
                    HeaderAndData, 0, {}, {}},
        GrammarCase{"empty_places_in_parameters", kHeader + "DATA;\n#1=A(1,,2,);\nENDSEC;\nEND-ISO-10303-21;\n",
                    DataOnly, 0, {}, {}},
        GrammarCase{"user_header_instances",
                    "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION($,$);\nFILE_NAME($,$,$,$,$,$,$);\nFILE_SCHEMA(('S'));\n"
                    "!FILE_SCHEMA_VERSION(('1','2'));\n!X((1,2),$);\nENDSEC;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n",
                    HeaderAndData, 0, {}, {}},
        GrammarCase{"no_header", "ISO-10303-21;\nDATA;\n#1=A(1);\nENDSEC;\nEND-ISO-10303-21;\n", DataOnly, 0,
                    {{kFormat, "invalid header"}}, {2}},
        GrammarCase{"unknown_header_entity",
                    "ISO-10303-21;\nHEADER;\nFILE_POPULATION('x');\nFILE_DESCRIPTION(('d'),'2;1');\nENDSEC;\n"
                    "DATA;\nENDSEC;\nEND-ISO-10303-21;\n",
                    DataOnly, 1, {{kFormat, "invalid header"}, {kFormat, "DATA; ... ENDSEC; expected"}}, {3}},
        GrammarCase{"header_entity_missing",
                    "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('d'),'2;1');\nFILE_SCHEMA(('S'));\nENDSEC;\n"
                    "DATA;\nENDSEC;\nEND-ISO-10303-21;\n",
                    DataOnly, 1, {{kFormat, "invalid header"}, {kFormat, "DATA; ... ENDSEC; expected"}}, {4}},
        GrammarCase{"missing_semicolon", kHeader + "DATA;\n#1=A(1)\n#2=B(2);\nENDSEC;\nEND-ISO-10303-21;\n",
                    DataOnly, 0, {{kFormat, "#int=entity(...); expected"}}, {9}},
        GrammarCase{"bad_element_in_aggregate", kHeader + "DATA;\n#1=A((1,=));\nENDSEC;\nEND-ISO-10303-21;\n",
                    DataOnly, 0, {{kInvalidAttr, ""}, {kInvalidAttr, ""}}, {8}},
        GrammarCase{"bad_parameter", kHeader + "DATA;\n#1=A(=);\nENDSEC;\nEND-ISO-10303-21;\n", DataOnly, 1,
                    {{kInvalidAttr, ""}, {kFormat, "#int=entity(...); expected"}, {kFormat, "DATA; ... ENDSEC; expected"}},
                    {8}},
        GrammarCase{"nothing_between_equal_and_semicolon", kHeader + "DATA;\n#1=;\nENDSEC;\nEND-ISO-10303-21;\n",
                    DataOnly, 1, {{kFormat, "#int=entity(...); expected"}, {kFormat, "DATA; ... ENDSEC; expected"}},
                    {8}},
        GrammarCase{"reference_without_number", kHeader + "DATA;\n#1=A(#B);\nENDSEC;\nEND-ISO-10303-21;\n",
                    DataOnly, 1,
                    {{kFormat, "#integer expected"}, {kFormat, "#int=entity(...); expected"},
                     {kFormat, "DATA; ... ENDSEC; expected"}},
                    {8}},
        GrammarCase{"bad_anchor_entry",
                    kHeader + "ANCHOR;\n<a>=12;\n<b>=#3;\nENDSEC;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n",
                    HeaderAndData, 0,
                    {{kFormat, "<anchorId>=#int; expected"}, {kFormat, "<anchorId>=#int; expected"},
                     {kFormat, "<anchorId>=#int; expected"}},
                    {8}},
        GrammarCase{"text_after_closing_label", kHeader + "DATA;\nENDSEC;\nEND-ISO-10303-21;\nX\n", DataOnly, 1,
                    {{kFormat, "incorrect ISO label"}}, {10}},
        GrammarCase{"text_before_opening_label", "X\n" + kHeader + "DATA;\nENDSEC;\nEND-ISO-10303-21;\n", DataOnly, 1,
                    {{kFormat, "incorrect ISO label"}}, {1}},
        GrammarCase{"closing_label_missing", kHeader + "DATA;\nENDSEC;\n", DataOnly, 1,
                    {{kFormat, "DATA; ... ENDSEC; expected"}}, {9}},
        // The error rule that takes the error reports, then the end of the
        // input stops the recovery.
        GrammarCase{"end_inside_a_record", kHeader + "DATA;\n#1=A(1,", DataOnly, 1, {{kInvalidAttr, ""}}, {8}},
        GrammarCase{"end_inside_a_record_name", kHeader + "DATA;\n#1=A", DataOnly, 1,
                    {{kFormat, "#int=entity(...); expected"}}, {8}},
        GrammarCase{"end_inside_a_header_list", "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('d'", HeaderOnly, 1,
                    {{kInvalidAttr, ""}}, {3}},
        GrammarCase{"end_inside_the_header", "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('d'),'2;1');\nFILE_NAME(",
                    HeaderOnly, 1, {{kFormat, "invalid header"}}, {4}},
        // The apostrophe without its mate is skipped: abc is a typed
        // parameter without its parenthesis.
        GrammarCase{"end_inside_a_string", kHeader + "DATA;\n#1=A('abc);\n", DataOnly, 1,
                    {{kInvalidAttr, ""}, {kFormat, "DATA; ... ENDSEC; expected"}}, {8}},
        // A number that names no record stops the parse, with a report.
        GrammarCase{"negative_simple_record", kHeader + "DATA;\n#-3=A(1);\nENDSEC;\nEND-ISO-10303-21;\n", DataOnly, 1,
                    {{"Invalid instance number", "-3"}}, {}},
        GrammarCase{"simple_record_number_beyond_int",
                    kHeader + "DATA;\n#4294967297=A(1);\nENDSEC;\nEND-ISO-10303-21;\n", DataOnly, 1,
                    {{"Invalid instance number", "4294967297"}}, {}},
        // "=" "," "=": the second error comes before three tokens were
        // shifted; each discarded token is reported, one line is printed.
        GrammarCase{"errors_close_together_one_line",
                    kHeader + "DATA;\n#1=A((1,=,=));\nENDSEC;\nEND-ISO-10303-21;\n", DataOnly, 0,
                    {{kInvalidAttr, ""}, {kInvalidAttr, ""}, {kInvalidAttr, ""}, {kInvalidAttr, ""}}, {8}},
        GrammarCase{"errors_apart_two_lines",
                    kHeader + "DATA;\n#1=A((1,=));\n#2=B((=));\nENDSEC;\nEND-ISO-10303-21;\n", DataOnly, 0,
                    {{kInvalidAttr, ""}, {kInvalidAttr, ""}, {kInvalidAttr, ""}, {kInvalidAttr, ""}}, {8, 9}},
        GrammarCase{"header_only_stops_after_header", kHeader + "DATA;\n#1=A(=\n", HeaderOnly, 0, {}, {}},
        GrammarCase{"header_only_ignores_missing_data", kHeader, HeaderOnly, 0, {}, {}}),
    [](const ::testing::TestParamInfo<GrammarCase>& info) { return std::string(info.param.name); });

// Nesting in a header list: every level holds stack entries until the
// innermost value is reduced.
std::string NestedDescription(int depth) {
  return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((" + std::string(static_cast<size_t>(depth), '(') + "'x'" +
         std::string(static_cast<size_t>(depth), ')') +
         "),'2;1');\nFILE_NAME($,$,$,$,$,$,$);\nFILE_SCHEMA(('S'));\nENDSEC;\n";
}

TEST(GrammarStack, GrowsBeyondItsFirst200Entries) {
  // 1000 levels need more than 200 entries even at one entry a level, so the stacks must grow.
  ParseOutcome o = ParseText(NestedDescription(1000), HeaderOnly);
  EXPECT_EQ(o.result, 0);
  // The nested list, where the description holds strings.
  ASSERT_EQ(o.reports.size(), 1u);
  EXPECT_EQ(o.reports[0].message, INVALID_ARG_TYP_MSG);
  EXPECT_EQ(o.out, "");
}

TEST(GrammarStack, StopsAt10000EntriesWithTheSyntaxErrorLine) {
  // 6000 levels pass 10000 entries because a level holds more than one. The stop has its own
  // result, 2, and goes to the output alone: no report is made.
  ParseOutcome o = ParseText(NestedDescription(6000), HeaderOnly);
  EXPECT_EQ(o.result, 2);
  EXPECT_EQ(o.liveTexts, 0u);
  EXPECT_TRUE(o.reports.empty());
  EXPECT_EQ(o.out, SyntaxErrorLine(3));
}

// The literals follow one another without a comma, so all n form the first of FILE_NAME's seven
// parameters and stay on the stack until the last one is read.
TEST(GrammarStack, AdjacentStringsTakeOneEntryEach) {
  auto strings = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "'a' ";
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(($),'2;1');\nFILE_NAME(" + s +
           ",$,$,$,$,$,$);\nFILE_SCHEMA(('S'));\nENDSEC;\n";
  };
  // 9000 strings leave room below the limit for the entries around them; 10000 cannot fit, as
  // those others take places too.
  EXPECT_EQ(ParseText(strings(9000), HeaderOnly).result, 0);
  ParseOutcome deep = ParseText(strings(10000), HeaderOnly);
  EXPECT_EQ(deep.result, 2);
  EXPECT_EQ(deep.liveTexts, 0u);
  EXPECT_EQ(CountOf(deep.out, "SYNTAX ERROR"), 1);
}

// A name is appended when its typed value is complete, so in A(B('x')) B comes first and A second.
// The texts end after one header entity; the result is therefore not looked at, just the path.
TEST(GrammarTypedPath, InnermostFirstAndGrowsPast200) {
  std::string header = "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((A(B('x'))),'2;1');\n";
  EXPECT_EQ(ParseText(header, HeaderOnly).typedPath, "/B/A");

  // One append has to grow the buffer by two steps at once: 501 characters do not fit 200 + 201 =
  // 401, but fit 602.
  std::string longName(500, 'T');
  ParseOutcome o = ParseText("ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((" + longName + "('x')),'2;1');\n", HeaderOnly);
  EXPECT_EQ(o.typedPath, "/" + longName);
}

// Each append adds "/" and the name. 150 characters give length 151, which fits the first 200. 100
// more give 252, so one step of 201 is added: 401. 700 more give 953; two steps would reach 803,
// so three are added: 1004.
TEST(GrammarTypedPath, CapacityStepsOf201) {
  // Setting the length is enough for a fresh start because ParseText leaves no buffer behind: it
  // calls ResetTypedPath.
  theStepReadContext.typedPathLength = 0;
  AppendTypedPath(std::string(150, 'a').c_str());
  EXPECT_EQ(theStepReadContext.typedPathCapacity, 200);
  AppendTypedPath(std::string(100, 'b').c_str());
  EXPECT_EQ(theStepReadContext.typedPathCapacity, 401);
  EXPECT_EQ(theStepReadContext.typedPathLength, 252);
  AppendTypedPath(std::string(700, 'c').c_str());
  EXPECT_EQ(theStepReadContext.typedPathCapacity, 1004);
  // Reading the path as a C string also checks that it is still ended by a 0 after growing.
  EXPECT_EQ(std::string(theStepReadContext.typedPath),
            "/" + std::string(150, 'a') + "/" + std::string(100, 'b') + "/" + std::string(700, 'c'));
  ResetTypedPath();
  EXPECT_EQ(theStepReadContext.typedPath, nullptr);
  EXPECT_EQ(theStepReadContext.typedPathCapacity, 0);
}

TEST(GrammarTypedPath, DataSectionStartsWithoutPath) {
  // A typed value in the header leaves a path; "DATA;" starts afresh.
  ParseOutcome o = ParseText(
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((A('x')),'2;1');\nFILE_NAME($,$,$,$,$,$,$);\n"
      "FILE_SCHEMA(('S'));\nENDSEC;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n",
      DataOnly);
  EXPECT_EQ(o.result, 0);
  // ParseText leaves typedPath empty when the length in the context is 0, so this says that the
  // "/A" from the header was dropped.
  EXPECT_EQ(o.typedPath, "");
}

// An input whose refill fails after a given number of blocks, as a refill
// whose allocation fails would.
class BreakingInput : public StepInputSource {
 public:
  BreakingInput(std::string text, int goodReads) : text_(std::move(text)), goodReads_(goodReads) {}
  // Gives -1 at once, in *c and as the result, so text can come through Read alone.
  int GetChar(int* c) override { return *c = -1; }
  int Read(char* buffer, int size) override {
    // Compares the count before it is lowered: with goodReads 2 the first and second call deliver
    // text and the third one raises the error.
    if (goodReads_-- <= 0) LexerFatalError("fatal error - scanner input buffer overflow");
    // The last block is what is left of the text, and its size is 0 once the text is used up.
    size_t n = std::min(static_cast<size_t>(size), text_.size() - pos_);
    std::memcpy(buffer, text_.data() + pos_, n);
    pos_ += n;
    return static_cast<int>(n);
  }

 private:
  std::string text_;
  size_t pos_ = 0;
  int goodReads_;
};

// ParseText is not used here because the exception would pass over its cleanup; setup and release
// are done by hand. The 3000 literals take 11 characters each, 33000 in all, and the blanks after
// them lengthen the text without adding a token.
TEST(Grammar, FatalLexerErrorAbandonsTheParseAndReleasesItsTexts) {
  // Deep enough for the stacks to have grown, with texts on them, when the
  // input breaks down.
  std::string text = "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((";
  for (int i = 0; i < 3000; ++i) text += "'abcdefgh' ";
  text += std::string(20000, ' ');
  reader_test::ReportRecorder recorder;
  reader_test::CoutCapture capture;
  BreakingInput source(text, 2);
  StepReadContext& ctx = theStepReadContext;
  ctx.inputSource = &source;
  ctx.readMode = HeaderOnly;
  ctx.pass = 1;
  RestartLexer();
  size_t before = StepTextLiveCount();
  EXPECT_THROW(Parse(), StepLexerFatal);
  ctx.inputSource = nullptr;
  EXPECT_EQ(StepTextLiveCount(), before);
  ASSERT_EQ(recorder.Reports().size(), 1u);
  // A report's message is the format itself, with "%s" not filled in, which makes it fit for an
  // exact comparison.
  EXPECT_EQ(recorder.Reports()[0].message, "STEP21 lexer fatal error : %s");
  EXPECT_EQ(capture.Text(), "");
  ResetTypedPath();
  ctx.headerStrings.RemoveAll();
  DestroyExchangeStructureAndAnchor(ctx.exchangeStructure);
  ctx.exchangeStructure = nullptr;
}

TEST(Grammar, LookaheadIsRecorded) {
  ParseOutcome o = ParseText(kHeader + "DATA;\nENDSEC;\nEND-ISO-10303-21;\n", DataOnly);
  EXPECT_EQ(o.result, 0);
  // ParseText neither sets nor clears lookaheadToken, so the value comes from the parser.
  EXPECT_EQ(theStepReadContext.lookaheadToken, 0);
}

// The text holds a missing ";" and a bad parameter and then breaks off, so the first run ends amid
// error handling. Stack, counter or lexer state carried over from it could show as a difference in
// the second run.
TEST(Grammar, TwoParsesInARowGiveTheSameOutcome) {
  const std::string text = kHeader + "DATA;\n#1=A(1)\n#2=B(=);\n";
  ParseOutcome a = ParseText(text, DataOnly);
  ParseOutcome b = ParseText(text, DataOnly);
  EXPECT_EQ(a.result, b.result);
  EXPECT_EQ(a.out, b.out);
  ASSERT_EQ(a.reports.size(), b.reports.size());
  for (size_t i = 0; i < a.reports.size(); ++i) EXPECT_EQ(a.reports[i].message, b.reports[i].message);
}

}  // namespace
