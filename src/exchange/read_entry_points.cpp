#include "exchange/read_entry_points.h"

#include "platform/sdai/sdai.h"
#include "reader/header_actions.h"
#include "reader/read_driver.h"
#include "reader/step_read_context.h"

namespace {

// The name-check switch belongs to the thread that threw it: a read on
// another thread, which may start between the switch and this thread's read,
// neither sees nor clears it. A read takes it into the reading context.
thread_local int nameCheckOff = 0;

// Takes the thread's name-check switch into the read and clears it when a
// free read function returns.
class NameCheckBackOn {
 public:
  NameCheckBackOn() { theStepReadContext.noNameCheck = nameCheckOff; }
  ~NameCheckBackOn() {
    theStepReadContext.noNameCheck = 0;
    nameCheckOff = 0;
  }
  NameCheckBackOn(const NameCheckBackOn&) = delete;
  NameCheckBackOn& operator=(const NameCheckBackOn&) = delete;
};

int StartRead(DXSdaiModel* model, const KIVUnicodeString& fileName, int verbose, int mode) {
  theStepReadContext.readMode = mode;
  if (model) model->ImplSelector()->getChosenImpl();
  return ReadStepFile(model, fileName, verbose);
}

// Header and data or header only; the exchange structure of a successful
// read is taken from the reading context, any other destroyed.
DXSDMStepExchangeStructure* ReadAll(DXSdaiModel* model, const KIVUnicodeString& fileName, int verbose) {
  StepReadContext& ctx = theStepReadContext;
  int code;
  try {
    code = StartRead(model, fileName, verbose, model ? HeaderAndData : HeaderOnly);
  } catch (...) {
    // Memory ran out: the half-built structure goes, the exception goes on.
    DestroyExchangeStructureAndAnchor(ctx.exchangeStructure);
    ctx.exchangeStructure = nullptr;
    throw;
  }
  DXSDMStepExchangeStructure* result = nullptr;
  if (code == 0) result = ctx.exchangeStructure;
  else DestroyExchangeStructureAndAnchor(ctx.exchangeStructure);
  ctx.exchangeStructure = nullptr;
  return result;
}

}  // namespace

DXSDMStepExchangeStructure* ReadAllDXSDMStepFile(DXSdaiModel* model, const KIVUnicodeString& fileName, int verbose) {
  // A read from inside the report callback of a running read fails before it
  // touches anything of that read.
  if (StepReadInProgress()) return nullptr;
  DXSdaiTRSGuard guard;
  StepReadInProgressMark reading;
  StepDefaultErrorHandlerInForce handler;
  NameCheckBackOn nameCheck;
  return ReadAll(model, fileName, verbose);
}

int ReadDXSDMStepFile(DXSdaiModel* model, const KIVUnicodeString& fileName, int verbose) {
  if (StepReadInProgress()) return 3;
  DXSdaiTRSGuard guard;
  StepReadInProgressMark reading;
  StepDefaultErrorHandlerInForce handler;
  NameCheckBackOn nameCheck;
  StepReadContext& ctx = theStepReadContext;
  int code;
  try {
    code = StartRead(model, fileName, verbose, DataOnly);
  } catch (...) {
    DestroyExchangeStructureAndAnchor(ctx.exchangeStructure);
    ctx.exchangeStructure = nullptr;
    throw;
  }
  DestroyExchangeStructureAndAnchor(ctx.exchangeStructure);
  ctx.exchangeStructure = nullptr;
  return code;
}

void KIVDXSDMStepNoNameCheck() { nameCheckOff = 1; }

int DXSDMStepExchangeStructure::ReadExchangeStructure(const char* fileName, int verbose) {
  if (StepReadInProgress()) return 1;
  DXSdaiTRSGuard guard;
  StepReadInProgressMark reading;
  DXSDMStepExchangeStructure* read = nullptr;
  {
    StepDefaultErrorHandlerInForce handler;
    theStepReadContext.noNameCheck = nameCheckOff;
    theStepReadContext.shortNames = exchangeStructure->ShortNames();
    read = ReadAll(exchangeStructure->Model(), KIVUnicodeString(fileName ? fileName : ""), verbose);
  }
  if (!read) return 1;
  // Takes the model over and assigns the header; this object's anchor,
  // stream and table stay. The read structure goes with its anchor.
  *this = *read;
  DestroyExchangeStructureAndAnchor(read);
  return 0;
}
