// The dictionary of a schema, built from the declarations reading of the
// EXPRESS front end's parser (see platform/sdai/express_loader.h for what a
// load gives and refuses).
#include "express/loader.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "express/syntax_tree.h"
#include "platform/sdai/express_loader.h"
#include "platform/sdai/visited_entities.h"

namespace express {
namespace {

struct BuildFault {
  Location loc;
  std::string message;
};

enum class DeclKind : uint8_t { kType, kEntity, kOther };

// A declaration of the file: the schema that declares it and what it is
// there (kType: Tree::types, kEntity: Tree::entities, kOther: an algorithm,
// constant or subtype constraint, which a dictionary does not hold).
struct DeclId {
  int schema = -1;
  DeclKind kind = DeclKind::kOther;
  Id id = kNoId;
};

struct ExportEntry {
  Symbol name;  // the name under which the schema sees it
  DeclId decl;
};

// A redeclared attribute, checked once every entity has its supertypes.
struct Redeclaration {
  DXSdaiEntity* entity;
  const Attribute* attr;
  const DXSdaiBaseType* domain;  // the redeclared domain
  int schema;
};

// An inverse attribute whose FOR attribute is looked up at the end.
struct PendingInverse {
  DXSdaiAttr* attr;
  const Attribute* decl;
  int schema;
};

// What one schema of the file declares itself, and its interfaces.
struct SchemaScope {
  // Types, entities, and the algorithms, constants and subtype constraints
  // (so that an interface naming them finds them); an algorithm never hides
  // a type or an entity.
  std::unordered_map<Symbol, DeclId> names;
  std::vector<Id> types, entities;  // in the order of the text
  std::vector<Symbol> others;       // algorithms, constants, constraints, in the order of the text
};

// A SUPERTYPE OF operand or a bound as the tree holds it.
const Expr& ExprAt(const Tree& t, Id e) { return t.exprs[e]; }

// Fills one dictionary from the tree, in two phases: every included type and
// entity is created first (so that names declared further down, or in
// another schema, resolve), then each is completed.
class Builder {
 public:
  Builder(const Tree& tree, int target, DXSdaiSchema* schema) : tree_(tree), target_(target), schema_(schema) {
    const size_t n = tree.schemas.size();
    typeObj_.assign(tree.types.size(), nullptr);
    entityObj_.assign(tree.entities.size(), nullptr);
    nodeObj_.assign(tree.typeNodes.size(), nullptr);
    upper_.resize(tree.symbols.size());
    memo_.resize(n);
    walked_.assign(n, 0);
    scopes_.resize(n);
    for (const Interface& in : tree.interfaces) items_ += in.items.count;
  }

  void Build() {
    DeclareNames();
    // Phase 1: everything the schema declares or interfaces, in that order.
    CheckInterfaces();
    for (const ExportEntry& e : TargetExports())
      if (e.decl.kind != DeclKind::kOther) Include(e.decl, e.name);
    // Phase 2: complete each; completing may include more (declarations an
    // interfaced one needs).
    for (size_t i = 0; i < queue_.size(); ++i) {
      const DeclId d = queue_[i];
      if (d.kind == DeclKind::kType) CompleteType(d);
      else CompleteEntity(d);
    }
    FillEnumerationsAndSelects();
    CheckTypeCycles();
    CheckSupertypeCycles();
    CheckRedeclarations();
    LinkInverses();
    LinkSupertypeExpressions();
  }

 private:
  const Schema& S(int s) const { return tree_.schemas[static_cast<size_t>(s)]; }
  const TypeDecl& T(const DeclId& d) const { return tree_.types[d.id]; }
  const Entity& E(const DeclId& d) const { return tree_.entities[d.id]; }
  const TypeNode& Node(Id n) const { return tree_.typeNodes[n]; }
  // The enumeration or select node of a type, or null for the other types.
  const TypeNode* Extensible(const DeclId& d) const {
    const TypeNode& n = Node(T(d).type);
    return n.kind == TypeKind::kEnumeration || n.kind == TypeKind::kSelect ? &n : nullptr;
  }
  bool IsEnumeration(const DeclId& d) const { return Node(T(d).type).kind == TypeKind::kEnumeration; }
  Symbol NameOf(const DeclId& d) const { return d.kind == DeclKind::kType ? T(d).name : E(d).name; }
  Location NameLocOf(const DeclId& d) const { return d.kind == DeclKind::kType ? T(d).nameLoc : E(d).nameLoc; }

  // The upper-case spelling of a name, once per symbol.
  const std::string& Up(Symbol s) {
    std::string& u = upper_[s];
    if (u.empty()) u = UpperName(tree_.Name(s));
    return u;
  }

  [[noreturn]] static void Fail(Location loc, std::string message) { throw BuildFault{loc, std::move(message)}; }

  // Every schema's own names, declared in the order of the text; a name
  // declared twice is a fault at the second. Schemas are taken in order, so
  // that a schema name used twice is found at its second use.
  void DeclareNames() {
    struct Entry {
      Location loc;
      Location nameLoc;
      Symbol name;
      DeclId decl;
    };
    std::vector<std::vector<Entry>> entries(tree_.schemas.size());
    for (Id i = 0; i < tree_.types.size(); ++i) {
      const TypeDecl& t = tree_.types[i];
      if (t.scope == kNoId)
        entries[t.schema].push_back(Entry{t.loc, t.nameLoc, t.name, DeclId{static_cast<int>(t.schema), DeclKind::kType, i}});
    }
    for (Id i = 0; i < tree_.entities.size(); ++i) {
      const Entity& e = tree_.entities[i];
      if (e.scope == kNoId)
        entries[e.schema].push_back(
            Entry{e.loc, e.nameLoc, e.name, DeclId{static_cast<int>(e.schema), DeclKind::kEntity, i}});
    }
    auto other = [&](Id schema, Location loc, Symbol name) {
      if (name != kNoSymbol) entries[schema].push_back(Entry{loc, loc, name, DeclId{static_cast<int>(schema)}});
    };
    for (const Algorithm& a : tree_.algorithms)
      if (a.scope == kNoId) other(a.schema, a.loc, a.name);
    for (const Constant& c : tree_.constants)
      if (c.scope == kNoId) other(c.schema, c.loc, c.name);
    for (const SubtypeConstraint& c : tree_.subtypeConstraints) other(c.schema, c.loc, c.name);
    for (size_t s = 0; s < tree_.schemas.size(); ++s) {
      const Schema& schema = tree_.schemas[s];
      if (!schemaIndex_.emplace(schema.name, static_cast<int>(s)).second)
        Fail(schema.nameLoc,
             "expected a schema name not used before in this file, found '" + Up(schema.name) + "' again");
      std::vector<Entry>& list = entries[s];
      std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
        return a.loc.line != b.loc.line ? a.loc.line < b.loc.line : a.loc.column < b.loc.column;
      });
      SchemaScope& scope = scopes_[s];
      for (const Entry& e : list) {
        if (e.decl.kind == DeclKind::kType) scope.types.push_back(e.decl.id);
        else if (e.decl.kind == DeclKind::kEntity) scope.entities.push_back(e.decl.id);
        auto it = scope.names.find(e.name);
        if (it == scope.names.end()) {
          scope.names.emplace(e.name, e.decl);
          if (e.decl.kind == DeclKind::kOther) scope.others.push_back(e.name);
          continue;
        }
        if (e.decl.kind == DeclKind::kOther) continue;  // an algorithm never hides a type
        if (it->second.kind != DeclKind::kOther)
          Fail(e.nameLoc, "expected a name not declared before in schema " + Up(schema.name) + ", found '" +
                              Up(e.name) + "' again");
        it->second = e.decl;
      }
    }
  }

  int FindSchema(Symbol name) const {
    auto it = schemaIndex_.find(name);
    return it == schemaIndex_.end() ? -1 : it->second;
  }

  // The schema an interface of schema s names; it must be in the file.
  int InterfacedSchema(int s, const Interface& in) {
    const int t = FindSchema(in.schema);
    if (t < 0)
      Fail(in.loc, std::string("expected a schema named ") + Up(in.schema) + " (" + (in.use ? "USE" : "REFERENCE") +
                       " FROM in schema " + Up(S(s).name) + ") in this file, found none");
    return t;
  }

  const Interface& InterfaceAt(int s, size_t i) const { return tree_.interfaces[S(s).interfaces.first + i]; }
  const InterfaceItem& ItemAt(const Interface& in, uint32_t i) const { return tree_.interfaceItems[in.items.first + i]; }
  static bool All(const Interface& in) { return in.items.count == 0; }

  // What schema s sees: its own declarations first, then what it interfaces
  // in the order of its interfaces, where an interface of a whole schema
  // offers what that schema sees in turn; the first declaration of a name
  // hides later ones. No schema's view is built whole (along a chain of
  // interfaces that would cost the square of its length): a name is looked
  // up along the interfaces, depth first, each schema once, and what is
  // found is kept for the schema asked and for every renaming step.
  // A schema reached again along a ring has offered everything already.
  bool Lookup(int s, Symbol name, DeclId* found) {
    if (s == target_ && targetDone_) {
      auto it = targetVisible_.find(name);
      if (it == targetVisible_.end()) return false;
      *found = it->second;
      return true;
    }
    auto memo = memo_[static_cast<size_t>(s)].find(name);
    if (memo != memo_[static_cast<size_t>(s)].end()) {
      if (memo->second.schema < 0) return false;
      *found = memo->second;
      return true;
    }
    // Steps by an item list (`(x AS y)`) continue as a lookup of x in the
    // interfaced schema; their number is bounded by the items of the file,
    // beyond which the renamings go round in a ring.
    std::vector<std::pair<int, Symbol>> steps{{s, name}};
    DeclId result;
    bool ok = false;
    for (;;) {
      const auto [at, wanted] = steps.back();
      if (steps.size() > 1) {
        auto known = memo_[static_cast<size_t>(at)].find(wanted);
        if (known != memo_[static_cast<size_t>(at)].end()) {
          ok = known->second.schema >= 0;
          result = known->second;
          break;
        }
      }
      int nextSchema = -1;
      Symbol nextName = kNoSymbol;
      ok = Walk(at, wanted, &result, &nextSchema, &nextName);
      if (ok || nextSchema < 0) break;
      if (steps.size() > items_ + 1)
        Fail(S(s).nameLoc, "expected renamings in the interfaces of schema " + Up(S(s).name) +
                               " that do not lead back to " + Up(name) + ", found a ring");
      steps.emplace_back(nextSchema, nextName);
    }
    const DeclId kept = ok ? result : DeclId{};
    for (const auto& [at, wanted] : steps) memo_[static_cast<size_t>(at)].emplace(wanted, kept);
    if (ok) *found = result;
    return ok;
  }

  // One depth-first walk of the schemas s sees whole, looking for name.
  // True when found; otherwise *nextSchema is the schema an item list of a
  // walked schema takes the name from (under *nextName), or -1.
  bool Walk(int s, Symbol name, DeclId* found, int* nextSchema, Symbol* nextName) {
    ++stamp_;
    std::vector<std::pair<int, size_t>> stack{{s, 0}};
    walked_[static_cast<size_t>(s)] = stamp_;
    if (Own(s, name, found)) return true;
    while (!stack.empty()) {
      auto& top = stack.back();
      if (top.second == S(top.first).interfaces.count) {
        stack.pop_back();
        continue;
      }
      const int from = top.first;
      const Interface& in = InterfaceAt(from, top.second++);
      const int t = InterfacedSchema(from, in);
      if (All(in)) {
        if (walked_[static_cast<size_t>(t)] == stamp_) continue;
        walked_[static_cast<size_t>(t)] = stamp_;
        if (Own(t, name, found)) return true;
        stack.emplace_back(t, 0);
        continue;
      }
      for (uint32_t i = 0; i < in.items.count; ++i) {
        const InterfaceItem& item = ItemAt(in, i);
        const Symbol seenAs = item.alias == kNoSymbol ? item.name : item.alias;
        if (seenAs != name) continue;
        *nextSchema = t;
        *nextName = item.name;
        return false;
      }
    }
    return false;
  }

  bool Own(int s, Symbol name, DeclId* found) const {
    const auto& names = scopes_[static_cast<size_t>(s)].names;
    auto it = names.find(name);
    if (it == names.end()) return false;
    *found = it->second;
    return true;
  }

  // Every schema the target reaches through its interfaces must be in the
  // file, and every item those interfaces list must be declared where they
  // take it from.
  void CheckInterfaces() {
    std::vector<uint8_t> reached(tree_.schemas.size(), 0);
    std::vector<int> todo{target_};
    reached[static_cast<size_t>(target_)] = 1;
    while (!todo.empty()) {
      const int s = todo.back();
      todo.pop_back();
      for (size_t k = 0; k < S(s).interfaces.count; ++k) {
        const Interface& in = InterfaceAt(s, k);
        const int t = InterfacedSchema(s, in);
        for (uint32_t i = 0; i < in.items.count; ++i) {
          const InterfaceItem& item = ItemAt(in, i);
          DeclId d;
          if (!Lookup(t, item.name, &d))
            Fail(item.loc, "expected a declaration named " + Up(item.name) + " in schema " + Up(in.schema) +
                               ", found none");
        }
        if (!reached[static_cast<size_t>(t)]) {
          reached[static_cast<size_t>(t)] = 1;
          todo.push_back(t);
        }
      }
    }
  }

  // The declarations the target offers, in the order it sees them: its own
  // types, entities, algorithms and constants, then what each interface
  // brings, a whole schema contributing in the same order in turn.
  std::vector<ExportEntry> TargetExports() {
    std::vector<ExportEntry> list;
    auto add = [&](Symbol name, const DeclId& d) {
      if (targetVisible_.emplace(name, d).second) list.push_back(ExportEntry{name, d});
    };
    auto addOwn = [&](int s) {
      const SchemaScope& scope = scopes_[static_cast<size_t>(s)];
      for (Id t : scope.types) add(tree_.types[t].name, DeclId{s, DeclKind::kType, t});
      for (Id e : scope.entities) add(tree_.entities[e].name, DeclId{s, DeclKind::kEntity, e});
      for (Symbol o : scope.others) {
        const DeclId& d = scope.names.at(o);
        if (d.kind == DeclKind::kOther) add(o, d);
      }
    };
    std::vector<uint8_t> entered(tree_.schemas.size(), 0);
    std::vector<std::pair<int, size_t>> stack{{target_, 0}};
    entered[static_cast<size_t>(target_)] = 1;
    addOwn(target_);
    while (!stack.empty()) {
      auto& top = stack.back();
      if (top.second == S(top.first).interfaces.count) {
        stack.pop_back();
        continue;
      }
      const int from = top.first;
      const Interface& in = InterfaceAt(from, top.second++);
      const int t = InterfacedSchema(from, in);
      if (All(in)) {
        if (entered[static_cast<size_t>(t)]) continue;
        entered[static_cast<size_t>(t)] = 1;
        addOwn(t);
        stack.emplace_back(t, 0);
        continue;
      }
      for (uint32_t i = 0; i < in.items.count; ++i) {
        const InterfaceItem& item = ItemAt(in, i);
        DeclId d;
        Lookup(t, item.name, &d);  // found: CheckInterfaces made sure
        add(item.alias == kNoSymbol ? item.name : item.alias, d);
      }
    }
    targetDone_ = true;
    return list;
  }

  // The declaration a name of schema s denotes.
  DeclId Resolve(int s, Symbol name, Location loc, const char* what) {
    DeclId d;
    if (!Lookup(s, name, &d) || d.kind == DeclKind::kOther)
      Fail(loc, std::string("expected ") + what + ", found undeclared '" + Up(name) + "'");
    return d;
  }

  DXSdaiDefinedType* TypeObj(const DeclId& d) const { return typeObj_[d.id]; }
  DXSdaiEntity* EntityObj(const DeclId& d) const { return entityObj_[d.id]; }

  // Creates the dictionary object of d under name, once.
  DXSdaiNamedType* Include(const DeclId& d, Symbol name) {
    if (d.kind == DeclKind::kType) {
      if (DXSdaiDefinedType* t = TypeObj(d)) return t;
    } else if (DXSdaiEntity* e = EntityObj(d)) {
      return e;
    }
    auto taken = names_.find(name);
    if (taken != names_.end())
      Fail(NameLocOf(d), "expected one declaration named " + Up(name) + " in schema " + Up(S(target_).name) +
                             ", found one in schema " + Up(S(taken->second.schema).name) + " and one in schema " +
                             Up(S(d.schema).name));
    names_.emplace(name, d);
    DXSdaiNamedType* obj;
    if (d.kind == DeclKind::kType) {
      DXSdaiDefinedType* t = schema_->CreateDefinedType(Up(name).c_str());
      const TypeKind form = Node(T(d).type).kind;
      if (form == TypeKind::kEnumeration) {
        DXSdaiEnumerationType* e = schema_->CreateEnumerationType();
        enumerations_.emplace(Key(d), e);
        t->SetDomain(e);
      } else if (form == TypeKind::kSelect) {
        DXSdaiSelectType* sel = schema_->CreateSelectType();
        selects_.emplace(Key(d), sel);
        t->SetDomain(sel);
      }
      typeObj_[d.id] = t;
      obj = t;
    } else {
      DXSdaiEntity* e = schema_->CreateEntity(Up(name).c_str());
      entityObj_[d.id] = e;
      obj = e;
    }
    queue_.push_back(d);
    return obj;
  }

  // The object of the declaration a name of schema s denotes; a declaration
  // the target does not yet hold is taken in under its own name.
  DXSdaiNamedType* ObjectOf(int s, Symbol name, Location loc, const char* what) {
    const DeclId d = Resolve(s, name, loc, what);
    return Include(d, NameOf(d));
  }

  // A bound or width the text writes as an integer literal (signed, for a
  // bound), or fallback: `?`, expressions and literals past INT_MAX give
  // nothing a dictionary can hold.
  int LiteralValue(Id e, bool signedLiteral, int fallback) const {
    if (e == kNoId) return fallback;
    const Expr* x = &ExprAt(tree_, e);
    bool negative = false;
    if (signedLiteral && x->kind == ExprKind::kUnary && (x->op == Op::kMinus || x->op == Op::kPlus)) {
      negative = x->op == Op::kMinus;
      x = &ExprAt(tree_, x->a);
    }
    if (x->kind != ExprKind::kInteger || x->integer > INT_MAX) return fallback;
    return static_cast<int>(negative ? -x->integer : x->integer);
  }

  const DXSdaiBaseType* BuildType(int s, Id node) {
    const DXSdaiBaseType*& memo = nodeObj_[node];
    if (memo) return memo;
    const TypeNode& n = Node(node);
    const int lower = LiteralValue(n.lower, true, 0);
    const int upper = LiteralValue(n.upper, true, kDXSdaiUnboundedUpper);
    const DXSdaiBaseType* t = nullptr;
    switch (n.kind) {
      case TypeKind::kInteger: t = schema_->SimpleType(sdaiINTEGER); break;
      case TypeKind::kReal: case TypeKind::kNumber: t = schema_->SimpleType(sdaiREAL); break;  // precision: not kept
      case TypeKind::kBoolean: t = schema_->SimpleType(sdaiBOOLEAN); break;
      case TypeKind::kLogical: t = schema_->SimpleType(sdaiLOGICAL); break;
      case TypeKind::kString: case TypeKind::kBinary: {
        const int code = n.kind == TypeKind::kString ? sdaiSTRING : sdaiBINARY;
        const int width = LiteralValue(n.width, false, -1);
        if (width < 0 && !n.fixed) t = schema_->SimpleType(code);
        else t = schema_->CreateSimpleType(code, width, n.fixed);
        break;
      }
      case TypeKind::kNamed: t = ObjectOf(s, n.name, n.loc, "a type or entity declared in the schema"); break;
      case TypeKind::kArray:
        t = schema_->CreateArrayType(BuildType(s, n.element), lower, upper, n.optional, n.unique);
        break;
      case TypeKind::kList: t = schema_->CreateListType(BuildType(s, n.element), lower, upper, n.unique); break;
      case TypeKind::kBag: t = schema_->CreateBagType(BuildType(s, n.element), lower, upper); break;
      case TypeKind::kSet: t = schema_->CreateSetType(BuildType(s, n.element), lower, upper); break;
      default:
        // Generalized, enumeration and select types stand nowhere the
        // parser lets a dictionary's types stand.
        Fail(n.loc, "expected a type a dictionary holds, found a generalized one");
    }
    memo = t;
    return t;
  }

  void CompleteType(const DeclId& d) {
    const TypeNode* ext = Extensible(d);
    DXSdaiDefinedType* t = TypeObj(d);
    if (!ext) {
      t->SetDomain(BuildType(d.schema, T(d).type));
      return;
    }
    const bool select = ext->kind == TypeKind::kSelect;
    if (ext->name != kNoSymbol) {
      const DeclId b = Resolve(d.schema, ext->name, ext->loc,
                               select ? "a select type after BASED_ON" : "an enumeration type after BASED_ON");
      const TypeNode* bext = b.kind == DeclKind::kType ? Extensible(b) : nullptr;
      if (!bext || bext->kind != ext->kind)
        Fail(ext->loc, std::string("expected ") + (select ? "a select type" : "an enumeration type") +
                           " after BASED_ON, found '" + Up(ext->name) + "'");
      Include(b, T(b).name);
      base_.emplace(Key(d), b);
      extensions_[Key(b)].push_back(d);
    }
    if (select) {
      std::vector<const DXSdaiNamedType*>& own = selections_[Key(d)];
      for (const Id* i = tree_.begin(ext->items); i != tree_.end(ext->items); ++i)
        own.push_back(ObjectOf(d.schema, Node(*i).name, Node(*i).loc, "a type or entity in the select list"));
    }
    extensible_.push_back(d);
  }

  static uint64_t Key(const DeclId& d) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(d.schema)) << 33) |
           (static_cast<uint64_t>(d.kind) << 32) | static_cast<uint32_t>(d.id);
  }

  // The items of every enumeration and select type: those of its base
  // chain, root first, then those of the extensions below it, depth first
  // in declaration order; each item once, first place kept. Computed from
  // two lists per type, so that the work is what the types hold:
  //   up(d)   = up(base of d), then d's own items;
  //   down(d) = for each extension x of d in order: x's own items, down(x).
  void FillEnumerationsAndSelects() {
    if (base_.empty()) {
      // No extensions: each type holds what it lists.
      for (const DeclId& d : extensible_) AddOwnItems(d);
      return;
    }
    CheckBaseChains();
    std::unordered_map<uint64_t, size_t> slot;  // Key -> index into extensible_
    for (size_t i = 0; i < extensible_.size(); ++i) slot.emplace(Key(extensible_[i]), i);
    const size_t n = extensible_.size();
    std::vector<std::vector<const void*>> up(n), down(n);
    std::vector<uint8_t> upDone(n, 0), downDone(n, 0);
    auto baseOf = [&](size_t i) -> long {
      auto it = base_.find(Key(extensible_[i]));
      return it == base_.end() ? -1 : static_cast<long>(slot.at(Key(it->second)));
    };
    auto extensionsOf = [&](size_t i) -> const std::vector<DeclId>* {
      auto it = extensions_.find(Key(extensible_[i]));
      return it == extensions_.end() ? nullptr : &it->second;
    };
    ItemSet seen;
    size_t upTotal = 0, downTotal = 0;
    // up: along the base chain, root first.
    std::vector<size_t> chain;
    for (size_t i = 0; i < n; ++i) {
      chain.clear();
      for (long j = static_cast<long>(i); j >= 0 && !upDone[static_cast<size_t>(j)]; j = baseOf(static_cast<size_t>(j)))
        chain.push_back(static_cast<size_t>(j));
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const size_t k = *it;
        const long b = baseOf(k);
        seen.Clear();
        if (b >= 0)
          for (const void* item : up[static_cast<size_t>(b)]) seen.Take(item, up[k]);
        for (const void* item : OwnItems(extensible_[k])) seen.Take(item, up[k]);
        upDone[k] = 1;
        // Each list is part of its type's final list: past the ceiling here,
        // the final lists are too.
        upTotal += up[k].size();
        if (upTotal > kMaxExtensibleItems) TooManyItems(extensible_[k]);
      }
    }
    // down: extensions before the types they extend.
    std::vector<std::pair<size_t, size_t>> stack;
    for (size_t i = 0; i < n; ++i) {
      if (downDone[i]) continue;
      stack.emplace_back(i, 0);
      while (!stack.empty()) {
        auto& top = stack.back();
        const std::vector<DeclId>* ext = extensionsOf(top.first);
        if (ext && top.second < ext->size()) {
          const size_t x = slot.at(Key((*ext)[top.second++]));
          if (!downDone[x]) stack.emplace_back(x, 0);
          continue;
        }
        const size_t k = top.first;
        seen.Clear();
        if (ext)
          for (const DeclId& x : *ext) {
            for (const void* item : OwnItems(x)) seen.Take(item, down[k]);
            for (const void* item : down[slot.at(Key(x))]) seen.Take(item, down[k]);
          }
        downDone[k] = 1;
        downTotal += down[k].size();
        if (downTotal > kMaxExtensibleItems) TooManyItems(extensible_[k]);
        stack.pop_back();
      }
    }
    // Every list is counted before the dictionary receives an item.
    std::vector<std::vector<const void*>> items(n);
    size_t total = 0;
    for (size_t i = 0; i < n; ++i) {
      seen.Clear();
      for (const void* item : up[i]) seen.Take(item, items[i]);
      for (const void* item : down[i]) seen.Take(item, items[i]);
      std::vector<const void*>().swap(up[i]);
      std::vector<const void*>().swap(down[i]);
      total += items[i].size();
      if (total > kMaxExtensibleItems) TooManyItems(extensible_[i]);
    }
    for (size_t i = 0; i < n; ++i) {
      const DeclId& d = extensible_[i];
      if (IsEnumeration(d)) {
        DXSdaiEnumerationType* e = enumerations_.at(Key(d));
        for (const void* item : items[i]) e->AddElement(static_cast<const std::string*>(item)->c_str());
      } else {
        DXSdaiSelectType* sel = selects_.at(Key(d));
        for (const void* item : items[i]) sel->AddSelection(static_cast<const DXSdaiNamedType*>(item));
      }
    }
  }

  [[noreturn]] void TooManyItems(const DeclId& at) const {
    Fail(T(at).nameLoc, "expected at most " + std::to_string(kMaxExtensibleItems) +
                            " items in the enumeration and select types of the schema, found more at " +
                            UpperName(tree_.Name(T(at).name)));
  }

  // An extension's items are written in the type itself and in each type it
  // is based on, and every inherited item is one more entry of a dictionary
  // object: a chain of extensions that each add an item holds the square of
  // its length. A schema past this many is refused rather than left to
  // exhaust the memory (an enumeration item costs some 170 bytes, so the
  // ceiling stands at under 200 MB); published schemas hold a few thousand.
  static constexpr size_t kMaxExtensibleItems = size_t{1} << 20;

  void AddOwnItems(const DeclId& d) {
    const TypeNode& n = *Extensible(d);
    if (n.kind == TypeKind::kEnumeration) {
      DXSdaiEnumerationType* e = enumerations_.at(Key(d));
      for (const Id* i = tree_.begin(n.items); i != tree_.end(n.items); ++i) e->AddElement(Up(*i).c_str());
    } else if (auto it = selections_.find(Key(d)); it != selections_.end()) {
      DXSdaiSelectType* sel = selects_.at(Key(d));
      for (const DXSdaiNamedType* t : it->second) sel->AddSelection(t);
    }
  }

  // Items are compared as what the dictionary keeps of them: an enumeration
  // item by its name (the address of the first declaration's text of it),
  // a selected type by its object.
  class ItemSet {
   public:
    void Clear() { seen_.clear(); }
    void Take(const void* item, std::vector<const void*>& into) {
      if (seen_.insert(item).second) into.push_back(item);
    }

   private:
    std::unordered_set<const void*> seen_;
  };

  std::vector<const void*> OwnItems(const DeclId& d) {
    std::vector<const void*> own;
    const TypeNode& n = *Extensible(d);
    if (n.kind == TypeKind::kEnumeration) {
      for (const Id* i = tree_.begin(n.items); i != tree_.end(n.items); ++i) own.push_back(ItemName(Up(*i)));
    } else {
      auto it = selections_.find(Key(d));
      if (it != selections_.end()) own.assign(it->second.begin(), it->second.end());
    }
    return own;
  }

  // One string per distinct enumeration item name, so that equal names
  // compare as equal addresses.
  const std::string* ItemName(const std::string& name) { return &*itemNames_.insert(name).first; }

  // A BASED_ON chain that leads back into itself is a fault of the first
  // type (in inclusion order) whose chain does; each chain is walked once.
  void CheckBaseChains() {
    std::unordered_map<uint64_t, uint8_t> state;  // 1 on this walk, 2 finished
    std::vector<uint64_t> path;
    for (const DeclId& d : extensible_) {
      path.clear();
      uint64_t k = Key(d);
      for (;;) {
        uint8_t& st = state[k];
        if (st == 2) break;
        if (st == 1)
          Fail(T(d).nameLoc, "expected a BASED_ON chain that does not lead back to " + Up(T(d).name) +
                                 ", found a cycle");
        st = 1;
        path.push_back(k);
        auto it = base_.find(k);
        if (it == base_.end()) break;
        k = Key(it->second);
      }
      for (uint64_t p : path) state[p] = 2;
    }
  }

  void CompleteEntity(const DeclId& d) {
    const Entity& decl = E(d);
    DXSdaiEntity* e = EntityObj(d);
    for (const Id* i = tree_.begin(decl.supertypes); i != tree_.end(decl.supertypes); ++i) {
      const Expr& sup = ExprAt(tree_, *i);
      const DeclId sd = Resolve(d.schema, sup.name, sup.loc, "an entity in the SUBTYPE OF list");
      if (sd.kind != DeclKind::kEntity)
        Fail(sup.loc, "expected an entity in the SUBTYPE OF list, found the type '" + Up(sup.name) + "'");
      e->AddSuper(static_cast<DXSdaiEntity*>(Include(sd, E(sd).name)));
    }
    e->SetAbstract(decl.abstract);
    for (uint32_t k = 0; k < decl.attributes.count; ++k) {
      const Attribute& a = tree_.attributes[decl.attributes.first + k];
      const DXSdaiBaseType* domain = BuildType(d.schema, a.type);
      if (a.redeclaration) {
        const DeclId bd = Resolve(d.schema, a.baseEntity, a.baseEntityLoc, "an entity after SELF\\");
        if (bd.kind != DeclKind::kEntity)
          Fail(a.baseEntityLoc, "expected an entity after SELF\\, found the type '" + Up(a.baseEntity) + "'");
        Include(bd, E(bd).name);
        redeclarations_.push_back(Redeclaration{e, &a, domain, d.schema});
        continue;
      }
      const DXSdaiAttr::Kind kind = a.kind == AttrKind::kExplicit  ? DXSdaiAttr::kExplicit
                                    : a.kind == AttrKind::kDerived ? DXSdaiAttr::kDerived
                                                                   : DXSdaiAttr::kInverse;
      DXSdaiAttr* added = e->AddAttribute(Up(a.name).c_str(), domain, kind, a.optional);
      if (kind == DXSdaiAttr::kInverse) inverses_.push_back(PendingInverse{added, &a, d.schema});
    }
  }

  // The entity a name of schema s denotes when the target holds it, else null.
  DXSdaiEntity* IncludedEntity(int s, Symbol name) {
    DeclId d;
    if (!Lookup(s, name, &d) || d.kind != DeclKind::kEntity) return nullptr;
    return EntityObj(d);
  }

  // The attribute an inverse counts, looked up once every entity has its
  // attributes. A name the entity lacks leaves the inverse unlinked.
  void LinkInverses() {
    for (const PendingInverse& p : inverses_) {
      const DXSdaiBaseType* domain = p.attr->Domain().get();
      if (const DXSdaiAggrType* agg = domain ? domain->AsAggregate() : nullptr) domain = agg->Element_type().get();
      const DXSdaiEntity* target = domain ? domain->AsEntity() : nullptr;
      if (p.decl->inverseEntity != kNoSymbol) target = IncludedEntity(p.schema, p.decl->inverseEntity);
      if (target) p.attr->SetInverted(target->FindAttribute(Up(p.decl->inverseAttribute).c_str()));
    }
  }

  // The operands that one AND or ANDOR joins: a run of the same operator
  // parses as a chain of binary nodes down the left, which a dictionary
  // keeps as one node. Walked without recursion: the run may be long.
  void Operands(Id e, Op op, std::vector<Id>& out) const {
    const size_t first = out.size();
    while (ExprAt(tree_, e).kind == ExprKind::kBinary && ExprAt(tree_, e).op == op) {
      out.push_back(ExprAt(tree_, e).b);
      e = ExprAt(tree_, e).a;
    }
    out.push_back(e);
    std::reverse(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
  }

  // Appends the nodes of a SUPERTYPE OF expression, operands before the
  // node that joins them, and returns the index of its own node. Nesting
  // (parentheses, ONEOF) is bounded by the parser.
  int AddSupertypeNodes(int s, Id e, std::vector<DXSdaiSupertypeNode>& out) {
    const Expr& x = ExprAt(tree_, e);
    DXSdaiSupertypeNode node;
    std::vector<Id> operands;
    if (x.kind == ExprKind::kName) {
      node.subtype = IncludedEntity(s, x.name);
    } else if (x.kind == ExprKind::kOneOf) {
      node.op = DXSdaiSupertypeNode::kOneOf;
      operands.assign(tree_.begin(x.list), tree_.end(x.list));
    } else {
      node.op = x.op == Op::kAnd ? DXSdaiSupertypeNode::kAnd : DXSdaiSupertypeNode::kAndOr;
      Operands(e, x.op, operands);
    }
    for (Id o : operands) node.operands.push_back(AddSupertypeNodes(s, o, out));
    out.push_back(std::move(node));
    return static_cast<int>(out.size()) - 1;
  }

  // SUPERTYPE OF expressions, once every entity the schema holds is known,
  // the root first (and again after its operands). A subtype that the
  // schema does not hold (an interface left it out) is dropped from the
  // expression, as it cannot be instantiated here.
  void LinkSupertypeExpressions() {
    for (const DeclId& d : queue_) {
      if (d.kind != DeclKind::kEntity) continue;
      const Entity& decl = E(d);
      if (decl.supertypeExpr == kNoId) continue;
      std::vector<DXSdaiSupertypeNode> expr(1);
      const int root = AddSupertypeNodes(d.schema, decl.supertypeExpr, expr);
      expr[0] = expr[static_cast<size_t>(root)];
      EntityObj(d)->SetSupertypeExpression(std::move(expr));
    }
  }

  // Each chain of named types is walked once: a walk stops at a type an
  // earlier walk finished, so that a chain of n types costs n steps, not n².
  void CheckTypeCycles() {
    std::unordered_map<const DXSdaiBaseType*, uint8_t> state;  // 1 on this walk, 2 finished
    std::vector<const DXSdaiBaseType*> path;
    for (const DeclId& d : queue_) {
      if (d.kind != DeclKind::kType) continue;
      path.clear();
      for (const DXSdaiBaseType* t = TypeObj(d); t && t->AsDefined(); t = t->AsDefined()->Domain().get()) {
        uint8_t& st = state[t];
        if (st == 2) break;
        if (st == 1)
          Fail(T(d).nameLoc, "expected an underlying type of " + Up(T(d).name) +
                                 " that does not lead back to it, found a cycle");
        st = 1;
        path.push_back(t);
      }
      for (const DXSdaiBaseType* t : path) state[t] = 2;
    }
  }

  void CheckSupertypeCycles() {
    // Colours: 0 unseen, 1 on the current path, 2 finished.
    std::unordered_map<const DXSdaiEntity*, uint8_t> colour;
    for (const DeclId& d : queue_) {
      if (d.kind != DeclKind::kEntity) continue;
      DXSdaiEntity* root = EntityObj(d);
      if (colour[root] == 2) continue;
      std::vector<std::pair<const DXSdaiEntity*, size_t>> stack{{root, 0}};
      colour[root] = 1;
      while (!stack.empty()) {
        auto& top = stack.back();
        const std::vector<DXSdaiEntity*>& sups = top.first->Supertypes();
        if (top.second == sups.size()) {
          colour[top.first] = 2;
          stack.pop_back();
          continue;
        }
        const DXSdaiEntity* next = sups[top.second++];
        uint8_t& c = colour[next];
        if (c == 1)
          Fail(E(d).nameLoc, "expected a supertype graph without cycles, found " + next->Name().Utf8() +
                                 " among its own supertypes");
        if (c == 0) {
          c = 1;
          stack.emplace_back(next, 0);
        }
      }
    }
  }

  void CheckRedeclarations() {
    for (const Redeclaration& r : redeclarations_) {
      const Attribute& a = *r.attr;
      const DeclId bd = Resolve(r.schema, a.baseEntity, a.baseEntityLoc, "an entity after SELF\\");
      DXSdaiEntity* base = EntityObj(bd);
      if (!IsSupertypeOf(base, r.entity))
        Fail(a.baseEntityLoc, "expected a supertype of " + r.entity->Name().Utf8() + " after SELF\\, found '" +
                                  Up(a.baseEntity) + "'");
      const DXSdaiAttr* inherited = AttributeOf(base, Up(a.baseAttribute));
      if (!inherited)
        Fail(a.baseAttributeLoc,
             "expected an attribute of " + base->Name().Utf8() + ", found '" + Up(a.baseAttribute) + "'");
      if (a.kind == AttrKind::kDerived && inherited->AttrKind() == DXSdaiAttr::kExplicit)
        r.entity->AddDerivedRedeclaration(inherited->Name().Utf8().c_str());
      // An explicit redeclaration stays a parameter in the inherited place,
      // with its own domain (INTEGER over NUMBER) from here down.
      if (a.kind == AttrKind::kExplicit && inherited->AttrKind() == DXSdaiAttr::kExplicit)
        r.entity->AddRedeclaredDomain(inherited, r.domain);
    }
  }

  // Redeclarations ask whether one entity is a supertype of another and
  // what attribute an entity has under a name, once each; along a chain of
  // supertypes thousands deep, walking the ancestry for each would cost the
  // square of the depth. A numbering of a spanning forest of the subtype
  // graph answers both at once where inheritance is single all the way up,
  // and cuts the walk short elsewhere.
  struct Span {
    uint32_t pre = 0, post = 0;
    bool single = false;  // at most one supertype, and so on up to the root
  };

  void NumberSubtypeForest() {
    if (spansDone_) return;
    spansDone_ = true;
    const KIVListPtrDXSdaiEntity& entities = schema_->Entities();
    const size_t n = static_cast<size_t>(entities.Size());
    // Subtypes of each entity, by schema position (from 1), in one array.
    std::vector<uint32_t> first(n + 2, 0);
    for (const DXSdaiEntity* e : entities)
      for (const DXSdaiEntity* s : e->Supertypes()) ++first[static_cast<size_t>(s->SchemaPosition()) + 1];
    for (size_t i = 1; i < first.size(); ++i) first[i] += first[i - 1];
    std::vector<const DXSdaiEntity*> subtypes(first.back());
    std::vector<uint32_t> fill(first.begin(), first.end() - 1);
    for (const DXSdaiEntity* e : entities)
      for (const DXSdaiEntity* s : e->Supertypes()) subtypes[fill[static_cast<size_t>(s->SchemaPosition())]++] = e;
    spans_.assign(n + 1, Span{});
    uint32_t clock = 0;
    std::vector<std::pair<const DXSdaiEntity*, uint32_t>> stack;
    for (const DXSdaiEntity* root : entities) {
      if (!root->Supertypes().empty()) continue;
      Span& rs = SpanOf(root);
      rs.pre = ++clock;
      rs.single = true;
      stack.emplace_back(root, first[static_cast<size_t>(root->SchemaPosition())]);
      while (!stack.empty()) {
        auto& top = stack.back();
        const size_t at = static_cast<size_t>(top.first->SchemaPosition());
        if (top.second < first[at + 1]) {
          const DXSdaiEntity* sub = subtypes[top.second++];
          Span& ss = SpanOf(sub);
          if (ss.pre) continue;
          ss.pre = ++clock;
          ss.single = sub->Supertypes().size() == 1 && SpanOf(top.first).single;
          stack.emplace_back(sub, first[static_cast<size_t>(sub->SchemaPosition())]);
          continue;
        }
        SpanOf(top.first).post = ++clock;
        stack.pop_back();
      }
    }
    // The owners of the attributes that redeclarations name.
    for (const Redeclaration& r : redeclarations_) attributesByName_[std::string_view(Up(r.attr->baseAttribute))];
    for (const DXSdaiEntity* e : entities)
      if (const KIVListPtrDXSdaiAttr* own = e->Attributes())
        for (const DXSdaiAttr* a : *own) {
          auto it = attributesByName_.find(std::string_view(a->Name().Utf8()));
          if (it != attributesByName_.end()) it->second.push_back(a);
        }
  }

  // The entity's numbers; entities of the schema have positions from 1.
  Span& SpanOf(const DXSdaiEntity* e) { return spans_[static_cast<size_t>(e->SchemaPosition())]; }

  // Whether x lies in the subtree of the forest below b (b included).
  bool Below(const DXSdaiEntity* b, const DXSdaiEntity* x) {
    const Span& sb = SpanOf(b);
    const Span& sx = SpanOf(x);
    return sb.pre && sx.pre && sb.pre <= sx.pre && sx.post <= sb.post;
  }

  // Whether b is a supertype of e, directly or not (never e itself).
  bool IsSupertypeOf(const DXSdaiEntity* b, const DXSdaiEntity* e) {
    if (b == e) return false;
    for (const DXSdaiEntity* s : e->Supertypes())
      if (s == b) return true;
    NumberSubtypeForest();
    if (SpanOf(e).single) return Below(b, e);
    KIVDXSdaiVisitedEntities seen;
    std::vector<const DXSdaiEntity*> todo(e->Supertypes().begin(), e->Supertypes().end());
    while (!todo.empty()) {
      const DXSdaiEntity* x = todo.back();
      todo.pop_back();
      if (!seen.Insert(x)) continue;
      if (Below(b, x)) return true;
      todo.insert(todo.end(), x->Supertypes().begin(), x->Supertypes().end());
    }
    return false;
  }

  // The attribute of b or of its supertypes named name, as
  // DXSdaiEntity::FindAttribute finds it: b's own first, then the nearest
  // supertype's.
  const DXSdaiAttr* AttributeOf(const DXSdaiEntity* b, const std::string& name) {
    NumberSubtypeForest();
    if (!SpanOf(b).single) return b->FindAttribute(name.c_str());
    auto it = attributesByName_.find(std::string_view(name));
    if (it == attributesByName_.end()) return nullptr;
    // Along a single chain the nearest owner is the one numbered last.
    const DXSdaiAttr* best = nullptr;
    uint32_t bestPre = 0;
    for (const DXSdaiAttr* a : it->second) {
      const DXSdaiEntity* owner = a->Owner();
      if (!Below(owner, b)) continue;
      const uint32_t pre = SpanOf(owner).pre;
      if (!best || pre > bestPre) {
        best = a;
        bestPre = pre;
      }
    }
    return best;
  }

  const Tree& tree_;
  const int target_;
  DXSdaiSchema* schema_;
  std::vector<std::string> upper_;  // by symbol; sized once, so that views of them stay
  std::vector<SchemaScope> scopes_;

  bool spansDone_ = false;
  std::vector<Span> spans_;  // by schema position
  std::unordered_map<std::string_view, std::vector<const DXSdaiAttr*>> attributesByName_;

  std::unordered_map<Symbol, int> schemaIndex_;
  std::unordered_map<Symbol, DeclId> targetVisible_;  // complete once targetDone_
  bool targetDone_ = false;
  std::vector<std::unordered_map<Symbol, DeclId>> memo_;  // names looked up, per schema; schema -1: none
  std::vector<uint32_t> walked_;  // the walk that last entered each schema
  uint32_t stamp_ = 0;
  size_t items_ = 0;  // interface items in the file

  std::vector<DXSdaiDefinedType*> typeObj_;  // by Tree::types
  std::vector<DXSdaiEntity*> entityObj_;     // by Tree::entities
  std::vector<const DXSdaiBaseType*> nodeObj_;
  std::unordered_map<Symbol, DeclId> names_;  // names taken in the target
  std::vector<DeclId> queue_;

  std::vector<DeclId> extensible_;  // enumeration and select declarations, in inclusion order
  std::unordered_map<uint64_t, DeclId> base_;
  std::unordered_map<uint64_t, std::vector<DeclId>> extensions_;
  std::unordered_map<uint64_t, std::vector<const DXSdaiNamedType*>> selections_;
  std::unordered_map<uint64_t, DXSdaiEnumerationType*> enumerations_;
  std::unordered_map<uint64_t, DXSdaiSelectType*> selects_;
  std::unordered_set<std::string> itemNames_;

  std::vector<Redeclaration> redeclarations_;
  std::vector<PendingInverse> inverses_;
};

// "source:line:column: message"; the declarations reading places by offset.
std::string Located(std::string_view text, const char* source, Location place, const std::string& message) {
  const Location loc = OffsetToLineColumn(text, place);
  return std::string(source) + ":" + std::to_string(loc.line) + ":" + std::to_string(loc.column) + ": " + message;
}

// The schema to hand out when the caller names none: the first that no
// other schema of the file interfaces.
int MainSchema(const Tree& tree) {
  std::unordered_set<Symbol> used;
  for (const Schema& s : tree.schemas)
    for (uint32_t i = 0; i < s.interfaces.count; ++i) {
      const Symbol name = tree.interfaces[s.interfaces.first + i].schema;
      if (name != s.name) used.insert(name);
    }
  for (size_t i = 0; i < tree.schemas.size(); ++i)
    if (!used.count(tree.schemas[i].name)) return static_cast<int>(i);
  return 0;
}

}  // namespace

std::unique_ptr<DXSdaiSchema> LoadDictionary(std::string_view text, ParseMode mode, std::string* error,
                                             const char* schemaName, const char* sourceName) {
  const char* source = sourceName ? sourceName : "<text>";
  if (text.size() >= 0x7fffffffu) {
    if (error) *error = Located(text, source, Location{1, 1}, "expected a text smaller than 2 GiB");
    return nullptr;
  }
  Tree tree;
  tree.source = source;
  try {
    Parser parser(text, tree, mode);
    parser.ParseSyntax();
  } catch (const ParseFault& fault) {
    if (error) *error = Located(text, source, fault.loc, fault.message);
    return nullptr;
  }
  int target = -1;
  if (schemaName) {
    const std::string wanted = KIVDXSdaiUpperName(schemaName);
    for (size_t i = 0; i < tree.schemas.size(); ++i)
      if (UpperName(tree.Name(tree.schemas[i].name)) == wanted) target = static_cast<int>(i);
    if (target < 0) {
      std::string found;
      for (const Schema& s : tree.schemas) found += (found.empty() ? "" : ", ") + UpperName(tree.Name(s.name));
      if (error) *error = Located(text, source, Location{1, 1}, "expected a schema named " + wanted + ", found " + found);
      return nullptr;
    }
  } else {
    target = MainSchema(tree);
  }
  auto schema = std::make_unique<DXSdaiSchema>(UpperName(tree.Name(tree.schemas[static_cast<size_t>(target)].name)).c_str(), 0, 0);
  try {
    Builder builder(tree, target, schema.get());
    builder.Build();
  } catch (const BuildFault& f) {
    if (error) *error = Located(text, source, f.loc, f.message);
    return nullptr;
  }
  schema->SetExpressSource(std::string(text), source);
  if (error) error->clear();
  return schema;
}

}  // namespace express

std::unique_ptr<DXSdaiSchema> KIVLoadExpressSchemaText(std::string_view text, std::string* error,
                                                       const char* schemaName, const char* sourceName) {
  return express::LoadDictionary(text, express::ParseMode::kDeclarations, error, schemaName, sourceName);
}

std::unique_ptr<DXSdaiSchema> KIVLoadExpressSchemaFile(const char* path, std::string* error, const char* schemaName) {
  const char* name = path ? path : "";
  std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) {
    if (error) *error = std::string(name) + ": expected a readable EXPRESS file, found none";
    return nullptr;
  }
  std::string text;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    if (error) *error = std::string(name) + ": expected a readable EXPRESS file, found a read error";
    return nullptr;
  }
  return KIVLoadExpressSchemaText(text, error, schemaName, name);
}

std::vector<std::pair<const DXSdaiEntity*, DXSdaiString>> KIVDerivedRedeclarations(const DXSdaiSchema& schema) {
  std::vector<std::pair<const DXSdaiEntity*, DXSdaiString>> out;
  bool any = false;
  for (const DXSdaiEntity* e : schema.Entities()) any |= !e->DerivedRedeclarations().empty();
  if (!any) return out;
  // The names an entity inherits as derived, in the order of its supertypes
  // (All_supertypes) then its own, each once: merged from its direct
  // supertypes' lists, which gives that order, so that a deep graph costs
  // what its lists hold rather than a walk of every entity's ancestry.
  using Names = std::vector<const DXSdaiString*>;
  std::unordered_map<const DXSdaiEntity*, Names> lists;
  std::unordered_set<const DXSdaiEntity*> done;
  std::unordered_set<std::string_view> seen;
  auto merge = [&](const DXSdaiEntity* e) {
    Names names;
    seen.clear();
    auto take = [&](const DXSdaiString* name) {
      if (seen.insert(std::string_view(name->Utf8())).second) names.push_back(name);
    };
    for (const DXSdaiEntity* s : e->Supertypes()) {
      auto it = lists.find(s);
      if (it != lists.end())
        for (const DXSdaiString* name : it->second) take(name);
    }
    for (const DXSdaiString& name : e->DerivedRedeclarations()) take(&name);
    if (!names.empty()) lists.emplace(e, std::move(names));
  };
  std::vector<std::pair<const DXSdaiEntity*, size_t>> stack;
  for (const DXSdaiEntity* root : schema.Entities()) {
    if (!done.insert(root).second) continue;
    stack.emplace_back(root, 0);
    while (!stack.empty()) {
      auto& top = stack.back();
      const std::vector<DXSdaiEntity*>& supers = top.first->Supertypes();
      if (top.second < supers.size()) {
        const DXSdaiEntity* next = supers[top.second++];
        if (done.insert(next).second) stack.emplace_back(next, 0);
        continue;
      }
      merge(top.first);
      stack.pop_back();
    }
  }
  for (const DXSdaiEntity* e : schema.Entities()) {
    auto it = lists.find(e);
    if (it == lists.end()) continue;
    for (const DXSdaiString* name : it->second) out.emplace_back(e, *name);
  }
  return out;
}
