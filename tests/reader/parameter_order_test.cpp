/*
 * Runs CollectAttributes over a five-entity diamond schema and checks which attributes it gives,
 * and in what order. The fixture builds the schema anew for each test, and the tests pass in two
 * lists: one gathers attributes, the other records the supertypes already walked. Most
 * expectations compare names, while one test compares attribute pointers with the slot layout and
 * with an order rebuilt from All_supertypes(). Both lists are appended to, so what they hold
 * before a call affects the result.
 */
#include "reader/parameter_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sdai/sdai.h"

namespace {

std::vector<std::string> Names(const KIVListPtrDXSdaiAttr& list) {
  std::vector<std::string> out;
  for (DXSdaiAttr* a : list) out.push_back(a->Name().Utf8());
  return out;
}

// Starts with fresh lists on each call, so no supertype counts as walked from an earlier one.
std::vector<std::string> Collect(DXSdaiEntity* e) {
  KIVListPtrDXSdaiAttr attrs;
  KIVListPtrDXSdaiEntity visited;
  CollectAttributes(e, &attrs, &visited);
  return Names(attrs);
}

// D below B and C, both below A; E below D and again A.
class ParameterOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const DXSdaiBaseType* integer = schema_.SimpleType(sdaiINTEGER);
    const DXSdaiBaseType* text = schema_.SimpleType(sdaiSTRING);
    a_ = schema_.CreateEntity("A");
    b_ = schema_.CreateEntity("B");
    c_ = schema_.CreateEntity("C");
    d_ = schema_.CreateEntity("D");
    e_ = schema_.CreateEntity("E");
    a_->AddExplicitAttribute("A1", integer);
    a_->AddExplicitAttribute("A2", text, true);
    b_->AddSuper(a_);
    b_->AddExplicitAttribute("B1", integer);
    c_->AddSuper(a_);
    c_->AddExplicitAttribute("C1", integer);
    // These two stand between C1 and C2, so the expected lists also show that skipping them leaves
    // the order of the others intact.
    c_->AddAttribute("C_DERIVED", integer, DXSdaiAttr::kDerived, false);
    c_->AddAttribute("C_INVERSE", b_, DXSdaiAttr::kInverse, false);
    c_->AddExplicitAttribute("C2", text);
    d_->AddSuper(b_);
    d_->AddSuper(c_);
    d_->AddExplicitAttribute("D1", integer);
    e_->AddSuper(d_);
    e_->AddSuper(a_);
  }
  DXSdaiSchema schema_{"diamond"};
  DXSdaiEntity *a_, *b_, *c_, *d_, *e_;
};

TEST_F(ParameterOrderTest, DiamondGivesEachSupertypeOnce) {
  const std::vector<std::string> expected{"A1", "A2", "B1", "C1", "C2", "D1"};
  EXPECT_EQ(Collect(d_), expected);
  // D brings all six; A, E's second direct supertype, was already walked through B and adds
  // nothing.
  const std::vector<std::string> inherited{"A1", "A2", "B1", "C1", "C2", "D1"};
  EXPECT_EQ(Collect(e_), inherited);  // E declares nothing itself

  KIVListPtrDXSdaiEntity visited;
  KIVListPtrDXSdaiAttr attrs;
  CollectAttributes(d_, &attrs, &visited);
  // A supertype is entered before its own supertypes are walked, so B precedes A here although A's
  // attributes precede B1. The list counts from 1, and D itself is not in it.
  ASSERT_EQ(visited.Size(), 3);
  EXPECT_EQ(visited[1], b_);
  EXPECT_EQ(visited[2], a_);
  EXPECT_EQ(visited[3], c_);
}

TEST_F(ParameterOrderTest, OwnAttributesInDeclarationOrderWithoutNonParameters) {
  EXPECT_EQ(Collect(a_), (std::vector<std::string>{"A1", "A2"}));
  // The derived and the inverse attribute take no position.
  EXPECT_EQ(Collect(c_), (std::vector<std::string>{"A1", "A2", "C1", "C2"}));
}

TEST_F(ParameterOrderTest, AgreesWithTheRuntimesOrders) {
  for (DXSdaiEntity* e : {a_, b_, c_, d_, e_}) {
    SCOPED_TRACE(e->Name().Utf8());
    KIVListPtrDXSdaiAttr attrs;
    KIVListPtrDXSdaiEntity visited;
    CollectAttributes(e, &attrs, &visited);
    // The instance slot layout.
    const std::vector<DXSdaiAttr*>& slots = e->SlotAttributes();
    // Compares pointers, so an equally named attribute of another entity would not pass.
    EXPECT_EQ(std::vector<DXSdaiAttr*>(attrs.begin(), attrs.end()), slots);
    // The writer's order: every supertype of All_supertypes(), then the entity.
    std::vector<DXSdaiAttr*> written;
    std::vector<const DXSdaiEntity*> walk;
    for (const DXSdaiEntity* s : e->All_supertypes()) walk.push_back(s);
    walk.push_back(e);
    for (const DXSdaiEntity* s : walk)
      if (s->Attributes())
        for (DXSdaiAttr* a : *s->Attributes())
          if (a->IsParameter()) written.push_back(a);
    EXPECT_EQ(std::vector<DXSdaiAttr*>(attrs.begin(), attrs.end()), written);
  }
}

TEST_F(ParameterOrderTest, NullArgumentsChangeNothing) {
  KIVListPtrDXSdaiAttr attrs;
  KIVListPtrDXSdaiEntity visited;
  // The one entry makes clearing visible: a size of 1 afterwards means nothing was added or
  // removed.
  attrs.Append(nullptr);
  CollectAttributes(nullptr, &attrs, &visited);
  CollectAttributes(d_, &attrs, nullptr);
  CollectAttributes(d_, nullptr, &visited);
  EXPECT_EQ(attrs.Size(), 1);
  EXPECT_EQ(visited.Size(), 0);
}

TEST_F(ParameterOrderTest, SupertypesAlreadyVisitedAreSkipped) {
  KIVListPtrDXSdaiAttr attrs;
  KIVListPtrDXSdaiEntity visited;
  CollectAttributes(a_, &attrs, &visited);  // the entity itself is not entered
  EXPECT_EQ(visited.Size(), 0);
  // Without this entry A would be walked again and the list would end as A1, A2, A1, A2, B1.
  visited.Append(a_);
  CollectAttributes(b_, &attrs, &visited);  // appended; A counts as walked
  EXPECT_EQ(Names(attrs), (std::vector<std::string>{"A1", "A2", "B1"}));
}

}  // namespace
