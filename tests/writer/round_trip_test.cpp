// Read, write, read again: the second model equals the first and writes the
// same text. Over the fixture of this folder and, when it is present, over
// every CAD and IFC file of the shared corpus.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/corpus_schemas.h"
#include "exchange/read_entry_points.h"
#include "platform/sdai/express_loader.h"
#include "platform/sdai/sdai.h"
#include "reader/reporter.h"

namespace fs = std::filesystem;

namespace {

// Opened in binary mode so that texts are compared byte for byte. A path that cannot be opened
// gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

std::string CorpusDir() {
  const char* env = std::getenv("DXSDMSTEP_CORPUS");
  return env && *env ? env : DXSDMSTEP_CORPUS;
}

// Loads each schema file once and keeps it until the program ends, so the pointer handed out stays
// valid for all tests. A schema is therefore shared: complex entities that one read adds are still
// there for the next. A failed load is cached as null; the failure is recorded the first time
// only, and callers have to check the pointer.
DXSdaiSchema* LoadSchema(const std::string& path) {
  static std::map<std::string, std::unique_ptr<DXSdaiSchema>> cache;
  auto found = cache.find(path);
  if (found != cache.end()) return found->second.get();
  std::string error;
  std::unique_ptr<DXSdaiSchema> schema = KIVLoadExpressSchemaFile(path.c_str(), &error);
  EXPECT_TRUE(schema) << path << ": " << error;
  return (cache[path] = std::move(schema)).get();
}

// Registers every derived redeclaration of the schema, complex entities that
// a read added included.
void RegisterDerived(DXSdaiModel* model) {
  // Needs the model after its read, since complex entities added by that read are to be covered as
  // well.
  for (auto& [entity, attr] : KIVDerivedRedeclarations(*model->Underlying_schema()))
    KIVDXSDMStepAddDerivedAttr(model, entity->Name(), attr);
}

// The reports of a read are not what these tests look at; they go nowhere,
// and so do the complex-entity banners on the standard output.
void Quiet(const char*, const char*, int) {}
// Swaps two global things, the buffer of std::cout and the user function, for as long as the
// object lives. The banners member has to stay declared before out, because out is initialised
// with a call that already uses its buffer.
struct QuietRead {
  std::ostringstream banners;
  std::streambuf* out;
  KIVDXSDMStepUserFuncType saved;
  QuietRead() : out(std::cout.rdbuf(banners.rdbuf())), saved(KIVDXSDMStepUserFunc) { KIVDXSDMStepUserFunc = Quiet; }
  // Runs before the members are destroyed, so std::cout is back on its own buffer by the time the
  // banners stream goes.
  ~QuietRead() {
    std::cout.rdbuf(out);
    KIVDXSDMStepUserFunc = saved;
  }
};

// Reserves a file name by having mkstemp create the file. The descriptor is closed at once, as the
// users open the file by path, and the file is removed with the object.
struct TempPath {
  std::string path;
  TempPath() {
    char name[] = "/tmp/dxsdm_round_trip_XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path = name;
  }
  ~TempPath() { std::remove(path.c_str()); }
};

// --- comparison of two models ---

std::string RealText(double v) {
  // Twelve significant digits, one before the point and eleven after it. Two reals that differ
  // beyond them, such as 1 and 1.0000000000001, give the same text and count as equal when the
  // writer is not in lossless mode.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.11E", v);
  return buf;
}

// Empty when equal, else what differs.
std::string Difference(const DXSdaiPrimitiveH& a, const DXSdaiPrimitiveH& b, bool exactReals) {
  // The types have to match before anything else, since each branch below reads both values with
  // the accessor for the type of the first.
  if (a.Type() != b.Type()) return "type " + std::to_string(a.Type()) + " vs " + std::to_string(b.Type());
  switch (a.Type()) {
    // Type 0 is a value that is not set; two of those are equal.
    case 0:
      return "";
    case sdaiINTEGER:
    case sdaiBOOLEAN:
    case sdaiLOGICAL:
      return a.GetInteger() == b.GetInteger() ? "" : std::to_string(a.GetInteger()) + " vs " + std::to_string(b.GetInteger());
    case sdaiREAL: {
      const double x = a.GetReal(), y = b.GetReal();
      // Comparing the bytes is stricter than ==: it tells 0.0 from -0.0 and treats a NaN as equal
      // to one with the same bits.
      const bool same = exactReals ? std::memcmp(&x, &y, sizeof x) == 0 : RealText(x) == RealText(y);
      char buf[80];
      std::snprintf(buf, sizeof buf, "%.17g vs %.17g", x, y);
      return same ? "" : buf;
    }
    case sdaiSTRING:
      if (a.StringView() != b.StringView()) return "'" + std::string(a.StringView()) + "' vs '" + std::string(b.StringView()) + "'";
      // Equal characters are not enough; the raw flag of the string has to survive the round trip
      // too.
      return a.StringIsRaw() == b.StringIsRaw() ? "" : "raw flag";
    case sdaiBINARY:
      return a.BinaryView() == b.BinaryView() ? "" : "binary";
    case sdaiENUMERATION:
      return a.GetEnumItem()->name == b.GetEnumItem()->name ? "" : "enumeration";
    case sdaiINSTANCE:
      // References are compared by instance number, because the two models hold different objects.
      // Going no deeper also keeps cyclic references from recursing without end; the instances
      // referred to are compared in their own turn.
      return a.GetInstance()->GetId() == b.GetInstance()->GetId()
                 ? ""
                 : "#" + std::to_string(a.GetInstance()->GetId()) + " vs #" + std::to_string(b.GetInstance()->GetId());
    case sdaiSELECT: {
      const DXSdaiNamedType* ta = a.SelectUnderlyingType();
      const DXSdaiNamedType* tb = b.SelectUnderlyingType();
      // Either both selects name a type or neither does, and the names have to match. The value
      // inside is then compared by the same function, so nested selects and aggregates are
      // followed down.
      if ((ta == nullptr) != (tb == nullptr) || (ta && ta->Name() != tb->Name())) return "select type";
      return Difference(a.SelectValue(), b.SelectValue(), exactReals);
    }
    case sdaiAGGR: {
      const DXSdaiAggrInstance* x = a.GetAggr();
      const DXSdaiAggrInstance* y = b.GetAggr();
      // Kind and length come first, so the loop can index both aggregates with the same range.
      if (x->AggrKind() != y->AggrKind() || x->GetMemberCount() != y->GetMemberCount()) return "aggregate shape";
      for (int i = 1; i <= x->GetMemberCount(); ++i) {
        // Members are counted from 1. Each level puts its index in front, so a difference in a
        // nested list reads like "[2] [1] 3 vs 4".
        std::string d = Difference(x->IndexedGet(i), y->IndexedGet(i), exactReals);
        if (!d.empty()) return "[" + std::to_string(i) + "] " + d;
      }
      return "";
    }
  }
  // A type without a branch above counts as different, so a new kind of value fails here instead
  // of passing unchecked.
  return "unknown type";
}

// Pairs instances by position, not by number, so a change of order in the file is a difference as
// well.
void ExpectSameModels(const DXSdaiModel& first, const DXSdaiModel& second, bool exactReals) {
  const std::vector<DXSdaiAppInstance*>& a = first.Contents()->Instances();
  const std::vector<DXSdaiAppInstance*>& b = second.Contents()->Instances();
  ASSERT_EQ(a.size(), b.size());
  int reported = 0;
  // Keeps a broken file from flooding the output. The limit is tested between instances, so one
  // with many differing slots can still go past ten.
  for (size_t i = 0; i < a.size() && reported < 10; ++i) {
    const DXSdaiAppInstance* x = a[i];
    const DXSdaiAppInstance* y = b[i];
    if (x->GetId() != y->GetId() || x->GetEntity()->Name() != y->GetEntity()->Name() || x->SlotCount() != y->SlotCount()) {
      ADD_FAILURE() << "#" << x->GetId() << " " << x->GetEntity()->Name().Utf8() << " vs #" << y->GetId() << " "
                    << y->GetEntity()->Name().Utf8();
      ++reported;
      // With another entity or slot count the slots do not correspond, and the loop below would
      // index the second instance by the first one's count.
      continue;
    }
    for (int s = 0; s < x->SlotCount(); ++s) {
      std::string d = Difference(DXSdaiPrimitiveH::FromSlot(x->SlotTag(s), x->SlotValue(s)),
                                 DXSdaiPrimitiveH::FromSlot(y->SlotTag(s), y->SlotValue(s)), exactReals);
      if (!d.empty()) {
        ADD_FAILURE() << "#" << x->GetId() << " " << x->GetEntity()->SlotAttributes()[static_cast<size_t>(s)]->Name().Utf8()
                      << ": " << d;
        ++reported;
      }
    }
  }
}

// Reads source, writes it, reads the written file and writes again; both
// models and both texts must agree. Gives the first written text in *text;
// false when source itself does not read.
bool RoundTrip(const std::string& source, DXSdaiSchema* schema, bool lossless, std::string* text,
               bool checkName = true) {
  // A process-wide setting, put back to false on each way out below so that the next test starts
  // in standard mode.
  KIVDXSdaiRuntimeSettings::SetLosslessReals(lossless);
  TempPath first, second;
  DXSdaiModel model1("first", schema);
  DXSdaiModel model2("second", schema);
  std::string text1, text2;
  {
    // Limits the silence to the reads and writes; the comparison runs after the block with output
    // restored.
    QuietRead quiet;
    if (!checkName) KIVDXSDMStepNoNameCheck();
    std::unique_ptr<DXSDMStepExchangeStructure> es1(ReadAllDXSDMStepFile(&model1, KIVUnicodeString(source.c_str()), 0));
    if (!es1) {
      KIVDXSdaiRuntimeSettings::SetLosslessReals(false);
      return false;
    }
    // Has to come between the read and the write: the read may add complex entities, and the write
    // decides between "$" and "*" by what is registered.
    RegisterDerived(&model1);
    EXPECT_EQ(es1->WriteExchangeStructure(first.path.c_str()), 0);

    if (!checkName) KIVDXSDMStepNoNameCheck();
    std::unique_ptr<DXSDMStepExchangeStructure> es2(ReadAllDXSDMStepFile(&model2, KIVUnicodeString(first.path.c_str()), 0));
    if (!es2) {
      ADD_FAILURE() << "second read of " << source;
      KIVDXSdaiRuntimeSettings::SetLosslessReals(false);
      // Returns true although the round trip failed: false is reserved for a source that does not
      // read, which the corpus test turns into a skip. The failure is already recorded, and *text
      // is left as it was.
      return true;
    }
    EXPECT_EQ(es2->WriteExchangeStructure(second.path.c_str()), 0);
    // Anchor() has to be called while the exchange structures still exist, and they go at the end
    // of this block.
    delete es1->Anchor();
    delete es2->Anchor();
  }
  KIVDXSdaiRuntimeSettings::SetLosslessReals(false);
  // Bytes of reals are compared only in lossless mode. In standard mode the file carries fewer
  // digits than a double holds, so the second model may differ from the first in the last ones.
  ExpectSameModels(model1, model2, lossless);
  text1 = ReadFile(first.path);
  text2 = ReadFile(second.path);
  // Compared inside EXPECT_TRUE, so a mismatch prints the short message and not two whole files.
  EXPECT_TRUE(text1 == text2) << "the two writes differ";
  *text = text1;
  return true;
}

TEST(RoundTrip, FixtureWritesTheExpectedText) {
  const std::string dir = DXSDMSTEP_FIXTURES "/writer/";
  DXSdaiSchema* schema = LoadSchema(dir + "round_trip.exp");
  ASSERT_TRUE(schema);
  std::string text;
  ASSERT_TRUE(RoundTrip(dir + "round_trip.stp", schema, false, &text));
  EXPECT_EQ(text, ReadFile(dir + "round_trip.expected.stp"));
}

TEST(RoundTrip, FixtureInLosslessModeKeepsEveryReal) {
  const std::string dir = DXSDMSTEP_FIXTURES "/writer/";
  DXSdaiSchema* schema = LoadSchema(dir + "round_trip.exp");
  ASSERT_TRUE(schema);
  std::string text;
  ASSERT_TRUE(RoundTrip(dir + "round_trip.stp", schema, true, &text));
  // In lossless mode 0.1 is written with just the digits needed to read it back, not padded to a
  // fixed number of decimals as in the standard mode.
  EXPECT_NE(text.find("#4=POINT('fwd',(0.1,0.2,0.3)) ;\n"), std::string::npos) << text;
  EXPECT_NE(text.find("(1.5,-0.00225,1.E+20)"), std::string::npos) << text;
}

// Literals whose characters the reader keeps and the writer puts back, so
// that a second read gives the characters of the first: an encoded U+0000
// with text after it, and halves of UTF-16 pairs that arrive alone (written
// back as they came, each half that a reader could join to the next one in
// a directive of its own).
struct StringCase {
  const char* literal;
  std::u32string chars;  // of the value read
  const char* written;   // the literal written back
};

class StringRoundTrip : public ::testing::TestWithParam<StringCase> {};

TEST_P(StringRoundTrip, SecondReadGivesTheSameCharacters) {
  const StringCase& c = GetParam();
  const std::string dir = DXSDMSTEP_FIXTURES "/writer/";
  DXSdaiSchema* schema = LoadSchema(dir + "round_trip.exp");
  ASSERT_TRUE(schema);
  TempPath source;
  {
    std::ofstream out(source.path, std::ios::binary);
    // The literal is placed in a complete minimal file, as the name of a single POINT. The stream
    // is closed at the end of its block, so the content is on disk before the read.
    out << "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
           "FILE_SCHEMA(('ROUND_TRIP_SCHEMA'));\nENDSEC;\nDATA;\n#1=POINT("
        << c.literal << ",(0.,0.,0.));\nENDSEC;\nEND-ISO-10303-21;\n";
  }
  std::string text;
  ASSERT_TRUE(RoundTrip(source.path, schema, false, &text));
  // Anchored at the start of the record and at the comma after the literal, so additional
  // characters on either side would not match.
  EXPECT_NE(text.find(std::string("#1=POINT(") + c.written + ","), std::string::npos) << text;

  // The models inside RoundTrip are gone by now, so the source is read once more to look at the
  // stored characters themselves.
  DXSdaiModel model("strings", schema);
  {
    QuietRead quiet;
    ASSERT_EQ(ReadDXSDMStepFile(&model, KIVUnicodeString(source.path.c_str()), 0), 0);
  }
  DXSdaiAppInstance* point = model.Contents()->Instances().at(0);
  const std::string_view stored = point->GetAttr(point->GetEntity()->FindAttribute("NAME")).StringView();
  std::u32string chars;
  // Lone UTF-16 halves are not valid characters, so the decoding has to be one that passes them on
  // for the comparison.
  kiv_utf8::DecodeKeepingSurrogates(stored.data(), stored.size(), chars);
  EXPECT_TRUE(chars == c.chars) << stored;
}

INSTANTIATE_TEST_SUITE_P(
    Literals, StringRoundTrip,
    ::testing::Values(StringCase{"'a\\X2\\0000\\X0\\b'", {U'a', 0, U'b'}, "'a\\X2\\0000\\X0\\b'"},
                      StringCase{"'\\X2\\00000000\\X0\\'", {0, 0}, "'\\X2\\00000000\\X0\\'"},
                      StringCase{"'\\X2\\D800\\X0\\'", {0xD800}, "'\\X2\\D800\\X0\\'"},
                      StringCase{"'x\\X2\\DC0000E9\\X0\\'", {U'x', 0xDC00, 0xE9}, "'x\\X2\\DC0000E9\\X0\\'"},
                      StringCase{"'\\X2\\D83D\\X0\\\\X2\\DE00\\X0\\'", {0xD83D, 0xDE00},
                                 "'\\X2\\D83D\\X0\\\\X2\\DE00\\X0\\'"},
                      StringCase{"'\\X4\\0000DBFF\\X0\\'", {0xDBFF}, "'\\X2\\DBFF\\X0\\'"},
                      StringCase{"'\\X2\\D83DDE00\\X0\\'", {0x1F600}, "'\\X4\\0001F600\\X0\\'"}));

// --- corpus ---

// Parameters written as "*" in the data section, strings and comments aside.
int CountStars(const std::string& text) {
  int stars = 0;
  // Starts at the data section so that the header is left out. Without "DATA;" the position is
  // npos and the loop does not run, which gives 0.
  for (size_t p = text.find("DATA;"); p < text.size(); ++p) {
    const char c = text[p];
    if (c == '\'') {
      // Jumps to the next apostrophe. A doubled one inside a string closes it here and opens it
      // again on the next character, so 'it''s' is still skipped whole.
      p = text.find('\'', p + 1);
      if (p == std::string::npos) break;
    } else if (c == '/' && p + 1 < text.size() && text[p + 1] == '*') {
      // Searching from p + 2 keeps the star that opens the comment from serving as the one that
      // closes it.
      p = text.find("*/", p + 2);
      if (p == std::string::npos) break;
      ++p;
    } else if (c == '*') {
      size_t q = p;
      while (q > 0 && std::isspace(static_cast<unsigned char>(text[q - 1]))) --q;
      // Counts a star only as a parameter, that is, with an opening parenthesis or a comma before
      // it once white space is skipped: "(*, *)" gives 2.
      if (q > 0 && (text[q - 1] == '(' || text[q - 1] == ',')) ++stars;
    }
  }
  return stars;
}

using corpus_test::SchemaFileFor;

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  for (const char* sub : {"cad", "ifc"}) {
    // With an error code a missing folder yields an empty range instead of an exception, so either
    // folder may be absent.
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(CorpusDir()) / sub, ec))
      if (e.is_regular_file()) files.push_back(std::string(sub) + "/" + e.path().filename().string());
  }
  // Directory iteration has no fixed order; sorting keeps the sequence of the tests the same
  // between runs.
  std::sort(files.begin(), files.end());
  if (files.empty()) files.push_back("");  // one case that reports the corpus absent
  return files;
}

class CorpusRoundTrip : public ::testing::TestWithParam<std::tuple<std::string, bool>> {};

TEST_P(CorpusRoundTrip, SameModelAndSameText) {
  const auto& [file, lossless] = GetParam();
  if (file.empty()) GTEST_SKIP() << "corpus not present at " << CorpusDir();
  const std::string path = CorpusDir() + "/" + file;
  // The header alone names the schema.
  std::unique_ptr<DXSDMStepExchangeStructure> header;
  {
    QuietRead quiet;
    // Read without a model, as the schema needed to create one is known only from this header.
    header.reset(ReadAllDXSDMStepFile(nullptr, KIVUnicodeString(path.c_str()), 0));
  }
  ASSERT_TRUE(header) << path;
  const std::string fileSchema = header->FileSchema()->GetName().Utf8();
  const std::string schemaFile = SchemaFileFor(fileSchema);
  // A schema name that has no file assigned is a failure and not a skip, so a new corpus file with
  // an unfamiliar schema gets noticed.
  ASSERT_FALSE(schemaFile.empty()) << fileSchema;
  DXSdaiSchema* schema = LoadSchema(CorpusDir() + "/schemas/" + schemaFile);
  ASSERT_TRUE(schema);

  std::string text;
  // A file whose own read fails has nothing to write back.
  if (!RoundTrip(path, schema, lossless, &text, false)) GTEST_SKIP() << file << " does not read";
  // With the schema's derived redeclarations registered, every "*" of the
  // input comes back; a "$" that a file gives for a derived attribute
  // becomes "*", so there may be more.
  EXPECT_GE(CountStars(text), CountStars(ReadFile(path)));
}

// Each file runs twice, once in standard and once in lossless mode. The suffix keeps the two names
// apart: cad/a.stp gives cad_a_stp_standard and cad_a_stp_lossless.
INSTANTIATE_TEST_SUITE_P(Corpus, CorpusRoundTrip, ::testing::Combine(::testing::ValuesIn(CorpusFiles()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<std::string, bool>>& info) {
                           std::string name = std::get<0>(info.param);
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return (name.empty() ? std::string("absent") : name) +
                                  (std::get<1>(info.param) ? "_lossless" : "_standard");
                         });

}  // namespace
