// Two models over one schema, each read and then queried (and written) on a
// thread of its own while the other thread reads and adds the complex
// entities it meets to the schema. The host takes no lock; what each thread finds must be
// what the same queries find afterwards on one thread. Built with
// -DDXSDMSTEP_TSAN=ON this is the check that the shared dictionary is safe.
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api/api.h"
#include "api/read.h"
#include "hardening/hardening_support.h"
#include "validate/validate.h"

namespace {

using hardening::TempDir;

// What the queries of one model gave.
struct Summary {
  size_t all = 0;        // InstancesOf the base entity, subtypes included
  size_t exact = 0;      // the base entity alone
  size_t named = 0;      // Get(name) gave a string
  long slotSum = 0;      // FindAttribute's slot of the attribute, over all
  size_t kinds = 0;      // IsKindOf the kind entity
  size_t referrers = 0;  // UsedIn, over all
  size_t derived = 0;    // Get of every attribute gave derived
  size_t findings = 0;   // Validate
  bool written = false;  // Write
  bool operator==(const Summary& o) const {
    return all == o.all && exact == o.exact && named == o.named && slotSum == o.slotSum && kinds == o.kinds &&
           referrers == o.referrers && derived == o.derived && findings == o.findings && written == o.written;
  }
};

struct Names {
  const char* base;       // an entity with many subtypes
  const char* attribute;  // a STRING attribute of it
  const char* kind;       // a subtype met in complex instances
  // The schema's rules too (the AP214 schema's take seconds per file, far
  // longer under the thread checker; its structural checks still run).
  bool rules = true;
};

Summary Query(const DXSdaiModel& model, const Names& n, const std::string& out) {
  Summary s;
  const dxsdm::InstanceRange all = dxsdm::InstancesOf(model, n.base);
  s.all = all.size();
  s.exact = dxsdm::InstancesOf(model, n.base, dxsdm::Subtypes::kExcluded).size();
  for (DXSdaiAppInstance* i : all) {
    if (dxsdm::Get(*i, n.attribute).AsString()) ++s.named;
    s.slotSum += dxsdm::FindAttribute(*i->GetEntity(), n.attribute).slot;
    if (dxsdm::IsKindOf(*i, n.kind)) ++s.kinds;
    s.referrers += dxsdm::UsedIn(model, *i).size();
    for (const DXSdaiAttr* a : i->GetEntity()->SlotAttributes())
      if (dxsdm::Get(*i, *a).kind() == dxsdm::Kind::kDerived) ++s.derived;
  }
  dxsdm::ValidateOptions checks;
  if (!n.rules) checks.checks = dxsdm::kStructuralChecks;
  s.findings = dxsdm::Validate(model, checks).total;
  s.written = static_cast<bool>(dxsdm::Write(model, out));
  return s;
}

struct Model {
  std::unique_ptr<DXSdaiModel> model;
  int code = -1;
  std::vector<Summary> seen;  // the summaries its thread made
};

void ReadInto(Model& m, DXSdaiSchema* schema, const std::string& path) {
  m.model = std::make_unique<DXSdaiModel>("threaded", schema);
  m.code = dxsdm::Read(*m.model, path).code;  // quiet: its reports stay in the result
}

// Thread A reads its first file and queries that model until thread B has
// read its own (adding entities to the schema meanwhile); then A reads a
// third file while B queries. Each summary is checked afterwards against
// the same queries on this thread alone.
void RunScenario(DXSdaiSchema* schema, const std::string& a1, const std::string& b, const std::string& a2,
                 const Names& names) {
  TempDir dir;
  const std::string outA = dir.PathOf("a.stp"), outB = dir.PathOf("b.stp");
  Model first, second, third;
  std::atomic<int> stage{0};  // 1: A read a1; 2: B read b; 3: A read a2
  auto waitFor = [&stage](int s) {
    while (stage.load() < s) std::this_thread::yield();
  };
  std::thread threadA([&] {
    ReadInto(first, schema, a1);
    stage.store(1);
    do first.seen.push_back(Query(*first.model, names, outA));
    while (stage.load() < 2);
    ReadInto(third, schema, a2);
    stage.store(3);
    third.seen.push_back(Query(*third.model, names, outA));
  });
  std::thread threadB([&] {
    waitFor(1);
    ReadInto(second, schema, b);
    stage.store(2);
    do second.seen.push_back(Query(*second.model, names, outB));
    while (stage.load() < 3);
  });
  threadA.join();
  threadB.join();

  for (Model* m : {&first, &second, &third}) {
    ASSERT_TRUE(m->model);
    EXPECT_EQ(m->code, 0);
    const Summary alone = Query(*m->model, names, outA);
    EXPECT_GT(alone.all, 0u);
    EXPECT_GT(alone.kinds, 0u);
    EXPECT_TRUE(alone.written);
    ASSERT_FALSE(m->seen.empty());
    for (const Summary& s : m->seen) EXPECT_TRUE(s == alone) << "a query on its thread found other counts";
  }
}

// A file of complex instances, one per combination of parts (a bit mask
// over P1..P8), copies times, and links of which every second item gets
// two: the inverse USERS [0:1] then fails for those.
std::string PartsFile(const std::vector<unsigned>& masks, int copies) {
  std::string s =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
      "FILE_SCHEMA(('PARTS_SCHEMA'));\nENDSEC;\nDATA;\n";
  int n = 0;
  std::vector<int> items;
  for (int c = 0; c < copies; ++c)
    for (unsigned mask : masks) {
      ++n;
      s += "#" + std::to_string(n) + "=(ITEM('i" + std::to_string(n) + "')";
      for (unsigned p = 0; p < 8; ++p)
        if (mask >> p & 1) s += "P" + std::to_string(p + 1) + "(" + std::to_string(p) + ")";
      s += ");\n";
      items.push_back(n);
    }
  s += "#" + std::to_string(++n) + "=ITEM('plain');\n";
  items.push_back(n);
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    s += "#" + std::to_string(++n) + "=LINK((#" + std::to_string(items[i]) + ",#" + std::to_string(items[i + 1]) + "));\n";
    s += "#" + std::to_string(++n) + "=LINK((#" + std::to_string(items[i]) + "));\n";
  }
  return s + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// The combinations of two or more parts, split by a bit of the mask so that
// each file adds entities of its own.
std::vector<unsigned> Masks(unsigned parity) {
  std::vector<unsigned> out;
  for (unsigned m = 3; m < 256; ++m)
    if (__builtin_popcount(m) >= 2 && (m & 1) == parity) out.push_back(m);
  return out;
}

TEST(SharedSchema, TwoModelsReadAndQueriedOnTwoThreads) {
  std::string error;
  std::unique_ptr<DXSdaiSchema> schema =
      KIVLoadExpressSchemaFile((std::string(DXSDMSTEP_FIXTURES) + "/threads/parts.exp").c_str(), &error);
  ASSERT_TRUE(schema) << error;
  const int entitiesBefore = schema->Entities().Size();
  TempDir dir;
  const std::string a1 = dir.Write("a1.stp", PartsFile({3u}, 20));
  const std::string b = dir.Write("b.stp", PartsFile(Masks(0), 6));
  const std::string a2 = dir.Write("a2.stp", PartsFile(Masks(1), 2));
  RunScenario(schema.get(), a1, b, a2, Names{"ITEM", "name", "P2"});
  // Every combination of the files was added to the schema once.
  EXPECT_EQ(schema->Entities().Size(), entitiesBefore + static_cast<int>(Masks(0).size() + Masks(1).size()));
}

// Hosts that make the same new combination on two threads at once get one
// entity of the schema, whichever thread adds it.
TEST(SharedSchema, ComplexInstancesMadeOnTwoThreadsShareTheirEntities) {
  std::string error;
  std::unique_ptr<DXSdaiSchema> schema =
      KIVLoadExpressSchemaFile((std::string(DXSDMSTEP_FIXTURES) + "/threads/parts.exp").c_str(), &error);
  ASSERT_TRUE(schema) << error;
  const int entitiesBefore = schema->Entities().Size();
  const std::vector<std::vector<std::string_view>> combinations = {
      {"P1", "P2"}, {"P3", "P1"}, {"P2", "P3", "P4"}, {"P8", "P7"}, {"P5", "P6", "P7", "P8"}};
  const int kRounds = 20;
  DXSdaiModel first("first", schema.get()), second("second", schema.get());
  std::vector<const DXSdaiEntity*> madeFirst, madeSecond;
  auto make = [&](DXSdaiModel& model, std::vector<const DXSdaiEntity*>& made) {
    for (int r = 0; r < kRounds; ++r)
      for (const auto& c : combinations) {
        const dxsdm::Created created = dxsdm::CreateComplexInstance(model, c);
        made.push_back(created ? created.instance->GetEntity() : nullptr);
        if (created) dxsdm::Put(*created.instance, "name", dxsdm::Value::String("x"));
      }
  };
  std::thread a([&] { make(first, madeFirst); });
  std::thread b([&] { make(second, madeSecond); });
  a.join();
  b.join();
  ASSERT_EQ(madeFirst.size(), madeSecond.size());
  for (size_t i = 0; i < madeFirst.size(); ++i) {
    ASSERT_NE(madeFirst[i], nullptr) << i;
    EXPECT_EQ(madeFirst[i], madeSecond[i]) << i;
    EXPECT_EQ(madeFirst[i], madeFirst[i % combinations.size()]) << i;
  }
  EXPECT_EQ(schema->Entities().Size(), entitiesBefore + static_cast<int>(combinations.size()));
  EXPECT_EQ(dxsdm::InstancesOf(first, "P1").size(), static_cast<size_t>(2 * kRounds));
}

TEST(SharedSchema, TwoAp214ModelsReadAndQueriedOnTwoThreads) {
  const std::string corpus = DXSDMSTEP_CORPUS;
  std::string error;
  std::unique_ptr<DXSdaiSchema> schema =
      KIVLoadExpressSchemaFile((corpus + "/schemas/ap214e3_automotive_design.exp").c_str(), &error);
  if (!schema) GTEST_SKIP() << "no corpus: " << error;
  const int entitiesBefore = schema->Entities().Size();
  RunScenario(schema.get(), corpus + "/cad/ap214_abc_dataset_part.step", corpus + "/cad/ap214_part_11752.stp",
              corpus + "/cad/ap214_colored_cube_and_cylinder.step",
              Names{"REPRESENTATION_ITEM", "name", "GEOMETRIC_REPRESENTATION_ITEM", false});
  EXPECT_GT(schema->Entities().Size(), entitiesBefore) << "the files' complex instances add entities";
}

// The rules of a schema are compiled once and evaluated by every model's
// validation: two IFC2X3 models validated with their rules at once.
TEST(SharedSchema, TwoIfcModelsValidatedWithRulesOnTwoThreads) {
  const std::string corpus = DXSDMSTEP_CORPUS;
  std::string error;
  std::unique_ptr<DXSdaiSchema> schema = KIVLoadExpressSchemaFile((corpus + "/schemas/ifc2x3_tc1.exp").c_str(), &error);
  if (!schema) GTEST_SKIP() << "no corpus: " << error;
  RunScenario(schema.get(), corpus + "/ifc/ifc2x3_roof.ifc", corpus + "/ifc/ifc2x3_four_walls_and_floor.ifc",
              corpus + "/ifc/ifc2x3_sample_entities.ifc", Names{"IFCROOT", "Name", "IFCPRODUCT"});
}

}  // namespace
