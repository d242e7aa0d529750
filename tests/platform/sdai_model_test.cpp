// Dictionary, models and instances of the runtime.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/sdai/reverse_index.h"
#include "platform/sdai/sdai.h"

namespace {

// A schema in which d inherits from a twice, through b and through c. The inverse and derived
// attributes are there to show that they get no slot in an instance.
struct Diamond {
  DXSdaiSchema schema{"diamond_schema", 3, 1};
  DXSdaiEntity* a;
  DXSdaiEntity* b;
  DXSdaiEntity* c;
  DXSdaiEntity* d;
  Diamond() {
    a = schema.CreateEntity("a");
    b = schema.CreateEntity("b");
    c = schema.CreateEntity("c");
    d = schema.CreateEntity("d");
    b->AddSuper(a);
    c->AddSuper(a);
    // The order of these two calls decides the order of the supertypes and slots the tests expect:
    // b's side comes before c's.
    d->AddSuper(b);
    d->AddSuper(c);
    a->AddExplicitAttribute("a1", schema.SimpleType(sdaiINTEGER));
    b->AddExplicitAttribute("b1", schema.SimpleType(sdaiREAL));
    b->AddAttribute("b_inv", a, DXSdaiAttr::kInverse, false);
    c->AddExplicitAttribute("c1", schema.SimpleType(sdaiSTRING));
    d->AddAttribute("d_der", schema.SimpleType(sdaiREAL), DXSdaiAttr::kDerived, false);
    d->AddExplicitAttribute("d1", schema.SimpleType(sdaiBOOLEAN), true);
  }
};

// The expected names are in capitals although the entities are created with small letters, because
// the dictionary gives names back in upper case.
std::vector<std::string> Names(const KIVListPtrDXSdaiEntity& l) {
  std::vector<std::string> out;
  for (DXSdaiEntity* e : l) out.push_back(e->Name().Utf8());
  return out;
}

TEST(SdaiDictionary, SupertypesOfADiamondInParameterOrder) {
  Diamond s;
  // A is reached through both B and C but is listed once, ahead of its subtypes, and D itself is
  // not in the list.
  EXPECT_EQ(Names(s.d->All_supertypes()), (std::vector<std::string>{"A", "B", "C"}));
  std::vector<std::string> slots;
  for (DXSdaiAttr* attr : s.d->SlotAttributes()) slots.push_back(attr->Name().Utf8());
  EXPECT_EQ(slots, (std::vector<std::string>{"A1", "B1", "C1", "D1"}));
  EXPECT_TRUE(s.a->All_supertypes().Size() == 0);
}

TEST(SdaiDictionary, NamesIgnoreCaseAndUnknownNamesGiveNull) {
  Diamond s;
  EXPECT_EQ(s.schema.EntityDefinition("D"), s.d);
  EXPECT_EQ(s.schema.EntityDefinition("d"), s.d);
  EXPECT_EQ(s.schema.EntityDefinition("Nope"), nullptr);
  EXPECT_EQ(s.schema.EntityDefinition(nullptr), nullptr);
  // An inherited attribute is the very object its declaring entity holds, so the pointers can be
  // compared.
  EXPECT_EQ(s.d->FindAttribute("A1"), s.a->FindAttribute("a1"));
  DXSdaiModel model("m", &s.schema);
  EXPECT_EQ(model.GetEntityDefinition("b"), s.b);
  EXPECT_EQ(model.GetEntityDefinition("x"), nullptr);
  EXPECT_EQ(model.SchemaName(), DXSdaiString("DIAMOND_SCHEMA"));
  DXSdaiEnumerationType* e = s.schema.CreateEnumerationType();
  e->AddElement("Red");
  // Find gives a position counted from 0, so 0 is a hit and only -1 means unknown.
  EXPECT_EQ(e->Find("red"), 0);
  EXPECT_EQ(e->Find("RED"), 0);
  EXPECT_EQ(e->Find("blue"), -1);
}

TEST(SdaiDictionary, ComplexEntityListsEveryNamedComponent) {
  Diamond s;
  // Create makes the entity outside the schema, so it gets its supertypes first and is then handed
  // over with Add. Only b and c are named as supertypes; a joins the three components through
  // them.
  DXSdaiEntity* x = DXSdaiEntity::Create("A+B+C");
  x->AddSuper(s.b);
  x->AddSuper(s.c);
  ASSERT_EQ(s.schema.Add(x), 0);
  ASSERT_NE(x->Components(), nullptr);
  ASSERT_EQ(x->Components()->Size(), 3);
  // AtRaw counts from 1, so with three components the last is at 3.
  EXPECT_EQ(x->Components()->AtRaw(1), s.a);
  EXPECT_EQ(x->Components()->AtRaw(3), s.c);
  EXPECT_EQ(s.schema.EntityDefinition("a+b+c"), x);
  // Every component attribute has a slot.
  EXPECT_EQ(x->SlotAttributes().size(), 3u);
  // Add returns 1 instead of 0 when the schema already has an entity of that name.
  EXPECT_EQ(s.schema.Add(DXSdaiEntity::Create("A+B+C")), 1);
}

TEST(SdaiModel, IdentifiersAndCreationOrder) {
  Diamond s;
  DXSdaiModel model("m", &s.schema);
  EXPECT_FALSE(model.TestContents());
  DXSdaiAppInstance* i1 = s.d->CreateEntityInstance(&model);
  DXSdaiAppInstance* i2 = s.a->CreateEntityInstance(&model);
  EXPECT_EQ(i1->GetId(), 1);
  EXPECT_EQ(i2->GetId(), 2);
  // Setting a number by hand moves the counter too: the next instance must get more than 100, not
  // 3.
  i2->SetId(100);
  DXSdaiAppInstance* i3 = s.b->CreateEntityInstance(&model);
  EXPECT_GT(i3->GetId(), 100);
  // This reserves the numbers up to 500 without creating an instance.
  model.Contents()->Identifiers()->TakeHighestIdentifier(500);
  EXPECT_GT(s.b->CreateEntityInstance(&model)->GetId(), 500);
  EXPECT_TRUE(model.TestContents());
  EXPECT_EQ(i2->Name(), DXSdaiString("#100"));

  struct Order : DXSdaiModelVisitor {
    std::vector<DXSdaiAppInstance*> seen;
    // Returning 1 lets the visit go on to the next instance.
    int VisitInstance(DXSdaiAppInstance* i) override { seen.push_back(i); return 1; }
  } order;
  model.acceptModelVisitor(&order);
  // The fourth instance is the one created inside the check against 500 above.
  ASSERT_EQ(order.seen.size(), 4u);
  EXPECT_EQ(order.seen[0], i1);
  EXPECT_EQ(order.seen[1], i2);
  ASSERT_NE(model.Contents()->Extent(s.b), nullptr);
  // An extent holds instances of exactly its entity: i1 is of type d, a subtype of b and c, yet b
  // counts only its own two and c has no extent at all.
  EXPECT_EQ(model.Contents()->Extent(s.b)->GetMemberCount(), 2);
  EXPECT_EQ(model.Contents()->Extent(s.c), nullptr);
}

TEST(SdaiModel, ValuesStoreInlineAndReadBack) {
  Diamond s;
  DXSdaiModel model("m", &s.schema);
  DXSdaiAppInstance* inst = s.d->CreateEntityInstance(&model);
  DXSdaiAttr* a1 = s.a->FindAttribute("a1");
  DXSdaiAttr* c1 = s.c->FindAttribute("c1");
  EXPECT_FALSE(inst->TestAttr(a1));
  EXPECT_TRUE(inst->PutAttr(a1, DXSdaiPrimitiveH(5)));
  {
    // The string's life ends with this block, before the value is read back, so the check below
    // needs the instance to hold its own text.
    DXSdaiString text("hello");
    EXPECT_TRUE(inst->PutAttr(c1, DXSdaiPrimitiveH(text)));
  }
  EXPECT_EQ(inst->GetAttr(a1).GetInteger(), 5);
  EXPECT_EQ(inst->GetAttr(c1).GetString(), DXSdaiString("hello"));
  inst->UnsetAttr(a1);
  EXPECT_FALSE(inst->TestAttr(a1));
  // An attribute of another entity is refused with an error code.
  DXSdaiAppInstance* other = s.a->CreateEntityInstance(&model);
  // ErrorQuery returns the pending code and clears it. This call drops anything left from earlier,
  // and the last check of the test sees 0 because the query before it took the code.
  DXSdaiErrorEvent::ErrorQuery();
  EXPECT_FALSE(other->PutAttr(c1, DXSdaiPrimitiveH(1)));
  EXPECT_NE(DXSdaiErrorEvent::ErrorQuery(), 0);
  EXPECT_EQ(DXSdaiErrorEvent::ErrorQuery(), 0);
}

TEST(SdaiModel, InstanceLimitGivesErrorCode39) {
  Diamond s;
  DXSdaiModel model("m", &s.schema);
  model.SetMaxInstances(2);
  DXSdaiErrorEvent::ErrorQuery();
  EXPECT_NE(s.a->CreateEntityInstance(&model), nullptr);
  EXPECT_NE(s.a->CreateEntityInstance(&model), nullptr);
  EXPECT_EQ(DXSdaiErrorEvent::ErrorQuery(), 0);
  // With a limit of 2 the third creation gives null and code 39, and the instance count stays at
  // 2.
  EXPECT_EQ(s.a->CreateEntityInstance(&model), nullptr);
  EXPECT_EQ(DXSdaiErrorEvent::ErrorQuery(), 39);
  EXPECT_EQ(model.Contents()->InstanceCount(), 2);
}

TEST(SdaiAggregates, ArraysListsAndNesting) {
  DXSdaiSchema schema("S");
  DXSdaiEntity* e = schema.CreateEntity("E");
  const DXSdaiBaseType* real = schema.SimpleType(sdaiREAL);
  // Bounds 0 to 2 give an array of three members that exist from the start, unset until they are
  // put.
  DXSdaiAttr* arr = e->AddExplicitAttribute("arr", schema.CreateArrayType(schema.SimpleType(sdaiINTEGER), 0, 2, true));
  DXSdaiAttr* nested = e->AddExplicitAttribute("nested", schema.CreateListType(schema.CreateListType(real)));
  DXSdaiModel model("m", &schema);
  DXSdaiAppInstance* inst = e->CreateEntityInstance(&model);

  DXSdaiAggrInstance* a = inst->CreateAggr(arr);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->GetAggrTypeName(), "ARRAY");
  EXPECT_EQ(a->GetMemberCount(), 3);
  EXPECT_EQ(a->Lower(), 0);
  // IndexedPut takes a position counted from 1, whatever the lower bound: positions 1 and 3 are
  // the array's first and last members. Position 2 stays unset and is written as $.
  a->IndexedPut(1, DXSdaiPrimitiveH(1));
  a->IndexedPut(3, DXSdaiPrimitiveH(3));
  EXPECT_FALSE(a->IndexedTest(2));

  DXSdaiAggrInstance* n = inst->CreateAggr(nested);
  DXSdaiListClassOfDXSdaiReal inner;
  inner.AddMember(DXSdaiPrimitiveH(1.5));
  inner.AddMember(DXSdaiPrimitiveH(2.5));
  DXSdaiIterInstance it(n);
  // The iterator says where the new inner list goes in the outer one. The assignment then copies
  // the members of inner into it, which gives the double parentheses in the expected text.
  DXSdaiAggrInstance* slot = n->CreateNestedAggrInstance(it);
  *slot = inner;
  std::ostringstream os;
  os.precision(3);
  inst->GetAttr(arr).DumpPrimitiveH(os);
  os << ' ';
  inst->GetAttr(nested).DumpPrimitiveH(os);
  EXPECT_EQ(os.str(), "(1,$,3) ((1.5,2.5))");

  // Free-standing lists copy deeply and are released with DeleteAggr.
  auto* names = new DXSdaiListClassOfDXSdaiString(0, kDXSdaiUnboundedUpper);
  names->Append(DXSdaiString("x"));
  DXSdaiListClassOfDXSdaiString copy(*names);
  DXSdaiAggrInstance::DeleteAggr(names);
  EXPECT_EQ(copy.GetMemberCount(), 1);
  EXPECT_EQ(copy.GetString(1), DXSdaiString("x"));
}

TEST(SdaiGuard, IsRecursiveAndCountsDepth) {
  EXPECT_EQ(DXSdaiTRSGuard::Depth(), 0);
  {
    DXSdaiTRSGuard outer;
    // The second guard is taken while the first is still held; both count towards the depth, and
    // the end of the block releases them.
    DXSdaiTRSGuard inner;
    EXPECT_EQ(DXSdaiTRSGuard::Depth(), 2);
  }
  EXPECT_EQ(DXSdaiTRSGuard::Depth(), 0);
}

}  // namespace

// The reverse index finds the same referrers however the instances are
// numbered: densely, sparsely, with a number given twice (as a damaged file
// gives it), and with a reference into another model whose instance has
// the number of one of this model's.
TEST(ReverseIndex, ReferrersDoNotDependOnTheNumbering) {
  struct Case {
    const char* name;
    int a, b, c, foreign;
  };
  // The foreign number equals that of a in the first row, of b in the second and of c in the
  // third. In the sparse row, a lookup by number alone would list a's NEXT reference to the
  // outside instance as a reference to b.
  const Case cases[] = {
      {"dense", 1, 2, 3, 1},
      {"sparse", 1, 1000000, 2000000000, 1000000},
      {"a number given twice", 7, 7, 8, 8},
  };
  for (const Case& k : cases) {
    DXSdaiSchema schema("S");
    DXSdaiEntity* node = schema.CreateEntity("NODE");
    const DXSdaiAttr* next = node->AddExplicitAttribute("NEXT", node, true);
    const DXSdaiAttr* links = node->AddExplicitAttribute("LINKS", schema.CreateListType(node), true);
    DXSdaiModel model("m", &schema), other("o", &schema);
    DXSdaiAppInstance* a = node->CreateEntityInstance(&model);
    DXSdaiAppInstance* b = node->CreateEntityInstance(&model);
    DXSdaiAppInstance* c = node->CreateEntityInstance(&model);
    DXSdaiAppInstance* outside = node->CreateEntityInstance(&other);
    a->TakeFileNumber(k.a);
    b->TakeFileNumber(k.b);
    c->TakeFileNumber(k.c);
    outside->TakeFileNumber(k.foreign);
    b->PutAttr(next, sdaiINSTANCE, DXSdaiPrimitiveH(a));
    DXSdaiAggrInstance* list = c->CreateAggr(links);
    // a is listed twice on purpose: c must still appear only once among its referrers for this
    // attribute.
    for (DXSdaiAppInstance* m : {a, b, a, outside}) list->AddMember(DXSdaiPrimitiveH(m));
    a->PutAttr(next, sdaiINSTANCE, DXSdaiPrimitiveH(outside));

    const KIVDXSdaiReverseIndex& index = model.ReverseIndex();
    auto referrers = [&](const DXSdaiAppInstance* target) {
      std::vector<std::pair<const DXSdaiAppInstance*, const DXSdaiAttr*>> out;
      for (const KIVDXSdaiReference& r : index.ReferencesTo(*target)) out.emplace_back(r.from, r.attribute);
      return out;
    };
    using Refs = std::vector<std::pair<const DXSdaiAppInstance*, const DXSdaiAttr*>>;
    EXPECT_EQ(referrers(a), (Refs{{b, next}, {c, links}})) << k.name;
    EXPECT_EQ(referrers(b), (Refs{{c, links}})) << k.name;
    EXPECT_TRUE(referrers(c).empty()) << k.name;
    EXPECT_TRUE(referrers(outside).empty()) << k.name;
    // The walk counts references, not distinct referrers: one from b, four from c's list including
    // the repeated a, and one from a make six.
    EXPECT_EQ(index.ReferencesWalked(), 6u) << k.name;  // a's own reference leaves the model
  }
}
