// The header section of a read: what FILE_DESCRIPTION, FILE_NAME,
// FILE_SCHEMA, user-defined header instances and the ANCHOR section store,
// the schema check, and a header-only read of every corpus file.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api/read.h"
#include "exchange/read_entry_points.h"
#include "platform/sdai/express_loader.h"
#include "platform/sdai/sdai.h"
#include "platform/sys/unicode_string.h"
#include "reader/header_actions.h"
#include "reader/lexer.h"
#include "reader/read_driver.h"
#include "reader/reader_test_support.h"
#include "reader/step_read_context.h"

namespace {

using reader_test::CountOf;
using reader_test::CoutCapture;
using reader_test::Report;
using reader_test::ReportRecorder;
using reader_test::TempFile;

// An exchange structure handed over by a read, with the anchor it came with.
struct ReadStructureDeleter {
  // The anchor is deleted separately and first, because its address is read from the structure. A
  // structure without an anchor gives null, which delete accepts.
  void operator()(DXSDMStepExchangeStructure* es) const {
    delete es->Anchor();
    delete es;
  }
};
using ReadStructure = std::unique_ptr<DXSDMStepExchangeStructure, ReadStructureDeleter>;

struct HeaderRead {
  // Null when the read failed, so the tests check it before they look into it.
  ReadStructure es;
  std::vector<Report> reports;
  std::string out;
};

// The results are copied out while the recorder and the capture still exist; both end with this
// function. Without a model there is no data to fill, and the structure's Data() is null.
HeaderRead ReadAll(const std::string& path, DXSdaiModel* model = nullptr, int verbose = 0) {
  HeaderRead r;
  ReportRecorder recorder;
  CoutCapture capture;
  r.es.reset(ReadAllDXSDMStepFile(model, KIVUnicodeString(path.c_str()), verbose));
  r.reports = recorder.Reports();
  r.out = capture.Text();
  return r;
}

HeaderRead ReadAllText(const std::string& text, DXSdaiModel* model = nullptr, int verbose = 0) {
  // A local, so the file is there until the read has returned.
  TempFile file(text);
  return ReadAll(file.Path(), model, verbose);
}

// The list counts from 1, unlike the vector. A null list gives an empty vector, so a comparison
// with {} does not tell the two apart.
std::vector<std::string> Strings(const DXSdaiListClassOfDXSdaiString* list) {
  std::vector<std::string> v;
  if (!list) return v;
  for (int i = 1; i <= list->GetMemberCount(); ++i) v.push_back(list->GetString(i).Utf8());
  return v;
}

using Texts = std::vector<std::string>;

std::string Header(const std::string& description, const std::string& name, const std::string& schema,
                   const std::string& more = "") {
  return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(" + description + ");\nFILE_NAME(" + name +
         ");\nFILE_SCHEMA((" + schema + "));\n" + more + "ENDSEC;\n";
}

std::string File(const std::string& header, const std::string& anchor = "", const std::string& data = "") {
  return header + anchor + "DATA;\n" + data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// The values all differ, so one that is stored in the wrong field is noticed.
const std::string kName = "'n','2001-02-03T04:05:06',('a1','a2'),('o'),'pre','sys','auth'";

// The schema has to outlive a model made from it, which holds when it is declared first: locals
// are destroyed in reverse order. A failed load is checked with EXPECT, since ASSERT returns
// without a value and does not compile in a function that has a result.
std::unique_ptr<DXSdaiSchema> TestSchema() {
  std::string error;
  auto schema = KIVLoadExpressSchemaText("SCHEMA test_schema;\nENTITY pt;\n  x : INTEGER;\nEND_ENTITY;\nEND_SCHEMA;\n",
                                         &error);
  EXPECT_TRUE(schema) << error;
  return schema;
}

TEST(HeaderRead, EveryFileNameAndDescriptionValue) {
  HeaderRead r = ReadAllText(File(Header("('first','second'),'3;1'", kName, "'S'")));
  ASSERT_TRUE(r.es);
  // No model was given and the file has no ANCHOR section, so both stay null.
  EXPECT_EQ(r.es->Data(), nullptr);
  EXPECT_EQ(r.es->Anchor(), nullptr);
  EXPECT_EQ(Strings(r.es->FileDescription()->Description()), (Texts{"first", "second"}));
  // The implementation level is the library's own.
  EXPECT_EQ(r.es->FileDescription()->FileDescription()->implementationLevel.Utf8(), "2;1");
  DXSDMStepFileName* fn = r.es->FileName();
  EXPECT_EQ(fn->Name().Utf8(), "n");
  EXPECT_EQ(fn->FileName()->timeStamp.Utf8(), "2001-02-03T04:05:06");
  EXPECT_EQ(Strings(fn->Author()), (Texts{"a1", "a2"}));
  EXPECT_EQ(Strings(fn->Organization()), (Texts{"o"}));
  EXPECT_EQ(fn->PreprocessorVersion().Utf8(), "pre");
  EXPECT_EQ(fn->OriginatingSystem().Utf8(), "sys");
  EXPECT_EQ(fn->Authorisation().Utf8(), "auth");
  EXPECT_EQ(Strings(r.es->FileSchema()->GetListName()), (Texts{"S"}));
  EXPECT_TRUE(r.reports.empty());
}

// A "$" leaves the field as the new structure set it. The plain strings stay null, which is
// distinct from empty, and the lists have no members.
TEST(HeaderRead, DollarsKeepTheDefaults) {
  HeaderRead r = ReadAllText(File(Header("$,$", "$,$,$,$,$,$,$", "'S'")));
  ASSERT_TRUE(r.es);
  EXPECT_TRUE(Strings(r.es->FileDescription()->Description()).empty());
  DXSDMStepFileName* fn = r.es->FileName();
  EXPECT_TRUE(fn->Name().IsNull());
  EXPECT_TRUE(fn->PreprocessorVersion().IsNull());
  EXPECT_TRUE(fn->OriginatingSystem().IsNull());
  EXPECT_TRUE(fn->Authorisation().IsNull());
  // The time stamp of the structure's creation.
  EXPECT_FALSE(fn->FileName()->timeStamp.IsEmpty());
  EXPECT_TRUE(Strings(fn->Author()).empty());
  EXPECT_TRUE(Strings(fn->Organization()).empty());
}

TEST(HeaderRead, NameKeepsItsEscapesOtherStringsAreDecoded) {
  // Each backslash is doubled for C++, so the file holds \X\E9 and \X2\00E9\X0\, two spellings of
  // the character E9, which is C3 A9 in UTF-8. The name, the first parameter, has to come back
  // with its escape and its doubled apostrophe untouched.
  HeaderRead r = ReadAllText(
      File(Header("('caf\\X\\E9','it''s','A' 'B'),'2;1'", "'n\\X\\E9 it''s','\\X2\\00E9\\X0\\',(),(),'p','\\X\\E9','q'",
                  "'S'")));
  ASSERT_TRUE(r.es);
  DXSDMStepFileName* fn = r.es->FileName();
  EXPECT_EQ(fn->Name().Utf8(), "n\\X\\E9 it''s");
  EXPECT_EQ(fn->FileName()->timeStamp.Utf8(), "\xC3\xA9");
  EXPECT_EQ(fn->OriginatingSystem().Utf8(), "\xC3\xA9");
  // Adjacent literals are one string with an apostrophe.
  EXPECT_EQ(Strings(r.es->FileDescription()->Description()), (Texts{"caf\xC3\xA9", "it's", "A'B"}));
}

TEST(HeaderRead, ListElementsThatAreNoStrings) {
  // Numbers, enumerations and "$" give empty strings; a nested list gives
  // nothing. Each but "$" is a warning that names its place.
  HeaderRead r = ReadAllText(File(Header("(1,.E.,$,('x','y'),'z'),'2;1'", kName, "'S'")));
  ASSERT_TRUE(r.es);
  EXPECT_EQ(Strings(r.es->FileDescription()->Description()), (Texts{"", "", "", "z"}));
  const std::string place = "STEP file reading problem: entity FILE_DESCRIPTION, parameter 1, element ";
  ASSERT_EQ(r.reports.size(), 3u);
  EXPECT_EQ(r.reports[0].text, place + "1 (attribute DESCRIPTION): expected STRING, found INTEGER (invalid argument type).");
  EXPECT_EQ(r.reports[1].text, place + "2 (attribute DESCRIPTION): expected STRING, found ENUMERATION (invalid argument type).");
  EXPECT_EQ(r.reports[2].text, place + "4 (attribute DESCRIPTION): expected STRING, found AGGREGATE (invalid argument type).");
  for (const Report& report : r.reports) {
    EXPECT_EQ(report.message, INVALID_ARG_TYP_MSG);
    EXPECT_EQ(report.line, 2);  // the callback's line: the line feeds before the token
  }
}

// The instance an earlier read ended in is not the header's.
TEST(HeaderRead, AHeaderReportNamesNoInstanceOfAnEarlierRead) {
  std::unique_ptr<DXSdaiSchema> schema = TestSchema();
  DXSdaiModel model("m", schema.get());
  // This read has to succeed and go through record #5, so that there is an instance number that
  // could be left over.
  HeaderRead data = ReadAllText(File(Header("('d'),'2;1'", kName, "'TEST_SCHEMA'"), "", "#5=PT(1);\n"), &model);
  ASSERT_TRUE(data.es);
  EXPECT_TRUE(data.reports.empty());
  HeaderRead r = ReadAllText(File(Header("(7),'2;1'", kName, "'S'")));
  ASSERT_EQ(r.reports.size(), 1u);
  EXPECT_EQ(r.reports[0].text,
            "STEP file reading problem: entity FILE_DESCRIPTION, parameter 1, element 1 (attribute DESCRIPTION): "
            "expected STRING, found INTEGER (invalid argument type).");
}

// The lists of strings of FILE_DESCRIPTION and FILE_NAME: an element of
// another kind is read as before (an empty string) and reported with the
// header entity, parameter and element; the string parameters themselves
// take nothing but strings (a syntax error), user-defined header instances
// have no kinds to check, and a data-only read does not look at the header.
struct HeaderKindCase {
  const char* what;
  std::string description;
  std::string name;
  std::string more;  // user-defined header instances
  int mode;          // HeaderAndData or DataOnly
  // For example, "FILE_NAME 3 2 AUTHOR REAL" is the second element of the third parameter, a REAL
  // where a string is expected. An empty list means that no warning may come.
  Texts places;      // "ENTITY parameter element ATTRIBUTE found", in order
};

std::ostream& operator<<(std::ostream& os, const HeaderKindCase& c) { return os << c.what; }

class HeaderValueKind : public ::testing::TestWithParam<HeaderKindCase> {};

TEST_P(HeaderValueKind, ReportedWithTheirPlace) {
  const HeaderKindCase& c = GetParam();
  TempFile file(File(Header(c.description, c.name, "'S'", c.more)));
  std::unique_ptr<DXSdaiSchema> schema = TestSchema();
  DXSdaiModel model("m", schema.get());
  dxsdm::ReadOptions options;
  options.mode = c.mode == DataOnly ? dxsdm::ReadMode::kData : dxsdm::ReadMode::kAll;
  // The files name the schema 'S' while the model's is test_schema; with the check on, the read
  // would fail at the mismatch.
  options.checkSchemaName = false;
  const dxsdm::ReadResult result = dxsdm::Read(model, file.Path(), options);
  // Values of the wrong kind are warnings and do not make the read fail.
  EXPECT_EQ(result.code, 0);
  // The word after key in text.
  auto wordAfter = [](const std::string& text, const std::string& key) {
    const size_t at = text.find(key);
    if (at == std::string::npos) return std::string("?");
    const size_t from = at + key.size();
    return text.substr(from, text.find(' ', from) - from);
  };
  Texts places;
  for (const dxsdm::Report& r : result.reports) {
    EXPECT_EQ(r.kind, dxsdm::ReportKind::kInvalidArgumentType);
    EXPECT_EQ(r.severity, dxsdm::Severity::kWarning);
    // A header entity has no instance number; 0 stands for none.
    EXPECT_EQ(r.instance, 0);
    places.push_back(r.entity + " " + std::to_string(r.parameter) + " " + wordAfter(r.text, "element ") + " " +
                     r.attribute + " " + wordAfter(r.text, "found "));
  }
  EXPECT_EQ(places, c.places);
  EXPECT_EQ(result.warnings, static_cast<int>(c.places.size()));
}

// No name function is passed, so the cases are numbered: their descriptions contain blanks, which
// googletest does not take in test names. The last case has numbers in all three lists and still
// expects no place, because its mode is DataOnly.
INSTANTIATE_TEST_SUITE_P(
    Lists, HeaderValueKind,
    ::testing::Values(
        HeaderKindCase{"strings only", "('a','b'),'2;1'", kName, "", HeaderAndData, {}},
        HeaderKindCase{"authors as numbers", "('d'),'2;1'", "'n','t',(1,2.5),('o'),'p','s','a'", "", HeaderAndData,
                       {"FILE_NAME 3 1 AUTHOR INTEGER", "FILE_NAME 3 2 AUTHOR REAL"}},
        HeaderKindCase{"organisation as a reference and a binary", "('d'),'2;1'",
                       "'n','t',('a'),('o',#5,\"0F\"),'p','s','a'", "", HeaderAndData,
                       {"FILE_NAME 4 2 ORGANIZATION INSTANCE", "FILE_NAME 4 3 ORGANIZATION BINARY"}},
        HeaderKindCase{"a nested description, a logical", "((('x')),.T.),'2;1'", kName, "", HeaderAndData,
                       {"FILE_DESCRIPTION 1 1 DESCRIPTION AGGREGATE", "FILE_DESCRIPTION 1 2 DESCRIPTION LOGICAL"}},
        HeaderKindCase{"\"$\" is no value, not one of the wrong kind", "($,'d'),'2;1'", "'n','t',($),($),'p','s','a'",
                       "", HeaderAndData, {}},
        HeaderKindCase{"user-defined header instances are not checked", "('d'),'2;1'", kName,
                       "!MY_HEADER((1,2),(3));\n", HeaderAndData, {}},
        HeaderKindCase{"a data-only read", "(1),'2;1'", "'n','t',(2),(3),'p','s','a'", "", DataOnly, {}}));

// The order matters beyond this list, because the schema check compares the first name alone.
TEST(HeaderRead, SchemaListKeepsFileOrder) {
  HeaderRead r = ReadAllText(File(Header("(''),'2;1'", kName, "'A','B','C'")));
  ASSERT_TRUE(r.es);
  EXPECT_EQ(Strings(r.es->FileSchema()->GetListName()), (Texts{"A", "B", "C"}));
}

TEST(HeaderRead, UserHeaderInstancesChangeNothing) {
  HeaderRead r = ReadAllText(File(Header("('d'),'2;1'", kName, "'S'",
                                         "!FILE_SCHEMA_VERSION(('1','2'),3);\n!OTHER((('x')),$);\n")));
  ASSERT_TRUE(r.es);
  EXPECT_TRUE(r.reports.empty());
  // The file's "!FILE_SCHEMA_VERSION" holds '1' and '2', yet version and release are 0: the
  // instance is parsed, but its values do not reach the structure.
  EXPECT_EQ(r.es->FileSchemaVersion()->GetVersion(), 0);
  EXPECT_EQ(r.es->FileSchemaVersion()->GetRelease(), 0);
  EXPECT_EQ(Strings(r.es->FileDescription()->Description()), (Texts{"d"}));
  // Has to be 0 again after the last user-defined instance; the flag lives in the global context
  // and would otherwise still be set when the next read starts.
  EXPECT_EQ(theStepReadContext.inHeaderUserInstance, 0);
}

struct SchemaCase {
  const char* name;
  // "^" stands for the same name with its case flipped.
  std::string fileSchema;  // "%" stands for the model's schema name
  bool mismatch;
};

std::ostream& operator<<(std::ostream& os, const SchemaCase& c) { return os << c.name; }

// Swaps capitals and small letters, so the result differs from the name whichever case the model
// gives it in. Digits and underscores stay as they are.
std::string FlipCase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
  return s;
}

class SchemaCheck : public ::testing::TestWithParam<SchemaCase> {};

TEST_P(SchemaCheck, NameComparedByItsFirstWordIgnoringCase) {
  auto schema = TestSchema();
  DXSdaiModel model("m", schema.get());
  std::string name = model.SchemaName().Utf8();
  std::string fs = GetParam().fileSchema;
  // Replaces until no mark is left; this ends because the schema name itself contains neither "%"
  // nor "^".
  for (size_t p; (p = fs.find('%')) != std::string::npos;) fs.replace(p, 1, name);
  for (size_t p; (p = fs.find('^')) != std::string::npos;) fs.replace(p, 1, FlipCase(name));
  HeaderRead r = ReadAllText(File(Header("('d'),'2;1'", kName, fs), "", "#1=PT(1);\n"), &model);
  int mismatches = 0;
  // The comparison counts as 0 or 1, so other reports do not disturb the sum. A mismatch must be
  // reported exactly once.
  for (const Report& rep : r.reports) mismatches += rep.message == "Model schema and STEP21 file schema : name mismatch";
  EXPECT_EQ(mismatches, GetParam().mismatch ? 1 : 0);
  // A mismatch gives no structure at all, although the header itself was well formed.
  EXPECT_EQ(static_cast<bool>(r.es), !GetParam().mismatch);
  // The first pass ran to its end either way.
  EXPECT_EQ(theStepReadContext.pass, GetParam().mismatch ? 1 : 2);
}

// The compared word ends at the first blank: "test_schema { 1 0 ..." counts as test_schema,
// whereas "OTHER test_schema" counts as OTHER and fails though the right name follows. Of several
// entries the first decides, in both directions.
INSTANTIATE_TEST_SUITE_P(Names, SchemaCheck,
                         ::testing::Values(SchemaCase{"same", "'%'", false}, SchemaCase{"other_case", "'^'", false},
                                           SchemaCase{"with_object_identifier", "'% { 1 0 10303 214 1 1 1 1 }'", false},
                                           SchemaCase{"leading_word_differs", "'OTHER %'", true},
                                           SchemaCase{"different", "'OTHER_SCHEMA'", true},
                                           SchemaCase{"only_the_first_of_several", "'%','X','Y'", false},
                                           SchemaCase{"first_of_several_differs", "'X','%'", true}),
                         [](const ::testing::TestParamInfo<SchemaCase>& info) { return std::string(info.param.name); });

TEST(HeaderRead, HeaderOnlyReadChecksNoSchema) {
  // Read with verbose 1, because a quiet read would lack the trace line in any case and its
  // absence would prove nothing.
  HeaderRead r = ReadAllText(File(Header("('d'),'2;1'", kName, "'ANY_SCHEMA'")), nullptr, 1);
  ASSERT_TRUE(r.es);
  EXPECT_TRUE(r.reports.empty());
  EXPECT_EQ(r.out.find("Checking file schema"), std::string::npos);
  EXPECT_EQ(theStepReadContext.schema, nullptr);
}

TEST(HeaderRead, TraceOfATwoPassReadWithModel) {
  auto schema = TestSchema();
  DXSdaiModel model("m", schema.get());
  std::string name = model.SchemaName().Utf8();
  // Each of the two passes reads the header, so the check is traced twice, while the structure is
  // built once and kept for the second pass. The id line shows the entry as it stands in the file,
  // the schema line its first word, the part that is compared.
  HeaderRead r = ReadAllText(File(Header("('d'),'2;1'", kName, "'" + name + " {1 2}'"), "", "#1=PT(1);\n"), &model, 1);
  ASSERT_TRUE(r.es);
  EXPECT_EQ(CountOf(r.out, " <<<< Building DXSDMStepExchangeStructure for the file >>>>\n"), 1);
  EXPECT_EQ(CountOf(r.out, " <<<< Checking file schema = model schema >>>>\n"), 2);
  EXPECT_EQ(CountOf(r.out, "      file schema id : " + name + " {1 2}\n      file schema  : " + name +
                               "\n      model schema : " + name + "\n\n"),
            2);
}

// Both passes meet the ANCHOR section, and the second must not add <P> again. The stored name
// comes without its angle brackets, the value without "#".
TEST(HeaderRead, AnchorReadInTwoPassesHasOneEntry) {
  auto schema = TestSchema();
  DXSdaiModel model("m", schema.get());
  std::string name = model.SchemaName().Utf8();
  HeaderRead r = ReadAllText(
      File(Header("('d'),'2;1'", kName, "'" + name + "'"), "ANCHOR;\n<P>=#12;\nENDSEC;\n", "#12=PT(1);\n"), &model);
  ASSERT_TRUE(r.es);
  ASSERT_NE(r.es->Anchor(), nullptr);
  EXPECT_EQ(Strings(r.es->Anchor()->FileAnchor()->anchorNames), (Texts{"P"}));
  EXPECT_EQ(Strings(r.es->Anchor()->FileAnchor()->anchorValues), (Texts{"12"}));
  EXPECT_EQ(r.es->Data(), &model);
}

// --- The corpus --------------------------------------------------------

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> files;
  // A directory that cannot be opened gives an empty list, on which the corpus tests skip instead
  // of failing.
  if (DIR* d = opendir(dir.c_str())) {
    // Names that start with a dot are passed over, among them "." and "..", which are no files to
    // read.
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') files.push_back(dir + "/" + e->d_name);
    closedir(d);
  }
  // readdir gives the names in no defined order; sorting keeps the order of the runs the same.
  std::sort(files.begin(), files.end());
  return files;
}

std::string Slurp(const std::string& path) {
  // Binary, so that line ends come as they are in the file on any platform.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// An independent reading of a header: parameters of the three entities as
// raw texts, split at the commas of their own level.
struct RawParam {
  std::string text;                  // the literal with apostrophes, or "$", ...
  // A nested list adds no entry, just as in the reader: (1,$,('x'),'z') gives "", "" and 'z', and
  // misfits is 2, for the number and the nested list.
  std::vector<std::string> strings;  // for a list: its top-level string literals, "" for other simple elements
  bool isList = false;
  int misfits = 0;  // for a list: its top-level elements that are neither strings nor "$"
};

struct RawHeader {
  std::vector<RawParam> description, name, schema;
};

// Skips blanks and comments.
size_t SkipSpace(const std::string& s, size_t p) {
  while (p < s.size()) {
    if (std::isspace(static_cast<unsigned char>(s[p]))) {
      ++p;
    } else if (s.compare(p, 2, "/*") == 0) {
      size_t e = s.find("*/", p + 2);
      p = e == std::string::npos ? s.size() : e + 2;
    } else {
      break;
    }
  }
  return p;
}

// One string literal (possibly several adjacent ones) at p.
size_t ScanString(const std::string& s, size_t p, std::string& out) {
  out.clear();
  for (;;) {
    size_t q = p + 1;
    while (q < s.size()) {
      // A doubled apostrophe is part of the text and does not close the literal, so both
      // characters are passed together.
      if (s[q] == '\'' && q + 1 < s.size() && s[q + 1] == '\'') {
        q += 2;
      } else if (s[q] == '\'') {
        break;
      } else {
        ++q;
      }
    }
    // Each piece is added with its apostrophes: 'A' 'B' becomes 'A''B', whose doubled apostrophe
    // then decodes to A'B, the value the reader gives for adjacent literals.
    out += s.substr(p, q + 1 - p);
    size_t n = SkipSpace(s, q + 1);
    if (n < s.size() && s[n] == '\'') {
      p = n;
      continue;
    }
    return q + 1;
  }
}

// One parameter at p; returns the position after it.
size_t ScanParam(const std::string& s, size_t p, RawParam& param) {
  p = SkipSpace(s, p);
  if (s[p] == '\'') return ScanString(s, p, param.text);
  if (s[p] == '(') {
    param.isList = true;
    ++p;
    for (;;) {
      p = SkipSpace(s, p);
      if (s[p] == ')') return p + 1;
      RawParam element;
      p = ScanParam(s, p, element);
      // A nested list is scanned to find its end: its strings go into element and are dropped, and
      // it counts as one misfit.
      if (!element.isList) param.strings.push_back(element.text[0] == '\'' ? element.text : "");
      if (element.isList || (element.text[0] != '\'' && element.text[0] != '$')) ++param.misfits;
      p = SkipSpace(s, p);
      if (s[p] == ',') ++p;
    }
  }
  // Numbers, enumerations, references and "$" need no closer look; the raw text up to the next
  // separator is enough.
  size_t q = p;
  while (q < s.size() && s[q] != ',' && s[q] != ')') ++q;
  param.text = s.substr(p, q - p);
  return q;
}

std::vector<RawParam> EntityParams(const std::string& s, const std::string& keyword) {
  std::vector<RawParam> params;
  size_t p = 0;
  for (;;) {
    p = s.find(keyword, p);
    // A missing entity gives no parameters, which then fails the size checks in
    // ExpectHeaderOfFile.
    if (p == std::string::npos) return params;
    // The keyword counts as found when "(" follows it. FILE_SCHEMA also begins
    // FILE_SCHEMA_VERSION, where "_" comes next, and such a place is passed over.
    size_t q = SkipSpace(s, p + keyword.size());
    if (q < s.size() && s[q] == '(') {
      p = q + 1;
      break;
    }
    p += keyword.size();
  }
  for (;;) {
    RawParam param;
    p = ScanParam(s, p, param);
    params.push_back(param);
    p = SkipSpace(s, p);
    if (s[p] != ',') return params;
    ++p;
  }
}

RawHeader ScanHeader(const std::string& file) {
  // Cut at the first ENDSEC, the end of the header section, so that the search for keywords does
  // not run into the data.
  std::string header = file.substr(0, file.find("ENDSEC"));
  return RawHeader{EntityParams(header, "FILE_DESCRIPTION"), EntityParams(header, "FILE_NAME"),
                   EntityParams(header, "FILE_SCHEMA")};
}

// What a literal without backslashes decodes to; escapes are the decoder's
// tests' business, such literals are only checked to be set.
bool PlainDecode(const std::string& literal, bool raw, std::string& out) {
  if (literal.size() < 2 || literal[0] != '\'') {
    out.clear();
    return true;
  }
  std::string inner = literal.substr(1, literal.size() - 2);
  // A literal may run over a line break in the file; the break is not part of its value.
  inner.erase(std::remove_if(inner.begin(), inner.end(), [](char c) { return c == '\r' || c == '\n'; }), inner.end());
  if (!raw) {
    if (inner.find('\\') != std::string::npos) return false;
    for (size_t p; (p = inner.find("''")) != std::string::npos;) inner.replace(p, 2, "'");
  }
  out.clear();
  // The expected bytes go through the UTF-8 normalisation too, since they are compared with what
  // Utf8() gives.
  kiv_utf8::NormalizeLenient(inner.data(), inner.size(), out);
  return true;
}

void ExpectDecoded(const DXSdaiString& value, const RawParam& param, bool raw, const std::string& what) {
  // A "$" keeps a default that the file cannot tell, such as the time stamp of the structure's
  // creation.
  if (param.text == "$") return;
  std::string expected;
  if (PlainDecode(param.text, raw, expected)) {
    EXPECT_EQ(value.Utf8(), expected) << what;
  } else {
    EXPECT_FALSE(value.IsNull()) << what;
  }
}

void ExpectStrings(const DXSdaiListClassOfDXSdaiString* list, const RawParam& param, const std::string& what) {
  Texts got = Strings(list);
  // A "$" in place of the list has no strings and so expects an empty list. ASSERT leaves this
  // function alone; the caller goes on with the next field.
  ASSERT_EQ(got.size(), param.strings.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    std::string expected;
    if (PlainDecode(param.strings[i], false, expected)) {
      EXPECT_EQ(got[i], expected) << what << " " << i;
    }
  }
}

void ExpectHeaderOfFile(const std::string& path) {
  SCOPED_TRACE(path);
  RawHeader raw = ScanHeader(Slurp(path));
  // The three sizes are fatal checks because the parameters are indexed below.
  ASSERT_EQ(raw.description.size(), 2u);
  ASSERT_EQ(raw.name.size(), 7u);
  ASSERT_EQ(raw.schema.size(), 1u);
  HeaderRead r = ReadAll(path);
  ASSERT_TRUE(r.es) << (r.reports.empty() ? "" : r.reports[0].message);
  // A warning for each list element that is no string (two exporters nest
  // their description in a list of its own), and nothing else.
  const int misfits = raw.description[0].misfits + raw.name[2].misfits + raw.name[3].misfits;
  EXPECT_EQ(r.reports.size(), static_cast<size_t>(misfits));
  for (const Report& report : r.reports) EXPECT_EQ(report.message, INVALID_ARG_TYP_MSG) << report.text;
  // Compared with 0 and not with a count taken before the read, so texts left by an earlier file
  // would show up too.
  EXPECT_EQ(StepTextLiveCount(), 0u);
  ExpectStrings(r.es->FileDescription()->Description(), raw.description[0], "description");
  DXSDMStepFileName* fn = r.es->FileName();
  // The name is the one value compared in its raw form; the others are decoded first.
  ExpectDecoded(fn->Name(), raw.name[0], true, "name");
  ExpectDecoded(fn->FileName()->timeStamp, raw.name[1], false, "time stamp");
  ExpectStrings(fn->Author(), raw.name[2], "author");
  ExpectStrings(fn->Organization(), raw.name[3], "organization");
  ExpectDecoded(fn->PreprocessorVersion(), raw.name[4], false, "preprocessor version");
  ExpectDecoded(fn->OriginatingSystem(), raw.name[5], false, "originating system");
  ExpectDecoded(fn->Authorisation(), raw.name[6], false, "authorisation");
  ExpectStrings(r.es->FileSchema()->GetListName(), raw.schema[0], "schema");
  Texts schemas = Strings(r.es->FileSchema()->GetListName());
  // The schema check uses the first entry, so the list must have one and it must hold a name.
  ASSERT_FALSE(schemas.empty());
  EXPECT_FALSE(schemas[0].empty());
}

TEST(HeaderReadCorpus, EveryCadAndIfcFileGivesItsHeader) {
  const std::string corpus = reader_test::CorpusDir();
  std::vector<std::string> files = FilesIn(corpus + "/cad");
  std::vector<std::string> ifc = FilesIn(corpus + "/ifc");
  files.insert(files.end(), ifc.begin(), ifc.end());
  if (files.empty()) GTEST_SKIP() << "no corpus at " << corpus;
  for (const std::string& path : files) ExpectHeaderOfFile(path);
}

TEST(HeaderReadCorpus, SchemaNamesMatchTheIndex) {
  const std::string corpus = reader_test::CorpusDir();
  std::ifstream index(corpus + "/INDEX.md");
  if (!index) GTEST_SKIP() << "no corpus at " << corpus;
  // "| cad/x.step | kind | SCHEMA... | ..." rows of the summary table; long
  // names are cut there with "...".
  int checked = 0;
  for (std::string line; std::getline(index, line);) {
    // rfind with position 0 can match at the start alone, so this tests for a table row without
    // searching the whole line.
    if (line.rfind("| cad/", 0) != 0 && line.rfind("| ifc/", 0) != 0) continue;
    std::vector<std::string> cells;
    // Without its first "|" the row splits into path, kind and schema as cells 0, 1 and 2.
    std::stringstream row(line.substr(1));
    for (std::string cell; std::getline(row, cell, '|');) {
      cell.erase(0, cell.find_first_not_of(' '));
      // In an empty cell the search gives npos, and npos + 1 wraps to 0, so the erase still starts
      // at a valid position.
      cell.erase(cell.find_last_not_of(' ') + 1);
      cells.push_back(cell);
    }
    ASSERT_GE(cells.size(), 3u);
    HeaderRead r = ReadAll(corpus + "/" + cells[0]);
    ASSERT_TRUE(r.es) << cells[0];
    // at throws on an empty list, which fails the test instead of reading past the end.
    std::string schema = Strings(r.es->FileSchema()->GetListName()).at(0);
    std::string expected = cells[2];
    if (expected.size() > 3 && expected.compare(expected.size() - 3, 3, "...") == 0) {
      expected.resize(expected.size() - 3);
      // Cut to the length of the shortened entry: "ABCDE..." compares the first five characters.
      // The min keeps resize from padding a shorter name with zero characters.
      schema.resize(std::min(schema.size(), expected.size()));
    }
    EXPECT_EQ(schema, expected) << cells[0];
    ++checked;
  }
  // Guards against a table whose format has changed: with no row recognised the loop would check
  // nothing and pass.
  EXPECT_GT(checked, 40);
}

TEST(HeaderReadCorpus, EveryEdgeFileEndsWithACode) {
  const std::string corpus = reader_test::CorpusDir();
  std::vector<std::string> files = FilesIn(corpus + "/edge");
  if (files.empty()) GTEST_SKIP() << "no corpus at " << corpus;
  int failed = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    ReportRecorder recorder;
    CoutCapture capture;
    // ReadStepFile hands back a code and not a structure, so the test sets the mode in the context
    // itself and releases the structure it finds there afterwards.
    theStepReadContext.readMode = HeaderOnly;
    int code = ReadStepFile(nullptr, KIVUnicodeString(path.c_str()), 0);
    DestroyExchangeStructureAndAnchor(theStepReadContext.exchangeStructure);
    theStepReadContext.exchangeStructure = nullptr;
    // The same range as the parser's results: 0, 1 for an error, 2 for the stack limit.
    EXPECT_GE(code, 0);
    EXPECT_LE(code, 2);
    // A failed read says why: a report or a syntax-error line.
    if (code != 0) {
      ++failed;
      EXPECT_TRUE(!recorder.Reports().empty() || capture.Text().find("SYNTAX ERROR") != std::string::npos);
    }
    EXPECT_EQ(StepTextLiveCount(), 0u);
  }
  // Malformed headers are among them.
  EXPECT_GT(failed, 0);
}

}  // namespace
