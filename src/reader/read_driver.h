// The read driver: one two-pass read of an exchange file into a model.
#pragma once

#include "platform/sdai/error.h"
#include "platform/sdai/model.h"
#include "platform/sys/unicode_string.h"

// Codes of a read.
enum StepReadResult : int {
  kReadOk = 0,            // both passes ran to the end without error
  kReadErrors = 1,        // a pass ran to the end, errors were reported
  kReadParseStopped = 2,  // a parse stopped before the end of the file
  kReadCannotOpen = 3,    // the file could not be opened (or a read was already running here)
};

// Reads fileName into model (may be null) in the mode already set in
// theStepReadContext.readMode; verbose 1 writes trace lines to std::cout.
// Reads from several threads run one after the other (the runtime's guard);
// a read started on a thread that is already reading (from inside the report
// callback) returns kReadCannotOpen at once and changes nothing.
int ReadStepFile(DXSdaiModel* model, const KIVUnicodeString& fileName, int verbose);

// True while the calling thread runs a read.
bool StepReadInProgress();

// Marks the calling thread as reading for the lifetime of the object: the
// entry points take it (after StepReadInProgress() said false) before they
// touch the reading context; ReadStepFile itself still runs under it.
class StepReadInProgressMark {
 public:
  StepReadInProgressMark();
  ~StepReadInProgressMark();
  StepReadInProgressMark(const StepReadInProgressMark&) = delete;
  StepReadInProgressMark& operator=(const StepReadInProgressMark&) = delete;
};

// The host's error handler gives way to the runtime's default one for the
// time of a read: the reader queries errors itself and must go on.
class StepDefaultErrorHandlerInForce {
 public:
  StepDefaultErrorHandlerInForce() : saved_(DXSdaiErrorEvent::GetErrorHandler()) {
    DXSdaiErrorEvent::SetErrorHandler(&DXSdaiErrorEvent::DefaultErrorHandler);
  }
  ~StepDefaultErrorHandlerInForce() { DXSdaiErrorEvent::SetErrorHandler(saved_); }
  StepDefaultErrorHandlerInForce(const StepDefaultErrorHandlerInForce&) = delete;
  StepDefaultErrorHandlerInForce& operator=(const StepDefaultErrorHandlerInForce&) = delete;

 private:
  DXSdaiErrorEvent::Handler saved_;
};

// Called between the two passes when set (tests: remove the file, count).
using StepReadBetweenPassesHook = void (*)();
void SetStepReadBetweenPassesHook(StepReadBetweenPassesHook hook);

// The code of the calling thread's last ReadStepFile, -1 when none since the
// last reset; for tools that report the driver's code where an entry point
// returns less.
int LastReadCode();
void ResetLastReadCode();
