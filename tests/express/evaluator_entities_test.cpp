// Entity values: constructors, ||, attributes (explicit, inherited through
// a complex value, derived), TYPEOF over subtypes and complex values, and
// an entity's WHERE rules with SELF bound to a value.
#include <gtest/gtest.h>

#include "express/evaluator.h"
#include "express/parse_support.h"

namespace {

using namespace express;

const char* const kShapes = R"(SCHEMA shapes;
ENTITY shape ABSTRACT SUPERTYPE; name : STRING; END_ENTITY;
ENTITY point SUBTYPE OF (shape);
  x, y : REAL;
DERIVE
  norm : REAL := SQRT(x ** 2 + y ** 2);
WHERE
  WR1 : x >= 0;
  WR2 : SELF\shape.name <> '';
  WR3 : norm < 10;
END_ENTITY;
ENTITY labelled; label : STRING; END_ENTITY;
FUNCTION mirrored(p : point) : point;
  RETURN(shape(p.name + '*') || point(-p.x, p.y));
END_FUNCTION;
FUNCTION moved(p : point) : point;
  LOCAL q : point; END_LOCAL;
  q := p;
  q.x := 5.0;
  q\shape.name := 'moved';
  RETURN(q);
END_FUNCTION;
CONSTANT probe : GENERIC := 0; END_CONSTANT;
TYPE shape_or_label = SELECT (shape, labelled); END_TYPE;
TYPE anything = SELECT (shape_or_label, colour_name); END_TYPE;
TYPE colour_name = STRING; END_TYPE;
END_SCHEMA;
)";

class EntityValues : public ::testing::Test {
 protected:
  void SetUp() override {
    result_ = ParseSchemaText(kShapes, "shapes.exp");
    // This parse serves the WHERE rule test and proves the unchanged schema valid; `ValueOf`
    // parses a copy of its own.
    ASSERT_TRUE(result_.ok()) << express_test::Diagnostics(result_);
  }
  // The value of an expression, evaluated where the constant stands.
  std::string ValueOf(const std::string& expression) {
    std::string text = kShapes;
    text.replace(text.find("probe : GENERIC := 0"), 20, "probe : GENERIC := " + expression);
    const ParseResult r = ParseSchemaText(text, "shapes.exp");
    // The prefix keeps a schema that fails to parse apart from an expression that fails to
    // evaluate.
    if (!r.ok()) return "parse: " + express_test::Diagnostics(r);
    std::vector<Value> frame(4);
    Evaluator evaluator(*r.tree);
    Value v;
    Diagnostic error;
    if (!evaluator.Evaluate(r.tree->constants[0].expr, frame, &v, &error)) return "error " + error.Text();
    // The tree supplies the names of entities for the printed value.
    return ValueText(v, r.tree.get());
  }
  ParseResult result_;
};

TEST_F(EntityValues, ConstructorsAttributesAndTypeof) {
  // The shape and point used most have x 3 and y 4, so `norm` is the root of 9 + 16, exactly 5.
  // For errors in the operators the column is that of the operator: `||` after the 15 characters
  // of `point(1.0, 2.0)` and a space is at 29 + 16 = 45.
  const struct {
    const char* expression;
    const char* value;
  } cases[] = {
      {"point(1.0, 2.0)", "POINT(1., 2.)"},
      {"shape('a') || point(3.0, 4.0)", "SHAPE('a') || POINT(3., 4.)"},
      {"(shape('a') || point(3.0, 4.0)).name", "'a'"},
      {"(shape('a') || point(3.0, 4.0)).y", "4."},
      {"(shape('a') || point(3.0, 4.0)).norm", "5."},
      {"point(3.0, ?).norm", "?"},
      {"point(1.0, 2.0).name", "?"},  // no shape part: the inherited attribute is indeterminate
      {"(shape('a') || point(3.0, 4.0))\\shape.name", "'a'"},
      // The select types a value is a member of, through nested selects too.
      {"TYPEOF(point(1.0, 2.0))", "['SHAPES.POINT', 'SHAPES.SHAPE', 'SHAPES.SHAPE_OR_LABEL', 'SHAPES.ANYTHING']"},
      {"TYPEOF(shape('a') || labelled('b'))",
       "['SHAPES.SHAPE', 'SHAPES.LABELLED', 'SHAPES.SHAPE_OR_LABEL', 'SHAPES.ANYTHING']"},
      {"'SHAPES.SHAPE' IN TYPEOF(point(1.0, 2.0))", "TRUE"},
      {"'SHAPES.LABELLED' IN TYPEOF(point(1.0, 2.0))", "FALSE"},
      {"TYPEOF(?)", "[]"},
      {"mirrored(shape('p') || point(1.0, 2.0))", "SHAPE('p*') || POINT(-1., 2.)"},
      {"moved(shape('p') || point(1.0, 2.0))", "SHAPE('moved') || POINT(5., 2.)"},
      {"moved(point(1.0, 2.0))", "error shapes.exp:20:10: the entity value has no attribute 'name'"},
      {"point(1.0, 2.0) = point(1.0, 2.0)", "TRUE"},
      {"point(1.0, 2.0) = point(1.0, 3.0)", "FALSE"},
      {"point(1.0)", "error shapes.exp:23:29: 'point' takes 2 arguments, found 1"},
      {"point(1.0, 2.0) || point(1.0, 2.0)", "error shapes.exp:23:45: 'point' is on both sides of ||"},
      {"1 || point(1.0, 2.0)", "error shapes.exp:23:31: expected entity values on both sides of ||, found an INTEGER and an entity value"},
      {"(1).x", "error shapes.exp:23:32: expected an entity value before .x, found an INTEGER"},
  };
  // Each case is checked even after another fails, and the expression is printed to tell them
  // apart.
  for (const auto& c : cases) EXPECT_EQ(ValueOf(c.expression), c.value) << c.expression;
}

TEST_F(EntityValues, WhereRulesWithSelfBoundToAValue) {
  const Tree& t = *result_.tree;
  // Entities are numbered in the order of the text, so `shape` is 0 and `point` is 1.
  const Entity& point = t.entities[1];
  ASSERT_EQ(point.whereRules.count, 3u);
  // SELF: shape(name) || point(x, y), built by evaluating its constructor.
  auto instance = [&](const char* name, double x, double y) {
    Value px = Value::Real(x), py = Value::Real(y);
    // Each part names its entity by that number and lists its explicit attributes in order. A null
    // `name` gives a default `Value`, which is indeterminate; `norm` is derived and is not
    // supplied.
    return Value::Entity(std::vector<EntityPart>{EntityPart{0, {name ? Value::String(name) : Value{}}}, EntityPart{1, {px, py}}});
  };
  // WR1 looks at x, WR2 at the name, WR3 at `norm`: 3 and 4 give 5, which is below 10, while 30
  // and 40 give 50, which is not. An indeterminate name makes its comparison UNKNOWN, not FALSE.
  const struct {
    Value self;
    const char* results;  // WR1 WR2 WR3
  } cases[] = {
      {instance("a", 3, 4), "TRUE TRUE TRUE"},
      {instance("a", -1, 0), "FALSE TRUE TRUE"},
      {instance("", 30, 40), "TRUE FALSE FALSE"},
      {instance(nullptr, 1, 1), "TRUE UNKNOWN TRUE"},
  };
  Evaluator evaluator(t);
  for (const auto& c : cases) {
    // One evaluator serves all cases, so SELF has to be set again before the rules of each.
    evaluator.SetSelf(c.self);
    std::string results;
    for (uint32_t i = 0; i < point.whereRules.count; ++i) {
      // Each rule gets a new frame of the size the entity asks for, so nothing carries over from
      // one rule to the next.
      std::vector<Value> frame(point.frameSize);
      Value v;
      Diagnostic error;
      // A rule that is UNKNOWN still evaluates; only an error stops the test here.
      ASSERT_TRUE(evaluator.Evaluate(t.domainRules[point.whereRules.first + i].expr, frame, &v, &error)) << error.Text();
      results += (i ? " " : "") + ValueText(v);
    }
    EXPECT_EQ(results, c.results) << ValueText(c.self, &t);
  }
}

}  // namespace
