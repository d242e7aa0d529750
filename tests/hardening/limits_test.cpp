// Limits a read must hold: nesting beyond the parse stack, huge and many
// string literals, instance numbers and numeric literals beyond their
// range, NUL bytes and invalid UTF-8 in strings, CRLF line ends, and a
// million warnings. Big inputs are generated in a temporary folder; each
// test prints its code, reports, time and peak memory.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "hardening/hardening_support.h"

namespace hardening {
namespace {

const char* const kHeader =
    "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
    "FILE_SCHEMA(('HARDENING_SCHEMA'));\nENDSEC;\nDATA;\n";
const char* const kTrailer = "ENDSEC;\nEND-ISO-10303-21;\n";

std::string File(const std::string& records) { return kHeader + records + kTrailer; }

// The fixed parameters of an EVERYTHING record after its integer, real and
// reference: everything else unset or empty.
std::string Everything(const std::string& i, const std::string& r, const std::string& ref = "$") {
  return "EVERYTHING('e'," + i + "," + r + ",.T.,.T.,'s',\"0\",.RED.,$," + ref + ",(),(),($,$,$),($,$),())";
}

struct Outcome {
  int code = -1;
  long reports = 0;
  long syntaxLines = 0;
  double seconds = 0;
  double peakMb = 0;
};

// Reads path (data only) into model and prints the outcome for the record.
Outcome ReadMeasured(const char* what, const std::string& path, DXSdaiModel& model) {
  CountingReports reports;
  CountingCout out;
  Outcome o;
  Measure m;
  o.code = ReadDXSDMStepFile(&model, KIVUnicodeString(path.c_str()), 0);
  o.seconds = m.Seconds();
  o.peakMb = m.PeakMb();
  o.reports = reports.Take().total;
  o.syntaxLines = out.SyntaxErrorLines();
  std::printf("[ limit    ] %s: code %d, %ld report(s), %ld syntax-error line(s), %.2f s, peak +%.0f MB\n", what,
              o.code, o.reports, o.syntaxLines, o.seconds, o.peakMb);
  EXPECT_EQ(StepTextLiveCount(), 0u) << what;
  return o;
}

// Time bounds are generous: a quadratic path takes minutes at these sizes.
double TimeBound(double seconds) { return kSanitized ? seconds * 4 : seconds; }

const DXSdaiAttr* Attribute(const char* entity, const char* name) {
  DXSdaiEntity* e = Schema()->EntityDefinition(entity);
  return e ? e->FindAttribute(name) : nullptr;
}

DXSdaiAppInstance* Instance(DXSdaiModel& model, int number) {
  for (DXSdaiAppInstance* i : model.Contents()->Instances())
    if (i->GetId() == number) return i;
  return nullptr;
}

std::string StringOf(DXSdaiModel& model, int number, const char* entity, const char* attribute) {
  DXSdaiAppInstance* i = Instance(model, number);
  if (!i) return "<no instance>";
  DXSdaiPrimitiveH v = i->GetAttr(Attribute(entity, attribute));
  return v.Type() == sdaiSTRING ? v.GetString().Utf8() : "<not a string>";
}

TEST(Limits, NestingBeyondTheParseStackStopsWithCode2) {
  TempDir dir;
  for (const char* kind : {"aggregate", "typed"}) {
    std::string record = "#1=ITEM(";
    const int depth = 200000;
    if (std::string(kind) == "aggregate") record += std::string(depth, '(') + std::string(depth, ')');
    else {
      for (int i = 0; i < depth; ++i) record += "LABEL(";
      record += "'x'" + std::string(depth, ')');
    }
    record += ");\n#2=ITEM('after');\n";
    const std::string path = dir.Write("deep.stp", File(record));
    DXSdaiModel model("deep", Schema());
    const Outcome o = ReadMeasured(kind, path, model);
    EXPECT_EQ(o.code, 2) << kind;
    EXPECT_EQ(o.syntaxLines, 1) << kind;
    EXPECT_LT(o.seconds, TimeBound(5)) << kind;
  }
}

TEST(Limits, NestingWithinTheParseStackReads) {
  // Deep, but within the stack: the data actions and the writer meet it.
  TempDir dir;
  const int depth = 2000;
  const std::string grid = std::string(depth, '(') + "1." + std::string(depth, ')');
  const std::string path = dir.Write("nested.stp", File("#1=" + Everything("1", "2.", "$") + ";\n#2=" +
                                                        "EVERYTHING('n',1,2.,.T.,.T.,'s',\"0\",.RED.,$,$,()," + grid +
                                                        ",($,$,$),($,$),());\n"));
  DXSdaiModel model("nested", Schema());
  const Outcome o = ReadMeasured("2000 levels", path, model);
  EXPECT_TRUE(o.code == 0 || o.code == 1) << o.code;
  EXPECT_EQ(model.Contents()->InstanceCount(), 2);
  const std::string written = DataSection(&model);
  EXPECT_NE(written.find("#1=EVERYTHING"), std::string::npos);
}

TEST(Limits, StringLiteralOf64MegabytesReadsWhole) {
  TempDir dir;
  const size_t size = size_t{64} << 20;
  std::string body(size, 'x');
  for (size_t i = 0; i < size; i += 4096) body[i] = '\n';  // a literal may run over lines
  const std::string path = dir.Write("big_string.stp", File("#1=ITEM('" + body + "');\n#2=ITEM('after');\n"));
  DXSdaiModel model("big", Schema());
  const Outcome o = ReadMeasured("64 MB literal", path, model);
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.reports, 0);
  // The decoder drops the line ends of a literal.
  const std::string value = StringOf(model, 1, "ITEM", "NAME");
  EXPECT_EQ(value.size(), size - size / 4096);
  EXPECT_EQ(value.find_first_not_of('x'), std::string::npos);
  EXPECT_EQ(StringOf(model, 2, "ITEM", "NAME"), "after");
  EXPECT_LT(o.seconds, TimeBound(10));
  // Buffer, token, decoded value and the stored copy: a few times the size.
  EXPECT_LT(o.peakMb, kSanitized ? 2000 : 1000);
}

TEST(Limits, TenMillionAdjacentLiteralsStopAtTheParseStack) {
  // Adjacent literals are one right-recursive string: one stack entry per
  // literal, so ten million of them meet the stack limit, quickly.
  TempDir dir;
  std::string record = "#1=ITEM(";
  record.reserve(40000100);
  for (int i = 0; i < 10000000; ++i) record += "'a' ";
  record += ");\n";
  const std::string path = dir.Write("many_literals.stp", File(record));
  record.clear();
  record.shrink_to_fit();
  DXSdaiModel model("many", Schema());
  const Outcome o = ReadMeasured("10 million adjacent literals", path, model);
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.syntaxLines, 1);
  EXPECT_LT(o.seconds, TimeBound(5));
}

TEST(Limits, AdjacentLiteralsWithinTheStackJoinInLinearTime) {
  // Just below the stack limit, with long literals: joining them pair by
  // pair from the right must not copy the growing tail every time.
  TempDir dir;
  const int count = 9900;
  const std::string piece = "'" + std::string(1999, 'y') + "' ";
  std::string record = "#1=ITEM(";
  for (int i = 0; i < count; ++i) record += piece;
  record += ");\n";
  const std::string path = dir.Write("long_literals.stp", File(record));
  DXSdaiModel model("joined", Schema());
  const Outcome o = ReadMeasured("9900 adjacent literals of 2 kB", path, model);
  EXPECT_EQ(o.code, 0);
  // 'yy' 'yy' is the text 'yy''yy', one string holding apostrophes.
  const std::string value = StringOf(model, 1, "ITEM", "NAME");
  EXPECT_EQ(value.size(), static_cast<size_t>(count) * 1999 + (count - 1));
  EXPECT_EQ(value.substr(1999, 1), "'");
  EXPECT_LT(o.seconds, TimeBound(5));
}

TEST(Limits, InstanceNumbersAtAndBeyondTwoToThe31) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string records;
    int code;
  };
  const Case cases[] = {
      // The largest number an int holds is an instance number like any other.
      {"#2147483647", "#2147483647=ITEM('top');\n#1=ITEM('one');\n", 0},
      // Beyond it the record is refused like a negative one: the parse stops.
      {"#2147483648", "#1=ITEM('one');\n#2147483648=ITEM('x');\n", 2},
      // 2^32 + 1 must not be taken for #1.
      {"#4294967297", "#1=ITEM('one');\n#4294967297=ITEM('x');\n", 2},
      {"#99999999999999999999", "#99999999999999999999=ITEM('x');\n", 2},
      // References beyond the range refer to no instance (a warning, the
      // parameter is dropped), not to #1.
      {"reference #2147483648", "#1=ITEM('one');\n#2=" + Everything("1", "2.", "#2147483648") + ";\n", 0},
      {"reference #4294967297", "#1=ITEM('one');\n#2=" + Everything("1", "2.", "#4294967297") + ";\n", 0},
      // A complex record beyond the range is reported as invalid.
      {"complex #4294967297", "#1=ITEM('one');\n#4294967297=(ITEM('c')PART_A(1)PART_B(2.));\n", 1},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Write("numbers.stp", File(c.records));
    DXSdaiModel model("numbers", Schema());
    const Outcome o = ReadMeasured(c.what, path, model);
    EXPECT_EQ(o.code, c.code) << c.what;
    if (c.code == 1) {
      EXPECT_GT(o.reports, 0) << c.what;
    }
    if (c.code == 0) {
      // #1 keeps its own value whatever came later, and nothing refers to it.
      EXPECT_EQ(StringOf(model, 1, "ITEM", "NAME"), "one") << c.what;
      if (DXSdaiAppInstance* two = Instance(model, 2)) {
        EXPECT_EQ(o.reports, 1) << c.what << ": the undefined reference";
        EXPECT_FALSE(two->GetAttr(Attribute("EVERYTHING", "REF")).exists()) << c.what;
      }
    }
  }
  const std::string path = dir.Write("top.stp", File("#2147483647=ITEM('top');\n#2=" +
                                                     Everything("1", "2.", "#2147483647") + ";\n"));
  DXSdaiModel model("top", Schema());
  ASSERT_EQ(ReadMeasured("reference to #2147483647", path, model).code, 0);
  DXSdaiAppInstance* two = Instance(model, 2);
  ASSERT_NE(two, nullptr);
  DXSdaiPrimitiveH ref = two->GetAttr(Attribute("EVERYTHING", "REF"));
  ASSERT_EQ(ref.Type(), sdaiINSTANCE);
  EXPECT_EQ(ref.GetInstance(), Instance(model, 2147483647));
}

TEST(Limits, NumericLiteralsBeyondTheirRange) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string i, r;
    int code;
  };
  const Case cases[] = {
      {"largest integer", "9223372036854775807", "1.", 0},
      {"smallest integer", "-9223372036854775808", "1.", 0},
      {"integer beyond 2^63", "9223372036854775808", "1.", 1},
      {"integer of 20 nines", "-99999999999999999999", "1.", 1},
      {"largest real", "1", "1.7976931348623157E308", 0},
      {"real beyond the double range", "1", "1.E999", 1},
      {"negative real beyond the range", "1", "-1.E999", 1},
      // Below the smallest double the value is 0 (or a denormal): no harm.
      {"real below the double range", "1", "1.E-999", 0},
      {"real of 400 digits", "1", std::string(400, '9') + ".", 1},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Write("numeric.stp", File("#1=" + Everything(c.i, c.r) + ";\n"));
    DXSdaiModel model("numeric", Schema());
    const Outcome o = ReadMeasured(c.what, path, model);
    EXPECT_EQ(o.code, c.code) << c.what;
    EXPECT_EQ(o.reports > 0, c.code != 0) << c.what;
    DXSdaiAppInstance* one = Instance(model, 1);
    ASSERT_NE(one, nullptr) << c.what;
    // What is stored is finite and writes out as a number that reads back.
    DXSdaiPrimitiveH r = one->GetAttr(Attribute("EVERYTHING", "R"));
    if (r.Type() == sdaiREAL) {
      EXPECT_TRUE(std::isfinite(r.GetReal())) << c.what;
    }
    const std::string written = DataSection(&model);
    const std::string again = dir.Write("again.stp", kHeader + written.substr(written.find("DATA;\n") + 6));
    DXSdaiModel back("back", Schema());
    CountingReports quiet;
    SilentCout silent;
    EXPECT_EQ(ReadDXSDMStepFile(&back, KIVUnicodeString(again.c_str()), 0), 0) << c.what << "\n" << written;
    EXPECT_EQ(DataSection(&back), written) << c.what;
  }
}

TEST(Limits, NulByteAndInvalidUtf8InStrings) {
  TempDir dir;
  std::string records = "#1=ITEM('a";
  records += '\0';
  records += "b');\n#2=ITEM('\xff\xfe');\n#3=ITEM('\xc3\xa9');\n#4=ITEM('\xc3');\n#5=ITEM('";
  records += '\0';
  records += "');\n";
  const std::string path = dir.Write("bytes.stp", File(records));
  DXSdaiModel model("bytes", Schema());
  const Outcome o = ReadMeasured("NUL and invalid UTF-8", path, model);
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.reports, 0);
  // A NUL byte is skipped inside a literal as it is outside one: the rest
  // of the literal stays.
  EXPECT_EQ(StringOf(model, 1, "ITEM", "NAME"), "ab");
  EXPECT_EQ(StringOf(model, 5, "ITEM", "NAME"), "");
  // Bytes that are no UTF-8 are taken as Latin-1; valid UTF-8 stays.
  EXPECT_EQ(StringOf(model, 2, "ITEM", "NAME"), "\xc3\xbf\xc3\xbe");
  EXPECT_EQ(StringOf(model, 3, "ITEM", "NAME"), "\xc3\xa9");
  EXPECT_EQ(StringOf(model, 4, "ITEM", "NAME"), "\xc3\x83");
  // The written text is ASCII and reads back to the same values.
  const std::string written = DataSection(&model);
  for (char c : written) ASSERT_TRUE(static_cast<unsigned char>(c) < 0x80 && c != 0) << written;
  const std::string again = dir.Write("again.stp", kHeader + written.substr(written.find("DATA;\n") + 6));
  DXSdaiModel back("back", Schema());
  CountingReports quiet;
  ASSERT_EQ(ReadDXSDMStepFile(&back, KIVUnicodeString(again.c_str()), 0), 0);
  EXPECT_EQ(DataSection(&back), written);
}

TEST(Limits, CrlfLineEndsReadAsLineFeeds) {
  TempDir dir;
  for (const char* name : {"every_kind.stp", "header_extras.stp"}) {
    const std::string lf = ReadWhole(FixturePath(name));
    std::string crlf;
    for (char c : lf) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    DXSdaiModel a("lf", Schema()), b("crlf", Schema());
    ASSERT_EQ(ReadMeasured("LF", dir.Write("lf.stp", lf), a).code, 0) << name;
    ASSERT_EQ(ReadMeasured("CRLF", dir.Write("crlf.stp", crlf), b).code, 0) << name;
    EXPECT_EQ(DataSection(&a), DataSection(&b)) << name;
  }
  // Reports give the same lines: a bad record on line 9 is on line 9 both ways.
  std::string bad = File("#1=ITEM('a');\n#2=ITEM('b',\n,=);\n");
  std::string badCrlf;
  for (char c : bad) {
    if (c == '\n') badCrlf += '\r';
    badCrlf += c;
  }
  std::vector<int> lines[2];
  for (int k = 0; k < 2; ++k) {
    const std::string path = dir.Write("bad.stp", k == 0 ? bad : badCrlf);
    static std::vector<int>* sink;
    sink = &lines[k];
    KIVDXSDMStepUserFuncType saved = KIVDXSDMStepUserFunc;
    KIVDXSDMStepUserFunc = [](const char*, const char*, int line) { sink->push_back(line); };
    DXSdaiModel model("bad", Schema());
    SilentCout quiet;
    EXPECT_NE(ReadDXSDMStepFile(&model, KIVUnicodeString(path.c_str()), 0), 0);
    KIVDXSDMStepUserFunc = saved;
  }
  EXPECT_FALSE(lines[0].empty());
  EXPECT_EQ(lines[0], lines[1]);
}

TEST(Limits, AMillionRecordsThatEachRaiseAWarning) {
  // An integer for a STRING attribute: one "Invalid argument type" warning
  // per record in the second pass. Under the sanitizers a fifth of them
  // (a report costs ten times as much there); bench_limits reads more.
  TempDir dir;
  const int count = kSanitized ? 200000 : 1000000;
  std::string records;
  records.reserve(static_cast<size_t>(count) * 16);
  for (int i = 1; i <= count; ++i) records += "#" + std::to_string(i) + "=ITEM(5);\n";
  const std::string path = dir.Write("warnings.stp", File(records));
  records.clear();
  records.shrink_to_fit();
  DXSdaiModel model("warnings", Schema());
  const Outcome o = ReadMeasured(kSanitized ? "200000 warnings" : "1 million warnings", path, model);
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.reports, count);
  EXPECT_EQ(model.Contents()->InstanceCount(), count);
  EXPECT_LT(o.seconds, TimeBound(20));
}

}  // namespace
}  // namespace hardening
