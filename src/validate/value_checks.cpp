// Checks 1 to 5: each explicit attribute value against its declared type,
// down through defined types, selects and aggregates.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/sdai/storage.h"
#include "validate/checker_internal.h"

namespace dxsdm {
namespace validate_detail {
namespace {

// Counts characters, not bytes: bytes of the form 10xxxxxx continue a character and add nothing,
// so a two-byte letter counts as 1.
size_t Utf8Length(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Whether a stored value of kind tag is a value of the simple type code.
bool SimpleFits(int code, uint8_t tag, DXSdaiSlot slot) {
  if (tag == code) return true;
  switch (code) {
    case sdaiREAL: return tag == sdaiINTEGER;  // REAL and NUMBER hold integers too
    case sdaiBOOLEAN: return tag == sdaiLOGICAL && slot.i != DXSdaiLogical::kUnknown;
    case sdaiLOGICAL: return tag == sdaiBOOLEAN;
    default: return false;
  }
}

std::string_view StringOf(DXSdaiSlot slot) {
  return slot.p ? static_cast<const KIVDXSdaiStringRep*>(slot.p)->View() : std::string_view();
}
std::string_view BinaryOf(DXSdaiSlot slot) {
  return slot.p ? static_cast<const KIVDXSdaiBinaryRep*>(slot.p)->View() : std::string_view();
}

// Declared ahead because aggregates and their members compare each other recursively.
bool MembersEqual(uint8_t ta, DXSdaiSlot a, uint8_t tb, DXSdaiSlot b, int depth = 0);

// Compares position by position, so two nested aggregates with the same members in another order
// are not equal. Past the depth limit two distinct aggregates count as unequal, which leaves them
// unreported as duplicates.
bool AggregatesEqual(const DXSdaiAggrInstance* a, const DXSdaiAggrInstance* b, int depth) {
  if (a == b) return true;
  if (!a || !b || a->GetMemberCount() != b->GetMemberCount() || depth > 32) return false;
  for (int i = 0; i < a->GetMemberCount(); ++i)
    if (!MembersEqual(a->TagAt(i), a->SlotAt(i), b->TagAt(i), b->SlotAt(i), depth + 1)) return false;
  return true;
}

// Equal values in the sense of a SET: the same instance, or equal values.
bool MembersEqual(uint8_t ta, DXSdaiSlot a, uint8_t tb, DXSdaiSlot b, int depth) {
  // Kinds are not converted: an INTEGER 1 and a REAL 1.0 are different members.
  if (ta != tb) return false;
  switch (ta) {
    case 0: return true;
    case sdaiINTEGER: case sdaiBOOLEAN: case sdaiLOGICAL: return a.i == b.i;
    case sdaiREAL: return a.r == b.r;
    case sdaiSTRING: return StringOf(a) == StringOf(b);
    case sdaiBINARY: return BinaryOf(a) == BinaryOf(b);
    case sdaiENUMERATION: case sdaiINSTANCE: return a.p == b.p;
    case sdaiSELECT: {
      auto* x = static_cast<const KIVDXSdaiSelectRep*>(a.p);
      auto* y = static_cast<const KIVDXSdaiSelectRep*>(b.p);
      if (x == y) return true;
      // The same text under two different defined types makes two different values, since the type
      // chosen is part of a select value.
      if (!x || !y || x->underlying != y->underlying) return false;
      return MembersEqual(x->tag, x->value, y->tag, y->value, depth + 1);
    }
    case sdaiAGGR:
      return AggregatesEqual(static_cast<const DXSdaiAggrInstance*>(a.p), static_cast<const DXSdaiAggrInstance*>(b.p),
                             depth);
    default: return a.i == b.i;
  }
}

uint64_t Mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

uint64_t TextHash(std::string_view s) {
  uint64_t h = 1469598103934665603ULL;
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  return h;
}

// A hash that agrees with MembersEqual.
uint64_t MemberHash(uint8_t tag, DXSdaiSlot v, int depth = 0) {
  // The kind goes into the hash, as MembersEqual treats values of different kinds as unequal.
  uint64_t h = tag;
  switch (tag) {
    case sdaiSTRING: return Mix(h ^ TextHash(StringOf(v)));
    case sdaiBINARY: return Mix(h ^ TextHash(BinaryOf(v)));
    // 0.0 and -0.0 compare equal but differ in the sign bit, so both are hashed as 0.
    case sdaiREAL: return Mix(h ^ (v.r == 0 ? 0 : static_cast<uint64_t>(v.i)));
    case sdaiSELECT: {
      auto* x = static_cast<const KIVDXSdaiSelectRep*>(v.p);
      // A coarser hash is enough for a null or deeply nested value: it may bring unequal values
      // together, and MembersEqual then tells them apart.
      if (!x || depth > 32) return h;
      return Mix(h ^ reinterpret_cast<uintptr_t>(x->underlying) ^ MemberHash(x->tag, x->value, depth + 1));
    }
    case sdaiAGGR: {
      auto* a = static_cast<const DXSdaiAggrInstance*>(v.p);
      if (!a || depth > 32) return h;
      h ^= static_cast<uint64_t>(a->GetMemberCount());
      // The running hash depends on the order of the members, in step with the position by
      // position comparison in AggregatesEqual.
      for (int i = 0; i < a->GetMemberCount(); ++i) h = Mix(h * 31 + MemberHash(a->TagAt(i), a->SlotAt(i), depth + 1));
      return h;
    }
    default: return Mix(h ^ static_cast<uint64_t>(v.i));
  }
}

std::string BoundsText(int lower, int upper) {
  return "[" + std::to_string(lower) + ":" + (upper == kDXSdaiUnboundedUpper ? std::string("?") : std::to_string(upper)) + "]";
}

// Takes a value and its declared type down together. Value chooses the check by the final type;
// Select and Aggregate call Value again for what they hold, and Aggregate pushes each position on
// the checker's path so that a finding names the exact element. The declared type is passed along
// beside the final one, because messages speak of the type the schema gives the attribute.
class Walker {
 public:
  explicit Walker(Checker& c) : c_(c) {}

  void Value(const DXSdaiBaseType* declared, uint8_t tag, DXSdaiSlot slot) {
    // Without a type there is nothing to check against, and the value passes without a finding.
    if (!declared) return;
    const DXSdaiBaseType* t = declared->FinalType();
    if (!t) return;
    // Types are told apart by the address of their identity object, and that match is what makes
    // the static_casts below valid. Aggregates are asked for through AsAggregate instead.
    const DXSdaiTypeIdentity* id = &t->TypeIdentity();
    if (id == &DXSdaiEntity::LeType) Reference(static_cast<const DXSdaiEntity*>(t), tag, slot);
    else if (id == &DXSdaiSimpleType::LeType) Simple(declared, static_cast<const DXSdaiSimpleType*>(t), tag, slot);
    else if (id == &DXSdaiSelectType::LeType) Select(declared, static_cast<const DXSdaiSelectType*>(t), tag, slot);
    else if (id == &DXSdaiEnumerationType::LeType)
      Enumeration(declared, static_cast<const DXSdaiEnumerationType*>(t), tag, slot);
    else if (const DXSdaiAggrType* a = t->AsAggregate()) Aggregate(declared, a, tag, slot);
  }

 private:
  void WrongKind(const DXSdaiBaseType* declared, uint8_t tag, DXSdaiSlot slot) {
    // Tested ahead of Report to spare the texts when value kinds are not wanted.
    if (!c_.Wants(FindingKind::kValueKind)) return;
    const std::string type = TypeText(declared);
    c_.Report(FindingKind::kValueKind, type, ValueText(tag, slot),
              std::string("holds ") + KindWord(tag) + " (" + ValueText(tag, slot) + ") where " + type + " is required.");
  }

  void Reference(const DXSdaiEntity* domain, uint8_t tag, DXSdaiSlot slot) {
    if (tag != sdaiINSTANCE) {
      WrongKind(domain, tag, slot);
      return;
    }
    auto* target = static_cast<const DXSdaiAppInstance*>(slot.p);
    // A null target is passed over here. KindOf accepts the domain itself, its subtypes and
    // complex entities with a component of that kind.
    if (!target || c_.KindOf(target->GetEntity(), domain)) return;
    if (!c_.Wants(FindingKind::kEntityDomain)) return;
    c_.Report(FindingKind::kEntityDomain, domain->Name().Utf8(), InstanceText(target),
              "refers to " + InstanceText(target) + ", which is not " + domain->Name().Utf8() + " nor a subtype of it.");
  }

  void Simple(const DXSdaiBaseType* declared, const DXSdaiSimpleType* t, uint8_t tag, DXSdaiSlot slot) {
    const int code = t->Type();
    if (!SimpleFits(code, tag, slot)) {
      WrongKind(declared, tag, slot);
      return;
    }
    const int width = t->Width();
    // A negative width means that none applies. The test stands after the kind check, so a value
    // of the wrong kind is reported even when widths are not wanted.
    if (width < 0 || !c_.Wants(FindingKind::kWidth)) return;
    size_t length;
    const char* unit;
    if (code == sdaiSTRING) {
      length = Utf8Length(StringOf(slot));
      unit = "characters";
    } else if (code == sdaiBINARY) {
      length = BinaryOf(slot).size() * 8;
      unit = "bits";
    } else {
      return;
    }
    const size_t w = static_cast<size_t>(width);
    // With width 5, a FIXED type takes exactly 5 units, while one that is not takes 0 to 5.
    if (t->Fixed() ? length == w : length <= w) return;
    std::string type = TypeText(declared);
    // When the width comes from the simple type below a defined type, the text names both, the
    // simple type in parentheses.
    if (declared != t) type += " (" + TypeText(t) + ")";
    c_.Report(FindingKind::kWidth, type, std::to_string(length) + " " + unit,
              "has " + std::to_string(length) + " " + unit + " where " + type + " requires " +
                  (t->Fixed() ? "exactly " : "at most ") + std::to_string(width) + ".");
  }

  void Enumeration(const DXSdaiBaseType* declared, const DXSdaiEnumerationType* t, uint8_t tag, DXSdaiSlot slot) {
    if (tag != sdaiENUMERATION) {
      WrongKind(declared, tag, slot);
      return;
    }
    auto* item = static_cast<const DXSdaiEnumItem*>(slot.p);
    // An item that belongs to another enumeration type is accepted when t has an item of the same
    // name; a null item is passed over.
    if (!item || item->type == t || t->Find(item->name.c_str()) >= 0) return;
    if (!c_.Wants(FindingKind::kValueKind)) return;
    const std::string type = TypeText(declared);
    c_.Report(FindingKind::kValueKind, type, ValueText(tag, slot),
              "holds the item " + ValueText(tag, slot) + ", which is not an item of " + type + ".");
  }

  // The alternative of sel whose type takes a value of kind tag, or null.
  const DXSdaiDefinedType* ValueAlternative(const SelectInfo& sel, uint8_t tag, DXSdaiSlot slot) {
    // First aggregate alternative met, used when no element kind matches. Given LIST OF REAL and
    // then LIST OF INTEGER, an aggregate of integers returns the second; one of strings falls back
    // to the first, and its members are then reported against REAL. For other kinds the caller
    // only asks whether the answer is null, so it does not matter which of several fitting
    // alternatives comes back.
    const DXSdaiDefinedType* aggregate = nullptr;
    for (const DXSdaiDefinedType* d : sel.values) {
      const DXSdaiBaseType* f = d->FinalType();
      if (!f) continue;
      if (tag == sdaiENUMERATION) {
        auto* item = static_cast<const DXSdaiEnumItem*>(slot.p);
        const DXSdaiEnumerationType* en = f->AsEnumeration();
        if (en && item && (item->type == en || en->Find(item->name.c_str()) >= 0)) return d;
      } else if (tag == sdaiAGGR) {
        // The reader picks the aggregate alternative by the kind of its
        // elements; the first aggregate alternative stands in otherwise.
        const DXSdaiAggrType* at = f->AsAggregate();
        if (!at) continue;
        if (!aggregate) aggregate = d;
        auto* value = static_cast<const DXSdaiAggrInstance*>(slot.p);
        const int kind = at->Element_type().Type();
        if (value && kind != sdaiSELECT && kind == value->GetAggrElementsType()) return d;
      } else if (&f->TypeIdentity() == &DXSdaiSimpleType::LeType && SimpleFits(f->Type(), tag, slot)) {
        return d;
      }
    }
    return aggregate;
  }

  void Select(const DXSdaiBaseType* declared, const DXSdaiSelectType* sel, uint8_t tag, DXSdaiSlot slot) {
    // A value may come wrapped with the type it was given, or bare. The three locals bring both
    // forms to one: the type if known, and the kind and slot of the value inside.
    const DXSdaiNamedType* underlying = nullptr;
    uint8_t itag = tag;
    DXSdaiSlot islot = slot;
    if (tag == sdaiSELECT) {
      auto* rep = static_cast<const KIVDXSdaiSelectRep*>(slot.p);
      if (!rep) return;
      underlying = rep->underlying;
      itag = rep->tag;
      islot = rep->value;
    }
    const SelectInfo& info = c_.Select(sel);
    const std::string type = TypeText(declared);
    // named also holds the alternatives of nested selects, so a type offered through an inner
    // select is found here.
    if (underlying && std::find(info.named.begin(), info.named.end(), underlying) == info.named.end()) {
      c_.Report(FindingKind::kValueKind, type, underlying->Name().Utf8(),
                "holds a value typed " + underlying->Name().Utf8() + ", which " + type + " does not offer.");
      return;
    }
    // Comes after the test of the type, so that a value with a type not on offer gets that finding
    // and not this one.
    if (itag == 0) {
      c_.Report(FindingKind::kValueKind, type, "no value",
                "holds a value that none of the alternatives of " + type + " takes.");
      return;
    }
    // A value with its type is checked against that type alone, its widths and bounds included.
    if (underlying) {
      Value(underlying, itag, islot);
      return;
    }
    switch (itag) {
      // The inner value is itself a select: look for the alternative that ends in the same select
      // type, and go on there with that alternative as the declared type.
      case sdaiSELECT: {
        auto* rep = static_cast<const KIVDXSdaiSelectRep*>(islot.p);
        for (const DXSdaiNamedType* alt : info.named) {
          const DXSdaiBaseType* f = alt->FinalType();
          if (rep && f == rep->type) {
            Value(alt, itag, islot);
            return;
          }
        }
        c_.Report(FindingKind::kValueKind, type, ValueText(itag, islot),
                  "holds a value of a select that " + type + " does not offer.");
        return;
      }
      case sdaiINSTANCE: {
        auto* target = static_cast<const DXSdaiAppInstance*>(islot.p);
        // A select without entities cannot take a reference at all, which is a wrong kind of
        // value; with entities, a reference to another entity is a domain finding that lists them.
        if (info.entities.empty()) {
          WrongKind(declared, itag, islot);
          return;
        }
        if (!target) return;
        for (const DXSdaiEntity* e : info.entities)
          if (c_.KindOf(target->GetEntity(), e)) return;
        if (!c_.Wants(FindingKind::kEntityDomain)) return;
        std::string names;
        for (const DXSdaiEntity* e : info.entities) names += (names.empty() ? "" : ", ") + e->Name().Utf8();
        c_.Report(FindingKind::kEntityDomain, names, InstanceText(target),
                  "refers to " + InstanceText(target) + ", which is none of the entities " + type + " offers (" +
                      names + ").");
        return;
      }
      default: {
        // For a bare simple value or enumeration item it is enough that some alternative takes it;
        // no width is applied, as the value does not say which type it has.
        const DXSdaiDefinedType* alt = ValueAlternative(info, itag, islot);
        if (!alt) {
          WrongKind(declared, itag, islot);
          return;
        }
        // An untyped aggregate is checked against the alternative it fits.
        if (itag == sdaiAGGR) Value(alt, itag, islot);
        return;
      }
    }
  }

  void Aggregate(const DXSdaiBaseType* declared, const DXSdaiAggrType* t, uint8_t tag, DXSdaiSlot slot) {
    if (tag != sdaiAGGR) {
      WrongKind(declared, tag, slot);
      return;
    }
    // From here a null aggregate passes without a finding; whether the attribute may be unset is
    // decided in CheckAttributes.
    auto* a = static_cast<const DXSdaiAggrInstance*>(slot.p);
    if (!a) return;
    const int n = a->GetMemberCount();
    const int lower = t->Lower();
    const int upper = t->Upper();
    const bool array = t->AggrKind() == DXSdaiAggrType::kArray;
    if (c_.Wants(FindingKind::kAggregate)) {
      const std::string bounds = BoundsText(lower, upper);
      if (array) {
        // ARRAY [0:3] has 3 - 0 + 1 = 4 elements. The sum is done in long long so that extreme
        // bounds do not overflow int, and -1 turns the size check off when the upper bound is
        // open.
        const long long size = upper == kDXSdaiUnboundedUpper ? -1 : static_cast<long long>(upper) - lower + 1;
        if (size >= 0 && n != size)
          c_.Report(FindingKind::kAggregate, "ARRAY " + bounds, std::to_string(n) + (n == 1 ? " element" : " elements"),
                    "has " + std::to_string(n) + (n == 1 ? " element" : " elements") + " where ARRAY " + bounds + " has " + std::to_string(size) + ".");
        if (!t->OptionalElements())
          for (int i = 0; i < n; ++i)
            if (a->TagAt(i) == 0) {
              // Array positions start at the lower bound: in ARRAY [0:3] the third element is
              // reported as [2].
              c_.Push(lower + i);
              c_.Report(FindingKind::kAggregate, "a value", "$",
                        "is unset, but the elements of " + TypeText(t) + " are not OPTIONAL.");
              c_.Pop();
            }
      } else if (n < lower || (upper != kDXSdaiUnboundedUpper && n > upper)) {
        // For the other aggregates the bounds limit the number of members: an empty SET [1:?] is
        // reported as allowing at least 1.
        const std::string kind = t->KindName();
        const std::string members = std::to_string(n) + (n == 1 ? " member" : " members");
        c_.Report(FindingKind::kAggregate, kind + " " + bounds, members,
                  "has " + members + " where " + kind + " " + bounds + " allows " +
                      (upper == kDXSdaiUnboundedUpper ? "at least " + std::to_string(lower)
                                                      : std::to_string(lower) + " to " + std::to_string(upper)) +
                      ".");
      }
      // The last argument is the position of the first member as the schema counts it: the lower
      // bound for an array, 1 otherwise.
      if ((t->AggrKind() == DXSdaiAggrType::kSet || t->Unique()) && n > 1) Duplicates(t, *a, array ? lower : 1);
    }
    // A finding made above may have ended the run, and walking a long aggregate would then be
    // wasted.
    if (c_.Stopped()) return;
    const DXSdaiBaseType* element = t->Element_type().get();
    for (int i = 0; i < n; ++i) {
      const uint8_t et = a->TagAt(i);
      if (et == 0) continue;
      // Each Push needs its Pop after the nested walk, or later findings would carry this position
      // too. In a list of lists the two levels give a path such as [2][1].
      c_.Push(array ? lower + i : i + 1);
      Value(element, et, a->SlotAt(i));
      c_.Pop();
    }
  }

  // Reports each member that equals an earlier one, once, naming the earliest equal position.
  // Short aggregates are compared pair by pair; longer ones are grouped by hash first. Unset
  // members are left out in both ways.
  void Duplicates(const DXSdaiAggrType* t, const DXSdaiAggrInstance& a, int first) {
    const int n = a.GetMemberCount();
    // Takes offsets from 0 and adds first for the text; the finding is placed at the later member.
    auto report = [&](int earlier, int later) {
      c_.Push(first + later);
      const std::string kind = t->KindName();
      c_.Report(FindingKind::kAggregate, kind == std::string("SET") ? "unique members" : "unique members (UNIQUE)",
                ValueText(a.TagAt(later), a.SlotAt(later)),
                "holds " + ValueText(a.TagAt(later), a.SlotAt(later)) + " again (as at position " +
                    std::to_string(first + earlier) + "), but the members of " + TypeText(t) + " are unique.");
      c_.Pop();
    };
    // At most 16 * 15 / 2 = 120 comparisons, with no hashing or sorting.
    if (n <= 16) {
      for (int j = 1; j < n; ++j)
        for (int i = 0; i < j; ++i)
          if (a.TagAt(j) != 0 && MembersEqual(a.TagAt(i), a.SlotAt(i), a.TagAt(j), a.SlotAt(j))) {
            report(i, j);
            // Stops at the first equal member: 5, 5, 5 gives two findings, both against the first
            // 5.
            break;
          }
      return;
    }
    // The buffer lives in the checker so that its storage is used again by the next long
    // aggregate; clear drops the entries left from the last one.
    std::vector<std::pair<uint64_t, int>>& keys = c_.scratch;
    keys.clear();
    for (int i = 0; i < n; ++i)
      if (a.TagAt(i) != 0) keys.emplace_back(MemberHash(a.TagAt(i), a.SlotAt(i)), i);
    // Orders by hash and then by position. Within a run of equal hashes the positions therefore
    // ascend, which is why the inner loop below meets the earliest equal member first.
    std::sort(keys.begin(), keys.end());
    // Each member equal to an earlier one is reported once, against the first.
    std::vector<std::pair<int, int>> pairs;
    for (size_t g = 0; g < keys.size();) {
      size_t end = g + 1;
      while (end < keys.size() && keys[end].first == keys[g].first) ++end;
      for (size_t j = g + 1; j < end; ++j)
        for (size_t i = g; i < j; ++i) {
          const int x = keys[i].second, y = keys[j].second;
          // Equal hashes only make candidates; unequal members that share a hash are not reported.
          if (MembersEqual(a.TagAt(x), a.SlotAt(x), a.TagAt(y), a.SlotAt(y))) {
            pairs.emplace_back(y, x);
            break;
          }
        }
      g = end;
    }
    // Pairs hold the later position first, so sorting turns hash order back into member order, and
    // long aggregates report in the same order as short ones.
    std::sort(pairs.begin(), pairs.end());
    for (const auto& p : pairs) report(p.second, p.first);
  }

  Checker& c_;
};

}  // namespace

// Goes through the slots of one instance and decides from the tag whether a value should be there
// at all; those that should are handed to the walker with the domain stored for the slot.
void CheckAttributes(Checker& checker, const DXSdaiAppInstance& instance, EntityInfo& info) {
  const bool values = checker.Wants(FindingKind::kEntityDomain) || checker.Wants(FindingKind::kValueKind) ||
                      checker.Wants(FindingKind::kAggregate) || checker.Wants(FindingKind::kWidth);
  const bool missing = checker.Wants(FindingKind::kMissingValue);
  Walker walker(checker);
  // The smaller count keeps the index valid for both the instance and the entity's slot list.
  const int n = std::min(instance.SlotCount(), static_cast<int>(info.slots.size()));
  for (int s = 0; s < n && !checker.Stopped(); ++s) {
    const DXSdaiAttr* attr = info.slots[static_cast<size_t>(s)];
    const uint8_t tag = instance.SlotTag(s);
    // Tested before the unset case: a derived attribute must be unset, so its empty slot is no
    // missing value even when the attribute is not OPTIONAL.
    if (info.derived[static_cast<size_t>(s)]) {
      if (tag != 0 && missing) {
        checker.SetAttribute(attr);
        checker.Report(FindingKind::kMissingValue, "no value (derived)", ValueText(tag, instance.SlotValue(s)),
                       "holds a value, but the attribute is derived in " + info.entity->Name().Utf8() + ".");
      }
      continue;
    }
    if (tag == 0) {
      if (!attr->Optional() && missing) {
        checker.SetAttribute(attr);
        checker.Report(FindingKind::kMissingValue, "a value", "$", "is unset, but it is not OPTIONAL.");
      }
      continue;
    }
    if (!values) continue;
    // Must precede the walk, since Report takes the attribute's name from the checker and not from
    // the walker.
    checker.SetAttribute(attr);
    walker.Value(info.domains[static_cast<size_t>(s)], tag, instance.SlotValue(s));
  }
}

}  // namespace validate_detail
}  // namespace dxsdm
