/*
 * Builds checked attribute values and reads them back, either from storage the value shares or
 * straight from the model's own representation. A set owned_ marks a string, aggregate or select
 * built by the host; without it, such a value points into the model. Numbers, truth values and
 * instance pointers sit in the slot itself in both cases. Accessors test the kind before they
 * touch the slot, because the slot alone does not say which of its members is in use. Members of
 * stored aggregates and selects pass through FromStored again when they are asked for, so nesting
 * is unfolded one level at a time.
 */
#include "api/value.h"

#include "platform/sdai/aggregate.h"
#include "platform/sdai/dictionary.h"
#include "platform/sdai/storage.h"

namespace dxsdm {

// What a value built by the host holds. Views of the model keep none.
struct Value::Owned {
  // The value's slot points into this text, so it must not change once the value is built; copies
  // of the value share it through a pointer to const.
  std::string text;                    // STRING, BINARY, ENUMERATION
  std::vector<Value> members;          // AGGREGATE members; SELECT: the one selected value
  std::vector<std::string> typeNames;  // SELECT
};

namespace {

// The type names of a stored select chain, outside in: each level's
// recorded type, then what lies inside it.
void CollectTypeNames(const KIVDXSdaiSelectRep* rep, std::vector<std::string_view>& out) {
  // The chain ends at the first level whose tag is not a select, or after 64 levels. A level
  // without a recorded type adds no name, so the list can be shorter than the chain.
  for (int depth = 0; rep && depth < 64; ++depth) {
    if (rep->underlying) out.emplace_back(rep->underlying->Name().Utf8());
    rep = rep->tag == sdaiSELECT ? static_cast<const KIVDXSdaiSelectRep*>(rep->value.p) : nullptr;
  }
}

bool HasTypeName(const KIVDXSdaiSelectRep* rep) {
  for (int depth = 0; rep && depth < 64; ++depth) {
    if (rep->underlying) return true;
    rep = rep->tag == sdaiSELECT ? static_cast<const KIVDXSdaiSelectRep*>(rep->value.p) : nullptr;
  }
  return false;
}

}  // namespace

Value Value::Integer(int64_t v) {
  Value r;
  r.kind_ = Kind::kInteger;
  r.v_.i = v;
  return r;
}
Value Value::Real(double v) {
  Value r;
  r.kind_ = Kind::kReal;
  r.v_.r = v;
  return r;
}
Value Value::Boolean(bool v) {
  Value r;
  r.kind_ = Kind::kBoolean;
  r.v_.i = v ? 1 : 0;
  return r;
}
Value Value::LogicalValue(Logical v) {
  Value r;
  r.kind_ = Kind::kLogical;
  r.v_.i = static_cast<int64_t>(v);
  return r;
}

Value Value::String(std::string utf8) {
  Value r;
  r.kind_ = Kind::kString;
  auto o = std::make_shared<Owned>();
  o->text = std::move(utf8);
  // The pointer is taken after the text has moved to its final place on the heap. Short strings
  // usually keep their characters inside the string object, so a pointer taken from the parameter
  // would be left dangling.
  r.v_.p = o->text.data();
  r.n_ = o->text.size();
  r.owned_ = std::move(o);
  return r;
}
Value Value::Binary(std::string bytes) {
  Value r = String(std::move(bytes));
  r.kind_ = Kind::kBinary;
  return r;
}
Value Value::Enumeration(std::string item) {
  // Only ASCII letters change, independent of the locale: 'a' (97) becomes 'A' (65). This has to
  // happen before String() takes the text, which is const from then on.
  for (char& c : item)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  Value r = String(std::move(item));
  r.kind_ = Kind::kEnumeration;
  return r;
}
Value Value::Instance(DXSdaiAppInstance* instance) {
  Value r;
  // A null pointer leaves the value unset, so a value of kind kInstance made here has an instance
  // behind it.
  if (!instance) return r;
  r.kind_ = Kind::kInstance;
  r.v_.p = instance;
  return r;
}
Value Value::Aggregate(std::vector<Value> members) {
  Value r;
  r.kind_ = Kind::kAggregate;
  auto o = std::make_shared<Owned>();
  // The slot stays zero for a host-built aggregate; size() and operator[] must therefore look at
  // owned_ before they use the slot as a pointer.
  o->members = std::move(members);
  r.owned_ = std::move(o);
  return r;
}
Value Value::Typed(std::vector<std::string> typeNames, Value selected) {
  Value r;
  r.kind_ = Kind::kSelect;
  auto o = std::make_shared<Owned>();
  for (std::string& name : typeNames) {
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  o->typeNames = std::move(typeNames);
  // Exactly one member is stored, which is what lets Selected() take front() without a check.
  o->members.push_back(std::move(selected));
  r.owned_ = std::move(o);
  return r;
}
Value Value::Error(Code code) {
  Value r;
  r.kind_ = Kind::kError;
  r.code_ = code;
  return r;
}

Value Value::Derived() {
  Value r;
  r.kind_ = Kind::kDerived;
  return r;
}

// Scalars, instances, aggregates and typed selects keep the slot as it is. Strings, binaries and
// enumerations have it replaced by a pointer to their bytes plus a length, the same layout
// String() produces, so one accessor serves stored and host-built values alike.
Value Value::FromStored(uint8_t tag, DXSdaiSlot slot) {
  Value r;
  r.tag_ = tag;
  r.v_ = slot;
  switch (tag) {
    case 0: r.kind_ = Kind::kUnset; break;
    case sdaiINTEGER: r.kind_ = Kind::kInteger; break;
    case sdaiREAL: r.kind_ = Kind::kReal; break;
    case sdaiBOOLEAN: r.kind_ = Kind::kBoolean; break;
    case sdaiLOGICAL: r.kind_ = Kind::kLogical; break;
    case sdaiSTRING: {
      const auto* rep = static_cast<const KIVDXSdaiStringRep*>(slot.p);
      r.kind_ = Kind::kString;
      r.v_.p = rep->data;
      r.n_ = rep->size;
      break;
    }
    case sdaiBINARY: {
      const auto* rep = static_cast<const KIVDXSdaiBinaryRep*>(slot.p);
      r.kind_ = Kind::kBinary;
      r.v_.p = rep->data;
      r.n_ = rep->size;
      break;
    }
    case sdaiENUMERATION: {
      const auto* item = static_cast<const DXSdaiEnumItem*>(slot.p);
      r.kind_ = Kind::kEnumeration;
      r.v_.p = item->name.Utf8().data();
      r.n_ = item->name.Utf8().size();
      break;
    }
    case sdaiINSTANCE: r.kind_ = Kind::kInstance; break;
    case sdaiAGGR: r.kind_ = Kind::kAggregate; break;
    case sdaiSELECT: {
      // A select value without a type name is the value it holds.
      const auto* rep = static_cast<const KIVDXSdaiSelectRep*>(slot.p);
      // An untyped select holding INTEGER 5 comes out as a plain kInteger 5, and AsInteger()
      // answers directly. The loop ends on a tag that is not a select, so the nested call cannot
      // come back to this branch.
      if (!HasTypeName(rep)) {
        while (rep->tag == sdaiSELECT) rep = static_cast<const KIVDXSdaiSelectRep*>(rep->value.p);
        return FromStored(rep->tag, rep->value);
      }
      r.kind_ = Kind::kSelect;
      break;
    }
    default:
      // Assigning the whole value also discards the tag and slot set above, so nothing of an
      // unrecognised representation remains in the error value.
      r = Error(Code::kWrongKind);
      break;
  }
  return r;
}

std::optional<int64_t> Value::AsInteger() const {
  if (kind_ != Kind::kInteger) return std::nullopt;
  return v_.i;
}
std::optional<double> Value::AsReal() const {
  if (kind_ != Kind::kReal) return std::nullopt;
  return v_.r;
}
std::optional<bool> Value::AsBoolean() const {
  if (kind_ != Kind::kBoolean) return std::nullopt;
  return v_.i != 0;
}
std::optional<Logical> Value::AsLogical() const {
  if (kind_ != Kind::kLogical) return std::nullopt;
  return static_cast<Logical>(v_.i);
}
std::optional<std::string_view> Value::AsString() const {
  if (kind_ != Kind::kString) return std::nullopt;
  // The length comes from n_, so the text need not end in a zero byte. For a host-built value the
  // view lasts only as long as some copy of that value does.
  return std::string_view(static_cast<const char*>(v_.p), n_);
}
std::optional<std::string_view> Value::AsBinary() const {
  if (kind_ != Kind::kBinary) return std::nullopt;
  return std::string_view(static_cast<const char*>(v_.p), n_);
}
std::optional<std::string_view> Value::AsEnumeration() const {
  if (kind_ != Kind::kEnumeration) return std::nullopt;
  return std::string_view(static_cast<const char*>(v_.p), n_);
}
std::optional<DXSdaiAppInstance*> Value::AsInstance() const {
  if (kind_ != Kind::kInstance) return std::nullopt;
  return static_cast<DXSdaiAppInstance*>(const_cast<void*>(v_.p));
}

size_t Value::size() const {
  if (kind_ != Kind::kAggregate) return 0;
  if (owned_) return owned_->members.size();
  return static_cast<size_t>(static_cast<const DXSdaiAggrInstance*>(v_.p)->GetMemberCount());
}

Value Value::operator[](size_t index) const {
  // The kind is tested first because size() is 0 for other kinds, and the caller would otherwise
  // be told kOutOfBounds instead of kWrongKind.
  if (kind_ != Kind::kAggregate) return Error(Code::kWrongKind);
  // Covers owned and stored members alike: with three members, index 2 is the last one accepted
  // and 3 gives the error.
  if (index >= size()) return Error(Code::kOutOfBounds);
  if (owned_) return owned_->members[index];
  const auto* aggr = static_cast<const DXSdaiAggrInstance*>(v_.p);
  const int i = static_cast<int>(index);
  return FromStored(aggr->TagAt(i), aggr->SlotAt(i));
}

std::optional<std::vector<Value>> Value::AsAggregate() const {
  if (kind_ != Kind::kAggregate) return std::nullopt;
  std::vector<Value> out;
  const size_t n = size();
  out.reserve(n);
  // Only the outer level is spread into the vector; a nested aggregate stays one element that is
  // indexed in its turn.
  for (size_t i = 0; i < n; ++i) out.push_back((*this)[i]);
  return out;
}

std::vector<std::string_view> Value::TypeNames() const {
  std::vector<std::string_view> out;
  if (kind_ != Kind::kSelect) return out;
  if (owned_) {
    for (const std::string& name : owned_->typeNames) out.emplace_back(name);
    return out;
  }
  CollectTypeNames(static_cast<const KIVDXSdaiSelectRep*>(v_.p), out);
  return out;
}

Value Value::Selected() const {
  if (kind_ != Kind::kSelect) return Error(Code::kWrongKind);
  if (owned_) return owned_->members.front();
  const auto* rep = static_cast<const KIVDXSdaiSelectRep*>(v_.p);
  // Goes past every nested select to the innermost value; the names skipped on the way are the
  // ones TypeNames() lists. A stored REAL 2.5 inside two typed levels gives both names there and
  // 2.5 here.
  for (int depth = 0; rep->tag == sdaiSELECT && depth < 64; ++depth)
    rep = static_cast<const KIVDXSdaiSelectRep*>(rep->value.p);
  // Still on a select after 64 steps: the value is refused instead of being followed further.
  if (rep->tag == sdaiSELECT) return Error(Code::kWrongKind);
  return FromStored(rep->tag, rep->value);
}

}  // namespace dxsdm
