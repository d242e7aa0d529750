// The findings a validation keeps: what reading one gives (each field, and
// the sentence for each of its subjects: an attribute, an inverse, an
// instance, the model), the same as the callback was handed, still whole
// when the result, the model and the schema are gone, through copies,
// moves and iteration.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "reader/data_test_support.h"
#include "validate/validate.h"

namespace {

using dxsdm::Finding;
using dxsdm::FindingKind;

// No USER is ever read, so an OWNER has no referrer for USERS, whose lower bound is 1. SHAPE is
// abstract and has no subtype, so an instance of it can't be valid.
const char* const kSchema = R"(
SCHEMA ftest;
ENTITY point; x : REAL; END_ENTITY;
ENTITY owner; INVERSE users : SET [1:2] OF user FOR target; END_ENTITY;
ENTITY user; target : owner; END_ENTITY;
ENTITY shape ABSTRACT SUPERTYPE; END_ENTITY;
RULE no_points FOR (point);
WHERE
  wr1 : SIZEOF(point) = 0;
END_RULE;
END_SCHEMA;
)";

// Both points leave x unset, and their being there at all breaks no_points: SIZEOF(point) is 2,
// not 0.
const char* const kRecords = "#1=POINT($);#2=OWNER();#3=SHAPE();#4=POINT($);";

// The tuple holds references to the fields of f, not copies, so it must be used while f still
// lives. The tests compare it within the same expression.
auto Fields(const Finding& f) {
  return std::tie(f.kind, f.instance, f.entity, f.attribute, f.expected, f.found, f.rule, f.text);
}

struct Said {
  FindingKind kind;
  int instance;
  const char* entity;
  const char* attribute;
  const char* expected;
  const char* found;
  const char* rule;
  const char* text;
};

// The order matters, as the tests compare by index: the inverse of #2 comes after the findings of
// #1, #3 and #4, and the global rule comes last, with instance 0 and no entity.
const Said kSaid[] = {
    {FindingKind::kMissingValue, 1, "POINT", "X", "a value", "$", "",
     "Attribute X of #1 (POINT) is unset, but it is not OPTIONAL."},
    {FindingKind::kSubtypes, 3, "SHAPE", "", "an instance of a subtype of SHAPE", "SHAPE", "",
     "#3 (SHAPE) is an instance of the abstract entity SHAPE and of none of its subtypes."},
    {FindingKind::kMissingValue, 4, "POINT", "X", "a value", "$", "",
     "Attribute X of #4 (POINT) is unset, but it is not OPTIONAL."},
    {FindingKind::kInverse, 2, "OWNER", "USERS", "[1:2] USER FOR TARGET", "0 referrers", "",
     "Inverse USERS of #2 (OWNER) has 0 referrers where [1:2] USER FOR TARGET is required."},
    {FindingKind::kGlobalRule, 0, "", "", "TRUE", "FALSE", "no_points.wr1", "The model breaks the rule no_points.wr1"},
};
constexpr size_t kSaidCount = sizeof kSaid / sizeof kSaid[0];

// The findings of kRecords, read into a schema and model of their own that
// are gone when it returns; handed, if given, the findings the callback saw.
dxsdm::ValidationResult ValidateAndForget(std::vector<Finding>* handed = nullptr) {
  auto schema = data_test::LoadSchemaText(kSchema);
  // EXPECT and a plain return, since ASSERT can't be used in a function that returns a value. The
  // empty result then fails the callers' size checks.
  EXPECT_TRUE(schema);
  if (!schema) return {};
  // Declared after the schema it points to, so it is destroyed first.
  auto model = std::make_unique<DXSdaiModel>("m", schema.get());
  data_test::ReportLog log;
  EXPECT_EQ(data_test::ReadRecords(model.get(), kRecords, log), 0) << log.Summary();
  dxsdm::ValidateOptions options;
  if (handed)
    options.onFinding = [handed](const Finding& f) {
      handed->push_back(f);
      return true;
    };
  // The result is built before the locals are destroyed, so text it merely borrowed from the model
  // or schema would dangle in the caller.
  return dxsdm::Validate(*model, options);
}

TEST(Findings, EachFieldAndTheSentenceOfEachSubject) {
  const dxsdm::ValidationResult r = ValidateAndForget();
  ASSERT_EQ(r.findings.size(), kSaidCount);
  for (size_t i = 0; i < kSaidCount; ++i) {
    const Said& s = kSaid[i];
    const Finding f = r.findings[i];
    EXPECT_EQ(Fields(f), std::make_tuple(s.kind, s.instance, std::string(s.entity), std::string(s.attribute),
                                         std::string(s.expected), std::string(s.found), std::string(s.rule),
                                         std::string(s.text)))
        << i;
  }
}

TEST(Findings, KeptAreTheOnesTheCallbackWasHanded) {
  std::vector<Finding> handed;
  const dxsdm::ValidationResult r = ValidateAndForget(&handed);
  ASSERT_EQ(handed.size(), kSaidCount);
  ASSERT_EQ(r.findings.size(), handed.size());
  for (size_t i = 0; i < handed.size(); ++i) EXPECT_EQ(Fields(r.findings[i]), Fields(handed[i])) << i;
}

TEST(Findings, CopiesAndMovesHoldTheirOwn) {
  auto result = std::make_unique<dxsdm::ValidationResult>(ValidateAndForget());
  const Finding first = result->findings[0];
  dxsdm::Findings copied(result->findings);
  dxsdm::Findings assigned = ValidateAndForget().findings;
  assigned = copied;
  // Self-assignment, which must leave the list as it was.
  assigned = static_cast<const dxsdm::Findings&>(assigned);
  dxsdm::Findings moved(std::move(result->findings));
  dxsdm::Findings moveAssigned;
  moveAssigned = std::move(moved);
  // Destroys the source, so the checks below read only what each list holds itself.
  result.reset();

  EXPECT_EQ(first.text, kSaid[0].text);
  for (const dxsdm::Findings* f : {&copied, &assigned, &moveAssigned}) {
    ASSERT_EQ(f->size(), kSaidCount);
    for (size_t i = 0; i < kSaidCount; ++i) EXPECT_EQ((*f)[i].text, kSaid[i].text) << i;
  }
  dxsdm::Findings none;
  EXPECT_TRUE(none.empty());
  // Assigning an empty list clears the target. The list assigned from copied earlier keeps its
  // five findings, so the two share nothing that changes.
  copied = none;
  EXPECT_TRUE(copied.empty());
  EXPECT_EQ(assigned.size(), kSaidCount);
}

TEST(Findings, IterationGivesWhatIndexingGives) {
  const dxsdm::ValidationResult r = ValidateAndForget();
  size_t i = 0;
  for (const Finding& f : r.findings) {
    // Stops an iterator that runs past the end before the index does too.
    ASSERT_LT(i, kSaidCount);
    EXPECT_EQ(Fields(f), Fields(r.findings[i])) << i;
    ++i;
  }
  EXPECT_EQ(i, kSaidCount);

  const std::vector<Finding> all(r.findings.begin(), r.findings.end());
  ASSERT_EQ(all.size(), kSaidCount);
  EXPECT_EQ(all.back().text, kSaid[kSaidCount - 1].text);

  // Post-increment gives the old position (#1) and moves on to #3, the SHAPE; pre-increment then
  // gives #4, the third of five, so the end isn't reached yet.
  dxsdm::Findings::const_iterator it = r.findings.begin();
  EXPECT_EQ(it->instance, 1);
  EXPECT_EQ((it++)->instance, 1);
  EXPECT_EQ(it->entity, "SHAPE");
  EXPECT_EQ((*++it).instance, 4);
  EXPECT_TRUE(it != r.findings.end());

  // A default-constructed list must be iterable too, with a loop over it running zero times.
  const dxsdm::Findings none;
  EXPECT_TRUE(none.begin() == none.end());
}

}  // namespace
