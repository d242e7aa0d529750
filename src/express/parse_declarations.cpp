// Schemas and their declarations: interfaces, CONSTANT, TYPE, ENTITY (with
// its attributes and clauses), SUBTYPE_CONSTRAINT, FUNCTION, PROCEDURE and
// RULE; and the types they are written with.
#include "express/parser_internal.h"

namespace express {

// Text with nothing in it is an error, since at least one schema must be present. Schemas then
// follow one another until the text ends, so whatever stands after an END_SCHEMA and its ';' has
// to open another schema: ParseSchema begins by expecting that word. The tables in tree_ are
// shared by the schemas of one text, which is why ParseSchema notes where its own part of them
// begins.
void Parser::ParseSyntax() {
  if (AtEnd()) Expected("SCHEMA");
  while (!AtEnd()) ParseSchema();
}

// Looks one token past the current one and consumes nothing, because a name may equally begin an
// expression or an attribute list. A caller that gets true takes the label from Cur().sym and then
// calls Next twice, for the name and for the ':'.
bool Parser::AtLabel() const {
  return IsName() && Peek().kind == Tok::kPunct && Peek().punct == ':';
}

// The record goes into the tree once the header is read and before the body, so that declarations
// can carry the schema's index; its ranges are filled in at END_SCHEMA, when the ends of the
// tables are known.
void Parser::ParseSchema() {
  Schema s;
  s.loc = Cur().loc;
  Expect(Word::SCHEMA);
  s.nameLoc = Cur().loc;
  s.name = ExpectName("a schema name");
  if (Cur().kind == Tok::kString) {
    std::string_view v = TextOf(Cur());
    // The token's text still has its delimiters, so the first and last characters are cut off: a
    // token of 5 characters gives substr(1, 3).
    s.version = AddString(std::string(v.substr(1, v.size() - 2)));
    Next();
  }
  Expect(';', "';' after the schema name");
  // Must be set before the body is read, as entities, types, constants, algorithms and subtype
  // constraints copy schema_ into their records.
  schema_ = static_cast<Id>(tree_.schemas.size());
  tree_.schemas.push_back(s);
  // The heights of the shared tables before the body. What the body appends lies in one run after
  // them, so a first index and a count describe it: with 10 entities before and 14 after, the
  // range is {10, 4}.
  const uint32_t firstInterface = static_cast<uint32_t>(tree_.interfaces.size());
  const uint32_t entities = static_cast<uint32_t>(tree_.entities.size());
  const uint32_t types = static_cast<uint32_t>(tree_.types.size());
  const uint32_t constants = static_cast<uint32_t>(tree_.constants.size());
  const uint32_t algorithms = static_cast<uint32_t>(tree_.algorithms.size());
  const uint32_t constraints = static_cast<uint32_t>(tree_.subtypeConstraints.size());
  // Interfaces are taken among the declarations too: schemas in use put
  // them there.
  while (!IsWord(Word::END_SCHEMA)) {
    if (Accept(Word::USE)) {
      ParseInterface(true);
    } else if (Accept(Word::REFERENCE)) {
      ParseInterface(false);
    } else if (IsWord(Word::RULE)) {
      // RULE is handled here and not in ParseDeclaration, which algorithm heads use as well; a
      // rule nested in a function is therefore refused.
      if (Skimming()) SkipAlgorithm();
      else ParseAlgorithm(AlgorithmKind::kRule, kNoId);
    } else if (!ParseDeclaration(kNoId)) {
      Expected("TYPE, ENTITY, FUNCTION, PROCEDURE, RULE, CONSTANT, USE, REFERENCE or END_SCHEMA");
    }
  }
  Next();
  Expect(';', "';' after END_SCHEMA");
  // The local s was copied into the table before the body was read, so the ranges have to go into
  // the stored record, looked up by index.
  Schema& done = tree_.schemas[schema_];
  // In the whole reading these ranges also take in what was declared inside functions, procedures
  // and rules, since nested declarations go to the same tables. A scope of kNoId marks the ones
  // that belong to the schema itself.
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
  // The caller has already consumed USE or REFERENCE and passes on which it was.
  Interface i;
  i.use = use;
  if (!Accept(Word::FROM)) Expected(use ? "FROM after USE" : "FROM after REFERENCE");
  i.loc = Cur().loc;
  i.schema = ExpectName("a schema name");
  // Without a parenthesised list the range of items stays empty. A written list needs at least one
  // name, so an empty range can only mean that no list was given.
  const uint32_t first = static_cast<uint32_t>(tree_.interfaceItems.size());
  if (Accept('(')) {
    do {
      InterfaceItem item;
      item.loc = Cur().loc;
      item.name = ExpectName("the name of an interfaced declaration");
      if (Accept(Word::AS)) item.alias = ExpectName("a name after AS");
      tree_.interfaceItems.push_back(item);
    } while (Accept(','));
    Expect(')', "',' or ')' in the interface list");
  }
  i.items = Range{first, static_cast<uint32_t>(tree_.interfaceItems.size() - first)};
  Expect(';', "';' ending the USE or REFERENCE clause");
  tree_.interfaces.push_back(i);
}

// Returns false with nothing consumed when the current word opens no declaration: ParseSchema then
// reports an error, while ParseAlgorithmHead takes it as the end of the head. The scope is the
// index of the enclosing algorithm, or kNoId at schema level. The tests for Skimming have to come
// before the plain ones for the same words, or the bodies would be parsed in the declarations
// reading too.
bool Parser::ParseDeclaration(Id scope) {
  if (IsWord(Word::ENTITY)) ParseEntity(scope);
  else if (IsWord(Word::TYPE)) ParseTypeDecl(scope);
  else if (Skimming() && (IsWord(Word::FUNCTION) || IsWord(Word::PROCEDURE) || IsWord(Word::SUBTYPE_CONSTRAINT)))
    SkipAlgorithm();
  else if (IsWord(Word::FUNCTION)) ParseAlgorithm(AlgorithmKind::kFunction, scope);
  else if (IsWord(Word::PROCEDURE)) ParseAlgorithm(AlgorithmKind::kProcedure, scope);
  else if (IsWord(Word::SUBTYPE_CONSTRAINT)) ParseSubtypeConstraint();
  else if (IsWord(Word::CONSTANT) && Skimming()) SkipConstantBlock();
  else if (IsWord(Word::CONSTANT)) ParseConstantBlock(scope);
  else return false;
  return true;
}

// CONSTANT { name : type := expression ; } END_CONSTANT ;
void Parser::ParseConstantBlock(Id scope) {
  Expect(Word::CONSTANT);
  // A block without constants is accepted, as the end word is tested before a name is asked for.
  while (!Accept(Word::END_CONSTANT)) {
    Constant c;
    c.loc = Cur().loc;
    c.name = ExpectName("a constant name or END_CONSTANT");
    Expect(':', "':'");
    c.type = ParseParameterType();
    if (!Accept(kAssign)) Expected("':='");
    c.expr = ParseExpression();
    Expect(';', "';' ending the constant");
    c.schema = schema_;
    // ParseAlgorithmHead compares this scope with its own index to find where an algorithm's
    // constants begin.
    c.scope = scope;
    tree_.constants.push_back(c);
  }
  Expect(';', "';' after END_CONSTANT");
}

// TYPE name = underlying_type ; [WHERE ...] END_TYPE ;
void Parser::ParseTypeDecl(Id scope) {
  TypeDecl t;
  // Two positions are kept, that of the keyword TYPE here and that of the name in nameLoc.
  t.loc = Cur().loc;
  Expect(Word::TYPE);
  t.nameLoc = Cur().loc;
  t.name = ExpectName("a type name");
  Expect('=', "'=' after the type name");
  t.type = ParseUnderlyingType();
  Expect(';', "';' after the underlying type");
  // The declarations reading jumps over the rules and leaves whereRules as it was initialised.
  // Both stop words are the same because a TYPE has no other clause after WHERE. The skip halts on
  // END_TYPE without consuming it, so the Expect below serves both readings.
  if (Skimming() && IsWord(Word::WHERE)) SkipToWord(Word::END_TYPE, Word::END_TYPE, "END_TYPE");
  else if (Accept(Word::WHERE)) t.whereRules = ParseWhereClause();
  Expect(Word::END_TYPE);
  Expect(';', "';' after END_TYPE");
  t.schema = schema_;
  t.scope = scope;
  tree_.types.push_back(t);
}

// The slot is taken before anything is read, because attributes record the entity's index as their
// owner. From then on the record is reached by index. The clauses come in a fixed order, explicit
// attributes, DERIVE, INVERSE, UNIQUE, WHERE; one out of place ends in an error.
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
  tree_.entities[id].nameLoc = Cur().loc;
  tree_.entities[id].name = ExpectName("an entity name");
  {
    // ParseSubsuper fills a local copy that is written back afterwards, so the reference it holds
    // while parsing does not point into the table. The position, schema, scope and name set above
    // travel with the copy and survive the write.
    Entity e = tree_.entities[id];
    ParseSubsuper(e);
    tree_.entities[id] = e;
  }
  if (!Accept(';'))
    Expected("ABSTRACT, SUPERTYPE, SUBTYPE or ';' in the header of entity " + UpperName(tree_.Name(tree_.entities[id].name)));
  // Explicit, derived and inverse attributes are appended one after the other to the same table
  // and form a single range in that order; the kind of an attribute tells them apart. Nothing read
  // between here and the end of the INVERSE clause may append attributes of another entity, or the
  // range would include them.
  const uint32_t first = static_cast<uint32_t>(tree_.attributes.size());
  ParseExplicitAttributes(id);
  if (Accept(Word::DERIVE)) ParseDeriveClause(id);
  if (Accept(Word::INVERSE)) ParseInverseClause(id);
  tree_.entities[id].attributes = Range{first, static_cast<uint32_t>(tree_.attributes.size() - first)};
  // UNIQUE may be followed by WHERE or by the end, so its skip stops at either, and the second
  // test then deals with a WHERE reached that way. END_ENTITY is left for the Expect below.
  if (Skimming()) {
    if (IsWord(Word::UNIQUE)) SkipToWord(Word::WHERE, Word::END_ENTITY, "END_ENTITY");
    if (IsWord(Word::WHERE)) SkipToWord(Word::END_ENTITY, Word::END_ENTITY, "END_ENTITY");
  } else {
    if (Accept(Word::UNIQUE)) ParseUniqueClause(id);
    if (Accept(Word::WHERE)) tree_.entities[id].whereRules = ParseWhereClause();
  }
  Expect(Word::END_ENTITY);
  Expect(';', "';' after END_ENTITY");
}

// ABSTRACT [SUPERTYPE [OF (expr)]], SUPERTYPE OF (expr) and SUBTYPE OF (e,
// ...), each at most once, in any order: schemas in use write SUBTYPE OF
// first too.
void Parser::ParseSubsuper(Entity& e) {
  // Serves both spellings: after ABSTRACT SUPERTYPE the OF may be missing, after a plain SUPERTYPE
  // it may not.
  auto supertypeOf = [&](bool required) {
    if (!IsWord(Word::OF)) {
      if (required) Expected("OF after SUPERTYPE");
      return;
    }
    Next();
    if (!IsPunct('(')) Expected("'(' after SUPERTYPE OF");
    Next();
    e.supertypeExpr = ParseSupertypeExpression();
    Expect(')', "')' closing SUPERTYPE OF");
  };
  // ABSTRACT sets the supertype flag too, so a later SUPERTYPE is not taken a second time. A
  // repeated clause matches no branch, the loop returns, and ParseEntity reports it where it wants
  // the ';'. ABSTRACT directly before SUBTYPE OF works, since the SUPERTYPE after ABSTRACT is
  // optional and the next turn of the loop takes SUBTYPE.
  bool supertype = false, subtype = false;
  for (;;) {
    if (!supertype && Accept(Word::ABSTRACT)) {
      e.abstract = true;
      supertype = true;
      if (Accept(Word::SUPERTYPE)) supertypeOf(false);
    } else if (!supertype && Accept(Word::SUPERTYPE)) {
      supertype = true;
      supertypeOf(true);
    } else if (!subtype && Accept(Word::SUBTYPE)) {
      subtype = true;
      if (!Accept(Word::OF)) Expected("OF after SUBTYPE");
      // The names are kept in the order written, as kName expressions and not as entity indices;
      // nothing is looked up here.
      e.supertypes = ParseNameList("'(' after SUBTYPE OF", "a name", "',' or ')' in the supertype list");
    } else {
      return;
    }
  }
}

// name | SELF\entity.attribute [RENAMED name]
void Parser::ParseAttributeDecl(Attribute& a, const char* what) {
  // The text passed in as what is used for the first name alone, and lists what else could stand
  // there, so that a misplaced token gets a message fit for the clause being read.
  a.loc = Cur().loc;
  if (Accept(Word::SELF)) {
    // For SELF\shape.label the base entity is shape, the base attribute is label and the name is
    // label as well. With RENAMED title behind it the name becomes title, and the base fields keep
    // what is being redeclared.
    a.redeclaration = true;
    Expect('\\', "'\\' after SELF");
    a.baseEntityLoc = Cur().loc;
    a.baseEntity = ExpectName("an entity name after SELF\\");
    Expect('.', "'.' after the entity of a redeclared attribute");
    a.baseAttributeLoc = Cur().loc;
    a.baseAttribute = ExpectName("an attribute name");
    a.name = a.baseAttribute;
    if (Accept(Word::RENAMED)) a.name = ExpectName("a name after RENAMED");
    return;
  }
  a.name = ExpectName(what);
}

// Entities without explicit attributes are fine: the loop ends at once on the first clause word or
// END_ENTITY. Other words are handed to ParseAttributeDecl, whose message names those
// alternatives.
void Parser::ParseExplicitAttributes(Id entity) {
  while (!IsWord(Word::DERIVE) && !IsWord(Word::INVERSE) && !IsWord(Word::UNIQUE) && !IsWord(Word::WHERE) &&
         !IsWord(Word::END_ENTITY)) {
    // Names come before their type, so the attributes are stored first and completed once the type
    // is known. In "a, b : OPTIONAL t;" the loop below gives both attributes the same flag and the
    // same type node index; a change to that node would show in both.
    const size_t first = tree_.attributes.size();
    do {
      Attribute a;
      a.owner = entity;
      ParseAttributeDecl(a, "an attribute name, DERIVE, INVERSE, UNIQUE, WHERE or END_ENTITY");
      tree_.attributes.push_back(a);
    } while (Accept(','));
    Expect(':', "',' or ':' after the attribute name");
    const bool optional = Accept(Word::OPTIONAL);
    const Id type = ParseInstantiableType("an attribute type");
    Expect(';', "';' after the attribute type");
    for (size_t i = first; i < tree_.attributes.size(); ++i) {
      tree_.attributes[i].optional = optional;
      tree_.attributes[i].type = type;
    }
  }
}

// DERIVE { attribute_decl : type := expression ; }
void Parser::ParseDeriveClause(Id entity) {
  // At least one attribute must follow DERIVE, as the end test comes after the first. The same
  // form of loop is used for INVERSE, UNIQUE and WHERE.
  do {
    Attribute a;
    a.kind = AttrKind::kDerived;
    a.owner = entity;
    ParseAttributeDecl(a, "a derived attribute, INVERSE, UNIQUE, WHERE or END_ENTITY");
    Expect(':', "':' after the derived attribute name");
    a.type = ParseInstantiableType("an attribute type");
    if (!Accept(kAssign)) Expected("':=' after the derived attribute type");
    // The skip stops before the ';', which the Expect below consumes in both readings. The
    // expression itself is not kept in the declarations reading.
    if (Skimming()) SkipExpressionTo(';', "';' ending the derived attribute");
    else a.expr = ParseExpression();
    Expect(';', "';' ending the derived attribute");
    tree_.attributes.push_back(a);
  } while (!IsWord(Word::INVERSE) && !IsWord(Word::UNIQUE) && !IsWord(Word::WHERE) && !IsWord(Word::END_ENTITY));
}

// INVERSE { attribute_decl : [SET|BAG [bounds] OF] entity FOR [entity.]attribute ; }
void Parser::ParseInverseClause(Id entity) {
  do {
    Attribute a;
    a.kind = AttrKind::kInverse;
    a.owner = entity;
    ParseAttributeDecl(a, "an inverse attribute, UNIQUE, WHERE or END_ENTITY");
    Expect(':', "':' after the inverse attribute name");
    // Taken before SET or BAG is consumed, so an aggregate's node points at its keyword, while the
    // entity inside it gets its own position from the lambda.
    const Location loc = Cur().loc;
    auto entityType = [&]() {
      const Location at = Cur().loc;
      const Symbol name = ExpectName("the entity of the inverse attribute");
      const Id t = NewType(TypeKind::kNamed, at);
      tree_.typeNodes[t].name = name;
      return t;
    };
    if (IsWord(Word::SET) || IsWord(Word::BAG)) {
      const Id t = NewType(IsWord(Word::SET) ? TypeKind::kSet : TypeKind::kBag, loc);
      Next();
      if (IsPunct('[')) {
        // The bounds are read into a copy, which is then put back. ParseBoundSpec writes through a
        // reference while it parses, and this way that reference is to a local and not to an
        // element of the table.
        TypeNode node = tree_.typeNodes[t];
        ParseBoundSpec(node, nullptr);
        tree_.typeNodes[t] = node;
      }
      if (!Accept(Word::OF)) Expected("OF after the aggregate bounds");
      // Reading the entity appends to typeNodes and may move its elements, so the aggregate's node
      // is looked up by index afterwards and no reference to it is held across the call.
      const Id element = entityType();
      tree_.typeNodes[t].element = element;
      a.type = t;
    } else {
      a.type = entityType();
    }
    if (!Accept(Word::FOR)) Expected("FOR after the inverse attribute's entity");
    // Whether this name is an entity or an attribute shows only at the next token. "FOR owner"
    // gives the attribute owner; "FOR item.owner" gives the entity item and the attribute owner.
    const Symbol first = ExpectName("an attribute name after FOR");
    if (Accept('.')) {
      a.inverseEntity = first;
      a.inverseAttribute = ExpectName("an attribute name");
    } else {
      a.inverseAttribute = first;
    }
    Expect(';', "';' after the inverse attribute");
    tree_.attributes.push_back(a);
  } while (!IsWord(Word::UNIQUE) && !IsWord(Word::WHERE) && !IsWord(Word::END_ENTITY));
}

// UNIQUE { [label :] attribute {, attribute} ; } with attribute = name | SELF\e.a
void Parser::ParseUniqueClause(Id entity) {
  const uint32_t first = static_cast<uint32_t>(tree_.uniqueRules.size());
  do {
    UniqueRule u;
    u.loc = Cur().loc;
    // Without the look ahead for ':' the first attribute of an unlabelled rule would be taken for
    // its label.
    if (AtLabel()) {
      u.label = Cur().sym;
      Next();
      Next();
    }
    // scratch_ is a stack shared by the list parsers. The mark remembers its height at the start
    // of this list, and EndList(mark) makes a range of what was pushed since, leaving entries of
    // an enclosing list alone.
    const size_t mark = scratch_.size();
    do {
      const Location loc = Cur().loc;
      Id x;
      // Builds the same chain as ParseQualifiers does for this text: kAttribute over kGroup over
      // kSelf, linked through a. The positions are those of SELF, the backslash and the dot.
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
Range Parser::ParseNameList(const char* open, const char* what, const char* close) {
  // Reads one or more names in parentheses as kName expressions, for the supertypes in SUBTYPE OF
  // and the populations of a RULE. The three texts are for the messages, so that an error speaks
  // of the clause the caller is in. An empty pair of parentheses is refused.
  Expect('(', open);
  const size_t mark = scratch_.size();
  do {
    const Location loc = Cur().loc;
    const Symbol name = ExpectName(what);
    const Id x = NewExpr(ExprKind::kName, loc);
    tree_.exprs[x].name = name;
    scratch_.push_back(x);
  } while (Accept(','));
  Expect(')', close);
  return EndList(mark);
}

// The caller has consumed WHERE and stores the returned range itself, since entities, types and
// rules keep their rules in the same table. The loop stops at the end word without consuming it
// and leaves it to the caller to check that it is the right one. It also stops at the end of the
// text, so that the caller's Expect reports the missing end word.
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
  // The three parts are optional but their order is fixed. What is left before the end word after
  // ABSTRACT SUPERTYPE and TOTAL_OVER is read as a supertype expression, so a misplaced part fails
  // there. In the declarations reading ParseDeclaration steps over the whole constraint.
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

// The slot is taken first so that declarations in the head can name this algorithm as their scope;
// a nested algorithm therefore has a higher index than the one around it. The record is built in a
// local and then stored, and after that it is changed by index.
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
  // Parameters are stored in the table that also holds local variables, so their range has to be
  // closed before the head is read. For a rule it is empty, and its entities go to populations
  // instead.
  const uint32_t params = static_cast<uint32_t>(tree_.variables.size());
  if (kind == AlgorithmKind::kRule) {
    Expect(Word::FOR);
    a.populations = ParseNameList("'(' after FOR", "an entity name");
  } else if (Accept('(')) {
    // The parentheses may be missing altogether, but an empty pair is refused because a parameter
    // name is expected after '('.
    ParseFormalParameters(kind == AlgorithmKind::kProcedure);
    Expect(')', "';' or ')'");
  }
  a.parameters = Range{params, static_cast<uint32_t>(tree_.variables.size() - params)};
  if (kind == AlgorithmKind::kFunction) {
    Expect(':', "':' and the result type");
    a.returnType = ParseParameterType();
  }
  Expect(';', "';'");
  // Has to happen before the head is parsed: ParseAlgorithmHead writes constants and locals into
  // the stored record, and copying the local over it later would wipe them out.
  tree_.algorithms[id] = a;
  ParseAlgorithmHead(id);
  const Word end = kind == AlgorithmKind::kFunction    ? Word::END_FUNCTION
                   : kind == AlgorithmKind::kProcedure ? Word::END_PROCEDURE
                                                       : Word::END_RULE;
  // A rule's statements end at WHERE or at its end word. Stopping at END_RULE as well lets the
  // Expect below report that the WHERE clause, which a rule must have, is not there.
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
  // The height of the constant table before the head. Constants of nested algorithms may be
  // appended after it, which is why the start is searched for further down.
  const uint32_t constants = static_cast<uint32_t>(tree_.constants.size());
  uint32_t locals = kNoId;
  for (;;) {
    if (IsWord(Word::LOCAL)) {
      // Set at the first LOCAL and not on entry, because functions nested before it put their
      // parameters and variables into the same table. A second LOCAL block keeps the first start.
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
  // Steps over constants whose scope is another algorithm. If nested functions added entries 5 and
  // 6 and this algorithm then added 7 and 8, the range is {7, 2}. Without constants of its own the
  // search runs to the end of the table and the range is empty.
  uint32_t firstConstant = constants;
  while (firstConstant < tree_.constants.size() && tree_.constants[firstConstant].scope != algorithm) ++firstConstant;
  a.constants = Range{firstConstant, static_cast<uint32_t>(tree_.constants.size() - firstConstant)};
  // No LOCAL block was seen, so the start is put at the end of the table and the count comes out
  // as 0.
  if (locals == kNoId) locals = static_cast<uint32_t>(tree_.variables.size());
  a.locals = Range{locals, static_cast<uint32_t>(tree_.variables.size() - locals)};
}

// name {, name} : type {; [VAR] name {, name} : type}
void Parser::ParseFormalParameters(bool allowVar) {
  do {
    // One VAR covers its whole group: "VAR a, b : INTEGER; c : REAL" marks a and b but not c. For
    // a function allowVar is false and the word is not consumed, so it reaches ExpectName as if it
    // were the parameter's name.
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
    // The type follows the names, so it is filled in for the whole group afterwards; the
    // parameters of a group share one type node.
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
    // In "a, b : INTEGER := 0;" both variables get the index of the same expression, just as they
    // share the type. Without ':=' it stays kNoId.
    Id init = kNoId;
    if (Accept(kAssign)) init = ParseExpression();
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
  // EXTENSIBLE and GENERIC_ENTITY are consumed here and passed on as flags, since the parsers
  // called start at ENUMERATION or SELECT. Enumerations and selects are reachable only through
  // this method, so they cannot be written directly as the type of an attribute or the element of
  // an aggregate.
  if (Accept(Word::EXTENSIBLE)) {
    if (IsWord(Word::ENUMERATION)) return ParseEnumerationType(true);
    const bool genericEntity = Accept(Word::GENERIC_ENTITY);
    if (!IsWord(Word::SELECT))
      Expected(genericEntity ? "SELECT after GENERIC_ENTITY" : "SELECT or ENUMERATION after EXTENSIBLE");
    return ParseSelectType(true, genericEntity);
  }
  if (IsWord(Word::ENUMERATION)) return ParseEnumerationType(false);
  if (IsWord(Word::SELECT)) return ParseSelectType(false, false);
  return ParseInstantiableType("a type");
}

// A list comes after OF or after BASED_ON name WITH; BASED_ON name alone has none. With EXTENSIBLE
// both may be missing, which leaves a type with neither items nor base.
Id Parser::ParseEnumerationType(bool extensible) {
  const Id t = NewType(TypeKind::kEnumeration, Cur().loc);
  Expect(Word::ENUMERATION);
  tree_.typeNodes[t].extensible = extensible;
  const char* open = "'(' after ENUMERATION OF";
  bool items = false;
  if (Accept(Word::OF)) {
    items = true;
  } else if (Accept(Word::BASED_ON)) {
    const Location loc = Cur().loc;
    // For an enumeration the name field holds the type it is based on, and the position moves from
    // the keyword to that name.
    tree_.typeNodes[t].name = ExpectName("a type name after BASED_ON");
    tree_.typeNodes[t].loc = loc;
    items = Accept(Word::WITH);
    open = "'(' after WITH";
  } else if (!extensible) {
    Expected("OF or BASED_ON after ENUMERATION");
  }
  if (items) {
    Expect('(', open);
    const size_t mark = scratch_.size();
    do {
      // Symbols go onto the stack here, not node indices as in the other lists. So items means
      // symbols for an enumeration and type nodes for a select, and the kind has to be checked
      // before reading it.
      scratch_.push_back(ExpectWord("a name"));
    } while (Accept(','));
    Expect(')', "',' or ')' in the enumeration list");
    tree_.typeNodes[t].items = EndList(mark);
  }
  return t;
}

Id Parser::ParseSelectType(bool extensible, bool genericEntity) {
  const Id t = NewType(TypeKind::kSelect, Cur().loc);
  Expect(Word::SELECT);
  tree_.typeNodes[t].extensible = extensible;
  tree_.typeNodes[t].genericEntity = genericEntity;
  const char* open = "'('";
  // Noted before BASED_ON is tried. If BASED_ON follows, the answer is replaced by whether WITH is
  // there; otherwise a '(' is needed unless the select is extensible.
  bool items = IsPunct('(');
  if (Accept(Word::BASED_ON)) {
    const Location loc = Cur().loc;
    tree_.typeNodes[t].name = ExpectName("a type name after BASED_ON");
    tree_.typeNodes[t].loc = loc;
    items = Accept(Word::WITH);
    open = "'(' after WITH";
  } else if (!items && !extensible) {
    Expected("'(' or BASED_ON after SELECT");
  }
  if (items) {
    Expect('(', open);
    const size_t mark = scratch_.size();
    do {
      // Items are kNamed nodes, so entities and declared types look alike at this stage.
      const Id item = ParseNamedType("a name");
      scratch_.push_back(item);
    } while (Accept(','));
    Expect(')', "',' or ')' in the select list");
    tree_.typeNodes[t].items = EndList(mark);
  }
  return t;
}

// The name is not looked up, so a type may be used before its declaration or come from another
// schema.
Id Parser::ParseNamedType(const char* what) {
  const Location loc = Cur().loc;
  const Symbol name = ExpectName(what);
  const Id t = NewType(TypeKind::kNamed, loc);
  tree_.typeNodes[t].name = name;
  return t;
}

// Returns kNoId and consumes nothing when the word is no simple type, so that ParseType can go on
// to try it as a name.
Id Parser::ParseSimpleType() {
  const Token& tok = Cur();
  // Symbols below Word::kCount are the reserved words; without this test the cast to Word below
  // would be made for ordinary names as well.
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
  // FIXED is looked for only behind a width, and not for REAL, whose number in parentheses is a
  // precision: STRING(20) FIXED sets width and fixed, REAL(6) the width alone.
  if ((kind == TypeKind::kString || kind == TypeKind::kBinary || kind == TypeKind::kReal) && Accept('(')) {
    const Id width = ParseWidth();
    tree_.typeNodes[t].width = width;
    if (kind != TypeKind::kReal) tree_.typeNodes[t].fixed = Accept(Word::FIXED);
  }
  return t;
}

// After the '(' of a width or precision, up to its ')' (consumed).
Id Parser::ParseWidth() {
  // ParseBound leaves its stop symbol unread, hence the Expect that follows.
  const Id width = ParseBound(')', "')' closing the width");
  Expect(')', "')' closing the width");
  return width;
}

// One bound, or a width, up to the symbol stop (not consumed). The
// declarations reading keeps an integer literal (signed, for bounds) and
// steps over anything else, which it keeps as `?`: a dictionary holds such
// a bound as open.
Id Parser::ParseBound(uint8_t stop, const char* what) {
  if (!Skimming()) return ParseExpression();
  const Location loc = Cur().loc;
  if (Accept('?')) return NewExpr(ExprKind::kIndeterminate, loc);
  // The sign is remembered apart from the digits, because the tree holds it as a unary node over
  // the literal.
  const bool sign = IsPunct('-') || IsPunct('+');
  const bool negative = IsPunct('-');
  if (sign) Next();
  if (Cur().kind == Tok::kInteger) {
    const Location at = Cur().loc;
    // Past INT32_MAX a dictionary keeps no bound either.
    int64_t v = 0;
    // Digits are added until the value reaches 2^31 and ignored from then on. A value below 2^31
    // times ten plus nine is far within 64 bits, so a literal of whatever length cannot overflow.
    // 2147483647 is kept; 2147483648 reaches the limit with its last digit and becomes
    // indeterminate below.
    for (char c : TextOf(Cur())) v = v < (int64_t{1} << 31) ? v * 10 + (c - '0') : v;
    Next();
    // A literal counts only if it is the whole bound. In "3 + n" the 3 is consumed, the stop
    // symbol does not follow, and the rest is skipped with the bound kept as indeterminate.
    if (IsPunct(stop)) {
      if (v >= (int64_t{1} << 31)) return NewExpr(ExprKind::kIndeterminate, loc);
      Id e = NewExpr(ExprKind::kInteger, at);
      tree_.exprs[e].integer = v;
      // Gives -1 the same shape as ParseSimpleFactor does, a kUnary over the integer 1, so readers
      // of the tree meet one form from either reading.
      if (sign) {
        const Id u = NewExpr(ExprKind::kUnary, loc);
        tree_.exprs[u].op = negative ? Op::kMinus : Op::kPlus;
        tree_.exprs[u].a = e;
        e = u;
      }
      return e;
    }
  }
  SkipExpressionTo(stop, what);
  return NewExpr(ExprKind::kIndeterminate, loc);
}

// A null required means that bounds may be missing, and t is then left as it was. Once '[' is
// there, both bounds have to be written.
void Parser::ParseBoundSpec(TypeNode& t, const char* required) {
  if (!IsPunct('[')) {
    if (required) Expected(required);
    return;
  }
  Next();
  t.lower = ParseBound(':', "':' between the bounds");
  Expect(':', "':' between the bounds");
  t.upper = ParseBound(']', "']' closing the bounds");
  Expect(']', "']' closing the bounds");
}

// ARRAY, LIST, BAG or SET. Bounds are optional but for the ARRAY of a
// declared type; general ones (of parameters) may leave them out too.
Id Parser::ParseAggregationType(bool general) {
  const Token& tok = Cur();
  TypeKind kind;
  switch (static_cast<Word>(tok.sym)) {
    case Word::ARRAY: kind = TypeKind::kArray; break;
    case Word::LIST: kind = TypeKind::kList; break;
    case Word::BAG: kind = TypeKind::kBag; break;
    // The caller has already made sure that the word is one of the four, so what remains is SET.
    default: kind = TypeKind::kSet; break;
  }
  // Kept in a local and appended after its element, which avoids a reference into a table that
  // grows meanwhile. Inner types thus come first: "LIST OF SET OF x" stores x, then the set, then
  // the list.
  TypeNode node;
  node.kind = kind;
  node.loc = tok.loc;
  Next();
  ParseBoundSpec(node, kind == TypeKind::kArray && !general ? "'[' after ARRAY" : nullptr);
  if (!Accept(Word::OF)) Expected("OF after the aggregate bounds");
  // The order matters: an array may have OPTIONAL and then UNIQUE, a list only UNIQUE. For BAG and
  // SET either word is left unread and is refused as an element type.
  if (kind == TypeKind::kArray) node.optional = Accept(Word::OPTIONAL);
  if (kind == TypeKind::kArray || kind == TypeKind::kList) node.unique = Accept(Word::UNIQUE);
  // Counts the aggregates around the element for the limit tested in ParseType, and must come back
  // down afterwards so that types standing side by side do not add up.
  ++typeNesting_;
  node.element = ParseType(general, "an element type");
  --typeNesting_;
  const Id t = static_cast<Id>(tree_.typeNodes.size());
  tree_.typeNodes.push_back(node);
  return t;
}

// The general form, for constants, parameters, locals and function results: it admits AGGREGATE,
// GENERIC and GENERIC_ENTITY and arrays without bounds.
Id Parser::ParseParameterType() { return ParseType(true, "a type"); }

// The form for attributes and declared types, in which those are refused. The flag is handed down
// to the element types too.
Id Parser::ParseInstantiableType(const char* what) { return ParseType(false, what); }

Id Parser::ParseType(bool general, const char* what) {
  DepthGuard guard(*this);
  // The comparison is strict, so exactly kMaxTypeNesting aggregates around a type are still
  // accepted and one more is reported.
  if (typeNesting_ > kMaxTypeNesting)
    Fault(Cur().loc, "expected at most " + std::to_string(kMaxTypeNesting) + " nested aggregate types, found more");
  const Token& tok = Cur();
  if (tok.kind != Tok::kWord) Expected(what);
  if (tok.sym < Sym(Word::kCount)) {
    switch (static_cast<Word>(tok.sym)) {
      case Word::ARRAY: case Word::LIST: case Word::BAG: case Word::SET:
        return ParseAggregationType(general);
      case Word::AGGREGATE: case Word::GENERIC: case Word::GENERIC_ENTITY: {
        if (!general) Expected(what);
        const TypeKind kind = tok.sym == Sym(Word::AGGREGATE) ? TypeKind::kAggregate
                              : tok.sym == Sym(Word::GENERIC) ? TypeKind::kGeneric
                                                              : TypeKind::kGenericEntity;
        const Id t = NewType(kind, tok.loc);
        Next();
        // The label after ':' is kept in the name field of the node.
        if (Accept(':')) tree_.typeNodes[t].name = ExpectName("a type label");
        if (kind == TypeKind::kAggregate) {
          Expect(Word::OF);
          const Id element = ParseParameterType();
          tree_.typeNodes[t].element = element;
        }
        return t;
      }
      default: {
        // Reserved words that are no type fall through to ParseNamedType, whose ExpectName gives
        // the message in what.
        const Id simple = ParseSimpleType();
        if (simple != kNoId) return simple;
      }
    }
  }
  return ParseNamedType(what);
}

}  // namespace express
