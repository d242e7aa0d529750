/*
 * Checks the decoder of quoted exchange-file strings, mostly by running tables of raw literals
 * through it and comparing result code, UTF-8 text, raw flag and reports. The fixture puts a
 * collecting callback in the global report hook, so what the decoder reports lands in a shared
 * list that a test clears before each call it wants to judge. The same literals go through the
 * wide-string and the SDAI-string overloads, and a further table holds the short way for simple
 * literals against the general decoder. The last tests cover the reader's entry forms and the
 * Latin-1 helpers.
 */
#include "codec/step_string_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/simple_literal.h"
#include "reader/reporter.h"
#include "reader/step_read_context.h"

namespace {

// The message stays a bare pointer so that its identity can be compared with the library's
// constant; the detail is copied, so it doesn't depend on the caller's buffer after the callback
// returns.
struct Report {
  const char* message;
  std::string text;
};
std::vector<Report> g_reports;

void Collect(const char* message, const char* text, int) { g_reports.push_back({message, text ? text : ""}); }

// Reports of the decoder go to a callback; with no current instance their
// text is the detail alone.
class CodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_reports.clear();
    // The old callback must be saved before the next line overwrites it, or TearDown would have
    // nothing to restore.
    saved_ = KIVDXSDMStepUserFunc;
    KIVDXSDMStepUserFunc = Collect;
    theStepReadContext.currentInstance = nullptr;
    theStepReadContext.errorCount = 0;
  }
  // Runs after a failed assertion too, so neither the collecting callback nor errors provoked on
  // purpose carry over into later tests.
  void TearDown() override {
    KIVDXSDMStepUserFunc = saved_;
    theStepReadContext.errorCount = 0;
  }
  KIVDXSDMStepUserFuncType saved_ = nullptr;
};

struct DecodeCase {
  const char* raw;
  // With true the directives and doubled quotes stay as written and success is S_FALSE; line
  // breaks are still dropped and Latin-1 bytes still become UTF-8.
  bool keep;
  long code;
  const char* utf8;    // expected result
  const char* report;  // detail of the expected report, or null
};

const char* const kArbitrary = "\\X\\ arbitrary conversion failed.";
const char* const kLength = "\\X2\\ or \\X4\\ wrong extended length.";
const char* const kExtended = "\\X2\\ or \\X4\\ extended conversion failed.";

// Malformed quoting fails without a report, while a bad directive gives E_FAIL, one report, and
// the text from that directive on left undecoded. Worked values: \S\a adds 0x80 to 'a' (0x61),
// giving 0xE1, in UTF-8 C3 A1; \X2\D83DDE00 is a surrogate pair that joins to U+1F600, the same
// character as \X4\0001F600.
const DecodeCase kCases[] = {
    {"''", false, S_OK, "", nullptr},
    {"'", false, E_UNEXPECTED, "", nullptr},
    {"", false, E_UNEXPECTED, "", nullptr},
    {"abc", false, E_INVALIDARG, "", nullptr},
    {"'abc", false, E_INVALIDARG, "", nullptr},
    {"abc'", false, E_INVALIDARG, "", nullptr},
    {"'plain text'", false, S_OK, "plain text", nullptr},
    {"'it''s'", false, S_OK, "it's", nullptr},
    {"''''''", false, S_OK, "''", nullptr},
    {"'a\\\\b'", false, S_OK, "a\\b", nullptr},
    // The backslash left of a pair starts no directive.
    {"'\\\\X\\E9'", false, S_OK, "\\X\\E9", nullptr},
    {"'\\X\\E9'", false, S_OK, "\xC3\xA9", nullptr},
    {"'\\X\\e9'", false, S_OK, "\xC3\xA9", nullptr},
    {"'\\X\\G1'", false, E_FAIL, "\\X\\G1", kArbitrary},
    {"'\\X\\+9'", false, E_FAIL, "\\X\\+9", kArbitrary},
    {"'\\X\\ 9'", false, E_FAIL, "\\X\\ 9", kArbitrary},
    // What was decoded before a failing directive stays decoded.
    {"'\\X\\E9 \\X\\G1 \\S\\a'", false, E_FAIL, "\xC3\xA9 \\X\\G1 \\S\\a", kArbitrary},
    {"'\\S\\a'", false, S_OK, "\xC3\xA1", nullptr},
    {"'\\X2\\00E9\\X0\\'", false, S_OK, "\xC3\xA9", nullptr},
    {"'\\X2\\00E900E8\\X0\\z'", false, S_OK, "\xC3\xA9\xC3\xA8z", nullptr},
    {"'\\X2\\D83DDE00\\X0\\'", false, S_OK, "\xF0\x9F\x98\x80", nullptr},
    {"'\\X2\\\\X0\\x'", false, S_OK, "x", nullptr},
    {"'\\X2\\00E\\X0\\'", false, E_FAIL, "\\X2\\00E\\X0\\", kLength},
    {"'\\X2\\00G9\\X0\\'", false, E_FAIL, "\\X2\\00G9\\X0\\", kExtended},
    {"'\\X4\\0001F600\\X0\\'", false, S_OK, "\xF0\x9F\x98\x80", nullptr},
    {"'\\X4\\001F600\\X0\\'", false, E_FAIL, "\\X4\\001F600\\X0\\", kLength},
    // No terminator at all: reported, nothing read past the string.
    {"'\\X2\\00E9'", false, E_FAIL, "\\X2\\00E9", kLength},
    {"'\\X2\\'", false, E_FAIL, "\\X2\\", kLength},
    {"'ab\\X4\\0001F600'", false, E_FAIL, "ab\\X4\\0001F600", kLength},
    // A produced backslash is not the start of a directive.
    {"'\\X\\5C'", false, S_OK, "\\", nullptr},
    {"'\\X\\5CS\\a'", false, S_OK, "\\S\\a", nullptr},
    {"'\\N\\'", false, S_OK, "\\N\\", nullptr},
    {"'\\F\\'", false, S_OK, "\\F\\", nullptr},
    {"'ab\\X'", false, S_OK, "ab\\X", nullptr},
    {"'\\S\\'", false, S_OK, "\\S\\", nullptr},
    {"'\\X\\E'", false, S_OK, "\\X\\E", nullptr},
    {"'\\Xyz'", false, S_OK, "\\Xyz", nullptr},
    // Code-page directives are dropped; what follows one is decoded.
    {"'\\PA\\abc'", false, S_OK, "abc", nullptr},
    {"'\\PA\\\\S\\a'", false, S_OK, "\xC3\xA1", nullptr},
    {"'\\PA\\\\PB\\\\X\\E9'", false, S_OK, "\xC3\xA9", nullptr},
    {"'a\r\nb\nc'", false, S_OK, "abc", nullptr},
    {"'\\X2\\00\r\nE9\\X0\\'", false, S_OK, "\xC3\xA9", nullptr},
    // Bytes of the file: UTF-8 where valid, Latin-1 otherwise.
    {"'caf\xC3\xA9'", false, S_OK, "caf\xC3\xA9", nullptr},
    {"'caf\xE9'", false, S_OK, "caf\xC3\xA9", nullptr},
    {"'\xC3\xA9\xE9''\xFF'", false, S_OK, "\xC3\xA9\xC3\xA9'\xC3\xBF", nullptr},
    {"'it''s \\X\\E9'", true, S_FALSE, "it''s \\X\\E9", nullptr},
    {"'a\r\n''b'", true, S_FALSE, "a''b", nullptr},
    {"'\xE9\\S\\a'", true, S_FALSE, "\xC3\xA9\\S\\a", nullptr},
};

std::string Printable(const char* s) {
  std::string out;
  for (const char* p = s; *p; ++p) {
    // Where char is signed, a byte such as 0xE9 would otherwise be negative and print with its
    // sign extended, overrunning the four characters of "<E9>".
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "<%02X>", c);
      out += buf;
    } else {
      out.push_back(*p);
    }
  }
  return out;
}

TEST_F(CodecTest, DecodesTheTable) {
  for (const DecodeCase& c : kCases) {
    SCOPED_TRACE(Printable(c.raw));
    g_reports.clear();
    // Starts non-empty so that the cases expecting "" prove the output is replaced, on failure as
    // well.
    KIVUnicodeString u("left over");
    EXPECT_EQ(DecodeRawStepString(c.raw, u, c.keep), c.code);
    EXPECT_EQ(u.ToUtf8(), c.utf8);
    if (c.report) {
      // ASSERT rather than EXPECT, since the next lines index the first report; a failure here
      // ends the whole table.
      ASSERT_EQ(g_reports.size(), 1u);
      // Compares addresses, not characters: the callback must receive the constant itself.
      EXPECT_EQ(g_reports[0].message, INVALID_FORMAT_MSG);
      EXPECT_EQ(g_reports[0].text, c.report);
    } else {
      EXPECT_TRUE(g_reports.empty());
    }

    g_reports.clear();
    DXSdaiString s;
    EXPECT_EQ(DecodeRawStepString(c.raw, s, c.keep), c.code);
    // Even a rejected literal leaves an empty string, not a null one.
    EXPECT_FALSE(s.IsNull());
    EXPECT_EQ(s.Utf8(), c.utf8);
    EXPECT_EQ(s.IsRaw(), c.code == S_FALSE);
    EXPECT_EQ(g_reports.size(), c.report ? 1u : 0u);
  }
}

TEST_F(CodecTest, NullInputIsInvalid) {
  KIVUnicodeString u("x");
  EXPECT_EQ(DecodeRawStepString(nullptr, u, false), E_INVALIDARG);
  EXPECT_TRUE(u.IsEmpty());
  DXSdaiString s("x");
  // The flag is set beforehand to show that a null input clears it along with the text, even in
  // keep mode.
  s.SetRaw(true);
  EXPECT_EQ(DecodeRawStepString(nullptr, s, true), E_INVALIDARG);
  EXPECT_EQ(s, "");
  EXPECT_FALSE(s.IsRaw());
}

TEST_F(CodecTest, FailuresAreCountedAsErrors) {
  KIVUnicodeString u;
  DecodeRawStepString("'\\X2\\00E9'", u, false);
  DecodeRawStepString("'\\X\\ZZ'", u, false);
  EXPECT_EQ(theStepReadContext.errorCount, 2);
}

TEST_F(CodecTest, ResultCodesAreThoseOfHresult) {
  EXPECT_EQ(S_OK, 0);
  EXPECT_EQ(S_FALSE, 1);
  // The cast compares the 32-bit pattern whatever the width of long. The sign checks below are
  // separate because 0x80004005 held in a 64-bit long would pass here and yet be positive.
  EXPECT_EQ(static_cast<uint32_t>(E_INVALIDARG), 0x80070057u);
  EXPECT_EQ(static_cast<uint32_t>(E_UNEXPECTED), 0x8000FFFFu);
  EXPECT_EQ(static_cast<uint32_t>(E_FAIL), 0x80004005u);
  EXPECT_LT(E_FAIL, 0);
  EXPECT_LT(E_INVALIDARG, 0);
  EXPECT_LT(E_UNEXPECTED, 0);
}

// The short way must give what the general decoder gives, flag included.
TEST_F(CodecTest, ShortWayAgreesWithGeneralDecoder) {
  struct Input {
    const char* raw;
    bool keep;
    bool simple;  // expected to take the short way
  };
  // A backslash rules out the short way unless the text is kept raw. A line break is accepted,
  // except where removing it would join bytes into one UTF-8 character, as C3 and A9 do. Invalid
  // sequences (a surrogate, a value past U+10FFFF, an overlong form) are still taken, and must
  // match the general result byte for byte.
  const Input inputs[] = {
      {"''", false, true},
      {"'plain text'", false, true},
      {"'it''s'", false, true},
      {"''''''", false, true},
      {"'''''''", false, true},
      {"'a'b'", false, true},
      {"'caf\xC3\xA9'", false, true},
      {"'caf\xE9'", false, true},
      {"'\xC3''\xA9'", false, true},
      {"'\xED\xA0\x80 \xF4\x90\x80\x80 \xC0\xAF'", false, true},
      {"'\xF0\x9F\x98\x80'", false, true},
      {"'it''s \\X\\E9'", true, true},
      {"'\xE9\\S\\a'", true, true},
      {"'a\r\nb'", false, true},
      {"'a\nb'", true, true},
      {"'it''s\n''a'", false, true},
      {"'\xC3\n\xA9'", false, false},
      {"'\\S\\a'", false, false},
      {"'a\\\\b'", false, false},
      {"''x", false, false},
      {"'", false, false},
  };
  for (const Input& in : inputs) {
    SCOPED_TRACE(Printable(in.raw));
    KIVUnicodeString general;
    long generalCode = DecodeRawStepString(in.raw, general, in.keep);
    DXSdaiString expected;
    expected = general;
    // The wide string's result carries rawness only in the return code, so the expected flag is
    // derived from it.
    expected.SetRaw(generalCode == S_FALSE);

    // A taken literal must replace this text; a refused one must leave it untouched.
    DXSdaiString fast("stale");
    long fastCode = 0;
    bool taken = DecodeSimpleStepLiteral(in.raw, std::strlen(in.raw), fast, in.keep, &fastCode);
    EXPECT_EQ(taken, in.simple);
    if (taken) {
      EXPECT_EQ(fastCode, generalCode);
      EXPECT_EQ(fast, expected);
      EXPECT_EQ(fast.IsRaw(), expected.IsRaw());
    } else {
      EXPECT_EQ(fast, "stale");
    }

    // The ordinary entry must give the same result whichever way it goes.
    DXSdaiString viaEntry;
    EXPECT_EQ(DecodeRawStepString(in.raw, viaEntry, in.keep), generalCode);
    EXPECT_EQ(viaEntry, expected);
    EXPECT_EQ(viaEntry.IsRaw(), expected.IsRaw());
  }
}

TEST_F(CodecTest, ReaderFormsFollowTheMode) {
  char plain[] = "'it''s \\X\\E9'";
  DXSdaiString s;
  DecodeDXSDMStepString(plain, s, 0, nullptr);
  EXPECT_EQ(s, "it's \xC3\xA9");
  EXPECT_FALSE(s.IsRaw());
  // Reuses s, so the kept form must replace the decoded text and turn the flag on.
  DecodeDXSDMStepString(plain, s, 1, nullptr);
  EXPECT_EQ(s, "it''s \\X\\E9");
  EXPECT_TRUE(s.IsRaw());

  // Short and long character forms (the copy goes to the heap past 100 bytes).
  for (size_t length : {10u, 97u, 98u, 99u, 100u, 500u}) {
    std::string body(length, 'a');
    body += "\\X\\E9";
    // Quotes and directive add seven characters: 10 gives a literal of 17, 500 one of 507, one on
    // each side of the limit.
    KIVUnicodeString raw(("'" + body + "'").c_str());
    DXSdaiString out;
    DecodeDXSDMStepString(raw, out, 0);
    EXPECT_EQ(out.Utf8(), std::string(length, 'a') + "\xC3\xA9");
    DecodeDXSDMStepString(raw, out, 1);
    EXPECT_EQ(out.Utf8(), body);
    EXPECT_TRUE(out.IsRaw());
  }
}

TEST(Latin1Test, ConvertsEachByte) {
  struct ByteCase {
    unsigned char byte;
    std::vector<unsigned char> utf8;
  };
  // Sits on the edges where the encoding changes: 0x7F is the last single byte, and the lead byte
  // goes from C2 to C3 between 0xBF and 0xC0. For 0xE9 the top two bits give C3 and the low six
  // give A9.
  const ByteCase cases[] = {
      {0x41, {0x41}}, {0x00, {0x00}}, {0x7F, {0x7F}}, {0x80, {0xC2, 0x80}},
      {0xA0, {0xC2, 0xA0}}, {0xBF, {0xC2, 0xBF}}, {0xC0, {0xC3, 0x80}}, {0xE9, {0xC3, 0xA9}}, {0xFF, {0xC3, 0xBF}},
  };
  for (const ByteCase& c : cases) {
    // The byte already present must survive, which shows that the helper appends.
    std::vector<unsigned char> out{0x21};
    ConvertLatin1ByteToUTF8(c.byte, out);
    std::vector<unsigned char> expected{0x21};
    expected.insert(expected.end(), c.utf8.begin(), c.utf8.end());
    EXPECT_EQ(out, expected) << static_cast<int>(c.byte);
  }
}

TEST(Latin1Test, ConvertsTextAndAppends) {
  // The closing 0 ends the text and isn't copied to the output.
  unsigned char text[] = {'c', 'a', 'f', 0xE9, ' ', 0xA0, 0};
  std::vector<unsigned char> out{'>'};
  ConvertFromLatin1ToUTF8(text, out);
  const std::vector<unsigned char> expected{'>', 'c', 'a', 'f', 0xC3, 0xA9, ' ', 0xC2, 0xA0};
  EXPECT_EQ(out, expected);
  // A null text appends nothing and leaves the earlier output as it was.
  ConvertFromLatin1ToUTF8(nullptr, out);
  EXPECT_EQ(out, expected);
}

}  // namespace
