#include "platform/sdai/express_loader.h"

#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "platform/sdai/express_parser.h"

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

// Fills one dictionary from the parsed file, in two phases: every included
// type and entity is created first (so that names declared further down, or
// in another schema, resolve), then each is completed.
class Builder {
 public:
  Builder(const ParsedFile& file, int target, DXSdaiSchema* schema)
      : file_(file), target_(target), schema_(schema) {
    const size_t n = file.schemas.size();
    exports_.resize(n);
    visible_.resize(n);
    state_.assign(n, 0);
    typeObj_.resize(n);
    entityObj_.resize(n);
    for (size_t i = 0; i < n; ++i) {
      typeObj_[i].assign(file.schemas[i].types.size(), nullptr);
      entityObj_[i].assign(file.schemas[i].entities.size(), nullptr);
    }
    nodeObj_.assign(file.nodes.size(), nullptr);
  }

  void Build() {
    // Phase 1: everything the schema declares or interfaces, in that order.
    for (const ExportEntry& e : Exports(target_))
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
    for (size_t i = 0; i < file_.schemas.size(); ++i)
      if (file_.schemas[i].name.upper == upper) return static_cast<int>(i);
    return -1;
  }

  // The declarations schema s offers, in order: its own types and entities,
  // its algorithms and constants, then what it interfaces; a name already
  // taken hides a later declaration of it. A cycle of interfaces sees the
  // part of the list built so far.
  const std::vector<ExportEntry>& Exports(int s) {
    const size_t si = static_cast<size_t>(s);
    if (state_[si] != 0) return exports_[si];
    state_[si] = 1;
    const SchemaDecl& schema = S(s);
    auto add = [&](const std::string& name, const DeclId& d) {
      if (visible_[si].emplace(name, d).second) exports_[si].push_back(ExportEntry{name, d});
    };
    for (size_t i = 0; i < schema.types.size(); ++i)
      add(schema.types[i].name.upper, DeclId{s, DeclRef{DeclRef::kType, static_cast<int>(i)}});
    for (size_t i = 0; i < schema.entities.size(); ++i)
      add(schema.entities[i].name.upper, DeclId{s, DeclRef{DeclRef::kEntity, static_cast<int>(i)}});
    for (const auto& kv : schema.names)
      if (kv.second.kind == DeclRef::kOther) add(kv.first, DeclId{s, kv.second});
    for (const InterfaceDecl& in : schema.interfaces) {
      const int t = FindSchema(in.schema.upper);
      if (t < 0)
        Fail(in.schema.offset, std::string("expected a schema named ") + in.schema.upper + " (" +
                                   (in.use ? "USE" : "REFERENCE") + " FROM in schema " + schema.name.upper +
                                   ") in this file, found none");
      if (t == s) continue;
      const std::vector<ExportEntry>& from = Exports(t);
      if (in.all) {
        // Copied: the list may grow while it is walked in a cycle.
        const std::vector<ExportEntry> items = from;
        for (const ExportEntry& e : items) add(e.name, e.decl);
        continue;
      }
      for (const dxexpress::InterfaceItem& item : in.items) {
        auto it = visible_[static_cast<size_t>(t)].find(item.name.upper);
        if (it == visible_[static_cast<size_t>(t)].end())
          Fail(item.name.offset, "expected a declaration named " + item.name.upper + " in schema " + in.schema.upper +
                                     ", found none");
        const DeclId d = it->second;
        add(item.alias.upper.empty() ? item.name.upper : item.alias.upper, d);
      }
    }
    state_[si] = 2;
    return exports_[si];
  }

  // The declaration a name of schema s denotes.
  DeclId Resolve(int s, const NameRef& name, const char* what) {
    Exports(s);
    const auto& vis = visible_[static_cast<size_t>(s)];
    auto it = vis.find(name.upper);
    if (it == vis.end() || it->second.ref.kind == DeclRef::kOther)
      Fail(name.offset, std::string("expected ") + what + ", found undeclared '" + name.upper + "'");
    return it->second;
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

  void AddOwnItems(const DeclId& into, const DeclId& from) {
    const TypeDecl& decl = T(from);
    if (decl.form == TypeDecl::kEnumeration) {
      DXSdaiEnumerationType* e = enumerations_.at(Key(into));
      for (const NameRef& item : decl.items) e->AddElement(item.upper.c_str());
    } else {
      DXSdaiSelectType* sel = selects_.at(Key(into));
      auto it = selections_.find(Key(from));
      if (it != selections_.end())
        for (const DXSdaiNamedType* n : it->second) sel->AddSelection(n);
    }
  }

  void FillEnumerationsAndSelects() {
    for (const DeclId& d : extensible_) {
      // The base chain, root first.
      std::vector<DeclId> chain{d};
      for (auto it = base_.find(Key(d)); it != base_.end(); it = base_.find(Key(it->second))) {
        if (chain.size() > extensible_.size())
          Fail(T(d).name.offset, "expected a BASED_ON chain that does not lead back to " + T(d).name.upper +
                                     ", found a cycle");
        chain.push_back(it->second);
      }
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) AddOwnItems(d, *it);
      // Then every extension below d, depth first in declaration order.
      std::vector<DeclId> stack;
      auto pushExtensions = [&](const DeclId& of) {
        auto it = extensions_.find(Key(of));
        if (it == extensions_.end()) return;
        for (auto r = it->second.rbegin(); r != it->second.rend(); ++r) stack.push_back(*r);
      };
      pushExtensions(d);
      size_t steps = 0;
      while (!stack.empty()) {
        const DeclId x = stack.back();
        stack.pop_back();
        if (++steps > extensible_.size())
          Fail(T(d).name.offset, "expected a BASED_ON chain that does not lead back to " + T(d).name.upper +
                                     ", found a cycle");
        AddOwnItems(d, x);
        pushExtensions(x);
      }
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
      e->AddAttribute(a.name.upper.c_str(), domain, kind, a.optional);
    }
  }

  void CheckTypeCycles() {
    const size_t limit = static_cast<size_t>(schema_->DefinedTypes().Size()) + 1;
    for (const DeclId& d : queue_) {
      if (d.ref.kind != DeclRef::kType) continue;
      const DXSdaiBaseType* t = TypeObj(d);
      for (size_t steps = 0; t && t->AsDefined(); ++steps) {
        if (steps > limit)
          Fail(T(d).name.offset, "expected an underlying type of " + T(d).name.upper +
                                     " that does not lead back to it, found a cycle");
        t = t->AsDefined()->Domain().get();
      }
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
      if (!r.entity->All_supertypes().Locate(base))
        Fail(a.redeclaredBase.offset, "expected a supertype of " + r.entity->Name().Utf8() + " after SELF\\, found '" +
                                          a.redeclaredBase.upper + "'");
      const DXSdaiAttr* inherited = base->FindAttribute(a.redeclaredAttr.upper.c_str());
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

  const ParsedFile& file_;
  const int target_;
  DXSdaiSchema* schema_;

  std::vector<std::vector<ExportEntry>> exports_;
  std::vector<std::unordered_map<std::string, DeclId>> visible_;
  std::vector<uint8_t> state_;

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

  std::vector<Redeclaration> redeclarations_;
  std::vector<int> redeclarationSchema_;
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

std::unique_ptr<DXSdaiSchema> KIVLoadExpressSchemaText(std::string_view text, std::string* error,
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
  if (error) error->clear();
  return schema;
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
  std::vector<const std::string*> seen;
  for (const DXSdaiEntity* e : schema.Entities()) {
    seen.clear();
    auto take = [&](const DXSdaiEntity* from) {
      for (const DXSdaiString& name : from->DerivedRedeclarations()) {
        bool dup = false;
        for (const std::string* s : seen)
          if (*s == name.Utf8()) { dup = true; break; }
        if (dup) continue;
        seen.push_back(&name.Utf8());
        out.emplace_back(e, name);
      }
    };
    for (const DXSdaiEntity* s : e->All_supertypes()) take(s);
    take(e);
  }
  return out;
}
