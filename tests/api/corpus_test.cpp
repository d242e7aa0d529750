// The host API over a real building: the walls with their subtypes, and
// who refers to each wall, against a scan of the file's text.
#include <map>
#include <set>

#include "api/api.h"
#include "api_test_support.h"

namespace {

struct Record {
  size_t order;  // position in the file
  std::string name;
  // A set, so a record that names the same number twice counts as one referrer.
  std::set<int> references;
};

// The DATA records of a Part 21 text by number: the entity name and the
// numbers the parameters refer to, strings skipped. Independent of the
// reader on purpose.
std::map<int, Record> ScanRecords(const std::string& text) {
  std::map<int, Record> out;
  size_t p = text.find("DATA;");
  if (p == std::string::npos) return out;
  p += 5;
  while (true) {
    p = text.find('#', p);
    if (p == std::string::npos) break;
    // The number lies between the '#' and the '='. For "#12= IFCWALL(" the '=' is three places
    // after the '#', so two characters, "12", are converted.
    size_t eq = text.find('=', p);
    if (eq == std::string::npos) break;
    const int number = std::stoi(text.substr(p + 1, eq - p - 1));
    size_t q = eq + 1;
    while (text[q] == ' ') ++q;
    size_t open = text.find('(', q);
    Record r;
    r.order = out.size();
    // A complex record has its '(' right after the '=', so open equals q and the name is empty.
    r.name = text.substr(q, open - q);
    bool inString = false;
    size_t i = open;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (inString) {
        if (c == '\'') inString = false;  // '' reopens at once
        continue;
      }
      // Inside a string neither ';' nor '#' has a meaning, so strings are tracked before either is
      // looked at. "#5=A(#3,'#9;');" gives the one reference 3 and ends at the last ';'.
      if (c == '\'') inString = true;
      else if (c == ';') break;
      else if (c == '#') {
        size_t j = i + 1;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        if (j > i + 1) r.references.insert(std::stoi(text.substr(i + 1, j - i - 1)));
        // Steps back to the last digit because the loop's own ++i moves on to the character after
        // the number.
        i = j - 1;
      }
    }
    out[number] = std::move(r);
    // Goes on behind the ';', so the next '#' found begins a record and is not a reference inside
    // this one.
    p = i + 1;
  }
  return out;
}

// Loads the building once for the whole suite, since reading it is slow compared with the checks.
// The tests share these statics and must leave the model unchanged, or the scanned records no
// longer describe it.
struct Duplex : ::testing::Test {
  static std::unique_ptr<DXSdaiSchema> schema;
  static std::unique_ptr<DXSdaiModel> model;
  static std::map<int, Record> records;
  static std::string path;

  static void SetUpTestSuite() {
    path = api_test::CorpusDir() + "/ifc/ifc2x3_duplex_apartment.ifc";
    const std::string schemaPath = api_test::CorpusDir() + "/schemas/ifc2x3_tc1.exp";
    std::string error;
    schema = KIVLoadExpressSchemaFile(schemaPath.c_str(), &error);
    // Leaves model null, which SetUp takes as the sign to skip. A failed read below resets the
    // model for the same reason.
    if (!schema) return;
    model = std::make_unique<DXSdaiModel>("duplex", schema.get());
    if (!api_test::ReadInto(*model, path)) model.reset();
    records = ScanRecords(api_test::ReadText(path));
  }
  static void TearDownTestSuite() {
    // The model was built on a raw pointer to the schema, so it has to go first.
    model.reset();
    schema.reset();
    records.clear();
  }
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the tests may dereference model
    // unchecked.
    if (!model) GTEST_SKIP() << "corpus file or schema missing: " << path;
  }
  // The records whose entity name starts with prefix that refer to number.
  static std::vector<int> ReferrersNamed(int number, const std::string& prefix) {
    // The map is walked by ascending number, so the result is already sorted. An empty prefix
    // matches any name, and IFCRELDEFINES also matches names that continue it. A record that
    // refers to itself is left out.
    std::vector<int> out;
    for (const auto& [n, r] : records)
      if (n != number && r.references.count(number) && r.name.compare(0, prefix.size(), prefix) == 0) out.push_back(n);
    return out;
  }
  // Sorts the numbers so that the list compares equal to one from ReferrersNamed, whatever order
  // the API gave.
  static std::vector<int> Numbers(const std::vector<DXSdaiAppInstance*>& v) {
    std::vector<int> out;
    for (DXSdaiAppInstance* i : v) out.push_back(i->GetId());
    std::sort(out.begin(), out.end());
    return out;
  }
};
std::unique_ptr<DXSdaiSchema> Duplex::schema;
std::unique_ptr<DXSdaiModel> Duplex::model;
std::map<int, Record> Duplex::records;
std::string Duplex::path;

TEST_F(Duplex, WallsWithAndWithoutSubtypes) {
  // The three counts must agree with each other: 1 plain wall and 56 of the subtype make 57.
  EXPECT_EQ(dxsdm::InstancesOf(*model, "IfcWall").size(), 57u);
  EXPECT_EQ(dxsdm::InstancesOf(*model, "IFCWALL", dxsdm::Subtypes::kExcluded).size(), 1u);
  EXPECT_EQ(dxsdm::InstancesOf(*model, "IfcWallStandardCase").size(), 56u);
  size_t products = 0;
  // Counts by asking each record's instance for its kind, a different route from the InstancesOf
  // call it is compared with. It also needs every scanned number to exist in the model.
  for (const auto& [n, r] : records) products += dxsdm::IsKindOf(*dxsdm::FindInstance(*model, n), "IFCPRODUCT");
  EXPECT_EQ(dxsdm::InstancesOf(*model, "IfcProduct").size(), products);
  // Creation order is the order of the file.
  size_t last = 0;
  for (DXSdaiAppInstance* w : dxsdm::InstancesOf(*model, "IfcWall")) {
    EXPECT_GE(records[w->GetId()].order, last);
    last = records[w->GetId()].order;
  }
}

TEST_F(Duplex, ReferrersOfEveryWallMatchTheText) {
  for (DXSdaiAppInstance* wall : dxsdm::InstancesOf(*model, "IfcWall")) {
    SCOPED_TRACE(wall->GetId());
    std::vector<DXSdaiAppInstance*> from;
    // UsedIn gives one entry for each referring attribute, while the scan counts records. Entries
    // from the same instance that follow one another are folded into one.
    for (const dxsdm::Reference& r : dxsdm::UsedIn(*model, *wall))
      if (from.empty() || from.back() != r.from) from.push_back(r.from);
    EXPECT_EQ(Numbers(from), ReferrersNamed(wall->GetId(), ""));
    // The inverse attributes are checked through the relationship records that refer to the wall,
    // so the entity name prefix stands in for the inverse's definition.
    EXPECT_EQ(Numbers(dxsdm::Inverse(*wall, "IsDefinedBy").instances), ReferrersNamed(wall->GetId(), "IFCRELDEFINES"));
    EXPECT_EQ(Numbers(dxsdm::Inverse(*wall, "ContainedInStructure").instances),
              ReferrersNamed(wall->GetId(), "IFCRELCONTAINEDINSPATIALSTRUCTURE"));
  }
}

TEST_F(Duplex, PlacementsAndCoordinatesThroughTheCheckedApi) {
  size_t placed = 0;
  for (DXSdaiAppInstance* wall : dxsdm::InstancesOf(*model, "IfcWall")) {
    // Follows wall, placement, axis and location one reference at a time. Each ASSERT ends the
    // test before a null pointer would be dereferenced in the next step.
    DXSdaiAppInstance* placement = dxsdm::Ref(*wall, "ObjectPlacement");
    ASSERT_NE(placement, nullptr);
    DXSdaiAppInstance* axis = dxsdm::Ref(*placement, "RelativePlacement");
    ASSERT_NE(axis, nullptr);
    DXSdaiAppInstance* location = dxsdm::Ref(*axis, "Location");
    ASSERT_NE(location, nullptr);
    const std::vector<double> xyz = dxsdm::Reals(*location, "Coordinates");
    EXPECT_FALSE(xyz.empty());
    placed += !xyz.empty();
  }
  // Also fails if the loop saw no walls, in which case none of the checks inside it would have
  // run.
  EXPECT_EQ(placed, 57u);
}

// Every complex entity a read of a real part built is the one the API
// makes of the same components, given in reverse order.
TEST(CorpusComplex, TheApiMakesTheEntitiesAReadMakes) {
  const std::string path = api_test::CorpusDir() + "/cad/ap214_motor_assembly.step";
  std::string error;
  std::unique_ptr<DXSdaiSchema> schema =
      KIVLoadExpressSchemaFile((api_test::CorpusDir() + "/schemas/ap214e3_automotive_design.exp").c_str(), &error);
  if (!schema) GTEST_SKIP() << "corpus schema missing";
  DXSdaiModel model("ap214", schema.get());
  ASSERT_TRUE(api_test::ReadInto(model, path));
  size_t complexEntities = 0;
  for (const DXSdaiEntityExtents* x : model.Contents()->Extents()) {
    const DXSdaiEntity* e = x->Entity();
    if (!e->Complex()) continue;
    ++complexEntities;
    std::vector<std::string_view> names;
    // Components are indexed from 1, so counting down from Size() to 1 visits each of them in
    // reverse.
    for (int i = e->Components()->Size(); i >= 1; --i)
      names.emplace_back(static_cast<const DXSdaiEntity*>(e->Components()->AtRaw(i))->Name().Utf8());
    dxsdm::Status status;
    // Compares addresses: the API must return the entity the read registered, not an equal new
    // one. The status message explains a mismatch.
    EXPECT_EQ(dxsdm::ComplexEntity(model, names, &status), e) << e->Name().Utf8() << ": " << status.message;
  }
  // Without this the test would pass on a file that has no complex instance.
  EXPECT_GT(complexEntities, 0u);
}

}  // namespace
