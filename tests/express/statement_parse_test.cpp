// Statements parse into their printed forms.
#include <gtest/gtest.h>

#include "express/parse_support.h"

namespace {

using express_test::Construct;
using express_test::ParsedForm;

// Runs a table of single EXPRESS statements through the parser and compares the resulting string
// with the expected one. One parameterized test serves both tables, because a failed parse also
// comes back as a string, starting with "error". New syntax therefore needs only a new row in the
// matching table.
struct Case {
  const char* text;
  // Compared character for character: either the prefix form of the tree or the full error text
  // with line and column.
  const char* form;
};

class StatementForm : public ::testing::TestWithParam<Case> {};

TEST_P(StatementForm, PrintsAsExpected) {
  EXPECT_EQ(ParsedForm(GetParam().text, Construct::kStatement), GetParam().form) << GetParam().text;
}

// Operators come first and qualifiers nest from the left: in `x.y[2]` the index wraps the member
// access, giving `([] (. x y) 2)`. A REPEAT without BY prints `_` in the step's place, so `1 TO 3`
// becomes `1 3 _`.
INSTANTIATE_TEST_SUITE_P(
    Statements, StatementForm,
    ::testing::Values(
        Case{";", "(NULL)"},
        Case{"x := 1;", "(:= x 1)"},
        Case{"x.y[2] := a + 1;", "(:= ([] (. x y) 2) (+ a 1))"},
        Case{"IF a THEN b := 1; ELSE b := 2; c := 3; END_IF;", "(IF a (THEN (:= b 1)) (ELSE (:= b 2) (:= c 3)))"},
        Case{"IF a > 0 THEN RETURN(a); END_IF;", "(IF (> a 0) (THEN (RETURN a)))"},
        Case{"CASE k OF 1, 2 : x := 1; red : ; OTHERWISE : RETURN(0); END_CASE;",
             "(CASE k (1 2 -> (:= x 1)) (red -> (NULL)) (OTHERWISE (RETURN 0)))"},
        Case{"CASE k OF colour.red : BEGIN x := 1; END; END_CASE;", "(CASE k ((. colour red) -> (BEGIN (:= x 1))))"},
        Case{"REPEAT i := 1 TO n BY 2; SKIP; END_REPEAT;", "(REPEAT i 1 n 2 (SKIP))"},
        Case{"REPEAT i := HIINDEX(l) TO 1 BY -1; x := l[i]; END_REPEAT;",
             "(REPEAT i (HIINDEX l) 1 (- 1) (:= x ([] l i)))"},
        Case{"REPEAT WHILE a UNTIL b; ESCAPE; END_REPEAT;", "(REPEAT (WHILE a) (UNTIL b) (ESCAPE))"},
        Case{"REPEAT i := 1 TO 3 WHILE ok; x := i; END_REPEAT;", "(REPEAT i 1 3 _ (WHILE ok) (:= x i))"},
        Case{"RETURN;", "(RETURN)"},
        Case{"RETURN(?);", "(RETURN ?)"},
        Case{"ALIAS p FOR a.b; p := 1; END_ALIAS;", "(ALIAS p (. a b) (:= p 1))"},
        Case{"BEGIN x := 1; y := 2; END;", "(BEGIN (:= x 1) (:= y 2))"},
        Case{"INSERT(l, e, 0);", "(CALL INSERT l e 0)"},
        Case{"REMOVE(l, 1);", "(CALL REMOVE l 1)"},
        Case{"tidy;", "(CALL tidy)"}));

// Columns count from 1 and point at the token that was found. At end of file that is one past the
// last character: `x := 1` has six, so the error is at 1:7.
INSTANTIATE_TEST_SUITE_P(
    Malformed, StatementForm,
    ::testing::Values(Case{"x := 1", "error 1:7: expected ';', found end of file"},
                      Case{"x = 1;", "error 1:3: expected ':=' or '(', found '='"},
                      Case{"IF a THEN x := 1; END_REPEAT;",
                           "error 1:19: expected a statement, ELSE or END_IF, found 'END_REPEAT'"},
                      Case{"CASE x OF 1 x := 1; END_CASE;", "error 1:13: expected ',' or ':' after a case label, found 'x'"},
                      Case{"REPEAT i := 1 n; END_REPEAT;", "error 1:15: expected TO, found 'n'"},
                      Case{"RETURN 1;", "error 1:8: expected ';', found '1'"},
                      Case{"END_IF;", "error 1:1: expected a statement, found 'END_IF'"},
                      Case{"BEGIN x := 1;", "error 1:14: expected a statement or END, found end of file"}));

}  // namespace
