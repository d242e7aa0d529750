// The schema's rules in validation: a small schema with one rule of each
// sort (entity WHERE, inherited WHERE, type WHERE through attributes,
// aggregates and selects, UNIQUE, global RULE, a rule that never ends,
// TYPEOF over subtypes and complex instances), and records of the corpus's
// schemas that break one named rule each.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "reader/data_test_support.h"
#include "validate/validate.h"

namespace {

using dxsdm::Finding;
using dxsdm::FindingKind;

// The rules are kept apart so that a record can break one and pass the others: x = -1 breaks
// positive.wr1 but passes small, and x = 200 does the reverse. In endless the loop condition is
// always TRUE, so its RETURN is never reached. The bounds in sized and far_apart depend on an
// attribute, so they have no fixed value until an instance is read.
const char* const kSchema = R"(
SCHEMA rtest;
TYPE positive = REAL; WHERE wr1 : SELF > 0; END_TYPE;
TYPE label = STRING; END_TYPE;
TYPE tag = SELECT (positive, label); END_TYPE;
ENTITY point;
  x : positive;
  ys : LIST [0:?] OF positive;
  t : OPTIONAL tag;
WHERE
  small : x < 100;
END_ENTITY;
ENTITY named_point SUBTYPE OF (point);
  name : OPTIONAL STRING;
UNIQUE
  ur1 : name;
WHERE
  named : LENGTH(name) > 0;
END_ENTITY;
ENTITY looping;
  n : INTEGER;
WHERE
  forever : endless(n);
END_ENTITY;
ENTITY sized;
  dim : INTEGER;
  coords : LIST [1:dim] OF REAL;
  grid : ARRAY [1:dim] OF OPTIONAL REAL;
END_ENTITY;
ENTITY far_apart;
  d : INTEGER;
  grid : ARRAY [-4611686018427387904 * d : 4611686018427387903 * d * 2 + 1] OF OPTIONAL REAL;
END_ENTITY;
ENTITY base SUPERTYPE OF (a_part ANDOR b_part); END_ENTITY;
ENTITY a_part SUBTYPE OF (base);
WHERE
  with_b : 'RTEST.B_PART' IN TYPEOF(SELF);
  of_base : 'RTEST.BASE' IN TYPEOF(SELF);
END_ENTITY;
ENTITY b_part SUBTYPE OF (base); END_ENTITY;
FUNCTION endless(n : INTEGER) : BOOLEAN;
  LOCAL i : INTEGER := 0; END_LOCAL;
  REPEAT WHILE TRUE; i := i + n; END_REPEAT;
  RETURN (TRUE);
END_FUNCTION;
RULE one_origin FOR (point);
WHERE
  wr1 : SIZEOF(QUERY(p <* point | p.x = 1.0)) <= 1;
END_RULE;
END_SCHEMA;
)";

// Gives one line per finding, for the trace that shows on a failure what was really found.
std::string Describe(const dxsdm::Findings& findings) {
  std::string s;
  for (const Finding& f : findings)
    s += std::string("\n  ") + dxsdm::FindingKindName(f.kind) + " #" + std::to_string(f.instance) + " " + f.attribute +
         " [" + f.rule + "]: " + f.text;
  return s;
}

struct Expected {
  FindingKind kind;
  int instance;
  const char* attribute;
  const char* rule;
};

// Wants exactly these findings in this order. The size is asserted first, so the loop can't index
// past the shorter list, and the trace adds all findings to any failure message.
void ExpectFindings(const dxsdm::ValidationResult& r, const std::vector<Expected>& expected) {
  SCOPED_TRACE(Describe(r.findings));
  ASSERT_EQ(r.findings.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(r.findings[i].kind, expected[i].kind) << i;
    EXPECT_EQ(r.findings[i].instance, expected[i].instance) << i;
    EXPECT_EQ(r.findings[i].attribute, expected[i].attribute) << i;
    EXPECT_EQ(r.findings[i].rule, expected[i].rule) << i;
  }
}

constexpr uint32_t kRulesOnly = dxsdm::kRuleChecks;

class OwnSchemaRules : public ::testing::Test {
 protected:
  void SetUp() override {
    schema_ = data_test::LoadSchemaText(kSchema);
    ASSERT_TRUE(schema_);
    model_ = std::make_unique<DXSdaiModel>("m", schema_.get());
  }
  void Read(const char* records) {
    data_test::ReportLog log;
    ASSERT_EQ(data_test::ReadRecords(model_.get(), records, log), 0) << log.Summary();
  }
  // The default budget is ample for the rules that end; a test with an endless rule passes a
  // smaller one to finish sooner.
  dxsdm::ValidationResult Rules(uint64_t budget = 100000) {
    dxsdm::ValidateOptions o;
    o.checks = kRulesOnly;
    o.ruleStepBudget = budget;
    return dxsdm::Validate(*model_, o);
  }
  // Members are destroyed in reverse order, so the model goes before the schema it points to.
  std::unique_ptr<DXSdaiSchema> schema_;
  std::unique_ptr<DXSdaiModel> model_;
};

// #2 breaks positive.wr1 three times: directly in x, in the second member of ys (indexes count
// from 1) and in the select t. The LABEL in #3 has no rule to break, so only its x of 200 is
// reported. #9 is both A_PART and B_PART and passes with_b, which #8 alone fails. The points with
// x = 1.0 are #4 and #5, both NAMED_POINTs, so one_origin fails only because the population of
// point includes its subtypes.
TEST_F(OwnSchemaRules, EachSortOfRuleGivesItsFinding) {
  Read("#1=POINT(5.,(1.,2.),$);\n"
       "#2=POINT(-1.,(1.,-2.),POSITIVE(-3.));\n"
       "#3=POINT(200.,(),LABEL('x'));\n"
       "#4=NAMED_POINT(1.,(),$,'a');\n"
       "#5=NAMED_POINT(1.,(),$,'a');\n"
       "#6=NAMED_POINT(2.,(),$,$);\n"
       "#7=NAMED_POINT(3.,(),$,$);\n"
       "#8=A_PART();\n"
       "#9=(A_PART()B_PART()BASE());\n"
       "#10=B_PART();\n");
  const dxsdm::ValidationResult r = Rules();
  ExpectFindings(r, {
                        {FindingKind::kWhereRule, 2, "X", "positive.wr1"},
                        {FindingKind::kWhereRule, 2, "YS[2]", "positive.wr1"},
                        {FindingKind::kWhereRule, 2, "T", "positive.wr1"},
                        {FindingKind::kWhereRule, 3, "", "point.small"},
                        // #6 and #7 have no name: UNKNOWN passes, and they take no part in ur1.
                        {FindingKind::kUniqueRule, 5, "", "named_point.ur1"},
                        {FindingKind::kWhereRule, 8, "", "a_part.with_b"},
                        {FindingKind::kGlobalRule, 0, "", "one_origin.wr1"},
                    });
  EXPECT_EQ(r.findings[0].text, "Attribute X of #2 (POINT) breaks the rule positive.wr1");
  // The duplicate is reported on the later instance, #5, and found names the earlier one that
  // holds the same values.
  EXPECT_EQ(r.findings[4].found, "the values of #4");
  EXPECT_EQ(r.findings[6].text, "The model breaks the rule one_origin.wr1");
  // Three from #2, one from #3 and one from #8; the unique and global findings are counted under
  // their own kinds.
  EXPECT_EQ(r.counts[static_cast<int>(FindingKind::kWhereRule)], 5u);
}

// Each instance gets its own finding, so running out of steps on #1 doesn't stop the rule from
// being tried on #2. The message must name the budget set here, not a default.
TEST_F(OwnSchemaRules, ARuleThatNeverEndsIsARuleError) {
  Read("#1=LOOPING(1);\n#2=LOOPING(2);\n");
  const dxsdm::ValidationResult r = Rules(5000);
  ExpectFindings(r, {{FindingKind::kRuleError, 1, "", "looping.forever"}, {FindingKind::kRuleError, 2, "", "looping.forever"}});
  EXPECT_NE(r.findings[0].found.find("budget of 5000 steps"), std::string::npos) << r.findings[0].found;
}

TEST_F(OwnSchemaRules, StructuralChecksAloneLeaveTheRulesOut) {
  Read("#1=POINT(-1.,(),$);\n#2=LOOPING(1);\n");
  dxsdm::ValidateOptions o;
  o.checks = dxsdm::kStructuralChecks;
  EXPECT_EQ(dxsdm::Validate(*model_, o).total, 0u);
  // The default runs them.
  dxsdm::ValidateOptions fast;
  // Only limits how long looping.forever runs. The two findings are positive.wr1 on the x of #1
  // and the rule error on #2.
  fast.ruleStepBudget = 1000;
  EXPECT_EQ(dxsdm::Validate(*model_, fast).total, 2u);
}

// With dim = 2, #1 fits and #2 has three members in both aggregates. A LIST may hold any number
// within its bounds, so its text gives a range, while an ARRAY must have exactly as many as its
// bounds span. Missing values aren't among the checks asked for, so the unset dim of #3 isn't
// itself a finding.
TEST_F(OwnSchemaRules, BoundsThatAreExpressionsAreWorkedOutPerInstance) {
  Read("#1=SIZED(2,(1.,2.),(1.,2.));\n#2=SIZED(2,(1.,2.,3.),(1.,2.,3.));\n#3=SIZED($,(1.,2.,3.),(1.));\n");
  dxsdm::ValidateOptions o;
  o.checks = kRulesOnly | dxsdm::CheckBit(FindingKind::kAggregate);
  const dxsdm::ValidationResult r = dxsdm::Validate(*model_, o);
  // #3: an unset dim leaves the upper bound open, and the ARRAY unbounded.
  ExpectFindings(r, {{FindingKind::kAggregate, 2, "COORDS", "sized.coords"}, {FindingKind::kAggregate, 2, "GRID", "sized.grid"}});
  EXPECT_EQ(r.findings[0].expected, "1 to 2 members");
  EXPECT_EQ(r.findings[1].expected, "2 members");
}

// With d = 1 the bounds are -4611686018427387904 and 9223372036854775807. Each fits a signed
// 64-bit integer, but the member count, upper - lower + 1, is 13835058055282163712 and doesn't.
// The expected text gives the largest such integer instead, and two members are still too few.
TEST_F(OwnSchemaRules, ArrayBoundsFurtherApartThanAnIntegerHolds) {
  Read("#1=FAR_APART(1,(1.,2.));\n");
  dxsdm::ValidateOptions o;
  o.checks = kRulesOnly | dxsdm::CheckBit(FindingKind::kAggregate);
  const dxsdm::ValidationResult r = dxsdm::Validate(*model_, o);
  ExpectFindings(r, {{FindingKind::kAggregate, 1, "GRID", "far_apart.grid"}});
  EXPECT_EQ(r.findings[0].expected, "9223372036854775807 members");
}

// A global rule's budget grows with its populations: a rule whose work is
// in step with them is judged on a big model as on a small one, while one
// whose work grows as their square still ends at its budget.
struct BudgetCase {
  int members;
  const char* rule;
  // True when the rule is worked out to its end, which gives no finding; false when it runs out of
  // steps and gives one rule error.
  bool judged;
};

class GlobalRuleBudget : public ::testing::TestWithParam<BudgetCase> {};

// The members get the values 1 to n, all positive and all different, so both rules hold at any
// size. A finding can therefore only come from the budget, never from a rule that is false.
TEST_P(GlobalRuleBudget, GrowsWithThePopulations) {
  const BudgetCase& c = GetParam();
  auto schema = data_test::LoadSchemaText(std::string("SCHEMA gtest;\nENTITY item; v : INTEGER; END_ENTITY;\n") +
                                          "RULE r FOR (item);\nWHERE\n  wr1 : " + c.rule + ";\nEND_RULE;\nEND_SCHEMA;\n");
  ASSERT_TRUE(schema);
  DXSdaiModel model("m", schema.get());
  std::string records;
  for (int i = 1; i <= c.members; ++i) records += "#" + std::to_string(i) + "=ITEM(" + std::to_string(i) + ");\n";
  data_test::ReportLog log;
  ASSERT_EQ(data_test::ReadRecords(&model, records, log), 0) << log.Summary();
  dxsdm::ValidateOptions o;
  o.checks = kRulesOnly;
  o.ruleStepBudget = 200000;  // 5 steps more per member
  const dxsdm::ValidationResult r = dxsdm::Validate(model, o);
  SCOPED_TRACE(Describe(r.findings));
  EXPECT_EQ(r.total, c.judged ? 0u : 1u);
  if (!c.judged) {
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].kind, FindingKind::kRuleError);
  }
}

const char* const kLinear = "SIZEOF(QUERY(i <* item | i.v > 0)) = SIZEOF(item)";
// The inner query runs over all members for each member: 100 members need 10,000 comparisons, 1000
// need 1,000,000. The budget for 1000 members is only 200000 + 5 * 1000 = 205000 steps, so that
// case must end early.
const char* const kSquare = "SIZEOF(QUERY(i <* item | SIZEOF(QUERY(j <* item | j.v = i.v)) > 1)) = 0";

// The linear rule at 100000 members shows the growth: its budget is 200000 + 5 * 100000 = 700000
// steps, where the base alone would leave 2 steps per member.
INSTANTIATE_TEST_SUITE_P(Sizes, GlobalRuleBudget,
                         ::testing::Values(BudgetCase{1000, kLinear, true}, BudgetCase{100000, kLinear, true},
                                           BudgetCase{100, kSquare, true}, BudgetCase{1000, kSquare, false}));

// The schema is built through calls rather than read from EXPRESS text, so it has no rules to
// evaluate. Validation with the default checks must cope with that and stay silent.
TEST(RulesWithoutText, ASchemaWithoutRulesGivesNoRuleFinding) {
  DXSdaiSchema schema("BARE", 0, 0);
  schema.CreateEntity("THING");
  DXSdaiModel model("m", &schema);
  data_test::ReportLog log;
  ASSERT_EQ(data_test::ReadRecords(&model, "#1=THING();\n", log), 0) << log.Summary();
  EXPECT_EQ(dxsdm::Validate(model).total, 0u);
}

// One named rule of a published schema broken by a few records.
struct CorpusCase {
  // Becomes part of the test's name, so it must be unique among the cases and hold only letters,
  // digits and underscores.
  const char* label;
  const char* schemaFile;
  const char* records;
  std::vector<Expected> findings;
};

class CorpusSchemaRules : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(CorpusSchemaRules, BreakOneNamedRule) {
  const CorpusCase& c = GetParam();
  // The environment variable, if set and not empty, takes the place of the path compiled in under
  // the same name.
  const char* corpus = std::getenv("DXSDMSTEP_CORPUS");
  const std::string path = std::string(corpus && *corpus ? corpus : DXSDMSTEP_CORPUS) + "/schemas/" + c.schemaFile;
  std::string error;
  auto schema = KIVLoadExpressSchemaFile(path.c_str(), &error);
  // The corpus may not be present where the tests run, so a schema that doesn't load skips the
  // case and shows the loader's message.
  if (!schema) GTEST_SKIP() << "corpus schema absent: " << error;
  DXSdaiModel model("m", schema.get());
  data_test::ReportLog log;
  ASSERT_EQ(data_test::ReadRecords(&model, c.records, log), 0) << log.Summary();
  // The global rules of the AP schemas ask for a whole product structure,
  // which a few records never have: the entity and type rules are judged.
  dxsdm::ValidateOptions o;
  // Structural checks stay on, so the records of a case must be complete apart from the one broken
  // rule. Rule errors are asked for as well, so a rule that can't be worked out fails the case
  // instead of passing unnoticed.
  o.checks = dxsdm::kStructuralChecks | dxsdm::CheckBit(FindingKind::kWhereRule) |
             dxsdm::CheckBit(FindingKind::kUniqueRule) | dxsdm::CheckBit(FindingKind::kRuleError);
  ExpectFindings(dxsdm::Validate(model, o), c.findings);
}

// ExpectFindings allows nothing beyond the listed finding, so a new case needs records that
// satisfy every other rule judged. The rule names are spelled as the findings give them, in mixed
// case for the IFC schemas, while attributes are in capitals. A type's rule names the attribute
// that holds the value, as XDIM does for -1.; an entity's own rule leaves it empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, CorpusSchemaRules,
    ::testing::Values(
        CorpusCase{"ifc2x3_axis_without_ref_direction", "ifc2x3_tc1.exp",
                   "#1=IFCCARTESIANPOINT((0.,0.,0.));\n#2=IFCDIRECTION((0.,0.,1.));\n#3=IFCAXIS2PLACEMENT3D(#1,#2,$);\n",
                   {{FindingKind::kWhereRule, 3, "", "IfcAxis2Placement3D.WR5"}}},
        CorpusCase{"ifc2x3_negative_length", "ifc2x3_tc1.exp",
                   "#1=IFCCARTESIANPOINT((0.,0.));\n#2=IFCAXIS2PLACEMENT2D(#1,$);\n"
                   "#3=IFCRECTANGLEPROFILEDEF(.AREA.,$,#2,-1.,2.);\n",
                   {{FindingKind::kWhereRule, 3, "XDIM", "IfcPositiveLengthMeasure.WR1"}}},
        CorpusCase{"ifc4_zero_direction", "ifc4_add2_tc1.exp", "#1=IFCDIRECTION((0.,0.,0.));\n",
                   {{FindingKind::kWhereRule, 1, "", "IfcDirection.MagnitudeGreaterZero"}}},
        CorpusCase{"ifc4_one_coordinate", "ifc4_add2_tc1.exp", "#1=IFCCARTESIANPOINT((1.));\n",
                   {{FindingKind::kWhereRule, 1, "", "IfcCartesianPoint.CP2Dor3D"}}},
        // representation_item.wr1 asks for the direction to be used in a representation.
        CorpusCase{"ap214_zero_direction", "ap214e3_automotive_design.exp",
                   "#1=DIRECTION('',(0.,0.,0.));\n#2=(GEOMETRIC_REPRESENTATION_CONTEXT(3)REPRESENTATION_CONTEXT('c','3D'));\n#3=REPRESENTATION('r',(#1),#2);\n",
                   {{FindingKind::kWhereRule, 1, "", "direction.wr1"}}}),
    [](const ::testing::TestParamInfo<CorpusCase>& info) { return std::string(info.param.label); });

}  // namespace
