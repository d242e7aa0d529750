// Texts of types and values, as findings quote them.
#include <cstdio>
#include <cstdlib>

#include "platform/sdai/storage.h"
#include "validate/checker_internal.h"

namespace dxsdm {
namespace validate_detail {

// Builds short strings from a dictionary type or from a tag and slot pair. TypeText descends
// through the element types of aggregates until it meets a named, entity, enumeration, select or
// simple type. ValueText lets the tag decide which member of the slot is read, so the two must
// belong together; it calls itself for the content of a select and hands instances to
// InstanceText. No state is kept between calls.
std::string TypeText(const DXSdaiBaseType* type) {
  if (!type) return "?";
  if (const DXSdaiNamedType* named = type->AsDefined()) return named->Name().Utf8();
  if (const DXSdaiEntity* e = type->AsEntity()) return e->Name().Utf8();
  if (type->AsEnumeration()) return "ENUMERATION";
  if (type->AsSelect()) return "SELECT";
  if (const DXSdaiAggrType* a = type->AsAggregate()) {
    // The open upper bound is a marker value, not a count, so it must be printed as ?: a lower
    // bound of 0 with no upper gives [0:?].
    std::string s = std::string(a->KindName()) + " [" + std::to_string(a->Lower()) + ":" +
                    (a->Upper() == kDXSdaiUnboundedUpper ? std::string("?") : std::to_string(a->Upper())) + "] OF ";
    if (a->OptionalElements()) s += "OPTIONAL ";
    // A SET holds no duplicates by definition, so UNIQUE would add nothing there.
    if (a->Unique() && a->AggrKind() != DXSdaiAggrType::kSet) s += "UNIQUE ";
    return s + TypeText(a->Element_type().get());
  }
  // The cast is unchecked and relies on the branches above having returned for every other kind of
  // type.
  auto* simple = static_cast<const DXSdaiSimpleType*>(type);
  static const char* const kNames[] = {"?", "INTEGER", "REAL", "BOOLEAN", "LOGICAL", "STRING", "BINARY"};
  const int code = simple->Type();
  // The range test keeps the index inside kNames.
  std::string s = code >= 1 && code <= 6 ? kNames[code] : "?";
  // A negative width means none was declared; width 10 with Fixed gives STRING(10) FIXED.
  if (simple->Width() >= 0) s += "(" + std::to_string(simple->Width()) + ")";
  if (simple->Fixed()) s += " FIXED";
  return s;
}

const char* KindWord(uint8_t tag) {
  switch (tag) {
    case sdaiINTEGER: return "an INTEGER";
    case sdaiREAL: return "a REAL";
    case sdaiBOOLEAN: return "a BOOLEAN";
    case sdaiLOGICAL: return "a LOGICAL";
    case sdaiSTRING: return "a STRING";
    case sdaiBINARY: return "a BINARY";
    case sdaiENUMERATION: return "an enumeration item";
    case sdaiSELECT: return "a select value";
    case sdaiINSTANCE: return "an instance";
    case sdaiAGGR: return "an aggregate";
    default: return "no value";
  }
}

std::string InstanceText(const DXSdaiAppInstance* instance) {
  if (!instance) return "$";
  return "#" + std::to_string(instance->GetId()) + " (" + instance->GetEntity()->Name().Utf8() + ")";
}

std::string ValueText(uint8_t tag, DXSdaiSlot slot) {
  switch (tag) {
    case sdaiINTEGER: return std::to_string(slot.i);
    case sdaiREAL: {
      // The shortest of the usual precisions that gives the value back.
      char buf[40];
      // 0.1 stops at 15 digits, while the sum 0.1 + 0.2 needs 17 and gives 0.30000000000000004. A
      // NaN equals nothing, so it keeps the text of the last pass.
      for (int precision : {15, 16, 17}) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, slot.r);
        if (std::strtod(buf, nullptr) == slot.r) break;
      }
      return buf;
    }
    case sdaiBOOLEAN: return slot.i ? ".T." : ".F.";
    case sdaiLOGICAL: return slot.i == 1 ? ".T." : slot.i == 2 ? ".U." : ".F.";
    case sdaiSTRING: {
      std::string_view s = slot.p ? static_cast<const KIVDXSdaiStringRep*>(slot.p)->View() : std::string_view();
      // Cut at a character boundary so that the text stays UTF-8.
      if (s.size() > 40) {
        // The byte at cut is the first one dropped: if a two-byte character fills bytes 39 and 40,
        // cut moves back to 39 and the whole character goes.
        size_t cut = 40;
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
        return "'" + std::string(s.substr(0, cut)) + "...'";
      }
      return "'" + std::string(s) + "'";
    }
    case sdaiBINARY: {
      const size_t bytes = slot.p ? static_cast<const KIVDXSdaiBinaryRep*>(slot.p)->size : 0;
      return "a binary of " + std::to_string(bytes * 8) + " bits";
    }
    case sdaiENUMERATION: {
      auto* item = static_cast<const DXSdaiEnumItem*>(slot.p);
      return item ? "." + item->name.Utf8() + "." : "$";
    }
    case sdaiSELECT: {
      auto* rep = static_cast<const KIVDXSdaiSelectRep*>(slot.p);
      if (!rep) return "$";
      const std::string inner = ValueText(rep->tag, rep->value);
      // With an underlying type the value is wrapped in its name, as in LENGTH(2.5); otherwise it
      // stands bare.
      return rep->underlying ? rep->underlying->Name().Utf8() + "(" + inner + ")" : inner;
    }
    case sdaiINSTANCE: return InstanceText(static_cast<const DXSdaiAppInstance*>(slot.p));
    case sdaiAGGR: {
      auto* a = static_cast<const DXSdaiAggrInstance*>(slot.p);
      // A null aggregate reads the same as an empty one.
      return "an aggregate of " + std::to_string(a ? a->GetMemberCount() : 0) + " members";
    }
    default: return "$";
  }
}

}  // namespace validate_detail
}  // namespace dxsdm
