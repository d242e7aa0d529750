// The exchange structure: construction, copies, assignment, anchors and the
// registration of derived attributes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/exchange_structure.h"
#include "platform/sdai/sdai.h"
#include "shortnames/short_names.h"

namespace {

const DXSdaiBoolean& True() { return KIVDXSdaiStaticGlobalData::THEsdaiTRUE(); }
const DXSdaiBoolean& False() { return KIVDXSdaiStaticGlobalData::THEsdaiFALSE(); }

// Needs a list that is not null. Members are numbered from 1 to the count, and their order is
// kept.
std::vector<std::string> Strings(const DXSdaiListClassOfDXSdaiString* list) {
  std::vector<std::string> out;
  for (int i = 1; i <= list->GetMemberCount(); ++i) out.push_back(list->GetString(i).Utf8());
  return out;
}

// The schemas come before the models that point to them, so they are destroyed after them. Only s1
// has a POINT entity, which the derived attribute test relies on. The 2 given to s1 is what
// GetVersion() returns below.
struct Schemas {
  DXSdaiSchema s1{"S1", 2, 5};
  DXSdaiSchema s2{"S2"};
  DXSdaiModel m1{"m1", &s1};
  DXSdaiModel m2{"m2", &s2};
  DXSdaiEntity* point;
  Schemas() {
    point = s1.CreateEntity("POINT");
    point->AddExplicitAttribute("X", s1.SimpleType(sdaiREAL));
  }
};

// The schema name and version are copied into the header at construction. Changing the model later
// does not touch them.
TEST(ExchangeStructure, OverAModel) {
  Schemas s;
  DXSDMStepExchangeStructure es(&s.m1);
  EXPECT_EQ(Strings(es.FileSchema()->GetListName()), std::vector<std::string>{"S1"});
  EXPECT_EQ(es.Data(), &s.m1);
  EXPECT_EQ(es.TestData(), True());
  EXPECT_EQ(es.TestAnchor(), False());
  EXPECT_EQ(es.Anchor(), nullptr);
  EXPECT_EQ(es.ExchangeStructure()->Model(), &s.m1);
  EXPECT_EQ(es.ExchangeStructure()->ShortNames(), nullptr);
  EXPECT_EQ(es.ExchangeStructure()->Output(), nullptr);
  EXPECT_EQ(es.ExchangeStructure()->FileSchema(), es.FileSchema());
  EXPECT_EQ(es.FileSchemaVersion()->GetVersion(), 2);

  // The models are members of s, not heap objects, so letting go of one must not delete it.
  es.UnsetData();
  EXPECT_EQ(es.TestData(), False());
  es.Data(&s.m2);
  EXPECT_EQ(es.Data(), &s.m2);
  // The header keeps the schema it was built with.
  EXPECT_EQ(Strings(es.FileSchema()->GetListName()), std::vector<std::string>{"S1"});
}

// The header objects exist without a model too. The schema list is then empty, not null, and the
// implementation level has its default.
TEST(ExchangeStructure, WithoutAModel) {
  DXSDMStepExchangeStructure es;
  EXPECT_EQ(es.Data(), nullptr);
  EXPECT_EQ(es.TestData(), False());
  EXPECT_EQ(es.FileSchema()->GetListName()->GetMemberCount(), 0);
  EXPECT_EQ(es.FileDescription()->FileDescription()->implementationLevel, "2;1");
}

TEST(ExchangeStructure, Anchors) {
  DXSDMStepExchangeStructure es;
  es.CreateAnchor();
  DXSDMStepFileAnchor* first = es.Anchor();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(es.TestAnchor(), True());
  // A second call keeps the existing anchor. A new one would replace a pointer that the structure
  // does not delete.
  es.CreateAnchor();
  EXPECT_EQ(es.Anchor(), first);

  // Unsetting forgets the pointer without deleting the anchor. As first is still alive, the next
  // anchor cannot get the same address, so comparing the two is meaningful.
  es.UnsetAnchor();
  EXPECT_EQ(es.TestAnchor(), False());
  es.CreateAnchor();
  DXSDMStepFileAnchor* second = es.Anchor();
  EXPECT_NE(second, nullptr);
  EXPECT_NE(second, first);

  // SetAnchor stores the pointer and destroys nothing.
  es.SetAnchor(first);
  EXPECT_EQ(es.Anchor(), first);
  // Writing to both anchors shows that each is still alive, including the one just replaced.
  first->AddAnchorElement(DXSdaiString("P"), DXSdaiString("1"));
  second->AddAnchorElement(DXSdaiString("Q"), DXSdaiString("2"));
  EXPECT_TRUE(second->AnchorValidity());
  delete first;
  delete second;
}

// The two sides start with different models, schemas and anchors, so each check tells which side a
// value came from. The model moves and leaves b with null, the header is copied, and a keeps its
// own anchor and short names.
TEST(ExchangeStructure, AssignmentHandsTheModelOver) {
  Schemas s;
  DXSDMStepExchangeStructure a(&s.m2);
  DXSDMStepExchangeStructure b(&s.m1);
  a.CreateAnchor();
  DXSDMStepFileAnchor* anchorOfA = a.Anchor();
  b.CreateAnchor();
  b.FileName()->Name(DXSdaiString("b.stp"));
  KIVDXSDMStepShortNames table;
  b.SetShortNameFile(&table);

  a = b;
  EXPECT_EQ(a.Data(), &s.m1);
  EXPECT_EQ(b.Data(), nullptr);
  EXPECT_EQ(a.Anchor(), anchorOfA);
  EXPECT_EQ(a.ExchangeStructure()->ShortNames(), nullptr);
  EXPECT_NE(a.FileName(), b.FileName());
  EXPECT_EQ(a.FileName()->Name(), "b.stp");
  EXPECT_EQ(Strings(a.FileSchema()->GetListName()), std::vector<std::string>{"S1"});
  EXPECT_NE(a.FileSchema()->GetListName(), b.FileSchema()->GetListName());
  // The schema version numbers go with the header.
  EXPECT_EQ(a.FileSchemaVersion()->GetVersion(), 2);

  // Self-assignment keeps the model.
  const DXSDMStepExchangeStructure& same = a;
  // Taking the model and then clearing the source would leave null here, as both sides are the
  // same object.
  a = same;
  EXPECT_EQ(a.Data(), &s.m1);
  // The anchors did not move, so there are two of them, with one delete each.
  delete anchorOfA;
  delete b.Anchor();
}

// Unlike assignment, copying leaves the source its model, and the anchor and short name table are
// shared as well.
TEST(ExchangeStructure, CopyConstructionSharesModelAndAnchorButNotTheHeader) {
  Schemas s;
  DXSDMStepExchangeStructure source(&s.m1);
  source.CreateAnchor();
  source.FileName()->Name(DXSdaiString("x"));
  // The table is a local object, so neither structure may delete it.
  KIVDXSDMStepShortNames names;
  KIVDXSDMStepShortNames* const table = &names;
  source.SetShortNameFile(table);

  DXSDMStepExchangeStructure copy(source);
  EXPECT_EQ(copy.Data(), &s.m1);
  EXPECT_EQ(source.Data(), &s.m1);
  EXPECT_EQ(copy.Anchor(), source.Anchor());
  EXPECT_EQ(copy.ExchangeStructure()->ShortNames(), table);
  EXPECT_NE(copy.ExchangeStructure(), source.ExchangeStructure());
  EXPECT_NE(copy.FileName(), source.FileName());
  EXPECT_EQ(copy.FileName()->Name(), "x");
  // A change in the copy that does not reach the source shows that the header contents are
  // separate, not only the FileName objects.
  copy.FileName()->Name(DXSdaiString("y"));
  EXPECT_EQ(source.FileName()->Name(), "x");
  // Deleted once, because both structures hold the same anchor.
  delete source.Anchor();
}

// The inner class does not hand the model over: after the assignment both sides point to it, and
// the table pointer is carried along. Only the header is duplicated, here and in the copy
// constructor.
TEST(ExchangeStructure, ImplementationAssignmentSharesThePointers) {
  Schemas s;
  KIVDXSDMStepExchangeStructure source(&s.m1);
  KIVDXSDMStepExchangeStructure target;
  KIVDXSDMStepShortNames names;
  KIVDXSDMStepShortNames* const table = &names;
  source.ShortNames(table);
  target = source;
  EXPECT_EQ(target.Model(), &s.m1);
  EXPECT_EQ(source.Model(), &s.m1);
  EXPECT_EQ(target.ShortNames(), table);
  EXPECT_NE(target.Header(), source.Header());
  EXPECT_EQ(Strings(target.FileSchema()->GetListName()), std::vector<std::string>{"S1"});

  KIVDXSDMStepExchangeStructure copy(source);
  EXPECT_EQ(copy.Model(), &s.m1);
  EXPECT_NE(copy.Header(), source.Header());
}

TEST(DerivedAttributes, RegistrationAttachesASetToTheEntity) {
  Schemas s;
  EXPECT_EQ(s.point->DerivedAttrSet(), nullptr);
  // Three calls that must do nothing: no model, an entity the schema lacks, and a model over s2,
  // which has no POINT.
  KIVDXSDMStepAddDerivedAttr(nullptr, DXSdaiString("POINT"), DXSdaiString("X"));
  KIVDXSDMStepAddDerivedAttr(&s.m1, DXSdaiString("NO_SUCH_ENTITY"), DXSdaiString("X"));
  KIVDXSDMStepAddDerivedAttr(&s.m2, DXSdaiString("POINT"), DXSdaiString("X"));
  EXPECT_EQ(s.point->DerivedAttrSet(), nullptr);

  // Case does not matter: "point" finds POINT, and "x" is stored as X. Y is accepted although
  // POINT has no such attribute, so the attribute name is not checked against the entity.
  KIVDXSDMStepAddDerivedAttr(&s.m1, DXSdaiString("point"), DXSdaiString("x"));
  KIVDXSDMStepAddDerivedAttr(&s.m1, DXSdaiString("POINT"), DXSdaiString("Y"));
  const KIVSetValKIVUnicodeString* set = s.point->DerivedAttrSet();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->Size(), 2);
  // Locate returns 0 for a value that is not in the set.
  EXPECT_NE(set->Locate(KIVUnicodeString("X")), 0);
  EXPECT_NE(set->Locate(KIVUnicodeString("Y")), 0);

  // Every model over the schema sees the same set.
  DXSdaiModel other("other", &s.s1);
  // The set hangs on the schema's entity, not on a model. Z therefore joins X and Y in the same
  // set, and the pointer taken earlier now sees 3 names.
  KIVDXSDMStepAddDerivedAttr(&other, DXSdaiString("POINT"), DXSdaiString("Z"));
  EXPECT_EQ(s.point->DerivedAttrSet(), set);
  EXPECT_EQ(set->Size(), 3);
}

}  // namespace
