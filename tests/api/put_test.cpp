// Put: every right value stored and read back, every wrong one refused with
// its code and nothing stored.
#include <cmath>

#include "api/api.h"
#include "api_test_support.h"
#include "platform/sdai/error.h"

namespace {

using dxsdm::Code;
using dxsdm::Kind;
using dxsdm::Value;

struct NewModel : ::testing::Test {
  std::unique_ptr<DXSdaiSchema> schema = api_test::LoadSchema();
  DXSdaiModel model{"m", schema.get()};
  // Shares the schema, so an instance made here has a fitting entity and can be refused for its
  // model alone.
  DXSdaiModel elsewhere{"other", schema.get()};
  DXSdaiAppInstance* widget = nullptr;
  DXSdaiAppInstance* gadget = nullptr;
  DXSdaiAppInstance* other = nullptr;
  void SetUp() override {
    // The order counts: CreationAndNumbersAreChecked relies on gadget having number 2.
    widget = dxsdm::CreateInstance(model, "widget").instance;
    gadget = dxsdm::CreateInstance(model, "Gadget").instance;
    other = dxsdm::CreateInstance(model, "OTHER").instance;
    ASSERT_TRUE(widget && gadget && other);
  }
};

TEST_F(NewModel, RightValuesAreStoredAndReadBack) {
  struct Case {
    const char* attribute;
    Value value;
    // The kind Get must report afterwards, which can differ from the kind put: Integer(2) in ratio
    // reads back as a REAL, and a null instance as unset.
    Kind stored;
  };
  // The cases run in this order on one widget, so a later one overwrites an earlier one: code
  // first holds a string and ends up unset.
  const Case cases[] = {
      {"name", Value::String("n\xc3\xa9"), Kind::kString},
      {"count", Value::Integer(-7), Kind::kInteger},
      {"ratio", Value::Real(0.25), Kind::kReal},
      {"ratio", Value::Integer(2), Kind::kReal},  // an INTEGER is a REAL
      {"flag", Value::Boolean(false), Kind::kBoolean},
      {"state", Value::LogicalValue(dxsdm::Logical::kUnknown), Kind::kLogical},
      {"code", Value::String("ab\xc3\xa9"), Kind::kString},  // three characters
      {"code", Value::Unset(), Kind::kUnset},                 // OPTIONAL
      {"data", Value::Binary(std::string("\x01\x02", 2)), Kind::kBinary},
      {"tint", Value::Enumeration("blue"), Kind::kEnumeration},
      {"points", Value::Aggregate({Value::Real(1), Value::Real(2), Value::Real(3)}), Kind::kAggregate},
      {"grid", Value::Aggregate({Value::Aggregate({Value::Integer(1), Value::Integer(2)})}), Kind::kAggregate},
      {"size", Value::Typed({"label"}, Value::String("big")), Kind::kSelect},
      {"part", Value::Instance(nullptr), Kind::kUnset},
      {"owner", Value::Instance(nullptr), Kind::kUnset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    const dxsdm::Status s = dxsdm::Put(*widget, c.attribute, c.value);
    EXPECT_TRUE(s.ok()) << s.message;
    EXPECT_EQ(dxsdm::Get(*widget, c.attribute).kind(), c.stored);
  }
  // Item and type names are accepted in any case and read back in capitals: "blue" becomes BLUE,
  // "label" becomes LABEL.
  EXPECT_EQ(dxsdm::Get(*widget, "tint").AsEnumeration(), "BLUE");
  EXPECT_EQ(dxsdm::Get(*widget, "grid")[0][1].AsInteger(), 2);
  EXPECT_EQ(dxsdm::Get(*widget, "size").TypeNames().at(0), "LABEL");
  EXPECT_EQ(dxsdm::Get(*widget, "size").Selected().AsString(), "big");
  ASSERT_TRUE(dxsdm::Put(*widget, "part", Value::Instance(gadget)));
  EXPECT_EQ(dxsdm::Ref(*widget, "part"), gadget);
  // An instance may refer to itself, and one aggregate may mix entities that fit its domain: a
  // widget and a gadget here.
  ASSERT_TRUE(dxsdm::Put(*gadget, "others", Value::Aggregate({Value::Instance(widget), Value::Instance(gadget)})));
  EXPECT_EQ(dxsdm::Get(*gadget, "others").size(), 2u);
}

TEST_F(NewModel, WrongValuesAreRefusedAndNothingIsStored) {
  DXSdaiAppInstance* stranger = dxsdm::CreateInstance(elsewhere, "widget").instance;
  // Gives count and tint a value first, so that a refused Put which cleared or replaced it would
  // be noticed after the loop.
  ASSERT_TRUE(dxsdm::Put(*widget, "count", Value::Integer(1)));
  ASSERT_TRUE(dxsdm::Put(*widget, "tint", Value::Enumeration("red")));
  struct Case {
    // The address of a fixture member, hence the double dereference in the loop.
    DXSdaiAppInstance** target;
    const char* attribute;
    Value value;
    Code code;
  };
  // Several cases sit just outside a bound: code takes three characters and is given four, points
  // takes two or three elements and is given one and four, a row of grid takes two and is given
  // three. NaN and the infinities count as the wrong kind for a REAL, an unknown LOGICAL as the
  // wrong kind for a BOOLEAN. The select size needs a type name, so a bare REAL is refused.
  const Case cases[] = {
      {&widget, "nope", Value::Integer(1), Code::kUnknownAttribute},
      {&widget, "users", Value::Aggregate({}), Code::kNotExplicit},
      {&widget, "count", Value::Real(3.5), Code::kWrongKind},
      {&widget, "count", Value::String("3"), Code::kWrongKind},
      {&widget, "ratio", Value::String("1.0"), Code::kWrongKind},
      {&widget, "ratio", Value::Real(std::nan("")), Code::kWrongKind},
      {&widget, "ratio", Value::Real(HUGE_VAL), Code::kWrongKind},
      {&widget, "ratio", Value::Real(-HUGE_VAL), Code::kWrongKind},
      {&widget, "flag", Value::LogicalValue(dxsdm::Logical::kUnknown), Code::kWrongKind},
      {&widget, "name", Value::Integer(1), Code::kWrongKind},
      {&widget, "name", Value::String("\xff\xfe"), Code::kWrongKind},  // not UTF-8
      {&widget, "data", Value::String("x"), Code::kWrongKind},
      {&widget, "count", Value::Unset(), Code::kMandatory},
      {&widget, "count", Value::Error(Code::kUnknownAttribute), Code::kWrongKind},
      {&widget, "code", Value::String("abcd"), Code::kOutOfBounds},
      {&widget, "tint", Value::Enumeration("purple"), Code::kUnknownItem},
      {&widget, "tint", Value::String("RED"), Code::kWrongKind},
      {&widget, "owner", Value::Instance(gadget), Code::kWrongEntity},
      {&widget, "owner", Value::Instance(other), Code::kWrongEntity},
      {&widget, "owner", Value::Instance(stranger), Code::kOtherModel},
      {&widget, "owner", Value::Integer(1), Code::kWrongKind},
      {&widget, "part", Value::Instance(other), Code::kWrongEntity},
      {&widget, "size", Value::Typed({"colour"}, Value::Enumeration("red")), Code::kUnknownType},
      {&widget, "size", Value::Typed({"no_type"}, Value::Real(1)), Code::kUnknownType},
      {&widget, "size", Value::Typed({"length_measure"}, Value::String("x")), Code::kWrongKind},
      {&widget, "size", Value::Real(1), Code::kWrongKind},
      {&widget, "points", Value::Aggregate({Value::Real(1)}), Code::kOutOfBounds},
      {&widget, "points", Value::Aggregate({Value::Real(1), Value::Real(2), Value::Real(3), Value::Real(4)}),
       Code::kOutOfBounds},
      {&widget, "points", Value::Aggregate({Value::Real(1), Value::String("2")}), Code::kWrongKind},
      {&widget, "points", Value::Aggregate({Value::Real(1), Value::Unset()}), Code::kWrongKind},
      {&widget, "points", Value::Aggregate({Value::Real(1), Value::Real(std::nan(""))}), Code::kWrongKind},
      {&widget, "points", Value::Real(1), Code::kWrongKind},
      {&widget, "grid", Value::Aggregate({}), Code::kOutOfBounds},
      {&widget, "grid", Value::Aggregate({Value::Aggregate({Value::Integer(1), Value::Integer(2), Value::Integer(3)})}),
       Code::kOutOfBounds},
      {&gadget, "others", Value::Aggregate({Value::Instance(other)}), Code::kWrongEntity},
      {&gadget, "target", Value::Instance(gadget), Code::kWrongEntity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    const Value before = dxsdm::Get(**c.target, c.attribute);
    // The change count is taken after the Get and before the Put, so an equal count afterwards
    // shows that the refusal did not touch the model.
    const uint64_t changes = model.Changes();
    const dxsdm::Status s = dxsdm::Put(**c.target, c.attribute, c.value);
    EXPECT_EQ(s.code, c.code) << s.message;
    // Each refusal must also explain itself, not just give a code.
    EXPECT_FALSE(s.message.empty());
    EXPECT_EQ(model.Changes(), changes);
    EXPECT_EQ(dxsdm::Get(**c.target, c.attribute).kind(), before.kind());
  }
  // The loop compares kinds only; these two lines show that the values survived as well.
  EXPECT_EQ(dxsdm::Get(*widget, "count").AsInteger(), 1);
  EXPECT_EQ(dxsdm::Get(*widget, "tint").AsEnumeration(), "RED");
}

// A redeclaration narrows the inherited OWNER to BIG_WIDGET in
// NARROW_WIDGET: a plain widget fits the inherited domain only.
TEST_F(NewModel, ARedeclaredDomainIsTheOneChecked) {
  DXSdaiAppInstance* narrow = dxsdm::CreateInstance(model, "narrow_widget").instance;
  DXSdaiAppInstance* big = dxsdm::CreateInstance(model, "big_widget").instance;
  ASSERT_TRUE(narrow && big);
  // The domain comes from the entity of the instance being written, NARROW_WIDGET, not from the
  // entity that first declared OWNER.
  EXPECT_EQ(dxsdm::Put(*narrow, "owner", Value::Instance(widget)).code, Code::kWrongEntity);
  EXPECT_TRUE(dxsdm::Put(*narrow, "owner", Value::Instance(big)));
  // The same attribute on a plain widget keeps the wider domain, which a NARROW_WIDGET fits as a
  // subtype of WIDGET.
  EXPECT_TRUE(dxsdm::Put(*widget, "owner", Value::Instance(narrow)));
}

TEST_F(NewModel, DerivedAttributesTakeOnlyTheDerivedValue) {
  DXSdaiAppInstance* d = dxsdm::CreateInstance(model, "derived_gadget").instance;
  ASSERT_TRUE(d);
  // No Put came before: the value is that of the redeclared expression.
  EXPECT_EQ(dxsdm::Get(*d, "name").AsString(), "d");
  EXPECT_EQ(dxsdm::Put(*d, "name", Value::String("x")).code, Code::kNotExplicit);
  // Storing the derived mark is allowed because it is what such an attribute stands for. On the
  // plain gadget below NAME is an ordinary explicit attribute, so the same mark is refused.
  EXPECT_TRUE(dxsdm::Put(*d, "name", Value::Derived()));
  EXPECT_EQ(dxsdm::Put(*gadget, "name", Value::Derived()).code, Code::kNotExplicit);
}

TEST_F(NewModel, CreationAndNumbersAreChecked) {
  EXPECT_EQ(dxsdm::CreateInstance(model, "nope").status.code, Code::kUnknownEntity);
  // A model may exist without a schema. Creation and navigation then report that, rather than an
  // unknown entity, although the name could not be found either.
  DXSdaiModel bare("bare", nullptr);
  EXPECT_EQ(dxsdm::CreateInstance(bare, "widget").status.code, Code::kNoSchema);
  EXPECT_EQ(dxsdm::InstancesOf(bare, "widget").status(), Code::kNoSchema);

  EXPECT_EQ(dxsdm::SetNumber(*gadget, widget->GetId()).code, Code::kNumberInUse);
  // A refused number must not be taken over, or two instances would answer to it.
  EXPECT_NE(gadget->GetId(), widget->GetId());
  EXPECT_FALSE(widget->SetId(gadget->GetId()));
  DXSdaiErrorEvent::ErrorQuery();
  // Numbers start at 1. The smallest int is written as a difference because 2147483648 does not
  // fit an int, so its negation would have a wider type.
  for (int below : {0, -1, -2147483647 - 1}) {
    EXPECT_EQ(dxsdm::SetNumber(*gadget, below).code, Code::kOutOfBounds) << below;
    EXPECT_NE(gadget->GetId(), below);
  }
  EXPECT_TRUE(dxsdm::SetNumber(*gadget, 40));
  EXPECT_EQ(dxsdm::FindInstance(model, 40), gadget);
  // Moving gadget to 40 must also release its old number 2, or the lookup would still find it
  // there.
  EXPECT_EQ(dxsdm::FindInstance(model, 2), nullptr);
  // New numbers go on above the highest one in use, so a number set by hand cannot collide with a
  // later creation.
  EXPECT_GT(dxsdm::CreateInstance(model, "other").instance->GetId(), 40);

  // Sets the limit to the present count of four, so the very next creation is the first one over
  // it.
  model.SetMaxInstances(static_cast<size_t>(model.Contents()->InstanceCount()));
  EXPECT_EQ(dxsdm::CreateInstance(model, "other").status.code, Code::kLimit);
  DXSdaiErrorEvent::ErrorQuery();
}

}  // namespace

namespace {

// An attribute added to an entity after an instance of it was made has no
// slot in that instance: Get says unset, Put refuses, neither reads past it.
TEST(LateAttribute, IsNoSlotOfOlderInstances) {
  // Built by hand because the test has to extend an entity while a model already uses it. Being
  // declared before the model, it also outlives it.
  DXSdaiSchema schema("late");
  DXSdaiEntity* e = schema.CreateEntity("E");
  e->AddExplicitAttribute("A", schema.SimpleType(sdaiINTEGER));
  DXSdaiModel model("m", &schema);
  DXSdaiAppInstance* old = dxsdm::CreateInstance(model, "E").instance;
  ASSERT_NE(old, nullptr);
  // From here the entity has two attributes, while old still has the one slot it was made with.
  e->AddExplicitAttribute("B", schema.SimpleType(sdaiINTEGER));
  EXPECT_EQ(dxsdm::Get(*old, "B").kind(), dxsdm::Kind::kUnset);
  // The entity knows B, yet the code is the one for an unknown attribute, because what counts is
  // whether the instance has a place for it.
  EXPECT_EQ(dxsdm::Put(*old, "B", dxsdm::Value::Integer(1)).code, dxsdm::Code::kUnknownAttribute);
  // The slots that old does have must go on working after the entity has grown.
  EXPECT_TRUE(dxsdm::Put(*old, "A", dxsdm::Value::Integer(1)));
  // An instance made now gets a slot for both attributes, so the same Put of B succeeds.
  DXSdaiAppInstance* fresh = dxsdm::CreateInstance(model, "E").instance;
  EXPECT_TRUE(dxsdm::Put(*fresh, "B", dxsdm::Value::Integer(2)));
  EXPECT_EQ(dxsdm::Get(*fresh, "b").AsInteger(), 2);
}

}  // namespace
