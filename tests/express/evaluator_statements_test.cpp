// Calls of a schema's functions and procedures: every statement form, the
// loop forms with ESCAPE, SKIP and RETURN inside them, VAR parameters, and
// the step budget that ends an endless loop.
#include <gtest/gtest.h>

#include "express/evaluator.h"
#include "express/parse_support.h"

namespace {

using namespace express;

const char* const kFunctions = R"(SCHEMA algorithms;
TYPE colour = ENUMERATION OF (red, green, blue); END_TYPE;
TYPE positive = INTEGER; WHERE WR1 : SELF > 0; END_TYPE;
FUNCTION fact(n : INTEGER) : INTEGER;
  IF n <= 1 THEN RETURN(1); END_IF;
  RETURN(n * fact(n - 1));
END_FUNCTION;
FUNCTION sum_to(n : INTEGER) : INTEGER;
  LOCAL s : INTEGER := 0; END_LOCAL;
  REPEAT i := 1 TO n; s := s + i; END_REPEAT;
  RETURN(s);
END_FUNCTION;
FUNCTION countdown(n : INTEGER) : LIST OF INTEGER;
  LOCAL r : LIST OF INTEGER := []; END_LOCAL;
  REPEAT i := n TO 1 BY -2; INSERT(r, i, SIZEOF(r)); END_REPEAT;
  RETURN(r);
END_FUNCTION;
FUNCTION first_over(l : LIST OF INTEGER; m : INTEGER) : INTEGER;
  REPEAT i := 1 TO SIZEOF(l);
    IF l[i] > m THEN RETURN(l[i]); END_IF;
  END_REPEAT;
  RETURN(?);
END_FUNCTION;
FUNCTION odds_skipped(n : INTEGER) : LIST OF INTEGER;
  LOCAL r : LIST OF INTEGER := []; END_LOCAL;
  REPEAT i := 1 TO n;
    IF ODD(i) THEN SKIP; END_IF;
    INSERT(r, i, SIZEOF(r));
  END_REPEAT;
  RETURN(r);
END_FUNCTION;
FUNCTION doubling_until(n : INTEGER) : INTEGER;
  LOCAL x : INTEGER := 1; END_LOCAL;
  REPEAT UNTIL x > n; x := x * 2; END_REPEAT;
  RETURN(x);
END_FUNCTION;
FUNCTION while_escape(n : INTEGER) : INTEGER;
  LOCAL x : INTEGER := 0; END_LOCAL;
  REPEAT WHILE x < n;
    x := x + 1;
    IF x = 3 THEN ESCAPE; END_IF;
  END_REPEAT;
  RETURN(x);
END_FUNCTION;
FUNCTION kind(c : colour) : STRING;
  CASE c OF
    red : RETURN('warm');
    green, blue : BEGIN RETURN('cool'); END;
    OTHERWISE : RETURN('none');
  END_CASE;
END_FUNCTION;
FUNCTION set_second(l : LIST OF INTEGER) : LIST OF INTEGER;
  l[2] := 9;
  RETURN(l);
END_FUNCTION;
FUNCTION unknown_branch(b : LOGICAL) : STRING;
  IF b THEN RETURN('then'); ELSE RETURN('else'); END_IF;
END_FUNCTION;
FUNCTION no_return : INTEGER;
  ;
END_FUNCTION;
FUNCTION aliased(l : LIST OF INTEGER) : INTEGER;
  ALIAS q FOR l; RETURN(SIZEOF(q) + q[1]); END_ALIAS;
END_FUNCTION;
PROCEDURE push_front(VAR l : LIST OF INTEGER; x : INTEGER);
  INSERT(l, x, 0);
END_PROCEDURE;
PROCEDURE drop_first(VAR l : LIST OF INTEGER);
  REMOVE(l, 1);
END_PROCEDURE;
FUNCTION pushed : LIST OF INTEGER;
  LOCAL l : LIST OF INTEGER := [1, 2]; END_LOCAL;
  push_front(l, 5);
  drop_first(l);
  push_front(l, 7);
  RETURN(l);
END_FUNCTION;
FUNCTION forever : INTEGER;
  REPEAT WHILE TRUE; END_REPEAT;
  RETURN(0);
END_FUNCTION;
FUNCTION unbounded(n : INTEGER) : INTEGER;
  RETURN(unbounded(n + 1));
END_FUNCTION;
FUNCTION nothing_to_count(n : INTEGER) : INTEGER;
  LOCAL c : INTEGER := 0; END_LOCAL;
  REPEAT i := 1 TO n; c := c + 1; END_REPEAT;
  RETURN(c);
END_FUNCTION;
FUNCTION gathered(n : INTEGER) : LIST OF INTEGER;
  LOCAL r : LIST OF INTEGER := []; kept : LIST OF INTEGER := []; END_LOCAL;
  REPEAT i := 1 TO n;
    r := r + i + [i * 10];
    IF i = 2 THEN kept := r; END_IF;
  END_REPEAT;
  RETURN(kept + r);
END_FUNCTION;
FUNCTION gathered_unknown : LIST OF INTEGER;
  LOCAL r : LIST OF INTEGER := [1]; END_LOCAL;
  r := r + ?;
  RETURN(r);
END_FUNCTION;
FUNCTION outer_count(l : LIST OF INTEGER) : INTEGER;
  PROCEDURE bump(k : INTEGER);
    IF k > limit THEN count := count + 1; END_IF;
  END_PROCEDURE;
  LOCAL count : INTEGER := 0; limit : INTEGER := 2; END_LOCAL;
  REPEAT i := 1 TO SIZEOF(l); bump(l[i]); END_REPEAT;
  RETURN(count);
END_FUNCTION;
FUNCTION outer_scale(l : LIST OF INTEGER; f : INTEGER) : LIST OF INTEGER;
  FUNCTION scaled(x : INTEGER) : INTEGER; RETURN(x * f); END_FUNCTION;
  LOCAL r : LIST OF INTEGER := []; END_LOCAL;
  REPEAT i := 1 TO SIZEOF(l); r := r + scaled(l[i]); END_REPEAT;
  RETURN(r);
END_FUNCTION;
FUNCTION depth_sum(n : INTEGER) : INTEGER;
  FUNCTION mine : INTEGER; RETURN(n); END_FUNCTION;
  IF n = 0 THEN RETURN(0); END_IF;
  RETURN(mine() + depth_sum(n - 1));
END_FUNCTION;
FUNCTION distinct(l : LIST OF INTEGER) : SET OF INTEGER;
  LOCAL s : SET OF INTEGER := []; b : BAG OF INTEGER := []; END_LOCAL;
  REPEAT i := 1 TO SIZEOF(l); s := s + l[i]; b := b + l[i]; END_REPEAT;
  RETURN(s);
END_FUNCTION;
FUNCTION repeats_kept(l : LIST OF INTEGER) : BAG OF INTEGER;
  LOCAL b : BAG OF INTEGER := []; END_LOCAL;
  REPEAT i := 1 TO SIZEOF(l); b := b + l[i]; END_REPEAT;
  RETURN(b);
END_FUNCTION;
FUNCTION set_of_list(l : LIST OF INTEGER) : SET OF INTEGER;
  LOCAL s : SET OF INTEGER := []; END_LOCAL;
  s := l;
  RETURN(s);
END_FUNCTION;
CONSTANT probe : GENERIC := 0; END_CONSTANT;
FUNCTION common_before_and_after(n : INTEGER) : LIST OF INTEGER;
  LOCAL s : LIST OF INTEGER := []; t : LIST OF INTEGER := [2, 4, 6, 8]; a : LIST OF INTEGER; END_LOCAL;
  REPEAT i := 1 TO 5; s := s + i; END_REPEAT;
  a := s * t;
  s := s + n;
  RETURN(a + (s * t) + (s - t));
END_FUNCTION;
FUNCTION up_to_the_top(first : INTEGER) : INTEGER;
  LOCAL c : INTEGER := 0; END_LOCAL;
  REPEAT i := first TO 9223372036854775807 BY 2; c := c + 1; END_REPEAT;
  RETURN(c);
END_FUNCTION;
FUNCTION down_to_the_bottom(first : INTEGER) : INTEGER;
  LOCAL c : INTEGER := 0; END_LOCAL;
  REPEAT i := first TO -9223372036854775807 - 1 BY -1; c := c + 1; END_REPEAT;
  RETURN(c);
END_FUNCTION;
END_SCHEMA;
)";

// The value of `call` written in place of the constant's expression.
std::string ValueOfCall(const std::string& call, uint64_t budget = 100000) {
  // Works on a copy, so each call starts from the untouched schema.
  std::string text = kFunctions;
  // The 20 characters replaced are the whole of "probe : GENERIC := 0", so the old value 0 goes
  // too. The call lands on the same line, from column 29, and no later line moves.
  text.replace(text.find("probe : GENERIC := 0"), 20, "probe : GENERIC := " + call);
  const ParseResult r = ParseSchemaText(text, "algorithms.exp");
  // The prefix differs from that of an evaluation fault, so a call that does not parse cannot pass
  // for one that ran out of budget.
  if (!r.ok()) return "parse: " + express_test::Diagnostics(r);
  std::vector<Value> frame(4);
  // A new evaluator for each call: results it keeps can help only within one evaluation, and the
  // budget is counted from the start.
  Evaluator evaluator(*r.tree, budget);
  Value v;
  Diagnostic error;
  // Text() puts file, line and column before the message, which lets the fault tests check where a
  // fault is reported as well as what it says.
  if (!evaluator.Evaluate(r.tree->constants[0].expr, frame, &v, &error)) return "error " + error.Text();
  return ValueText(v);
}

// A call and the text ValueText gives for its result: strings keep their quotes, as in 'warm', and
// an indeterminate result is a lone question mark.
struct Case {
  const char* call;
  const char* value;
};

class Calls : public ::testing::TestWithParam<Case> {};

TEST_P(Calls, GiveTheExpectedValue) { EXPECT_EQ(ValueOfCall(GetParam().call), GetParam().value) << GetParam().call; }

// UNTIL is tested after the body, so doubling_until(0) doubles 1 to 2 before it stops. An
// indeterminate loop bound means no rounds, and an indeterminate condition or selector takes ELSE
// or OTHERWISE. In pushed the list goes [1, 2], [5, 1, 2], [1, 2], [7, 1, 2], which needs VAR
// arguments to reach the caller's variable. up_to_the_top counts ...802, ...804 and ...806; the
// step after that would pass ...807, so the loop has to end without computing it as an INTEGER.
INSTANTIATE_TEST_SUITE_P(
    Statements, Calls,
    ::testing::Values(Case{"fact(5)", "120"}, Case{"fact(1)", "1"}, Case{"sum_to(10)", "55"}, Case{"sum_to(0)", "0"},
                      Case{"sum_to(?)", "0"}, Case{"countdown(5)", "[5, 3, 1]"}, Case{"countdown(0)", "[]"},
                      Case{"first_over([1, 5, 9], 4)", "5"}, Case{"first_over([1, 2], 4)", "?"},
                      Case{"odds_skipped(6)", "[2, 4, 6]"}, Case{"doubling_until(10)", "16"},
                      Case{"doubling_until(0)", "2"}, Case{"while_escape(10)", "3"}, Case{"while_escape(2)", "2"},
                      Case{"kind(red)", "'warm'"}, Case{"kind(blue)", "'cool'"}, Case{"kind(?)", "'none'"},
                      Case{"set_second([1, 2, 3])", "[1, 9, 3]"}, Case{"unknown_branch(TRUE)", "'then'"},
                      Case{"unknown_branch(UNKNOWN)", "'else'"}, Case{"unknown_branch(?)", "'else'"},
                      Case{"no_return()", "?"}, Case{"aliased([4, 5])", "6"}, Case{"pushed()", "[7, 1, 2]"},
                      // x := x + e appends in place; a copy taken before keeps its members.
                      Case{"gathered(3)", "[1, 10, 2, 20, 1, 10, 2, 20, 3, 30]"}, Case{"gathered(0)", "[]"},
                      Case{"gathered_unknown()", "?"},
                      // s * t for s before and after s takes another member in place.
                      Case{"common_before_and_after(6)", "[2, 4, 2, 4, 6, 1, 3, 5]"},
                      Case{"common_before_and_after(7)", "[2, 4, 2, 4, 1, 3, 5, 7]"},
                      // The loop variable's next value would pass the largest INTEGER.
                      Case{"up_to_the_top(9223372036854775802)", "3"},
                      Case{"down_to_the_bottom(-9223372036854775807 + 1)", "3"}));

// A nested algorithm reads and assigns the variables of the nearest call of
// the one it is declared in.
INSTANTIATE_TEST_SUITE_P(
    OuterVariables, Calls,
    ::testing::Values(Case{"outer_count([1, 3, 5, 2])", "2"}, Case{"outer_count([])", "0"},
                      Case{"outer_scale([1, 2], 3)", "[3, 6]"}, Case{"depth_sum(3)", "6"}, Case{"depth_sum(0)", "0"}));

// A SET holds each member once, whether added one by one or assigned; a BAG
// keeps the repeats.
INSTANTIATE_TEST_SUITE_P(
    Sets, Calls,
    ::testing::Values(Case{"distinct([1, 2, 1, 3, 2])", "[1, 2, 3]"}, Case{"SIZEOF(distinct([4, 4, 4]))", "1"},
                      Case{"repeats_kept([4, 4, 5])", "[4, 4, 5]"}, Case{"set_of_list([2, 2, 7])", "[2, 7]"}));

// The loop body is empty, so the steps must be counted for the loop's own rounds and condition,
// not just for statements run inside it.
TEST(CallFaults, AnEndlessLoopEndsWithAFindingNotAHang) {
  EXPECT_EQ(ValueOfCall("forever()", 10000),
            "error algorithms.exp:79:16: the evaluation took more than its budget of 10000 steps");
  // A budget large enough for the work lets it finish.
  EXPECT_EQ(ValueOfCall("nothing_to_count(1000)", 10000), "1000");
  // A thousand rounds do not fit in a thousand steps. Only the prefix is compared, which leaves
  // open the exact place where the budget runs out.
  EXPECT_EQ(ValueOfCall("nothing_to_count(1000)", 1000).substr(0, 6), "error ");
}

// The least budget a call finishes in.
uint64_t LeastBudget(const std::string& call) {
  // A binary search that relies on a call finishing in every budget above one it finishes in.
  // Budgets below lo are known to be too small. The upper end is taken as enough without a trial,
  // so a call that needs more than 1000000 steps would still give 1000000.
  uint64_t lo = 1, hi = 1000000;
  while (lo < hi) {
    // Rounding down keeps mid below hi, so either branch narrows the range and the search ends,
    // here after about 20 evaluations.
    const uint64_t mid = (lo + hi) / 2;
    // rfind from position 0 asks whether the text starts with "error". Any fault is read as a
    // budget too small, so the call given must parse and have no other fault.
    if (ValueOfCall(call, mid).rfind("error", 0) == 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Keeping a result may save time but must not change the count of steps; otherwise the same
// expression could pass or fail depending on what had been evaluated before it.
TEST(CallFaults, KeptResultsAndFoldedValuesCostTheStepsOfTheirEvaluation) {
  // The second call's result is the first one's, kept; it counts the same
  // steps, so budgets end evaluations where they would without it.
  const uint64_t one = LeastBudget("sum_to(200)");
  // 200 rounds at more than two steps each. The bound makes sure the loop is really counted, as a
  // tiny count would make the doubling below prove little.
  EXPECT_GT(one, 400u);
  // At least twice, not exactly, since building the list around the two calls has a cost of its
  // own.
  EXPECT_GE(LeastBudget("[sum_to(200), sum_to(200)]"), 2 * one);
  // 200 * 201 / 2 = 20100. With the next line this pins the limit to a single step: the least
  // budget suffices and one step less does not.
  EXPECT_EQ(ValueOfCall("sum_to(200)", one), "20100");
  EXPECT_EQ(ValueOfCall("sum_to(200)", one - 1).substr(0, 6), "error ");
}

// The argument grows by one at each level, so no call repeats an earlier one and a kept result
// cannot cut the recursion short.
TEST(CallFaults, EndlessRecursionEndsAtTheDepthLimit) {
  // The budget is made very large so that the depth limit is reached first; with a small one the
  // fault would be about steps instead.
  const std::string r = ValueOfCall("unbounded(0)", 100000000);
  EXPECT_NE(r.find("the evaluation nests deeper than 512 levels"), std::string::npos) << r;
}

TEST(CallFaults, WrongArgumentsAreLocated) {
  // A wrong number of arguments is reported at the call, here the start of the constant's value at
  // column 29.
  EXPECT_EQ(ValueOfCall("fact(1, 2)"), "error algorithms.exp:137:29: 'fact' takes 1 arguments, found 2");
  // A wrong type is found only when the value is used, so the place is the > inside first_over,
  // not the call that passed the string.
  EXPECT_EQ(ValueOfCall("first_over([1], 'x')"),
            "error algorithms.exp:20:13: expected comparable operands of >, found an INTEGER and a STRING");
}

TEST(TypeRules, SelfIsTheValueOfTheType) {
  const ParseResult r = ParseSchemaText(kFunctions, "algorithms.exp");
  ASSERT_TRUE(r.ok()) << express_test::Diagnostics(r);
  // The second TYPE of the schema, after colour.
  const TypeDecl& positive = r.tree->types[1];
  // Rules of all declarations share one list in the tree; whereRules.first is the index where this
  // type's own begin, so this is WR1.
  const Id rule = r.tree->domainRules[positive.whereRules.first].expr;
  Evaluator evaluator(*r.tree);
  // The type states how large a frame its rules need, so the size is taken from there and not
  // fixed by hand.
  std::vector<Value> frame(positive.frameSize);
  Value v;
  Diagnostic error;
  // A default-made Value is the indeterminate one. SELF > 0 is then neither true nor false, and
  // the rule gives UNKNOWN.
  const std::pair<Value, const char*> cases[] = {{Value::Integer(3), "TRUE"}, {Value::Integer(0), "FALSE"}, {Value{}, "UNKNOWN"}};
  for (const auto& [self, expected] : cases) {
    // One evaluator serves the three cases, so SELF has to be set before each evaluation. An
    // answer held over from 3 would show up as TRUE for 0.
    evaluator.SetSelf(self);
    // UNKNOWN is a value and not a fault, so Evaluate has to succeed for the indeterminate case as
    // well.
    ASSERT_TRUE(evaluator.Evaluate(rule, frame, &v, &error)) << error.Text();
    EXPECT_EQ(ValueText(v), expected);
  }
}

}  // namespace
