/*
 * Stores a Value in an explicit attribute of an instance. Put resolves the name, refuses
 * attributes that have no slot or are derived, and handles unset values itself; the rest goes to a
 * Converter, which checks the value against the attribute's domain and builds the primitive to
 * store. Convert, ConvertSelect and ConvertAggregate call each other for nested values, passing a
 * depth along. The slot is written only after the whole conversion has succeeded, so a failed Put
 * leaves the instance as it was.
 */
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "api/access.h"
#include "api/derived_internal.h"
#include "platform/sdai/aggregate.h"
#include "platform/sdai/dictionary.h"
#include "platform/sys/unicode_string.h"

namespace dxsdm {

namespace {

// Bounds both the nesting of values and the walks through selects: depths 0 to 32 are accepted and
// 33 is refused. Without it a select that reaches itself through its alternatives would recurse
// without end.
constexpr int kMaxDepth = 32;

// Holds what one Put needs: the model that referenced instances must belong to, and the schema in
// which type names are looked up, which is null for an instance without a model.
struct Converter {
  const DXSdaiModel* model;
  const DXSdaiSchema* schema;
  // Aggregates built for the value, alive until it is stored (the model
  // keeps copies).
  std::vector<std::unique_ptr<DXSdaiAggrInstance>> aggregates;

  Status Fail(Code code, std::string what) const { return Status::Error(code, std::move(what)); }

  // On failure these three leave out untouched; it is assigned just before they return Ok.
  Status Convert(const DXSdaiBaseType* domain, const Value& v, DXSdaiPrimitiveH& out, int depth);
  Status ConvertSelect(const DXSdaiSelectType* select, const Value& v, DXSdaiPrimitiveH& out, int depth);
  Status ConvertAggregate(const DXSdaiAggrType* type, const Value& v, DXSdaiPrimitiveH& out, int depth);
};

// The names carry their article because they follow "found " in messages.
const char* KindName(Kind k) {
  switch (k) {
    case Kind::kError: return "an error value";
    case Kind::kUnset: return "an unset value";
    case Kind::kDerived: return "a derived value";
    case Kind::kInteger: return "an INTEGER";
    case Kind::kReal: return "a REAL";
    case Kind::kBoolean: return "a BOOLEAN";
    case Kind::kLogical: return "a LOGICAL";
    case Kind::kString: return "a STRING";
    case Kind::kBinary: return "a BINARY";
    case Kind::kEnumeration: return "an enumeration item";
    case Kind::kInstance: return "an instance";
    case Kind::kAggregate: return "an aggregate";
    case Kind::kSelect: return "a typed select value";
  }
  return "a value";
}

const char* SimpleName(int code) {
  switch (code) {
    case sdaiINTEGER: return "INTEGER";
    case sdaiREAL: return "REAL";
    case sdaiBOOLEAN: return "BOOLEAN";
    case sdaiLOGICAL: return "LOGICAL";
    case sdaiSTRING: return "STRING";
    case sdaiBINARY: return "BINARY";
  }
  return "a simple type";
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). For the two bytes C3 A9, C3
// counts and A9 does not, which gives one character. The count is right only for valid UTF-8, so
// Convert checks that first.
size_t CodePoints(std::string_view utf8) {
  size_t n = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Whether the select allows named, directly or through selects it selects.
bool SelectAllows(const DXSdaiSelectType* select, const DXSdaiNamedType* named, int depth) {
  if (!select || depth > kMaxDepth) return false;
  for (const DXSdaiNamedType* alt : select->Selections()) {
    // The types are compared by address, so named must be the dictionary's own object. A nested
    // select is itself compared before its alternatives are searched.
    if (alt == named) return true;
    const DXSdaiBaseType* final = alt ? alt->FinalType() : nullptr;
    if (final && final->AsSelect() && SelectAllows(final->AsSelect(), named, depth + 1)) return true;
  }
  return false;
}

bool SelectAllowsInstance(const DXSdaiSelectType* select, const DXSdaiEntity* entity, int depth) {
  if (!select || depth > kMaxDepth) return false;
  for (const DXSdaiNamedType* alt : select->Selections()) {
    if (const DXSdaiEntity* e = alt ? alt->AsEntity() : nullptr) {
      // A subtype of an allowed entity is accepted as well. An entity alternative that does not
      // match needs no further look, as it cannot lead to a nested select.
      if (entity->IsKindOf(e)) return true;
      continue;
    }
    const DXSdaiBaseType* final = alt ? alt->FinalType() : nullptr;
    if (final && final->AsSelect() && SelectAllowsInstance(final->AsSelect(), entity, depth + 1)) return true;
  }
  return false;
}

// Searches depth first in the order of the selections, so if two enumerations share an item name,
// the one met first is used.
const DXSdaiEnumerationType* SelectEnumerationWith(const DXSdaiSelectType* select, const char* item, int depth) {
  if (!select || depth > kMaxDepth) return nullptr;
  for (const DXSdaiNamedType* alt : select->Selections()) {
    const DXSdaiBaseType* final = alt ? alt->FinalType() : nullptr;
    if (!final) continue;
    if (const DXSdaiEnumerationType* en = final->AsEnumeration())
      if (en->Find(item) >= 0) return en;
    // AsSelect may give null here; the check at the top of the call turns that into "not found".
    if (const DXSdaiEnumerationType* en = SelectEnumerationWith(final->AsSelect(), item, depth + 1)) return en;
  }
  return nullptr;
}

// The index must come from a successful Find on the same type.
DXSdaiPrimitiveH EnumValue(const DXSdaiEnumerationType* type, int index) {
  DXSdaiEnum e(type);
  e.set(index);
  return DXSdaiPrimitiveH(e);
}

Status Converter::Convert(const DXSdaiBaseType* domain, const Value& v, DXSdaiPrimitiveH& out, int depth) {
  if (depth > kMaxDepth) return Fail(Code::kOutOfBounds, "values nested too deep");
  // FinalType sees through defined types, so the tests below deal with the underlying type.
  // Selects, aggregates, entities and enumerations must all be dealt with before the cast to a
  // simple type further down.
  const DXSdaiBaseType* final = domain ? domain->FinalType() : nullptr;
  if (!final) return Fail(Code::kWrongKind, "the attribute has no type");
  if (const DXSdaiSelectType* select = final->AsSelect()) return ConvertSelect(select, v, out, depth);
  if (const DXSdaiAggrType* aggr = final->AsAggregate()) return ConvertAggregate(aggr, v, out, depth);
  if (const DXSdaiEntity* entity = final->AsEntity()) {
    const std::optional<DXSdaiAppInstance*> inst = v.AsInstance();
    if (!inst) return Fail(Code::kWrongKind, std::string("expected an instance of ") + entity->Name().Utf8() + ", found " + KindName(v.kind()));
    // A reference may not cross models, so this is tested before the entity: an instance of the
    // right entity in another model still fails.
    if ((*inst)->Model() != model) return Fail(Code::kOtherModel, "the instance " + (*inst)->Name().Utf8() + " is of another model");
    if (!(*inst)->GetEntity()->IsKindOf(entity))
      return Fail(Code::kWrongEntity, "expected an instance of " + entity->Name().Utf8() + ", found " +
                                          (*inst)->Name().Utf8() + " of " + (*inst)->GetEntity()->Name().Utf8());
    out = DXSdaiPrimitiveH(*inst);
    return Status::Ok();
  }
  if (const DXSdaiEnumerationType* en = final->AsEnumeration()) {
    const std::optional<std::string_view> item = v.AsEnumeration();
    if (!item) return Fail(Code::kWrongKind, std::string("expected an enumeration item, found ") + KindName(v.kind()));
    // The copy supplies the terminating zero that Find's C string needs and a string_view does not
    // promise.
    const int index = en->Find(std::string(*item).c_str());
    if (index < 0) return Fail(Code::kUnknownItem, "." + std::string(*item) + ". is no item of the enumeration");
    out = EnumValue(en, index);
    return Status::Ok();
  }
  const int code = final->Type();
  // Read only in the STRING case, for the width and FIXED.
  const auto* simple = static_cast<const DXSdaiSimpleType*>(final);
  auto wrong = [&]() {
    return Fail(Code::kWrongKind, std::string("expected ") + (code == sdaiINTEGER ? "an " : "a ") + SimpleName(code) +
                                      ", found " + KindName(v.kind()));
  };
  switch (code) {
    case sdaiINTEGER:
      // The kind must match exactly: a REAL of 3.0 is refused for an INTEGER, though an INTEGER is
      // accepted for a REAL below.
      if (v.kind() != Kind::kInteger) return wrong();
      out = DXSdaiPrimitiveH(static_cast<long long>(*v.AsInteger()));
      return Status::Ok();
    case sdaiREAL:
      // An INTEGER is a REAL in EXPRESS; it is stored as one.
      if (v.kind() == Kind::kInteger) out = DXSdaiPrimitiveH(static_cast<double>(*v.AsInteger()));
      else if (v.kind() == Kind::kReal) {
        // The exchange format has no text for NaN or an infinity.
        if (!std::isfinite(*v.AsReal())) return Fail(Code::kWrongKind, "a REAL that is NaN or infinite cannot be written");
        out = DXSdaiPrimitiveH(*v.AsReal());
      } else return wrong();
      return Status::Ok();
    case sdaiBOOLEAN:
      if (v.kind() != Kind::kBoolean) return wrong();
      out = DXSdaiPrimitiveH(DXSdaiBoolean(*v.AsBoolean()));
      return Status::Ok();
    case sdaiLOGICAL:
      // A BOOLEAN is accepted for a LOGICAL and becomes 1 or 0; the reverse is refused in the case
      // above.
      if (v.kind() == Kind::kBoolean) out = DXSdaiPrimitiveH(DXSdaiLogical(*v.AsBoolean() ? 1 : 0));
      else if (v.kind() == Kind::kLogical) out = DXSdaiPrimitiveH(DXSdaiLogical(static_cast<int>(*v.AsLogical())));
      else return wrong();
      return Status::Ok();
    case sdaiSTRING: {
      const std::optional<std::string_view> text = v.AsString();
      if (!text) return wrong();
      // The model holds UTF-8; other bytes would be written as other characters.
      if (!kiv_utf8::IsValid(text->data(), text->size())) return Fail(Code::kWrongKind, "a STRING that is not UTF-8");
      const int width = simple->Width();
      const size_t n = CodePoints(*text);
      // A negative width means no limit. With width 5, a text of 3 characters passes, but fails if
      // the width is FIXED; one of 6 fails either way. Characters are counted, not bytes.
      if (width >= 0 && (n > static_cast<size_t>(width) || (simple->Fixed() && n != static_cast<size_t>(width))))
        return Fail(Code::kOutOfBounds, "a STRING of " + std::to_string(n) + " characters where the width is " +
                                            std::to_string(width) + (simple->Fixed() ? " FIXED" : ""));
      out = DXSdaiPrimitiveH(DXSdaiString(text->data(), text->size()));
      return Status::Ok();
    }
    case sdaiBINARY: {
      const std::optional<std::string_view> bytes = v.AsBinary();
      if (!bytes) return wrong();
      out = DXSdaiPrimitiveH(DXSdaiBinary(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size()));
      return Status::Ok();
    }
  }
  return Fail(Code::kWrongKind, "the attribute's type takes no value");
}

Status Converter::ConvertSelect(const DXSdaiSelectType* select, const Value& v, DXSdaiPrimitiveH& out, int depth) {
  DXSdaiSelectH handle(select);
  // A typed value names its alternative, which must be a defined type of the schema and also be
  // reachable from this select. Being known to the schema alone is not enough.
  if (v.kind() == Kind::kSelect) {
    const std::vector<std::string_view> names = v.TypeNames();
    // A value wrapped in several type names is refused rather than reduced to one of them.
    if (names.size() != 1) return Fail(Code::kUnknownType, "a typed value takes one type name here");
    const std::string name(names.front());
    const DXSdaiDefinedType* defined = schema ? schema->GetDefinedType(name.c_str()) : nullptr;
    if (!defined) return Fail(Code::kUnknownType, "no defined type " + name + " in the schema");
    if (!SelectAllows(select, defined, 0)) return Fail(Code::kUnknownType, "the select does not allow " + name);
    DXSdaiPrimitiveH inner;
    // The inner value is checked against the defined type's own domain, so that type's width and
    // bounds apply. The depth grows by one because the domain may again be a select or an
    // aggregate.
    Status s = Convert(defined->Domain().get(), v.Selected(), inner, depth + 1);
    if (!s) return s;
    handle.set(inner);
    // The defined type is kept beside the value, since two alternatives may both rest on REAL and
    // the number alone would not tell them apart.
    handle.SetUnderlyingType(defined);
    out = DXSdaiPrimitiveH(handle);
    return Status::Ok();
  }
  // An instance needs no type name, as its entity tells which alternative it belongs to.
  if (const std::optional<DXSdaiAppInstance*> inst = v.AsInstance()) {
    if ((*inst)->Model() != model) return Fail(Code::kOtherModel, "the instance " + (*inst)->Name().Utf8() + " is of another model");
    if (!SelectAllowsInstance(select, (*inst)->GetEntity(), 0))
      return Fail(Code::kWrongEntity, "the select allows no instance of " + (*inst)->GetEntity()->Name().Utf8());
    handle.set(DXSdaiPrimitiveH(*inst));
    out = DXSdaiPrimitiveH(handle);
    return Status::Ok();
  }
  if (const std::optional<std::string_view> item = v.AsEnumeration()) {
    const std::string text(*item);
    // An enumeration item comes without a type name, so the enumeration is found by searching the
    // alternatives for the item.
    const DXSdaiEnumerationType* en = SelectEnumerationWith(select, text.c_str(), 0);
    if (!en) return Fail(Code::kUnknownItem, "." + text + ". is no item of an enumeration the select allows");
    handle.set(EnumValue(en, en->Find(text.c_str())));
    out = DXSdaiPrimitiveH(handle);
    return Status::Ok();
  }
  // A bare number, string or aggregate ends here: it would need a type name to say which
  // alternative is meant.
  return Fail(Code::kWrongKind, std::string("a select takes an instance, an enumeration item or a typed value, found ") +
                                    KindName(v.kind()));
}

Status Converter::ConvertAggregate(const DXSdaiAggrType* type, const Value& v, DXSdaiPrimitiveH& out, int depth) {
  if (v.kind() != Kind::kAggregate)
    return Fail(Code::kWrongKind, std::string("expected ") + type->KindName() + ", found " + KindName(v.kind()));
  const size_t n = v.size();
  // For an ARRAY the bounds are indexes and not counts, so the lower one is not used as a least
  // size.
  const long long lower = type->AggrKind() == DXSdaiAggrType::kArray ? 0 : type->Lower();
  long long upper = type->Upper() == kDXSdaiUnboundedUpper ? -1 : type->Upper();
  long long least = lower;
  if (type->AggrKind() == DXSdaiAggrType::kArray) {
    // An array has exactly its index range of members.
    least = upper >= 0 ? upper - type->Lower() + 1 : 0;
    upper = upper >= 0 ? least : -1;
  }
  // For LIST [1:3], 0 and 4 members fail while 1 to 3 pass. A negative upper switches off the
  // upper test and is shown as "?".
  if (static_cast<long long>(n) < least || (upper >= 0 && static_cast<long long>(n) > upper))
    return Fail(Code::kOutOfBounds, std::string(type->KindName()) + " of " + std::to_string(n) + " members where [" +
                                        std::to_string(least) + ":" + (upper >= 0 ? std::to_string(upper) : "?") +
                                        "] are allowed");
  const DXSdaiBaseType* element = type->Element_type().get();
  // The element kind is 0 when the element is a select or has no type.
  const int elementKind = element && element->Type() != sdaiSELECT ? element->Type() : 0;
  aggregates.push_back(std::make_unique<DXSdaiAggrInstance>(static_cast<DXSdaiAggrInstance::Kind>(type->AggrKind()),
                                                            elementKind, type->Lower(), 0));
  // Nested aggregates are pushed to the same vector during the loop and may make it grow. That
  // moves the unique_ptrs but not the objects they own, so this pointer stays good.
  DXSdaiAggrInstance* aggr = aggregates.back().get();
  for (size_t i = 0; i < n; ++i) {
    const Value m = v[i];
    DXSdaiPrimitiveH member;
    if (!m.has_value()) {
      if (!(type->AggrKind() == DXSdaiAggrType::kArray && type->OptionalElements()))
        return Fail(Code::kWrongKind, "member " + std::to_string(i + 1) + " is unset; only an ARRAY OF OPTIONAL may hold that");
    } else {
      Status s = Convert(element, m, member, depth + 1);
      if (!s) {
        // Each level puts its position, counted from 1, in front, so a nested failure reads like
        // "member 2: member 1: expected a REAL, found a STRING".
        s.message = "member " + std::to_string(i + 1) + ": " + s.message;
        return s;
      }
    }
    // An unset member of an ARRAY OF OPTIONAL is added as an empty primitive, which keeps the
    // members after it at their index.
    aggr->AddMember(member);
  }
  // out refers to an aggregate that the Converter owns, so the Converter must outlive the storing
  // of the value.
  out = DXSdaiPrimitiveH(aggr);
  return Status::Ok();
}

}  // namespace

Status Put(DXSdaiAppInstance& instance, std::string_view attribute, const Value& value) {
  const DXSdaiEntity& entity = *instance.GetEntity();
  const AttributeSlot found = FindAttribute(entity, attribute);
  if (!found.attribute)
    return Status::Error(Code::kUnknownAttribute, "no attribute " + std::string(attribute) + " in " + entity.Name().Utf8());
  const std::string& name = found.attribute->Name().Utf8();
  // A slot of -1 means there is nowhere to store the value.
  if (found.slot < 0) return Status::Error(Code::kNotExplicit, name + " is a derived or inverse attribute");
  // This has to come before StoredValue, which reports such a missing slot as merely unset.
  if (found.slot >= instance.SlotCount())
    return Status::Error(Code::kUnknownAttribute, name + " was added to " + entity.Name().Utf8() + " after the instance was made");
  // Whether it is derived, not its value: the expression is not evaluated.
  const Value derived = StoredValue(instance, found);
  if (derived.kind() == Kind::kDerived || value.kind() == Kind::kDerived) {
    // Writing "derived" to an attribute that is derived changes nothing and succeeds; when only
    // one side is derived, the write is refused.
    if (derived.kind() == Kind::kDerived && value.kind() == Kind::kDerived) return Status::Ok();
    return Status::Error(Code::kNotExplicit, value.kind() == Kind::kDerived ? name + " is not derived for " + entity.Name().Utf8()
                                                                            : name + " is derived for " + entity.Name().Utf8());
  }
  if (value.kind() == Kind::kError) return Status::Error(Code::kWrongKind, "an error value cannot be stored");
  if (value.kind() == Kind::kUnset) {
    // Unset is settled here because the Converter has no case for it at the top level and would
    // report a wrong kind.
    if (!found.attribute->Optional()) return Status::Error(Code::kMandatory, name + " is not OPTIONAL");
    instance.PutSlot(found.slot, DXSdaiPrimitiveH());
    return Status::Ok();
  }
  const DXSdaiModel* model = instance.Model();
  // Declared outside the call so that its aggregates live until PutSlot below has taken the value.
  Converter c{model, model ? model->Underlying_schema() : nullptr, {}};
  DXSdaiPrimitiveH stored;
  // The domain is asked of the instance's entity, not of the attribute alone.
  Status s = c.Convert(entity.DomainOf(found.attribute).get(), value, stored, 0);
  if (!s) {
    s.message = name + ": " + s.message;
    return s;
  }
  instance.PutSlot(found.slot, stored);
  return Status::Ok();
}

}  // namespace dxsdm
