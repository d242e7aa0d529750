// Values of the runtime and their Part 21 text.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/sdai/sdai.h"

namespace {

// Formats a value as a stream set up with these flags does. uppercase gives the E of
// 1.00000000000E+20 and showpoint keeps the trailing zeros, so at the default precision of 12
// significant digits 2.0 becomes 2.00000000000.
std::string Dump(const DXSdaiPrimitiveH& v, int precision = 12, bool writerFlags = true) {
  std::ostringstream os;
  if (writerFlags) {
    os.precision(precision);
    os.setf(std::ios::uppercase | std::ios::showpoint | std::ios::left | std::ios::dec);
  }
  v.DumpPrimitiveH(os);
  return os.str();
}

TEST(SdaiValues, DumpForms) {
  DXSdaiSchema schema("S");
  DXSdaiEnumerationType* colour = schema.CreateEnumerationType();
  colour->AddElement("red");
  colour->AddElement("GREEN");
  DXSdaiEnum green(colour);
  // The index counts from zero: 1 picks GREEN, the second element added, and the table below
  // expects .GREEN. for it.
  ASSERT_TRUE(green.set(1));
  DXSdaiDefinedType* length = schema.CreateDefinedType("length_measure", schema.SimpleType(sdaiREAL));
  DXSdaiSelectType* sel = schema.CreateSelectType();
  sel->AddSelection(length);
  DXSdaiSelectH typed(sel);
  typed.set(DXSdaiPrimitiveH(2.5));
  // The only difference in kind between the two selects: with an underlying type set the value is
  // wrapped in the type's name in capitals, LENGTH_MEASURE(2.50000000000), while the plain select
  // writes the bare 7.
  typed.SetUnderlyingType(length);
  DXSdaiSelectH plain(sel);
  plain.set(DXSdaiPrimitiveH(7));
  // In Part 21 a binary starts with a digit for the number of unused bits. Two whole bytes leave
  // none, so 0F A0 is written as 0 followed by 0FA0; the empty binary keeps just that digit.
  const unsigned char bytes[] = {0x0F, 0xA0};

  struct Case {
    DXSdaiPrimitiveH value;
    const char* text;
  };
  // Characters outside printable ASCII become hexadecimal directives. Neighbours share one X2 run,
  // as 00E900E8 shows, and a character beyond 16 bits takes X4 with eight digits. The string with
  // the zero byte passes its length, since a C string would end at that byte.
  const Case cases[] = {
      {DXSdaiPrimitiveH(42), "42"},
      {DXSdaiPrimitiveH(-7L), "-7"},
      {DXSdaiPrimitiveH(2.0), "2.00000000000"},
      {DXSdaiPrimitiveH(1e20), "1.00000000000E+20"},
      {DXSdaiPrimitiveH(-0.5), "-0.500000000000"},
      {DXSdaiPrimitiveH(KIVDXSdaiStaticGlobalData::THEsdaiTRUE()), ".T."},
      {DXSdaiPrimitiveH(KIVDXSdaiStaticGlobalData::THEsdaiFALSE()), ".F."},
      {DXSdaiPrimitiveH(DXSdaiLogical(2)), ".U."},
      {DXSdaiPrimitiveH(DXSdaiLogical(1)), ".T."},
      {DXSdaiPrimitiveH(DXSdaiString("it's")), "'it''s'"},
      {DXSdaiPrimitiveH(DXSdaiString("C:\\dir")), "'C:\\\\dir'"},
      {DXSdaiPrimitiveH(DXSdaiString("")), "''"},
      {DXSdaiPrimitiveH(DXSdaiString("caf\xC3\xA9")), "'caf\\X2\\00E9\\X0\\'"},
      {DXSdaiPrimitiveH(DXSdaiString("\xC3\xA9\xC3\xA8x")), "'\\X2\\00E900E8\\X0\\x'"},
      {DXSdaiPrimitiveH(DXSdaiString("\xF0\x9F\x98\x80")), "'\\X4\\0001F600\\X0\\'"},
      {DXSdaiPrimitiveH(DXSdaiString("a\nb")), "'a\\X2\\000A\\X0\\b'"},
      {DXSdaiPrimitiveH(DXSdaiString("a\0b", 3)), "'a\\X2\\0000\\X0\\b'"},
      // Unpaired halves of UTF-16 pairs, as the runtime keeps them; a high
      // half before a low one ends its directive.
      {DXSdaiPrimitiveH(DXSdaiString("\xED\xA0\x80")), "'\\X2\\D800\\X0\\'"},
      {DXSdaiPrimitiveH(DXSdaiString("\xC3\xA9\xED\xB0\x80")), "'\\X2\\00E9DC00\\X0\\'"},
      {DXSdaiPrimitiveH(DXSdaiString("\xED\xA0\xBD\xED\xB8\x80")), "'\\X2\\D83D\\X0\\\\X2\\DE00\\X0\\'"},
      {DXSdaiPrimitiveH(DXSdaiBinary(bytes, 2)), "\"00FA0\""},
      {DXSdaiPrimitiveH(DXSdaiBinary()), "\"0\""},
      {DXSdaiPrimitiveH(green), ".GREEN."},
      {DXSdaiPrimitiveH(typed), "LENGTH_MEASURE(2.50000000000)"},
      {DXSdaiPrimitiveH(plain), "7"},
      {KIVDXSdaiStaticGlobalData::TheNO_VALUE(), "$"},
  };
  for (const Case& c : cases) EXPECT_EQ(Dump(c.value), c.text);
}

TEST(SdaiValues, RealAlwaysHasADecimalPoint) {
  // Without showpoint the stream's form has no point: one is inserted.
  std::ostringstream os;
  // With no showpoint the stream alone would give 2 and 1E+20. The point goes at the end of the
  // first and before the exponent of the second.
  os.precision(12);
  os.setf(std::ios::uppercase);
  DXSdaiPrimitiveH(2.0).DumpPrimitiveH(os);
  os << ' ';
  DXSdaiPrimitiveH(1e20).DumpPrimitiveH(os);
  EXPECT_EQ(os.str(), "2. 1.E+20");
}

TEST(SdaiValues, LosslessRealsAreShortestAndExact) {
  // The setting is global and stays on for later tests until it is switched off at the end. The
  // checks in between are EXPECT, not ASSERT, since an early return would skip that reset.
  KIVDXSdaiRuntimeSettings::SetLosslessReals(true);
  const double values[] = {0.1, 2.0, 1e20, 1.0 / 3.0, -123.456e-200, 5e-324};
  for (double v : values) {
    std::string text = Dump(DXSdaiPrimitiveH(v));
    EXPECT_NE(text.find('.'), std::string::npos) << text;
    EXPECT_EQ(text.find('e'), std::string::npos) << text;
    // Exact comparison is intended: the text must read back to the same double, even for 1/3,
    // which 12 digits cannot hold, and for 5e-324, the smallest positive double.
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
  }
  // Dump still sets showpoint and precision 12, yet no zeros are added: in this mode the stream's
  // flags do not decide the digits.
  EXPECT_EQ(Dump(DXSdaiPrimitiveH(2.0)), "2.");
  EXPECT_EQ(Dump(DXSdaiPrimitiveH(1e20)), "1.E+20");
  KIVDXSdaiRuntimeSettings::SetLosslessReals(false);
}

TEST(SdaiValues, NullStringDiffersFromEmpty) {
  DXSdaiString null;
  DXSdaiString empty("");
  EXPECT_TRUE(null.IsNull());
  EXPECT_EQ(null, KIVDXSdaiStaticGlobalData::TheNULL_DXSDAI_STRING());
  EXPECT_FALSE(empty.IsNull());
  EXPECT_NE(empty, KIVDXSdaiStaticGlobalData::TheNULL_DXSDAI_STRING());
  EXPECT_EQ(null.c_str(), nullptr);
  EXPECT_STREQ(empty.c_str(), "");
  // Unicode text round-trips through UTF-8.
  DXSdaiString s(KIVUnicodeString(std::u32string(U"\u00e9\U0001F600")));
  EXPECT_EQ(s.Utf8(), "\xC3\xA9\xF0\x9F\x98\x80");
  // Length counts whole characters: the second one takes four bytes in UTF-8 and would take a pair
  // in UTF-16, but counts once.
  EXPECT_EQ(s.ToUnicode().GetLengthInChar(), 2);
}

TEST(SdaiValues, RawStringIsWrittenAsItIs) {
  DXSdaiString raw("C:\\X\\E9''");
  // A raw string gets only the enclosing quotes. Without the flag each backslash and each
  // apostrophe in it would be doubled.
  raw.SetRaw(true);
  EXPECT_EQ(Dump(DXSdaiPrimitiveH(raw)), "'C:\\X\\E9'''");
}

TEST(SdaiValues, SelectLevelsWrapOutermostFirst) {
  DXSdaiSchema schema("S");
  DXSdaiDefinedType* b = schema.CreateDefinedType("B", schema.SimpleType(sdaiINTEGER));
  DXSdaiSelectType* s2 = schema.CreateSelectType();
  s2->AddSelection(b);
  DXSdaiDefinedType* a = schema.CreateDefinedType("A", s2);
  DXSdaiSelectType* s1 = schema.CreateSelectType();
  s1->AddSelection(a);
  DXSdaiSelectH inner(s2);
  inner.set(DXSdaiPrimitiveH(1));
  inner.SetUnderlyingType(b);
  DXSdaiSelectH outer(s1);
  outer.set(DXSdaiPrimitiveH(inner));
  outer.SetUnderlyingType(a);
  DXSdaiPrimitiveH v(outer);
  EXPECT_EQ(Dump(v), "A(B(1))");
  // The type code looks through both select levels down to the integer, although the value itself
  // is a select.
  EXPECT_EQ(v.UnderlyingTypeCode(), sdaiINTEGER);
}

}  // namespace

namespace {
// The writer's fast real form must equal the stream's own for every value.
TEST(SdaiValues, RealsMatchTheStreamForm) {
  // Many of these sit where the form changes. The stream uses an exponent when the decimal
  // exponent, taken after rounding, is below -4 or not below the precision. At precision 12,
  // 123456789012.0 stays fixed and 1234567890123.0 does not; at precision 1, 9.99999e-5 rounds up
  // to 0.0001 and becomes fixed.
  const double values[] = {0.0, -0.0, 1.0, 0.1, 123456789012.0, 1234567890123.0, 9.99999999999949, 9.9999999999995,
                           1e-4, 9.99999e-5, 1e-5, 1e100, -2.5e-300, 1.0 / 3.0, 5e-324, 1.7976931348623157e308,
                           0.000123456789012345, 99999999999.95};
  for (int prec : {1, 6, 12, 17}) {
    for (double v : values) {
      std::ostringstream mine, ref;
      // Both streams need identical flags and precision, or the comparison would measure the setup
      // and not the two writers.
      for (std::ostringstream* os : {&mine, &ref}) {
        os->precision(prec);
        os->setf(std::ios::uppercase | std::ios::showpoint | std::ios::left | std::ios::dec);
      }
      DXSdaiPrimitiveH(v).DumpPrimitiveH(mine);
      ref << v;
      std::string expected = ref.str();
      if (expected.find('.') == std::string::npos) expected.insert(expected.find('E') == std::string::npos ? expected.size() : expected.find('E'), ".");
      EXPECT_EQ(mine.str(), expected) << v << " at precision " << prec;
    }
  }
}
}  // namespace
