// Get of every value kind and of every wrong use, over a file read in.
#include <functional>

#include "api/api.h"
#include "api_test_support.h"
#include "platform/sdai/error.h"

namespace {

using dxsdm::Code;
using dxsdm::Kind;
using dxsdm::Value;

// The schema is declared before the model, which is built on its raw pointer, so it is made first
// and destroyed last. Each test gets a freshly read model and may change it.
struct ReadModel : ::testing::Test {
  std::unique_ptr<DXSdaiSchema> schema = api_test::LoadSchema();
  DXSdaiModel model{"m", schema.get()};
  void SetUp() override {
    api_test::TempFile file(api_test::kDataText);
    ASSERT_TRUE(api_test::ReadInto(model, file.path));
    // The tests below address instances by the file's own numbers, 1 to 6. Stopping here keeps At
    // from dereferencing null after an incomplete read.
    ASSERT_EQ(model.Contents()->InstanceCount(), 6);
  }
  // Takes just numbers that exist, because the result of the lookup is dereferenced unchecked. A
  // number that may be absent goes through FindInstance directly, as 7 does below.
  DXSdaiAppInstance& At(int n) { return *dxsdm::FindInstance(model, n); }
};

struct GetCase {
  int instance;
  const char* attribute;
  Kind kind;
  // Runs twice for each case, once on the value got by name and once on the value got by
  // attribute. The fixture is passed in so that instances can be compared by address.
  std::function<void(const Value&, ReadModel&)> check;
};

TEST_F(ReadModel, GetGivesEveryKind) {
  const GetCase cases[] = {
      {1, "name", Kind::kString, [](const Value& v, ReadModel&) { EXPECT_EQ(v.AsString(), "w1"); }},
      {1, "COUNT", Kind::kInteger, [](const Value& v, ReadModel&) { EXPECT_EQ(v.AsInteger(), 5); }},
      {1, "Ratio", Kind::kReal, [](const Value& v, ReadModel&) { EXPECT_EQ(v.AsReal(), 2.5); }},
      {1, "flag", Kind::kBoolean, [](const Value& v, ReadModel&) { EXPECT_EQ(v.AsBoolean(), true); }},
      {1, "state", Kind::kLogical, [](const Value& v, ReadModel&) { EXPECT_EQ(v.AsLogical(), dxsdm::Logical::kUnknown); }},
      {3, "state", Kind::kLogical, [](const Value& v, ReadModel&) { EXPECT_EQ(v.AsLogical(), dxsdm::Logical::kFalse); }},
      {1, "code", Kind::kString, [](const Value& v, ReadModel&) { EXPECT_EQ(v.AsString(), "abc"); }},
      {1, "data", Kind::kBinary, [](const Value& v, ReadModel&) { EXPECT_EQ(v.AsBinary(), std::string_view("\xff", 1)); }},
      {1, "tint", Kind::kEnumeration, [](const Value& v, ReadModel&) { EXPECT_EQ(v.AsEnumeration(), "GREEN"); }},
      {1, "owner", Kind::kUnset, [](const Value& v, ReadModel&) { EXPECT_FALSE(v.has_value()); }},
      {3, "owner", Kind::kInstance, [](const Value& v, ReadModel& m) { EXPECT_EQ(v.AsInstance(), &m.At(1)); }},
      // An untyped select value is the value it holds.
      {1, "part", Kind::kInstance, [](const Value& v, ReadModel& m) { EXPECT_EQ(v.AsInstance(), &m.At(2)); }},
      {1, "points", Kind::kAggregate,
       [](const Value& v, ReadModel&) {
         // An ASSERT inside a lambda leaves the lambda, not the test, so the remaining cases still
         // run.
         ASSERT_EQ(v.size(), 2u);
         EXPECT_EQ(v[1].AsReal(), 2.0);
         // An index past the end answers with an error value; the caller tests error() and needs
         // no bounds check beforehand.
         EXPECT_EQ(v[2].error(), Code::kOutOfBounds);
       }},
      {1, "grid", Kind::kAggregate,
       [](const Value& v, ReadModel&) {
         // The rows need not have the same length: the first holds at least two integers, the
         // second exactly one.
         ASSERT_EQ(v.size(), 2u);
         ASSERT_EQ(v[0].kind(), Kind::kAggregate);
         EXPECT_EQ(v[0][1].AsInteger(), 2);
         EXPECT_EQ(v[1].size(), 1u);
       }},
      {1, "size", Kind::kSelect,
       [](const Value& v, ReadModel&) {
         // Unlike the untyped select above, a typed one keeps its own kind, with the type name
         // beside the value, because the name tells which member of the select is meant.
         ASSERT_EQ(v.TypeNames().size(), 1u);
         EXPECT_EQ(v.TypeNames()[0], "LENGTH_MEASURE");
         EXPECT_EQ(v.Selected().AsReal(), 3.5);
       }},
      {3, "size", Kind::kSelect, [](const Value& v, ReadModel&) { EXPECT_EQ(v.Selected().AsInteger(), 4); }},
      // A redeclaration as derived gives the value of its expression.
      {4, "name", Kind::kString, [](const Value& v, ReadModel&) { EXPECT_EQ(v.AsString(), "d"); }},
      // Inherited and complex-component attributes.
      {3, "ratio", Kind::kReal, [](const Value& v, ReadModel&) { EXPECT_EQ(v.AsReal(), 1.0); }},
      {5, "dims", Kind::kInteger, [](const Value& v, ReadModel&) { EXPECT_EQ(v.AsInteger(), 3); }},
      {5, "prefix", Kind::kUnset, [](const Value&, ReadModel&) {}},
      {1, "users", Kind::kAggregate,
       [](const Value& v, ReadModel& m) {
         // #3 refers to #1 as well, through OWNER, but this inverse counts references through
         // TARGET, so #2 is the sole member.
         ASSERT_EQ(v.size(), 1u);
         EXPECT_EQ(v[0].AsInstance(), &m.At(2));
       }},
  };
  for (const GetCase& c : cases) {
    SCOPED_TRACE(std::string("#") + std::to_string(c.instance) + " " + c.attribute);
    const Value v = dxsdm::Get(At(c.instance), c.attribute);
    EXPECT_EQ(v.kind(), c.kind);
    // Holds for the unset cases too: an attribute without a value is a successful answer, not an
    // error.
    EXPECT_TRUE(v.ok());
    c.check(v, *this);
    // The same through the attribute looked up once.
    const dxsdm::AttributeSlot found = dxsdm::FindAttribute(*At(c.instance).GetEntity(), c.attribute);
    ASSERT_NE(found.attribute, nullptr);
    const Value same = dxsdm::Get(At(c.instance), *found.attribute);
    EXPECT_EQ(same.kind(), c.kind);
    c.check(same, *this);
  }
}

TEST_F(ReadModel, WrongUsesAreSeen) {
  // Each accessor answers for its own kind only.
  const Value integer = dxsdm::Get(At(1), "count");
  // No conversion on reading, not even from INTEGER to REAL, although Put does accept an integer
  // for a REAL attribute.
  EXPECT_FALSE(integer.AsReal());
  EXPECT_FALSE(integer.AsString());
  EXPECT_FALSE(integer.AsBoolean());
  // Asking a scalar for its size is harmless and gives 0; indexing it or asking for its selected
  // value gives an error that names the wrong kind.
  EXPECT_EQ(integer.size(), 0u);
  EXPECT_EQ(integer[0].error(), Code::kWrongKind);
  EXPECT_EQ(integer.Selected().error(), Code::kWrongKind);
  const Value text = dxsdm::Get(At(1), "name");
  EXPECT_FALSE(text.AsInteger());
  EXPECT_FALSE(text.AsEnumeration());
  EXPECT_FALSE(text.AsInstance());
  EXPECT_FALSE(dxsdm::Get(At(1), "tint").AsString());

  const Value unset = dxsdm::Get(At(1), "owner");
  // Unset and error both fail the accessors, so ok() and kind() are what tell them apart.
  EXPECT_TRUE(unset.ok());
  EXPECT_EQ(unset.kind(), Kind::kUnset);
  EXPECT_FALSE(unset.AsString());
  EXPECT_FALSE(unset.AsInstance());

  // An attribute of another entity, explicit or inverse.
  const DXSdaiEntity* gadget = model.GetEntityDefinition("GADGET");
  // The attribute pointer is valid but belongs to GADGET, and #1 is a widget. Get must check that
  // the attribute belongs to the instance before it uses it.
  EXPECT_EQ(dxsdm::Get(At(1), *gadget->FindAttribute("TARGET")).error(), Code::kUnknownAttribute);
  EXPECT_EQ(dxsdm::Get(At(2), *At(1).GetEntity()->FindAttribute("USERS")).error(), Code::kUnknownAttribute);

  // "count " shows that names are not trimmed, and TARGET that a name known to another entity is
  // no help here.
  for (const char* name : {"nope", "", "count ", "TARGET"}) {
    SCOPED_TRACE(name);
    const Value unknown = dxsdm::Get(At(1), name);
    EXPECT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.kind(), Kind::kError);
    EXPECT_EQ(unknown.error(), Code::kUnknownAttribute);
    EXPECT_FALSE(unknown.has_value());
    EXPECT_FALSE(unknown.AsInteger());
  }
}

TEST_F(ReadModel, RefAndRealsFollowSelectsAndAggregates) {
  // PART holds its instance through a select, OWNER directly; Ref sees through both. Unset, not a
  // reference and no such attribute all come back as null, so a caller who must tell them apart
  // uses Get.
  EXPECT_EQ(dxsdm::Ref(At(1), "part"), &At(2));
  EXPECT_EQ(dxsdm::Ref(At(3), "owner"), &At(1));
  EXPECT_EQ(dxsdm::Ref(At(1), "owner"), nullptr);
  EXPECT_EQ(dxsdm::Ref(At(1), "count"), nullptr);
  EXPECT_EQ(dxsdm::Ref(At(1), "nope"), nullptr);
  EXPECT_EQ(dxsdm::Reals(At(3), "points"), (std::vector<double>{0., 0., 0.}));
  // The elements of grid are aggregates, not numbers, and count is no aggregate. Either way the
  // answer is an empty list, with no error to read.
  EXPECT_TRUE(dxsdm::Reals(At(1), "grid").empty());
  EXPECT_TRUE(dxsdm::Reals(At(1), "count").empty());
}

TEST_F(ReadModel, NavigationCoversSubtypesAndComplexInstances) {
  struct Case {
    const char* entity;
    dxsdm::Subtypes subtypes;
    // The expected numbers are in the order the range must give them, since the vectors are
    // compared element by element.
    std::vector<int> numbers;
  };
  const Case cases[] = {
      {"widget", dxsdm::Subtypes::kIncluded, {1, 3}},
      {"WIDGET", dxsdm::Subtypes::kExcluded, {1}},
      {"thing", dxsdm::Subtypes::kIncluded, {1, 2, 3, 4}},
      {"gadget", dxsdm::Subtypes::kIncluded, {2, 4}},
      {"named_unit", dxsdm::Subtypes::kIncluded, {5}},
      {"named_unit", dxsdm::Subtypes::kExcluded, {}},
      {"si_unit", dxsdm::Subtypes::kIncluded, {5}},
      {"other", dxsdm::Subtypes::kIncluded, {6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entity);
    const dxsdm::InstanceRange r = dxsdm::InstancesOf(model, c.entity, c.subtypes);
    // A known entity without instances is still a good answer: NAMED_UNIT without subtypes gives
    // an empty range, because #5 is an instance of a complex entity.
    EXPECT_TRUE(r.ok());
    std::vector<int> got;
    for (DXSdaiAppInstance* i : r) got.push_back(i->GetId());
    EXPECT_EQ(got, c.numbers);
    EXPECT_EQ(r.size(), c.numbers.size());
  }
  const dxsdm::InstanceRange unknown = dxsdm::InstancesOf(model, "no_such");
  EXPECT_FALSE(unknown.ok());
  // The range is empty here too, so status() is the one sign that the name was wrong.
  EXPECT_EQ(unknown.status(), Code::kUnknownEntity);
  EXPECT_TRUE(unknown.empty());
  // A name far longer than any in the schema must end in the same plain refusal.
  EXPECT_EQ(dxsdm::InstancesOf(model, std::string(300, 'w')).status(), Code::kUnknownEntity);

  EXPECT_TRUE(dxsdm::IsKindOf(At(5), "UNIT"));
  EXPECT_TRUE(dxsdm::IsKindOf(At(5), "length_unit"));
  EXPECT_TRUE(dxsdm::IsKindOf(At(3), "thing"));
  // The test goes upwards only: #1 is a WIDGET, so it is no instance of a subtype, while #3 above
  // counts as a THING.
  EXPECT_FALSE(dxsdm::IsKindOf(At(1), "big_widget"));
  EXPECT_FALSE(dxsdm::IsKindOf(At(1), "no_such"));
  EXPECT_EQ(dxsdm::FindInstance(model, 7), nullptr);
  EXPECT_EQ(dxsdm::FindInstance(model, 4)->GetId(), 4);
  // The numbers the file gave are in use.
  EXPECT_FALSE(At(1).SetId(2));
  DXSdaiErrorEvent::ErrorQuery();
  // The refused SetId must leave the number index as it was, with #1 still found under its own
  // number.
  EXPECT_EQ(dxsdm::FindInstance(model, 1)->GetId(), 1);
}

TEST_F(ReadModel, UsedInAndInverseFollowTheModel) {
  auto referrers = [&](int n) {
    std::vector<std::pair<int, std::string>> out;
    for (const dxsdm::Reference& r : dxsdm::UsedIn(model, At(n))) out.emplace_back(r.from->GetId(), r.attribute->Name().Utf8());
    return out;
  };
  using Refs = std::vector<std::pair<int, std::string>>;
  // One entry for each attribute, so #2 appears twice, through TARGET and through OTHERS. The
  // pairs are compared in order: by referrer, then by attribute.
  EXPECT_EQ(referrers(1), (Refs{{2, "TARGET"}, {2, "OTHERS"}, {3, "OWNER"}}));
  EXPECT_EQ(referrers(2), (Refs{{1, "PART"}}));
  EXPECT_EQ(referrers(3), (Refs{{2, "OTHERS"}, {4, "TARGET"}}));
  EXPECT_TRUE(referrers(6).empty());

  EXPECT_EQ(dxsdm::Inverse(At(1), "users").instances, (std::vector<DXSdaiAppInstance*>{&At(2)}));
  // #2 also refers to #3, but through OTHERS, which USERS does not count.
  EXPECT_EQ(dxsdm::Inverse(At(3), "USERS").instances, (std::vector<DXSdaiAppInstance*>{&At(4)}));
  EXPECT_EQ(dxsdm::Inverse(At(1), "nope").code, Code::kUnknownAttribute);
  // COUNT exists but is explicit, so the code differs from the one for an unknown name.
  EXPECT_EQ(dxsdm::Inverse(At(1), "count").code, Code::kWrongKind);
  // The runtime's own attribute-get answers an INVERSE attribute too.
  const DXSdaiPrimitiveH users = At(3).GetAttr(At(3).GetEntity()->FindAttribute("USERS"));
  ASSERT_NE(users.GetAggr(), nullptr);
  EXPECT_EQ(users.GetAggr()->GetMemberCount(), 1);

  // A change drops the index: #6 gains a referrer.
  ASSERT_TRUE(dxsdm::Put(At(3), "owner", Value::Instance(&At(1))));
  dxsdm::Created g = dxsdm::CreateInstance(model, "gadget");
  ASSERT_TRUE(g);
  ASSERT_TRUE(dxsdm::Put(*g.instance, "target", Value::Instance(&At(1))));
  // Before this there was one user, #2. The new gadget's TARGET makes two, which an index kept
  // from the earlier calls would not show.
  EXPECT_EQ(dxsdm::Inverse(At(1), "users").instances.size(), 2u);
  ASSERT_TRUE(dxsdm::Put(*g.instance, "others", Value::Aggregate({Value::Instance(&At(3))})));
  // #2 and #4 referred to #3 already; the new gadget's OTHERS adds the third entry.
  EXPECT_EQ(referrers(3).size(), 3u);
}

}  // namespace
