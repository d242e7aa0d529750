// Conversion of simple parameters and their storing into attributes.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/step_string_codec.h"
#include "data_test_support.h"
#include "reader/data_actions.h"

namespace {

using data_test::DataReadTest;
using data_test::ReportLog;
using data_test::Value;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Checks how the text of a simple parameter becomes a value, first by calling the converters
// directly and then through whole reads of small files. The conversion tests use the C library and
// the string decoder as their reference, while binaries and logicals have fixed tables. For stored
// values, a table replaces one parameter of a valid SCALARS record at a time and compares the
// return code, the stored text and the reports. The remaining tests cover references, surplus and
// missing parameters, redeclared attributes and the trace output.
uint64_t Bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// --- numbers: the results of atol and atof, for every text they define ---

TEST(DataConversionTest, IntegersAreWhatAtolGives) {
  // atol stops at the first character that doesn't fit, so "2.9" gives 2, "1E5" gives 1 and "+-5"
  // gives 0. The two neighbours 9223372036854775807 and 9223372036854775808 lie on either side of
  // the limit of a 64-bit long.
  const char* texts[] = {"0",       "42",         "-7",  "+5",   "007", "2.9", "-2.9", "9223372036854775807",
                         "123456789012345678", "1234567890123456789", "99999999999999999999999", "-99999999999999999999999",
                         "'12'",    ".T.",        "",    "1E5",  "12abc", "RED", "-",    "+",
                         "+-5",     "-+5",        "--5", "-9223372036854775808", "9223372036854775808", "-0"};
  ReportLog log;
  for (const char* t : texts) {
    // Drops the reports of the previous text and takes over the current counters, from which the
    // log tells an error from a warning.
    log.Clear();
    DXSdaiPrimitiveH v = ConvertSimpleValue(t, sdaiINTEGER);
    EXPECT_EQ(theStepReadContext.lastValueText, t);
    // strtol sets errno on overflow but doesn't clear it on success, so without this reset one
    // text out of range would mark the later ones too. strtol is used because atol has no way to
    // signal overflow.
    errno = 0;
    std::strtol(t, nullptr, 10);
    if (errno == ERANGE) {
      // atol's result is undefined beyond a long: an error, and no value.
      EXPECT_FALSE(v.exists()) << t;
      EXPECT_EQ(log.Summary(), std::string("E:") + UNKNOWN_TYPE_MSG) << t;
      continue;
    }
    // Text without a number, such as "" or "RED", is no failure here: it must give an integer of 0
    // and no report.
    ASSERT_EQ(v.Type(), sdaiINTEGER) << t;
    EXPECT_EQ(v.GetInteger(), std::atol(t)) << t;
    EXPECT_EQ(log.Summary(), "") << t;
  }
}

// Overflow and underflow differ: 1.E400 becomes infinite and is refused, but 1.E-400 becomes 0,
// which is finite and is stored. 1.7976931348623158E308 still rounds to the largest double, while
// 1.8E308 doesn't. atof also takes "0X1P3" as hexadecimal, which is 8.
TEST(DataConversionTest, RealsAreWhatAtofGives) {
  // Every form the lexer hands over (digits, a point, a sign, an exponent),
  // the ranges where strtod overflows or underflows, and texts of other kinds.
  const char* texts[] = {"0.",         "1.",         "-0.",          "+2.5",         "1.5E-3",        "1.5e+3",
                         "3",          "-3",         "2.",           "0.1",          "123456789.123456789",
                         "1.E308",     "1.8E308",    "-1.8E308",     "1.E400",       "1.E-400",       "-1.E-400",
                         "4.9E-324",   "2.4E-324",   "2.2250738585072011E-308",    "2.2250738585072014E-308",
                         "1.7976931348623157E308",   "1.7976931348623158E308",     "1.E",           "1.E+",
                         "9007199254740993.",        "0.30000000000000004",        "'2.5'",         ".T.",
                         "INF",        "NAN",        "",             "0X1P3",        "12abc",         "1.2.3"};
  ReportLog log;
  for (const char* t : texts) {
    log.Clear();
    DXSdaiPrimitiveH v = ConvertSimpleValue(t, sdaiREAL);
    double expected = std::atof(t);
    if (!std::isfinite(expected)) {
      // Beyond a double (or INF and NAN, which an enumeration can spell): no
      // file can hold the value, so it is an error and none is stored.
      EXPECT_FALSE(v.exists()) << t;
      EXPECT_EQ(log.Summary(), std::string("E:") + UNKNOWN_TYPE_MSG) << t;
      continue;
    }
    ASSERT_EQ(v.Type(), sdaiREAL) << t;
    // The bits are compared because == holds 0. and -0. to be equal: -1.E-400 underflows to -0.
    // and must keep its sign.
    EXPECT_EQ(Bits(v.GetReal()), Bits(expected)) << t << " gives " << v.GetReal() << ", atof " << expected;
    EXPECT_EQ(log.Summary(), "") << t;
  }
}

TEST(DataConversionTest, RandomRealTokensAreWhatAtofGives) {
  // A fixed seed repeats the same tokens on each run with the same library, so a failure can be
  // reproduced.
  std::mt19937_64 random(21);
  std::uniform_int_distribution<int> digitCount(1, 25);
  std::uniform_int_distribution<int> digit(0, 9);
  // Reaches past the range of a double, about 1E308 upwards, so that overflow and underflow both
  // occur among the tokens.
  std::uniform_int_distribution<int> exponent(-340, 340);
  // Four equal outcomes: a quarter of the tokens get a minus, a quarter a plus, half no sign, and
  // three in four an exponent.
  std::uniform_int_distribution<int> coin(0, 3);
  for (int n = 0; n < 20000; ++n) {
    std::string t;
    int sign = coin(random);
    if (sign == 0) t += '-';
    if (sign == 1) t += '+';
    for (int i = digitCount(random); i > 0; --i) t += static_cast<char>('0' + digit(random));
    t += '.';
    // Gives 0, 6, 12 or 18 digits after the point. With up to 25 before it, many tokens have more
    // digits than a double can hold, so the rounding is tested as well.
    for (int i = coin(random) * 6; i > 0; --i) t += static_cast<char>('0' + digit(random));
    if (coin(random) != 0) t += "E" + std::to_string(exponent(random));
    DXSdaiPrimitiveH v = ConvertSimpleValue(t.c_str(), sdaiREAL);
    const double expected = std::atof(t.c_str());
    if (!std::isfinite(expected)) {
      ASSERT_FALSE(v.exists()) << t;
      continue;
    }
    // ASSERT ends the test at the first difference instead of printing thousands of them.
    ASSERT_EQ(Bits(v.GetReal()), Bits(expected)) << t;
  }
}

// Just ".T." is true, and the match is case-sensitive, so ".t." is false. ".U." is 2 as a logical
// but false as a boolean. Other texts still give a value of the requested type, false or 0, and
// not an empty one.
TEST(DataConversionTest, BooleansAndLogicals) {
  struct Case {
    const char* text;
    bool boolean;
    int logical;
  } cases[] = {{".T.", true, 1}, {".F.", false, 0}, {".U.", false, 2}, {"T", false, 0}, {".t.", false, 0}, {"", false, 0}};
  for (const Case& c : cases) {
    DXSdaiPrimitiveH b = ConvertSimpleValue(c.text, sdaiBOOLEAN);
    EXPECT_EQ(b.Type(), sdaiBOOLEAN);
    EXPECT_EQ(b.GetBoolean().Value(), c.boolean) << c.text;
    DXSdaiPrimitiveH l = ConvertSimpleValue(c.text, sdaiLOGICAL);
    EXPECT_EQ(l.Type(), sdaiLOGICAL);
    EXPECT_EQ(l.GetLogical().Value(), c.logical) << c.text;
  }
}

// The decoder itself is the reference, so this proves that both agree, not that a given decoding
// is right. Texts without quotes or with an unclosed one belong here too: they must still give a
// string value.
TEST(DataConversionTest, StringsDecodeAsTheStringDecoderDoes) {
  const char* texts[] = {"'abc'",   "''",         "'it''s'",       "''''''",      "'caf\xC3\xA9'", "'caf\xE9'",
                         "'a\\\\b'", "'\\X\\E9'",  "'\\X2\\00E9\\X0\\'", "'line\nfeed'", "'cr\r\nlf'",   "'a''''b'",
                         "abc",     "'",          "'unclosed",     "'\\S\\a'",    "'''x'''"};
  for (const char* t : texts) {
    DXSdaiPrimitiveH v = ConvertSimpleValue(t, sdaiSTRING);
    ASSERT_EQ(v.Type(), sdaiSTRING) << t;
    DXSdaiString expected;
    // The decoder takes a writable buffer, and the texts are string literals, which must not be
    // written to.
    std::string copy = t;
    DecodeDXSDMStepString(&copy[0], expected, 0, nullptr);
    EXPECT_EQ(std::string(v.StringView()), expected.Utf8()) << t;
    EXPECT_FALSE(v.StringIsRaw()) << t;
  }
}

// The first character must be 0 and the hex digits after it are read in pairs: "00123" gives 01
// and 23. Another first character is an error, but the digits are still decoded, so "3FF" gives FF
// along with the report.
TEST(DataConversionTest, Binaries) {
  struct Case {
    const char* text;
    std::vector<unsigned char> bytes;
    bool error;
  } cases[] = {
      {"0", {}, false},
      {"0FF", {0xFF}, false},
      {"00123", {0x01, 0x23}, false},
      {"3FF", {0xFF}, true},
      // A lone last digit is the high half of a last byte.
      {"0F", {0xF0}, false},
      {"0FFA", {0xFF, 0xA0}, false},
      {"1", {}, true},
  };
  for (const Case& c : cases) {
    ReportLog log;
    DXSdaiBinary b = DecodeBinary(c.text);
    EXPECT_EQ(b.Bytes(), c.bytes) << c.text;
    EXPECT_EQ(log.Summary(), c.error ? "E:Unknown DXSDAI type" : "") << c.text;
    if (c.error) {
      EXPECT_NE(log.reports[0].text.find("Binary does not start with 0"), std::string::npos);
    }
    // This decodes the text again and may report again, so the summary has to be checked before
    // it.
    EXPECT_EQ(ConvertSimpleValue(c.text, sdaiBINARY).GetBinary(), DXSdaiBinary(c.bytes.data(), c.bytes.size()));
  }
}

// A type code that the converter doesn't handle gives a value that doesn't exist, even though "1"
// would read as a number.
TEST(DataConversionTest, OtherCodesGiveNoValue) {
  for (int code : {0, 7, 8, 10, 11})
    EXPECT_FALSE(ConvertSimpleValue("1", code).exists()) << code;
}

// The index counts from 0 in the order of AddElement. An unlisted item and a null type both give
// -1, so callers can use one check for the two.
TEST(DataConversionTest, EnumerationItemsAreFoundIgnoringCase) {
  DXSdaiEnumerationType type;
  type.AddElement("red");
  type.AddElement("green");
  EXPECT_EQ(FindEnumIndex(&type, "RED"), 0);
  EXPECT_EQ(FindEnumIndex(&type, "Green"), 1);
  EXPECT_EQ(FindEnumIndex(&type, "PURPLE"), -1);
  EXPECT_EQ(FindEnumIndex(nullptr, "RED"), -1);
}

// --- values stored through a read ---

// SCALARS(i, r, b, l, s, bin, e, ref) with one parameter replaced.
struct StoreCase {
  int position;  // 1-based parameter of SCALARS
  const char* attribute;
  const char* parameter;
  const char* stored;  // the stored value as Part 21 text, "$" for none
  // In the order of delivery, since a parameter can cause two reports, as the last row of the
  // table does.
  const char* reports;
};

std::ostream& operator<<(std::ostream& os, const StoreCase& c) { return os << c.attribute << "=" << c.parameter; }

class DataStoreTest : public DataReadTest, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(DataStoreTest, StoresByTheAttributeType) {
  const StoreCase& c = GetParam();
  // Each default fits its attribute, so the reports of a row come from the replaced parameter
  // alone.
  std::vector<std::string> p = {"1", "2.5", ".T.", ".F.", "'x'", "\"0FF\"", ".RED.", "#1"};
  // position counts from 1: 7 replaces the element at index 6, ".RED.", which belongs to e.
  p[static_cast<size_t>(c.position - 1)] = c.parameter;
  std::string list;
  for (const std::string& s : p) list += (list.empty() ? "" : ",") + s;
  // #3 stands after the record that may refer to it, so the row with "#3" is a forward reference,
  // while #99 isn't defined at all.
  int code = Read("#1=POINT(0.,0.);\n#2=SCALARS(" + list + ");\n#3=POINT(1.,1.);");
  // An error of the second pass makes the read end with 1.
  EXPECT_EQ(code, std::string(c.reports).find("E:") == std::string::npos ? 0 : 1);
  EXPECT_EQ(Text(2, c.attribute), c.stored);
  EXPECT_EQ(log_.Summary(), c.reports);
}

// A wrong kind is converted with a warning where a number or string can be made of it: "2.9"
// stores 2, and "'12'" stores 0 because the conversion stops at the quote. Enumerations and
// references store nothing instead. "$" and "*" leave the attribute unset without a report, and
// ".U." for a boolean silently becomes .F.
const StoreCase kStoreCases[] = {
    {1, "i", "3", "3", ""},
    {1, "i", "-7", "-7", ""},
    {1, "i", "2.9", "2", "W:Invalid argument type"},
    {1, "i", "'12'", "0", "W:Invalid argument type"},
    {1, "i", "$", "$", ""},
    {1, "i", "*", "$", ""},
    {2, "r", "3", "3.", "W:Invalid argument type"},
    {2, "r", "-1.5E-3", "-0.0015", ""},
    {3, "b", ".U.", ".F.", ""},
    {3, "b", ".F.", ".F.", ""},
    {4, "l", ".U.", ".U.", ""},
    {4, "l", ".T.", ".T.", ""},
    {5, "s", "'it''s'", "'it''s'", ""},
    {5, "s", "''", "''", ""},
    {5, "s", "5", "''", "W:Invalid argument type"},
    {6, "bin", "\"0\"", "\"0\"", ""},
    {6, "bin", "\"3FF\"", "\"0FF\"", "E:Unknown DXSDAI type"},
    {7, "e", ".BLUE.", ".BLUE.", ""},
    // An item the type does not list: nothing stored, a warning.
    {7, "e", ".PURPLE.", "$", "W:Invalid enumeration value"},
    // Another kind than an enumeration item: the type warning alone.
    {7, "e", "'RED'", "$", "W:Invalid argument type"},
    {7, "e", ".T.", "$", "W:Invalid argument type"},
    {8, "ref", "#3", "#3", ""},
    {8, "ref", "#99", "$", "W:Reference to an undefined entity"},
    {8, "ref", "'x'", "$", "W:Invalid argument type; W:Reference to an undefined entity"},
};

INSTANTIATE_TEST_SUITE_P(Scalars, DataStoreTest, ::testing::ValuesIn(kStoreCases));

// #5 is defined after its use, so its instance has to exist before the values of #1 are stored.
// The pointer must be the very object that the model lists as #5.
TEST_F(DataReadTest, ForwardReferencesAreStored) {
  EXPECT_EQ(Read("#1=SCALARS(1,2.,.T.,.T.,'a',\"0\",.RED.,#5);\n#5=POINT(1.,2.);"), 0);
  DXSdaiAppInstance* target = Value(Instance(1), "ref").GetInstance();
  ASSERT_TRUE(target);
  EXPECT_EQ(target, Instance(5));
  EXPECT_EQ(log_.Summary(), "");
}

// 99 lies below the highest number, 100, so a range check alone would accept it; the reader must
// also notice that no instance has that number. The rest of the record is kept and the code stays
// 0.
TEST_F(DataReadTest, ReferenceBelowTheHighestNumberButAbsent) {
  EXPECT_EQ(Read("#1=POINT(0.,0.);\n#2=SCALARS(1,2.,.T.,.T.,'a',\"0\",.RED.,#99);\n#100=POINT(1.,2.);"), 0);
  EXPECT_EQ(Text(2, "ref"), "$");
  ASSERT_EQ(log_.Summary(), "W:Reference to an undefined entity");
  EXPECT_NE(log_.reports[0].text.find("99"), std::string::npos) << log_.reports[0].text;
}

// ONE_INT has one attribute. A second parameter with a value is an error, but a surplus "$" or "*"
// is passed over, so just #1 is reported. The error doesn't undo the first parameter or stop the
// later records.
TEST_F(DataReadTest, SurplusParametersFindNoAttribute) {
  EXPECT_EQ(Read("#1=ONE_INT(1,2);\n#2=ONE_INT(1,$);\n#3=ONE_INT(4,*);"), 1);
  EXPECT_EQ(log_.Summary(), "E:Unknown attribute in current instance");
  EXPECT_NE(log_.reports[0].text.find('2'), std::string::npos);
  EXPECT_EQ(Text(1, "v"), "1");
  EXPECT_EQ(Text(3, "v"), "4");
}

// Too few parameters give a warning and not an error, unlike a surplus value: x of #1 is stored, y
// stays unset and the code is 0.
TEST_F(DataReadTest, MissingParametersAreCounted) {
  EXPECT_EQ(Read("#1=POINT(1.);\n#2=POINT(1.,2.);"), 0);
  EXPECT_EQ(log_.Summary(), "W:Wrong number of arguments");
  EXPECT_EQ(Text(1, "x"), "1.");
  EXPECT_EQ(Text(1, "y"), "$");
}

// The wrong kind is reported first as a warning, then the failed aggregate as an error, which
// makes the code 1. Nothing is stored, and the unset lists of #1 cause no report.
TEST_F(DataReadTest, AggregateAttributeGivenASimpleValue) {
  EXPECT_EQ(Read("#1=LISTS($,$,$);\n#2=LISTS(5,$,$);"), 1);
  EXPECT_EQ(Text(1, "ints"), "$");
  EXPECT_EQ(log_.Summary(), "W:Invalid argument type; E:Invalid aggregate value");
  EXPECT_NE(log_.reports[1].text.find("INTS"), std::string::npos) << log_.reports[1].text;
}

// An explicit redeclaration gives the attribute its own domain in the
// entity that redeclares it and in the subtypes, simple and complex
// records alike; the supertype keeps the inherited one.
TEST(RedeclaredDomainRead, ValuesTakeTheRedeclaredDomain) {
  std::unique_ptr<DXSdaiSchema> schema = data_test::LoadSchemaText(
      "SCHEMA redeclared;\n"
      "ENTITY literal_number; the_value : NUMBER; END_ENTITY;\n"
      "ENTITY int_literal SUBTYPE OF (literal_number); SELF\\literal_number.the_value : INTEGER; END_ENTITY;\n"
      "ENTITY item; name : STRING; END_ENTITY;\n"
      "ENTITY int_item SUBTYPE OF (item, int_literal); END_ENTITY;\n"
      "ENTITY holder; members : SET OF INTEGER; END_ENTITY;\n"
      "ENTITY ordered_holder SUBTYPE OF (holder); SELF\\holder.members : LIST OF INTEGER; END_ENTITY;\n"
      "END_SCHEMA;");
  ASSERT_TRUE(schema);
  DXSdaiModel model("redeclared", schema.get());
  ReportLog log;
  // In #4 the value 8 stands under LITERAL_NUMBER, which declares the attribute, while INT_LITERAL
  // has empty parentheses; its INTEGER domain must apply all the same. INT_ITEM takes the name
  // first because item comes first in its list of supertypes.
  const int code = data_test::ReadRecords(&model,
                                          "#1=INT_ITEM('segments',39);\n#2=LITERAL_NUMBER(2.5);\n#3=INT_LITERAL(7);\n"
                                          "#4=(INT_LITERAL()ITEM('n')LITERAL_NUMBER(8));\n#5=INT_ITEM('bad',1.5);\n"
                                          "#6=ORDERED_HOLDER((3,1,3));\n#7=HOLDER((3,1,3));",
                                          log);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(log.Summary(), "W:Invalid argument type");
  ASSERT_EQ(log.reports.size(), 1u);
  EXPECT_NE(log.reports[0].text.find("#5"), std::string::npos) << log.reports[0].text;
  EXPECT_NE(log.reports[0].text.find("expected INTEGER, found REAL"), std::string::npos) << log.reports[0].text;
  struct Stored {
    int id;
    const char* attribute;
    int type;
    const char* text;
  };
  // #2 is a plain LITERAL_NUMBER, so 2.5 stays a real without a warning. In #5 the REAL 1.5 is cut
  // to the integer 1 and causes the one warning of this read.
  const Stored stored[] = {
      {1, "the_value", sdaiINTEGER, "39"}, {2, "the_value", sdaiREAL, "2.5"},  {3, "the_value", sdaiINTEGER, "7"},
      {4, "the_value", sdaiINTEGER, "8"},  {5, "the_value", sdaiINTEGER, "1"}, {6, "members", sdaiAGGR, "(3,1,3)"},
  };
  for (const Stored& e : stored) {
    SCOPED_TRACE(e.id);
    DXSdaiAppInstance* instance = data_test::InstanceById(model, e.id);
    EXPECT_EQ(Value(instance, e.attribute).Type(), e.type);
    EXPECT_EQ(data_test::ValueText(instance, e.attribute), e.text);
  }
  // Both records were given the same elements, so the aggregate's type name is what shows that the
  // redeclared attribute became a LIST and the inherited one stayed a SET.
  DXSdaiAggrInstance* list = Value(data_test::InstanceById(model, 6), "members").GetAggr();
  DXSdaiAggrInstance* set = Value(data_test::InstanceById(model, 7), "members").GetAggr();
  ASSERT_TRUE(list && set);
  EXPECT_EQ(list->GetAggrTypeName(), std::string("LIST"));
  EXPECT_EQ(set->GetAggrTypeName(), std::string("SET"));
}

TEST_F(DataReadTest, TraceLinesOfValues) {
  CaptureStdout();
  // .PURPLE. isn't an item of e, yet its trace line is expected: the trace shows the parameter as
  // written, whether or not it is stored.
  int code = Read("#1=POINT(0.,0.);\n#2=SCALARS(7,$,.T.,.U.,'a',\"0FF\",.PURPLE.,#1);", 1);
  // Ends the capture before the checks, so that their failure messages reach the real output.
  std::string out = GetCapturedStdout();
  EXPECT_EQ(code, 0);
  const char* expected[] = {
      " <<<< Creating instance #2 of type SCALARS >>>>\n",
      " <<<< Reading attr of instance #2 of type SCALARS >>>>\n",
      "      for attribute I\n      value = 7\n\n",
      "      for attribute R\n      unset value\n\n",
      "      for attribute B\n      value = .T.\n\n",
      "      for attribute L\n      value = .U.\n\n",
      "      for attribute S\n      value = 'a'\n\n",
      "      for attribute BIN\n      value = \"0FF\"\n\n",
      "      for attribute E\n      value = .PURPLE.\n\n",
      "      for attribute REF\n      value = #1\n\n",
  };
  // Each search starts where the last hit began, which checks the order as well as the presence. A
  // missing line leaves the position unchanged, so the lines after it are still checked.
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = out.find(line, at);
    EXPECT_NE(found, std::string::npos) << "missing in order: " << line << "\n--- output:\n" << out;
    if (found != std::string::npos) at = found;
  }
}

}  // namespace
