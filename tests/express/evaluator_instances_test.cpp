// The evaluator over instances of a model read from a file: attributes
// through references, derived attributes, TYPEOF, and an entity's WHERE
// rule on each of its instances.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "exchange/exchange_structure.h"
#include "exchange/read_entry_points.h"
#include "express/evaluator.h"
#include "express/schema_tree.h"
#include "platform/sdai/express_loader.h"
#include "platform/sdai/sdai.h"
#include "reader/reporter.h"

namespace {

using namespace express;

// Takes the reader's messages and drops them; the parameters must match
// `KIVDXSDMStepUserFuncType`.
void Quiet(const char*, const char*, int) {}

class ShapesModel : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string exp = std::string(DXSDMSTEP_EXAMPLES) + "/shapes.exp";
    std::string error;
    // The same file is used twice: here for the schema the model needs, then by `AttachSyntaxTree`
    // for the tree that `SyntaxTreeOf` hands to the evaluator.
    schema_ = KIVLoadExpressSchemaFile(exp.c_str(), &error);
    ASSERT_TRUE(schema_) << error;
    const ParseResult parsed = AttachSyntaxTree(*schema_, exp.c_str());
    ASSERT_TRUE(parsed.ok()) << parsed.FirstError();
    model_ = std::make_unique<DXSdaiModel>("m", schema_.get());
    // The reader's banners and reports are not this test's subject.
    std::ostringstream banners;
    // `rdbuf` returns the buffer it replaces. That one must be put back before `banners` goes out
    // of scope, or `std::cout` would be left with a pointer to a destroyed buffer.
    std::streambuf* out = std::cout.rdbuf(banners.rdbuf());
    // The hook is a global that other tests in the program share, so its old value is kept and
    // restored.
    KIVDXSDMStepUserFuncType saved = KIVDXSDMStepUserFunc;
    KIVDXSDMStepUserFunc = Quiet;
    const std::string stp = std::string(DXSDMSTEP_EXAMPLES) + "/shapes.stp";
    std::unique_ptr<DXSDMStepExchangeStructure> es(ReadAllDXSDMStepFile(model_.get(), KIVUnicodeString(stp.c_str()), 0));
    KIVDXSDMStepUserFunc = saved;
    std::cout.rdbuf(out);
    // The check comes after both restorations because a failed ASSERT returns at once and would
    // otherwise leave the output redirected.
    ASSERT_TRUE(es);
    // The anchor is deleted by hand while the structure still exists; the structure itself goes at
    // the end of `SetUp`, and the tests work on the model alone.
    delete es->Anchor();
  }

  // The value of an expression of the tree with SELF the instance numbered n.
  std::string ValueOn(int n, Id expr) {
    const Tree& t = *SyntaxTreeOf(*schema_);
    Evaluator evaluator(t);
    evaluator.SetSelf(Value::Instance(InstanceNumbered(n)));
    std::vector<Value> frame(8);
    Value v;
    Diagnostic error;
    if (!evaluator.Evaluate(expr, frame, &v, &error)) return "error " + error.Text();
    return ValueText(v, &t);
  }
  // A number that no instance has gives a null pointer, which the callers pass on unchecked, so
  // the cases must use numbers present in the file.
  const DXSdaiAppInstance* InstanceNumbered(int n) {
    for (DXSdaiAppInstance* i : model_->Contents()->Instances())
      if (i->GetId() == n) return i;
    return nullptr;
  }
  // The value of an expression written in a copy of the schema text, with
  // SELF the instance numbered n.
  std::string ProbeOn(int n, const std::string& expression) {
    std::ifstream in(std::string(DXSDMSTEP_EXAMPLES) + "/shapes.exp");
    std::stringstream text;
    text << in.rdbuf();
    std::string schema = text.str();
    // The constant goes in front of the last END_SCHEMA, which makes it the last constant of the
    // tree; that is why `constants.back()` finds it below.
    schema.insert(schema.rfind("END_SCHEMA"), "CONSTANT probe : GENERIC := " + expression + "; END_CONSTANT;\n");
    const ParseResult r = ParseSchemaText(schema, "probe.exp");
    if (!r.ok()) return "parse " + r.FirstError();
    Evaluator evaluator(*r.tree);
    // The instance comes from the model built on `schema_`, while the expression belongs to the
    // tree of the copy, so the evaluator works here across two parses of the same schema.
    evaluator.SetSelf(Value::Instance(InstanceNumbered(n)));
    std::vector<Value> frame(8);
    Value v;
    Diagnostic error;
    // Only the message is returned, without the position, so the expected errors do not depend on
    // where the probe was inserted.
    if (!evaluator.Evaluate(r.tree->constants.back().expr, frame, &v, &error)) return "error " + error.message;
    return ValueText(v, r.tree.get());
  }

  std::unique_ptr<DXSdaiSchema> schema_;
  // Declared after `schema_` and therefore destroyed before it, since the model was built with a
  // pointer to that schema.
  std::unique_ptr<DXSdaiModel> model_;
};

TEST_F(ShapesModel, WhereRuleAndDerivedAttributeOfACircle) {
  const Tree& t = *SyntaxTreeOf(*schema_);
  const Entity* circle = nullptr;
  for (const Entity& e : t.entities)
    if (t.Name(e.name) == "circle") circle = &e;
  ASSERT_TRUE(circle);
  ASSERT_EQ(circle->whereRules.count, 1u);
  // A rule's record holds the number of its expression, which is what `ValueOn` takes.
  const Id rule = t.domainRules[circle->whereRules.first].expr;
  EXPECT_EQ(ValueOn(10, rule), "TRUE");  // CIRCLE('ring',.BLUE.,#2,10.): radius 10 > 0
  const Attribute* area = nullptr;
  for (uint32_t i = 0; i < circle->attributes.count; ++i)
    if (t.Name(t.attributes[circle->attributes.first + i].name) == "area") area = &t.attributes[circle->attributes.first + i];
  ASSERT_TRUE(area);
  // The radius of #10 is 10, and pi times 100 to fifteen significant digits is this number.
  EXPECT_EQ(ValueOn(10, area->expr), "314.159265358979");
}

TEST_F(ShapesModel, AttributesThroughReferencesAndTypeof) {
  // Point #2 is the centre of circle #10 and also one of the points of polyline #20, so USEDIN
  // without a role finds both, and with a role only the one that uses it so. `:=:` asks whether
  // two references are the same instance, while `=` compares values, so #2 equals a point
  // constructed with the same attributes.
  const struct {
    int instance;
    const char* expression;
    const char* value;
  } cases[] = {
      {10, "SELF.name", "'ring'"},
      {10, "SELF.colour", ".BLUE."},
      {10, "SELF.colour = blue", "TRUE"},
      {10, "SELF.colour = red", "FALSE"},
      {10, "SELF.centre", "#2"},
      {10, "SELF.centre.name", "'origin'"},
      {10, "SELF.centre.coordinates", "[0., 0., 0.]"},
      {10, "SIZEOF(SELF.centre.coordinates)", "3"},
      {10, "SELF\\circle.area > 314.0", "TRUE"},
      {10, "TYPEOF(SELF)", "['SHAPES.SHAPE', 'SHAPES.CIRCLE']"},
      {10, "'SHAPES.POINT' IN TYPEOF(SELF.centre)", "TRUE"},
      {3, "SELF.colour", "?"},          // unset: $
      {3, "EXISTS(SELF.colour)", "FALSE"},
      {30, "TYPEOF(SELF)", "['SHAPES.SHAPE', 'SHAPES.POINT', 'SHAPES.UNIT_POINT']"},
      {30, "SELF.coordinates", "[1., 1., 1.]"},  // derived in UNIT_POINT: computed, not the stored *
      {20, "SIZEOF(QUERY(p <* SELF.points | p.colour = green))", "1"},
      {20, "SELF.points[2] :=: SELF.points[2]", "TRUE"},
      {20, "SELF.points[1] :=: SELF.points[2]", "FALSE"},
      {20, "SELF.closed", "TRUE"},
      {20, "SELF.radius", "?"},  // not an attribute of a polyline
      {2, "USEDIN(SELF, 'SHAPES.CIRCLE.CENTRE')", "[#10]"},
      {2, "USEDIN(SELF, 'SHAPES.POLYLINE.POINTS')", "[#20]"},
      {2, "USEDIN(SELF, '')", "[#10, #20]"},
      {2, "USEDIN(SELF, 'SHAPES.CIRCLE.RADIUS')", "[]"},
      {2, "USEDIN(SELF, 'centre')", "error expected a role written SCHEMA.ENTITY.ATTRIBUTE, found 'centre'"},
      {1, "TYPEOF(SELF.scale)", "['SHAPES.LENGTH_MEASURE', 'SHAPES.SIZE_SELECT']"},  // a typed select value keeps its type
      {1, "SELF.scale * 2", "5."},
      {2, "SELF = (shape('origin', red) || point([0.0, 0.0, 0.0]))", "TRUE"},
      {2, "SELF = (shape('origin', green) || point([0.0, 0.0, 0.0]))", "FALSE"},
      {2, "SELF <> (shape('origin', red) || point([0.0, 0.0, 1.0]))", "TRUE"},
      {2, "SELF = circle(SELF, 1.0)", "FALSE"},
  };
  // On a failure the instance number and the expression are printed together, since the same
  // expression is used on several instances.
  for (const auto& c : cases) EXPECT_EQ(ProbeOn(c.instance, c.expression), c.value) << "#" << c.instance << " " << c.expression;
}

}  // namespace
