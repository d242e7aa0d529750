// Entity values: partial values from entity constructors, complex ones
// from ||, their attributes (explicit ones stored, derived ones computed
// with SELF bound to the value) and TYPEOF.
#include <algorithm>

#include "express/eval_internal.h"
#include "platform/sdai/model.h"

namespace express {

// The explicit attributes an entity's constructor takes: its own, less the
// redeclarations of inherited ones.
std::vector<Id> ConstructorAttributes(const Tree& t, Id entity) {
  std::vector<Id> out;
  const Entity& e = t.entities[entity];
  for (uint32_t i = 0; i < e.attributes.count; ++i) {
    const Attribute& a = t.attributes[e.attributes.first + i];
    if (a.kind == AttrKind::kExplicit && !a.redeclaration) out.push_back(e.attributes.first + i);
  }
  return out;
}

namespace {

std::string Upper(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

void AddWithSupertypes(const Tree& t, Id entity, std::vector<std::string>& names, std::vector<bool>& member, int depth) {
  if (depth > 64) return;
  member[entity] = true;
  const Entity& e = t.entities[entity];
  std::string name = Upper(t.Name(t.schemas[e.schema].name)) + "." + Upper(t.Name(e.name));
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  for (uint32_t i = 0; i < e.supertypes.count; ++i) {
    const Expr& super = t.exprs[t.lists[e.supertypes.first + i]];
    if (super.ref.kind == RefKind::kEntity) AddWithSupertypes(t, super.ref.decl, names, member, depth + 1);
  }
}

// The SELECT types a value is a member of: those that list one of its
// entities or types, directly or through another such select.
void AddSelectTypes(const Tree& t, const std::vector<bool>& entities, std::vector<bool>& types, std::vector<std::string>& names) {
  for (bool changed = true; changed;) {
    changed = false;
    for (Id d = 0; d < t.types.size(); ++d) {
      const TypeNode& node = t.typeNodes[t.types[d].type];
      if (types[d] || node.kind != TypeKind::kSelect) continue;
      bool member = false;
      for (uint32_t i = 0; i < node.items.count && !member; ++i) {
        const Ref& r = t.typeNodes[t.lists[node.items.first + i]].ref;
        member = (r.kind == RefKind::kEntity && entities[r.decl]) || (r.kind == RefKind::kType && types[r.decl]);
      }
      // An extension's value is a value of the select it is based on.
      if (!member && node.ref.kind == RefKind::kType && types[d]) member = true;
      if (member) {
        types[d] = true;
        names.push_back(Upper(t.Name(t.schemas[t.types[d].schema].name)) + "." + Upper(t.Name(t.types[d].name)));
        changed = true;
      }
    }
  }
}

}  // namespace

Value Evaluator::Construct(const Expr& x, std::vector<Value>& args) {
  const std::vector<Id> attrs = ConstructorAttributes(t_, x.ref.decl);
  if (args.size() != attrs.size())
    Fault(x, "'" + t_.Name(x.name) + "' takes " + std::to_string(attrs.size()) + " arguments, found " + std::to_string(args.size()));
  return Value::Entity(std::vector<EntityPart>{EntityPart{x.ref.decl, std::move(args)}});
}

Value Evaluator::Combine(const Expr& x, const Value& a, const Value& b) {
  if (a.kind != ValueKind::kEntity || b.kind != ValueKind::kEntity)
    Fault(x, std::string("expected entity values on both sides of ||, found ") + KindName(a.kind) + " and " + KindName(b.kind));
  std::vector<EntityPart> parts = a.parts();
  for (const EntityPart& p : b.parts()) {
    for (const EntityPart& q : parts)
      if (q.entity == p.entity) Fault(x, "'" + t_.Name(t_.entities[p.entity].name) + "' is on both sides of ||");
    parts.push_back(p);
  }
  return Value::Entity(std::move(parts));
}

Value Evaluator::AttributeOf(const Expr& x, const Value& instance, Symbol name, const Ref& ref) {
  if (instance.kind == ValueKind::kInstance) return InstanceAttribute(x, instance, name, ref);
  if (instance.kind != ValueKind::kEntity)
    Fault(x, "expected an entity value before ." + t_.Name(name) + ", found " + std::string(KindName(instance.kind)));
  for (const EntityPart& part : instance.parts()) {
    const Entity& e = t_.entities[part.entity];
    for (uint32_t i = 0; i < e.attributes.count; ++i) {
      const Id id = e.attributes.first + i;
      const Attribute& a = t_.attributes[id];
      // By the attribute itself when resolution found it, else by name.
      if (ref.kind == RefKind::kAttribute && ref.index != kNoId ? id != ref.index : a.name != name) continue;
      if (a.kind == AttrKind::kInverse) Fault(x, "inverse attributes need a population, which this evaluation has not");
      if (a.kind == AttrKind::kDerived) return DerivedValue(a, instance);
      const std::vector<Id> attrs = ConstructorAttributes(t_, part.entity);
      for (size_t k = 0; k < attrs.size(); ++k)
        if (attrs[k] == id) return k < part.values.size() ? part.values[k] : Value{};
    }
  }
  // EXPRESS gives ? for an attribute the value has no part for.
  return Value{};
}

bool Evaluator::SetAttribute(std::vector<EntityPart>& parts, Symbol name, const Ref& ref, Value value) const {
  for (EntityPart& part : parts) {
    const std::vector<Id> attrs = ConstructorAttributes(t_, part.entity);
    for (size_t k = 0; k < attrs.size() && k < part.values.size(); ++k) {
      const bool match = ref.kind == RefKind::kAttribute && ref.index != kNoId ? attrs[k] == ref.index
                                                                              : t_.attributes[attrs[k]].name == name;
      if (match) {
        part.values[k] = std::move(value);
        return true;
      }
    }
  }
  return false;
}

Value Evaluator::DerivedValue(const Attribute& a, const Value& self) {
  return EvalWithSelf(a.expr, self, t_.entities[a.owner].frameSize);
}

Value Evaluator::EvalWithSelf(Id expr, const Value& self, uint32_t frameSize) {
  struct Frame {
    Evaluator& e;
    std::vector<Value>* v;
    ~Frame() { e.GiveBack(v); }
  } held{*this, TakeVector(frameSize)};
  std::vector<Value>* savedFrame = frame_;
  const Id savedOwner = owner_;
  Value savedSelf = self_;
  frame_ = held.v;
  owner_ = kNoId;
  self_ = self;
  struct Restore {
    Evaluator& ev;
    std::vector<Value>* frame;
    Id owner;
    Value& saved;
    ~Restore() {
      ev.frame_ = frame;
      ev.owner_ = owner;
      ev.self_ = std::move(saved);
    }
  } restore{*this, savedFrame, savedOwner, savedSelf};
  return Eval(expr);
}

// What TYPEOF of a value that is no instance depends on, as a key: the
// branch of TypeOf it takes and what that branch reads. False for an
// aggregate of no defined type, which faults, and for ?, which has no types.
bool Evaluator::TypeOfKey(const Value& v, std::string* key) {
  key->clear();
  auto put = [key](uint32_t n) { key->append(reinterpret_cast<const char*>(&n), sizeof n); };
  if (v.kind == ValueKind::kEntity) {
    put(0);
    for (const EntityPart& part : v.parts()) put(part.entity);
  } else if (v.kind == ValueKind::kEnum) {
    put(1);
    put(v.type);
  } else if (v.type != kNoId) {
    put(2);
    put(v.type);
  } else if (v.kind == ValueKind::kAggregate || v.Indeterminate()) {
    return false;
  } else {
    put(3);
    put(static_cast<uint32_t>(v.kind) * 4 + static_cast<uint32_t>(v.logical));
  }
  return true;
}

Value Evaluator::TypeOf(const Expr& x, const Value& v) {
  // An instance's types are its entity's: worked out once per entity, as
  // the walk goes over every entity of the schema.
  const DXSdaiEntity* entity = v.kind == ValueKind::kInstance ? v.instance->GetEntity() : nullptr;
  if (entity) {
    const auto found = typeOfEntity_.find(entity);
    if (found != typeOfEntity_.end()) return found->second->names;
  }
  // Those of other values are the same for each value that has the same
  // entities, or defined type, or simple type.
  const bool keyed = !entity && TypeOfKey(v, &typeOfKey_);
  if (keyed) {
    const auto found = typeOfValue_.find(typeOfKey_);
    if (found != typeOfValue_.end()) return found->second;
  }
  std::vector<std::string> names;
  std::vector<bool> entities(t_.entities.size()), types(t_.types.size());
  if (v.kind == ValueKind::kInstance) {
    InstanceTypes(*v.instance, names, entities);
  } else if (v.kind == ValueKind::kEntity) {
    for (const EntityPart& part : v.parts()) AddWithSupertypes(t_, part.entity, names, entities, 0);
  } else if (v.kind == ValueKind::kEnum) {
    if (v.type != kNoId) {
      const TypeDecl& d = t_.types[v.type];
      types[v.type] = true;
      names.push_back(Upper(t_.Name(t_.schemas[d.schema].name)) + "." + Upper(t_.Name(d.name)));
    }
  } else if (v.type != kNoId) {
    // A typed value: its defined type and the defined types that one is
    // declared as, down to the simple type.
    for (Id d = v.type, depth = 0; d != kNoId && depth < 64; ++depth) {
      const TypeDecl& decl = t_.types[d];
      names.push_back(Upper(t_.Name(t_.schemas[decl.schema].name)) + "." + Upper(t_.Name(decl.name)));
      types[d] = true;
      const TypeNode& node = t_.typeNodes[decl.type];
      d = node.kind == TypeKind::kNamed && node.ref.kind == RefKind::kType ? node.ref.decl : kNoId;
    }
  } else if (v.kind == ValueKind::kAggregate) {
    Fault(x, "TYPEOF of an aggregate value is not evaluated yet");
  } else if (!v.Indeterminate()) {
    // A simple value of no defined type: its simple type and those that
    // generalise it (INTEGER is a REAL, REAL a NUMBER, BOOLEAN a LOGICAL).
    switch (v.kind) {
      case ValueKind::kInteger: names = {"INTEGER", "REAL", "NUMBER"}; break;
      case ValueKind::kReal: names = {"REAL", "NUMBER"}; break;
      case ValueKind::kLogical:
        if (v.logical == Logical::kUnknown) names = {"LOGICAL"};
        else names = {"BOOLEAN", "LOGICAL"};
        break;
      case ValueKind::kString: names = {"STRING"}; break;
      case ValueKind::kBinary: names = {"BINARY"}; break;
      default: break;
    }
  }
  if (!v.Indeterminate()) AddSelectTypes(t_, entities, types, names);
  std::vector<Value> items;
  for (std::string& n : names) items.push_back(Value::String(std::move(n)));
  Value result = Value::Aggregate(std::move(items));
  if (keyed) typeOfValue_.emplace(typeOfKey_, result);
  if (entity) {
    auto types = std::make_unique<EntityTypes>();
    types->names = result;
    for (const Value& n : types->names.items()) types->members.insert(n.text());
    typeOfEntity_.emplace(entity, std::move(types));
  }
  return result;
}

}  // namespace express
