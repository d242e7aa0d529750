// Structural validation: a small schema with one construct per check, and
// records read through the reader that break each check at each level
// (simple value, aggregate member, nested aggregate, select, complex
// instance), each with the exact findings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "reader/data_test_support.h"
#include "validate/validate.h"

namespace {

using dxsdm::Finding;
using dxsdm::FindingKind;

// Parameters in a record go by position, so the order of the attributes here is what the records
// below are written against: a TAGGED takes ten, from ID to VALUES, and a COLOURED written as a
// simple instance takes four, because the inherited NAME comes first. Adding or moving an
// attribute means rewriting the records that use the entity. POINT and DIRECTION share no
// supertype, so either one serves as the wrong instance where the other is asked for. FIXED_UNIT
// derives DIMS, which is why its clean record gives '*' there.
const char* const kSchema = R"(
SCHEMA vtest;
TYPE label = STRING; END_TYPE;
TYPE code8 = STRING(8) FIXED; END_TYPE;
TYPE short_text = STRING(4); END_TYPE;
TYPE byte = BINARY(8) FIXED; END_TYPE;
TYPE colour = ENUMERATION OF (red, green); END_TYPE;
TYPE mood = ENUMERATION OF (glad, sad); END_TYPE;
TYPE length = REAL; END_TYPE;
TYPE count = INTEGER; END_TYPE;
TYPE measure = SELECT (length, count, code8); END_TYPE;
TYPE geometry = SELECT (point, direction); END_TYPE;
TYPE anything = SELECT (measure, geometry, colour); END_TYPE;

ENTITY point; coords : LIST [1:3] OF REAL; END_ENTITY;
ENTITY direction; ratios : LIST [2:3] OF REAL; END_ENTITY;
ENTITY placement; location : point; axis : OPTIONAL direction; END_ENTITY;

ENTITY holder;
  items : SET [1:?] OF point;
  grid : OPTIONAL LIST OF LIST [2:2] OF point;
  picks : OPTIONAL LIST OF UNIQUE INTEGER;
  slots : OPTIONAL ARRAY [1:3] OF point;
  maybe : OPTIONAL ARRAY [1:2] OF OPTIONAL INTEGER;
  solid_ref : OPTIONAL solid;
END_ENTITY;

ENTITY tagged;
  id : code8;
  note : OPTIONAL short_text;
  flag : OPTIONAL byte;
  notes : OPTIONAL LIST OF short_text;
  shade : OPTIONAL colour;
  value : OPTIONAL measure;
  thing : OPTIONAL anything;
  where_at : OPTIONAL geometry;
  n : OPTIONAL INTEGER;
  values : OPTIONAL SET OF measure;
END_ENTITY;

ENTITY shape ABSTRACT SUPERTYPE OF (ONEOF(circle, square)); END_ENTITY;
ENTITY circle SUBTYPE OF (shape); END_ENTITY;
ENTITY square SUBTYPE OF (shape); END_ENTITY;

ENTITY body SUPERTYPE OF (ONEOF(solid, sheet) ANDOR coloured); name : label; END_ENTITY;
ENTITY solid SUBTYPE OF (body); END_ENTITY;
ENTITY sheet SUBTYPE OF (body); END_ENTITY;
ENTITY coloured SUBTYPE OF (body);
  tone : OPTIONAL measure;
  sizes : OPTIONAL LIST OF LIST [1:2] OF short_text;
  anchor : OPTIONAL point;
END_ENTITY;

ENTITY pair SUPERTYPE OF (left AND right); END_ENTITY;
ENTITY left SUBTYPE OF (pair); END_ENTITY;
ENTITY right SUBTYPE OF (pair); END_ENTITY;

ENTITY base_unit; dims : INTEGER; END_ENTITY;
ENTITY fixed_unit SUBTYPE OF (base_unit); DERIVE SELF\base_unit.dims : INTEGER := 1; END_ENTITY;

TYPE solid_or_sheet = SELECT (solid, sheet); END_TYPE;
ENTITY usage; part : body; END_ENTITY;
ENTITY narrow_usage SUBTYPE OF (usage); SELF\usage.part : solid_or_sheet; END_ENTITY;
ENTITY mount; at : geometry; END_ENTITY;
ENTITY point_mount SUBTYPE OF (mount); SELF\mount.at : point; END_ENTITY;

ENTITY owner; INVERSE users : SET [1:2] OF user FOR target; sole : keeper FOR kept; END_ENTITY;
ENTITY user; target : owner; END_ENTITY;
ENTITY keeper; kept : LIST OF owner; END_ENTITY;
END_SCHEMA;
)";

// The fields a case states: kind, instance, attribute path.
struct Expected {
  FindingKind kind;
  // The number after # in the record. For a wrong reference it is the instance that refers, not
  // the one referred to: when #2 is a HOLDER whose SOLID_REF names an unfitting #1, the finding
  // belongs to 2.
  int instance;
  // Upper-case path of the value at fault, with positions counted from 1 for aggregate members:
  // GRID[2][2] is the second member of the second inner list. It is empty where the finding
  // concerns the instance as a whole, as for subtypes and WHERE rules.
  const char* attribute;
};

// One row of the table. The rows share the schema and the helper records but no model, so instance
// numbers can start at #1 again in each; only #90 and #91 are taken.
struct Case {
  // CaseName turns this into the test's name, so two labels must still differ once their spaces
  // and punctuation have become underscores.
  const char* label;
  // Appended to kCommon as it stands. A reference may point forward, as in the case where #1
  // refers to the CIRCLE that follows it as #2.
  const char* records;
  // Compared index by index, so the order counts: by instance, and within one instance in the
  // order given here. An empty list states that the records must be accepted without any finding.
  std::vector<Expected> findings;
};

// Helper records every case may use: #90 a point, #91 a direction.
const char* const kCommon = "#90=POINT((0.,0.));#91=DIRECTION((1.,0.));";

// Most rows break one rule and keep the rest valid, since an extra finding fails the row as surely
// as a missing one. In the unique list (1,2,1) the later of two equal members is reported, hence
// PICKS[3]. For the inverse bounds, #1 has no USER and no KEEPER and so fails both USERS and SOLE,
// while #2 has three users against a maximum of two but exactly one keeper. A KEEPER that lists #1
// twice counts once; a second KEEPER is what breaks SOLE.
const Case kCases[] = {
    // --- clean ---
    {"clean simple and aggregate values",
     "#1=PLACEMENT(#90,#91);#2=HOLDER((#90),((#90,#90)),(1,2),(#90,#90,#90),(1,$),$);"
     "#3=TAGGED('ABCDEFGH','abcd',\"012\",('ab'),.RED.,LENGTH(2.5),COLOUR(.GREEN.),#91,3,(COUNT(1),LENGTH(1.)));",
     {}},
    {"clean subtypes, complex instances and derived attributes",
     "#1=CIRCLE();#2=(BODY('b')COLOURED($,$,$)SOLID());#3=(LEFT()PAIR()RIGHT());#4=FIXED_UNIT(*);#5=SOLID('s');"
     "#6=HOLDER((#90),$,$,$,$,#2);",
     {}},
    {"clean inverses",
     "#1=OWNER();#2=USER(#1);#3=USER(#1);#4=KEEPER((#1,#1));",
     {}},

    // --- check 1: entity domains ---
    {"entity domain, simple", "#1=PLACEMENT(#91,#90);",
     {{FindingKind::kEntityDomain, 1, "LOCATION"}, {FindingKind::kEntityDomain, 1, "AXIS"}}},
    {"entity domain, aggregate member", "#1=HOLDER((#90,#91),$,$,$,$,$);", {{FindingKind::kEntityDomain, 1, "ITEMS[2]"}}},
    {"entity domain, nested aggregate", "#1=HOLDER((#90),((#90,#90),(#90,#91)),$,$,$,$);",
     {{FindingKind::kEntityDomain, 1, "GRID[2][2]"}}},
    {"entity domain, select", "#1=TAGGED('ABCDEFGH',$,$,$,$,$,$,#2,$,$);#2=CIRCLE();",
     {{FindingKind::kEntityDomain, 1, "WHERE_AT"}}},
    {"entity domain, complex instance fits by no component",
     "#1=(BODY('b')COLOURED($,$,$)SHEET());#2=HOLDER((#90),$,$,$,$,#1);", {{FindingKind::kEntityDomain, 2, "SOLID_REF"}}},

    {"entity domain, attribute of a complex instance",
     "#1=(BODY('b')COLOURED($,$,#91)SOLID());", {{FindingKind::kEntityDomain, 1, "ANCHOR"}}},

    // A redeclaration narrows an inherited attribute's domain, to an entity
    // or to a select: the narrower domain is the one checked.
    {"redeclared domains, values that fit", "#1=SOLID('s');#2=NARROW_USAGE(#1);#3=POINT_MOUNT(#90);", {}},
    {"redeclared domains, values of the inherited domain only",
     "#1=COLOURED('c',$,$,$);#2=NARROW_USAGE(#1);#3=POINT_MOUNT(#91);",
     {{FindingKind::kEntityDomain, 2, "PART"}, {FindingKind::kEntityDomain, 3, "AT"}}},

    // --- check 2: kinds of values ---
    {"value kind, attribute of a complex instance", "#1=(BODY('b')COLOURED(LABEL('x'),$,$)SOLID());",
     {{FindingKind::kValueKind, 1, "TONE"}}},
    {"value kind, enumeration item of a select's other type",
     "#1=TAGGED('ABCDEFGH',$,$,$,$,$,MOOD(.GLAD.),$,$,$);", {{FindingKind::kValueKind, 1, "THING"}}},
    {"value kind, select value no alternative takes",
     "#1=TAGGED('ABCDEFGH',$,$,$,$,.RED.,$,$,$,$);", {{FindingKind::kValueKind, 1, "VALUE"}}},
    {"value kind, typed parameter the select does not offer",
     "#1=TAGGED('ABCDEFGH',$,$,$,$,LABEL('x'),$,$,$,$);", {{FindingKind::kValueKind, 1, "VALUE"}}},
    {"value kind, REAL where INTEGER is required, in a select",
     "#1=TAGGED('ABCDEFGH',$,$,$,$,COUNT(2.5),$,$,$,$);", {{FindingKind::kValueKind, 1, "VALUE"}}},
    {"value kind, select member of a set", "#1=TAGGED('ABCDEFGH',$,$,$,$,$,$,$,$,(COUNT(1),LABEL('x')));",
     {{FindingKind::kValueKind, 1, "VALUES[2]"}}},
    {"value kind, instance where a select offers none", "#1=TAGGED('ABCDEFGH',$,$,$,$,#90,$,$,$,$);",
     {{FindingKind::kValueKind, 1, "VALUE"}}},

    // --- check 3: missing values ---
    {"mandatory attribute unset", "#1=PLACEMENT($,$);#2=TAGGED($,$,$,$,$,$,$,$,$,$);",
     {{FindingKind::kMissingValue, 1, "LOCATION"}, {FindingKind::kMissingValue, 2, "ID"}}},
    {"mandatory attribute of a complex instance unset", "#1=(BODY($)COLOURED($,$,$)SOLID());",
     {{FindingKind::kMissingValue, 1, "NAME"}}},
    {"derived marker where nothing is derived", "#1=BASE_UNIT(*);", {{FindingKind::kMissingValue, 1, "DIMS"}}},
    {"value where the attribute is derived", "#1=FIXED_UNIT(3);", {{FindingKind::kMissingValue, 1, "DIMS"}}},

    // --- check 4: aggregates ---
    {"list too short and too long", "#1=POINT(());#2=DIRECTION((1.,0.,0.,4.,5.));",
     {{FindingKind::kAggregate, 1, "COORDS"}, {FindingKind::kAggregate, 2, "RATIOS"}}},
    {"nested aggregate size", "#1=HOLDER((#90),((#90,#90),(#90)),$,$,$,$);", {{FindingKind::kAggregate, 1, "GRID[2]"}}},
    {"nested aggregate size in a complex instance", "#1=(BODY('b')COLOURED($,(('a'),('a','b','c')),$)SOLID());",
     {{FindingKind::kAggregate, 1, "SIZES[2]"}}},
    {"set with the same instance twice", "#1=HOLDER((#90,#90),$,$,$,$,$);", {{FindingKind::kAggregate, 1, "ITEMS[2]"}}},
    {"set with equal values", "#1=TAGGED('ABCDEFGH',$,$,$,$,$,$,$,$,(COUNT(1),LENGTH(2.),COUNT(1)));",
     {{FindingKind::kAggregate, 1, "VALUES[3]"}}},
    {"unique list with a duplicate", "#1=HOLDER((#90),$,(1,2,1),$,$,$);", {{FindingKind::kAggregate, 1, "PICKS[3]"}}},
    {"array element unset, not OPTIONAL", "#1=HOLDER((#90),$,$,(#90,$,#90),$,$);",
     {{FindingKind::kAggregate, 1, "SLOTS[2]"}}},
    {"array of OPTIONAL elements may hold $", "#1=HOLDER((#90),$,$,$,($,$),$);", {}},

    // --- check 5: widths ---
    {"fixed width string", "#1=TAGGED('ABC',$,$,$,$,$,$,$,$,$);", {{FindingKind::kWidth, 1, "ID"}}},
    {"width counts characters, not bytes", "#1=TAGGED('\\X2\\00E900E900E900E900E900E900E900E9\\X0\\',$,$,$,$,$,$,$,$,$);",
     {}},
    {"maximum width", "#1=TAGGED('ABCDEFGH','abcde',$,$,$,$,$,$,$,$);", {{FindingKind::kWidth, 1, "NOTE"}}},
    {"width of aggregate members", "#1=TAGGED('ABCDEFGH',$,$,('ab','abcdef'),$,$,$,$,$,$);",
     {{FindingKind::kWidth, 1, "NOTES[2]"}}},
    {"width in a nested aggregate of a complex instance", "#1=(BODY('b')COLOURED($,(('ab'),('abcde','a')),$)SOLID());",
     {{FindingKind::kWidth, 1, "SIZES[2][1]"}}},
    {"width through a select", "#1=TAGGED('ABCDEFGH',$,$,$,$,CODE8('short'),$,$,$,$);", {{FindingKind::kWidth, 1, "VALUE"}}},
    {"fixed width binary", "#1=TAGGED('ABCDEFGH',$,\"0ABCD\",$,$,$,$,$,$,$);", {{FindingKind::kWidth, 1, "FLAG"}}},

    // --- check 6: subtypes ---
    {"instance of an abstract entity", "#1=SHAPE();", {{FindingKind::kSubtypes, 1, ""}}},
    {"complex instance breaking ONEOF", "#1=(CIRCLE()SHAPE()SQUARE());#2=(BODY('b')SHEET()SOLID());",
     {{FindingKind::kSubtypes, 1, ""}, {FindingKind::kSubtypes, 2, ""}}},
    {"AND needs both subtypes", "#1=LEFT();", {{FindingKind::kSubtypes, 1, ""}}},

    // --- check 7: inverses ---
    {"inverse bounds", "#1=OWNER();#2=OWNER();#3=USER(#2);#4=USER(#2);#5=USER(#2);#6=KEEPER((#2));",
     {{FindingKind::kInverse, 1, "USERS"}, {FindingKind::kInverse, 1, "SOLE"}, {FindingKind::kInverse, 2, "USERS"}}},
    {"plain inverse counts each referrer once", "#1=OWNER();#2=USER(#1);#3=KEEPER((#1,#1));#4=KEEPER((#1));",
     {{FindingKind::kInverse, 1, "SOLE"}}},
};

// Holds no state: each row loads its own schema and fills its own model in the test body, so no
// row can see what another one read.
class ValidateTable : public ::testing::TestWithParam<Case> {};

// Puts each finding on a line of its own, starting with a line break so that the list stands below
// the message it is attached to. Without findings the result is empty.
std::string Describe(const dxsdm::Findings& findings) {
  std::string s;
  for (const Finding& f : findings)
    s += std::string("\n  ") + dxsdm::FindingKindName(f.kind) + " #" + std::to_string(f.instance) + " " + f.attribute +
         ": " + f.text;
  return s;
}

TEST_P(ValidateTable, GivesExactlyTheFindings) {
  const Case& c = GetParam();
  // The model is given a bare pointer to the schema, so the schema is declared first and, as
  // locals go in reverse order, is destroyed after the model.
  auto schema = data_test::LoadSchemaText(kSchema);
  ASSERT_TRUE(schema);
  DXSdaiModel model("m", schema.get());
  data_test::ReportLog log;
  const int code = data_test::ReadRecords(&model, std::string(kCommon) + c.records, log);
  // The records must get through the reader before anything is validated; otherwise a syntax slip
  // in a row could pass for a missing finding. The log says what the reader objected to.
  ASSERT_EQ(code, 0) << log.Summary();
  const dxsdm::ValidationResult r = dxsdm::Validate(model);
  // Attaches the full list of findings to every failure below, so that a wrong count shows at once
  // which finding is extra or absent.
  SCOPED_TRACE(Describe(r.findings));
  // Has to be an ASSERT: the loop indexes r.findings with the positions of the expected list, and
  // a shorter result would be read past its end.
  ASSERT_EQ(r.findings.size(), c.findings.size());
  // The total is kept apart from the list, as the streamed run further down shows with a total of
  // 3 and an empty list. With default options the two have to agree.
  ASSERT_EQ(r.total, c.findings.size());
  for (size_t i = 0; i < c.findings.size(); ++i) {
    const Finding& f = r.findings[i];
    EXPECT_EQ(f.kind, c.findings[i].kind) << i;
    EXPECT_EQ(f.instance, c.findings[i].instance) << i;
    EXPECT_EQ(f.attribute, c.findings[i].attribute) << i;
    EXPECT_FALSE(f.text.empty());
    // The text is meant to be a whole sentence; its exact wording is checked in a separate test
    // for one finding only.
    EXPECT_EQ(f.text.back(), '.');
    // The counts are indexed by the numeric value of the kind, so a finding whose kind has a zero
    // count would mean the list and the tally disagree.
    EXPECT_EQ(r.counts[static_cast<int>(f.kind)] > 0, true);
  }
}

// GoogleTest accepts only letters, digits and underscores in a parameter name, and no two alike in
// a suite. "entity domain, simple" becomes "entity_domain__simple", the comma and the space giving
// an underscore each. The cast is needed because isalnum is undefined for a negative char.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string s;
  for (const char* p = info.param.label; *p; ++p) s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return s;
}

// The name function makes a single row selectable, for example with the filter
// *entity_domain__simple, and keeps that name when rows are added before it.
INSTANTIATE_TEST_SUITE_P(Checks, ValidateTable, ::testing::ValuesIn(kCases), CaseName);

// What a finding says, in full, for one case of each shape of text.
TEST(Validate, FindingsCarryExpectedFoundAndASentence) {
  auto schema = data_test::LoadSchemaText(kSchema);
  DXSdaiModel model("m", schema.get());
  data_test::ReportLog log;
  ASSERT_EQ(data_test::ReadRecords(&model,
                                   std::string(kCommon) + "#1=PLACEMENT(#91,$);#2=TAGGED('ABC',$,$,$,$,$,$,$,$,$);"
                                                          "#3=DIRECTION((1.,0.,0.,4.,5.));#4=(CIRCLE()SHAPE()SQUARE());",
                                   log),
            0);
  const dxsdm::ValidationResult r = dxsdm::Validate(model);
  // One finding from each of the four records, in the order of their instances: wrong reference,
  // wrong width, wrong size, clashing subtypes. The checks below go by these positions, hence the
  // ASSERT.
  ASSERT_EQ(r.findings.size(), 4u) << Describe(r.findings);
  const Finding& domain = r.findings[0];
  EXPECT_EQ(domain.entity, "PLACEMENT");
  EXPECT_EQ(domain.expected, "POINT");
  EXPECT_EQ(domain.found, "#91 (DIRECTION)");
  EXPECT_EQ(domain.text, "Attribute LOCATION of #1 (PLACEMENT) refers to #91 (DIRECTION), which is not POINT nor a subtype of it.");
  // A defined type is given by its name with the underlying type and width in brackets, so the
  // reader of a finding sees both what the attribute asks for and why three characters are too
  // few.
  EXPECT_EQ(r.findings[1].expected, "CODE8 (STRING(8) FIXED)");
  EXPECT_EQ(r.findings[1].found, "3 characters");
  EXPECT_EQ(r.findings[2].expected, "LIST [2:3]");
  EXPECT_EQ(r.findings[2].found, "5 members");
  // A complex instance has no single entity name; its components are joined with plus signs.
  EXPECT_EQ(r.findings[3].entity, "CIRCLE+SHAPE+SQUARE");
  EXPECT_EQ(r.findings[3].expected, "SHAPE SUPERTYPE OF ONEOF(CIRCLE, SQUARE)");
  // Only the two subtypes that exclude each other are named. SHAPE is part of the instance too but
  // is their supertype and does not clash.
  EXPECT_EQ(r.findings[3].found, "CIRCLE+SQUARE");
}

TEST(Validate, OptionsChooseChecksLimitAndCallback) {
  auto schema = data_test::LoadSchemaText(kSchema);
  DXSdaiModel model("m", schema.get());
  data_test::ReportLog log;
  // Gives four findings under four different checks: #1 lacks its LOCATION and has a POINT as
  // AXIS, #2 has an empty list where at least one member is due, and #3 is an instance of an
  // abstract entity. The numbers expected below all follow from this order: 1, 1, 2, 3.
  ASSERT_EQ(data_test::ReadRecords(&model, std::string(kCommon) + "#1=PLACEMENT($,#90);#2=POINT(());#3=SHAPE();", log), 0);

  dxsdm::ValidateOptions only;
  // CheckBit turns a kind into a bit of the mask, and kinds left out of the mask are not reported.
  // Both findings of #1 drop out, leaving those of #2 and #3.
  only.checks = dxsdm::CheckBit(FindingKind::kAggregate) | dxsdm::CheckBit(FindingKind::kSubtypes);
  dxsdm::ValidationResult r = dxsdm::Validate(model, only);
  ASSERT_EQ(r.total, 2u) << Describe(r.findings);
  EXPECT_EQ(r.counts[static_cast<int>(FindingKind::kAggregate)], 1u);
  EXPECT_EQ(r.counts[static_cast<int>(FindingKind::kSubtypes)], 1u);
  // Leaving checks out is not the same as stopping: the run still went through to its end.
  EXPECT_FALSE(r.stopped);

  dxsdm::ValidateOptions limited;
  // Below the four findings of an unlimited run, so the limit has to take effect. The default run
  // that follows confirms that there are four to be cut.
  limited.maxFindings = 2;
  r = dxsdm::Validate(model);
  EXPECT_EQ(r.total, 4u);
  r = dxsdm::Validate(model, limited);
  EXPECT_EQ(r.total, 2u);
  EXPECT_TRUE(r.stopped);

  std::vector<int> seen;
  dxsdm::ValidateOptions streamed;
  // Nothing is stored, so the callback is the only place where the findings can be seen; the total
  // is counted all the same.
  streamed.keepFindings = false;
  streamed.onFinding = [&seen](const Finding& f) {
    seen.push_back(f.instance);
    // Returning false ends the run. The sizes 1 and 2 give true and 3 gives false, so the third
    // finding is still delivered and counted and the fourth, that of #3, never arrives.
    return seen.size() < 3;
  };
  r = dxsdm::Validate(model, streamed);
  EXPECT_EQ(seen, (std::vector<int>{1, 1, 2}));
  EXPECT_TRUE(r.findings.empty());
  EXPECT_EQ(r.total, 3u);
  EXPECT_TRUE(r.stopped);
}

TEST(Validate, KindNamesAreDistinct) {
  std::vector<std::string> names;
  // Goes by number from 0 up to the count, so a kind added to the enumeration is covered here
  // without a change, provided the count grows with it.
  for (int k = 0; k < dxsdm::kFindingKindCount; ++k) {
    const std::string name = dxsdm::FindingKindName(static_cast<FindingKind>(k));
    EXPECT_FALSE(name.empty());
    // Searches only the names collected so far; the current one is added afterwards, or it would
    // find itself.
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << name;
    names.push_back(name);
  }
}

TEST(Validate, AnEmptyModelAndAModelWithoutSchemaHaveNoFindings) {
  auto schema = data_test::LoadSchemaText(kSchema);
  DXSdaiModel empty("m", schema.get());
  EXPECT_EQ(dxsdm::Validate(empty).total, 0u);
  // Without a schema there is nothing to check against, and the result has to be empty rather than
  // a failure.
  DXSdaiModel bare("m", nullptr);
  EXPECT_EQ(dxsdm::Validate(bare).total, 0u);
}

// The example of a file that reads cleanly against IFC2X3 but breaks the
// schema's structure six times and its WHERE rules twice: #3 has an Axis
// without a RefDirection (WR5), #5 has no coordinate (WR1: HIINDEX >= 2).
TEST(ValidateCorpusSchema, SixRecordsAgainstIfc2x3) {
  // The environment variable wins over the path built in under the same name. One that is set but
  // empty counts as not set.
  const char* corpus = std::getenv("DXSDMSTEP_CORPUS");
  const std::string schemaPath = std::string(corpus && *corpus ? corpus : DXSDMSTEP_CORPUS) + "/schemas/ifc2x3_tc1.exp";
  std::string error;
  auto schema = KIVLoadExpressSchemaFile(schemaPath.c_str(), &error);
  // A checkout without the corpus skips this test instead of failing it; the loader's message goes
  // into the reason.
  if (!schema) GTEST_SKIP() << "corpus schema absent: " << error;
  DXSdaiModel model("m", schema.get());
  data_test::ReportLog log;
  ASSERT_EQ(data_test::ReadRecords(&model,
                                   "#1=IFCCARTESIANPOINT((0.,0.,0.));\n#2=IFCDIRECTION((0.,0.,1.));\n"
                                   "#3=IFCAXIS2PLACEMENT3D(#2,#1,$);\n#4=IFCWALL('abc',$,$,$,$,$,$,$);\n"
                                   "#5=IFCCARTESIANPOINT(());\n#6=IFCDIRECTION((1.,0.,0.,4.,5.));",
                                   log),
            0)
      << log.Summary();
  // An empty log shows that the reader itself accepts all six records, so what follows is found by
  // validation alone.
  EXPECT_TRUE(log.reports.empty()) << log.Summary();
  const dxsdm::ValidationResult r = dxsdm::Validate(model);
  // WHERE rules come after the structural findings of the whole model, not after those of their
  // own instance: the rule of #3 stands behind the aggregate of #6. #3 has its first two
  // references swapped, which gives two findings, and the empty list of #5 is reported twice, once
  // for its size and once through WR1.
  const std::vector<Expected> expected = {
      {FindingKind::kEntityDomain, 3, "LOCATION"}, {FindingKind::kEntityDomain, 3, "AXIS"},
      {FindingKind::kWidth, 4, "GLOBALID"},        {FindingKind::kMissingValue, 4, "OWNERHISTORY"},
      {FindingKind::kAggregate, 5, "COORDINATES"}, {FindingKind::kAggregate, 6, "DIRECTIONRATIOS"},
      {FindingKind::kWhereRule, 3, ""},            {FindingKind::kWhereRule, 5, ""},
  };
  ASSERT_EQ(r.findings.size(), expected.size()) << Describe(r.findings);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(r.findings[i].kind, expected[i].kind) << i;
    EXPECT_EQ(r.findings[i].instance, expected[i].instance) << i;
    EXPECT_EQ(r.findings[i].attribute, expected[i].attribute) << i;
  }
  // The value 'abc' has 3 characters where the type fixes 22.
  EXPECT_EQ(r.findings[2].expected, "IFCGLOBALLYUNIQUEID (STRING(22) FIXED)");
  EXPECT_EQ(r.findings[6].rule, "IfcAxis2Placement3D.WR5");
  EXPECT_EQ(r.findings[7].rule, "IfcCartesianPoint.WR1");
}

}  // namespace
