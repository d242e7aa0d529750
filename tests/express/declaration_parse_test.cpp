// Declarations: one schema that uses every declaration form, checked
// through the tree's records.
#include <gtest/gtest.h>

#include "express/parse_support.h"

namespace {

using namespace express;

const char* const kConstructs = R"(
SCHEMA base_schema;
  TYPE length_measure = REAL; END_TYPE;
  ENTITY thing; id : STRING; END_ENTITY;
END_SCHEMA;

SCHEMA constructs 'version 1';
  USE FROM base_schema (thing AS base_thing);
  REFERENCE FROM base_schema (length_measure);

  CONSTANT
    max_dim : INTEGER := 3;
    origin : LIST [1:3] OF REAL := [0.0:3];
  END_CONSTANT;

  TYPE label = STRING(80) FIXED; END_TYPE;
  TYPE positive = INTEGER;
  WHERE
    WR1 : SELF > 0;
    SELF < 1000;
  END_TYPE;
  TYPE colour = EXTENSIBLE ENUMERATION OF (red, green); END_TYPE;
  TYPE more_colour = ENUMERATION BASED_ON colour WITH (blue); END_TYPE;
  TYPE shape_select = EXTENSIBLE GENERIC_ENTITY SELECT (point, curve); END_TYPE;
  TYPE more_select = SELECT BASED_ON shape_select WITH (base_thing); END_TYPE;
  TYPE grid = ARRAY [1:max_dim] OF OPTIONAL UNIQUE LIST [0:?] OF BINARY(8); END_TYPE;

  ENTITY shape ABSTRACT SUPERTYPE OF (ONEOF(point, curve) ANDOR coloured);
    name : label;
    tag, note : OPTIONAL STRING;
  UNIQUE
    UR1 : name;
    tag, SELF\shape.note;
  END_ENTITY;

  ENTITY coloured SUBTYPE OF (shape); hue : colour; END_ENTITY;

  ENTITY point SUBTYPE OF (shape);
    coords : LIST [1:max_dim] OF length_measure;
  DERIVE
    dim : INTEGER := SIZEOF(coords);
    SELF\shape.tag RENAMED point_tag : STRING := 'p';
  INVERSE
    used_by : SET [0:2] OF curve FOR ends;
    owner : curve FOR curve.start;
  WHERE
    WR1 : dim <= max_dim;
    EXISTS(name);
  END_ENTITY;

  ENTITY curve SUBTYPE OF (shape);
    ends : LIST [2:2] OF point;
    start : point;
  END_ENTITY;

  SUBTYPE_CONSTRAINT shape_kinds FOR shape;
    ABSTRACT SUPERTYPE;
    TOTAL_OVER (point, curve);
    ONEOF(point, curve);
  END_SUBTYPE_CONSTRAINT;

  FUNCTION first_of(l : AGGREGATE:t OF GENERIC:g; n : INTEGER) : GENERIC:g;
    LOCAL
      i, j : INTEGER := 0;
      seen : SET OF GENERIC:g := [];
    END_LOCAL;
    RETURN(l[LOINDEX(l)]);
  END_FUNCTION;

  PROCEDURE grow(VAR l : LIST OF INTEGER; x : INTEGER);
    INSERT(l, x, 0);
  END_PROCEDURE;

  RULE few_points FOR (point, curve);
    LOCAL n : INTEGER; END_LOCAL;
    n := SIZEOF(point);
  WHERE
    WR1 : n < 100;
  END_RULE;
END_SCHEMA;
)";

// Each test gets a fresh fixture and so its own parse of the schema.
class Constructs : public ::testing::Test {
 protected:
  void SetUp() override {
    result_ = ParseSchemaText(kConstructs, "constructs.exp");
    // Only the tree is required here, not freedom from errors. That way a resolution error fails
    // the test that checks `ok()`, while the others can still look at the records.
    ASSERT_TRUE(result_.tree) << express_test::Diagnostics(result_);
    t_ = result_.tree.get();
  }
  // The search covers the entities of both schemas and returns the first match. The reference
  // points into the tree and lasts as long as `result_`. An unknown name throws, which googletest
  // reports as a failure of the test.
  const Entity& EntityNamed(const char* name) const {
    for (const Entity& e : t_->entities)
      if (t_->Name(e.name) == name) return e;
    throw std::runtime_error(std::string("no entity ") + name);
  }
  // An entity holds only a first index and a count into the tree's shared attribute array. `i` is
  // relative to that entity and is not checked against the count.
  const Attribute& Attr(const Entity& e, uint32_t i) const { return t_->attributes[e.attributes.first + i]; }
  ParseResult result_;
  // Borrowed from `result_`, which owns the tree.
  const Tree* t_ = nullptr;
};

TEST_F(Constructs, ParsesAndResolvesWithoutError) {
  EXPECT_TRUE(result_.ok()) << express_test::Diagnostics(result_);
  // Schemas are kept in the order of the text, so index 1 is `constructs`; the check must stop the
  // test before that index is used.
  ASSERT_EQ(t_->schemas.size(), 2u);
  const Schema& s = t_->schemas[1];
  // The version is a string literal and is looked up in `strings`, whereas identifiers go through
  // `Name()`.
  EXPECT_EQ(t_->strings[s.version], "version 1");
  EXPECT_EQ(s.interfaces.count, 2u);
  EXPECT_EQ(s.types.count, 7u);
  EXPECT_EQ(s.entities.count, 4u);
  // The function, the procedure and the rule share one array and are told apart by `kind`.
  EXPECT_EQ(s.algorithms.count, 3u);
  EXPECT_EQ(s.constants.count, 2u);
  EXPECT_EQ(s.subtypeConstraints.count, 1u);
}

TEST_F(Constructs, CountsTheDeclarations) {
  const DeclarationCounts c = CountDeclarations(*t_);
  EXPECT_EQ(c.functions, 1);
  EXPECT_EQ(c.procedures, 1);
  EXPECT_EQ(c.rules, 1);
  EXPECT_EQ(c.whereRules, 4);  // positive's two, point's two; the RULE's WHERE is not counted
  // `tag, SELF\shape.note;` is one rule over two attributes, so with UR1 the count is two.
  EXPECT_EQ(c.uniqueRules, 2);
  // The redeclared `tag` stands in the DERIVE clause with a value and counts beside `dim`.
  EXPECT_EQ(c.derived, 2);
}

TEST_F(Constructs, Interfaces) {
  const Interface& use = t_->interfaces[0];
  EXPECT_TRUE(use.use);
  EXPECT_EQ(use.schemaRef.kind, RefKind::kSchema);
  ASSERT_EQ(use.items.count, 1u);
  // The alias lives on the interface item, while the reference leads to the original entity in
  // `base_schema`, which keeps its own name `thing`.
  const InterfaceItem& item = t_->interfaceItems[use.items.first];
  EXPECT_EQ(t_->Name(item.alias), "base_thing");
  EXPECT_EQ(item.ref.kind, RefKind::kEntity);
  EXPECT_EQ(t_->Name(t_->entities[item.ref.decl].name), "thing");
  EXPECT_FALSE(t_->interfaces[1].use);
}

TEST_F(Constructs, TypesKeepWidthsBoundsAndExtensions) {
  // The return type is spelled out because a lambda would otherwise return the node by value.
  const auto typeOf = [&](const char* name) -> const TypeNode& {
    for (const TypeDecl& d : t_->types)
      if (t_->Name(d.name) == name) return t_->typeNodes[d.type];
    throw std::runtime_error(name);
  };
  EXPECT_TRUE(typeOf("label").fixed);
  // A width is kept as an expression, not as a number, so it is compared through its text.
  EXPECT_EQ(ExprText(*t_, typeOf("label").width), "80");
  EXPECT_TRUE(typeOf("colour").extensible);
  EXPECT_EQ(typeOf("colour").items.count, 2u);
  // For a type that is BASED_ON another, the node's name holds the base type, and its reference is
  // resolved to that type.
  EXPECT_EQ(t_->Name(typeOf("more_colour").name), "colour");
  EXPECT_EQ(typeOf("more_colour").ref.kind, RefKind::kType);
  EXPECT_TRUE(typeOf("shape_select").genericEntity);
  // Only the items added by WITH are listed: `base_thing` here, without the `point` and `curve` of
  // the base select.
  EXPECT_EQ(typeOf("more_select").items.count, 1u);
  const TypeNode& grid = typeOf("grid");
  EXPECT_EQ(grid.kind, TypeKind::kArray);
  // OPTIONAL and UNIQUE are flags of the array node, although they are written in front of its
  // element type.
  EXPECT_TRUE(grid.optional);
  EXPECT_TRUE(grid.unique);
  EXPECT_EQ(ExprText(*t_, grid.upper), "max_dim");
  // The bound stays an identifier in the tree; resolving it sets its reference to the constant and
  // does not replace it by 3.
  EXPECT_EQ(t_->exprs[grid.upper].ref.kind, RefKind::kConstant);
  const TypeNode& inner = t_->typeNodes[grid.element];
  EXPECT_EQ(inner.kind, TypeKind::kList);
  EXPECT_EQ(ExprText(*t_, inner.upper), "?");
  // Nested aggregates are a chain of nodes joined by `element`, here array, then list, then
  // binary.
  EXPECT_EQ(t_->typeNodes[inner.element].kind, TypeKind::kBinary);
}

TEST_F(Constructs, EntityClauses) {
  const Entity& shape = EntityNamed("shape");
  EXPECT_TRUE(shape.abstract);
  // `ExprText` writes the operator first, so the brackets show how the parser grouped: ONEOF binds
  // its own list, and ANDOR joins the result with `coloured`.
  EXPECT_EQ(ExprText(*t_, shape.supertypeExpr), "(ANDOR (ONEOF point curve) coloured)");
  // `tag, note : OPTIONAL STRING` makes two attributes, and each of them carries the optional
  // flag.
  EXPECT_EQ(shape.attributes.count, 3u);
  EXPECT_TRUE(Attr(shape, 1).optional);
  EXPECT_TRUE(Attr(shape, 2).optional);
  ASSERT_EQ(shape.uniqueRules.count, 2u);
  const UniqueRule& u1 = t_->uniqueRules[shape.uniqueRules.first];
  EXPECT_EQ(t_->Name(u1.label), "UR1");
  const UniqueRule& u2 = t_->uniqueRules[shape.uniqueRules.first + 1];
  EXPECT_EQ(u2.label, kNoSymbol);
  ASSERT_EQ(u2.attributes.count, 2u);
  // There are two steps here: the rule's range indexes `lists`, and the entry found there is the
  // number of an expression.
  const Expr& qualified = t_->exprs[t_->lists[u2.attributes.first + 1]];
  EXPECT_EQ(ExprText(*t_, t_->lists[u2.attributes.first + 1]), "(. (\\ SELF shape) note)");
  EXPECT_EQ(qualified.ref.kind, RefKind::kAttribute);

  const Entity& point = EntityNamed("point");
  // Explicit, derived and inverse attributes share one range in the order of the text: coords 0,
  // dim 1, point_tag 2, used_by 3, owner 4.
  ASSERT_EQ(point.attributes.count, 5u);
  EXPECT_EQ(Attr(point, 1).kind, AttrKind::kDerived);
  const Attribute& renamed = Attr(point, 2);
  EXPECT_TRUE(renamed.redeclaration);
  // A renamed attribute keeps both names, the new one as its own and the inherited one as
  // `baseAttribute`.
  EXPECT_EQ(t_->Name(renamed.name), "point_tag");
  EXPECT_EQ(t_->Name(renamed.baseAttribute), "tag");
  EXPECT_EQ(renamed.baseRef.kind, RefKind::kAttribute);
  const Attribute& usedBy = Attr(point, 3);
  EXPECT_EQ(usedBy.kind, AttrKind::kInverse);
  EXPECT_EQ(t_->typeNodes[usedBy.type].kind, TypeKind::kSet);
  EXPECT_EQ(ExprText(*t_, t_->typeNodes[usedBy.type].upper), "2");
  // `inverseRef.index` is a position in the tree's whole attribute array, not one relative to
  // `curve`.
  EXPECT_EQ(t_->Name(t_->attributes[usedBy.inverseRef.index].name), "ends");
  const Attribute& owner = Attr(point, 4);
  EXPECT_EQ(t_->Name(owner.inverseEntity), "curve");
  EXPECT_EQ(t_->Name(t_->attributes[owner.inverseRef.index].name), "start");
  ASSERT_EQ(point.whereRules.count, 2u);
  EXPECT_EQ(t_->Name(t_->domainRules[point.whereRules.first].label), "WR1");
  EXPECT_EQ(t_->domainRules[point.whereRules.first + 1].label, kNoSymbol);
  EXPECT_EQ(ExprText(*t_, t_->domainRules[point.whereRules.first].expr), "(<= dim max_dim)");
}

TEST_F(Constructs, SubtypeConstraint) {
  const SubtypeConstraint& c = t_->subtypeConstraints[0];
  EXPECT_TRUE(c.abstractSupertype);
  EXPECT_EQ(c.entityRef.kind, RefKind::kEntity);
  // TOTAL_OVER and the ONEOF expression name the same entities here but are kept in separate
  // fields.
  EXPECT_EQ(c.totalOver.count, 2u);
  EXPECT_EQ(ExprText(*t_, c.supertypeExpr), "(ONEOF point curve)");
}

TEST_F(Constructs, Algorithms) {
  const Algorithm* f = nullptr;
  const Algorithm* p = nullptr;
  const Algorithm* r = nullptr;
  // The schema has one algorithm of each kind, so it does not matter that a later match would
  // replace an earlier one.
  for (const Algorithm& a : t_->algorithms) {
    if (a.kind == AlgorithmKind::kFunction) f = &a;
    if (a.kind == AlgorithmKind::kProcedure) p = &a;
    if (a.kind == AlgorithmKind::kRule) r = &a;
  }
  // The pointers are dereferenced from here on, so a kind that was not found has to end the test.
  ASSERT_TRUE(f && p && r);
  ASSERT_EQ(f->parameters.count, 2u);
  const TypeNode& l = t_->typeNodes[t_->variables[f->parameters.first].type];
  EXPECT_EQ(l.kind, TypeKind::kAggregate);
  // The label after AGGREGATE or GENERIC is stored as the node's name.
  EXPECT_EQ(t_->Name(l.name), "t");
  EXPECT_EQ(t_->typeNodes[l.element].kind, TypeKind::kGeneric);
  EXPECT_EQ(t_->Name(t_->typeNodes[f->returnType].name), "g");
  // The result's label is the parameter's second one (t, then g).
  EXPECT_EQ(t_->typeNodes[f->returnType].ref.kind, RefKind::kTypeLabel);
  EXPECT_EQ(t_->typeNodes[f->returnType].ref.index, 1u);
  ASSERT_EQ(f->locals.count, 3u);
  // In `i, j : INTEGER := 0` the initial value belongs to both names; this looks at `j`.
  EXPECT_EQ(ExprText(*t_, t_->variables[f->locals.first + 1].init), "0");
  // Parameters and locals share one frame: `l` and `n` take slots 0 and 1, `i` and `j` 2 and 3,
  // `seen` 4, which makes five slots in all.
  EXPECT_EQ(t_->variables[f->locals.first + 2].slot, 4u);
  EXPECT_EQ(f->frameSize, 5u);
  EXPECT_TRUE(t_->variables[p->parameters.first].var);
  EXPECT_FALSE(t_->variables[p->parameters.first + 1].var);
  // A body is a range in `lists` whose entries are statement numbers.
  EXPECT_EQ(StmtText(*t_, t_->lists[p->body.first]), "(CALL INSERT l x 0)");
  EXPECT_EQ(r->populations.count, 2u);
  EXPECT_EQ(r->whereRules.count, 1u);
  EXPECT_EQ(StmtText(*t_, t_->lists[r->body.first]), "(:= n (SIZEOF point))");
}

TEST_F(Constructs, NodesAreLocated) {
  const Entity& point = EntityNamed("point");
  // Counted from the empty first line of the literal, with lines and columns starting at 1; an
  // entity is located at its ENTITY keyword, after two spaces.
  EXPECT_EQ(point.loc.line, 38u);
  EXPECT_EQ(point.loc.column, 3u);
  const Expr& rule = t_->exprs[t_->domainRules[point.whereRules.first].expr];
  EXPECT_EQ(rule.loc.line, 47u);  // at the operator
  // Four spaces and `WR1 : dim ` fill columns 5 to 14, so `<=` starts at 15.
  EXPECT_EQ(rule.loc.column, 15u);
}

}  // namespace
