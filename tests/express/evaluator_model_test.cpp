// The evaluator over a model read from records: the declared bounds of
// aggregate attributes (LOINDEX, HIINDEX, LOBOUND, HIBOUND, ARRAY indices),
// ROLESOF through the model's reverse index, TYPEOF of attribute values,
// and graph walks whose kept results must agree with a walk made afresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "express/eval_program.h"
#include "express/evaluator.h"
#include "express/schema_tree.h"
#include "reader/data_test_support.h"

namespace {

using namespace express;

const char* const kSchema = R"(SCHEMA btest;
TYPE mode = ENUMERATION OF (on, off); END_TYPE;
ENTITY node;
  name : STRING;
  next : OPTIONAL node;
  fixed3 : ARRAY [0:2] OF INTEGER;
  few : LIST [2:5] OF INTEGER;
  some : SET OF INTEGER;
  n : INTEGER;
  sized : LIST [1:n] OF INTEGER;
WHERE
  probe : TRUE;
END_ENTITY;
ENTITY holder;
  items : LIST OF node;
  other : OPTIONAL node;
  modes : LIST OF mode;
END_ENTITY;
FUNCTION reach(n : node; seen : SET OF node) : SET OF node;
  LOCAL more : SET OF node; out : SET OF node; END_LOCAL;
  out := [];
  more := seen + n;
  IF EXISTS(n.next) AND NOT (n.next IN more) THEN
    out := out + n.next + reach(n.next, more);
  END_IF;
  RETURN (out);
END_FUNCTION;
END_SCHEMA;
)";

// #1 -> #2 -> #3 -> #1 is a cycle: a walk that starts elsewhere stops at the
// node it started from.
const char* const kRecords =
    "#1=NODE('a',#2,(10,20,30),(1,2,3),(4,5),2,(7,8));\n"
    "#2=NODE('b',#3,(1,2,3),(1,2),(),3,(1,2,3));\n"
    "#3=NODE('c',#1,(1,2,3),(1,2),(),1,(1));\n"
    "#4=HOLDER((#1,#2,#1),#1,(.ON.,.OFF.,.ON.));\n"
    "#5=HOLDER((#2),$,());\n";

class ModelValues : public ::testing::Test {
 protected:
  void SetUp() override {
    schema_ = data_test::LoadSchemaText(kSchema);
    ASSERT_TRUE(schema_);
    model_ = std::make_unique<DXSdaiModel>("m", schema_.get());
    data_test::ReportLog log;
    ASSERT_EQ(data_test::ReadRecords(model_.get(), kRecords, log), 0) << log.Summary();
  }
  const DXSdaiAppInstance* Numbered(int n) const {
    for (DXSdaiAppInstance* i : model_->Contents()->Instances())
      if (i->GetId() == n) return i;
    return nullptr;
  }
  // The value of expression on the instance numbered n, written in place of
  // the probe WHERE rule of a copy of the schema.
  std::string ValueOn(int n, const std::string& expression, uint64_t budget = 10000000, const std::string& functions = "") {
    std::string text = kSchema;
    text.replace(text.find("probe : TRUE"), 12, "probe : " + expression);
    text.insert(text.find("END_SCHEMA"), functions);
    const ParseResult r = ParseSchemaText(text, "btest.exp");
    if (!r.ok()) return "parse " + r.FirstError();
    const Tree& t = *r.tree;
    Id probe = kNoId;
    for (const DomainRule& d : t.domainRules)
      if (t.Name(d.label) == "probe") probe = d.expr;
    Evaluator evaluator(t, budget);
    evaluator.SetSelf(Value::Instance(Numbered(n)));
    std::vector<Value> frame(8);
    Value v;
    Diagnostic error;
    if (!evaluator.Evaluate(probe, frame, &v, &error)) return "error " + error.message;
    return ValueText(v, &t);
  }
  // The least step budget expression finishes in on instance n.
  uint64_t LeastBudget(int n, const std::string& expression, const std::string& functions) {
    uint64_t lo = 1, hi = 100000;
    while (lo < hi) {
      const uint64_t mid = (lo + hi) / 2;
      if (ValueOn(n, expression, mid, functions).find("budget") != std::string::npos) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
  std::unique_ptr<DXSdaiSchema> schema_;
  std::unique_ptr<DXSdaiModel> model_;
};

struct Case {
  int instance;
  const char* expression;
  const char* value;
};

class Evaluated : public ModelValues, public ::testing::WithParamInterface<Case> {};

TEST_P(Evaluated, OnTheInstance) {
  const Case& c = GetParam();
  EXPECT_EQ(ValueOn(c.instance, c.expression), c.value) << c.expression << " on #" << c.instance;
}

// An ARRAY [0:2] is indexed from 0; a LIST [2:5] has the bounds it was
// declared with and indices from 1; a SET OF is [0:?]; a bound that is an
// expression is worked out for the instance; a value the code makes has its
// members, from 1.
INSTANTIATE_TEST_SUITE_P(
    DeclaredBounds, Evaluated,
    ::testing::Values(Case{1, "LOINDEX(fixed3)", "0"}, Case{1, "HIINDEX(fixed3)", "2"}, Case{1, "LOBOUND(fixed3)", "0"},
                      Case{1, "HIBOUND(fixed3)", "2"}, Case{1, "SIZEOF(fixed3)", "3"}, Case{1, "fixed3[0]", "10"},
                      Case{1, "fixed3[2]", "30"}, Case{1, "fixed3[3]", "?"}, Case{1, "LOBOUND(few)", "2"},
                      Case{1, "HIBOUND(few)", "5"}, Case{1, "LOINDEX(few)", "1"}, Case{1, "HIINDEX(few)", "3"},
                      Case{1, "few[1]", "1"}, Case{2, "HIINDEX(few)", "2"}, Case{1, "LOBOUND(some)", "0"},
                      Case{1, "HIBOUND(some)", "?"}, Case{1, "HIINDEX(some)", "2"}, Case{1, "HIBOUND(sized)", "2"},
                      Case{2, "HIBOUND(sized)", "3"}, Case{1, "HIBOUND([1, 2, 3])", "3"}, Case{1, "LOBOUND([1, 2, 3])", "1"},
                      Case{1, "LOINDEX([5])", "1"}));

// ROLESOF: the attributes that refer to the instance, each once, in the
// order of the referring instances.
INSTANTIATE_TEST_SUITE_P(
    Roles, Evaluated,
    ::testing::Values(Case{1, "ROLESOF(SELF)", "['BTEST.NODE.NEXT', 'BTEST.HOLDER.ITEMS', 'BTEST.HOLDER.OTHER']"},
                      Case{2, "ROLESOF(SELF)", "['BTEST.NODE.NEXT', 'BTEST.HOLDER.ITEMS']"},
                      Case{2, "SIZEOF(ROLESOF(SELF))", "2"}, Case{3, "'BTEST.HOLDER.ITEMS' IN ROLESOF(SELF)", "FALSE"},
                      Case{1, "ROLESOF(?)", "?"}));

// TYPEOF of attribute values of no defined type, and IN over it.
INSTANTIATE_TEST_SUITE_P(
    TypeOfAttributes, Evaluated,
    ::testing::Values(Case{1, "TYPEOF(n)", "['INTEGER', 'REAL', 'NUMBER']"}, Case{1, "'NUMBER' IN TYPEOF(n)", "TRUE"},
                      Case{1, "'STRING' IN TYPEOF(name)", "TRUE"}, Case{1, "'BTEST.NODE' IN TYPEOF(next)", "TRUE"},
                      Case{1, "'BTEST.HOLDER' IN TYPEOF(next)", "FALSE"}));

// Enumeration items read from the model compare by their names, with each
// other and with the schema's items.
INSTANTIATE_TEST_SUITE_P(
    ModelItems, Evaluated,
    ::testing::Values(Case{1, "USEDIN(SELF, 'BTEST.HOLDER.OTHER')[1].modes[1] = USEDIN(SELF, 'BTEST.HOLDER.OTHER')[1].modes[3]", "TRUE"},
                      Case{1, "USEDIN(SELF, 'BTEST.HOLDER.OTHER')[1].modes[1] = USEDIN(SELF, 'BTEST.HOLDER.OTHER')[1].modes[2]", "FALSE"},
                      Case{1, "USEDIN(SELF, 'BTEST.HOLDER.OTHER')[1].modes[2] = off", "TRUE"},
                      Case{1, "USEDIN(SELF, 'BTEST.HOLDER.OTHER')[1].modes[2] <> on", "TRUE"}));

// A walk that carries the nodes it has seen keeps its results; one kept
// from a walk with another set holds only where the tests it made answer
// alike. Walks over the cycle from each node, twice, in several orders.
INSTANTIATE_TEST_SUITE_P(
    VisitedSets, Evaluated,
    ::testing::Values(Case{1, "reach(SELF, [])", "[#2, #3]"}, Case{1, "reach(SELF, [SELF])", "[#2, #3]"},
                      Case{1, "[reach(next, []), reach(next, [SELF]), reach(next, [])]",
                           "[[#3, #1], [#3], [#3, #1]]"},
                      Case{2, "[reach(next, [SELF]), reach(next, []), reach(SELF, [next])]", "[[#1], [#1, #2], []]"},
                      Case{3, "SIZEOF(reach(SELF, [])) + SIZEOF(reach(SELF, [next.next]))", "3"}));

// SETs of instances made by additions and by assignment, big enough that
// the members are looked up in a sorted list rather than one by one.
const char* const kSetsSchema = R"(SCHEMA stest;
ENTITY item; n : INTEGER; END_ENTITY;
ENTITY pair; first : LIST OF item; second : LIST OF item;
WHERE probe : TRUE;
END_ENTITY;
FUNCTION merged(a : LIST OF item; b : LIST OF item) : SET OF item;
  LOCAL s : SET OF item := []; END_LOCAL;
  s := s + a;
  s := s + b;
  RETURN (s);
END_FUNCTION;
FUNCTION assigned(a : LIST OF item) : SET OF item;
  LOCAL s : SET OF item; END_LOCAL;
  s := a;
  RETURN (s);
END_FUNCTION;
END_SCHEMA;
)";

TEST(InstanceSets, TakeEachInstanceOnceInTheOrderMet) {
  std::unique_ptr<DXSdaiSchema> schema = data_test::LoadSchemaText(kSetsSchema);
  ASSERT_TRUE(schema);
  DXSdaiModel model("m", schema.get());
  std::string records;
  for (int i = 1; i <= 12; ++i) records += "#" + std::to_string(i) + "=ITEM(" + std::to_string(i) + ");\n";
  records += "#13=PAIR((#1,#2,#3,#4,#5,#6,#7,#8,#9,#10),(#12,#5,#6,#7,#8,#9,#10,#11,#1,#12));\n";
  data_test::ReportLog log;
  ASSERT_EQ(data_test::ReadRecords(&model, records, log), 0) << log.Summary();
  const DXSdaiAppInstance* pair = nullptr;
  for (DXSdaiAppInstance* i : model.Contents()->Instances())
    if (i->GetId() == 13) pair = i;
  ASSERT_TRUE(pair);
  auto value = [&](const std::string& expression) {
    std::string text = kSetsSchema;
    text.replace(text.find("probe : TRUE"), 12, "probe : " + expression);
    const ParseResult r = ParseSchemaText(text, "stest.exp");
    if (!r.ok()) return "parse " + r.FirstError();
    Evaluator evaluator(*r.tree);
    evaluator.SetSelf(Value::Instance(pair));
    std::vector<Value> frame(8);
    Value v;
    Diagnostic error;
    for (const DomainRule& d : r.tree->domainRules)
      if (r.tree->Name(d.label) == "probe") return evaluator.Evaluate(d.expr, frame, &v, &error) ? ValueText(v) : error.message;
    return std::string("no probe");
  };
  const char* const all = "[#1, #2, #3, #4, #5, #6, #7, #8, #9, #10, #12, #11]";
  EXPECT_EQ(value("merged(first, second)"), all);
  EXPECT_EQ(value("assigned(first + second)"), all);
  EXPECT_EQ(value("assigned(first)"), "[#1, #2, #3, #4, #5, #6, #7, #8, #9, #10]");
  EXPECT_EQ(value("SIZEOF(assigned(second))"), "9");
  // Members in common and not, in the left operand's order, repeats kept;
  // a member that is no instance is compared with each of the other's.
  const std::pair<const char*, const char*> operations[] = {
      {"first * second", "[#1, #5, #6, #7, #8, #9, #10]"},
      {"first - second", "[#2, #3, #4]"},
      {"second * first", "[#5, #6, #7, #8, #9, #10, #1]"},
      {"second - first", "[#12, #11, #12]"},
      {"(first + [7]) - (second + [7])", "[#2, #3, #4]"},
      {"(first + [?, 7]) * (second + [?])", "[#1, #5, #6, #7, #8, #9, #10]"},
      {"(first + [?, 7]) - (second + [?])", "[#2, #3, #4, ?, 7]"},
  };
  for (const auto& [expression, expected] : operations) EXPECT_EQ(value(expression), expected) << expression;
}

// A node whose derived attribute takes a loop of n * 100 additions.
const char* const kDerivedSchema = R"(SCHEMA dtest;
ENTITY node;
  n : INTEGER;
DERIVE
  slow : INTEGER := added(n * 100);
WHERE
  first : TRUE;
  second : TRUE;
END_ENTITY;
FUNCTION added(k : INTEGER) : INTEGER;
  LOCAL s : INTEGER := 0; END_LOCAL;
  REPEAT i := 1 TO k; s := s + 1; END_REPEAT;
  RETURN (s);
END_FUNCTION;
END_SCHEMA;
)";

class DerivedValues : public ::testing::Test {
 protected:
  void SetUp() override {
    schema_ = data_test::LoadSchemaText(kDerivedSchema);
    ASSERT_TRUE(schema_);
    model_ = std::make_unique<DXSdaiModel>("m", schema_.get());
    data_test::ReportLog log;
    ASSERT_EQ(data_test::ReadRecords(model_.get(), "#1=NODE(3);\n#2=NODE(4);\n", log), 0) << log.Summary();
  }
  // The value of the WHERE rule second (written as expression) on #1, or the
  // fault; first (written as before, when given) is evaluated before it by
  // the same evaluator, over the model as it stays.
  std::string SecondRule(const std::string& expression, uint64_t budget, const std::string& before = "") {
    std::string text = kDerivedSchema;
    text.replace(text.find("second : TRUE"), 13, "second : " + expression);
    if (!before.empty()) text.replace(text.find("first : TRUE"), 12, "first : " + before);
    const ParseResult r = ParseSchemaText(text, "dtest.exp");
    if (!r.ok()) return "parse " + r.FirstError();
    const Tree& t = *r.tree;
    Evaluator evaluator(t, budget);
    evaluator.SetModelUnchanged(true);
    evaluator.SetSelf(Value::Instance(model_->Contents()->Instances()[0]));
    std::vector<Value> frame(8);
    Value v;
    Diagnostic error;
    for (const DomainRule& d : t.domainRules) {
      if (t.Name(d.label) == "first" && !before.empty() && !evaluator.Evaluate(d.expr, frame, &v, &error))
        return "first: " + error.message;
      if (t.Name(d.label) == "second") return evaluator.Evaluate(d.expr, frame, &v, &error) ? ValueText(v, &t) : error.message;
    }
    return "no rule";
  }
  uint64_t LeastBudget(const std::string& expression, const std::string& before = "") {
    uint64_t lo = 1, hi = 100000;
    while (lo < hi) {
      const uint64_t mid = (lo + hi) / 2;
      if (SecondRule(expression, mid, before).find("budget") != std::string::npos) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
  std::unique_ptr<DXSdaiSchema> schema_;
  std::unique_ptr<DXSdaiModel> model_;
};

TEST_F(DerivedValues, AKeptValueCostsTheStepsOfItsWorkingOut) {
  EXPECT_EQ(SecondRule("slow", 100000), "300");
  const uint64_t one = LeastBudget("slow = 300");
  EXPECT_GT(one, 600u);
  // The second reading is the first one's value, kept: it counts the same
  // steps again, so the budget ends the evaluation where it would without it.
  EXPECT_GE(LeastBudget("(slow = 300) AND (slow = 300)"), 2 * one);
  // A value kept by an earlier rule costs the later one what it would cost
  // a rule that read it first.
  EXPECT_EQ(SecondRule("slow = 300", one, "slow > 0"), "TRUE");
  EXPECT_NE(SecondRule("(slow = 300) AND (slow = 300)", 2 * one - 2, "slow > 0").find("budget"), std::string::npos);
}

// The first QUERY reads n alone, the second n and k as well.
const char* const kReferrers = R"(FUNCTION referrers(n : node; k : INTEGER) : INTEGER;
  LOCAL c : INTEGER := 0; END_LOCAL;
  c := SIZEOF(QUERY(r <* USEDIN(n, '') | 'BTEST.HOLDER' IN TYPEOF(r)));
  RETURN (c + k + SIZEOF(QUERY(r <* USEDIN(n, '') | k > 0)));
END_FUNCTION;
)";

TEST(KeptSubexpressions, AreTheQueriesAndCallsThatReadAStrictPartOfTheParameters) {
  std::string text = kSchema;
  text.insert(text.find("END_SCHEMA"), kReferrers);
  const ParseResult r = ParseSchemaText(text, "btest.exp");
  ASSERT_TRUE(r.ok()) << r.FirstError();
  const Tree& t = *r.tree;
  const std::shared_ptr<const Program> p = ProgramOf(t);
  auto lineOf = [&](const char* what) {
    return static_cast<uint32_t>(std::count(text.begin(), text.begin() + static_cast<long>(text.find(what)), '\n') + 1);
  };
  std::vector<std::pair<ExprKind, uint32_t>> kept;
  for (Id e = 0; e < t.exprs.size(); ++e)
    if (p->memo[e] != kNoId) kept.emplace_back(t.exprs[e].kind, t.exprs[e].loc.line);
  // SIZEOF of the first QUERY of referrers, and the USEDIN of the second
  // (which reads k); reach keys by n alone, seen being a visited set.
  const std::vector<std::pair<ExprKind, uint32_t>> expected{{ExprKind::kCall, lineOf("c := SIZEOF(QUERY")},
                                                            {ExprKind::kCall, lineOf("RETURN (c + k")}};
  EXPECT_EQ(kept, expected);
}

TEST_F(ModelValues, AKeptSubexpressionGivesItsValueAndCostsItsSteps) {
  // #1 is referred to by #3 (NEXT) and by #4 twice (ITEMS, OTHER).
  EXPECT_EQ(ValueOn(1, "referrers(SELF, 1)", 10000000, kReferrers), "6");
  EXPECT_EQ(ValueOn(1, "[referrers(SELF, 1), referrers(SELF, 0), referrers(next, 1)]", 10000000, kReferrers), "[6, 2, 6]");
  auto least = [&](const std::string& expression) { return LeastBudget(1, expression, kReferrers); };
  // The second call takes the first one's value of the first QUERY, kept,
  // and counts its steps again.
  const uint64_t one = least("referrers(SELF, 1)");
  EXPECT_GT(one, 10u);
  EXPECT_GE(least("[referrers(SELF, 1), referrers(SELF, 2)]"), 2 * one);
}

// tally's loop reads k and total alone: calls whose k is the same share what
// it gives. around's last statement reads its parameter, flat's loops none.
const char* const kTallies = R"(FUNCTION tally(x : node) : INTEGER;
  LOCAL k : LIST OF INTEGER; total : INTEGER := 0; END_LOCAL;
  k := [x.n MOD 2, 7];
  REPEAT i := 1 TO 20;
    total := total + k[1] * i + k[2];
  END_REPEAT;
  RETURN (total);
END_FUNCTION;
FUNCTION around(x : node) : INTEGER;
  LOCAL total : INTEGER := 0; END_LOCAL;
  REPEAT i := 1 TO 3;
    total := total + i;
  END_REPEAT;
  RETURN (total + x.n);
END_FUNCTION;
FUNCTION flat(x : node) : INTEGER;
  LOCAL k : INTEGER; END_LOCAL;
  k := x.n;
  RETURN (k * 2);
END_FUNCTION;
)";

TEST(KeptTails, AreTheLoopingLastStatementsThatReadNoParameter) {
  std::string text = kSchema;
  text.insert(text.find("END_SCHEMA"), kTallies);
  const ParseResult r = ParseSchemaText(text, "btest.exp");
  ASSERT_TRUE(r.ok()) << r.FirstError();
  const Tree& t = *r.tree;
  const std::shared_ptr<const Program> p = ProgramOf(t);
  for (Id a = 0; a < t.algorithms.size(); ++a) {
    const std::string name = t.Name(t.algorithms[a].name);
    const Program::Tail& tail = p->tails[a];
    if (name != "tally") {
      // reach's loop-free tail aside, a visited set's function keeps none.
      EXPECT_EQ(tail.start, kNoId) << name;
      continue;
    }
    EXPECT_EQ(tail.start, 1u);
    // k and total; the loop's own variable i is bound by the loop.
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < t.algorithms[a].locals.count; ++i) expected.push_back(t.variables[t.algorithms[a].locals.first + i].slot);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tail.slots, expected);
  }
}

TEST_F(ModelValues, AKeptTailGivesItsValueToCallsWithOtherArgumentsAndCostsItsSteps) {
  // #1's n is 2, #2's 3 and #3's 1: the last two calls share k = [1, 7].
  EXPECT_EQ(ValueOn(1, "[tally(SELF), tally(next), tally(next.next), tally(SELF)]", 10000000, kTallies), "[140, 350, 350, 140]");
  EXPECT_EQ(ValueOn(1, "[around(SELF), around(next), flat(next)]", 10000000, kTallies), "[8, 9, 6]");
  auto least = [&](const std::string& expression) { return LeastBudget(1, expression, kTallies); };
  const uint64_t one = least("tally(next)");
  EXPECT_GT(one, 100u);
  // The call of #3 takes the tail #2's call ran, and counts its steps again:
  // the one after it runs out of the budget where it would without it.
  EXPECT_GE(least("[tally(next), tally(next.next), tally(SELF)]"), 2 * one + least("tally(SELF)"));
}

TEST(VisitedSetFunctions, AreThoseThatOnlyTestAndHandOnTheSet) {
  std::string text = kSchema;
  text.insert(text.find("END_SCHEMA"), R"(FUNCTION counted(n : node; seen : SET OF node) : INTEGER;
  RETURN (SIZEOF(seen));
END_FUNCTION;
FUNCTION handed_elsewhere(n : node; seen : SET OF node) : SET OF node;
  RETURN (reach(n, seen + n));
END_FUNCTION;
)");
  const ParseResult r = ParseSchemaText(text, "btest.exp");
  ASSERT_TRUE(r.ok()) << r.FirstError();
  const std::shared_ptr<const Program> p = ProgramOf(*r.tree);
  for (Id a = 0; a < r.tree->algorithms.size(); ++a) {
    const std::string name = r.tree->Name(r.tree->algorithms[a].name);
    // reach's second parameter; SIZEOF reads the set, and a set handed to
    // another function is not seen by this one's tests.
    EXPECT_EQ(p->visited[a], name == "reach" ? 1u : kNoId) << name;
  }
}

}  // namespace
