#include "writer/write_visitor.h"

#include <charconv>
#include <cstring>

#include "exchange/exchange_structure.h"
#include "shortnames/short_names.h"
#include "writer/write_stream.h"

void KIVDXSDMStepWriteEntityName(std::ostream& os, DXSdaiEntity* entity, const KIVDXSDMStepShortNames* shortNames) {
  if (shortNames) {
    const char* text = shortNames->GetShorty(entity).ConvertToChar();
    KIVDXSDMStepWriteText(os, text, std::strlen(text));
    return;
  }
  const std::string& name = entity->Name().Utf8();
  KIVDXSDMStepWriteText(os, name.data(), name.size());
}

DXSDMStepWriteVisitor::DXSDMStepWriteVisitor(KIVDXSDMStepExchangeStructure* es, std::ostream* os,
                                             KIVDXSDMStepShortNames* table)
    : exchangeStructure(es), output(os), shortNames(table) {}

int DXSDMStepWriteVisitor::VisitInstance(DXSdaiAppInstance* instance) {
  std::ostream& os = *output;
  char id[16];
  id[0] = '#';
  char* end = std::to_chars(id + 1, id + sizeof id - 1, instance->GetId()).ptr;
  *end++ = '=';
  KIVDXSDMStepWriteText(os, id, static_cast<size_t>(end - id));

  DXSdaiEntity* entity = instance->GetEntity();
  if (!entity->Complex()) KIVDXSDMStepWriteEntityName(os, entity, shortNames);
  KIVDXSDMStepWriteChar(os, '(');
  int count = 0;
  int slot = 0;
  exchangeStructure->DumpWithSupertypes(os, instance, entity, count, slot);
  KIVDXSDMStepWriteText(os, ") ;\n", 4);
  return 1;
}

void KIVDXSDMStepExchangeStructure::DumpWithSupertypes(DXSdaiAppInstance* instance, DXSdaiEntity* entity,
                                                       int& count) const {
  if (!output) return;
  int slot = 0;
  DumpWithSupertypes(*output, instance, entity, count, slot);
}

void KIVDXSDMStepExchangeStructure::DumpInstanceAttrs(DXSdaiAppInstance* instance, DXSdaiEntity* entity,
                                                      int& count) const {
  if (!output) return;
  int slot = 0;
  DumpInstanceAttrs(*output, instance, entity, count, slot);
}

void KIVDXSDMStepExchangeStructure::DumpWithSupertypes(std::ostream& os, DXSdaiAppInstance* instance,
                                                       DXSdaiEntity* entity, int& count, int& slot) const {
  const KIVListPtrDXSdaiEntity& supers = entity->All_supertypes();
  if (supers.Size() == 0) {
    DumpInstanceAttrs(os, instance, entity, count, slot);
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
      KIVDXSDMStepWriteChar(os, '(');
      count = 0;
      DumpInstanceAttrs(os, instance, component, count, slot);
      KIVDXSDMStepWriteChar(os, ')');
    }
    return;
  }
  for (DXSdaiEntity* super : supers)
    if (super) DumpInstanceAttrs(os, instance, super, count, slot);
  DumpInstanceAttrs(os, instance, entity, count, slot);
}

void KIVDXSDMStepExchangeStructure::DumpInstanceAttrs(std::ostream& os, DXSdaiAppInstance* instance,
                                                      DXSdaiEntity* entity, int& count, int& slot) const {
  const KIVListPtrDXSdaiAttr* attributes = entity->Attributes();
  if (!attributes) return;
  const DXSdaiEntity* own = instance->GetEntity();
  for (const DXSdaiAttr* attr : *attributes) {
    if (!attr || !attr->IsParameter()) continue;
    if (count != 0) KIVDXSDMStepWriteChar(os, ',');
    const int s = own->SlotOf(attr, slot);
    const uint8_t tag = s >= 0 ? instance->SlotTag(s) : 0;
    if (tag == 0) {
      // Whether the attribute is derived is asked of the instance's own
      // entity, whichever entity declares the attribute.
      const KIVSetValKIVUnicodeString* derived = own->DerivedAttrSet();
      const bool star = derived && derived->Size() > 0 && derived->Locate(attr->Name()) != 0;
      KIVDXSDMStepWriteChar(os, star ? '*' : '$');
    } else {
      DXSdaiPrimitiveH::FromSlot(tag, instance->SlotValue(s)).DumpPrimitiveH(os);
    }
    if (s >= 0) slot = s + 1;
    ++count;
  }
}
