// Names resolve to their declarations, attributes, enumeration items,
// variable slots and built-ins; what resolves to nothing is reported where
// it is written.
#include <gtest/gtest.h>

#include "express/parse_support.h"

namespace {

using namespace express;

// Checks what each name in a schema text is bound to, and what is reported when binding or parsing
// fails. The Resolved tests share this schema: they find expression nodes by their printed form
// and read the reference stored on them. The later groups feed small schemas of their own to
// ParseSchemaText and compare the complete diagnostics, or follow references from one schema into
// another. Expected slots and indices follow declaration order, so inserting a declaration,
// parameter or local here shifts numbers asserted below.
const char* const kSchema = R"(SCHEMA s;
TYPE colour = ENUMERATION OF (red, green, blue); END_TYPE;
TYPE mood = ENUMERATION OF (blue, calm); END_TYPE;
ENTITY base; x : INTEGER; c : colour; END_ENTITY;
ENTITY derived SUBTYPE OF (base);
  y : base;
WHERE
  WR1 : x > 0;
  WR2 : SELF\base.x < y.x;
  WR3 : c <> red;
  WR4 : c = colour.green;
  WR5 : SIZEOF(QUERY(q <* [1, 2] | q > x)) = 0;
END_ENTITY;
FUNCTION f(a : base; n : INTEGER) : INTEGER;
  LOCAL k : INTEGER := n; l : LIST OF INTEGER := []; END_LOCAL;
  REPEAT i := 1 TO n;
    k := k + i + a.x;
  END_REPEAT;
  ALIAS z FOR a.c;
    IF z = blue THEN RETURN(SIZEOF(QUERY(w <* l | w > k))); END_IF;
  END_ALIAS;
  INSERT(l, k, 0);
  RETURN(f(base(1, red), k));
END_FUNCTION;
RULE r FOR (base);
WHERE
  SIZEOF(base) > 0;
END_RULE;
END_SCHEMA;
)";

// gtest builds a new fixture object for each test, so the schema is parsed afresh every time and
// no test sees another's tree.
class Resolved : public ::testing::Test {
 protected:
  void SetUp() override {
    result_ = ParseSchemaText(kSchema, "s.exp");
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to use a null
    // t_.
    ASSERT_TRUE(result_.ok()) << express_test::Diagnostics(result_);
    t_ = result_.tree.get();
  }
  // The first expression node printed as `form`, after node `after`.
  const Expr& Find(const std::string& form, ExprKind kind) const {
    // Scans from node 0 and returns the lowest-numbered match. The kind is compared first, so only
    // nodes of the wanted kind are printed. A name used several times, such as k, yields its first
    // node.
    for (Id i = 0; i < t_->exprs.size(); ++i)
      if (t_->exprs[i].kind == kind && ExprText(*t_, i) == form) return t_->exprs[i];
    // There is no node to return a reference to, so the throw ends the test, and gtest reports it
    // as a failure.
    throw std::runtime_error("no node " + form);
  }
  // Turns a reference into text the tests can compare. What decl and index point into depends on
  // the kind, so each case looks them up in its own table.
  std::string NameOf(const Ref& r) const {
    switch (r.kind) {
      case RefKind::kEntity: return t_->Name(t_->entities[r.decl].name);
      case RefKind::kType: return t_->Name(t_->types[r.decl].name);
      case RefKind::kAttribute:
        // The attribute index runs over the whole tree, not within one entity. The entity printed
        // is the one that declares the attribute, so an inherited x reads base.x even when used in
        // derived.
        return t_->Name(t_->entities[r.decl].name) + "." + t_->Name(t_->attributes[r.index].name);
      // Here index is the item's position within its type, counted from 0: green in colour gives
      // colour.1.
      case RefKind::kEnumItem: return t_->Name(t_->types[r.decl].name) + "." + std::to_string(r.index);
      // Matches none of the expected names, so a reference of another kind fails the comparison.
      default: return "?";
    }
  }
  ParseResult result_;
  // Borrowed from result_, which owns the tree and must outlive every use of this pointer.
  const Tree* t_ = nullptr;
};

TEST_F(Resolved, InheritedAndQualifiedAttributes) {
  // Takes the left operand of WR1, a bare x that derived inherits from base. The kNoId test avoids
  // indexing exprs with an absent operand.
  EXPECT_EQ(NameOf(Find("(> x 0)", ExprKind::kBinary).a == kNoId ? Ref{} : t_->exprs[Find("(> x 0)", ExprKind::kBinary).a].ref),
            "base.x");
  // SELF\base.x makes two nodes: the outer one refers to the attribute, the inner group node to
  // the entity that qualifies it.
  EXPECT_EQ(NameOf(Find("(. (\\ SELF base) x)", ExprKind::kAttribute).ref), "base.x");
  EXPECT_EQ(Find("(\\ SELF base)", ExprKind::kGroup).ref.kind, RefKind::kEntity);
  // y is declared as a base: y.x is base's x.
  EXPECT_EQ(NameOf(Find("(. y x)", ExprKind::kAttribute).ref), "base.x");
  // The bare y belongs to derived itself, unlike the x reached through it.
  EXPECT_EQ(NameOf(Find("y", ExprKind::kName).ref), "derived.y");
}

TEST_F(Resolved, EnumerationItemsWithAndWithoutTheirType) {
  EXPECT_EQ(NameOf(Find("red", ExprKind::kName).ref), "colour.0");
  // The node keeps the attribute kind the parser gave it; only its reference says that this is an
  // enumeration item.
  EXPECT_EQ(NameOf(Find("(. colour green)", ExprKind::kAttribute).ref), "colour.1");
  // blue is an item of two types: resolved to one of them, by name at run time.
  EXPECT_EQ(Find("blue", ExprKind::kName).ref.kind, RefKind::kEnumItem);
}

TEST_F(Resolved, VariablesGetSlots) {
  const Algorithm& f = t_->algorithms[0];
  // The frame holds the most slots in use at once, not one per variable: seven variables fit in
  // six slots because i and z are never live together.
  EXPECT_EQ(f.frameSize, 6u);  // a, n, k, l, then i / z (and w inside z's block)
  const Expr& a = Find("a", ExprKind::kName);
  EXPECT_EQ(a.ref.kind, RefKind::kVariable);
  EXPECT_EQ(a.ref.decl, 0u);
  EXPECT_EQ(a.ref.index, 0u);
  // Locals follow the parameters: a and n take slots 0 and 1, so k gets 2 and l gets 3.
  EXPECT_EQ(Find("k", ExprKind::kName).ref.index, 2u);
  EXPECT_EQ(Find("i", ExprKind::kName).ref.index, 4u);
  EXPECT_EQ(Find("z", ExprKind::kName).ref.index, 4u);  // i's slot is free again after the REPEAT
  // The QUERY stands inside the ALIAS block, where z still holds slot 4, so w must take the next
  // one.
  EXPECT_EQ(Find("w", ExprKind::kName).ref.index, 5u);
  EXPECT_EQ(NameOf(Find("(. a x)", ExprKind::kAttribute).ref), "base.x");
  // The QUERY inside derived's WHERE has a slot in the entity's frame.
  EXPECT_EQ(Find("q", ExprKind::kName).ref.index, 0u);
  // entities[1] is derived, the second entity declared. Its attributes take no slots, so q alone
  // makes up the frame.
  EXPECT_EQ(t_->entities[1].frameSize, 1u);
}

TEST_F(Resolved, CallsConstructorsAndBuiltins) {
  EXPECT_EQ(Find("(f (base 1 red) k)", ExprKind::kCall).ref.kind, RefKind::kFunction);
  // A constructor is written like a function call and has the same node kind; the reference tells
  // them apart.
  EXPECT_EQ(Find("(base 1 red)", ExprKind::kCall).ref.kind, RefKind::kEntity);
  // The other SIZEOF calls in the schema have a QUERY as argument, so this form finds the one in
  // the rule.
  const Expr& size = Find("(SIZEOF base)", ExprKind::kCall);
  EXPECT_EQ(size.ref.kind, RefKind::kBuiltinFunction);
  EXPECT_EQ(size.ref.index, static_cast<uint32_t>(Builtin::kSizeof));
  // Inside the rule, base is the population of the FOR list.
  EXPECT_EQ(t_->exprs[t_->lists[size.list.first]].ref.kind, RefKind::kPopulation);
  bool insert = false;
  // INSERT(l, k, 0) is the schema's only procedure call statement, so the flag describes that one.
  for (const Stmt& s : t_->stmts)
    if (s.kind == StmtKind::kCall)
      insert = s.ref.kind == RefKind::kBuiltinProcedure && s.ref.index == static_cast<uint32_t>(Builtin::kInsert);
  EXPECT_TRUE(insert);
}

struct Unresolved {
  const char* what;
  const char* body;  // inside SCHEMA u; ... END_SCHEMA;
  // All the diagnostics expected, in order, each ending in a newline.
  const char* errors;
};

class UnresolvedName : public ::testing::TestWithParam<Unresolved> {};

TEST_P(UnresolvedName, IsReportedWhereItIsWritten) {
  const std::string text = std::string("SCHEMA u;\nENTITY e; a : INTEGER; END_ENTITY;\nTYPE t = ENUMERATION OF (on, off); END_TYPE;\n") +
                           GetParam().body + "\nEND_SCHEMA;\n";
  const ParseResult r = ParseSchemaText(text, "u.exp");
  // An unresolved name is reported but leaves the tree in place, whereas a syntax error yields no
  // tree.
  ASSERT_TRUE(r.tree) << express_test::Diagnostics(r);
  // Comparing the whole text also catches surplus errors, such as a second report for the same
  // name.
  EXPECT_EQ(express_test::Diagnostics(r), GetParam().errors) << GetParam().what;
}

// Positions mark the part that failed: for t.dim it is the dot at column 30, not the t before it.
// The cases with two lines show that resolution carries on after an error and goes into nested
// functions.
INSTANTIATE_TEST_SUITE_P(
    Names, UnresolvedName,
    ::testing::Values(
        Unresolved{"attribute type", "ENTITY f; b : foo; END_ENTITY;", "u.exp:4:15: no type or entity named 'foo'\n"},
        Unresolved{"supertype", "ENTITY f SUBTYPE OF (nope); END_ENTITY;", "u.exp:4:22: no entity named 'nope'\n"},
        Unresolved{"name in a WHERE rule", "ENTITY f; b : INTEGER; WHERE b > zz; END_ENTITY;",
                   "u.exp:4:34: no declaration of 'zz' is visible here\n"},
        Unresolved{"function", "ENTITY f; WHERE g(1); END_ENTITY;", "u.exp:4:17: no function or entity named 'g'\n"},
        Unresolved{"group qualifier", "ENTITY f SUBTYPE OF (e); WHERE SELF\\nope.a > 0; END_ENTITY;",
                   "u.exp:4:36: no entity named 'nope'\n"},
        Unresolved{"attribute through a group qualifier", "ENTITY f SUBTYPE OF (e); WHERE SELF\\e.b > 0; END_ENTITY;",
                   "u.exp:4:38: entity 'e' has no attribute 'b'\n"},
        Unresolved{"redeclared attribute", "ENTITY f SUBTYPE OF (e); SELF\\e.b : INTEGER; END_ENTITY;",
                   "u.exp:4:26: entity 'e' has no attribute 'b'\n"},
        Unresolved{"enumeration item", "ENTITY f; b : t; WHERE b <> t.dim; END_ENTITY;",
                   "u.exp:4:30: type 't' has no enumeration item 'dim'\n"},
        Unresolved{"attribute of nothing", "FUNCTION g(x : GENERIC) : INTEGER; RETURN(x.zz); END_FUNCTION;",
                   "u.exp:4:44: no entity has an attribute named 'zz'\n"},
        Unresolved{"QUERY variable outside its QUERY",
                   "FUNCTION g(l : SET OF e) : INTEGER; RETURN(SIZEOF(QUERY(v <* l | v.a > 0)) + v); END_FUNCTION;",
                   "u.exp:4:78: no declaration of 'v' is visible here\n"},
        Unresolved{"REPEAT variable after its loop",
                   "FUNCTION g : INTEGER; REPEAT i := 1 TO 2; END_REPEAT; RETURN(i); END_FUNCTION;",
                   "u.exp:4:62: no declaration of 'i' is visible here\n"},
        Unresolved{"procedure", "PROCEDURE p; tidy(1); END_PROCEDURE;", "u.exp:4:14: no procedure named 'tidy'\n"},
        Unresolved{"UNIQUE attribute", "ENTITY f; b : INTEGER; UNIQUE UR1 : b, q; END_ENTITY;",
                   "u.exp:4:40: entity 'f' has no attribute 'q'\n"},
        Unresolved{"INVERSE attribute", "ENTITY f; INVERSE r : SET OF e FOR owner; END_ENTITY;",
                   "u.exp:4:19: entity 'e' has no attribute 'owner'\n"},
        Unresolved{"declared twice", "ENTITY e; END_ENTITY;", "u.exp:4:1: 'e' is declared twice in schema 'u'\n"},
        Unresolved{"type label", "FUNCTION g(x : AGGREGATE:a OF GENERIC:b) : GENERIC:c; RETURN(x); END_FUNCTION;",
                   "u.exp:4:44: no type label 'c' among the parameters\n"},
        Unresolved{"inside a nested declaration",
                   "FUNCTION g : INTEGER; ENTITY local_e SUBTYPE OF (ghost); END_ENTITY; "
                   "FUNCTION h : INTEGER; RETURN(zz); END_FUNCTION; RETURN(h()); END_FUNCTION;",
                   "u.exp:4:50: no entity named 'ghost'\nu.exp:4:99: no declaration of 'zz' is visible here\n"},
        Unresolved{"rule population", "RULE r FOR (ghost); WHERE TRUE; END_RULE;", "u.exp:4:13: no entity named 'ghost'\n"},
        Unresolved{"several at once", "ENTITY f; b : foo; WHERE c > 0; END_ENTITY;",
                   "u.exp:4:15: no type or entity named 'foo'\nu.exp:4:26: no declaration of 'c' is visible here\n"}));

TEST(ResolveAcrossSchemas, UseFromWithAnAlias) {
  const ParseResult r = ParseSchemaText(
      "SCHEMA a; ENTITY p; v : INTEGER; END_ENTITY; END_SCHEMA;\n"
      "SCHEMA b; USE FROM a (p AS q); ENTITY r; x : q; WHERE x.v > 0; END_ENTITY; END_SCHEMA;\n",
      "ab.exp");
  ASSERT_TRUE(r.ok()) << express_test::Diagnostics(r);
  const Tree& t = *r.tree;
  // Entities are numbered across all schemas of the text: p in schema a is 0 and r in schema b is
  // 1.
  const Entity& e = t.entities[1];
  const TypeNode& x = t.typeNodes[t.attributes[e.attributes.first].type];
  EXPECT_EQ(x.ref.kind, RefKind::kEntity);
  // The alias q leads to p's own declaration and creates no entity of its own.
  EXPECT_EQ(x.ref.decl, 0u);
  const Expr& rule = t.exprs[t.domainRules[e.whereRules.first].expr];
  // The rule is x.v > 0, so its left operand is the dot node, bound through the aliased type of x
  // to v, the first attribute in the tree.
  EXPECT_EQ(t.exprs[rule.a].ref.kind, RefKind::kAttribute);
  EXPECT_EQ(t.exprs[rule.a].ref.index, 0u);
  // The unaliased name is not visible in b.
  const ParseResult hidden = ParseSchemaText(
      "SCHEMA a; ENTITY p; END_ENTITY; END_SCHEMA;\nSCHEMA b; USE FROM a (p AS q); ENTITY r; x : p; END_ENTITY; END_SCHEMA;\n",
      "ab.exp");
  EXPECT_EQ(express_test::Diagnostics(hidden), "ab.exp:2:46: no type or entity named 'p'\n");
  const ParseResult missing = ParseSchemaText("SCHEMA u; REFERENCE FROM other; END_SCHEMA;", "u.exp");
  EXPECT_EQ(express_test::Diagnostics(missing), "u.exp:1:26: no schema named 'other' in this text\n");
}

struct Malformed {
  const char* text;
  // One line only, as parsing stops at the first syntax error.
  const char* error;
};

class MalformedSchema : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedSchema, StopsWithALocatedMessage) {
  const ParseResult r = ParseSchemaText(GetParam().text, "m.exp");
  // Unlike an unresolved name, a syntax error leaves no tree to inspect.
  EXPECT_FALSE(r.tree);
  EXPECT_EQ(express_test::Diagnostics(r), GetParam().error);
}

// Columns count characters, not bytes: the string before x holds three characters in five bytes,
// and x is reported at 30 rather than 32. An unclosed remark or string is reported where it opens,
// since the end of the text would not show which one was left open.
INSTANTIATE_TEST_SUITE_P(
    Texts, MalformedSchema,
    ::testing::Values(
        Malformed{"", "m.exp:1:1: expected SCHEMA, found end of file\n"},
        Malformed{"SCHEMA s; ENTITY e; x : INTEGER END_ENTITY; END_SCHEMA;",
                  "m.exp:1:33: expected ';' after the attribute type, found 'END_ENTITY'\n"},
        Malformed{"SCHEMA s;\n(* never closed\nEND_SCHEMA;",
                  "m.exp:2:1: expected '*)' closing the remark that starts here, found end of file\n"},
        Malformed{"SCHEMA s; TYPE t = ENUMERATION (a, b); END_TYPE; END_SCHEMA;",
                  "m.exp:1:32: expected OF or BASED_ON after ENUMERATION, found '('\n"},
        Malformed{"SCHEMA s; ENTITY e; x : LIST [1:?] OF; END_ENTITY; END_SCHEMA;",
                  "m.exp:1:38: expected an element type, found ';'\n"},
        Malformed{"SCHEMA s; ENTITY e; WHERE wr1 : ; END_ENTITY; END_SCHEMA;",
                  "m.exp:1:33: expected an expression, found ';'\n"},
        Malformed{"SCHEMA s;\nCONSTANT c : STRING := '\xc3\xa9t\xc3\xa9' x; END_CONSTANT; END_SCHEMA;",
                  "m.exp:2:30: expected ';' ending the constant, found 'x'\n"},
        Malformed{"SCHEMA s; FUNCTION f : INTEGER; IF TRUE THEN RETURN(1); END_FUNCTION; END_SCHEMA;",
                  "m.exp:1:57: expected a statement, ELSE or END_IF, found 'END_FUNCTION'\n"},
        Malformed{"SCHEMA s; RULE r FOR (e); x := 1; END_RULE; END_SCHEMA;",
                  "m.exp:1:35: expected WHERE, found 'END_RULE'\n"},
        Malformed{"SCHEMA s; ENTITY e; END_ENTITY;",
                  "m.exp:1:32: expected TYPE, ENTITY, FUNCTION, PROCEDURE, RULE, CONSTANT, USE, REFERENCE or "
                  "END_SCHEMA, found end of file\n"},
        Malformed{"SCHEMA s; ENTITY e SUPERTYPE (a); END_ENTITY; END_SCHEMA;",
                  "m.exp:1:30: expected OF after SUPERTYPE, found '('\n"},
        Malformed{"SCHEMA s; ENTITY e; x : INTEGER; @ END_ENTITY; END_SCHEMA;",
                  "m.exp:1:34: expected an attribute name, DERIVE, INVERSE, UNIQUE, WHERE or END_ENTITY, found '@'\n"},
        Malformed{"SCHEMA s; ENTITY e; x : STRING; WHERE x LIKE 'a; END_ENTITY; END_SCHEMA;",
                  "m.exp:1:46: expected ' closing the string that starts here, found end of file\n"}));

}  // namespace
