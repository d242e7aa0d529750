// Values of SELECT attributes: typed parameters, plain values placed by
// their kind, enumeration and aggregate alternatives.
#include <string>

#include "data_test_support.h"
#include "reader/data_actions.h"
#include "reader/data_internal.h"

namespace {

using data_test::DataReadTest;
using data_test::Value;

// Reads small DATA sections and calls the select helpers directly to check how a value given for a
// SELECT attribute is stored. A table row is placed in a CHOOSER record, read after a POINT it can
// refer to, and compared by its reports, its stored text and the type held inside the select. The
// other tests look at what the text hides: one select nested in another, selects as aggregate
// elements, and the type pointers that the helpers return. The fixture gives each test a new
// schema and model, so rows don't see each other's instances.
struct SelectCase {
  const char* parameters;  // of CHOOSER(m, o, t, a, p, d); #1 is a POINT
  const char* attribute;
  int innerType;         // type code of the value the select holds, 0 for none
  const char* underlying;  // recorded underlying type, "" for none
  const char* stored;      // the stored value as Part 21 text
  // Written as ReportLog::Summary gives it: "E:" or "W:" before each message, joined by "; ", and
  // "" when the read must be silent.
  const char* reports;
};

// GoogleTest prints the parameter with this operator, so a failing row shows its parameter list
// instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const SelectCase& c) { return os << c.parameters; }

class DataSelectTest : public DataReadTest, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(DataSelectTest, StoresTheSelect) {
  const SelectCase& c = GetParam();
  int code = Read(std::string("#1=POINT(0.,0.);\n#10=CHOOSER(") + c.parameters + ");");
  // The code follows from the expected reports: a row with "E:" must end with 1, while a row with
  // just warnings, such as .PURPLE., still ends with 0.
  EXPECT_EQ(code, std::string(c.reports).find("E:") == std::string::npos ? 0 : 1);
  EXPECT_EQ(log_.Summary(), c.reports);
  DXSdaiPrimitiveH v = Value(Instance(10), c.attribute);
  EXPECT_EQ(Text(10, c.attribute), c.stored);
  // An unset attribute has no select to look into, and the type assertion below would fail on it.
  // A value that exists but prints as "$" goes on to the checks.
  if (std::string(c.stored) == "$" && c.innerType == 0 && !v.exists()) return;  // nothing stored
  ASSERT_EQ(v.Type(), sdaiSELECT);
  EXPECT_EQ(v.SelectValue().Type(), c.innerType);
  const DXSdaiNamedType* u = v.SelectUnderlyingType();
  EXPECT_EQ(u ? u->Name().Utf8() : std::string(), c.underlying);
}

// A row fills one of the six parameters and leaves the others "$", so a report can come from that
// parameter alone. The attribute must match the position: .RED. stands third, so its row names t.
const SelectCase kSelectCases[] = {
    {"LENGTH_MEASURE(2.5),$,$,$,$,$", "m", sdaiREAL, "LENGTH_MEASURE", "LENGTH_MEASURE(2.5)", ""},
    {"2.5,$,$,$,$,$", "m", sdaiREAL, "", "2.5", ""},
    // An unknown type name is ignored.
    {"NOT_A_TYPE(2.5),$,$,$,$,$", "m", sdaiREAL, "", "2.5", ""},
    // The token decides the kind, not the defined type.
    {"LENGTH_MEASURE(2),$,$,$,$,$", "m", sdaiINTEGER, "LENGTH_MEASURE", "LENGTH_MEASURE(2)", ""},
    {"LABEL('x'),$,$,$,$,$", "m", sdaiSTRING, "LABEL", "LABEL('x')", ""},
    {"'x',$,$,$,$,$", "m", sdaiSTRING, "", "'x'", ""},
    {"length_measure(1.),$,$,$,$,$", "m", sdaiREAL, "LENGTH_MEASURE", "LENGTH_MEASURE(1.)", ""},
    // A select of a select: the inner one holds the value and its type.
    {"$,INNER_SELECT(COUNT_MEASURE(1)),$,$,$,$", "o", sdaiSELECT, "", "COUNT_MEASURE(1)", ""},
    {"$,LENGTH_MEASURE(3.),$,$,$,$", "o", sdaiREAL, "LENGTH_MEASURE", "LENGTH_MEASURE(3.)", ""},
    // The second enumeration alternative lists RED.
    {"$,$,.RED.,$,$,$", "t", sdaiENUMERATION, "", ".RED.", ""},
    {"$,$,.DARK.,$,$,$", "t", sdaiENUMERATION, "", ".DARK.", ""},
    // No alternative lists it: nothing stored, a warning.
    {"$,$,.PURPLE.,$,$,$", "t", 0, "", "$", "W:Invalid enumeration value"},
    {"$,$,$,$,$,.PURPLE.", "d", 0, "", "$", "W:Invalid enumeration value"},
    {"$,$,$,(1,2),$,$", "a", sdaiAGGR, "", "(1,2)", ""},
    {"$,$,$,INT_LIST((3)),$,$", "a", sdaiAGGR, "INT_LIST", "INT_LIST((3))", ""},
    // No aggregate alternative of LOGICAL elements.
    {"$,$,$,(.T.),$,$", "a", 0, "", "$", "E:Unknown attribute in current instance"},
    {"$,$,$,$,#1,$", "p", sdaiINSTANCE, "", "#1", ""},
    {"$,$,$,$,#99,$", "p", 0, "", "$", "W:Reference to an undefined entity"},
    // The aggregate alternative of a select inside the select.
    {"$,$,$,$,$,(4,5)", "d", sdaiAGGR, "", "(4,5)", ""},
    {"$,$,$,$,$,.LIGHT.", "d", sdaiENUMERATION, "", ".LIGHT.", ""},
};

INSTANTIATE_TEST_SUITE_P(Selects, DataSelectTest, ::testing::ValuesIn(kSelectCases));

// The text of such a value is just COUNT_MEASURE(1), without the middle level, so this test walks
// down: OUTER_SELECT holds an INNER_SELECT, which holds the integer 1 and the name COUNT_MEASURE.
TEST_F(DataReadTest, ASelectOfASelectHoldsBothLevels) {
  EXPECT_EQ(Read("#10=CHOOSER($,INNER_SELECT(COUNT_MEASURE(1)),$,$,$,$);"), 0);
  DXSdaiPrimitiveH outer = Value(Instance(10), "o");
  ASSERT_EQ(outer.Type(), sdaiSELECT);
  // Type pointers are compared, so the value has to refer to the type object of this schema; an
  // equal type from another load would not pass.
  EXPECT_EQ(outer.SelectType(), schema_->GetDefinedType("OUTER_SELECT")->GetFinalType()->AsSelect());
  DXSdaiPrimitiveH inner = outer.SelectValue();
  ASSERT_EQ(inner.Type(), sdaiSELECT);
  EXPECT_EQ(inner.SelectType(), schema_->GetDefinedType("INNER_SELECT")->GetFinalType()->AsSelect());
  EXPECT_EQ(inner.SelectUnderlyingType(), schema_->GetDefinedType("COUNT_MEASURE"));
  EXPECT_EQ(inner.SelectValue().GetInteger(), 1);
}

TEST_F(DataReadTest, SelectElementsOfAnAggregate) {
  EXPECT_EQ(Read("#10=SETS($,(LENGTH_MEASURE(2.),'a'),$);"), 0);
  DXSdaiAggrInstance* list = Value(Instance(10), "measures").GetAggr();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->GetMemberCount(), 2);
  DXSdaiPrimitiveH first = list->IndexedGet(1);
  ASSERT_EQ(first.Type(), sdaiSELECT);
  EXPECT_EQ(first.SelectUnderlyingType(), schema_->GetDefinedType("LENGTH_MEASURE"));
  EXPECT_EQ(first.SelectValue().GetReal(), 2.0);
  // 'a' has no type name, and the LENGTH_MEASURE of the element before it must not carry over.
  EXPECT_EQ(list->IndexedGet(2).SelectUnderlyingType(), nullptr);
}

// --- without a recorded schema a typed parameter counts as untyped ---

TEST_F(DataReadTest, TypedParameterWithoutSchemaIsUntyped) {
  const DXSdaiSelectType* measure = schema_->GetDefinedType("MEASURE_SELECT")->GetFinalType()->AsSelect();
  const char path[] = "/LENGTH_MEASURE";
  StepReadContext& ctx = theStepReadContext;
  // The context is global and outlives the test, so its schema is kept here and put back at the
  // end; otherwise later code would run with this test's setting.
  DXSdaiSchema* saved = ctx.schema;
  const DXSdaiNamedType* underlying = nullptr;

  ctx.schema = schema_.get();
  DXSdaiPrimitiveH typed = BuildSelectValue(measure, underlying, "2.5", kValueReal, path, 15);
  EXPECT_EQ(typed.GetReal(), 2.5);
  EXPECT_EQ(underlying, schema_->GetDefinedType("LENGTH_MEASURE"));

  ctx.schema = nullptr;
  // underlying still points to LENGTH_MEASURE from the first call, so the null check below shows
  // that this call resets it.
  DXSdaiPrimitiveH untyped = BuildSelectValue(measure, underlying, "2.5", kValueReal, path, 15);
  EXPECT_EQ(untyped.Type(), sdaiREAL);
  EXPECT_EQ(untyped.GetReal(), 2.5);
  EXPECT_EQ(underlying, nullptr);
  ctx.schema = saved;
}

// The element kind picks the alternative: integers find INT_LIST, also through the nested select
// of DEEP_SELECT, while reals and logicals find none. A null select is allowed and gives null.
TEST_F(DataReadTest, AggregateAlternativesBySyntacticKind) {
  auto select = [&](const char* name) { return schema_->GetDefinedType(name)->GetFinalType()->AsSelect(); };
  const DXSdaiAggrType* intList = schema_->GetDefinedType("INT_LIST")->GetFinalType()->AsAggregate();
  EXPECT_EQ(FindAggregateAlternative(select("LIST_OR_LABEL"), kValueInteger), intList);
  EXPECT_EQ(FindAggregateAlternative(select("DEEP_SELECT"), kValueInteger), intList);
  EXPECT_EQ(FindAggregateAlternative(select("LIST_OR_LABEL"), kValueReal), nullptr);
  EXPECT_EQ(FindAggregateAlternative(select("LIST_OR_LABEL"), kValueLogical), nullptr);
  EXPECT_EQ(FindAggregateAlternative(select("MEASURE_SELECT"), kValueInteger), nullptr);
  EXPECT_EQ(FindAggregateAlternative(nullptr, kValueInteger), nullptr);
}

// a and b list each other, so a search that follows nested selects without remembering them would
// not return. The one other alternative is a STRING, so the search has to run out and give null.
TEST(DataSelectLoopTest, SelectsThatNameEachOtherEndTheSearch) {
  std::unique_ptr<DXSdaiSchema> schema = data_test::LoadSchemaText(
      "SCHEMA loops;\nTYPE a = SELECT (b, t); END_TYPE;\nTYPE b = SELECT (a, t); END_TYPE;\n"
      "TYPE t = STRING; END_TYPE;\nEND_SCHEMA;\n");
  ASSERT_TRUE(schema);
  EXPECT_EQ(FindAggregateAlternative(schema->GetDefinedType("A")->GetFinalType()->AsSelect(), kValueInteger), nullptr);
}

}  // namespace
