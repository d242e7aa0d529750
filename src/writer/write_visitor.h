// The model visitor of one data section: writes every instance it is given.
#pragma once

#include <ostream>

#include "platform/sdai/model.h"

class KIVDXSDMStepExchangeStructure;
class KIVDXSDMStepShortNames;

class DXSDMStepWriteVisitor : public DXSdaiModelVisitor {
 public:
  DXSDMStepWriteVisitor(KIVDXSDMStepExchangeStructure* exchangeStructure, std::ostream* output,
                        KIVDXSDMStepShortNames* shortNames);

  // Writes the instance line "#id=NAME(...) ;" and returns 1.
  int VisitInstance(DXSdaiAppInstance* instance) override;

 private:
  KIVDXSDMStepExchangeStructure* exchangeStructure;
  std::ostream* output;
  KIVDXSDMStepShortNames* shortNames;
};

// The name an entity is written with: its short name when a table is in
// force, else its own.
void KIVDXSDMStepWriteEntityName(std::ostream& os, DXSdaiEntity* entity, const KIVDXSDMStepShortNames* shortNames);
