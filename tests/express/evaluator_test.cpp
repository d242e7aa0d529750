// The evaluator over tables of small expressions: operators with
// indeterminate and edge operands, three-valued logic, intervals,
// aggregates, QUERY and built-ins; and its faults.
#include <gtest/gtest.h>

#include "express/evaluator.h"
#include "express/parse_support.h"

namespace {

using namespace express;

// The value of one expression, written as the value of a constant of a small
// schema; "error: ..." for a fault.
std::string ValueOf(const std::string& expression, uint64_t budget = 1000000, Diagnostic* where = nullptr) {
  const std::string text =
      "SCHEMA t;\n"
      "TYPE colour = ENUMERATION OF (red, green, blue); END_TYPE;\n"
      "CONSTANT k : INTEGER := 7; s : STRING := 'hello';\n"
      "  probe : GENERIC := " + expression + ";\n"
      "END_CONSTANT;\nEND_SCHEMA;\n";
  const ParseResult r = ParseSchemaText(text, "t.exp");
  // Kept apart from "error: " so that a table entry expecting a fault of evaluation is not met by
  // text that failed to parse.
  if (!r.ok()) return "parse: " + express_test::Diagnostics(r);
  std::vector<Value> frame(8);
  Evaluator evaluator(*r.tree, budget);
  Value v;
  Diagnostic error;
  // Index 2 is probe, declared after k and s; a constant put before it would have to change this
  // index.
  if (!evaluator.Evaluate(r.tree->constants[2].expr, frame, &v, &error)) {
    // Filled only when there is a fault; after a success the caller's Diagnostic is left as it
    // was.
    if (where) *where = error;
    // The message alone, without its position, so the tables need not work out a column for each
    // faulty expression.
    return "error: " + error.message;
  }
  return ValueText(v);
}

// An expression and the exact text expected for it, which is either a printed value or a fault
// starting with "error: ".
struct Case {
  const char* expression;
  const char* value;
};

class Evaluates : public ::testing::TestWithParam<Case> {};

// The comparison is of text, with no tolerance for REALs. It also tells the types apart: a whole
// REAL prints with a trailing point, so 6 / 3 is "2." while an INTEGER 2 would be "2".
TEST_P(Evaluates, ToTheExpectedValue) { EXPECT_EQ(ValueOf(GetParam().expression), GetParam().value) << GetParam().expression; }

// The slash gives a REAL even for whole results. DIV rounds down and MOD takes the sign of its
// right operand, so that quotient * divisor + remainder gives the left one back: -7 = -4 * 2 + 1,
// and 7 = -4 * -2 - 1. This is not what / and % do in C++, which cut towards zero. The sign binds
// before **, so -2 ** 2 is 4. An indeterminate operand makes the result indeterminate, even when
// multiplied by 0.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, Evaluates,
    ::testing::Values(Case{"1 + 2 * 3", "7"}, Case{"7 / 2", "3.5"}, Case{"6 / 3", "2."}, Case{"7 DIV 2", "3"},
                      Case{"-7 DIV 2", "-4"}, Case{"-7 MOD 2", "1"}, Case{"7 MOD -2", "-1"}, Case{"2 ** 10", "1024"},
                      Case{"2 ** -1", "0.5"}, Case{"-2 ** 2", "4"}, Case{"2.0 * 3", "6."}, Case{"1 + ?", "?"},
                      Case{"? * 0", "?"}, Case{"-?", "?"}, Case{"'ab' + 'cd'", "'abcd'"},
                      Case{"[1, 2] + 3", "[1, 2, 3]"}, Case{"k * 2", "14"}, Case{"ABS(-3)", "3"},
                      Case{"ABS(-2.5)", "2.5"}, Case{"SQRT(4)", "2."}, Case{"COS(0)", "1."},
                      Case{"CONST_E", "2.71828182845905"}, Case{"PI", "3.14159265358979"}));

// An indeterminate operand counts as UNKNOWN. One FALSE settles AND and one TRUE settles OR
// whatever the other side is, so ? AND FALSE is FALSE and ? OR TRUE is TRUE. XOR has no such
// settling value, and UNKNOWN on one side stays UNKNOWN.
INSTANTIATE_TEST_SUITE_P(
    ThreeValuedLogic, Evaluates,
    ::testing::Values(Case{"TRUE AND UNKNOWN", "UNKNOWN"}, Case{"FALSE AND UNKNOWN", "FALSE"},
                      Case{"TRUE AND TRUE", "TRUE"}, Case{"TRUE OR UNKNOWN", "TRUE"},
                      Case{"FALSE OR UNKNOWN", "UNKNOWN"}, Case{"FALSE OR FALSE", "FALSE"},
                      Case{"TRUE XOR TRUE", "FALSE"}, Case{"TRUE XOR FALSE", "TRUE"},
                      Case{"UNKNOWN XOR FALSE", "UNKNOWN"}, Case{"NOT UNKNOWN", "UNKNOWN"}, Case{"NOT FALSE", "TRUE"},
                      Case{"NOT ?", "UNKNOWN"}, Case{"? AND FALSE", "FALSE"}, Case{"? OR TRUE", "TRUE"}));

// A comparison is UNKNOWN only while the missing value could decide it. 3 IN [1, ?] may still be
// true, whereas lists of different lengths differ whatever they hold. Two indeterminate values are
// not equal but UNKNOWN. Logical values are ordered FALSE, UNKNOWN, TRUE, and enumeration items in
// the order declared, so red < blue. An interval checks each end with its own operator: 1 lies in
// {1 <= 1 < 2} but not in {1 < 1 < 2}.
INSTANTIATE_TEST_SUITE_P(
    Relations, Evaluates,
    ::testing::Values(Case{"1 = 1.0", "TRUE"}, Case{"1 <> 2", "TRUE"}, Case{"1 < ?", "UNKNOWN"},
                      Case{"? = ?", "UNKNOWN"}, Case{"'abc' < 'abd'", "TRUE"}, Case{"2.5 >= 3", "FALSE"},
                      Case{"red < blue", "TRUE"}, Case{"colour.green = green", "TRUE"},
                      Case{"FALSE < UNKNOWN", "TRUE"}, Case{"UNKNOWN < TRUE", "TRUE"},
                      Case{"[1, 2] = [1, 2]", "TRUE"}, Case{"[1, ?] = [1, 2]", "UNKNOWN"},
                      Case{"[1, 2] = [1, 2, 3]", "FALSE"}, Case{"2 IN [1, 2]", "TRUE"},
                      Case{"3 IN [1, ?]", "UNKNOWN"}, Case{"3 IN [1, 2]", "FALSE"}, Case{"? IN [1]", "UNKNOWN"},
                      Case{"{1 <= 1 < 2}", "TRUE"}, Case{"{1 < 1 < 2}", "FALSE"}, Case{"{1 < ? < 2}", "UNKNOWN"},
                      Case{"{0.0 < 0.5 <= 1}", "TRUE"}, Case{"1 :=: 1", "TRUE"}, Case{"'a' :<>: 'b'", "TRUE"}));

// A pattern has to cover the whole string: 'a?' stands for two characters and so does not match
// 'abc'. The doubled backslash is C++ spelling; the pattern holds a single one, which makes the
// star after it an ordinary character, so it matches 'a*c' but not 'abc'.
INSTANTIATE_TEST_SUITE_P(
    Like, Evaluates,
    ::testing::Values(Case{"'A12' LIKE '@##'", "TRUE"}, Case{"'a12' LIKE '^##'", "FALSE"},
                      Case{"'a12' LIKE '!##'", "TRUE"}, Case{"'abc' LIKE 'a*'", "TRUE"},
                      Case{"'abc' LIKE 'a?c'", "TRUE"}, Case{"'abc' LIKE 'a?'", "FALSE"},
                      Case{"'a*c' LIKE 'a\\*c'", "TRUE"}, Case{"'abc' LIKE 'a\\*c'", "FALSE"},
                      Case{"'ab cd' LIKE '$ $'", "TRUE"}, Case{"'ab' LIKE 'a&'", "TRUE"},
                      Case{"? LIKE 'a'", "UNKNOWN"}));

// In [1, 2:3] the 3 is a repetition count, giving 2 three times. An index outside a list gives an
// indeterminate value, not a fault. QUERY keeps a member only when its condition is TRUE: of [1,
// ?, 3] with x > 1 only the 3 stays, as the ? gives UNKNOWN. The nested QUERY reads the outer x,
// and keeps [2, 3] because 2 and 3 exceed 1. Between aggregates, <= asks whether the left one's
// members are all in the right one, in any order, so [1, 4] fails for want of 4.
INSTANTIATE_TEST_SUITE_P(
    Aggregates, Evaluates,
    ::testing::Values(Case{"[1, 2:3]", "[1, 2, 2, 2]"}, Case{"[]", "[]"}, Case{"SIZEOF([0:5])", "5"},
                      Case{"HIINDEX([4, 5])", "2"}, Case{"LOINDEX([4, 5])", "1"}, Case{"[4, 5][2]", "5"},
                      Case{"[4, 5][3]", "?"}, Case{"[4, 5][0]", "?"}, Case{"s[2:3]", "'el'"},
                      Case{"s[1]", "'h'"}, Case{"QUERY(x <* [1, 2, 3, 4] | x > 2)", "[3, 4]"},
                      Case{"SIZEOF(QUERY(x <* [1, ?, 3] | x > 1))", "1"},
                      Case{"QUERY(x <* [[1], [2, 3]] | SIZEOF(QUERY(y <* x | y > 1)) > 0)", "[[2, 3]]"},
                      Case{"VALUE_UNIQUE([1, 2, 1])", "FALSE"}, Case{"VALUE_UNIQUE([1, 2])", "TRUE"},
                      Case{"VALUE_IN([1, 2], 2)", "TRUE"}, Case{"[1, 2, 3] * [2, 3, 4]", "[2, 3]"}, Case{"[1, 2] <= [2, 1, 3]", "TRUE"},
                      Case{"[1, 4] <= [2, 1, 3]", "FALSE"}, Case{"[2, 1, 3] >= [3]", "TRUE"}, Case{"[] <= [1]", "TRUE"},
                      Case{"[?] <= [1]", "UNKNOWN"},
                      Case{"[1, 2, 3] - [2]", "[1, 3]"}, Case{"[1, 2] - [1, 2]", "[]"}));

// EXISTS asks whether there is a value, not whether it is zero, so EXISTS(0) is TRUE. VALUE of
// text that is no number is indeterminate and not a fault. ODD has to work for negative numbers
// too. BLENGTH counts binary digits, and the leading zero of %0101 is one of the four.
INSTANTIATE_TEST_SUITE_P(
    Builtins, Evaluates,
    ::testing::Values(Case{"EXISTS(?)", "FALSE"}, Case{"EXISTS(0)", "TRUE"}, Case{"NVL(?, 5)", "5"},
                      Case{"NVL(4, 5)", "4"}, Case{"SIZEOF(?)", "?"}, Case{"ABS(?)", "?"}, Case{"LENGTH('abc')", "3"},
                      Case{"LENGTH('')", "0"}, Case{"ODD(3)", "TRUE"}, Case{"ODD(-2)", "FALSE"},
                      Case{"VALUE('12')", "12"}, Case{"VALUE('1.5')", "1.5"}, Case{"VALUE('x')", "?"},
                      Case{"BLENGTH(%0101)", "4"}, Case{"LOG10(1000)", "3."}, Case{"LOG2(8)", "3."},
                      Case{"EXP(0)", "1."}));

// Where an indeterminate operand mostly passes through as a value, an operand of the wrong type or
// outside a function's domain stops the evaluation. A string index behaves differently from a list
// index: 'hello' has five characters, so s[6] is a fault, while [4, 5][3] gives an indeterminate
// value. The repetition limit is checked against the count itself, so a short expression cannot
// ask for two million members.
INSTANTIATE_TEST_SUITE_P(
    Faults, Evaluates,
    ::testing::Values(Case{"1 DIV 0", "error: division by zero"}, Case{"1 / 0.0", "error: division by zero"},
                      Case{"1 MOD 0", "error: division by zero"},
                      Case{"'a' + 1", "error: expected numbers on both sides of +, found a STRING and an INTEGER"},
                      Case{"NOT 1", "error: expected a LOGICAL operand of NOT, found an INTEGER"},
                      Case{"1 AND TRUE", "error: expected a LOGICAL operand of AND, found an INTEGER"},
                      Case{"1 < 'a'", "error: expected comparable operands of <, found an INTEGER and a STRING"},
                      Case{"SQRT(-1)", "error: SQRT has no real value for this argument"},
                      Case{"LOG(0)", "error: LOG has no real value for this argument"},
                      Case{"0 ** -1", "error: zero raised to a power that is not positive"},
                      Case{"TYPEOF([1, 2])", "error: TYPEOF of an aggregate value is not evaluated yet"},
                      Case{"ROLESOF(1)", "error: expected an instance as the argument of ROLESOF, found an INTEGER"},
                      Case{"FORMAT('a', 'I')", "error: expected a number as argument 1 of FORMAT, found a STRING"},
                      Case{"FORMAT(1, 5)", "error: expected a STRING format as argument 2 of FORMAT"},
                      Case{"FORMAT(1, '7Q')", "error: '7Q' is no format FORMAT knows"},
                      Case{"LENGTH('a', 'b')", "error: LENGTH takes 1 argument, found 2"},
                      Case{"[0:2000000]", "error: expected a repetition count from 0 to 1000000"},
                      Case{"s[6]", "error: expected indices inside the string, from 1 to 5"},
                      Case{"1 IN 2", "error: expected an aggregate after IN, found an INTEGER"}));

// INTEGERs are 64 bits: a result beyond is a fault, one at the edge is not.
INSTANTIATE_TEST_SUITE_P(
    IntegerLimits, Evaluates,
    ::testing::Values(Case{"9223372036854775807 + 1", "error: an INTEGER result beyond 64 bits"},
                      Case{"9223372036854775806 + 1", "9223372036854775807"},
                      Case{"-9223372036854775807 - 2", "error: an INTEGER result beyond 64 bits"},
                      Case{"-9223372036854775807 - 1", "-9223372036854775808"},
                      Case{"4294967296 * 2147483648", "error: an INTEGER result beyond 64 bits"},
                      Case{"4294967296 * 1073741824", "4611686018427387904"},
                      Case{"3 ** 40", "error: an INTEGER result beyond 64 bits"},
                      Case{"-2 ** 63", "-9223372036854775808"}, Case{"2 ** 63", "error: an INTEGER result beyond 64 bits"},
                      Case{"(-9223372036854775807 - 1) DIV -1", "error: an INTEGER result beyond 64 bits"},
                      Case{"(-9223372036854775807 - 1) MOD -1", "0"}, Case{"7 DIV -1", "-7"}, Case{"-7 MOD -1", "0"},
                      Case{"-(-9223372036854775807 - 1)", "error: an INTEGER result beyond 64 bits"},
                      Case{"ABS(-9223372036854775807 - 1)", "error: an INTEGER result beyond 64 bits"},
                      Case{"ABS(-9223372036854775807)", "9223372036854775807"},
                      Case{"FORMAT(1, '99999999999I')", "error: '99999999999I' is no format FORMAT knows"}));

// ValueOf normally returns the bare message, so this test asks for the whole Diagnostic to see the
// position.
TEST(EvaluatorFaults, AreLocatedAtTheOperator) {
  Diagnostic where;
  EXPECT_EQ(ValueOf("1 + (2 DIV 0)", 1000000, &where), "error: division by zero");
  // The expression starts at column 22, and DIV is seven characters further on, at 29. The place
  // is that of the inner operator which failed, not of the + around it.
  EXPECT_EQ(where.Text(), "t.exp:4:29: division by zero");
}

// The expression is short but stands for 1000 members, so the work of making them has to be
// counted and not just the parts of the expression.
TEST(EvaluatorFaults, TheStepBudgetEndsALongEvaluation) {
  EXPECT_EQ(ValueOf("SIZEOF([0:1000])", 100), "error: the evaluation took more than its budget of 100 steps");
  // The same expression with room enough shows that the budget alone caused the fault above; 1000
  // is also well inside the separate limit on repetition counts.
  EXPECT_EQ(ValueOf("SIZEOF([0:1000])", 10000), "1000");
}

// TYPEOF of a value of no defined type: its simple type and those that
// generalise it.
INSTANTIATE_TEST_SUITE_P(
    TypeOfSimpleValues, Evaluates,
    ::testing::Values(Case{"TYPEOF(3)", "['INTEGER', 'REAL', 'NUMBER']"}, Case{"TYPEOF(k * 2)", "['INTEGER', 'REAL', 'NUMBER']"},
                      Case{"TYPEOF(2.5)", "['REAL', 'NUMBER']"}, Case{"TYPEOF(7 / 2)", "['REAL', 'NUMBER']"},
                      Case{"TYPEOF(TRUE)", "['BOOLEAN', 'LOGICAL']"}, Case{"TYPEOF(FALSE)", "['BOOLEAN', 'LOGICAL']"},
                      Case{"TYPEOF(UNKNOWN)", "['LOGICAL']"}, Case{"TYPEOF(s)", "['STRING']"},
                      Case{"TYPEOF(%0101)", "['BINARY']"}, Case{"TYPEOF(?)", "[]"},
                      Case{"'NUMBER' IN TYPEOF(k)", "TRUE"}, Case{"'INTEGER' IN TYPEOF(1.5)", "FALSE"},
                      Case{"TYPEOF(red)", "['T.COLOUR']"}));

// FORMAT: symbolic formats [+|-][0][w][.d] with I, F and E, pictures of #,
// and the empty format.
INSTANTIATE_TEST_SUITE_P(
    Format, Evaluates,
    ::testing::Values(Case{"FORMAT(10, '+7I')", "'    +10'"}, Case{"FORMAT(10, '+07I')", "'+000010'"},
                      Case{"FORMAT(-10, '7I')", "'    -10'"}, Case{"FORMAT(10, '-5I')", "'10   '"},
                      Case{"FORMAT(10, 'I')", "'10'"}, Case{"FORMAT(2.7, '3I')", "'  3'"},
                      Case{"FORMAT(123456, '3I')", "'123456'"},
                      Case{"FORMAT(123.456789, '8.2F')", "'  123.46'"}, Case{"FORMAT(-123.4, '-10.1F')", "'-123.4    '"},
                      Case{"FORMAT(7, '.3F')", "'7.000'"}, Case{"FORMAT(0.5, '08.3F')", "'0000.500'"},
                      Case{"FORMAT(10, '10.3E')", "' 1.000E+01'"}, Case{"FORMAT(123.456789, '8.2E')", "'1.23E+02'"},
                      Case{"FORMAT(-0.00012, '.1E')", "'-1.2E-04'"},
                      Case{"FORMAT(1234.5, '##,###.##')", "' 1,234.50'"}, Case{"FORMAT(7, '###')", "'  7'"},
                      Case{"FORMAT(-7.26, '###.#')", "' -7.3'"}, Case{"FORMAT(12345, '##')", "'12345'"},
                      Case{"FORMAT(0.25, '#.##')", "' .25'"}, Case{"FORMAT(42, '')", "'42'"},
                      Case{"FORMAT(2.5, '')", "'2.5'"}, Case{"FORMAT(?, 'I')", "?"}));

}  // namespace
