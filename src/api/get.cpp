/*
 * Reads attribute values from instances. A name is resolved to an AttributeSlot, a pair of
 * attribute and slot index in which -1 marks an attribute without storage. StoredValue turns that
 * pair into a Value without evaluating any expression, and GetFound runs EvaluateDerived when the
 * answer is "derived". Ref and Reals build on Get and add the unwrapping of selects.
 */
#include <string>

#include "api/access.h"
#include "api/derived_internal.h"

namespace dxsdm {

namespace {

// Only name is folded, so upper must already be in upper case: "Name" matches "NAME", but a
// lower-case letter in upper never matches.
bool SameName(const std::string& upper, std::string_view name) {
  if (upper.size() != name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != upper[i]) return false;
  }
  return true;
}

const DXSdaiAttr* FindDeclared(const DXSdaiEntity& e, std::string_view name) {
  if (const KIVListPtrDXSdaiAttr* own = e.Attributes())
    for (DXSdaiAttr* a : *own)
      if (a && SameName(a->Name().Utf8(), name)) return a;
  return nullptr;
}

// Whether an unset attribute is derived for instances of entity: redeclared
// as derived by it or a supertype, or registered for the writer.
bool IsDerivedFor(const DXSdaiEntity& entity, const DXSdaiAttr* attribute) {
  // The names are compared exactly here, with no folding of case, unlike in SameName.
  const std::string& name = attribute->Name().Utf8();
  auto redeclares = [&](const DXSdaiEntity& e) {
    for (const DXSdaiString& d : e.DerivedRedeclarations())
      if (d.Utf8() == name) return true;
    return false;
  };
  if (redeclares(entity)) return true;
  for (const DXSdaiEntity* s : entity.All_supertypes())
    if (s && redeclares(*s)) return true;
  const KIVSetValKIVUnicodeString* set = entity.DerivedAttrSet();
  return set && set->Size() > 0 && set->Locate(attribute->Name()) != 0;
}

}  // namespace

AttributeSlot FindAttribute(const DXSdaiEntity& entity, std::string_view name) {
  const std::vector<DXSdaiAttr*>& slots = entity.SlotAttributes();
  for (size_t i = 0; i < slots.size(); ++i)
    if (SameName(slots[i]->Name().Utf8(), name)) return AttributeSlot{slots[i], static_cast<int>(i)};
  // Derived and inverse attributes have no slot: the entity's own, then
  // its supertypes' nearest first.
  if (const DXSdaiAttr* a = FindDeclared(entity, name)) return AttributeSlot{a, -1};
  const KIVListPtrDXSdaiEntity& supers = entity.All_supertypes();
  // The list counts from 1 and is walked from its end, so when two supertypes declare the same
  // name the later one in the list wins.
  for (int i = supers.Size(); i >= 1; --i)
    if (const DXSdaiAttr* a = supers[i] ? FindDeclared(*supers[i], name) : nullptr) return AttributeSlot{a, -1};
  return AttributeSlot{};
}

Value StoredValue(const DXSdaiAppInstance& instance, const AttributeSlot& found) {
  const DXSdaiEntity& entity = *instance.GetEntity();
  if (!found.attribute) return Value::Error(Code::kUnknownAttribute);
  if (found.slot >= 0) {
    // An instance made before its entity gained attributes has fewer slots.
    if (found.slot >= instance.SlotCount()) return Value();
    // Tag 0 means nothing is stored. Derivation is asked about only then, so a stored value takes
    // precedence over a derived redeclaration.
    const uint8_t tag = instance.SlotTag(found.slot);
    if (tag != 0) return Value::FromStored(tag, instance.SlotValue(found.slot));
    return IsDerivedFor(entity, found.attribute) ? Value::Derived() : Value();
  }
  if (found.attribute->AttrKind() == DXSdaiAttr::kInverse) {
    const DXSdaiPrimitiveH v = instance.GetAttr(found.attribute);
    return Value::FromStored(v.Tag(), v.Slot());
  }
  // What has no slot and is not inverse counts as derived; the caller decides whether to evaluate
  // it.
  return Value::Derived();
}

namespace {

Value GetFound(const DXSdaiAppInstance& instance, const AttributeSlot& found) {
  Value v = StoredValue(instance, found);
  return v.kind() == Kind::kDerived ? EvaluateDerived(instance, *found.attribute) : v;
}

}  // namespace

Value Get(const DXSdaiAppInstance& instance, std::string_view attribute) {
  return GetFound(instance, FindAttribute(*instance.GetEntity(), attribute));
}

Value Get(const DXSdaiAppInstance& instance, const DXSdaiAttr& attribute) {
  const DXSdaiEntity& entity = *instance.GetEntity();
  const int slot = entity.SlotOf(&attribute);
  if (slot >= 0) return GetFound(instance, AttributeSlot{&attribute, slot});
  // A derived or inverse attribute of the entity or a supertype.
  const DXSdaiEntity* owner = attribute.Owner();
  // These are refused here because StoredValue would report any attribute with slot -1 that is not
  // inverse as derived, even one of an unrelated entity.
  if (attribute.IsParameter() || !owner || !entity.IsKindOf(owner)) return Value::Error(Code::kUnknownAttribute);
  return GetFound(instance, AttributeSlot{&attribute, -1});
}

DXSdaiAppInstance* Ref(const DXSdaiAppInstance& instance, std::string_view attribute) {
  Value v = Get(instance, attribute);
  // One layer of select is taken off; a value that holds no instance then gives null.
  if (v.kind() == Kind::kSelect) v = v.Selected();
  return v.AsInstance().value_or(nullptr);
}

std::vector<double> Reals(const DXSdaiAppInstance& instance, std::string_view attribute) {
  std::vector<double> out;
  const Value v = Get(instance, attribute);
  const size_t n = v.size();
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    Value m = v[i];
    if (m.kind() == Kind::kSelect) m = m.Selected();
    const std::optional<double> r = m.AsReal();
    // One member without a real value empties the whole result, so a caller never gets a shortened
    // list whose positions have shifted.
    if (!r) return {};
    out.push_back(*r);
  }
  return out;
}

}  // namespace dxsdm
