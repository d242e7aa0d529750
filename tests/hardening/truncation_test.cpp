// Damaged inputs: every prefix of a few fixtures and every single-byte
// corruption of a small one. A read of a damaged file ends with a code and
// reports, leaves no token text behind, and under the sanitizers touches no
// byte outside its buffers and leaks nothing.
#include <string>
#include <vector>

#include "hardening/hardening_support.h"

namespace hardening {
namespace {

// The code a read gave is one the entry point documents, and agrees with
// the reports: an error-free read reports no error, a failed one reports.
void ExpectConsistent(const ReadOutcome& o, const std::string& what) {
  ASSERT_GE(o.code, 0) << what;
  ASSERT_LE(o.code, 2) << what << ": an existing file always opens";
  ASSERT_EQ(o.textsLeft, 0u) << what << ": token texts left after the read";
  if (o.code == 1) {
    ASSERT_GT(o.reports.total, 0) << what << ": code 1 without a report";
  }
}

class EveryPrefix : public ::testing::TestWithParam<const char*> {};

TEST_P(EveryPrefix, FailsUntilTheClosingLabelIsComplete) {
  const std::string whole = ReadWhole(FixturePath(GetParam()));
  ASSERT_FALSE(whole.empty());
  // Everything after the closing ";" is white space: a prefix that keeps
  // the ";" is the whole file.
  const size_t complete = whole.rfind("END-ISO-10303-21;") + std::string("END-ISO-10303-21;").size();
  TempDir dir;
  CountingReports reports;
  SilentCout quiet;
  int stopped = 0;
  for (size_t n = 0; n <= whole.size(); ++n) {
    const std::string path = dir.Write("prefix.stp", whole.substr(0, n));
    const ReadOutcome o = ReadData(path, reports);
    const std::string what = std::string(GetParam()) + " cut at " + std::to_string(n);
    ExpectConsistent(o, what);
    if (n < complete) {
      // The DATA section never closes: the grammar gives up.
      ASSERT_EQ(o.code, 2) << what;
      ++stopped;
    } else {
      ASSERT_EQ(o.code, 0) << what;
      ASSERT_EQ(o.reports.total, 0) << what;
    }
  }
  EXPECT_EQ(stopped, static_cast<int>(complete));
}

TEST_P(EveryPrefix, HeaderAndDataReadsNeverSucceedEarly) {
  const std::string whole = ReadWhole(FixturePath(GetParam()));
  const size_t complete = whole.rfind("END-ISO-10303-21;") + std::string("END-ISO-10303-21;").size();
  TempDir dir;
  CountingReports reports;
  SilentCout quiet;
  for (size_t n = 0; n <= whole.size(); ++n) {
    const std::string path = dir.Write("prefix.stp", whole.substr(0, n));
    const ReadOutcome o = ReadAll(path, reports);
    ASSERT_EQ(o.textsLeft, 0u) << n;
    ASSERT_EQ(o.code == 0, n >= complete) << GetParam() << " cut at " << n;
    if (o.code != 0) {
      ASSERT_GT(o.reports.total, 0) << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EveryPrefix, ::testing::Values("small.stp", "every_kind.stp", "header_extras.stp"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

// Every byte of small.stp replaced by every other byte value.
TEST(SingleByteCorruption, EveryPositionEveryValue) {
  const std::string whole = ReadWhole(FixturePath("small.stp"));
  ASSERT_LT(whole.size(), 300u) << "the corruption test wants a small fixture";
  TempDir dir;
  CountingReports reports;
  SilentCout quiet;
  const std::string path = dir.PathOf("corrupt.stp");
  std::vector<long> byCode(3, 0);
  for (size_t pos = 0; pos < whole.size(); ++pos) {
    std::string damaged = whole;
    for (int value = 0; value < 256; ++value) {
      if (static_cast<unsigned char>(whole[pos]) == value) continue;
      damaged[pos] = static_cast<char>(value);
      {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(damaged.data(), 1, damaged.size(), f);
        std::fclose(f);
      }
      const ReadOutcome o = ReadData(path, reports);
      ExpectConsistent(o, "byte " + std::to_string(pos) + " set to " + std::to_string(value));
      ++byCode[static_cast<size_t>(o.code)];
    }
  }
  // Most damage is caught; some (a letter inside a string, a digit of a
  // number) is harmless.
  EXPECT_GT(byCode[0], 0);
  EXPECT_GT(byCode[1], 0);
  EXPECT_GT(byCode[2], 0);
  RecordProperty("code0", static_cast<int>(byCode[0]));
  RecordProperty("code1", static_cast<int>(byCode[1]));
  RecordProperty("code2", static_cast<int>(byCode[2]));
}

// A damaged file leaves nothing behind that changes the next read: the
// fixture reads the same after a run of damaged reads as before.
TEST(SingleByteCorruption, NextReadIsUnaffected) {
  const std::string whole = ReadWhole(FixturePath("every_kind.stp"));
  TempDir dir;
  CountingReports reports;
  SilentCout quiet;
  const std::string good = dir.Write("good.stp", whole);
  DXSdaiModel before("before", Schema());
  ASSERT_EQ(ReadDXSDMStepFile(&before, KIVUnicodeString(good.c_str()), 0), 0);
  const std::string expected = DataSection(&before);
  for (size_t pos = 0; pos < whole.size(); pos += 7) {
    std::string damaged = whole;
    damaged[pos] = "(')#;\0"[pos % 6];
    ReadData(dir.Write("bad.stp", damaged), reports);
  }
  reports.Take();
  DXSdaiModel after("after", Schema());
  ASSERT_EQ(ReadDXSDMStepFile(&after, KIVUnicodeString(good.c_str()), 0), 0);
  EXPECT_EQ(reports.Take().total, 0);
  EXPECT_EQ(DataSection(&after), expected);
}

}  // namespace
}  // namespace hardening
