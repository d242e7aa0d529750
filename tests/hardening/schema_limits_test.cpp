// Schemas that grow or nest without bound: complex records that each add an
// entity combination, chains of named types, BASED_ON chains, large selects,
// chains and rings of interfaces, and supertype graphs thousands of levels
// deep. Inputs are generated here, each a few hundred kB at most. The
// outcome is asserted, never the time: at these sizes a linear load or read
// takes well under a second and a few MB (the growth figures at sizes where
// quadratic work would show are bench/bench_limits'). The deep cases run on
// a thread with a small stack, so that a walk that recursed once per level
// would overflow it here instead of passing.
#include <pthread.h>

#include <functional>
#include <atomic>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "hardening/hardening_support.h"
#include "reader/parameter_order.h"

namespace hardening {
namespace {

// Runs work on a thread whose stack is stackBytes (256 kB: well above what
// the reader and loader need, well below what a walk recursing once per
// level of a few thousand levels needs). Sanitizers make frames larger.
void OnSmallStack(const std::function<void()>& work, size_t stackBytes = 256 * 1024) {
  if (kSanitized) stackBytes *= 8;
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stackBytes), 0);
  pthread_t thread;
  auto run = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

std::string Header(const std::string& schema) {
  return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
         "FILE_SCHEMA(('" + schema + "'));\nENDSEC;\nDATA;\n";
}
const char* const kTrailer = "ENDSEC;\nEND-ISO-10303-21;\n";

std::unique_ptr<DXSdaiSchema> Load(const std::string& text, std::string* error) {
  return KIVLoadExpressSchemaText(text, error, nullptr, "gen.exp");
}

std::string N(int i) { return std::to_string(i); }

// --- EXPRESS constructs that used to cost the square of their length ---

struct LoaderCase {
  const char* name;
  int size;
  std::function<std::string(int)> generate;
  // Checks the loaded schema (present when the case loads).
  std::function<void(const DXSdaiSchema&, int)> check;
  // A fault the load must give instead, as "line:column: text" within it.
  const char* fault = nullptr;
};

const DXSdaiEnumerationType* Enumeration(const DXSdaiSchema& s, const std::string& name) {
  const DXSdaiDefinedType* t = s.GetDefinedType(name.c_str());
  return t ? t->Domain()._DXSdaiEnumerationTypeH() : nullptr;
}
const DXSdaiSelectType* Select(const DXSdaiSchema& s, const std::string& name) {
  const DXSdaiDefinedType* t = s.GetDefinedType(name.c_str());
  return t ? t->Domain()._DXSdaiSelectTypeH() : nullptr;
}
std::vector<std::string> Items(const DXSdaiEnumerationType* e) {
  std::vector<std::string> out;
  if (e)
    for (const DXSdaiString* n : e->Elements()) out.push_back(n->Utf8());
  return out;
}

const LoaderCase kLoaderCases[] = {
    {"named-type chain, 10,000 deep", 10000,
     [](int n) {
       std::string s = "SCHEMA g;\nTYPE t0 = INTEGER; END_TYPE;\n";
       for (int i = 1; i < n; ++i) s += "TYPE t" + N(i) + " = t" + N(i - 1) + "; END_TYPE;\n";
       return s + "ENTITY holder; v : t" + N(n - 1) + "; END_ENTITY;\nEND_SCHEMA;\n";
     },
     [](const DXSdaiSchema& s, int n) {
       const DXSdaiDefinedType* top = s.GetDefinedType(("T" + N(n - 1)).c_str());
       ASSERT_TRUE(top);
       const DXSdaiBaseType* final = top->GetFinalType();
       ASSERT_TRUE(final);
       EXPECT_FALSE(final->AsDefined());
       EXPECT_EQ(final->Type(), sdaiINTEGER);
       EXPECT_EQ(top->Type(), sdaiINTEGER);
     }},
    {"named-type ring", 5000,
     [](int n) {
       std::string s = "SCHEMA g;\n";
       for (int i = 0; i < n; ++i) s += "TYPE t" + N(i) + " = t" + N((i + 1) % n) + "; END_TYPE;\n";
       return s + "END_SCHEMA;\n";
     },
     nullptr, "2:6: expected an underlying type of T0 that does not lead back to it, found a cycle"},
    {"BASED_ON chain without own items, 5,000 long", 5000,
     [](int n) {
       std::string s = "SCHEMA g;\nTYPE e0 = EXTENSIBLE ENUMERATION OF (x0); END_TYPE;\n";
       for (int i = 1; i < n - 1; ++i) s += "TYPE e" + N(i) + " = EXTENSIBLE ENUMERATION BASED_ON e" + N(i - 1) + "; END_TYPE;\n";
       s += "TYPE e" + N(n - 1) + " = ENUMERATION BASED_ON e" + N(n - 2) + " WITH (last); END_TYPE;\n";
       return s + "END_SCHEMA;\n";
     },
     [](const DXSdaiSchema& s, int n) {
       // An extension's items join every type it is based on.
       const std::vector<std::string> both{"X0", "LAST"};
       for (int i : {0, n / 2, n - 1}) EXPECT_EQ(Items(Enumeration(s, "E" + N(i))), both) << i;
     }},
    {"BASED_ON chain, each adding an item, 300 long", 300,
     [](int n) {
       std::string s = "SCHEMA g;\nTYPE e0 = EXTENSIBLE ENUMERATION OF (x0); END_TYPE;\n";
       for (int i = 1; i < n; ++i)
         s += "TYPE e" + N(i) + " = EXTENSIBLE ENUMERATION BASED_ON e" + N(i - 1) + " WITH (x" + N(i) + "); END_TYPE;\n";
       return s + "END_SCHEMA;\n";
     },
     [](const DXSdaiSchema& s, int n) {
       // Along one chain every type holds every item, root's first.
       for (int i : {0, n / 3, n - 1}) {
         const std::vector<std::string> items = Items(Enumeration(s, "E" + N(i)));
         ASSERT_EQ(items.size(), static_cast<size_t>(n)) << i;
         EXPECT_EQ(items.front(), "X0");
         EXPECT_EQ(items[static_cast<size_t>(n / 2)], "X" + N(n / 2));
         EXPECT_EQ(items.back(), "X" + N(n - 1));
       }
     }},
    {"BASED_ON chain whose items would pass the ceiling", 1600,
     [](int n) {
       std::string s = "SCHEMA g;\nTYPE e0 = EXTENSIBLE ENUMERATION OF (x0); END_TYPE;\n";
       for (int i = 1; i < n; ++i)
         s += "TYPE e" + N(i) + " = EXTENSIBLE ENUMERATION BASED_ON e" + N(i - 1) + " WITH (x" + N(i) + "); END_TYPE;\n";
       return s + "END_SCHEMA;\n";
     },
     nullptr, ": expected at most 1048576 items in the enumeration and select types of the schema, found more at E"},
    {"BASED_ON ring", 1000,
     [](int n) {
       std::string s = "SCHEMA g;\n";
       for (int i = 0; i < n; ++i)
         s += "TYPE s" + N(i) + " = EXTENSIBLE SELECT BASED_ON s" + N((i + 1) % n) + "; END_TYPE;\n";
       return s + "END_SCHEMA;\n";
     },
     nullptr, ": expected a BASED_ON chain that does not lead back to S"},
    {"SELECT of 10,000 entities, one listed twice", 10000,
     [](int n) {
       std::string s = "SCHEMA g;\n";
       for (int i = 0; i < n; ++i) s += "ENTITY e" + N(i) + "; END_ENTITY;\n";
       s += "TYPE all_of_them = SELECT (";
       for (int i = 0; i < n; ++i) s += "e" + N(i) + ",";
       return s + "e7); END_TYPE;\nEND_SCHEMA;\n";
     },
     [](const DXSdaiSchema& s, int n) {
       const DXSdaiSelectType* sel = Select(s, "ALL_OF_THEM");
       ASSERT_TRUE(sel);
       ASSERT_EQ(sel->Selections().size(), static_cast<size_t>(n));
       EXPECT_EQ(sel->Selections()[7], s.EntityDefinition("E7"));
       EXPECT_EQ(sel->Selections().back(), s.EntityDefinition(("E" + N(n - 1)).c_str()));
     }},
    {"SUBTYPE OF list of 10,000 supertypes, one listed twice", 10000,
     [](int n) {
       std::string s = "SCHEMA g;\n";
       for (int i = 0; i < n; ++i) s += "ENTITY e" + N(i) + "; a" + N(i) + " : INTEGER; END_ENTITY;\n";
       s += "ENTITY wide SUBTYPE OF (";
       for (int i = 0; i < n; ++i) s += "e" + N(i) + ",";
       return s + "e3); own : REAL; END_ENTITY;\nEND_SCHEMA;\n";
     },
     [](const DXSdaiSchema& s, int n) {
       DXSdaiEntity* wide = s.EntityDefinition("WIDE");
       ASSERT_TRUE(wide);
       ASSERT_EQ(wide->Supertypes().size(), static_cast<size_t>(n));
       EXPECT_EQ(wide->All_supertypes().Size(), n);
       KIVListPtrDXSdaiAttr parameters;
       KIVListPtrDXSdaiEntity visited;
       CollectAttributes(wide, &parameters, &visited);
       ASSERT_EQ(parameters.Size(), n + 1);
       EXPECT_EQ(parameters[4]->Name().Utf8(), "A3");
       EXPECT_EQ(parameters[n + 1]->Name().Utf8(), "OWN");
       EXPECT_EQ(wide->SlotAttributes().size(), static_cast<size_t>(n + 1));
     }},
    {"USE FROM chain of 2,000 schemas, each entity below the one before", 2000,
     [](int n) {
       std::string s = "SCHEMA s0; ENTITY e0; a0 : INTEGER; END_ENTITY; END_SCHEMA;\n";
       for (int i = 1; i < n; ++i)
         s += "SCHEMA s" + N(i) + "; USE FROM s" + N(i - 1) + "; ENTITY e" + N(i) + " SUBTYPE OF (e" + N(i - 1) +
              "); END_ENTITY; END_SCHEMA;\n";
       return s;
     },
     [](const DXSdaiSchema& s, int n) {
       EXPECT_EQ(s.Name().Utf8(), "S" + N(n - 1));
       ASSERT_EQ(s.Entities().Size(), n);
       const DXSdaiEntity* last = s.EntityDefinition(("E" + N(n - 1)).c_str());
       ASSERT_TRUE(last);
       EXPECT_EQ(last->All_supertypes().Size(), n - 1);
       EXPECT_TRUE(last->FindAttribute("A0"));
     }},
    {"USE FROM chain of 2,000 schemas passing one item on, renamed at each step", 2000,
     [](int n) {
       std::string s = "SCHEMA s0; ENTITY n0; END_ENTITY; END_SCHEMA;\n";
       for (int i = 1; i < n; ++i)
         s += "SCHEMA s" + N(i) + "; USE FROM s" + N(i - 1) + " (n" + N(i - 1) + " AS n" + N(i) + "); END_SCHEMA;\n";
       return s + "SCHEMA top; USE FROM s" + N(n - 1) + " (n" + N(n - 1) +
              "); ENTITY user; r : n" + N(n - 1) + "; END_ENTITY; END_SCHEMA;\n";
     },
     [](const DXSdaiSchema& s, int n) {
       EXPECT_EQ(s.Name().Utf8(), "TOP");
       const DXSdaiEntity* renamed = s.EntityDefinition(("N" + N(n - 1)).c_str());
       ASSERT_TRUE(renamed);
       const DXSdaiEntity* user = s.EntityDefinition("USER");
       ASSERT_TRUE(user && user->FindAttribute("R"));
       EXPECT_EQ(user->FindAttribute("R")->Domain().get(), renamed);
     }},
    {"USE FROM ring of 1,000 schemas, each entity below the next one's", 1000,
     [](int n) {
       std::string s = "SCHEMA top; USE FROM s0; END_SCHEMA;\n";
       for (int i = 0; i < n; ++i) {
         const int next = (i + 1) % n;
         s += "SCHEMA s" + N(i) + "; USE FROM s" + N(next) + "; ENTITY e" + N(i) +
              (next ? " SUBTYPE OF (e" + N(next) + ")" : std::string()) + "; END_ENTITY; END_SCHEMA;\n";
       }
       return s;
     },
     [](const DXSdaiSchema& s, int n) {
       EXPECT_EQ(s.Name().Utf8(), "TOP");
       ASSERT_EQ(s.Entities().Size(), n);
       const DXSdaiEntity* first = s.EntityDefinition("E1");
       ASSERT_TRUE(first);
       EXPECT_EQ(first->All_supertypes().Size(), n - 2);
     }},
    {"SUBTYPE OF chain of 5,000, each redeclaring an attribute of the one before", 5000,
     [](int n) {
       std::string s = "SCHEMA g;\nENTITY e0; a : INTEGER; b : REAL; END_ENTITY;\n";
       for (int i = 1; i < n; ++i)
         s += "ENTITY e" + N(i) + " SUBTYPE OF (e" + N(i - 1) + "); DERIVE SELF\\e" + N(i - 1) + "." +
              (i % 2 ? "a" : "b") + " : INTEGER := 1; END_ENTITY;\n";
       return s + "END_SCHEMA;\n";
     },
     [](const DXSdaiSchema& s, int n) {
       // e1 makes a derived, e2 b; every entity below inherits both.
       EXPECT_EQ(KIVDerivedRedeclarations(s).size(), static_cast<size_t>(2 * n - 3));
       const DXSdaiEntity* last = s.EntityDefinition(("E" + N(n - 1)).c_str());
       ASSERT_TRUE(last);
       EXPECT_EQ(last->DerivedRedeclarations().size(), 1u);
     }},
    {"redeclarations through multiple inheritance", 1,
     [](int) {
       // d reaches a only through c, its second supertype; x is nearer in c
       // than in a.
       return std::string(
           "SCHEMA g;\nENTITY a; x : INTEGER; y : INTEGER; END_ENTITY;\nENTITY b; END_ENTITY;\n"
           "ENTITY c SUBTYPE OF (a); x2 : INTEGER; END_ENTITY;\n"
           "ENTITY d SUBTYPE OF (b, c); DERIVE SELF\\a.y : INTEGER := 1; SELF\\c.x : INTEGER := 2; END_ENTITY;\n"
           "ENTITY e SUBTYPE OF (d); DERIVE SELF\\c.y : INTEGER := 3; END_ENTITY;\nEND_SCHEMA;\n");
     },
     [](const DXSdaiSchema& s, int) {
       const DXSdaiEntity* d = s.EntityDefinition("D");
       ASSERT_TRUE(d);
       ASSERT_EQ(d->DerivedRedeclarations().size(), 2u);
       EXPECT_EQ(d->DerivedRedeclarations()[0].Utf8(), "Y");
       EXPECT_EQ(d->DerivedRedeclarations()[1].Utf8(), "X");
       EXPECT_EQ(s.EntityDefinition("E")->DerivedRedeclarations().size(), 1u);
     }},
    {"a redeclaration naming an entity of another branch", 1,
     [](int) {
       return std::string(
           "SCHEMA g;\nENTITY a; x : INTEGER; END_ENTITY;\nENTITY b SUBTYPE OF (a); END_ENTITY;\n"
           "ENTITY c SUBTYPE OF (a); END_ENTITY;\nENTITY d SUBTYPE OF (b); DERIVE SELF\\c.x : INTEGER := 1; END_ENTITY;\n"
           "END_SCHEMA;\n");
     },
     nullptr, "5:38: expected a supertype of D after SELF\\, found 'C'"},
    {"USE FROM renamings that go round in a ring", 2,
     [](int) {
       return std::string("SCHEMA a; USE FROM b (x AS y); END_SCHEMA;\nSCHEMA b; USE FROM a (y AS x); END_SCHEMA;\n"
                          "SCHEMA top; USE FROM a; END_SCHEMA;\n");
     },
     nullptr, "found a ring"},
};

TEST(SchemaLimits, ExpressChainsLoadInFullOrFailLocated) {
  for (const LoaderCase& c : kLoaderCases) {
    SCOPED_TRACE(c.name);
    const std::string text = c.generate(c.size);
    ASSERT_LT(text.size(), 600u * 1024) << "a test input stays small";
    std::string error;
    std::unique_ptr<DXSdaiSchema> schema;
    Measure m;
    OnSmallStack([&] { schema = Load(text, &error); });
    std::printf("[ limit    ] %s: %zu bytes, %s, %.3f s, peak +%.0f MB\n", c.name, text.size(),
                schema ? "loaded" : "refused", m.Seconds(), m.PeakMb());
    if (c.fault) {
      EXPECT_FALSE(schema);
      EXPECT_EQ(error.rfind("gen.exp:", 0), 0u) << error;
      EXPECT_NE(error.find(c.fault), std::string::npos) << error;
      continue;
    }
    ASSERT_TRUE(schema) << error;
    c.check(*schema, c.size);
  }
}

// --- supertype graphs far deeper than any published schema ---

// e0 <- e1 <- ... <- e(depth-1), each declaring one INTEGER attribute; the
// entity at `derivedAt` redeclares a0 as derived.
std::string DeepChain(int depth, int derivedAt) {
  std::string s = "SCHEMA deep;\nENTITY e0; a0 : INTEGER; END_ENTITY;\n";
  for (int i = 1; i < depth; ++i) {
    s += "ENTITY e" + N(i) + " SUBTYPE OF (e" + N(i - 1) + "); a" + N(i) + " : INTEGER;";
    if (i == derivedAt) s += " DERIVE SELF\\e0.a0 : INTEGER := 1;";
    s += " END_ENTITY;\n";
  }
  return s + "END_SCHEMA;\n";
}

TEST(SchemaLimits, DeepSupertypeChainsLoadReadAndWriteEveryAttribute) {
  SilentCout quiet;
  // 300 passes the 257 levels that once lost inherited attributes; 6,000
  // would overflow the small stack with a walk that recursed per level.
  for (const int depth : {300, 6000}) {
    SCOPED_TRACE(depth);
    const int derivedAt = depth / 2;
    std::string error;
    std::unique_ptr<DXSdaiSchema> schema;
    OnSmallStack([&] { schema = Load(DeepChain(depth, derivedAt), &error); });
    ASSERT_TRUE(schema) << error;
    DXSdaiEntity* leaf = schema->EntityDefinition(("E" + N(depth - 1)).c_str());
    ASSERT_TRUE(leaf);

    // The parameter order and the supertype list, as the reader, the writer
    // and `step21 schema --entity` take them.
    KIVListPtrDXSdaiAttr parameters;
    KIVListPtrDXSdaiEntity visited;
    std::vector<std::pair<const DXSdaiEntity*, DXSdaiString>> derived;
    OnSmallStack([&] {
      CollectAttributes(leaf, &parameters, &visited);
      derived = KIVDerivedRedeclarations(*schema);
    });
    ASSERT_EQ(parameters.Size(), depth);
    EXPECT_EQ(parameters[1]->Name().Utf8(), "A0");
    EXPECT_EQ(parameters[depth]->Name().Utf8(), "A" + N(depth - 1));
    EXPECT_EQ(visited.Size(), depth - 1);
    const KIVListPtrDXSdaiEntity& supers = leaf->All_supertypes();
    ASSERT_EQ(supers.Size(), depth - 1);
    EXPECT_EQ(supers[1]->Name().Utf8(), "E0");
    EXPECT_EQ(supers[depth - 1]->Name().Utf8(), "E" + N(depth - 2));
    // The redeclaration holds for its entity and every entity below it.
    EXPECT_EQ(derived.size(), static_cast<size_t>(depth - derivedAt));
    for (const auto& [entity, name] : derived) EXPECT_EQ(name.Utf8(), "A0");

    // One instance of the deepest entity and one of the root, read, written
    // and read again.
    std::string record = "#1=E" + N(depth - 1) + "(";
    for (int i = 0; i < depth; ++i) record += (i ? "," : "") + N(i + 1);
    const std::string file = Header("DEEP") + record + ");\n#2=E0(7);\n" + kTrailer;
    TempDir dir;
    const std::string path = dir.Write("deep.stp", file);
    DXSdaiModel model("deep", schema.get());
    CountingReports reports;
    int code = -1;
    OnSmallStack([&] { code = ReadDXSDMStepFile(&model, KIVUnicodeString(path.c_str()), 0); });
    ASSERT_EQ(code, 0);
    EXPECT_EQ(reports.Take().total, 0);
    ASSERT_EQ(model.Contents()->InstanceCount(), 2);
    std::string written;
    OnSmallStack([&] { written = DataSection(&model); });
    std::string expected = "#1=E" + N(depth - 1) + "(";
    for (int i = 0; i < depth; ++i) expected += (i ? "," : "") + N(i + 1);
    EXPECT_NE(written.find(expected + ") ;\n"), std::string::npos) << written.substr(0, 200);
    EXPECT_NE(written.find("#2=E0(7) ;\n"), std::string::npos);

    const std::string again = dir.Write("again.stp", Header("DEEP") + written.substr(written.find("DATA;\n") + 6));
    DXSdaiModel reread("reread", schema.get());
    OnSmallStack([&] { code = ReadDXSDMStepFile(&reread, KIVUnicodeString(again.c_str()), 0); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(DataSection(&reread), written);
  }
}

// --- complex records that each add an entity combination ---

// 60 entities c0..c59 with one attribute each; record k is the complex
// record of the ordered pair k names, a combination no other record has.
std::string PairsSchema() {
  std::string s = "SCHEMA pairs;\n";
  for (int i = 0; i < 60; ++i) s += "ENTITY c" + N(i) + "; v" + N(i) + " : INTEGER; END_ENTITY;\n";
  return s + "END_SCHEMA;\n";
}
std::string PairsFile(int records) {
  std::string s = Header("PAIRS");
  for (int k = 0; k < records; ++k) {
    const int a = k / 59, b = (a + 1 + k % 59) % 60;
    s += "#" + N(k + 1) + "=(C" + N(a) + "(" + N(k) + ")C" + N(b) + "(" + N(-k) + "));\n";
  }
  return s + kTrailer;
}

TEST(SchemaLimits, ComplexRecordsAddTheirCombinationsWithoutMovingAnything) {
  constexpr int kRecords = 3000;  // 3000 distinct combinations, about 100 kB
  std::string error;
  std::unique_ptr<DXSdaiSchema> schema = Load(PairsSchema(), &error);
  ASSERT_TRUE(schema) << error;
  // What a host or another model holds before the read: entities, their
  // attributes, and a combination added by an earlier read.
  DXSdaiEntity* c0 = schema->EntityDefinition("C0");
  const DXSdaiAttr* v0 = c0->FindAttribute("V0");
  TempDir dir;
  const std::string first = dir.Write("first.stp", PairsFile(1));
  const std::string path = dir.Write("pairs.stp", PairsFile(kRecords));
  SilentCout quiet;
  DXSdaiModel early("early", schema.get());
  ASSERT_EQ(ReadDXSDMStepFile(&early, KIVUnicodeString(first.c_str()), 0), 0);
  DXSdaiEntity* held = schema->EntityDefinition("C0+C1");
  ASSERT_TRUE(held && held->Complex());
  const std::string earlyText = DataSection(&early);

  DXSdaiModel model("pairs", schema.get());
  CountingReports reports;
  ASSERT_EQ(ReadDXSDMStepFile(&model, KIVUnicodeString(path.c_str()), 0), 0);
  EXPECT_EQ(reports.Take().total, 0);
  EXPECT_EQ(model.Contents()->InstanceCount(), kRecords);
  EXPECT_EQ(schema->Entities().Size(), 60 + kRecords);

  EXPECT_EQ(schema->EntityDefinition("C0"), c0);
  EXPECT_EQ(c0->FindAttribute("V0"), v0);
  EXPECT_EQ(schema->EntityDefinition("C0+C1"), held);
  EXPECT_EQ(DataSection(&early), earlyText);
  // Every combination is found by name, once, at its place in the schema.
  std::set<const DXSdaiEntity*> distinct;
  for (int k = 0; k < kRecords; k += 97) {
    const int a = k / 59, b = (a + 1 + k % 59) % 60;
    const DXSdaiEntity* e = schema->EntityDefinition(("C" + N(a) + "+C" + N(b)).c_str());
    ASSERT_TRUE(e) << k;
    EXPECT_TRUE(e->Complex());
    EXPECT_EQ(schema->Entities()[e->SchemaPosition()], e);
    distinct.insert(e);
  }
  EXPECT_EQ(distinct.size(), static_cast<size_t>((kRecords + 96) / 97));
  // The values went where they belong, and a second read adds nothing.
  const std::string text = DataSection(&model);
  EXPECT_NE(text.find("#2=(C0(1)C2(-1)) ;\n"), std::string::npos) << text.substr(0, 300);
  DXSdaiModel second("second", schema.get());
  ASSERT_EQ(ReadDXSDMStepFile(&second, KIVUnicodeString(path.c_str()), 0), 0);
  EXPECT_EQ(schema->Entities().Size(), 60 + kRecords);
  EXPECT_EQ(DataSection(&second), text);
}

// A host thread that looks names up under the runtime's guard while a read
// on another thread adds combinations: what it finds never changes, and the
// schema only grows. (The ThreadSanitizer build checks that the guard is
// what keeps the two apart.)
TEST(SchemaLimits, LookupsUnderTheGuardSeeAStableGrowingSchema) {
  std::string error;
  std::unique_ptr<DXSdaiSchema> schema = Load(PairsSchema(), &error);
  ASSERT_TRUE(schema) << error;
  TempDir dir;
  const std::string path = dir.Write("pairs.stp", PairsFile(2000));
  DXSdaiEntity* c7 = schema->EntityDefinition("C7");
  SilentCout quiet;
  std::atomic<bool> done{false};
  long looks = 0, moved = 0, shrank = 0;
  std::thread host([&] {
    int last = 0;
    const DXSdaiEntity* pair = nullptr;
    do {
      DXSdaiTRSGuard guard;
      ++looks;
      if (schema->EntityDefinition("C7") != c7) ++moved;
      const int size = schema->Entities().Size();
      if (size < last) ++shrank;
      last = size;
      const DXSdaiEntity* now = schema->EntityDefinition("C0+C5");
      if (pair && now != pair) ++moved;
      if (now) pair = now;
    } while (!done.load());
  });
  DXSdaiModel model("pairs", schema.get());
  const int code = ReadDXSDMStepFile(&model, KIVUnicodeString(path.c_str()), 0);
  done.store(true);
  host.join();
  EXPECT_EQ(code, 0);
  EXPECT_GT(looks, 0);
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(shrank, 0);
  EXPECT_EQ(schema->Entities().Size(), 60 + 2000);
}

}  // namespace
}  // namespace hardening
