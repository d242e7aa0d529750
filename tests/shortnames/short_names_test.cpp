/*
 * Checks the lookup between short names and schema entities in both directions, and the text
 * printed when an entry or a file can't be used. The fixture gives each test a fresh schema with
 * three entities and a temporary folder, where a test can write its own names file. Objects built
 * from a path are filled during construction, so output capture has to start before the
 * constructor runs. The last test bypasses names files and works on the hash table of entity
 * references directly.
 */
#include "shortnames/short_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "platform/sdai/sdai.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

std::string Fixture(const char* name) { return std::string(DXSDMSTEP_FIXTURES) + "/shortnames/" + name; }

class ShortNamesTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the X's in place, hence the writable array. If it fails, the assertion leaves
  // before folder_ is set, the test body is skipped and TearDown still runs.
  void SetUp() override {
    point_ = schema_.CreateEntity("point");
    line_ = schema_.CreateEntity("line");
    curve_ = schema_.CreateEntity("curve");
    char folder[] = "/tmp/shortnames-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
  }
  void TearDown() override {
    // The file goes first because rmdir removes only an empty folder. For a test that wrote
    // nothing file_ is empty, and the failed removal is ignored.
    std::remove(file_.c_str());
    rmdir(folder_.c_str());
  }
  // Writes content as the short-names file of this test.
  const char* Write(const std::string& content) {
    // Each call replaces the content of the one before. The returned pointer belongs to file_, and
    // the stream is flushed and closed on return, before a reader can open the path.
    file_ = folder_ + "/names.txt";
    std::ofstream out(file_, std::ios::binary);
    out << content;
    return file_.c_str();
  }
  std::string Missing(const char* entity) const {
    return std::string("KIVDXSDMStepShortNames :  entity ") + entity + " not found in schema " + schema_.Name().Utf8() +
           "\n";
  }

  DXSdaiSchema schema_{"shapes"};
  DXSdaiEntity* point_ = nullptr;
  DXSdaiEntity* line_ = nullptr;
  DXSdaiEntity* curve_ = nullptr;
  std::string folder_, file_;
};

TEST_F(ShortNamesTest, ReadsTheFixtureBothWays) {
  CaptureStderr();
  KIVDXSDMStepShortNames names(Fixture("entries.txt").c_str(), &schema_);
  // The unknown entity is reported once; the entries around it stay.
  EXPECT_EQ(GetCapturedStderr(), Missing("NOT_AN_ENTITY"));
  EXPECT_EQ(names.GetFromShorty("PNT"), point_);
  EXPECT_EQ(names.GetFromShorty("LN"), line_);  // last line without a line end
  EXPECT_EQ(names.GetFromShorty("CRV "), curve_);  // blank before the comma kept
  EXPECT_EQ(names.GetFromShorty("CRV"), nullptr);
  EXPECT_EQ(names.GetFromShorty("XX"), nullptr);
  EXPECT_EQ(names.GetShorty(point_).ToUtf8(), "PNT");
  EXPECT_EQ(names.GetShorty(line_).ToUtf8(), "LN");
  EXPECT_EQ(names.GetShorty(curve_).ToUtf8(), "CRV ");
}

TEST_F(ShortNamesTest, FileRules) {
  struct Case {
    std::string content;
    std::map<std::string, std::string> entries;  // short name -> entity name
    std::string errors;                          // expected on the standard error stream
  };
  // These lie on either side of the length limit: with 199 characters the entry is kept and
  // reading goes on to CURVE, with 200 only the earlier POINT entry remains.
  const std::string longField(200, 'S');
  const std::string longestField(199, 'S');
  const Case cases[] = {
      {"P,POINT\nL,LINE\n", {{"P", "POINT"}, {"L", "LINE"}}, ""},
      {"\n\n   P,POINT\n\t \nL,LINE", {{"P", "POINT"}, {"L", "LINE"}}, ""},
      {"P ,POINT\n", {{"P ", "POINT"}}, ""},
      {"P,  \t POINT\n", {{"P", "POINT"}}, ""},
      // Blanks at the end of the entity name are part of it.
      {"P,POINT  \nL,LINE\n", {{"L", "LINE"}}, "POINT  "},
      {"P,POINT\r\nL,LINE\r\n", {{"P", "POINT"}, {"L", "LINE"}}, ""},
      // A line without a comma runs into the next one.
      {"P\nQ,POINT\n", {{"P\nQ", "POINT"}}, ""},
      {"P,POINT\nX,NOPE\nL,LINE\n", {{"P", "POINT"}, {"L", "LINE"}}, "NOPE"},
      // Names are looked up ignoring case but kept as written.
      {"p,point\n", {{"p", "POINT"}}, ""},
      // The file ends inside a short name, or before an entity name.
      {"P,POINT\nL", {{"P", "POINT"}}, ""},
      {"P,POINT\nL,", {{"P", "POINT"}}, ""},
      {"P,POINT\nL,\n", {{"P", "POINT"}}, ""},
      {"", {}, ""},
      // Fields longer than 199 characters end the reading.
      {"P,POINT\n" + longField + ",LINE\nC,CURVE\n", {{"P", "POINT"}}, ""},
      {"P,POINT\n" + longestField + ",LINE\nC,CURVE\n", {{"P", "POINT"}, {longestField, "LINE"}, {"C", "CURVE"}}, ""},
      {"P,POINT\nL," + longField + "\nC,CURVE\n", {{"P", "POINT"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 40));
    const char* path = Write(c.content);
    CaptureStderr();
    KIVDXSDMStepShortNames names(path, &schema_);
    std::string errors = GetCapturedStderr();
    // The errors field holds just the entity name as the file spells it, trailing blanks included;
    // Missing builds the whole message around it. An empty field demands that nothing is printed.
    EXPECT_EQ(errors, c.errors.empty() ? std::string() : Missing(c.errors.c_str()));
    // Turns the expected entries round, from entity to short name. For "P\nQ,POINT" point_ gets
    // "P\nQ", while line_ and curve_ have no entry and are skipped.
    for (DXSdaiEntity* e : {point_, line_, curve_}) {
      std::string shortName;
      for (const auto& kv : c.entries)
        if (kv.second == e->Name().Utf8()) shortName = kv.first;
      if (shortName.empty()) continue;
      EXPECT_EQ(names.GetFromShorty(DXSdaiString(shortName)), e) << shortName;
      EXPECT_EQ(names.GetShorty(e).ToUtf8(), shortName);
    }
    // Nothing else got in.
    for (const char* other : {"P", "L", "C", "Q", "X", "P ", "p"}) {
      // The comparison is exact, so after "p,point" the lookup of "P" must fail: case is ignored
      // for entity names but not for short names.
      if (!c.entries.count(other)) {
        EXPECT_EQ(names.GetFromShorty(other), nullptr) << other;
      }
    }
  }
}

// The two directions are filled independently and need not be inverses. "P,LINE" can't take P away
// from POINT, yet LINE still gets P as its short name; "Q,POINT" adds Q, but POINT keeps P.
TEST_F(ShortNamesTest, RepeatedNamesKeepTheirFirstEntry) {
  KIVDXSDMStepShortNames names(Write("P,POINT\nP,LINE\nQ,POINT\n"), &schema_);
  EXPECT_EQ(names.GetFromShorty("P"), point_);
  EXPECT_EQ(names.GetFromShorty("Q"), point_);
  EXPECT_EQ(names.GetShorty(point_).ToUtf8(), "P");
  EXPECT_EQ(names.GetShorty(line_).ToUtf8(), "P");
}

TEST_F(ShortNamesTest, EntityWithoutEntryGivesItsOwnName) {
  KIVDXSDMStepShortNames names(Write("P,POINT\n"), &schema_);
  CaptureStderr();
  // Held by reference on purpose: the fallback name must be the same object on every call and stay
  // valid while other entities are looked up.
  const KIVUnicodeString& first = names.GetShorty(line_);
  const KIVUnicodeString& again = names.GetShorty(line_);
  names.GetShorty(curve_);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(first.ToUtf8(), "LINE");
  EXPECT_EQ(&first, &again);
  EXPECT_EQ(names.GetShorty(curve_).ToUtf8(), "CURVE");
  EXPECT_EQ(first.ToUtf8(), "LINE");  // still alive after other lookups
  EXPECT_EQ(names.GetShorty(point_).ToUtf8(), "P");
  EXPECT_EQ(names.GetFromShorty("NOT_THERE"), nullptr);
}

TEST_F(ShortNamesTest, MissingFileLeavesBothLookupsEmpty) {
  const std::string path = folder_ + "/absent.txt";
  CaptureStdout();
  KIVDXSDMStepShortNames names(path.c_str(), &schema_);
  // The failed opening is reported on standard output, whereas the lookups below complain on the
  // error stream.
  EXPECT_EQ(GetCapturedStdout(), "STEP 21 Read/Write : Short Names files cannot be opened :" + path + "\n");

  KIVDXSDMStepShortNames empty;
  for (KIVDXSDMStepShortNames* n : {&names, &empty}) {
    CaptureStderr();
    EXPECT_EQ(n->GetFromShorty("P"), nullptr);
    EXPECT_EQ(GetCapturedStderr(), " No dico defined for short names\n");
    CaptureStderr();
    // With no table at all the result is empty; the entity's own name is the fallback only once a
    // file has been read.
    EXPECT_TRUE(n->GetShorty(point_).IsEmpty());
    EXPECT_EQ(GetCapturedStderr(), " No table defined for short names\n");
  }
}

TEST_F(ShortNamesTest, FileNameChangesNothing) {
  KIVDXSDMStepShortNames names(Write("P,POINT\n"), &schema_);
  names.FileName(Fixture("entries.txt").c_str(), &schema_);
  EXPECT_EQ(names.GetFromShorty("P"), point_);
  EXPECT_EQ(names.GetFromShorty("PNT"), nullptr);

  KIVDXSDMStepShortNames empty;
  empty.FileName(Fixture("entries.txt").c_str(), &schema_);
  // Capture starts after FileName, so the expected message is that of the lookup alone.
  CaptureStderr();
  EXPECT_EQ(empty.GetFromShorty("PNT"), nullptr);
  EXPECT_EQ(GetCapturedStderr(), " No dico defined for short names\n");
}

// Keys of the reference table can collide; lookups must check the entity.
uint32_t SameKey(const KIVDXSdaiDictionaryInstanceRef*) { return 7; }

TEST_F(ShortNamesTest, TableLookupLooksPastKeyCollisions) {
  KIVHashTabKIVDXSdaiDictionaryInstanceRef table(4, SameKey, KIVDXSdaiDictionaryInstanceRefCompare);
  auto* a = new KIVDXSdaiDictionaryInstanceRef(point_, KIVUnicodeString("P"));
  auto* b = new KIVDXSdaiDictionaryInstanceRef(line_, KIVUnicodeString("L"));
  // Both entries get key 7, and the second insertion must succeed just like the first because its
  // entity differs.
  EXPECT_EQ(table.Insert(a), 0);
  EXPECT_EQ(table.Insert(b), 0);
  // The probes carry no short name and must still find their entries, so the comparison has to go
  // by entity. probeC shares the key too, but its entity was not inserted.
  const KIVDXSdaiDictionaryInstanceRef probeA(point_, KIVUnicodeString()), probeB(line_, KIVUnicodeString()),
      probeC(curve_, KIVUnicodeString());
  EXPECT_EQ(table.Locate(&probeA), a);
  EXPECT_EQ(table.Locate(&probeB), b);
  EXPECT_EQ(table.Locate(&probeC), nullptr);
  table.ApplyDelete();
}

}  // namespace
