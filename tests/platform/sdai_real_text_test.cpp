// The text of REAL values against the stream's own formatting, over many
// values of the kinds exchange files hold (short decimals, integers, values
// at rounding ties, values with full binary precision) and random bit
// patterns; and the sink that collects value text for a stream.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sdai/sdai.h"

namespace {

void Writerish(std::ostream& os, int precision) {
  os.precision(precision);
  os.setf(std::ios::uppercase | std::ios::showpoint | std::ios::left | std::ios::dec);
}

std::string Mine(double v, int precision) {
  std::ostringstream os;
  Writerish(os, precision);
  DXSdaiPrimitiveH(v).DumpPrimitiveH(os);
  return os.str();
}

std::string Reference(double v, int precision) {
  std::ostringstream os;
  Writerish(os, precision);
  os << v;
  std::string s = os.str();
  if (s.find('.') == std::string::npos && std::isfinite(v)) s.insert(s.find('E') == std::string::npos ? s.size() : s.find('E'), ".");
  return s;
}

// The C library drops the zeros of "%#G" when rounding carries into a new
// leading digit (99.6 at precision 2 gives "1.E+02", not "1.0E+02"); the
// runtime keeps them, as the standard form has them.
bool CarryZerosDropped(const std::string& mine, const std::string& reference) {
  std::string trimmed = mine;
  const size_t point = trimmed.find("1.");
  if (point == std::string::npos || point > 1) return false;
  size_t end = point + 2;
  while (end < trimmed.size() && trimmed[end] == '0') ++end;
  if (end == point + 2) return false;
  trimmed.erase(point + 2, end - point - 2);
  return trimmed == reference;
}

std::vector<double> Values() {
  std::vector<double> values;
  std::mt19937_64 random(20261222);
  // Short decimals, as CAD and BIM writers print them, and their neighbours.
  std::uniform_int_distribution<int64_t> mantissa(-99999999, 99999999);
  std::uniform_int_distribution<int> scale(0, 16);
  for (int i = 0; i < 8000; ++i) {
    double v = static_cast<double>(mantissa(random)) / std::pow(10.0, scale(random));
    values.push_back(v);
    values.push_back(std::nextafter(v, 1e300));
    values.push_back(std::nextafter(v, -1e300));
  }
  // Integers, also beyond the precision.
  for (int64_t i = 1; i < (int64_t{1} << 62); i = i * 3 + 1) {
    values.push_back(static_cast<double>(i));
    values.push_back(-static_cast<double>(i));
  }
  // Ties of every precision: n + 0.5 at the rounding position, exactly
  // representable, and values one step away from them.
  for (int digits = 1; digits <= 17; ++digits) {
    for (int k = 0; k < 200; ++k) {
      double tie = (static_cast<double>(random() % 100000) + 0.5) * std::pow(2.0, -static_cast<int>(random() % 8));
      values.push_back(tie);
      values.push_back(std::nextafter(tie, 0.0));
      values.push_back(std::nextafter(tie, 1e300));
      values.push_back(tie * std::pow(10.0, digits - 6));
    }
  }
  // Full-precision results of arithmetic, and random bit patterns of every
  // magnitude (subnormals included).
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int i = 0; i < 8000; ++i) values.push_back(unit(random) * std::pow(10.0, static_cast<int>(random() % 40) - 20));
  for (int i = 0; i < 8000; ++i) {
    uint64_t bits = random();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v)) values.push_back(v);
  }
  const double special[] = {0.0, -0.0, 5e-324, 2.2250738585072014e-308, 2.2250738585072009e-308,
                            1.7976931348623157e308, 0.1, 0.2, 0.30000000000000004, 9.9999999999995,
                            99999999999.95, 999999999999.5, 0.00009999999999995, 1e15, 1e16, 123456789012345678.0};
  values.insert(values.end(), std::begin(special), std::end(special));
  return values;
}

TEST(RealText, EqualsTheStreamFormAtEveryPrecision) {
  const std::vector<double> values = Values();
  int failures = 0;
  for (int precision : {1, 2, 6, 11, 12, 13, 15, 16, 17, 25}) {
    for (double v : values) {
      const std::string mine = Mine(v, precision);
      const std::string reference = Reference(v, precision);
      if (mine != reference && !CarryZerosDropped(mine, reference) && ++failures <= 20)
        ADD_FAILURE() << std::hexfloat << v << std::defaultfloat << " at precision " << precision << ": " << mine
                      << " instead of " << reference;
    }
  }
  EXPECT_EQ(failures, 0);
}

// Lossless: the shortest text that reads back (std::to_chars), with an
// upper-case exponent marker and a decimal point always.
TEST(RealText, LosslessEqualsTheShortestText) {
  KIVDXSdaiRuntimeSettings::SetLosslessReals(true);
  int failures = 0;
  for (double v : Values()) {
    char buf[64];
    std::string expected(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
    for (char& c : expected)
      if (c == 'e') c = 'E';
    if (expected.find('.') == std::string::npos)
      expected.insert(expected.find('E') == std::string::npos ? expected.size() : expected.find('E'), ".");
    const std::string mine = Mine(v, 12);
    if (mine != expected && ++failures <= 20)
      ADD_FAILURE() << std::hexfloat << v << std::defaultfloat << ": " << mine << " instead of " << expected;
  }
  KIVDXSdaiRuntimeSettings::SetLosslessReals(false);
  EXPECT_EQ(failures, 0);
}

TEST(RealText, AggregatesAndSelectsOfStoredValuesWriteLikeTheirHandles) {
  DXSdaiSchema schema("S");
  DXSdaiEntity* e = schema.CreateEntity("E");
  DXSdaiAttr* list = e->AddExplicitAttribute("L", schema.CreateListType(schema.SimpleType(sdaiREAL), 0, -1));
  DXSdaiAttr* text = e->AddExplicitAttribute("T", schema.SimpleType(sdaiSTRING));
  DXSdaiModel model("m", &schema);
  DXSdaiAppInstance* instance = e->CreateEntityInstance(&model);
  DXSdaiAggrInstance* reals = instance->CreateAggr(list);
  const double values[] = {0.0, -1.5, 1.0 / 3.0, 6.02214076e23, 1e-300};
  std::string expected = "(";
  for (double v : values) {
    reals->AddMember(DXSdaiPrimitiveH(v));
    if (expected.size() > 1) expected += ',';
    expected += Reference(v, 12);
  }
  expected += ')';
  instance->PutAttr(text, DXSdaiPrimitiveH(DXSdaiString("it's \xC3\xA9")));

  std::ostringstream os;
  Writerish(os, 12);
  instance->GetAttr(list).DumpPrimitiveH(os);
  os << ' ';
  instance->GetAttr(text).DumpPrimitiveH(os);
  EXPECT_EQ(os.str(), expected + " 'it''s \\X2\\00E9\\X0\\'");
}

// A string assembled in a buffer is stored by copy: the model keeps its
// text when the buffer takes the next one.
TEST(RealText, StringBufferViewsAreCopiedWhenStored) {
  DXSdaiSchema schema("S");
  DXSdaiEntity* e = schema.CreateEntity("E");
  DXSdaiAttr* a = e->AddExplicitAttribute("A", schema.SimpleType(sdaiSTRING));
  DXSdaiModel model("m", &schema);
  KIVDXSdaiStringBuffer buffer;
  std::vector<DXSdaiAppInstance*> instances;
  for (int i = 0; i < 3; ++i) {
    const std::string text = std::string(static_cast<size_t>(40 * i), 'q') + std::to_string(i);
    std::memcpy(buffer.Prepare(text.size()), text.data(), text.size());
    buffer.Commit(text.size(), i == 2);
    EXPECT_EQ(buffer.View().StringView(), text);
    instances.push_back(e->CreateEntityInstance(&model));
    instances.back()->PutAttr(a, buffer.View());
  }
  for (int i = 0; i < 3; ++i) {
    const DXSdaiPrimitiveH v = instances[static_cast<size_t>(i)]->GetAttr(a);
    EXPECT_EQ(v.StringView(), std::string(static_cast<size_t>(40 * i), 'q') + std::to_string(i));
    EXPECT_EQ(v.StringIsRaw(), i == 2);
  }
}

TEST(RealText, SinkKeepsTheOrderOfLargeAndSmallPieces) {
  std::ostringstream os;
  std::string big(20000, 'x');
  {
    KIVDXSdaiTextSink sink(os);
    sink.Put('<');
    sink.Write(big.data(), big.size());
    for (int i = 0; i < 5000; ++i) sink.Put(static_cast<char>('a' + i % 26));
    kiv_p21::WriteInteger(sink, -42);
  }
  std::string expected = "<" + big;
  for (int i = 0; i < 5000; ++i) expected.push_back(static_cast<char>('a' + i % 26));
  expected += "-42";
  EXPECT_EQ(os.str(), expected);
}

}  // namespace
