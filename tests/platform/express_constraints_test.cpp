// What the loader keeps for the structural checks: SUPERTYPE OF trees and
// the attribute an inverse counts.
#include <gtest/gtest.h>

#include <string>

#include "platform/sdai/express_loader.h"

namespace {

// "ONEOF(A,AND(B,C))": the tree from node i as text.
std::string ExprText(const std::vector<DXSdaiSupertypeNode>& expr, int i = 0) {
  // The tree is kept flat in one vector, with operands given as indices into it. Node 0 is the
  // root, so the default argument prints the whole tree; the vector must not be empty.
  const DXSdaiSupertypeNode& n = expr[static_cast<size_t>(i)];
  // A name in the clause that is not an entity leaves its leaf with a null subtype, printed as
  // "-".
  if (n.op == DXSdaiSupertypeNode::kSubtype) return n.subtype ? n.subtype->Name().Utf8() : "-";
  std::string s = n.op == DXSdaiSupertypeNode::kOneOf ? "ONEOF(" : n.op == DXSdaiSupertypeNode::kAnd ? "AND(" : "ANDOR(";
  for (size_t k = 0; k < n.operands.size(); ++k) s += (k ? "," : "") + ExprText(expr, n.operands[k]);
  return s + ")";
}

struct SupertypeCase {
  const char* clause;
  const char* tree;
};

// AND binds more tightly than ANDOR, so "a AND b ANDOR c" gives ANDOR(AND(A,B),C), and only
// parentheses turn that round. The names come out in upper case because the loader stores them so.
TEST(ExpressConstraints, SupertypeExpressionsKeepTheirPrecedence) {
  const SupertypeCase cases[] = {
      {"SUPERTYPE OF (a)", "A"},
      {"SUPERTYPE OF (ONEOF(a, b, c))", "ONEOF(A,B,C)"},
      {"ABSTRACT SUPERTYPE OF (ONEOF(a, b) ANDOR c)", "ANDOR(ONEOF(A,B),C)"},
      {"SUPERTYPE OF (a AND b ANDOR c)", "ANDOR(AND(A,B),C)"},
      {"SUPERTYPE OF (a AND (b ANDOR c))", "AND(A,ANDOR(B,C))"},
      {"SUPERTYPE OF (ONEOF(a, b AND c))", "ONEOF(A,AND(B,C))"},
      {"SUPERTYPE OF (ONEOF(a, elsewhere))", "ONEOF(A,-)"},
  };
  for (const SupertypeCase& c : cases) {
    SCOPED_TRACE(c.clause);
    // The subtypes a, b and c are declared after r, so the names in the clause can be resolved
    // only once the schema has been read. The function elsewhere is declared but is no entity,
    // which makes it the "-" case.
    const std::string text = std::string("SCHEMA s; ENTITY r ") + c.clause +
                             "; END_ENTITY; ENTITY a SUBTYPE OF (r); END_ENTITY; ENTITY b SUBTYPE OF (r); END_ENTITY;"
                             " ENTITY c SUBTYPE OF (r); END_ENTITY; FUNCTION elsewhere : INTEGER; RETURN(1);"
                             " END_FUNCTION; END_SCHEMA;";
    std::string error;
    auto schema = KIVLoadExpressSchemaText(text, &error);
    ASSERT_TRUE(schema) << error;
    const DXSdaiEntity* r = schema->EntityDefinition("r");
    // Checked before ExprText, which reads node 0 without a test.
    ASSERT_FALSE(r->SupertypeExpression().empty());
    EXPECT_EQ(ExprText(r->SupertypeExpression()), c.tree);
    EXPECT_TRUE(schema->EntityDefinition("a")->SupertypeExpression().empty());
  }
}

TEST(ExpressConstraints, MalformedSupertypeExpressionsFail) {
  for (const char* clause : {"SUPERTYPE OF (ONEOF a)", "SUPERTYPE OF (a ANDOR)", "SUPERTYPE OF (a", "SUPERTYPE OF ()"}) {
    SCOPED_TRACE(clause);
    std::string error;
    auto schema = KIVLoadExpressSchemaText(std::string("SCHEMA s; ENTITY r ") + clause +
                                               "; END_ENTITY; ENTITY a SUBTYPE OF (r); END_ENTITY; END_SCHEMA;",
                                           &error, nullptr, "t.exp");
    EXPECT_FALSE(schema);
    EXPECT_EQ(error.rfind("t.exp:1:", 0), 0u) << error;
  }
}

TEST(ExpressConstraints, InversesKnowTheAttributeTheyCount) {
  std::string error;
  auto schema = KIVLoadExpressSchemaText(
      "SCHEMA s;\n"
      "ENTITY owner; INVERSE one : user FOR target; many : SET [1:3] OF user FOR targets;"
      " inherited : BAG OF special FOR base_ref; qualified : SET OF special FOR base.base_ref;"
      " missing : user FOR nothing; END_ENTITY;\n"
      "ENTITY user; target : owner; targets : LIST OF owner; END_ENTITY;\n"
      "ENTITY base; base_ref : owner; END_ENTITY;\n"
      "ENTITY special SUBTYPE OF (base); END_ENTITY;\n"
      "END_SCHEMA;",
      &error);
  ASSERT_TRUE(schema) << error;
  const DXSdaiEntity* owner = schema->EntityDefinition("owner");
  // Gives the inverted attribute with its declaring entity, or "none" when the name is no
  // attribute or the loader found no counterpart.
  auto inverted = [&](const char* name) -> std::string {
    const DXSdaiAttr* a = owner->FindAttribute(name);
    if (!a || !a->Inverted()) return "none";
    return a->Inverted()->Owner()->Name().Utf8() + "." + a->Inverted()->Name().Utf8();
  };
  EXPECT_EQ(inverted("one"), "USER.TARGET");
  EXPECT_EQ(inverted("many"), "USER.TARGETS");
  // The inverse names special, but base_ref is declared in its supertype base, so the search has
  // to climb and reports the attribute's real owner. The qualified form names base outright and
  // arrives at the same attribute.
  EXPECT_EQ(inverted("inherited"), "BASE.BASE_REF");
  EXPECT_EQ(inverted("qualified"), "BASE.BASE_REF");
  // An inverse whose FOR names no attribute does not make the load fail; it only stays without a
  // counterpart, which users of Inverted() must expect.
  EXPECT_EQ(inverted("missing"), "none");
  const DXSdaiAggrType* many = owner->FindAttribute("many")->Domain()._DXSdaiAggrTypeH();
  ASSERT_TRUE(many);
  EXPECT_EQ(many->Lower(), 1);
  EXPECT_EQ(many->Upper(), 3);
  // Without SET or BAG the domain is the entity itself and not an aggregate of it. Explicit
  // attributes such as target have no inverted attribute.
  EXPECT_EQ(owner->FindAttribute("one")->Domain()._DXSdaiEntityH(), schema->EntityDefinition("user"));
  EXPECT_EQ(schema->EntityDefinition("user")->FindAttribute("target")->Inverted(), nullptr);
}

}  // namespace
