// The lexical analyser: token kinds and values, line counting, buffer
// refills and growth, restart, the strict number conversion and the fatal
// error path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader/lexer.h"
#include "reader/reader_test_support.h"
#include "reader/step21_grammar.tab.h"
#include "reader/step_read_context.h"

namespace {

using reader_test::MemoryInput;

// Gives each code a short name so that a failed comparison prints readable token lists. A code
// missing from the switch prints as "?", which none of the expected strings contains, so it fails
// the case instead of passing unnoticed. The names keep near twins apart: .T. prints as TRUE,
// while .TRUE. prints as ENUM(TRUE).
const char* TokenName(int code) {
  switch (code) {
    case EQUAL: return "EQUAL";
    case IDENTIFIER: return "IDENT";
    case DOUBLEconstant: return "REAL";
    case INTEGERconstant: return "INT";
    case ANCHOR: return "ANCHOR";
    case ANCHORidentifier: return "ANCHORID";
    case STRINGliteral: return "STRING";
    case BINARYliteral: return "BINARY";
    case ENUMliteral: return "ENUM";
    case SEMIC: return "SEMIC";
    case LEFTP: return "LEFTP";
    case RIGHTP: return "RIGHTP";
    case COMA: return "COMA";
    case ISO_LABEL: return "ISO_LABEL";
    case END_ISO_LABEL: return "END_ISO_LABEL";
    case HEADER: return "HEADER";
    case ENDSEC: return "ENDSEC";
    case FILE_D: return "FILE_D";
    case FILE_N: return "FILE_N";
    case FILE_S: return "FILE_S";
    case DATA: return "DATA";
    case DIESE: return "DIESE";
    case DOLLAR: return "DOLLAR";
    case EXCL_MARK: return "EXCL_MARK";
    case ASTERIX: return "ASTERIX";
    case TRUE_TOKEN: return "TRUE";
    case FALSE_TOKEN: return "FALSE";
    case UNKNOWN_TOKEN: return "UNKNOWN";
    default: return "?";
  }
}

// These are the codes for which NextToken leaves an allocated text in tokenValue that the caller
// must free. A code missing here would leak its text. A code listed wrongly would make the callers
// use and free a value that does not belong to that token.
bool HasValue(int code) {
  return code == IDENTIFIER || code == DOUBLEconstant || code == INTEGERconstant || code == ANCHORidentifier ||
         code == STRINGliteral || code == BINARYliteral || code == ENUMliteral;
}

// What one pass over an input yields. lines starts from 0 and counts line feeds passed, so
// "A\r\nB\r\n" gives 2 and an input without a line feed gives 0.
struct LexResult {
  std::string tokens;  // "NAME NAME(value) ..."
  int lines = 0;
  int largestAsk = 0;
};

// Cuts input into tokens the way the parser asks for them; the values, which
// the parser would own, are released here.
LexResult Lex(const std::string& input) {
  MemoryInput source(input);
  StepReadContext& ctx = theStepReadContext;
  // The lexer reads through this shared context, so the source must be in place before the restart
  // and the first NextToken.
  ctx.inputSource = &source;
  RestartLexer();
  ctx.lineNumber = 0;
  LexResult r;
  // Code 0 marks the end of the input and ends the loop without adding a name.
  for (int code; (code = NextToken()) != 0;) {
    if (!r.tokens.empty()) r.tokens += ' ';
    r.tokens += TokenName(code);
    if (HasValue(code)) {
      r.tokens += '(';
      r.tokens += ctx.tokenValue;
      r.tokens += ')';
      StepTextFree(ctx.tokenValue);
      // The text is gone once freed, so the shared context must not keep pointing at it.
      ctx.tokenValue = nullptr;
    }
  }
  r.lines = ctx.lineNumber;
  r.largestAsk = source.LargestAsk();
  // source dies with this function while the context lives on, so the pointer is cleared before
  // returning.
  ctx.inputSource = nullptr;
  return r;
}

struct LexCase {
  const char* name;
  std::string input;
  std::string tokens;
  int lines;
};

// Lets the test framework print a failing parameter by its name rather than as raw bytes.
std::ostream& operator<<(std::ostream& os, const LexCase& c) { return os << c.name; }

class LexerTable : public ::testing::TestWithParam<LexCase> {};

TEST_P(LexerTable, TokensValuesAndLines) {
  const LexCase& c = GetParam();
  LexResult r = Lex(c.input);
  EXPECT_EQ(r.tokens, c.tokens);
  EXPECT_EQ(r.lines, c.lines);
}

// A line feed among digits is dropped from the value but still counted: "12\n34.5\n6" is the
// single REAL 1234.56 over 2 lines. Without a decimal point the digits stay apart, so "12\n34" is
// two integers. A plus sign is dropped and a minus is kept only next to its digits: "+5 - 5 -7"
// gives 5, 5, -7. An apostrophe that never closes is skipped and what follows is cut as ordinary
// tokens. The NUL case passes its length of 11 because a plain literal would end at the first NUL.
INSTANTIATE_TEST_SUITE_P(
    Rules, LexerTable,
    ::testing::Values(
        LexCase{"label", "ISO-10303-21;", "ISO_LABEL SEMIC", 0},
        LexCase{"closing_label", "END-ISO-10303-21;\n", "END_ISO_LABEL SEMIC", 1},
        LexCase{"record", "#12=ABC('x',.T.,$,*,(1,2.5E-3));",
                "DIESE INT(12) EQUAL IDENT(ABC) LEFTP STRING('x') COMA TRUE COMA DOLLAR COMA ASTERIX COMA LEFTP "
                "INT(1) COMA REAL(2.5E-3) RIGHTP RIGHTP SEMIC",
                0},
        LexCase{"keywords", "HEADER;ENDSEC DATA ANCHOR FILE_DESCRIPTION FILE_NAME FILE_SCHEMA ! = .F. .U.",
                "HEADER SEMIC ENDSEC DATA ANCHOR FILE_D FILE_N FILE_S EXCL_MARK EQUAL FALSE UNKNOWN", 0},
        LexCase{"keywords_whole_and_upper", "HEADERS DATA1 header FILE_NAMES",
                "IDENT(HEADERS) IDENT(DATA1) IDENT(header) IDENT(FILE_NAMES)", 0},
        LexCase{"signs", "+5 - 5 -7", "INT(5) INT(5) INT(-7)", 0},
        LexCase{"exponent_needs_point", "1E3", "INT(1) IDENT(E3)", 0},
        LexCase{"point_first", ".5 -.5 3.", "REAL(.5) REAL(-.5) REAL(3.)", 0},
        LexCase{"exponent_forms", "1.5E-3 1.E+7 -2.25e10 1.5E", "REAL(1.5E-3) REAL(1.E+7) REAL(-2.25e10) REAL(1.5) IDENT(E)",
                0},
        LexCase{"integer_then_line", "12\n34", "INT(12) INT(34)", 1},
        LexCase{"digits_broken_before_point", "12345\n678.9", "REAL(12345678.9)", 1},
        LexCase{"digits_broken_after_point", "1.\n5E3", "REAL(1.5E3)", 1},
        LexCase{"broken_twice", "12\n34.5\n6", "REAL(1234.56)", 2},
        LexCase{"real_swallows_line_feeds", "1.5\n\n#", "REAL(1.5) DIESE", 2},
        LexCase{"crlf_before_exponent", "1.\r\n5E3,", "REAL(1.5E3) COMA", 1},
        LexCase{"crlf_inside_fraction_with_exponent", "2.5\r\n0E-1", "REAL(2.50E-1)", 1},
        LexCase{"crlf_after_real", "1.5\r\n#", "REAL(1.5) DIESE", 1},
        LexCase{"crlf_lines", "A\r\nB\r\n", "IDENT(A) IDENT(B)", 2},
        LexCase{"comment_only", "/*1.5*/x", "IDENT(x)", 0},
        LexCase{"comment_lines", "/* 12 **\n * / 3.5 'a\n */y", "IDENT(y)", 2},
        LexCase{"comment_does_not_nest", "/* /* */z */", "IDENT(z) ASTERIX", 0},
        LexCase{"comment_open_at_end", "a /* no end\n", "IDENT(a)", 1},
        LexCase{"string_over_lines", "'a\nb'", "STRING('a\nb')", 1},
        LexCase{"string_doubled_apostrophe", "'it''s'", "STRING('it''s')", 0},
        LexCase{"string_protected_apostrophe", "'\\S\\''", "STRING('\\S\\'')", 0},
        LexCase{"string_lone_backslash", "'a\\b' 'c'", "STRING('a\\b') STRING('c')", 0},
        LexCase{"strings_adjacent", "'AB' 'CD'", "STRING('AB') STRING('CD')", 0},
        LexCase{"string_unterminated", "'abc 12", "IDENT(abc) INT(12)", 0},
        LexCase{"string_unterminated_over_lines", "x 'a\nb", "IDENT(x) IDENT(a) IDENT(b)", 1},
        LexCase{"string_empty", "''", "STRING('')", 0},
        LexCase{"string_with_nul", std::string("'a\0b' \0 'c'", 11), "STRING('ab') STRING('c')", 0},
        LexCase{"enumerations", ".ENUM_1. .TRUE. .T. .e.", "ENUM(ENUM_1) ENUM(TRUE) TRUE IDENT(e)", 0},
        LexCase{"binary", "\"0FF\" \"3\"", "BINARY(0FF) BINARY(3)", 0},
        LexCase{"binary_bad_first_digit", "\"4F\"", "INT(4) IDENT(F)", 0},
        LexCase{"anchors", "<> <a-b_1>", "ANCHORID() ANCHORID(a-b_1)", 0},
        LexCase{"skipped_characters", "% & ? @ [ ] \\ _ { } | ~ ` / - . < : \r \x01 \x7f \xff", "", 0},
        LexCase{"empty", "", "", 0}),
    [](const ::testing::TestParamInfo<LexCase>& info) { return std::string(info.param.name); });

// The whole string has to sit in the buffer at once, so the buffer must grow while the token is
// still being matched, without losing bytes or counting its line feed twice.
TEST(Lexer, TokenLongerThanTheBufferIsWhole) {
  std::string body(100000, 'x');
  body[50000] = '\n';
  LexResult r = Lex("A '" + body + "' B");
  EXPECT_EQ(r.tokens, "IDENT(A) STRING('" + body + "') IDENT(B)");
  EXPECT_EQ(r.lines, 1);
  // The buffer doubled from 16384 until the token fitted.
  EXPECT_EQ(LexerBufferSize() % 16384, 0u);
  // With its two apostrophes the string takes 100002 bytes. 65536 is too small, so the third
  // doubling, to 131072, is the least that can hold it.
  EXPECT_GE(LexerBufferSize(), 131072u);
  // Growth does not enlarge the single request: even with the bigger buffer a read asks for 8192
  // bytes at most.
  EXPECT_LE(r.largestAsk, 8192);
}

TEST(Lexer, RefillsAskForAtMost8192Bytes) {
  std::string text;
  // Each record is ten tokens: DIESE, INT, EQUAL, IDENT, LEFTP, REAL, COMA, STRING, RIGHTP and
  // SEMIC, then one line feed. That gives the 200000 tokens and 20000 lines expected below.
  for (int i = 0; i < 20000; ++i) text += "#" + std::to_string(i) + "=A(1.5,'s');\n";
  MemoryInput source(text);
  theStepReadContext.inputSource = &source;
  RestartLexer();
  theStepReadContext.lineNumber = 0;
  int tokens = 0;
  // The count goes up after each token is handled, so the closing 0 is not counted.
  for (int code; (code = NextToken()) != 0; ++tokens)
    if (HasValue(code)) StepTextFree(theStepReadContext.tokenValue);
  theStepReadContext.inputSource = nullptr;
  EXPECT_EQ(tokens, 20000 * 10);
  EXPECT_EQ(theStepReadContext.lineNumber, 20000);
  EXPECT_LE(source.LargestAsk(), 8192);
  // The text is 368890 bytes, and 368890 / 8192 rounds down to 45. At 8192 bytes a time the 45th
  // read still leaves 250 bytes, so at least 46 reads are needed.
  EXPECT_GT(source.Reads(), static_cast<int>(text.size() / 8192));
}

// Only AAA is taken from the first input, so BBB and CCC are still unread when the source changes.
// The next token must be DDD and then the end, with nothing left over from the first input.
TEST(Lexer, RestartDropsWhatTheBufferHeld) {
  MemoryInput first("AAA BBB CCC");
  theStepReadContext.inputSource = &first;
  RestartLexer();
  ASSERT_EQ(NextToken(), IDENTIFIER);
  EXPECT_STREQ(theStepReadContext.tokenValue, "AAA");
  StepTextFree(theStepReadContext.tokenValue);
  MemoryInput second("DDD");
  theStepReadContext.inputSource = &second;
  RestartLexer();
  ASSERT_EQ(NextToken(), IDENTIFIER);
  EXPECT_STREQ(theStepReadContext.tokenValue, "DDD");
  StepTextFree(theStepReadContext.tokenValue);
  EXPECT_EQ(NextToken(), 0);
  theStepReadContext.inputSource = nullptr;
}

// tokenText holds the matched characters alone: the blanks around FOO are left out, the
// apostrophes of 'bar' are kept, and at the end of the input it is empty.
TEST(Lexer, TokenTextIsTheLastMatch) {
  MemoryInput source("  FOO  'bar'");
  theStepReadContext.inputSource = &source;
  RestartLexer();
  ASSERT_EQ(NextToken(), IDENTIFIER);
  EXPECT_STREQ(theStepReadContext.tokenText, "FOO");
  StepTextFree(theStepReadContext.tokenValue);
  ASSERT_EQ(NextToken(), STRINGliteral);
  EXPECT_STREQ(theStepReadContext.tokenText, "'bar'");
  StepTextFree(theStepReadContext.tokenValue);
  EXPECT_EQ(NextToken(), 0);
  EXPECT_STREQ(theStepReadContext.tokenText, "");
  theStepReadContext.inputSource = nullptr;
}

// Punctuation must neither free nor overwrite the previous value, since its owner may pick it up
// only after further tokens were read. Comparing the pointer rather than the text also catches a
// replacement by an equal copy.
TEST(Lexer, TokensWithoutValueLeaveTheValueAlone) {
  MemoryInput source("X ( ) ;");
  theStepReadContext.inputSource = &source;
  RestartLexer();
  ASSERT_EQ(NextToken(), IDENTIFIER);
  char* value = theStepReadContext.tokenValue;
  EXPECT_EQ(NextToken(), LEFTP);
  EXPECT_EQ(NextToken(), RIGHTP);
  EXPECT_EQ(NextToken(), SEMIC);
  EXPECT_EQ(theStepReadContext.tokenValue, value);
  StepTextFree(value);
  theStepReadContext.inputSource = nullptr;
}

// value is what the output holds after the call, also when ok is false: "-3" is refused yet stores
// -3, while a number too large for an int stores -1.
struct AtoiCase {
  const char* text;
  bool ok;
  int value;
};

TEST(Lexer, CheckedAtoi) {
  for (const AtoiCase& c : {AtoiCase{"42", true, 42}, AtoiCase{"0", true, 0}, AtoiCase{"-3", false, -3},
                            AtoiCase{"007", true, 7}, AtoiCase{"2147483647", true, 2147483647},
                            // Beyond an int: refused, not wrapped around to #1.
                            AtoiCase{"2147483648", false, -1}, AtoiCase{"4294967297", false, -1},
                            AtoiCase{"99999999999999999999", false, -1}}) {
    // 12345 is not an expected result, so a call that leaves the output unwritten shows up.
    int v = 12345;
    EXPECT_EQ(CheckedAtoi(c.text, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  // A null text is the one refusal here that leaves the output alone: it reports on stderr,
  // returns false and v keeps its 99.
  int v = 99;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(CheckedAtoi(nullptr, &v));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("AssertionFailed:str!=0"), std::string::npos);
  EXPECT_EQ(v, 99);
}

TEST(TokenTexts, LengthsAndJoinsFromTheRight) {
  // The count covers texts from the whole process, so the checks below compare with this start
  // value rather than with 0.
  const size_t before = StepTextLiveCount();
  char* a = StepTextAlloc("'ab'", 4);
  EXPECT_EQ(StepTextLength(a), 4u);
  // Only the first 5 characters are copied and then terminated, so the text need not end where the
  // token does.
  char* b = StepTextAlloc("'cde'xyz", 5);
  EXPECT_STREQ(b, "'cde'");
  // The join takes over its second argument and leaves the first with the caller. So a is freed
  // here and b is not, and b must not be used again.
  char* ab = StepTextPrepend(a, b);
  StepTextFree(a);
  EXPECT_STREQ(ab, "'ab''cde'");
  EXPECT_EQ(StepTextLength(ab), 9u);
  // A chain of joins the way adjacent literals reduce, last one first.
  std::string expected = ab;
  // joined now owns the text, and the first round of the loop consumes it, so ab must not be
  // touched after this.
  char* joined = ab;
  for (int i = 0; i < 2000; ++i) {
    std::string piece = "'" + std::to_string(i) + "'";
    char* front = StepTextAlloc(piece.data(), piece.size());
    joined = StepTextPrepend(front, joined);
    StepTextFree(front);
    expected = piece + expected;
  }
  EXPECT_EQ(std::string(joined), expected);
  EXPECT_EQ(StepTextLength(joined), expected.size());
  // The 2000 front pieces were freed and each older join was consumed by the next, which leaves
  // one live text.
  EXPECT_EQ(StepTextLiveCount(), before + 1);
  // The last piece put in front was '1999', so the first three characters are the apostrophe, 1
  // and 9.
  StepTextShorten(joined, 3);
  EXPECT_STREQ(joined, "'19");
  StepTextFree(joined);
  EXPECT_EQ(StepTextLiveCount(), before);
}

// An input that breaks down after its first block, the way an allocation
// failure inside a refill would.
class FailingInput : public StepInputSource {
 public:
  int GetChar(int* c) override { return *c = -1; }
  // The first block is filled entirely with one letter, so the identifier has not ended when the
  // block does and the lexer must ask again. That second call raises the fatal error in the middle
  // of a token.
  int Read(char* buffer, int size) override {
    if (calls_++ == 0) {
      std::memset(buffer, 'a', static_cast<size_t>(size));
      return size;
    }
    // This call leaves by exception, so no value is returned on this path.
    LexerFatalError("fatal error - scanner input buffer overflow");
  }

 private:
  int calls_ = 0;
};

TEST(Lexer, FatalErrorReportsAndLeavesByException) {
  reader_test::ReportRecorder recorder;
  FailingInput source;
  theStepReadContext.inputSource = &source;
  RestartLexer();
  // The error count is compared with its value before the read, so errors counted earlier do not
  // disturb the check.
  int before = theStepReadContext.errorCount;
  // Before any instance the report's text is its detail alone.
  DXSdaiAppInstance* current = theStepReadContext.currentInstance;
  theStepReadContext.currentInstance = nullptr;
  // EXPECT rather than ASSERT: if nothing is thrown, the test still goes on to restore the current
  // instance and clear the source.
  EXPECT_THROW(NextToken(), StepLexerFatal);
  theStepReadContext.currentInstance = current;
  theStepReadContext.inputSource = nullptr;
  ASSERT_EQ(recorder.Reports().size(), 1u);
  // message keeps the format with its %s unfilled, while text carries the detail that belongs
  // there.
  EXPECT_EQ(recorder.Reports()[0].message, "STEP21 lexer fatal error : %s");
  EXPECT_EQ(recorder.Reports()[0].text, "fatal error - scanner input buffer overflow");
  EXPECT_EQ(theStepReadContext.errorCount, before + 1);
  // The next pass starts clean.
  MemoryInput next("OK");
  // The failed pass left an unfinished run of letters behind. The restart must discard it, or the
  // token would not be exactly OK.
  theStepReadContext.inputSource = &next;
  RestartLexer();
  ASSERT_EQ(NextToken(), IDENTIFIER);
  EXPECT_STREQ(theStepReadContext.tokenValue, "OK");
  StepTextFree(theStepReadContext.tokenValue);
  theStepReadContext.inputSource = nullptr;
}

}  // namespace
