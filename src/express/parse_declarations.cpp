// Schemas and their declarations: interfaces, CONSTANT, TYPE, ENTITY (with
// its attributes and clauses), SUBTYPE_CONSTRAINT, FUNCTION, PROCEDURE and
// RULE; and the types they are written with.
#include "express/parser_internal.h"

namespace express {

using dxexpress::Tok;

void Parser::ParseSyntax() {
  if (AtEnd()) Expected("SCHEMA");
  while (!AtEnd()) ParseSchema();
}

bool Parser::AtLabel() const {
  return IsName() && Peek().kind == Tok::kPunct && Peek().punct == ':';
}

void Parser::ParseSchema() {
  Schema s;
  s.loc = Cur().loc;
  Expect(Word::SCHEMA);
  s.name = ExpectName("a schema name");
  if (Cur().kind == Tok::kString) {
    std::string_view v = TextOf(Cur());
    s.version = AddString(std::string(v.substr(1, v.size() - 2)));
    Next();
  }
  Expect(';', "';'");
  schema_ = static_cast<Id>(tree_.schemas.size());
  tree_.schemas.push_back(s);
  const uint32_t firstInterface = static_cast<uint32_t>(tree_.interfaces.size());
  const uint32_t entities = static_cast<uint32_t>(tree_.entities.size());
  const uint32_t types = static_cast<uint32_t>(tree_.types.size());
  const uint32_t constants = static_cast<uint32_t>(tree_.constants.size());
  const uint32_t algorithms = static_cast<uint32_t>(tree_.algorithms.size());
  const uint32_t constraints = static_cast<uint32_t>(tree_.subtypeConstraints.size());
  for (;;) {
    if (Accept(Word::USE)) {
      ParseInterface(true);
    } else if (Accept(Word::REFERENCE)) {
      ParseInterface(false);
    } else {
      break;
    }
  }
  while (!IsWord(Word::END_SCHEMA)) {
    if (IsWord(Word::RULE)) {
      ParseAlgorithm(AlgorithmKind::kRule, kNoId);
    } else if (!ParseDeclaration(kNoId)) {
      Expected("a declaration or END_SCHEMA");
    }
  }
  Next();
  Expect(';', "';'");
  Schema& done = tree_.schemas[schema_];
  auto range = [](uint32_t first, size_t end) { return Range{first, static_cast<uint32_t>(end - first)}; };
  done.interfaces = range(firstInterface, tree_.interfaces.size());
  done.entities = range(entities, tree_.entities.size());
  done.types = range(types, tree_.types.size());
  done.constants = range(constants, tree_.constants.size());
  done.algorithms = range(algorithms, tree_.algorithms.size());
  done.subtypeConstraints = range(constraints, tree_.subtypeConstraints.size());
}

// USE FROM s [(item [AS name], ...)] ;  REFERENCE FROM s [(item [AS name], ...)] ;
void Parser::ParseInterface(bool use) {
  Interface i;
  i.use = use;
  Expect(Word::FROM);
  i.loc = Cur().loc;
  i.schema = ExpectName("a schema name");
  const uint32_t first = static_cast<uint32_t>(tree_.interfaceItems.size());
  if (Accept('(')) {
    do {
      InterfaceItem item;
      item.loc = Cur().loc;
      item.name = ExpectName("the name of a declaration to interface");
      if (Accept(Word::AS)) item.alias = ExpectName("a name after AS");
      tree_.interfaceItems.push_back(item);
    } while (Accept(','));
    Expect(')', "',' or ')'");
  }
  i.items = Range{first, static_cast<uint32_t>(tree_.interfaceItems.size() - first)};
  Expect(';', "';'");
  tree_.interfaces.push_back(i);
}

bool Parser::ParseDeclaration(Id scope) {
  if (IsWord(Word::ENTITY)) ParseEntity(scope);
  else if (IsWord(Word::TYPE)) ParseTypeDecl(scope);
  else if (IsWord(Word::FUNCTION)) ParseAlgorithm(AlgorithmKind::kFunction, scope);
  else if (IsWord(Word::PROCEDURE)) ParseAlgorithm(AlgorithmKind::kProcedure, scope);
  else if (IsWord(Word::SUBTYPE_CONSTRAINT)) ParseSubtypeConstraint();
  else if (IsWord(Word::CONSTANT)) ParseConstantBlock(scope);
  else return false;
  return true;
}

// CONSTANT { name : type := expression ; } END_CONSTANT ;
void Parser::ParseConstantBlock(Id scope) {
  Expect(Word::CONSTANT);
  while (!Accept(Word::END_CONSTANT)) {
    Constant c;
    c.loc = Cur().loc;
    c.name = ExpectName("a constant name or END_CONSTANT");
    Expect(':', "':'");
    c.type = ParseParameterType();
    if (!Accept(dxexpress::kAssign)) Expected("':='");
    c.expr = ParseExpression();
    Expect(';', "';'");
    c.schema = schema_;
    c.scope = scope;
    tree_.constants.push_back(c);
  }
  Expect(';', "';'");
}

// TYPE name = underlying_type ; [WHERE ...] END_TYPE ;
void Parser::ParseTypeDecl(Id scope) {
  TypeDecl t;
  t.loc = Cur().loc;
  Expect(Word::TYPE);
  t.name = ExpectName("a type name");
  Expect('=', "'='");
  t.type = ParseUnderlyingType();
  Expect(';', "';'");
  if (Accept(Word::WHERE)) t.whereRules = ParseWhereClause();
  Expect(Word::END_TYPE);
  Expect(';', "';'");
  t.schema = schema_;
  t.scope = scope;
  tree_.types.push_back(t);
}

void Parser::ParseEntity(Id scope) {
  const Id id = static_cast<Id>(tree_.entities.size());
  tree_.entities.emplace_back();
  {
    Entity& e = tree_.entities[id];
    e.loc = Cur().loc;
    e.schema = schema_;
    e.scope = scope;
  }
  Expect(Word::ENTITY);
  tree_.entities[id].name = ExpectName("an entity name");
  {
    Entity e = tree_.entities[id];
    ParseSubsuper(e);
    tree_.entities[id] = e;
  }
  Expect(';', "';'");
  const uint32_t first = static_cast<uint32_t>(tree_.attributes.size());
  ParseExplicitAttributes(id);
  if (Accept(Word::DERIVE)) ParseDeriveClause(id);
  if (Accept(Word::INVERSE)) ParseInverseClause(id);
  tree_.entities[id].attributes = Range{first, static_cast<uint32_t>(tree_.attributes.size() - first)};
  if (Accept(Word::UNIQUE)) ParseUniqueClause(id);
  if (Accept(Word::WHERE)) tree_.entities[id].whereRules = ParseWhereClause();
  Expect(Word::END_ENTITY);
  Expect(';', "';'");
}

// [ABSTRACT [SUPERTYPE [OF (expr)]] | SUPERTYPE OF (expr)] [SUBTYPE OF (e, ...)]
void Parser::ParseSubsuper(Entity& e) {
  auto supertypeOf = [&](bool required) {
    if (!IsWord(Word::OF)) {
      if (required) Expect(Word::OF);
      return;
    }
    Next();
    Expect('(', "'(' after SUPERTYPE OF");
    e.supertypeExpr = ParseSupertypeExpression();
    Expect(')', "')'");
  };
  if (Accept(Word::ABSTRACT)) {
    e.abstract = true;
    if (Accept(Word::SUPERTYPE)) supertypeOf(false);
  } else if (Accept(Word::SUPERTYPE)) {
    supertypeOf(true);
  }
  if (Accept(Word::SUBTYPE)) {
    Expect(Word::OF);
    e.supertypes = ParseNameList("'(' after SUBTYPE OF", "a supertype name");
  }
}

// name | SELF\entity.attribute [RENAMED name]
void Parser::ParseAttributeDecl(Attribute& a) {
  a.loc = Cur().loc;
  if (Accept(Word::SELF)) {
    a.redeclaration = true;
    Expect('\\', "'\\' after SELF");
    a.baseEntity = ExpectName("an entity name after '\\'");
    Expect('.', "'.'");
    a.baseAttribute = ExpectName("an attribute name");
    a.name = a.baseAttribute;
    if (Accept(Word::RENAMED)) a.name = ExpectName("a name after RENAMED");
    return;
  }
  a.name = ExpectName("an attribute name");
}

void Parser::ParseExplicitAttributes(Id entity) {
  while (!IsWord(Word::DERIVE) && !IsWord(Word::INVERSE) && !IsWord(Word::UNIQUE) && !IsWord(Word::WHERE) &&
         !IsWord(Word::END_ENTITY)) {
    const size_t first = tree_.attributes.size();
    do {
      Attribute a;
      a.owner = entity;
      ParseAttributeDecl(a);
      tree_.attributes.push_back(a);
    } while (Accept(','));
    Expect(':', "',' or ':'");
    const bool optional = Accept(Word::OPTIONAL);
    const Id type = ParseParameterType();
    Expect(';', "';'");
    for (size_t i = first; i < tree_.attributes.size(); ++i) {
      tree_.attributes[i].optional = optional;
      tree_.attributes[i].type = type;
    }
  }
}

// DERIVE { attribute_decl : type := expression ; }
void Parser::ParseDeriveClause(Id entity) {
  do {
    Attribute a;
    a.kind = AttrKind::kDerived;
    a.owner = entity;
    ParseAttributeDecl(a);
    Expect(':', "':'");
    a.type = ParseParameterType();
    if (!Accept(dxexpress::kAssign)) Expected("':='");
    a.expr = ParseExpression();
    Expect(';', "';'");
    tree_.attributes.push_back(a);
  } while (!IsWord(Word::INVERSE) && !IsWord(Word::UNIQUE) && !IsWord(Word::WHERE) && !IsWord(Word::END_ENTITY));
}

// INVERSE { attribute_decl : [SET|BAG [bounds] OF] entity FOR [entity.]attribute ; }
void Parser::ParseInverseClause(Id entity) {
  do {
    Attribute a;
    a.kind = AttrKind::kInverse;
    a.owner = entity;
    ParseAttributeDecl(a);
    Expect(':', "':'");
    const Location loc = Cur().loc;
    if (IsWord(Word::SET) || IsWord(Word::BAG)) {
      const Id t = NewType(IsWord(Word::SET) ? TypeKind::kSet : TypeKind::kBag, loc);
      Next();
      if (IsPunct('[')) {
        TypeNode node = tree_.typeNodes[t];
        ParseBoundSpec(node, true);
        tree_.typeNodes[t] = node;
      }
      Expect(Word::OF);
      const Id element = ParseNamedType();
      tree_.typeNodes[t].element = element;
      a.type = t;
    } else {
      a.type = ParseNamedType();
    }
    Expect(Word::FOR);
    const Symbol first = ExpectName("an attribute name after FOR");
    if (Accept('.')) {
      a.inverseEntity = first;
      a.inverseAttribute = ExpectName("an attribute name");
    } else {
      a.inverseAttribute = first;
    }
    Expect(';', "';'");
    tree_.attributes.push_back(a);
  } while (!IsWord(Word::UNIQUE) && !IsWord(Word::WHERE) && !IsWord(Word::END_ENTITY));
}

// UNIQUE { [label :] attribute {, attribute} ; } with attribute = name | SELF\e.a
void Parser::ParseUniqueClause(Id entity) {
  const uint32_t first = static_cast<uint32_t>(tree_.uniqueRules.size());
  do {
    UniqueRule u;
    u.loc = Cur().loc;
    if (AtLabel()) {
      u.label = Cur().sym;
      Next();
      Next();
    }
    const size_t mark = scratch_.size();
    do {
      const Location loc = Cur().loc;
      Id x;
      if (Accept(Word::SELF)) {
        x = NewExpr(ExprKind::kSelf, loc);
        const Location groupLoc = Cur().loc;
        Expect('\\', "'\\' after SELF");
        const Id g = NewExpr(ExprKind::kGroup, groupLoc);
        tree_.exprs[g].a = x;
        tree_.exprs[g].name = ExpectName("an entity name after '\\'");
        const Location dotLoc = Cur().loc;
        Expect('.', "'.'");
        x = NewExpr(ExprKind::kAttribute, dotLoc);
        tree_.exprs[x].a = g;
        tree_.exprs[x].name = ExpectName("an attribute name");
      } else {
        const Symbol name = ExpectName("an attribute name");
        x = NewExpr(ExprKind::kName, loc);
        tree_.exprs[x].name = name;
      }
      scratch_.push_back(x);
    } while (Accept(','));
    u.attributes = EndList(mark);
    Expect(';', "',' or ';'");
    tree_.uniqueRules.push_back(u);
  } while (!IsWord(Word::WHERE) && !IsWord(Word::END_ENTITY));
  tree_.entities[entity].uniqueRules = Range{first, static_cast<uint32_t>(tree_.uniqueRules.size() - first)};
}

// WHERE { [label :] expression ; } up to the END_ of the enclosing declaration.
Range Parser::ParseNameList(const char* open, const char* what) {
  Expect('(', open);
  const size_t mark = scratch_.size();
  do {
    const Location loc = Cur().loc;
    const Symbol name = ExpectName(what);
    const Id x = NewExpr(ExprKind::kName, loc);
    tree_.exprs[x].name = name;
    scratch_.push_back(x);
  } while (Accept(','));
  Expect(')', "',' or ')'");
  return EndList(mark);
}

Range Parser::ParseWhereClause() {
  const uint32_t first = static_cast<uint32_t>(tree_.domainRules.size());
  do {
    DomainRule r;
    r.loc = Cur().loc;
    if (AtLabel()) {
      r.label = Cur().sym;
      Next();
      Next();
    }
    r.expr = ParseExpression();
    Expect(';', "';'");
    tree_.domainRules.push_back(r);
  } while (!IsWord(Word::END_ENTITY) && !IsWord(Word::END_TYPE) && !IsWord(Word::END_RULE) && !AtEnd());
  return Range{first, static_cast<uint32_t>(tree_.domainRules.size() - first)};
}

// SUBTYPE_CONSTRAINT name FOR entity ; [ABSTRACT SUPERTYPE ;] [TOTAL_OVER (e, ...) ;]
// [supertype_expression ;] END_SUBTYPE_CONSTRAINT ;
void Parser::ParseSubtypeConstraint() {
  SubtypeConstraint c;
  c.loc = Cur().loc;
  c.schema = schema_;
  Expect(Word::SUBTYPE_CONSTRAINT);
  c.name = ExpectName("a constraint name");
  Expect(Word::FOR);
  c.entity = ExpectName("an entity name");
  Expect(';', "';'");
  if (Accept(Word::ABSTRACT)) {
    Expect(Word::SUPERTYPE);
    Expect(';', "';'");
    c.abstractSupertype = true;
  }
  if (Accept(Word::TOTAL_OVER)) {
    Expect('(', "'(' after TOTAL_OVER");
    const size_t mark = scratch_.size();
    do {
      const Location loc = Cur().loc;
      const Symbol name = ExpectName("an entity name");
      const Id x = NewExpr(ExprKind::kName, loc);
      tree_.exprs[x].name = name;
      scratch_.push_back(x);
    } while (Accept(','));
    Expect(')', "',' or ')'");
    Expect(';', "';'");
    c.totalOver = EndList(mark);
  }
  if (!IsWord(Word::END_SUBTYPE_CONSTRAINT)) {
    c.supertypeExpr = ParseSupertypeExpression();
    Expect(';', "';'");
  }
  Expect(Word::END_SUBTYPE_CONSTRAINT);
  Expect(';', "';'");
  tree_.subtypeConstraints.push_back(c);
}

void Parser::ParseAlgorithm(AlgorithmKind kind, Id scope) {
  const Id id = static_cast<Id>(tree_.algorithms.size());
  tree_.algorithms.emplace_back();
  Algorithm a;
  a.kind = kind;
  a.loc = Cur().loc;
  a.schema = schema_;
  a.scope = scope;
  Next();  // FUNCTION, PROCEDURE or RULE
  a.name = ExpectName(kind == AlgorithmKind::kRule ? "a rule name" : "an algorithm name");
  const uint32_t params = static_cast<uint32_t>(tree_.variables.size());
  if (kind == AlgorithmKind::kRule) {
    Expect(Word::FOR);
    a.populations = ParseNameList("'(' after FOR", "an entity name");
  } else if (Accept('(')) {
    ParseFormalParameters(kind == AlgorithmKind::kProcedure);
    Expect(')', "';' or ')'");
  }
  a.parameters = Range{params, static_cast<uint32_t>(tree_.variables.size() - params)};
  if (kind == AlgorithmKind::kFunction) {
    Expect(':', "':' and the result type");
    a.returnType = ParseParameterType();
  }
  Expect(';', "';'");
  tree_.algorithms[id] = a;
  ParseAlgorithmHead(id);
  const Word end = kind == AlgorithmKind::kFunction    ? Word::END_FUNCTION
                   : kind == AlgorithmKind::kProcedure ? Word::END_PROCEDURE
                                                       : Word::END_RULE;
  const Range body = kind == AlgorithmKind::kRule ? ParseStatementsUntil(Word::WHERE, end) : ParseStatementsUntil(end);
  tree_.algorithms[id].body = body;
  if (kind == AlgorithmKind::kRule) {
    Expect(Word::WHERE);
    tree_.algorithms[id].whereRules = ParseWhereClause();
  }
  Expect(end);
  Expect(';', "';'");
}

// { declaration } [CONSTANT ...] [LOCAL ...], in any order.
void Parser::ParseAlgorithmHead(Id algorithm) {
  const uint32_t constants = static_cast<uint32_t>(tree_.constants.size());
  uint32_t locals = kNoId;
  for (;;) {
    if (IsWord(Word::LOCAL)) {
      if (locals == kNoId) locals = static_cast<uint32_t>(tree_.variables.size());
      ParseLocalBlock();
    } else if (IsWord(Word::CONSTANT)) {
      ParseConstantBlock(algorithm);
    } else if (!ParseDeclaration(algorithm)) {
      break;
    }
  }
  // Nested algorithms add their own variables and constants; keep only this
  // algorithm's, which a nested one's never interleave with.
  Algorithm& a = tree_.algorithms[algorithm];
  uint32_t firstConstant = constants;
  while (firstConstant < tree_.constants.size() && tree_.constants[firstConstant].scope != algorithm) ++firstConstant;
  a.constants = Range{firstConstant, static_cast<uint32_t>(tree_.constants.size() - firstConstant)};
  if (locals == kNoId) locals = static_cast<uint32_t>(tree_.variables.size());
  a.locals = Range{locals, static_cast<uint32_t>(tree_.variables.size() - locals)};
}

// name {, name} : type {; [VAR] name {, name} : type}
void Parser::ParseFormalParameters(bool allowVar) {
  do {
    const bool var = allowVar && Accept(Word::VAR);
    const size_t first = tree_.variables.size();
    do {
      Variable v;
      v.loc = Cur().loc;
      v.name = ExpectName("a parameter name");
      v.var = var;
      tree_.variables.push_back(v);
    } while (Accept(','));
    Expect(':', "',' or ':'");
    const Id type = ParseParameterType();
    for (size_t i = first; i < tree_.variables.size(); ++i) tree_.variables[i].type = type;
  } while (Accept(';'));
}

// LOCAL { name {, name} : type [:= expression] ; } END_LOCAL ;
void Parser::ParseLocalBlock() {
  Expect(Word::LOCAL);
  while (!Accept(Word::END_LOCAL)) {
    const size_t first = tree_.variables.size();
    do {
      Variable v;
      v.loc = Cur().loc;
      v.name = ExpectName("a variable name or END_LOCAL");
      tree_.variables.push_back(v);
    } while (Accept(','));
    Expect(':', "',' or ':'");
    const Id type = ParseParameterType();
    Id init = kNoId;
    if (Accept(dxexpress::kAssign)) init = ParseExpression();
    Expect(';', "';'");
    for (size_t i = first; i < tree_.variables.size(); ++i) {
      tree_.variables[i].type = type;
      tree_.variables[i].init = init;
    }
  }
  Expect(';', "';'");
}

// ---------------------------------------------------------------------- types

Id Parser::ParseUnderlyingType() {
  if (Accept(Word::EXTENSIBLE)) {
    if (IsWord(Word::ENUMERATION)) return ParseEnumerationType(true);
    const bool genericEntity = Accept(Word::GENERIC_ENTITY);
    if (!IsWord(Word::SELECT)) Expected(genericEntity ? "SELECT" : "ENUMERATION, GENERIC_ENTITY or SELECT");
    return ParseSelectType(true, genericEntity);
  }
  if (IsWord(Word::ENUMERATION)) return ParseEnumerationType(false);
  if (IsWord(Word::SELECT)) return ParseSelectType(false, false);
  return ParseParameterType();
}

Id Parser::ParseEnumerationType(bool extensible) {
  const Id t = NewType(TypeKind::kEnumeration, Cur().loc);
  Expect(Word::ENUMERATION);
  tree_.typeNodes[t].extensible = extensible;
  bool items = false;
  if (Accept(Word::OF)) {
    items = true;
  } else if (Accept(Word::BASED_ON)) {
    const Location loc = Cur().loc;
    tree_.typeNodes[t].name = ExpectName("a type name after BASED_ON");
    tree_.typeNodes[t].loc = loc;
    items = Accept(Word::WITH);
  } else if (!extensible) {
    Expected("OF or BASED_ON after ENUMERATION");
  }
  if (items) {
    Expect('(', "'(' and the enumeration items");
    const size_t mark = scratch_.size();
    do {
      scratch_.push_back(ExpectName("an enumeration item"));
    } while (Accept(','));
    Expect(')', "',' or ')'");
    tree_.typeNodes[t].items = EndList(mark);
  }
  return t;
}

Id Parser::ParseSelectType(bool extensible, bool genericEntity) {
  const Id t = NewType(TypeKind::kSelect, Cur().loc);
  Expect(Word::SELECT);
  tree_.typeNodes[t].extensible = extensible;
  tree_.typeNodes[t].genericEntity = genericEntity;
  bool items = IsPunct('(');
  if (Accept(Word::BASED_ON)) {
    const Location loc = Cur().loc;
    tree_.typeNodes[t].name = ExpectName("a type name after BASED_ON");
    tree_.typeNodes[t].loc = loc;
    items = Accept(Word::WITH);
  } else if (!items && !extensible) {
    Expected("'(' or BASED_ON after SELECT");
  }
  if (items) {
    Expect('(', "'(' and the selected types");
    const size_t mark = scratch_.size();
    do {
      const Id item = ParseNamedType();
      scratch_.push_back(item);
    } while (Accept(','));
    Expect(')', "',' or ')'");
    tree_.typeNodes[t].items = EndList(mark);
  }
  return t;
}

Id Parser::ParseNamedType() {
  const Location loc = Cur().loc;
  const Symbol name = ExpectName("a type or entity name");
  const Id t = NewType(TypeKind::kNamed, loc);
  tree_.typeNodes[t].name = name;
  return t;
}

Id Parser::ParseSimpleType() {
  const Token& tok = Cur();
  if (tok.kind != Tok::kWord || tok.sym >= Sym(Word::kCount)) return kNoId;
  TypeKind kind;
  switch (static_cast<Word>(tok.sym)) {
    case Word::INTEGER: kind = TypeKind::kInteger; break;
    case Word::REAL: kind = TypeKind::kReal; break;
    case Word::NUMBER: kind = TypeKind::kNumber; break;
    case Word::BOOLEAN: kind = TypeKind::kBoolean; break;
    case Word::LOGICAL: kind = TypeKind::kLogical; break;
    case Word::STRING: kind = TypeKind::kString; break;
    case Word::BINARY: kind = TypeKind::kBinary; break;
    default: return kNoId;
  }
  const Id t = NewType(kind, tok.loc);
  Next();
  if ((kind == TypeKind::kString || kind == TypeKind::kBinary || kind == TypeKind::kReal) && Accept('(')) {
    const Id width = ParseExpression();
    Expect(')', "')'");
    tree_.typeNodes[t].width = width;
    if (kind != TypeKind::kReal) tree_.typeNodes[t].fixed = Accept(Word::FIXED);
  }
  return t;
}

void Parser::ParseBoundSpec(TypeNode& t, bool required) {
  if (!IsPunct('[')) {
    if (required) Expected("'[' and the bounds");
    return;
  }
  Next();
  t.lower = ParseExpression();
  Expect(':', "':'");
  t.upper = ParseExpression();
  Expect(']', "']'");
}

// ARRAY, LIST, BAG or SET; bounds are optional for every kind, which
// covers both the declared aggregates and the general ones of parameters.
Id Parser::ParseAggregationType() {
  const Token& tok = Cur();
  TypeKind kind;
  switch (static_cast<Word>(tok.sym)) {
    case Word::ARRAY: kind = TypeKind::kArray; break;
    case Word::LIST: kind = TypeKind::kList; break;
    case Word::BAG: kind = TypeKind::kBag; break;
    default: kind = TypeKind::kSet; break;
  }
  TypeNode node;
  node.kind = kind;
  node.loc = tok.loc;
  Next();
  ParseBoundSpec(node, false);
  Expect(Word::OF);
  if (kind == TypeKind::kArray) node.optional = Accept(Word::OPTIONAL);
  if (kind == TypeKind::kArray || kind == TypeKind::kList) node.unique = Accept(Word::UNIQUE);
  node.element = ParseParameterType();
  const Id t = static_cast<Id>(tree_.typeNodes.size());
  tree_.typeNodes.push_back(node);
  return t;
}

Id Parser::ParseParameterType() {
  DepthGuard guard(*this);
  const Token& tok = Cur();
  if (tok.kind != Tok::kWord) Expected("a type");
  if (tok.sym < Sym(Word::kCount)) {
    switch (static_cast<Word>(tok.sym)) {
      case Word::ARRAY: case Word::LIST: case Word::BAG: case Word::SET:
        return ParseAggregationType();
      case Word::AGGREGATE: case Word::GENERIC: case Word::GENERIC_ENTITY: {
        const TypeKind kind = tok.sym == Sym(Word::AGGREGATE) ? TypeKind::kAggregate
                              : tok.sym == Sym(Word::GENERIC) ? TypeKind::kGeneric
                                                              : TypeKind::kGenericEntity;
        const Id t = NewType(kind, tok.loc);
        Next();
        if (Accept(':')) tree_.typeNodes[t].name = ExpectName("a type label");
        if (kind == TypeKind::kAggregate) {
          Expect(Word::OF);
          const Id element = ParseParameterType();
          tree_.typeNodes[t].element = element;
        }
        return t;
      }
      default: {
        const Id simple = ParseSimpleType();
        if (simple != kNoId) return simple;
        Expected("a type");
      }
    }
  }
  return ParseNamedType();
}

}  // namespace express
