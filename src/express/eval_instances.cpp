// Model instances as values: attributes read through the host API (derived
// ones computed from the tree with SELF bound to the instance) and TYPEOF
// from the entities the instance is of.
#include <algorithm>

#include "api/access.h"
#include "api/derived_internal.h"
#include "api/inverse.h"
#include "api/navigation.h"
#include "api/value.h"
#include "express/eval_internal.h"
#include "platform/sdai/model.h"

namespace express {

namespace {

constexpr size_t kKeptAttributeValues = 4096;

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

// lookup gives the tree's defined type of a name, for typed select values.
template <typename Lookup>
Value FromHost(const dxsdm::Value& v, Lookup& lookup) {
  switch (v.kind()) {
    case dxsdm::Kind::kInteger: return Value::Integer(*v.AsInteger());
    case dxsdm::Kind::kReal: return Value::Real(*v.AsReal());
    case dxsdm::Kind::kBoolean: return Value::Truth(*v.AsBoolean());
    case dxsdm::Kind::kLogical: {
      const dxsdm::Logical l = *v.AsLogical();
      return Value::Truth(l == dxsdm::Logical::kTrue ? Logical::kTrue : l == dxsdm::Logical::kFalse ? Logical::kFalse : Logical::kUnknown);
    }
    case dxsdm::Kind::kString: return Value::String(std::string(*v.AsString()));
    case dxsdm::Kind::kBinary: {
      // The evaluator keeps a BINARY as its digits.
      std::string digits;
      const std::string_view bytes = *v.AsBinary();
      for (unsigned char byte : bytes)
        for (int bit = 7; bit >= 0; --bit) digits += (byte >> bit) & 1 ? '1' : '0';
      return Value::Binary(std::move(digits));
    }
    case dxsdm::Kind::kEnumeration: {
      // Compared with the schema's items by name.
      return Value::Enum(kNoId, 0, std::string(*v.AsEnumeration()));
    }
    case dxsdm::Kind::kInstance: return Value::Instance(*v.AsInstance());
    case dxsdm::Kind::kAggregate: {
      std::vector<Value> items;
      items.reserve(v.size());
      for (size_t i = 0; i < v.size(); ++i) items.push_back(FromHost(v[i], lookup));
      return Value::Aggregate(std::move(items));
    }
    case dxsdm::Kind::kSelect: {
      // The value keeps the innermost type it was written with, for TYPEOF.
      Value selected = FromHost(v.Selected(), lookup);
      const std::vector<std::string_view> names = v.TypeNames();
      if (!names.empty() && selected.kind != ValueKind::kEnum) selected.type = lookup(names.back());
      return selected;
    }
    default: return Value{};  // unset, derived (*), or a failed read
  }
}

}  // namespace

Id Evaluator::TreeEntityOf(const DXSdaiAppInstance& instance) {
  if (entityBySymbol_.empty()) {
    entityBySymbol_.assign(t_.symbols.size(), kNoId);
    for (Id e = 0; e < t_.entities.size(); ++e)
      if (entityBySymbol_[t_.entities[e].name] == kNoId) entityBySymbol_[t_.entities[e].name] = e;
  }
  const Symbol s = t_.Find(instance.GetEntity()->Name().Utf8());
  return s < entityBySymbol_.size() ? entityBySymbol_[s] : kNoId;
}

Value Evaluator::InstanceAttribute(const Expr& x, const Value& self, Symbol name, const Ref& ref) {
  auto& values = lookups_->values;
  const ValueKey key{self.instance, name};
  if (const Lookups::KeptValue* kept = values.Find(key)) {
    // A reuse that would overrun the budget or the nesting limit reads the
    // value again, to fault where the first reading would.
    if (!ChargeReuse(kept->steps, kept->depth)) return ReadInstanceAttribute(x, self, name, ref);
    return kept->value;
  }
  const uint64_t before = steps_;
  const int outerDeepest = deepest_;
  deepest_ = depth_;
  Value v = ReadInstanceAttribute(x, self, name, ref);
  const int reached = deepest_ - depth_;
  deepest_ = std::max(outerDeepest, deepest_);
  // A global rule reads attributes of a whole population: the values kept
  // are bounded, those of the loop under way are read again at most once.
  if (values.size() >= kKeptAttributeValues) values.clear();
  values.Put(key, Lookups::KeptValue{v, steps_ - before, reached});
  return v;
}

Value Evaluator::ReadInstanceAttribute(const Expr& x, const Value& self, Symbol name, const Ref& ref) {
  const DXSdaiAppInstance& instance = *self.instance;
  const uint32_t refIndex = ref.kind == RefKind::kAttribute ? ref.index : kNoId;
  const AttributeKey key{instance.GetEntity(), name, refIndex};
  const Lookups::FoundAttribute* found = lookups_->attributes.Find(key);
  if (!found) {
    // The attribute as the instance's own entity knows it, nearest first: a
    // subtype may redeclare an inherited explicit attribute as derived
    // (stored as *), and then its expression gives the value.
    const Attribute* attr = nullptr;
    std::vector<Id> pending{TreeEntityOf(instance)};
    for (size_t k = 0; k < pending.size() && k < 4096 && !attr; ++k) {
      if (pending[k] == kNoId) continue;
      const Entity& e = t_.entities[pending[k]];
      for (uint32_t i = 0; i < e.attributes.count && !attr; ++i)
        if (t_.attributes[e.attributes.first + i].name == name) attr = &t_.attributes[e.attributes.first + i];
      for (uint32_t i = 0; i < e.supertypes.count; ++i) pending.push_back(t_.exprs[t_.lists[e.supertypes.first + i]].ref.decl);
    }
    if (!attr && refIndex != kNoId) attr = &t_.attributes[refIndex];
    Lookups::FoundAttribute f;
    f.tree = attr;
    f.dictionary = dxsdm::FindAttribute(*instance.GetEntity(), t_.Name(name));
    lookups_->attributes.Put(key, f);
    found = lookups_->attributes.Find(key);
  }
  const Attribute* attr = found->tree;
  const dxsdm::AttributeSlot slot = found->dictionary;
  if (attr && attr->kind == AttrKind::kDerived && attr->expr != kNoId) return DerivedValue(*attr, self);
  if (attr && attr->kind == AttrKind::kInverse) {
    if (!slot.attribute || slot.attribute->AttrKind() != DXSdaiAttr::kInverse)
      Fault(x, "the inverse '" + t_.Name(name) + "' of #" + std::to_string(instance.GetId()) + " cannot be read");
    std::vector<Value> items;
    if (instance.Model())
      for (DXSdaiAppInstance* r : instance.Model()->ReverseIndex().InverseOf(instance, slot.attribute)) items.push_back(Value::Instance(r));
    // A plain inverse (no SET or BAG) is the one referrer, or ?.
    const TypeNode& type = t_.typeNodes[attr->type];
    if (type.kind == TypeKind::kNamed) return items.empty() ? Value{} : items.front();
    return Value::Aggregate(std::move(items));
  }
  // An explicit attribute's value is in the slot found for the entity (one
  // stored as derived, *, as the host works it out); the others' as the
  // host gives them.
  dxsdm::Value v = !slot.attribute ? dxsdm::Value::Error(dxsdm::Code::kUnknownAttribute)
                   : slot.slot >= 0 ? dxsdm::StoredValue(instance, slot)
                                    : dxsdm::Get(instance, *slot.attribute);
  if (slot.slot >= 0 && v.kind() == dxsdm::Kind::kDerived) v = dxsdm::Get(instance, *slot.attribute);
  if (!v.ok()) {
    // An attribute the instance's entity does not have: EXPRESS gives ?.
    if (v.error() == dxsdm::Code::kUnknownAttribute) return Value{};
    Fault(x, "the value of '" + t_.Name(name) + "' of #" + std::to_string(instance.GetId()) + " cannot be read");
  }
  auto lookup = [this](std::string_view n) { return TypeDeclNamed(n); };
  Value value = FromHost(v, lookup);
  if (value.kind == ValueKind::kAggregate && attr && attr->kind == AttrKind::kExplicit) {
    // The bounds LOINDEX, HIINDEX, LOBOUND and HIBOUND answer with.
    Id node = attr->type;
    for (int depth = 0; node != kNoId && depth < 64 && t_.typeNodes[node].kind == TypeKind::kNamed; ++depth)
      node = t_.typeNodes[node].ref.kind == RefKind::kType ? t_.types[t_.typeNodes[node].ref.decl].type : kNoId;
    const TypeKind k = node == kNoId ? TypeKind::kGeneric : t_.typeNodes[node].kind;
    if (k == TypeKind::kArray || k == TypeKind::kList || k == TypeKind::kBag || k == TypeKind::kSet) {
      value.declared = node;
      value.instance = &instance;
      if (boundFrame_ == 0)
        for (const Entity& e : t_.entities) boundFrame_ = std::max(boundFrame_, e.frameSize + 1);
    }
  }
  return value;
}

// ROLESOF(v): the attributes, 'SCHEMA.ENTITY.ATTRIBUTE', through which
// instances of the model refer to v, each once.
Value Evaluator::RolesOf(const Expr& x, const Value& v) {
  if (v.kind == ValueKind::kEntity) return Value::Aggregate({});  // built by the algorithm: nothing refers to it
  if (v.kind != ValueKind::kInstance) Fault(x, std::string("expected an instance as the argument of ROLESOF, found ") + KindName(v.kind));
  std::vector<Value> roles;
  const DXSdaiAppInstance& i = *v.instance;
  if (!i.Model()) return Value::Aggregate({});
  std::vector<const DXSdaiAttr*> seen;
  for (const dxsdm::Reference& ref : dxsdm::UsedIn(*i.Model(), i)) {
    if (std::find(seen.begin(), seen.end(), ref.attribute) != seen.end()) continue;
    seen.push_back(ref.attribute);
    const DXSdaiEntity* owner = ref.attribute->Owner();
    if (!owner) continue;
    // The schema the tree declares the entity in, else the model's.
    const Symbol s = t_.Find(owner->Name().Utf8());
    if (entityBySymbol_.empty()) TreeEntityOf(i);
    const Id e = s < entityBySymbol_.size() ? entityBySymbol_[s] : kNoId;
    const std::string schema = e != kNoId ? t_.Name(t_.schemas[t_.entities[e].schema].name) : i.Model()->SchemaName().Utf8();
    Value role = Value::String(Upper(schema) + "." + Upper(owner->Name().Utf8()) + "." + Upper(ref.attribute->Name().Utf8()));
    AddToSet(roles, role);
  }
  return Value::Aggregate(std::move(roles));
}

Id Evaluator::TypeDeclNamed(std::string_view name) {
  if (typeBySymbol_.empty()) {
    typeBySymbol_.assign(t_.symbols.size(), kNoId);
    for (Id d = 0; d < t_.types.size(); ++d)
      if (typeBySymbol_[t_.types[d].name] == kNoId) typeBySymbol_[t_.types[d].name] = d;
  }
  const Symbol s = t_.Find(name);
  return s < typeBySymbol_.size() ? typeBySymbol_[s] : kNoId;
}

// USEDIN(target, 'SCHEMA.ENTITY.ATTRIBUTE'): the instances that refer to
// target through that attribute (declared in that entity), or through any
// with an empty role; each referrer once per referring attribute.
Value Evaluator::UsedIn(const Expr& x, const Value& target, const Value& role) {
  if (target.kind != ValueKind::kInstance) {
    if (target.kind == ValueKind::kEntity) return Value::Aggregate({});  // built by the algorithm: nothing refers to it
    Fault(x, std::string("expected an instance as the first argument of USEDIN, found ") + KindName(target.kind));
  }
  if (role.kind != ValueKind::kString) Fault(x, "expected a STRING role as the second argument of USEDIN");
  Role& r = RoleOf(x, role);
  const DXSdaiAppInstance& i = *target.instance;
  const auto references = dxsdm::UsedIn(*i.Model(), i);
  std::vector<Value> items;
  for (const dxsdm::Reference& ref : references) {
    if (!r.attribute.empty()) {
      const bool* known = r.plays.Find(ref.attribute);
      bool plays;
      if (known) {
        plays = *known;
      } else {
        plays = Upper(ref.attribute->Name().Utf8()) == r.attribute && ref.attribute->Owner() &&
                Upper(ref.attribute->Owner()->Name().Utf8()) == r.entity;
        r.plays.Put(ref.attribute, plays);
      }
      if (!plays) continue;
    }
    if (items.empty()) items.reserve(references.size());
    items.push_back(Value::Instance(ref.from));
  }
  return AggregateOf(std::move(items));
}

// The role USEDIN's call x names: split once per text, and found once per
// call whose role is the same for every evaluation (a folded value: the
// call is a site of the program).
Evaluator::Role& Evaluator::RoleOf(const Expr& x, const Value& role) {
  // (The evaluator that works the program out has no sites yet.)
  const uint32_t site = program_ && !program_->site.empty() && x.kind == ExprKind::kCall ? program_->site[&x - t_.exprs.data()] : kNoId;
  if (site != kNoId) {
    if (siteRoles_.empty()) siteRoles_.assign(program_->sites, nullptr);
    if (Role* known = siteRoles_[site]) return *known;
  }
  const std::string& text = role.text();
  auto known = lookups_->roles.find(text);
  if (known == lookups_->roles.end()) {
    Role r;
    if (!text.empty()) {
      const size_t last = text.rfind('.');
      const size_t first = text.find('.');
      if (last == std::string::npos || first == last) Fault(x, "expected a role written SCHEMA.ENTITY.ATTRIBUTE, found '" + text + "'");
      r.entity = Upper(text.substr(first + 1, last - first - 1));
      r.attribute = Upper(text.substr(last + 1));
    }
    known = lookups_->roles.emplace(text, std::move(r)).first;
  }
  if (site != kNoId) siteRoles_[site] = &known->second;
  return known->second;
}

Logical Evaluator::InstanceMatches(const Expr& x, const Value& instance, const Value& entityValue) {
  Logical all = Logical::kTrue;
  for (const EntityPart& part : entityValue.parts()) {
    if (!dxsdm::IsKindOf(*instance.instance, t_.Name(t_.entities[part.entity].name))) return Logical::kFalse;
    const std::vector<Id> attrs = ConstructorAttributes(t_, part.entity);
    for (size_t k = 0; k < attrs.size() && k < part.values.size(); ++k)
      all = LogicalAnd(all, Equal(InstanceAttribute(x, instance, t_.attributes[attrs[k]].name, Ref{}), part.values[k]));
  }
  return all;
}

void Evaluator::InstanceTypes(const DXSdaiAppInstance& instance, std::vector<std::string>& names, std::vector<bool>& member) {
  for (Id i = 0; i < t_.entities.size(); ++i) {
    const Entity& e = t_.entities[i];
    if (e.scope == kNoId && dxsdm::IsKindOf(instance, t_.Name(e.name))) {
      member[i] = true;
      names.push_back(Upper(t_.Name(t_.schemas[e.schema].name)) + "." + Upper(t_.Name(e.name)));
    }
  }
}

}  // namespace express
