// Scopes, innermost first: the variables of the code being resolved (QUERY,
// ALIAS and REPEAT variables, parameters, locals, an algorithm's constants
// and nested declarations, a rule's populations), then the attributes of
// the entity (inherited ones through SUBTYPE OF), then the schema's
// declarations (its own and those it interfaces), then enumeration items
// written without their type, then the built-ins.
#include "express/resolver.h"

#include <unordered_map>

namespace express {

namespace {

// An entry can be a variable, a nested declaration or a rule's population; ref.kind tells which.
// The type is kNoId for the last two and also for QUERY and REPEAT variables, so qualifiers on
// those fall back to a lookup by name.
struct LocalName {
  Symbol name;
  Ref ref;
  Id type;  // TypeNode of a variable, when known
};

// Run first builds the scope of each schema, then copies interfaced names between scopes, then
// resolves supertypes, and only then walks the code. The walk writes each Ref into the tree node
// it belongs to. Lookups depend on three pieces of moving state: schema_ picks the global scope,
// entity_ the attributes that may be named bare, and locals_ the inner names. Whoever changes one
// of them for a nested piece of code has to put it back afterwards.
class Resolver {
 public:
  Resolver(Tree& tree, std::vector<Diagnostic>& errors) : t_(tree), errors_(errors) {}

  void Run();

 private:
  // ---- scopes
  void BuildSchemaScope(Id schema);
  void ImportInterfaces(Id schema);
  void Declare(Id schema, Symbol name, Ref ref, Location loc);
  Ref LookupSchema(Symbol name) const;
  Ref LookupEnumItem(Symbol name) const;
  const LocalName* LookupLocal(Symbol name) const;
  Ref LookupName(Symbol name, Id* type) const;
  Id FindAttribute(Id entity, Symbol name) const;
  Id FindAttributeFrom(Id entity, Symbol name, int depth) const;
  Ref EnumItemRef(Id typeDecl, Symbol item, int depth) const;

  // ---- walking
  void ResolveEntitySupertypes(Id entity);
  void ResolveEntity(Id entity);
  void ResolveTypeDecl(Id type);
  void ResolveAlgorithm(Id algorithm);
  void ResolveSubtypeConstraint(Id constraint);
  void ResolveNestedDeclarations(Id algorithm);
  void ResolveNestedAlgorithms(Id algorithm);
  void ResolveType(Id typeNode);
  void ResolveTypeLabels(Id typeNode, Id algorithm, std::vector<Symbol>& labels, bool declare);
  void ResolveExpr(Id expr);
  void ResolveName(Expr& x);
  void ResolveCall(Expr& x);
  void ResolveAttributeQualifier(Expr& x);
  void ResolveStmt(Id stmt);
  void ResolveStmts(Range r);
  void ResolveRules(Range rules);
  void ResolveEntityRefExpr(Id expr);
  Id StaticEntity(Id expr) const;
  Id EntityOfType(Id typeNode) const;

  // ---- frames
  uint32_t PushVariable(Symbol name, Id type);
  // Drops the innermost names only. Slots are counted apart from names, so a caller that wants the
  // slots reused must also restore nextSlot_.
  void PopTo(size_t mark) { locals_.resize(mark); }
  // Overwrites all three frame fields without saving them. Callers that can run inside another
  // algorithm's walk keep copies first and restore them at the end.
  void BeginFrame(Id owner) {
    frameOwner_ = owner;
    nextSlot_ = 0;
    frameSize_ = 0;
  }

  void Error(Location loc, std::string message) { errors_.push_back(Diagnostic{t_.source, loc, std::move(message)}); }
  std::string Quoted(Symbol s) const { return "'" + t_.Name(s) + "'"; }

  Tree& t_;
  std::vector<Diagnostic>& errors_;
  // Must be set before any lookup, because it indexes the per-schema tables; Run sets it for each
  // schema in turn.
  Id schema_ = kNoId;
  Id entity_ = kNoId;  // the entity whose code is being resolved
  // Indexed by schema id. Holds the schema's own top-level declarations and the interfaced ones,
  // but not those nested in algorithms, which go on locals_.
  std::vector<std::unordered_map<Symbol, Ref>> schemaScopes_;
  // Kept apart from schemaScopes_ because items rank below every declaration, and because two
  // enumerations may share an item name without that being a duplicate declaration.
  std::vector<std::unordered_map<Symbol, Ref>> enumItems_;
  std::vector<std::vector<bool>> attributeNames_;  // per schema, by symbol: some entity has it
  // A stack: the end is the innermost scope, and each construct cuts it back to the size it found.
  std::vector<LocalName> locals_;
  // Per algorithm, the declarations nested in it, so that each algorithm
  // finds its own without going over the schema's.
  std::vector<std::vector<Ref>> nested_;
  // The algorithm whose frame receives new variables; kNoId while the code of an entity, a type or
  // a schema constant is resolved.
  Id frameOwner_ = kNoId;
  // The next free slot. It goes down again when a QUERY, ALIAS or REPEAT ends, whereas frameSize_
  // keeps the highest value reached.
  uint32_t nextSlot_ = 0;
  uint32_t frameSize_ = 0;
};

// ------------------------------------------------------------------ scopes

void Resolver::Declare(Id schema, Symbol name, Ref ref, Location loc) {
  // The first declaration of a name stays in the scope; a later one is reported and is not
  // reachable by that name.
  auto [it, added] = schemaScopes_[schema].emplace(name, ref);
  if (!added) {
    Error(loc, Quoted(name) + " is declared twice in schema " + Quoted(t_.schemas[schema].name));
  }
}

void Resolver::BuildSchemaScope(Id s) {
  const Schema& schema = t_.schemas[s];
  auto& items = enumItems_[s];
  for (uint32_t i = 0; i < schema.entities.count; ++i) {
    const Id e = schema.entities.first + i;
    // A declaration with a scope belongs to an algorithm. It must not be visible schema-wide, so
    // it is left to nested_ here and in the loops below.
    if (t_.entities[e].scope == kNoId) Declare(s, t_.entities[e].name, Ref{RefKind::kEntity, e, kNoId}, t_.entities[e].loc);
  }
  for (uint32_t i = 0; i < schema.types.count; ++i) {
    const Id d = schema.types.first + i;
    const TypeDecl& decl = t_.types[d];
    if (decl.scope != kNoId) continue;
    Declare(s, decl.name, Ref{RefKind::kType, d, kNoId}, decl.loc);
    // Each item is entered as the type's id and the item's position, so the third item of an
    // enumeration gets index 2. When two enumerations list the same name, emplace keeps the one
    // entered first; the other item is reached by writing its type.
    const TypeNode& node = t_.typeNodes[decl.type];
    if (node.kind == TypeKind::kEnumeration)
      for (uint32_t k = 0; k < node.items.count; ++k) items.emplace(t_.lists[node.items.first + k], Ref{RefKind::kEnumItem, d, k});
  }
  for (uint32_t i = 0; i < schema.constants.count; ++i) {
    const Id c = schema.constants.first + i;
    if (t_.constants[c].scope == kNoId) Declare(s, t_.constants[c].name, Ref{RefKind::kConstant, c, kNoId}, t_.constants[c].loc);
  }
  for (uint32_t i = 0; i < schema.algorithms.count; ++i) {
    const Id a = schema.algorithms.first + i;
    const Algorithm& alg = t_.algorithms[a];
    if (alg.scope != kNoId) continue;
    const RefKind kind = alg.kind == AlgorithmKind::kFunction    ? RefKind::kFunction
                         : alg.kind == AlgorithmKind::kProcedure ? RefKind::kProcedure
                                                                 : RefKind::kRule;
    Declare(s, alg.name, Ref{kind, a, kNoId}, alg.loc);
  }
  for (uint32_t i = 0; i < schema.subtypeConstraints.count; ++i) {
    const Id c = schema.subtypeConstraints.first + i;
    Declare(s, t_.subtypeConstraints[c].name, Ref{RefKind::kSubtypeConstraint, c, kNoId}, t_.subtypeConstraints[c].loc);
  }
}

void Resolver::ImportInterfaces(Id s) {
  const Schema& schema = t_.schemas[s];
  for (uint32_t i = 0; i < schema.interfaces.count; ++i) {
    Interface& in = t_.interfaces[schema.interfaces.first + i];
    Id from = kNoId;
    for (Id k = 0; k < t_.schemas.size(); ++k)
      if (t_.schemas[k].name == in.schema) from = k;
    // Refusing the schema itself also protects the loops below: they insert into the scope of s
    // while iterating over that of the other schema, and inserting into the same unordered_map
    // could invalidate the iterators.
    if (from == kNoId || from == s) {
      Error(in.loc, from == s ? "schema " + Quoted(in.schema) + " interfaces itself"
                              : "no schema named " + Quoted(in.schema) + " in this text");
      continue;
    }
    in.schemaRef = Ref{RefKind::kSchema, from, kNoId};
    const auto& source = schemaScopes_[from];
    // An interface without an item list brings in everything the other schema's scope holds. Since
    // emplace never replaces an entry, the schema's own declarations win over interfaced ones, and
    // no duplicate is reported.
    if (in.items.count == 0) {
      for (const auto& [name, ref] : source) schemaScopes_[s].emplace(name, ref);
      for (const auto& [name, ref] : enumItems_[from]) enumItems_[s].emplace(name, ref);
      continue;
    }
    for (uint32_t k = 0; k < in.items.count; ++k) {
      InterfaceItem& item = t_.interfaceItems[in.items.first + k];
      auto it = source.find(item.name);
      if (it == source.end()) {
        Error(item.loc, "schema " + Quoted(in.schema) + " declares no " + Quoted(item.name));
        continue;
      }
      // The item keeps its Ref even when the name is already taken in the importing scope and the
      // emplace below does nothing.
      item.ref = it->second;
      // With an alias only the alias becomes visible, not the original name.
      schemaScopes_[s].emplace(item.alias != kNoSymbol ? item.alias : item.name, it->second);
      // Naming an enumeration type also makes its bare items visible. They keep their own names
      // even if the type is renamed, and the Ref points to the type in the schema that declares
      // it.
      if (it->second.kind == RefKind::kType) {
        const TypeNode& node = t_.typeNodes[t_.types[it->second.decl].type];
        if (node.kind == TypeKind::kEnumeration)
          for (uint32_t j = 0; j < node.items.count; ++j)
            enumItems_[s].emplace(t_.lists[node.items.first + j], Ref{RefKind::kEnumItem, it->second.decl, j});
      }
    }
  }
}

Ref Resolver::LookupSchema(Symbol name) const {
  // Uses find rather than the map's operator[], which would add an empty entry for every name that
  // is looked up and missing. A default Ref stands for not found, and callers test it as
  // kUnresolved.
  const auto& scope = schemaScopes_[schema_];
  auto it = scope.find(name);
  return it == scope.end() ? Ref{} : it->second;
}

Ref Resolver::LookupEnumItem(Symbol name) const {
  const auto& items = enumItems_[schema_];
  auto it = items.find(name);
  return it == items.end() ? Ref{} : it->second;
}

// The pointer leads into locals_, so it must not be kept across a push or a pop.
const LocalName* Resolver::LookupLocal(Symbol name) const {
  // Goes from the end so that the innermost of several equal names wins. The test and decrement in
  // one step let the unsigned index reach 0 without wrapping round.
  for (size_t i = locals_.size(); i-- > 0;)
    if (locals_[i].name == name) return &locals_[i];
  return nullptr;
}

// The attribute of that name of the entity or of one of its supertypes.
Id Resolver::FindAttribute(Id entity, Symbol name) const { return FindAttributeFrom(entity, name, 0); }

// The entity's own attributes are tried before its supertypes, and these in the order written,
// depth first. So a redeclared attribute is found in its nearest place. This works only after
// ResolveEntitySupertypes has filled the refs of the supertype expressions.
Id Resolver::FindAttributeFrom(Id entity, Symbol name, int depth) const {
  if (entity == kNoId || depth > 64) return kNoId;  // a SUBTYPE OF cycle ends here
  const Entity& e = t_.entities[entity];
  for (uint32_t i = 0; i < e.attributes.count; ++i)
    if (t_.attributes[e.attributes.first + i].name == name) return e.attributes.first + i;
  for (uint32_t i = 0; i < e.supertypes.count; ++i) {
    const Expr& super = t_.exprs[t_.lists[e.supertypes.first + i]];
    // A supertype that did not resolve has already been reported; it is passed over so that the
    // other supertypes are still searched.
    if (super.ref.kind != RefKind::kEntity) continue;
    const Id found = FindAttributeFrom(super.ref.decl, name, depth + 1);
    if (found != kNoId) return found;
  }
  return kNoId;
}

Ref Resolver::LookupName(Symbol name, Id* type) const {
  *type = kNoId;
  // The order of the steps is the hiding rule: a local hides an attribute, an attribute hides a
  // schema declaration, and that hides a bare enumeration item. Built-ins are left to ResolveName.
  if (const LocalName* local = LookupLocal(name)) {
    *type = local->type;
    return local->ref;
  }
  if (entity_ != kNoId) {
    const Id attr = FindAttribute(entity_, name);
    if (attr != kNoId) {
      *type = t_.attributes[attr].type;
      // The Ref carries the entity that declares the attribute, which for an inherited one is a
      // supertype and not entity_.
      return Ref{RefKind::kAttribute, t_.attributes[attr].owner, attr};
    }
  }
  Ref r = LookupSchema(name);
  if (r.kind != RefKind::kUnresolved) return r;
  return LookupEnumItem(name);
}

// The item in the enumeration or up its BASED_ON chain: the type that
// lists it and its position there.
Ref Resolver::EnumItemRef(Id typeDecl, Symbol item, int depth) const {
  if (depth > 64) return Ref{};
  const TypeNode& node = t_.typeNodes[t_.types[typeDecl].type];
  if (node.kind != TypeKind::kEnumeration) return Ref{};
  // The position counts within the type that lists the item, not across the chain. If b is based
  // on a, a lists (x, y) and b lists (z), then b.z gives type b with index 0 and b.y gives type a
  // with index 1.
  for (uint32_t k = 0; k < node.items.count; ++k)
    if (t_.lists[node.items.first + k] == item) return Ref{RefKind::kEnumItem, typeDecl, k};
  if (node.ref.kind == RefKind::kType) return EnumItemRef(node.ref.decl, item, depth + 1);
  return Ref{};
}

// ------------------------------------------------------------------ frames

uint32_t Resolver::PushVariable(Symbol name, Id type) {
  // With two parameters in slots 0 and 1 and a local in slot 2, two QUERYs one after the other
  // both get slot 3 and the frame size is 4. If one QUERY lies inside the other they get 3 and 4,
  // and the size is 5.
  const uint32_t slot = nextSlot_++;
  if (nextSlot_ > frameSize_) frameSize_ = nextSlot_;
  // The owner stored with the slot keeps outer variables apart: code in a nested algorithm that
  // names a variable of the enclosing one gets the enclosing algorithm's id, not its own.
  locals_.push_back(LocalName{name, Ref{RefKind::kVariable, frameOwner_, slot}, type});
  return slot;
}

// ------------------------------------------------------------------ walking

void Resolver::Run() {
  schemaScopes_.resize(t_.schemas.size());
  enumItems_.resize(t_.schemas.size());
  attributeNames_.resize(t_.schemas.size());
  nested_.resize(t_.algorithms.size());
  // A declaration's scope is the id of the algorithm that contains it, which is what nested_ is
  // indexed by.
  for (Id i = 0; i < t_.types.size(); ++i)
    if (t_.types[i].scope != kNoId) nested_[t_.types[i].scope].push_back(Ref{RefKind::kType, i, kNoId});
  for (Id i = 0; i < t_.entities.size(); ++i)
    if (t_.entities[i].scope != kNoId) nested_[t_.entities[i].scope].push_back(Ref{RefKind::kEntity, i, kNoId});
  for (Id i = 0; i < t_.algorithms.size(); ++i)
    if (t_.algorithms[i].scope != kNoId) {
      const AlgorithmKind k = t_.algorithms[i].kind;
      const RefKind kind = k == AlgorithmKind::kFunction ? RefKind::kFunction : k == AlgorithmKind::kProcedure ? RefKind::kProcedure : RefKind::kRule;
      nested_[t_.algorithms[i].scope].push_back(Ref{kind, i, kNoId});
    }
  for (Id i = 0; i < t_.constants.size(); ++i)
    if (t_.constants[i].scope != kNoId) nested_[t_.constants[i].scope].push_back(Ref{RefKind::kConstant, i, kNoId});
  // The scopes of all schemas must exist before the first import, since a schema may interface one
  // that comes later in the text.
  for (Id s = 0; s < t_.schemas.size(); ++s) BuildSchemaScope(s);
  for (Id s = 0; s < t_.schemas.size(); ++s) ImportInterfaces(s);
  // Supertypes of all schemas are resolved before any other code, because FindAttribute climbs
  // through them and may cross into a schema whose turn has not come yet.
  for (Id s = 0; s < t_.schemas.size(); ++s) {
    schema_ = s;
    const Schema& schema = t_.schemas[s];
    for (uint32_t i = 0; i < schema.entities.count; ++i)
      if (t_.entities[schema.entities.first + i].scope == kNoId) ResolveEntitySupertypes(schema.entities.first + i);
  }
  // Which names are some entity's attribute, for attribute qualifiers whose
  // operand has no entity type that can be told before evaluation.
  for (Id s = 0; s < t_.schemas.size(); ++s) {
    auto& names = attributeNames_[s];
    // One flag per symbol, so that a symbol can be used directly as the index.
    names.assign(t_.symbols.size(), false);
    // Covers the entities visible by name, interfaced ones among them. The loop after it adds the
    // schema's own entities again, because those nested in algorithms are not in the scope map.
    for (const auto& [name, ref] : schemaScopes_[s]) {
      if (ref.kind != RefKind::kEntity) continue;
      const Entity& e = t_.entities[ref.decl];
      for (uint32_t i = 0; i < e.attributes.count; ++i) names[t_.attributes[e.attributes.first + i].name] = true;
    }
    const Schema& schema = t_.schemas[s];
    for (uint32_t i = 0; i < schema.entities.count; ++i) {
      const Entity& e = t_.entities[schema.entities.first + i];
      for (uint32_t k = 0; k < e.attributes.count; ++k) names[t_.attributes[e.attributes.first + k].name] = true;
    }
  }
  for (Id s = 0; s < t_.schemas.size(); ++s) {
    schema_ = s;
    const Schema& schema = t_.schemas[s];
    // Types go first: EnumItemRef follows BASED_ON through the ref that ResolveType stores, and
    // the schema's entities, constants and algorithms may write items with their type.
    for (uint32_t i = 0; i < schema.types.count; ++i)
      if (t_.types[schema.types.first + i].scope == kNoId) ResolveTypeDecl(schema.types.first + i);
    for (uint32_t i = 0; i < schema.entities.count; ++i)
      if (t_.entities[schema.entities.first + i].scope == kNoId) ResolveEntity(schema.entities.first + i);
    for (uint32_t i = 0; i < schema.constants.count; ++i) {
      Constant& c = t_.constants[schema.constants.first + i];
      if (c.scope != kNoId) continue;
      // Each constant starts again at slot 0, with no owner, for the QUERY variables in its
      // expression.
      BeginFrame(kNoId);
      ResolveType(c.type);
      ResolveExpr(c.expr);
    }
    for (uint32_t i = 0; i < schema.subtypeConstraints.count; ++i) ResolveSubtypeConstraint(schema.subtypeConstraints.first + i);
    for (uint32_t i = 0; i < schema.algorithms.count; ++i)
      if (t_.algorithms[schema.algorithms.first + i].scope == kNoId) ResolveAlgorithm(schema.algorithms.first + i);
  }
}

void Resolver::ResolveEntityRefExpr(Id expr) {
  Expr& x = t_.exprs[expr];
  // The locals are asked first so that an entity nested in an algorithm can be found. Attributes
  // and enumeration items are not considered, since only an entity will do here.
  const LocalName* local = LookupLocal(x.name);
  const Ref r = local ? local->ref : LookupSchema(x.name);
  if (r.kind == RefKind::kEntity) {
    x.ref = r;
    return;
  }
  Error(x.loc, r.kind == RefKind::kUnresolved ? "no entity named " + Quoted(x.name) : Quoted(x.name) + " is not an entity");
}

void Resolver::ResolveEntitySupertypes(Id entity) {
  const Entity& e = t_.entities[entity];
  for (uint32_t i = 0; i < e.supertypes.count; ++i) ResolveEntityRefExpr(t_.lists[e.supertypes.first + i]);
}

void Resolver::ResolveRules(Range rules) {
  for (uint32_t i = 0; i < rules.count; ++i) ResolveExpr(t_.domainRules[rules.first + i].expr);
}

void Resolver::ResolveEntity(Id entity) {
  const Id saved = entity_;
  // From here bare names may mean attributes of this entity, and SELF has it as its static type.
  entity_ = entity;
  const size_t mark = locals_.size();
  const Id savedOwner = frameOwner_;
  const uint32_t savedNext = nextSlot_, savedSize = frameSize_;
  // One frame serves all the expressions and rules of the entity. Each of them gives its slots
  // back, so the size becomes the largest need: if one rule nests two QUERYs and the others have
  // one at most, it is 2.
  BeginFrame(kNoId);
  const Entity e = t_.entities[entity];
  if (e.supertypeExpr != kNoId) ResolveExpr(e.supertypeExpr);
  for (uint32_t i = 0; i < e.attributes.count; ++i) {
    Attribute& a = t_.attributes[e.attributes.first + i];
    ResolveType(a.type);
    if (a.redeclaration) {
      // The redeclaration names an entity and an attribute. The search starts at that entity but
      // may end in one of its supertypes, and baseRef then names that supertype as the owner.
      const Ref base = LookupSchema(a.baseEntity);
      if (base.kind != RefKind::kEntity) {
        Error(a.loc, "no entity named " + Quoted(a.baseEntity));
      } else {
        const Id attr = FindAttribute(base.decl, a.baseAttribute);
        if (attr == kNoId) Error(a.loc, "entity " + Quoted(a.baseEntity) + " has no attribute " + Quoted(a.baseAttribute));
        else a.baseRef = Ref{RefKind::kAttribute, t_.attributes[attr].owner, attr};
      }
    }
    if (a.kind == AttrKind::kInverse) {
      const TypeNode& type = t_.typeNodes[a.type];
      // The type of an inverse attribute is either an entity itself or an aggregate of one; in the
      // second case the entity is in the element type.
      const Id target = EntityOfType(type.kind == TypeKind::kNamed ? a.type : type.element);
      Id owner = target;
      // An entity named explicitly replaces the one taken from the type. If it is unknown, owner
      // becomes kNoId, so the attribute is not searched for and only one error results.
      if (a.inverseEntity != kNoSymbol) {
        const Ref r = LookupSchema(a.inverseEntity);
        owner = r.kind == RefKind::kEntity ? r.decl : kNoId;
        if (owner == kNoId) Error(a.loc, "no entity named " + Quoted(a.inverseEntity));
      }
      if (owner != kNoId) {
        const Id attr = FindAttribute(owner, a.inverseAttribute);
        if (attr == kNoId) Error(a.loc, "entity " + Quoted(t_.entities[owner].name) + " has no attribute " + Quoted(a.inverseAttribute));
        else a.inverseRef = Ref{RefKind::kAttribute, t_.attributes[attr].owner, attr};
      }
    }
    if (a.expr != kNoId) ResolveExpr(a.expr);
  }
  for (uint32_t i = 0; i < e.uniqueRules.count; ++i) {
    const UniqueRule& u = t_.uniqueRules[e.uniqueRules.first + i];
    for (uint32_t k = 0; k < u.attributes.count; ++k) {
      const Id id = t_.lists[u.attributes.first + k];
      Expr& x = t_.exprs[id];
      // A bare name in a unique rule has to be an attribute of the entity or inherited by it. It
      // bypasses ResolveName, where a local or a schema declaration of that name would also be
      // accepted.
      if (x.kind == ExprKind::kName) {
        const Id attr = FindAttribute(entity, x.name);
        if (attr == kNoId) Error(x.loc, "entity " + Quoted(e.name) + " has no attribute " + Quoted(x.name));
        else x.ref = Ref{RefKind::kAttribute, t_.attributes[attr].owner, attr};
      } else {
        ResolveExpr(id);
      }
    }
  }
  ResolveRules(e.whereRules);
  // The size goes to the tree's entity because e is a copy. It must be read before the caller's
  // frame values are put back below.
  t_.entities[entity].frameSize = frameSize_;
  PopTo(mark);
  frameOwner_ = savedOwner;
  nextSlot_ = savedNext;
  frameSize_ = savedSize;
  entity_ = saved;
}

void Resolver::ResolveTypeDecl(Id type) {
  const Id saved = entity_;
  // A type's rules have no attributes to name bare, so none may leak in from an entity being
  // resolved. SELF then has no static entity, and its qualifiers are looked up by name.
  entity_ = kNoId;
  const Id savedOwner = frameOwner_;
  const uint32_t savedNext = nextSlot_, savedSize = frameSize_;
  BeginFrame(kNoId);
  const TypeDecl d = t_.types[type];
  ResolveType(d.type);
  ResolveRules(d.whereRules);
  t_.types[type].frameSize = frameSize_;
  frameOwner_ = savedOwner;
  nextSlot_ = savedNext;
  frameSize_ = savedSize;
  entity_ = saved;
}

void Resolver::ResolveSubtypeConstraint(Id constraint) {
  SubtypeConstraint& c = t_.subtypeConstraints[constraint];
  const Ref r = LookupSchema(c.entity);
  if (r.kind == RefKind::kEntity) c.entityRef = r;
  else Error(c.loc, "no entity named " + Quoted(c.entity));
  // The entities listed in totalOver and the supertype expression are resolved even when the
  // constrained entity is unknown, so their own errors are reported too.
  const SubtypeConstraint copy = c;
  for (uint32_t i = 0; i < copy.totalOver.count; ++i) ResolveEntityRefExpr(t_.lists[copy.totalOver.first + i]);
  if (copy.supertypeExpr != kNoId) ResolveExpr(copy.supertypeExpr);
}

void Resolver::ResolveNestedDeclarations(Id algorithm) {
  const std::vector<Ref>& nested = nested_[algorithm];
  if (nested.empty()) return;
  // Names first, so that nested declarations may use each other.
  for (const Ref& r : nested) {
    Symbol name = kNoSymbol;
    switch (r.kind) {
      case RefKind::kType: name = t_.types[r.decl].name; break;
      case RefKind::kEntity: name = t_.entities[r.decl].name; break;
      case RefKind::kConstant: name = t_.constants[r.decl].name; break;
      default: name = t_.algorithms[r.decl].name; break;
    }
    locals_.push_back(LocalName{name, r, kNoId});
  }
  // The same order as in Run: supertypes before anything that searches for attributes. Nested
  // constants get only their names here; ResolveAlgorithm resolves their types and expressions.
  for (const Ref& r : nested)
    if (r.kind == RefKind::kEntity) ResolveEntitySupertypes(r.decl);
  for (const Ref& r : nested)
    if (r.kind == RefKind::kType) ResolveTypeDecl(r.decl);
  for (const Ref& r : nested)
    if (r.kind == RefKind::kEntity) ResolveEntity(r.decl);
}

// After the enclosing algorithm's locals: nested algorithms see those as
// they see its parameters.
void Resolver::ResolveNestedAlgorithms(Id algorithm) {
  for (const Ref& r : nested_[algorithm])
    if (r.kind == RefKind::kFunction || r.kind == RefKind::kProcedure || r.kind == RefKind::kRule) ResolveAlgorithm(r.decl);
}

void Resolver::ResolveAlgorithm(Id algorithm) {
  const Id savedEntity = entity_;
  // An algorithm does not see the attributes of an entity, so bare names skip that step of
  // LookupName.
  entity_ = kNoId;
  const size_t mark = locals_.size();
  const Id savedOwner = frameOwner_;
  const uint32_t savedNext = nextSlot_, savedSize = frameSize_;
  BeginFrame(algorithm);
  const Algorithm a = t_.algorithms[algorithm];
  for (uint32_t i = 0; i < a.populations.count; ++i) {
    const Id id = t_.lists[a.populations.first + i];
    ResolveEntityRefExpr(id);
    Expr& x = t_.exprs[id];
    // A population goes in under the entity's name, with its position in the rule's list as index.
    // An entity that did not resolve is left out, but the positions of the others do not shift.
    if (x.ref.kind == RefKind::kEntity)
      locals_.push_back(LocalName{x.name, Ref{RefKind::kPopulation, x.ref.decl, i}, kNoId});
  }
  // A parameter's type is resolved before its name is pushed. Parameters take the first slots in
  // order, so the i-th one has slot i.
  for (uint32_t i = 0; i < a.parameters.count; ++i) {
    Variable& v = t_.variables[a.parameters.first + i];
    ResolveType(v.type);
    v.slot = PushVariable(v.name, v.type);
  }
  if (a.returnType != kNoId) ResolveType(a.returnType);
  // The labels of GENERIC and AGGREGATE are declared by the parameters and
  // used by the result and the locals.
  std::vector<Symbol> labels;
  for (uint32_t i = 0; i < a.parameters.count; ++i)
    ResolveTypeLabels(t_.variables[a.parameters.first + i].type, algorithm, labels, true);
  ResolveTypeLabels(a.returnType, algorithm, labels, false);
  for (uint32_t i = 0; i < a.locals.count; ++i) ResolveTypeLabels(t_.variables[a.locals.first + i].type, algorithm, labels, false);
  // Comes after the parameters, which nested declarations may use, and before the constants and
  // locals, whose types may name nested types and entities.
  ResolveNestedDeclarations(algorithm);
  for (uint32_t i = 0; i < a.constants.count; ++i) {
    Constant& c = t_.constants[a.constants.first + i];
    ResolveType(c.type);
    ResolveExpr(c.expr);
  }
  for (uint32_t i = 0; i < a.locals.count; ++i) {
    Variable& v = t_.variables[a.locals.first + i];
    ResolveType(v.type);
    // The initial value is resolved before the push, so it sees the locals declared earlier but
    // not the variable it initializes.
    if (v.init != kNoId) ResolveExpr(v.init);
    v.slot = PushVariable(v.name, v.type);
  }
  ResolveNestedAlgorithms(algorithm);
  ResolveStmts(a.body);
  ResolveRules(a.whereRules);
  // Includes the slots of parameters and locals and the deepest use by the body and rules. Nested
  // algorithms have frames of their own and add nothing to it.
  t_.algorithms[algorithm].frameSize = frameSize_;
  PopTo(mark);
  frameOwner_ = savedOwner;
  nextSlot_ = savedNext;
  frameSize_ = savedSize;
  entity_ = savedEntity;
}

void Resolver::ResolveType(Id id) {
  if (id == kNoId) return;
  TypeNode& node = t_.typeNodes[id];
  // Bounds and widths are full expressions and may name constants or parameters, so they go
  // through the same lookup as code.
  if (node.width != kNoId) ResolveExpr(node.width);
  if (node.lower != kNoId) ResolveExpr(node.lower);
  if (node.upper != kNoId) ResolveExpr(node.upper);
  if (node.element != kNoId) ResolveType(node.element);
  switch (node.kind) {
    case TypeKind::kNamed: {
      // A rule's population or a variable of the same name does not hide
      // the entity or type.
      const LocalName* local = LookupLocal(node.name);
      const bool declaration = local && (local->ref.kind == RefKind::kType || local->ref.kind == RefKind::kEntity);
      const Ref r = declaration ? local->ref : LookupSchema(node.name);
      if (r.kind == RefKind::kEntity || r.kind == RefKind::kType) t_.typeNodes[id].ref = r;
      else Error(node.loc, "no type or entity named " + Quoted(node.name));
      break;
    }
    case TypeKind::kEnumeration: case TypeKind::kSelect: {
      // The name here is that of the type the enumeration or select is based on; kNoSymbol means
      // there is none.
      if (node.name != kNoSymbol) {
        const Ref r = LookupSchema(node.name);
        if (r.kind == RefKind::kType) t_.typeNodes[id].ref = r;
        else Error(node.loc, "no type named " + Quoted(node.name));
      }
      if (node.kind == TypeKind::kSelect)
        for (uint32_t i = 0; i < node.items.count; ++i) ResolveType(t_.lists[node.items.first + i]);
      break;
    }
    default:
      break;
  }
}

void Resolver::ResolveTypeLabels(Id id, Id algorithm, std::vector<Symbol>& labels, bool declare) {
  // Follows the element types inwards, so an aggregate and its element can each carry a label.
  for (int depth = 0; id != kNoId && depth < 64; ++depth) {
    TypeNode& node = t_.typeNodes[id];
    const bool labelled = node.kind == TypeKind::kGeneric || node.kind == TypeKind::kGenericEntity ||
                          node.kind == TypeKind::kAggregate;
    if (labelled && node.name != kNoSymbol) {
      // A label's index is the order of its first appearance. Parameters labelled t1, t2 and t1
      // give the list (t1, t2) and the indexes 0, 1 and 0; a result labelled t2 then gets 1. With
      // declare false a new label is an error instead of a new entry.
      uint32_t k = 0;
      while (k < labels.size() && labels[k] != node.name) ++k;
      if (k == labels.size() && declare) labels.push_back(node.name);
      if (k < labels.size()) node.ref = Ref{RefKind::kTypeLabel, algorithm, k};
      else Error(node.loc, "no type label " + Quoted(node.name) + " among the parameters");
    }
    id = node.element;
  }
}

Id Resolver::EntityOfType(Id typeNode) const {
  if (typeNode == kNoId) return kNoId;
  const TypeNode& node = t_.typeNodes[typeNode];
  // Only a direct name of an entity counts. An aggregate or a defined type gives kNoId, which
  // callers take as not known rather than as an error.
  if (node.kind == TypeKind::kNamed && node.ref.kind == RefKind::kEntity) return node.ref.decl;
  return kNoId;
}

// The entity a value of the expression is an instance of, when the
// declarations tell it without evaluating.
Id Resolver::StaticEntity(Id expr) const {
  const Expr& x = t_.exprs[expr];
  switch (x.kind) {
    case ExprKind::kSelf: return entity_;
    case ExprKind::kGroup: return x.ref.kind == RefKind::kEntity ? x.ref.decl : kNoId;
    case ExprKind::kName: {
      if (x.ref.kind == RefKind::kVariable) {
        // Looks the type up by name, so it has to run while the variable is still on locals_ and
        // before anything pushes another of the same name.
        const LocalName* local = LookupLocal(x.name);
        return local ? EntityOfType(local->type) : kNoId;
      }
      if (x.ref.kind == RefKind::kAttribute) return EntityOfType(t_.attributes[x.ref.index].type);
      return kNoId;
    }
    case ExprKind::kAttribute:
      // An attribute left for run time has index kNoId, so a chain of qualifiers loses its static
      // type from there on.
      return x.ref.kind == RefKind::kAttribute && x.ref.index != kNoId ? EntityOfType(t_.attributes[x.ref.index].type) : kNoId;
    default:
      return kNoId;
  }
}

void Resolver::ResolveName(Expr& x) {
  Id type = kNoId;
  x.ref = LookupName(x.name, &type);
  if (x.ref.kind != RefKind::kUnresolved) return;
  // Tried last, so any visible declaration hides the built-in. The index of the Ref holds the
  // Builtin value.
  const Builtin b = BuiltinFunctionOf(x.name);
  if (b != Builtin::kNone) {
    x.ref = Ref{RefKind::kBuiltinFunction, kNoId, static_cast<uint32_t>(b)};
    return;
  }
  Error(x.loc, "no declaration of " + Quoted(x.name) + " is visible here");
}

void Resolver::ResolveCall(Expr& x) {
  const LocalName* local = LookupLocal(x.name);
  Ref r = local ? local->ref : LookupSchema(x.name);
  // An entity name can be called as well, as its constructor. Any other kind of declaration does
  // not stop the search, and a built-in function of that name is still found.
  if (r.kind == RefKind::kFunction || r.kind == RefKind::kEntity) {
    x.ref = r;
    return;
  }
  const Builtin b = BuiltinFunctionOf(x.name);
  if (b != Builtin::kNone) {
    x.ref = Ref{RefKind::kBuiltinFunction, kNoId, static_cast<uint32_t>(b)};
    return;
  }
  Error(x.loc, r.kind == RefKind::kUnresolved ? "no function or entity named " + Quoted(x.name)
                                              : Quoted(x.name) + " is neither a function nor an entity");
}

void Resolver::ResolveAttributeQualifier(Expr& x) {
  // Reads the operand's ref, so the operand has to be resolved first; ResolveExpr does so.
  const Expr& operand = t_.exprs[x.a];
  // type.item: an enumeration item written with its type.
  if (operand.kind == ExprKind::kName && operand.ref.kind == RefKind::kType) {
    const Ref item = EnumItemRef(operand.ref.decl, x.name, 0);
    if (item.kind == RefKind::kEnumItem) {
      x.ref = item;
      return;
    }
    Error(x.loc, "type " + Quoted(operand.name) + " has no enumeration item " + Quoted(x.name));
    return;
  }
  const Id entity = StaticEntity(x.a);
  if (entity != kNoId) {
    const Id attr = FindAttribute(entity, x.name);
    if (attr != kNoId) {
      x.ref = Ref{RefKind::kAttribute, t_.attributes[attr].owner, attr};
      return;
    }
    // Only a group qualifier makes a missing attribute certain here, since it names the entity
    // outright. Any other operand may hold an instance of a subtype that adds the attribute, so
    // the search goes on by name.
    if (operand.kind == ExprKind::kGroup) {
      Error(x.loc, "entity " + Quoted(t_.entities[entity].name) + " has no attribute " + Quoted(x.name));
      return;
    }
  }
  // The operand's entity is known only at run time: the attribute is looked
  // up by name then; here it must at least be some entity's attribute.
  if (x.name < attributeNames_[schema_].size() && attributeNames_[schema_][x.name]) {
    // An attribute Ref with neither owner nor index marks the lookup that is left to evaluation.
    x.ref = Ref{RefKind::kAttribute, kNoId, kNoId};
    return;
  }
  // Schemas in use qualify an enumeration item with a value of its type
  // (attr.item) as well as with the type's name.
  const Ref item = LookupEnumItem(x.name);
  if (item.kind == RefKind::kEnumItem) {
    x.ref = item;
    return;
  }
  Error(x.loc, "no entity has an attribute named " + Quoted(x.name));
}

void Resolver::ResolveExpr(Id id) {
  if (id == kNoId) return;
  Expr& x = t_.exprs[id];
  switch (x.kind) {
    case ExprKind::kName:
      ResolveName(x);
      break;
    case ExprKind::kCall: {
      ResolveCall(x);
      // Arguments are resolved even when the called name was not found, so that their errors are
      // reported in the same pass.
      const Range args = x.list;
      for (uint32_t i = 0; i < args.count; ++i) ResolveExpr(t_.lists[args.first + i]);
      break;
    }
    case ExprKind::kUnary:
      ResolveExpr(x.a);
      break;
    case ExprKind::kBinary:
      ResolveExpr(x.a);
      ResolveExpr(t_.exprs[id].b);
      break;
    case ExprKind::kAttribute:
      ResolveExpr(x.a);
      ResolveAttributeQualifier(t_.exprs[id]);
      break;
    case ExprKind::kGroup: {
      ResolveExpr(x.a);
      Expr& g = t_.exprs[id];
      const Ref r = LookupSchema(g.name);
      if (r.kind == RefKind::kEntity) g.ref = r;
      else Error(g.loc, "no entity named " + Quoted(g.name));
      break;
    }
    case ExprKind::kIndex: case ExprKind::kSlice: case ExprKind::kInterval: case ExprKind::kRepeated: {
      const Id a = x.a, b = x.b, c = x.c;
      ResolveExpr(a);
      ResolveExpr(b);
      ResolveExpr(c);
      break;
    }
    case ExprKind::kAggregate: case ExprKind::kOneOf: {
      const Range items = x.list;
      for (uint32_t i = 0; i < items.count; ++i) ResolveExpr(t_.lists[items.first + i]);
      break;
    }
    case ExprKind::kQuery: {
      const Id source = x.a, condition = x.b;
      const Symbol var = x.name;
      // The source is resolved before the variable exists. In QUERY(x <* x | ...) the second x is
      // therefore an outer one, while x in the condition is the variable.
      ResolveExpr(source);
      const size_t mark = locals_.size();
      const uint32_t saved = nextSlot_;
      const uint32_t slot = PushVariable(var, kNoId);
      t_.exprs[id].ref = Ref{RefKind::kVariable, frameOwner_, slot};
      ResolveExpr(condition);
      PopTo(mark);
      nextSlot_ = saved;
      break;
    }
    default:
      break;
  }
}

void Resolver::ResolveStmts(Range r) {
  for (uint32_t i = 0; i < r.count; ++i) ResolveStmt(t_.lists[r.first + i]);
}

void Resolver::ResolveStmt(Id id) {
  if (id == kNoId) return;
  // A copy, so results have to be written to t_.stmts[id]; setting them on s would lose them.
  const Stmt s = t_.stmts[id];
  switch (s.kind) {
    case StmtKind::kAlias: {
      ResolveExpr(s.a);
      const size_t mark = locals_.size();
      const uint32_t saved = nextSlot_;
      // Has to come before the push: in ALIAS a FOR a.b the lookup by name must still find the
      // outer a, not the alias itself.
      const Id entity = StaticEntity(s.a);
      Id type = kNoId;
      if (entity != kNoId) {
        // A named type for the variable, so that attribute qualifiers on it resolve.
        type = static_cast<Id>(t_.typeNodes.size());
        TypeNode node;
        node.kind = TypeKind::kNamed;
        node.loc = s.loc;
        node.name = t_.entities[entity].name;
        node.ref = Ref{RefKind::kEntity, entity, kNoId};
        // The list can move in memory when it grows, so no reference to a type node may be held
        // across a call that resolves statements. The node is given its ref above because
        // ResolveType is not run on it.
        t_.typeNodes.push_back(node);
      }
      const uint32_t slot = PushVariable(s.name, type);
      t_.stmts[id].ref = Ref{RefKind::kVariable, frameOwner_, slot};
      ResolveStmts(s.body);
      PopTo(mark);
      nextSlot_ = saved;
      break;
    }
    case StmtKind::kAssign:
      ResolveExpr(s.a);
      ResolveExpr(s.b);
      break;
    case StmtKind::kCase:
      ResolveExpr(s.a);
      for (uint32_t i = 0; i < s.list.count; ++i) {
        const CaseAction action = t_.caseActions[t_.lists[s.list.first + i]];
        for (uint32_t k = 0; k < action.labels.count; ++k) ResolveExpr(t_.lists[action.labels.first + k]);
        ResolveStmt(action.stmt);
      }
      // The statement for the case where no label matches; it may be kNoId, which ResolveStmt
      // ignores.
      ResolveStmt(s.b);
      break;
    case StmtKind::kCompound:
      ResolveStmts(s.body);
      break;
    case StmtKind::kIf:
      ResolveExpr(s.a);
      ResolveStmts(s.body);
      ResolveStmts(s.alt);
      break;
    case StmtKind::kCall: {
      // Follows the same pattern as ResolveCall: a declared procedure wins, a declaration of
      // another kind does not block a built-in procedure, and the arguments are resolved in either
      // case.
      const LocalName* local = LookupLocal(s.name);
      const Ref r = local ? local->ref : LookupSchema(s.name);
      if (r.kind == RefKind::kProcedure) {
        t_.stmts[id].ref = r;
      } else if (BuiltinProcedureOf(s.name) != Builtin::kNone) {
        t_.stmts[id].ref = Ref{RefKind::kBuiltinProcedure, kNoId, static_cast<uint32_t>(BuiltinProcedureOf(s.name))};
      } else {
        Error(s.loc, r.kind == RefKind::kUnresolved ? "no procedure named " + Quoted(s.name)
                                                    : Quoted(s.name) + " is not a procedure");
      }
      for (uint32_t i = 0; i < s.list.count; ++i) ResolveExpr(t_.lists[s.list.first + i]);
      break;
    }
    case StmtKind::kRepeat: {
      // These three are resolved outside the scope of the loop variable, so a name equal to it
      // means an outer variable. The two expressions further down are resolved inside it and see
      // the loop variable.
      ResolveExpr(s.a);
      ResolveExpr(s.b);
      ResolveExpr(s.c);
      const size_t mark = locals_.size();
      const uint32_t saved = nextSlot_;
      // A loop without a variable takes no slot, and its ref is left as it was.
      if (s.name != kNoSymbol) {
        const uint32_t slot = PushVariable(s.name, kNoId);
        t_.stmts[id].ref = Ref{RefKind::kVariable, frameOwner_, slot};
      }
      ResolveExpr(s.d);
      ResolveExpr(s.e);
      ResolveStmts(s.body);
      PopTo(mark);
      nextSlot_ = saved;
      break;
    }
    case StmtKind::kReturn:
      ResolveExpr(s.a);
      break;
    default:
      break;
  }
}

}  // namespace

// The scope tables live only as long as this temporary Resolver; what remains is what was written
// to the tree and to errors.
void Resolve(Tree& tree, std::vector<Diagnostic>& errors) { Resolver(tree, errors).Run(); }

}  // namespace express
