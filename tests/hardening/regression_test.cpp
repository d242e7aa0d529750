// The inputs of tests/fixtures/hardening/regress/, one per fault found while
// hardening the reader, with what each must read as now.
#include <string>
#include <vector>

#include "hardening/hardening_support.h"

namespace hardening {
namespace {

struct Expected {
  int number;
  const char* value;  // the NAME of an ITEM instance; null: no such instance
};

struct Regression {
  const char* file;
  int code;
  long reports;
  std::vector<Expected> names;
};

const Regression kRegressions[] = {
    // atoi wrapped 4294967297 to 1: the record overwrote #1. It is refused
    // like a negative number now, which stops the parse with an error.
    {"instance_number_wraps.stp", 2, 1, {}},
    // A reference to 4294967297 referred to #1; now to no instance (two
    // warnings: the reference and the aggregate element).
    {"reference_number_wraps.stp", 0, 2, {{1, "one"}}},
    // The instance after #2147483647 overflowed the model's identifier count.
    {"largest_instance_number.stp", 0, 0, {{2147483647, "top"}, {1, "one"}}},
    // Numbers beyond their range gave infinite reals and clamped integers
    // (which the writer put out as INF, unreadable): each is an error now.
    {"numbers_beyond_range.stp", 1, 4, {}},
    // A NUL byte ended the literal's text: the value lost everything.
    {"nul_in_string.stp", 0, 0, {{1, "ab"}, {2, ""}, {3, "x''y"}}},
    // Adjacent literals are joined by prepending into room kept in front.
    {"adjacent_literals.stp", 0, 0, {{1, "a'b'c"}, {2, "'"}, {3, "it's'x"}}},
    // Typed paths longer than their first buffers grow geometrically.
    {"long_typed_path.stp", 0, 0, {{1, "deep"}, {2, "after"}}},
    // The directives are expanded in one pass (they were replaced in place).
    {"directives.stp",
     1,
     2,
     {{1, "a\\b"},
      {2, "\xc3\xa9\xc3\xa9" "a\xc3\xa8\xf0\x9f\x98\x80"},
      {3, "\xc3\xa1\xc3\xa2"},
      {4, "\\S\\c"},
      {5, "\\N\\X9\\ \\a\\"},
      {6, "ok \\X\\GG rest \\S\\d"},
      {7, "\\X2\\00E\\X0\\"}}},
    // A parse given up at the stack limit left the text chunks it had used
    // to be reported as leaked at exit (the lists holding them were
    // destroyed first).
    {"stack_limit.stp", 2, 0, {}},
    // "*" in a list of selects became an element without a value, written
    // as "$", which the next read drops: the second write differed.
    {"unset_select_elements.stp", 0, 0, {{1, "one"}}},
    // Line ends among ASCII bytes are dropped by the decoder's short way.
    {"multi_line_literal.stp",
     0,
     0,
     {{1, "first linesecond line"}, {2, "caf\xc3\xa9" "au lait"}, {3, "caf\xc3\xa9" "au lait"}, {4, "it's'a'"}}},
};

class Regressions : public ::testing::TestWithParam<Regression> {};

TEST_P(Regressions, ReadAsExpected) {
  const Regression& r = GetParam();
  CountingReports reports;
  SilentCout quiet;
  DXSdaiModel model("regression", Schema());
  const std::string path = FixturePath(std::string("regress/") + r.file);
  const int code = ReadDXSDMStepFile(&model, KIVUnicodeString(path.c_str()), 0);
  const ReportCounts counts = reports.Take();
  EXPECT_EQ(code, r.code);
  EXPECT_EQ(counts.total, r.reports);
  EXPECT_EQ(StepTextLiveCount(), 0u);
  const DXSdaiAttr* name = Schema()->EntityDefinition("ITEM")->FindAttribute("NAME");
  for (const Expected& e : r.names) {
    DXSdaiAppInstance* found = nullptr;
    for (DXSdaiAppInstance* i : model.Contents()->Instances())
      if (i->GetId() == e.number) found = i;
    ASSERT_NE(found, nullptr) << "#" << e.number;
    const DXSdaiPrimitiveH v = found->GetAttr(name);
    ASSERT_EQ(v.Type(), sdaiSTRING) << "#" << e.number;
    EXPECT_EQ(v.GetString().Utf8(), e.value) << "#" << e.number;
  }
  // What reads without error writes out as text that reads back the same.
  if (code == 0) {
    const std::string written = DataSection(&model);
    TempDir dir;
    const std::string again =
        dir.Write("again.stp", ReadWhole(path).substr(0, ReadWhole(path).find("DATA;\n")) + written.substr(1));
    DXSdaiModel back("back", Schema());
    EXPECT_EQ(ReadDXSDMStepFile(&back, KIVUnicodeString(again.c_str()), 0), 0);
    EXPECT_EQ(DataSection(&back), written);
  }
}

INSTANTIATE_TEST_SUITE_P(Hardening, Regressions, ::testing::ValuesIn(kRegressions),
                         [](const ::testing::TestParamInfo<Regression>& info) {
                           std::string name = info.param.file;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace hardening
