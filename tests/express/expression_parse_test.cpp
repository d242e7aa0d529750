// Expressions parse with EXPRESS's precedence and grouping, shown by the
// printed tree.
#include <gtest/gtest.h>

#include "express/parse_support.h"

namespace {

using express_test::Construct;
using express_test::ParsedForm;

// Pairs an expression's source text with the exact string expected back, and runs each pair
// through one parameterized test. ParsedForm parses a single construct, insists that nothing
// follows it and turns a parse fault into text, so trees and error messages are compared the same
// way and the groups below differ only in data. The last test stands apart: it builds its input at
// run time to go past the nesting limit.
struct Case {
  const char* text;
  const char* form;
};

class ExpressionForm : public ::testing::TestWithParam<Case> {};

TEST_P(ExpressionForm, PrintsAsExpected) {
  // gtest numbers the cases, so the streamed source text is what identifies a failing one.
  EXPECT_EQ(ParsedForm(GetParam().text, Construct::kExpression), GetParam().form) << GetParam().text;
}

// Nesting shows which operator grouped first. Equal levels group from the left, as in a - b - c,
// but ** groups from the right. A sign applies before **, so -2 ** 2 squares minus two, yet after
// a qualifier, so -a.b negates the attribute. AND groups before =, which makes (AND b c) the right
// operand of a = b AND c.
INSTANTIATE_TEST_SUITE_P(
    Precedence, ExpressionForm,
    ::testing::Values(Case{"1 + 2 * 3", "(+ 1 (* 2 3))"},
                      Case{"(1 + 2) * 3", "(* (+ 1 2) 3)"},
                      Case{"a - b - c", "(- (- a b) c)"},
                      Case{"2 ** 3 ** 2", "(** 2 (** 3 2))"},
                      Case{"-2 ** 2", "(** (- 2) 2)"},
                      Case{"a * b ** 2", "(* a (** b 2))"},
                      Case{"NOT a AND b", "(AND (NOT a) b)"},
                      Case{"NOT NOT a", "(NOT (NOT a))"},
                      Case{"a OR b AND c", "(OR a (AND b c))"},
                      Case{"a XOR b OR c", "(OR (XOR a b) c)"},
                      Case{"a = b AND c", "(= a (AND b c))"},
                      Case{"a < b + 1", "(< a (+ b 1))"},
                      Case{"a <> b", "(<> a b)"},
                      Case{"a <= b", "(<= a b)"},
                      Case{"a >= b", "(>= a b)"},
                      Case{"x :=: y", "(:=: x y)"},
                      Case{"x :<>: y", "(:<>: x y)"},
                      Case{"a DIV b MOD c", "(MOD (DIV a b) c)"},
                      Case{"a / b * c", "(* (/ a b) c)"},
                      Case{"a || b * c", "(* (|| a b) c)"},
                      Case{"a || b + c", "(+ (|| a b) c)"},
                      Case{"'IFC4.IFCWALL' IN TYPEOF(x)", "(IN 'IFC4.IFCWALL' (TYPEOF x))"},
                      Case{"s LIKE 'A#@'", "(LIKE s 'A#@')"},
                      Case{"-a.b", "(- (. a b))"},
                      Case{"+x", "(+ x)"}));

// Qualifiers wrap what stands to their left, so the last one written is the outermost node. With
// no declarations to consult, colour.red gets the same dot node as an attribute access.
INSTANTIATE_TEST_SUITE_P(
    Qualifiers, ExpressionForm,
    ::testing::Values(Case{"SELF\\point.x", "(. (\\ SELF point) x)"},
                      Case{"a.b[1].c", "(. ([] (. a b) 1) c)"},
                      Case{"a[1:3]", "([:] a 1 3)"},
                      Case{"f(a)[2]", "([] (f a) 2)"},
                      Case{"colour.red", "(. colour red)"},
                      Case{"(a || b)\\e.x", "(. (\\ (|| a b) e) x)"}));

// Literals print by value, not as written: 1.5E3 becomes 1500. and the doubled quote in 'it''s'
// becomes one. An interval keeps its two operators between the operands, as either may be < or <=.
INSTANTIATE_TEST_SUITE_P(
    Primaries, ExpressionForm,
    ::testing::Values(Case{"{0 <= x < 10}", "({} 0 <= x < 10)"},
                      Case{"{a < b + 1 <= c}", "({} a < (+ b 1) <= c)"},
                      Case{"[1, 2:3]", "[1 (: 2 3)]"},
                      Case{"[]", "[]"},
                      Case{"[[1], [2, 3]]", "[[1] [2 3]]"},
                      Case{"QUERY(e <* s | e.x > 0)", "(QUERY e s (> (. e x) 0))"},
                      Case{"SIZEOF(QUERY(e <* a + b | TRUE))", "(SIZEOF (QUERY e (+ a b) TRUE))"},
                      Case{"f(a, b + 1)", "(f a (+ b 1))"},
                      Case{"point()", "(point)"},
                      Case{"a() || b(1)", "(|| (a) (b 1))"},
                      Case{"?", "?"},
                      Case{"SELF", "SELF"},
                      Case{"CONST_E * PI", "(* CONST_E PI)"},
                      Case{"TRUE OR FALSE OR UNKNOWN", "(OR (OR TRUE FALSE) UNKNOWN)"},
                      Case{"1.5E3", "1500."},
                      Case{"0.25", "0.25"},
                      Case{"12", "12"},
                      Case{"'it''s'", "'it's'"},
                      Case{"\"00000041\"", "'00000041'"},
                      Case{"%0101", "%0101"},
                      Case{"ABS(-1) + 2", "(+ (ABS (- 1)) 2)"}));

// Columns count from 1 and point at the offending token; at end of file they are one past the last
// character, so the three characters of "1 +" give 1:4.
INSTANTIATE_TEST_SUITE_P(
    Malformed, ExpressionForm,
    ::testing::Values(Case{"1 +", "error 1:4: expected an expression, found end of file"},
                      Case{"(1 + 2", "error 1:7: expected ')', found end of file"},
                      Case{"{1 = x < 2}", "error 1:4: expected '<' or '<=' inside an interval, found '='"},
                      Case{"QUERY(x IN s | TRUE)", "error 1:9: expected '<*', found 'IN'"},
                      Case{"[1, 2", "error 1:6: expected ',' or ']', found end of file"},
                      Case{"f(a b)", "error 1:5: expected ',' or ')', found 'b'"},
                      Case{"a.", "error 1:3: expected an attribute or enumeration item name after '.', found end of file"},
                      Case{"END_IF", "error 1:1: expected an expression, found 'END_IF'"},
                      Case{"99999999999999999999", "error 1:1: expected an integer literal that fits in 64 bits, found '99999999999999999999'"},
                      Case{"a $ b", "error 1:3: expected an EXPRESS token, found a character that cannot start one"}));

TEST(ExpressionDepth, DeepNestingIsAnErrorNotACrash) {
  // The parentheses balance, so depth is the only thing wrong with this text: 400 levels against a
  // limit of 256.
  const std::string text = std::string(400, '(') + "1" + std::string(400, ')');
  const std::string form = ParsedForm(text, Construct::kExpression);
  EXPECT_NE(form.find("error 1:"), std::string::npos);
  EXPECT_NE(form.find("expected at most 256 nested constructs"), std::string::npos) << form;
}

}  // namespace
