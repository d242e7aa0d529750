// Complex instances made by the host, through the API and through the
// runtime's Create("A+B+C") and Add: both are the entity a read makes, are
// written in the external mapping and read back equal.
#include "api/api.h"
#include "api_test_support.h"

namespace {

using dxsdm::Code;
using dxsdm::Value;

// Goes through a real file, so the text is what a reader would get. EXPECT is used because gtest's
// ASSERT needs a void function; a failed write is recorded and whatever the file holds is still
// returned.
std::string Written(DXSdaiModel& model) {
  DXSDMStepExchangeStructure es(&model);
  api_test::TempFile out;
  EXPECT_EQ(es.WriteExchangeStructure(out.path.c_str()), 0);
  return api_test::ReadText(out.path);
}

// Searching for ENDSEC; from b skips the one that closes the header. The result starts with DATA;
// itself and stops before ENDSEC;, and it is empty when either mark is absent.
std::string DataSection(const std::string& text) {
  const size_t b = text.find("DATA;");
  const size_t e = text.find("ENDSEC;", b);
  return b == std::string::npos || e == std::string::npos ? "" : text.substr(b, e - b);
}

// Makes the instance from the entity the model finds under the name after Add, not from the
// pointer Create gave, so a failed registration shows up as null.
DXSdaiAppInstance* ByRuntime(DXSdaiModel& model, const char* name) {
  DXSdaiEntity* e = DXSdaiEntity::Create(name);
  model.Underlying_schema()->Add(e);
  DXSdaiEntity* found = model.GetEntityDefinition(name);
  return found ? found->CreateEntityInstance(&model) : nullptr;
}

TEST(ComplexInstance, MadeBothWaysWritesTheExternalMappingAndReadsBackEqual) {
  for (int way = 0; way < 2; ++way) {
    SCOPED_TRACE(way == 0 ? "CreateComplexInstance" : "Create + Add");
    std::unique_ptr<DXSdaiSchema> schema = api_test::LoadSchema();
    DXSdaiModel model("m", schema.get());
    // The API gets just two components, in mixed case, and has to add the supertypes NAMED_UNIT
    // and UNIT itself. The runtime way is handed the full name with its four parts in alphabetical
    // order.
    DXSdaiAppInstance* unit = way == 0 ? dxsdm::CreateComplexInstance(model, {"si_unit", "Length_Unit"}).instance
                                       : ByRuntime(model, "LENGTH_UNIT+NAMED_UNIT+SI_UNIT+UNIT");
    ASSERT_NE(unit, nullptr);
    const DXSdaiEntity* e = unit->GetEntity();
    EXPECT_EQ(e->Name().Utf8(), "LENGTH_UNIT+NAMED_UNIT+SI_UNIT+UNIT");
    EXPECT_TRUE(e->Complex());
    EXPECT_TRUE(e->ComplexSecond());
    ASSERT_NE(e->Components(), nullptr);
    EXPECT_EQ(e->Components()->Size(), 4);
    EXPECT_TRUE(dxsdm::IsKindOf(*unit, "named_unit"));
    ASSERT_TRUE(dxsdm::Put(*unit, "dims", Value::Integer(3)));
    ASSERT_TRUE(dxsdm::Put(*unit, "prefix", Value::String("milli")));

    const std::string text = Written(model);
    // In the external mapping each component carries its own attributes: prefix belongs to SI_UNIT
    // and dims to UNIT, while the other two have empty parentheses. The components stand in
    // alphabetical order.
    EXPECT_NE(text.find("#1=(LENGTH_UNIT()NAMED_UNIT()SI_UNIT('milli')UNIT(3)) ;"), std::string::npos) << text;

    // A second copy of the schema does not have the complex entity yet, so the read has to build
    // it rather than find the one made above.
    std::unique_ptr<DXSdaiSchema> schema2 = api_test::LoadSchema();
    DXSdaiModel back("back", schema2.get());
    api_test::TempFile file(text);
    ASSERT_TRUE(api_test::ReadInto(back, file.path));
    const dxsdm::InstanceRange units = dxsdm::InstancesOf(back, "unit");
    ASSERT_EQ(units.size(), 1u);
    // Names are compared, not pointers, because the two entities belong to different schema
    // objects.
    EXPECT_EQ(units[0]->GetEntity()->Name().Utf8(), e->Name().Utf8());
    EXPECT_EQ(dxsdm::Get(*units[0], "dims").AsInteger(), 3);
    EXPECT_EQ(dxsdm::Get(*units[0], "PREFIX").AsString(), "milli");
    // Comparing the DATA sections alone keeps the header, and with it the different model names,
    // out of the check.
    EXPECT_EQ(DataSection(Written(back)), DataSection(text));
  }
}

TEST(ComplexInstance, TheEntityIsReusedWhateverTheOrder) {
  std::unique_ptr<DXSdaiSchema> schema = api_test::LoadSchema();
  DXSdaiModel model("m", schema.get());
  const int before = schema->Entities().Size();
  // This list leaves out UNIT and the next one leaves out NAMED_UNIT. Both must be completed to
  // the same four components before the lookup, or two entities would result.
  dxsdm::Created a = dxsdm::CreateComplexInstance(model, {"SI_UNIT", "LENGTH_UNIT", "NAMED_UNIT"});
  dxsdm::Created b = dxsdm::CreateComplexInstance(model, {"length_unit", "unit", "si_unit"});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a.instance->GetEntity(), b.instance->GetEntity());
  // Two instances but one new entity: the second call must find what the first one registered.
  EXPECT_EQ(schema->Entities().Size(), before + 1);
  // A read of the same record reuses it too.
  api_test::TempFile file(api_test::kDataText);
  ASSERT_TRUE(api_test::ReadInto(model, file.path));
  EXPECT_EQ(schema->Entities().Size(), before + 1);
}

TEST(ComplexInstance, WrongComponentsAreRefused) {
  std::unique_ptr<DXSdaiSchema> schema = api_test::LoadSchema();
  DXSdaiModel model("m", schema.get());
  const int before = schema->Entities().Size();
  // Names are given as a caller would write them; code is the reason the refusal must report.
  struct Case {
    std::vector<std::string_view> names;
    Code code;
  };
  const Case cases[] = {
      {{"si_unit", "no_such"}, Code::kUnknownEntity},
      {{"si_unit", "si_unit"}, Code::kNotCombinable},
      {{"si_unit", "named_unit"}, Code::kNotCombinable},  // one entity and its supertype
      {{"si_unit"}, Code::kNotCombinable},
      {{}, Code::kNotCombinable},
      {{"si_unit", "other"}, Code::kNotCombinable},  // nothing in common
  };
  for (const Case& c : cases) {
    const dxsdm::Created r = dxsdm::CreateComplexInstance(model, c.names);
    EXPECT_FALSE(r);
    EXPECT_EQ(r.status.code, c.code) << r.status.message;
  }
  // Six refusals must leave no trace: neither a half-made entity in the schema nor an instance in
  // the model.
  EXPECT_EQ(schema->Entities().Size(), before);
  EXPECT_EQ(model.Contents()->InstanceCount(), 0);
  // A complex entity is no simple one.
  ASSERT_TRUE(dxsdm::CreateComplexInstance(model, {"si_unit", "length_unit"}));
  // The call just before registered this entity, so the name is known here. The refusal is
  // therefore about the entity being complex, not about a failed lookup.
  EXPECT_EQ(dxsdm::CreateInstance(model, "LENGTH_UNIT+NAMED_UNIT+SI_UNIT+UNIT").status.code, Code::kNotCombinable);
}

}  // namespace
