#include "platform/sdai/express_loader.h"

#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "platform/sdai/express_parser.h"
#include "platform/sdai/visited_entities.h"

using dxexpress::AttrDecl;
using dxexpress::DeclRef;
using dxexpress::EntityDecl;
using dxexpress::InterfaceDecl;
using dxexpress::NameRef;
using dxexpress::ParsedFile;
using dxexpress::SchemaDecl;
using dxexpress::TypeDecl;
using dxexpress::TypeNode;

namespace {

struct BuildFault {
  uint32_t offset;
  std::string message;
};

// A declaration of the file: schema index and what it declares there.
struct DeclId {
  int schema = -1;
  DeclRef ref;
};

struct ExportEntry {
  std::string name;  // the name under which the schema sees it
  DeclId decl;
};

// A redeclared attribute, checked once every entity has its supertypes.
struct Redeclaration {
  DXSdaiEntity* entity;
  const AttrDecl* attr;
  const DXSdaiBaseType* domain;  // the redeclared domain
};

// An inverse attribute whose FOR attribute is looked up at the end.
struct PendingInverse {
  DXSdaiAttr* attr;
  const AttrDecl* decl;
  int schema;
};

// Fills one dictionary from the parsed file, in two phases: every included
// type and entity is created first (so that names declared further down, or
// in another schema, resolve), then each is completed.
class Builder {
 public:
  Builder(const ParsedFile& file, int target, DXSdaiSchema* schema)
      : file_(file), target_(target), schema_(schema) {
    const size_t n = file.schemas.size();
    typeObj_.resize(n);
    entityObj_.resize(n);
    for (size_t i = 0; i < n; ++i) {
      typeObj_[i].assign(file.schemas[i].types.size(), nullptr);
      entityObj_[i].assign(file.schemas[i].entities.size(), nullptr);
    }
    nodeObj_.assign(file.nodes.size(), nullptr);
    memo_.resize(n);
    walked_.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
      schemaIndex_.emplace(file.schemas[i].name.upper, static_cast<int>(i));
      for (const InterfaceDecl& in : file.schemas[i].interfaces) items_ += in.items.size();
    }
  }

  void Build() {
    // Phase 1: everything the schema declares or interfaces, in that order.
    CheckInterfaces();
    for (const ExportEntry& e : TargetExports())
      if (e.decl.ref.kind != DeclRef::kOther) Include(e.decl, e.name);
    // Phase 2: complete each; completing may include more (declarations an
    // interfaced one needs).
    for (size_t i = 0; i < queue_.size(); ++i) {
      const DeclId d = queue_[i];
      if (d.ref.kind == DeclRef::kType) CompleteType(d);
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
  const SchemaDecl& S(int s) const { return file_.schemas[static_cast<size_t>(s)]; }
  const TypeDecl& T(const DeclId& d) const { return S(d.schema).types[static_cast<size_t>(d.ref.index)]; }
  const EntityDecl& E(const DeclId& d) const { return S(d.schema).entities[static_cast<size_t>(d.ref.index)]; }
  const NameRef& NameOf(const DeclId& d) const {
    return d.ref.kind == DeclRef::kType ? T(d).name : E(d).name;
  }

  [[noreturn]] static void Fail(uint32_t offset, std::string message) { throw BuildFault{offset, std::move(message)}; }

  int FindSchema(const std::string& upper) const {
    auto it = schemaIndex_.find(upper);
    return it == schemaIndex_.end() ? -1 : it->second;
  }

  // The schema an interface of schema s names; it must be in the file.
  int InterfacedSchema(int s, const InterfaceDecl& in) const {
    const int t = FindSchema(in.schema.upper);
    if (t < 0)
      Fail(in.schema.offset, std::string("expected a schema named ") + in.schema.upper + " (" +
                                 (in.use ? "USE" : "REFERENCE") + " FROM in schema " + S(s).name.upper +
                                 ") in this file, found none");
    return t;
  }

  // What schema s sees: its own declarations first, then what it interfaces
  // in the order of its interfaces, where an interface of a whole schema
  // offers what that schema sees in turn; the first declaration of a name
  // hides later ones. No schema's view is built whole (along a chain of
  // interfaces that would cost the square of its length): a name is looked
  // up along the interfaces, depth first, each schema once, and what is
  // found is kept for the schema asked and for every renaming step.
  // A schema reached again along a ring has offered everything already.
  bool Lookup(int s, const std::string& name, DeclId* found) {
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
    std::vector<std::pair<int, std::string>> steps{{s, name}};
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
      std::string nextName;
      ok = Walk(at, wanted, &result, &nextSchema, &nextName);
      if (ok || nextSchema < 0) break;
      if (steps.size() > items_ + 1)
        Fail(S(s).name.offset, "expected renamings in the interfaces of schema " + S(s).name.upper +
                                   " that do not lead back to " + name + ", found a ring");
      steps.emplace_back(nextSchema, std::move(nextName));
    }
    const DeclId kept = ok ? result : DeclId{};
    for (const auto& [at, wanted] : steps) memo_[static_cast<size_t>(at)].emplace(wanted, kept);
    if (ok) *found = result;
    return ok;
  }

  // One depth-first walk of the schemas s sees whole, looking for name.
  // True when found; otherwise *nextSchema is the schema an item list of a
  // walked schema takes the name from (under *nextName), or -1.
  bool Walk(int s, const std::string& name, DeclId* found, int* nextSchema, std::string* nextName) {
    ++stamp_;
    std::vector<std::pair<int, size_t>> stack{{s, 0}};
    walked_[static_cast<size_t>(s)] = stamp_;
    if (Own(s, name, found)) return true;
    while (!stack.empty()) {
      auto& top = stack.back();
      const SchemaDecl& schema = S(top.first);
      if (top.second == schema.interfaces.size()) {
        stack.pop_back();
        continue;
      }
      const int from = top.first;
      const InterfaceDecl& in = schema.interfaces[top.second++];
      const int t = InterfacedSchema(from, in);
      if (in.all) {
        if (walked_[static_cast<size_t>(t)] == stamp_) continue;
        walked_[static_cast<size_t>(t)] = stamp_;
        if (Own(t, name, found)) return true;
        stack.emplace_back(t, 0);
        continue;
      }
      for (const dxexpress::InterfaceItem& item : in.items) {
        const std::string& seenAs = item.alias.upper.empty() ? item.name.upper : item.alias.upper;
        if (seenAs != name) continue;
        *nextSchema = t;
        *nextName = item.name.upper;
        return false;
      }
    }
    return false;
  }

  bool Own(int s, const std::string& name, DeclId* found) const {
    const auto& names = S(s).names;
    auto it = names.find(name);
    if (it == names.end()) return false;
    *found = DeclId{s, it->second};
    return true;
  }

  // Every schema the target reaches through its interfaces must be in the
  // file, and every item those interfaces list must be declared where they
  // take it from.
  void CheckInterfaces() {
    std::vector<uint8_t> reached(file_.schemas.size(), 0);
    std::vector<int> todo{target_};
    reached[static_cast<size_t>(target_)] = 1;
    while (!todo.empty()) {
      const int s = todo.back();
      todo.pop_back();
      for (const InterfaceDecl& in : S(s).interfaces) {
        const int t = InterfacedSchema(s, in);
        for (const dxexpress::InterfaceItem& item : in.items) {
          DeclId d;
          if (!Lookup(t, item.name.upper, &d))
            Fail(item.name.offset, "expected a declaration named " + item.name.upper + " in schema " +
                                       in.schema.upper + ", found none");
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
    auto add = [&](const std::string& name, const DeclId& d) {
      if (targetVisible_.emplace(name, d).second) list.push_back(ExportEntry{name, d});
    };
    auto addOwn = [&](int s) {
      const SchemaDecl& schema = S(s);
      for (size_t i = 0; i < schema.types.size(); ++i)
        add(schema.types[i].name.upper, DeclId{s, DeclRef{DeclRef::kType, static_cast<int>(i)}});
      for (size_t i = 0; i < schema.entities.size(); ++i)
        add(schema.entities[i].name.upper, DeclId{s, DeclRef{DeclRef::kEntity, static_cast<int>(i)}});
      for (const auto& kv : schema.names)
        if (kv.second.kind == DeclRef::kOther) add(kv.first, DeclId{s, kv.second});
    };
    std::vector<uint8_t> entered(file_.schemas.size(), 0);
    std::vector<std::pair<int, size_t>> stack{{target_, 0}};
    entered[static_cast<size_t>(target_)] = 1;
    addOwn(target_);
    while (!stack.empty()) {
      auto& top = stack.back();
      const SchemaDecl& schema = S(top.first);
      if (top.second == schema.interfaces.size()) {
        stack.pop_back();
        continue;
      }
      const int from = top.first;
      const InterfaceDecl& in = schema.interfaces[top.second++];
      const int t = InterfacedSchema(from, in);
      if (in.all) {
        if (entered[static_cast<size_t>(t)]) continue;
        entered[static_cast<size_t>(t)] = 1;
        addOwn(t);
        stack.emplace_back(t, 0);
        continue;
      }
      for (const dxexpress::InterfaceItem& item : in.items) {
        DeclId d;
        Lookup(t, item.name.upper, &d);  // found: CheckInterfaces made sure
        add(item.alias.upper.empty() ? item.name.upper : item.alias.upper, d);
      }
    }
    targetDone_ = true;
    return list;
  }

  // The declaration a name of schema s denotes.
  DeclId Resolve(int s, const NameRef& name, const char* what) {
    DeclId d;
    if (!Lookup(s, name.upper, &d) || d.ref.kind == DeclRef::kOther)
      Fail(name.offset, std::string("expected ") + what + ", found undeclared '" + name.upper + "'");
    return d;
  }

  DXSdaiDefinedType* TypeObj(const DeclId& d) const {
    return typeObj_[static_cast<size_t>(d.schema)][static_cast<size_t>(d.ref.index)];
  }
  DXSdaiEntity* EntityObj(const DeclId& d) const {
    return entityObj_[static_cast<size_t>(d.schema)][static_cast<size_t>(d.ref.index)];
  }

  // Creates the dictionary object of d under name, once.
  DXSdaiNamedType* Include(const DeclId& d, const std::string& name) {
    if (d.ref.kind == DeclRef::kType) {
      if (DXSdaiDefinedType* t = TypeObj(d)) return t;
    } else if (DXSdaiEntity* e = EntityObj(d)) {
      return e;
    }
    auto taken = names_.find(name);
    if (taken != names_.end()) {
      const NameRef& here = NameOf(d);
      Fail(here.offset, "expected one declaration named " + name + " in schema " + S(target_).name.upper +
                            ", found one in schema " + S(taken->second.schema).name.upper + " and one in schema " +
                            S(d.schema).name.upper);
    }
    names_.emplace(name, d);
    DXSdaiNamedType* obj;
    if (d.ref.kind == DeclRef::kType) {
      DXSdaiDefinedType* t = schema_->CreateDefinedType(name.c_str());
      const TypeDecl& decl = T(d);
      if (decl.form == TypeDecl::kEnumeration) {
        DXSdaiEnumerationType* e = schema_->CreateEnumerationType();
        enumerations_.emplace(Key(d), e);
        t->SetDomain(e);
      } else if (decl.form == TypeDecl::kSelect) {
        DXSdaiSelectType* sel = schema_->CreateSelectType();
        selects_.emplace(Key(d), sel);
        t->SetDomain(sel);
      }
      typeObj_[static_cast<size_t>(d.schema)][static_cast<size_t>(d.ref.index)] = t;
      obj = t;
    } else {
      DXSdaiEntity* e = schema_->CreateEntity(name.c_str());
      entityObj_[static_cast<size_t>(d.schema)][static_cast<size_t>(d.ref.index)] = e;
      obj = e;
    }
    queue_.push_back(d);
    return obj;
  }

  // The object of the declaration a name of schema s denotes; a declaration
  // the target does not yet hold is taken in under its own name.
  DXSdaiNamedType* ObjectOf(int s, const NameRef& name, const char* what) {
    const DeclId d = Resolve(s, name, what);
    return Include(d, NameOf(d).upper);
  }

  const DXSdaiBaseType* BuildType(int s, int node) {
    const DXSdaiBaseType*& memo = nodeObj_[static_cast<size_t>(node)];
    if (memo) return memo;
    const TypeNode& n = file_.nodes[static_cast<size_t>(node)];
    const DXSdaiBaseType* t = nullptr;
    switch (n.kind) {
      case TypeNode::kSimple:
        if (n.width < 0 && !n.fixed) t = schema_->SimpleType(n.code);
        else t = schema_->CreateSimpleType(n.code, n.width, n.fixed);
        break;
      case TypeNode::kNamed:
        t = ObjectOf(s, n.name, "a type or entity declared in the schema");
        break;
      case TypeNode::kArray:
        t = schema_->CreateArrayType(BuildType(s, n.element), n.lower, n.upper, n.optional, n.unique);
        break;
      case TypeNode::kList:
        t = schema_->CreateListType(BuildType(s, n.element), n.lower, n.upper, n.unique);
        break;
      case TypeNode::kBag:
        t = schema_->CreateBagType(BuildType(s, n.element), n.lower, n.upper);
        break;
      case TypeNode::kSet:
        t = schema_->CreateSetType(BuildType(s, n.element), n.lower, n.upper);
        break;
    }
    memo = t;
    return t;
  }

  void CompleteType(const DeclId& d) {
    const TypeDecl& decl = T(d);
    DXSdaiDefinedType* t = TypeObj(d);
    if (decl.form == TypeDecl::kPlain) {
      t->SetDomain(BuildType(d.schema, decl.underlying));
      return;
    }
    if (decl.basedOn) {
      const DeclId b = Resolve(d.schema, decl.base, decl.form == TypeDecl::kSelect ? "a select type after BASED_ON"
                                                                                   : "an enumeration type after BASED_ON");
      if (b.ref.kind != DeclRef::kType || T(b).form != decl.form)
        Fail(decl.base.offset, std::string("expected ") +
                                   (decl.form == TypeDecl::kSelect ? "a select type" : "an enumeration type") +
                                   " after BASED_ON, found '" + decl.base.upper + "'");
      Include(b, T(b).name.upper);
      base_.emplace(Key(d), b);
      extensions_[Key(b)].push_back(d);
    }
    if (decl.form == TypeDecl::kSelect) {
      std::vector<const DXSdaiNamedType*>& own = selections_[Key(d)];
      for (const NameRef& item : decl.items) own.push_back(ObjectOf(d.schema, item, "a type or entity in the select list"));
    }
    extensible_.push_back(d);
  }

  static uint64_t Key(const DeclId& d) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(d.schema)) << 33) |
           (static_cast<uint64_t>(d.ref.kind) << 32) | static_cast<uint32_t>(d.ref.index);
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
      if (T(d).form == TypeDecl::kEnumeration) {
        DXSdaiEnumerationType* e = enumerations_.at(Key(d));
        for (const void* item : items[i]) e->AddElement(static_cast<const std::string*>(item)->c_str());
      } else {
        DXSdaiSelectType* sel = selects_.at(Key(d));
        for (const void* item : items[i]) sel->AddSelection(static_cast<const DXSdaiNamedType*>(item));
      }
    }
  }

  [[noreturn]] void TooManyItems(const DeclId& at) const {
    Fail(T(at).name.offset, "expected at most " + std::to_string(kMaxExtensibleItems) +
                                " items in the enumeration and select types of the schema, found more at " +
                                T(at).name.upper);
  }

  // An extension's items are written in the type itself and in each type it
  // is based on, and every inherited item is one more entry of a dictionary
  // object: a chain of extensions that each add an item holds the square of
  // its length. A schema past this many is refused rather than left to
  // exhaust the memory (an enumeration item costs some 170 bytes, so the
  // ceiling stands at under 200 MB); published schemas hold a few thousand.
  static constexpr size_t kMaxExtensibleItems = size_t{1} << 20;

  void AddOwnItems(const DeclId& d) {
    const TypeDecl& decl = T(d);
    if (decl.form == TypeDecl::kEnumeration) {
      DXSdaiEnumerationType* e = enumerations_.at(Key(d));
      for (const NameRef& item : decl.items) e->AddElement(item.upper.c_str());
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
    const TypeDecl& decl = T(d);
    if (decl.form == TypeDecl::kEnumeration) {
      for (const NameRef& item : decl.items) own.push_back(ItemName(item.upper));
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
          Fail(T(d).name.offset, "expected a BASED_ON chain that does not lead back to " + T(d).name.upper +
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
    const EntityDecl& decl = E(d);
    DXSdaiEntity* e = EntityObj(d);
    for (const NameRef& sup : decl.supertypes) {
      const DeclId sd = Resolve(d.schema, sup, "an entity in the SUBTYPE OF list");
      if (sd.ref.kind != DeclRef::kEntity)
        Fail(sup.offset, "expected an entity in the SUBTYPE OF list, found the type '" + sup.upper + "'");
      e->AddSuper(static_cast<DXSdaiEntity*>(Include(sd, E(sd).name.upper)));
    }
    e->SetAbstract(decl.abstract);
    for (const AttrDecl& a : decl.attributes) {
      const DXSdaiBaseType* domain = BuildType(d.schema, a.type);
      if (a.redeclared) {
        const DeclId bd = Resolve(d.schema, a.redeclaredBase, "an entity after SELF\\");
        if (bd.ref.kind != DeclRef::kEntity)
          Fail(a.redeclaredBase.offset, "expected an entity after SELF\\, found the type '" + a.redeclaredBase.upper + "'");
        Include(bd, E(bd).name.upper);
        redeclarations_.push_back(Redeclaration{e, &a, domain});
        redeclarationSchema_.push_back(d.schema);
        continue;
      }
      const DXSdaiAttr::Kind kind = a.kind == AttrDecl::kExplicit  ? DXSdaiAttr::kExplicit
                                    : a.kind == AttrDecl::kDerived ? DXSdaiAttr::kDerived
                                                                   : DXSdaiAttr::kInverse;
      DXSdaiAttr* added = e->AddAttribute(a.name.upper.c_str(), domain, kind, a.optional);
      if (kind == DXSdaiAttr::kInverse) inverses_.push_back(PendingInverse{added, &a, d.schema});
    }
  }

  // The entity a name of schema s denotes when the target holds it, else null.
  DXSdaiEntity* IncludedEntity(int s, const std::string& upper) {
    DeclId d;
    if (!Lookup(s, upper, &d) || d.ref.kind != DeclRef::kEntity) return nullptr;
    return EntityObj(d);
  }

  // The attribute an inverse counts, looked up once every entity has its
  // attributes. A name the entity lacks leaves the inverse unlinked.
  void LinkInverses() {
    for (const PendingInverse& p : inverses_) {
      const DXSdaiBaseType* domain = p.attr->Domain().get();
      if (const DXSdaiAggrType* agg = domain ? domain->AsAggregate() : nullptr) domain = agg->Element_type().get();
      const DXSdaiEntity* target = domain ? domain->AsEntity() : nullptr;
      if (!p.decl->inverseEntity.upper.empty()) target = IncludedEntity(p.schema, p.decl->inverseEntity.upper);
      if (target) p.attr->SetInverted(target->FindAttribute(p.decl->inverseAttr.upper.c_str()));
    }
  }

  // SUPERTYPE OF expressions, once every entity the schema holds is known.
  // A subtype that the schema does not hold (an interface left it out) is
  // dropped from the expression, as it cannot be instantiated here.
  void LinkSupertypeExpressions() {
    for (const DeclId& d : queue_) {
      if (d.ref.kind != DeclRef::kEntity) continue;
      const EntityDecl& decl = E(d);
      if (decl.supertypeExpr.empty()) continue;
      std::vector<DXSdaiSupertypeNode> expr(decl.supertypeExpr.size());
      for (size_t i = 0; i < expr.size(); ++i) {
        const dxexpress::SupertypeNode& n = decl.supertypeExpr[i];
        expr[i].op = static_cast<DXSdaiSupertypeNode::Op>(n.op);
        expr[i].operands = n.operands;
        if (n.op == dxexpress::SupertypeNode::kSubtype) expr[i].subtype = IncludedEntity(d.schema, n.name.upper);
      }
      EntityObj(d)->SetSupertypeExpression(std::move(expr));
    }
  }

  // Each chain of named types is walked once: a walk stops at a type an
  // earlier walk finished, so that a chain of n types costs n steps, not n².
  void CheckTypeCycles() {
    std::unordered_map<const DXSdaiBaseType*, uint8_t> state;  // 1 on this walk, 2 finished
    std::vector<const DXSdaiBaseType*> path;
    for (const DeclId& d : queue_) {
      if (d.ref.kind != DeclRef::kType) continue;
      path.clear();
      for (const DXSdaiBaseType* t = TypeObj(d); t && t->AsDefined(); t = t->AsDefined()->Domain().get()) {
        uint8_t& st = state[t];
        if (st == 2) break;
        if (st == 1)
          Fail(T(d).name.offset, "expected an underlying type of " + T(d).name.upper +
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
      if (d.ref.kind != DeclRef::kEntity) continue;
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
          Fail(E(d).name.offset, "expected a supertype graph without cycles, found " + next->Name().Utf8() +
                                     " among its own supertypes");
        if (c == 0) {
          c = 1;
          stack.emplace_back(next, 0);
        }
      }
    }
  }

  void CheckRedeclarations() {
    for (size_t i = 0; i < redeclarations_.size(); ++i) {
      const Redeclaration& r = redeclarations_[i];
      const AttrDecl& a = *r.attr;
      const DeclId bd = Resolve(redeclarationSchema_[i], a.redeclaredBase, "an entity after SELF\\");
      DXSdaiEntity* base = EntityObj(bd);
      if (!IsSupertypeOf(base, r.entity))
        Fail(a.redeclaredBase.offset, "expected a supertype of " + r.entity->Name().Utf8() + " after SELF\\, found '" +
                                          a.redeclaredBase.upper + "'");
      const DXSdaiAttr* inherited = AttributeOf(base, a.redeclaredAttr.upper);
      if (!inherited)
        Fail(a.redeclaredAttr.offset, "expected an attribute of " + base->Name().Utf8() + ", found '" +
                                          a.redeclaredAttr.upper + "'");
      if (a.kind == AttrDecl::kDerived && inherited->AttrKind() == DXSdaiAttr::kExplicit)
        r.entity->AddDerivedRedeclaration(inherited->Name().Utf8().c_str());
      // An explicit redeclaration stays a parameter in the inherited place,
      // with its own domain (INTEGER over NUMBER) from here down.
      if (a.kind == AttrDecl::kExplicit && inherited->AttrKind() == DXSdaiAttr::kExplicit)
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
    for (const Redeclaration& r : redeclarations_) attributesByName_[std::string_view(r.attr->redeclaredAttr.upper)];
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

  const ParsedFile& file_;
  const int target_;
  DXSdaiSchema* schema_;

  bool spansDone_ = false;
  std::vector<Span> spans_;  // by schema position
  std::unordered_map<std::string_view, std::vector<const DXSdaiAttr*>> attributesByName_;

  std::unordered_map<std::string, int> schemaIndex_;
  std::unordered_map<std::string, DeclId> targetVisible_;  // complete once targetDone_
  bool targetDone_ = false;
  std::vector<std::unordered_map<std::string, DeclId>> memo_;  // names looked up, per schema; schema -1: none
  std::vector<uint32_t> walked_;  // the walk that last entered each schema
  uint32_t stamp_ = 0;
  size_t items_ = 0;  // interface items in the file

  std::vector<std::vector<DXSdaiDefinedType*>> typeObj_;
  std::vector<std::vector<DXSdaiEntity*>> entityObj_;
  std::vector<const DXSdaiBaseType*> nodeObj_;
  std::unordered_map<std::string, DeclId> names_;  // names taken in the target
  std::vector<DeclId> queue_;

  std::vector<DeclId> extensible_;  // enumeration and select declarations, in inclusion order
  std::unordered_map<uint64_t, DeclId> base_;
  std::unordered_map<uint64_t, std::vector<DeclId>> extensions_;
  std::unordered_map<uint64_t, std::vector<const DXSdaiNamedType*>> selections_;
  std::unordered_map<uint64_t, DXSdaiEnumerationType*> enumerations_;
  std::unordered_map<uint64_t, DXSdaiSelectType*> selects_;
  std::unordered_set<std::string> itemNames_;

  std::vector<Redeclaration> redeclarations_;
  std::vector<int> redeclarationSchema_;
  std::vector<PendingInverse> inverses_;
};

std::string Located(std::string_view text, const char* source, uint32_t offset, const std::string& message) {
  int line = 1, column = 1;
  dxexpress::LineColumnOf(text, offset, &line, &column);
  return std::string(source ? source : "<text>") + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
         message;
}

// The schema to hand out when the caller names none: the first that no
// other schema of the file interfaces.
int MainSchema(const ParsedFile& file) {
  std::unordered_set<std::string> used;
  for (const SchemaDecl& s : file.schemas)
    for (const InterfaceDecl& in : s.interfaces)
      if (in.schema.upper != s.name.upper) used.insert(in.schema.upper);
  for (size_t i = 0; i < file.schemas.size(); ++i)
    if (!used.count(file.schemas[i].name.upper)) return static_cast<int>(i);
  return 0;
}

}  // namespace

// The loader over its own partial parser, kept while the dictionaries of both
// readings are compared.
std::unique_ptr<DXSdaiSchema> KIVLoadExpressSchemaTextBefore(std::string_view text, std::string* error,
                                                       const char* schemaName, const char* sourceName) {
  ParsedFile file;
  dxexpress::ParseFault fault;
  if (!dxexpress::ParseExpress(text, file, fault)) {
    if (error) *error = Located(text, sourceName, fault.offset, fault.message);
    return nullptr;
  }
  int target = -1;
  if (schemaName) {
    const std::string wanted = KIVDXSdaiUpperName(schemaName);
    for (size_t i = 0; i < file.schemas.size(); ++i)
      if (file.schemas[i].name.upper == wanted) target = static_cast<int>(i);
    if (target < 0) {
      std::string found;
      for (const SchemaDecl& s : file.schemas) found += (found.empty() ? "" : ", ") + s.name.upper;
      if (error) *error = Located(text, sourceName, 0, "expected a schema named " + wanted + ", found " + found);
      return nullptr;
    }
  } else {
    target = MainSchema(file);
  }
  auto schema = std::make_unique<DXSdaiSchema>(file.schemas[static_cast<size_t>(target)].name.upper.c_str(), 0, 0);
  try {
    Builder builder(file, target, schema.get());
    builder.Build();
  } catch (BuildFault& f) {
    if (error) *error = Located(text, sourceName, f.offset, f.message);
    return nullptr;
  }
  schema->SetExpressSource(std::string(text), sourceName ? sourceName : "<text>");
  if (error) error->clear();
  return schema;
}

