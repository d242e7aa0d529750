// The model visitor of one data section: writes every instance it is given.
#pragma once

#include <ostream>
#include <unordered_map>
#include <vector>

#include "platform/sdai/model.h"
#include "platform/sdai/text_sink.h"

class KIVDXSDMStepExchangeStructure;
class KIVDXSDMStepShortNames;

// While one is alive, the writes of the calling thread write "*" for the
// attributes the schema redeclares as derived as well as for those a host
// registered (KIVDXSDMStepAddDerivedAttr), without registering them: the
// schema, which other models and threads share, is not changed by a write.
class KIVDXSDMStepSchemaDerivedScope {
 public:
  KIVDXSDMStepSchemaDerivedScope();
  ~KIVDXSDMStepSchemaDerivedScope();
  KIVDXSDMStepSchemaDerivedScope(const KIVDXSDMStepSchemaDerivedScope&) = delete;
  KIVDXSDMStepSchemaDerivedScope& operator=(const KIVDXSDMStepSchemaDerivedScope&) = delete;
  static bool Active();

 private:
  bool saved_;
};

class DXSDMStepWriteVisitor : public DXSdaiModelVisitor {
 public:
  DXSDMStepWriteVisitor(KIVDXSDMStepExchangeStructure* exchangeStructure, std::ostream* output,
                        KIVDXSDMStepShortNames* shortNames);

  // Writes the instance line "#id=NAME(...) ;" and returns 1. The lines are
  // collected and reach the stream in large pieces: at the latest by Flush
  // or when the visitor goes.
  int VisitInstance(DXSdaiAppInstance* instance) override;
  void Flush() { sink.Flush(); }

 private:
  // For an entity with registered derived attributes (or, in a
  // KIVDXSDMStepSchemaDerivedScope, ones the schema redeclares), one flag
  // per value slot of its instances; null for an entity without. Built once
  // per entity and write, so that an unset value costs no name lookup.
  const unsigned char* DerivedSlots(const DXSdaiEntity* entity);

  KIVDXSDMStepExchangeStructure* exchangeStructure;
  KIVDXSDMStepShortNames* shortNames;
  KIVDXSdaiTextSink sink;
  std::unordered_map<const DXSdaiEntity*, std::vector<unsigned char>> derivedSlots;
  const DXSdaiEntity* lastEntity = nullptr;
  const unsigned char* lastDerived = nullptr;
  const bool schemaDerived = KIVDXSDMStepSchemaDerivedScope::Active();
};

// The name an entity is written with: its short name when a table is in
// force, else its own.
void KIVDXSDMStepWriteEntityName(std::ostream& os, DXSdaiEntity* entity, const KIVDXSDMStepShortNames* shortNames);
void KIVDXSDMStepWriteEntityName(KIVDXSdaiTextSink& out, DXSdaiEntity* entity, const KIVDXSDMStepShortNames* shortNames);
