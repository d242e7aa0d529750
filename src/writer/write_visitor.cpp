/*
 * Turns each application instance into one line of the data section, collected in a text sink that
 * passes it on in large pieces. VisitInstance writes the id and the outer parentheses,
 * DumpWithSupertypes settles the order of the entities whose attributes follow, and
 * DumpInstanceAttrs writes the values. Two counters run through these calls by reference: count
 * decides on commas, slot tells where the next value is expected. Unset values become "$" or "*",
 * chosen from flags that DerivedSlots works out per entity.
 */
#include "writer/write_visitor.h"

#include <charconv>
#include <cstring>

#include "exchange/exchange_structure.h"
#include "shortnames/short_names.h"

void KIVDXSDMStepWriteEntityName(KIVDXSdaiTextSink& out, DXSdaiEntity* entity, const KIVDXSDMStepShortNames* shortNames) {
  if (shortNames) {
    const char* text = shortNames->GetShorty(entity).ConvertToChar();
    out.Write(text, std::strlen(text));
    return;
  }
  const std::string& name = entity->Name().Utf8();
  out.Write(name.data(), name.size());
}

void KIVDXSDMStepWriteEntityName(std::ostream& os, DXSdaiEntity* entity, const KIVDXSDMStepShortNames* shortNames) {
  KIVDXSdaiTextSink out(os);
  KIVDXSDMStepWriteEntityName(out, entity, shortNames);
}

// The stream must outlive the visitor, whose sink may still hold text for it. Anything written to
// the stream directly meanwhile would land ahead of the pending lines, so WriteDataInstances
// flushes before "ENDSEC;".
DXSDMStepWriteVisitor::DXSDMStepWriteVisitor(KIVDXSDMStepExchangeStructure* es, std::ostream* os,
                                             KIVDXSDMStepShortNames* table)
    : exchangeStructure(es), shortNames(table), sink(*os) {}

int DXSDMStepWriteVisitor::VisitInstance(DXSdaiAppInstance* instance) {
  char* id = sink.Reserve(16);
  id[0] = '#';
  // The digits may fill bytes 1 to 14, which leaves the sixteenth for "=". Id 42 gives "#42=" and
  // commits 4 bytes.
  char* end = std::to_chars(id + 1, id + 15, instance->GetId()).ptr;
  *end++ = '=';
  sink.Commit(static_cast<size_t>(end - id));

  DXSdaiEntity* entity = instance->GetEntity();
  // A complex entity gets no name here, since its components bring their own:
  // "#5=(LENGTH_UNIT()NAMED_UNIT()SI_UNIT($)UNIT(3)) ;".
  if (!entity->Complex()) KIVDXSDMStepWriteEntityName(sink, entity, shortNames);
  sink.Put('(');
  int count = 0;
  int slot = 0;
  exchangeStructure->DumpWithSupertypes(sink, instance, entity, count, slot, DerivedSlots(entity));
  sink.Write(") ;\n", 4);
  return 1;
}

namespace {
thread_local bool schemaDerivedActive = false;

// Supertypes count too, so a subtype inherits the redeclarations made above it. Names are compared
// byte for byte.
bool RedeclaredAsDerived(const DXSdaiEntity* entity, const std::string& name) {
  auto redeclares = [&name](const DXSdaiEntity* e) {
    for (const DXSdaiString& d : e->DerivedRedeclarations())
      if (d.Utf8() == name) return true;
    return false;
  };
  if (redeclares(entity)) return true;
  for (const DXSdaiEntity* s : entity->All_supertypes())
    if (s && redeclares(s)) return true;
  return false;
}
}  // namespace

// Keeps the earlier state, so that the end of a nested scope leaves the outer one in force. A
// visitor reads the switch once, when it is built, so the scope must be opened before that.
KIVDXSDMStepSchemaDerivedScope::KIVDXSDMStepSchemaDerivedScope() : saved_(schemaDerivedActive) {
  schemaDerivedActive = true;
}
KIVDXSDMStepSchemaDerivedScope::~KIVDXSDMStepSchemaDerivedScope() { schemaDerivedActive = saved_; }
bool KIVDXSDMStepSchemaDerivedScope::Active() { return schemaDerivedActive; }

const unsigned char* DXSDMStepWriteVisitor::DerivedSlots(const DXSdaiEntity* entity) {
  // Consecutive instances of one entity skip even the map lookup. The remembered pointer stays
  // valid as the map grows, because rehashing does not move the stored vectors.
  if (entity == lastEntity) return lastDerived;
  const KIVSetValKIVUnicodeString* set = entity->DerivedAttrSet();
  const bool registered = set && set->Size() > 0;
  const unsigned char* flags = nullptr;
  if (registered || schemaDerived) {
    auto found = derivedSlots.find(entity);
    if (found == derivedSlots.end()) {
      const std::vector<DXSdaiAttr*>& slots = entity->SlotAttributes();
      std::vector<unsigned char> f(slots.size() + 1, 0);
      bool any = false;
      for (size_t i = 0; i < slots.size(); ++i) {
        f[i] = (registered && set->Locate(slots[i]->Name()) != 0) ||
               (schemaDerived && RedeclaredAsDerived(entity, slots[i]->Name().Utf8()));
        any = any || f[i];
      }
      // An empty vector records that the entity was examined and has nothing derived, so its names
      // are not compared again.
      if (!any) f.clear();
      found = derivedSlots.emplace(entity, std::move(f)).first;
    }
    if (!found->second.empty()) flags = found->second.data();
  }
  lastEntity = entity;
  lastDerived = flags;
  return flags;
}

void KIVDXSDMStepExchangeStructure::DumpWithSupertypes(DXSdaiAppInstance* instance, DXSdaiEntity* entity,
                                                       int& count) const {
  if (!output) return;
  int slot = 0;
  KIVDXSdaiTextSink out(*output);
  DumpWithSupertypes(out, instance, entity, count, slot, nullptr);
}

void KIVDXSDMStepExchangeStructure::DumpInstanceAttrs(DXSdaiAppInstance* instance, DXSdaiEntity* entity,
                                                      int& count) const {
  if (!output) return;
  int slot = 0;
  KIVDXSdaiTextSink out(*output);
  DumpInstanceAttrs(out, instance, entity, count, slot, nullptr);
}

// For a simple entity the supertypes' attributes come first, then its own, in one list: GADGET
// writes thing's name before target and others. count runs on from entity to entity, so that
// commas also fall between their attributes.
void KIVDXSDMStepExchangeStructure::DumpWithSupertypes(KIVDXSdaiTextSink& os, DXSdaiAppInstance* instance,
                                                       DXSdaiEntity* entity, int& count, int& slot,
                                                       const unsigned char* derived) const {
  const KIVListPtrDXSdaiEntity& supers = entity->All_supertypes();
  if (supers.Size() == 0) {
    DumpInstanceAttrs(os, instance, entity, count, slot, derived);
    return;
  }
  if (entity->Complex()) {
    // External mapping: one record per component, each its own list.
    const KIVRawCollPV* components = entity->Components();
    if (!components) return;
    const int n = components->Size();
    for (int i = 1; i <= n; ++i) {
      auto* component = static_cast<DXSdaiEntity*>(components->AtRaw(i));
      if (!component) continue;
      KIVDXSDMStepWriteEntityName(os, component, shortNames);
      os.Put('(');
      // Each component opens a new list, so the comma count restarts; slot runs on, because all
      // components share the slots of one instance.
      count = 0;
      DumpInstanceAttrs(os, instance, component, count, slot, derived);
      os.Put(')');
    }
    return;
  }
  for (DXSdaiEntity* super : supers)
    if (super) DumpInstanceAttrs(os, instance, super, count, slot, derived);
  DumpInstanceAttrs(os, instance, entity, count, slot, derived);
}

void KIVDXSDMStepExchangeStructure::DumpInstanceAttrs(KIVDXSdaiTextSink& os, DXSdaiAppInstance* instance,
                                                      DXSdaiEntity* entity, int& count, int& slot,
                                                      const unsigned char* derived) const {
  const KIVListPtrDXSdaiAttr* attributes = entity->Attributes();
  if (!attributes) return;
  const DXSdaiEntity* own = instance->GetEntity();
  for (const DXSdaiAttr* attr : *attributes) {
    if (!attr || !attr->IsParameter()) continue;
    if (count != 0) os.Put(',');
    const int s = own->SlotOf(attr, slot);
    const uint8_t tag = s >= 0 ? instance->SlotTag(s) : 0;
    // Tag 0 stands for an unset value or an attribute without a slot. A value that is set is
    // written out even when its attribute is derived.
    if (tag == 0) {
      // Whether the attribute is derived is asked of the instance's own
      // entity, whichever entity declares the attribute.
      bool star;
      if (derived && s >= 0) {
        star = derived[s] != 0;
      } else {
        const KIVSetValKIVUnicodeString* set = own->DerivedAttrSet();
        star = set && set->Size() > 0 && set->Locate(attr->Name()) != 0;
      }
      os.Put(star ? '*' : '$');
    } else {
      DXSdaiPrimitiveH::DumpSlot(os, tag, instance->SlotValue(s));
    }
    // An attribute without a slot leaves the expected position where it was.
    if (s >= 0) slot = s + 1;
    ++count;
  }
}
