// Model instances as values: attributes read through the host API (derived
// ones computed from the tree with SELF bound to the instance) and TYPEOF
// from the entities the instance is of.
#include <algorithm>

#include "api/access.h"
#include "api/navigation.h"
#include "api/value.h"
#include "express/eval_internal.h"
#include "platform/sdai/model.h"

namespace express {

namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

Value FromHost(const dxsdm::Value& v) {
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
      Value b;
      b.kind = ValueKind::kBinary;
      const std::string_view bytes = *v.AsBinary();
      for (unsigned char byte : bytes)
        for (int bit = 7; bit >= 0; --bit) b.text += (byte >> bit) & 1 ? '1' : '0';
      return b;
    }
    case dxsdm::Kind::kEnumeration: {
      // Compared with the schema's items by name.
      Value e;
      e.kind = ValueKind::kEnum;
      e.text = std::string(*v.AsEnumeration());
      return e;
    }
    case dxsdm::Kind::kInstance: return Value::Instance(*v.AsInstance());
    case dxsdm::Kind::kAggregate: {
      std::vector<Value> items;
      for (size_t i = 0; i < v.size(); ++i) items.push_back(FromHost(v[i]));
      return Value::Aggregate(std::move(items));
    }
    case dxsdm::Kind::kSelect: return FromHost(v.Selected());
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
  const DXSdaiAppInstance& instance = *self.instance;
  // A derived attribute is computed from the schema's expression, whether
  // the resolver found it or the instance's entity (or a supertype) has it.
  const Attribute* attr = ref.kind == RefKind::kAttribute && ref.index != kNoId ? &t_.attributes[ref.index] : nullptr;
  if (!attr) {
    std::vector<Id> pending{TreeEntityOf(instance)};
    for (size_t k = 0; k < pending.size() && k < 4096 && !attr; ++k) {
      if (pending[k] == kNoId) continue;
      const Entity& e = t_.entities[pending[k]];
      for (uint32_t i = 0; i < e.attributes.count && !attr; ++i)
        if (t_.attributes[e.attributes.first + i].name == name) attr = &t_.attributes[e.attributes.first + i];
      for (uint32_t i = 0; i < e.supertypes.count; ++i) pending.push_back(t_.exprs[t_.lists[e.supertypes.first + i]].ref.decl);
    }
  }
  if (attr && attr->kind == AttrKind::kDerived && attr->expr != kNoId) return DerivedValue(*attr, self);
  if (attr && attr->kind == AttrKind::kInverse) Fault(x, "inverse attributes are not evaluated yet");
  const dxsdm::Value v = dxsdm::Get(instance, t_.Name(name));
  if (!v.ok()) {
    // An attribute the instance's entity does not have: EXPRESS gives ?.
    if (v.error() == dxsdm::Code::kUnknownAttribute) return Value{};
    Fault(x, "the value of '" + t_.Name(name) + "' of #" + std::to_string(instance.GetId()) + " cannot be read");
  }
  return FromHost(v);
}

void Evaluator::InstanceTypes(const DXSdaiAppInstance& instance, std::vector<std::string>& names) {
  for (const Entity& e : t_.entities)
    if (e.scope == kNoId && dxsdm::IsKindOf(instance, t_.Name(e.name)))
      names.push_back(Upper(t_.Name(t_.schemas[e.schema].name)) + "." + Upper(t_.Name(e.name)));
}

}  // namespace express
