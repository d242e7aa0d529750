#include "reader/thread_state.h"

#include <cstdlib>
#include <new>

namespace {
// Registered at static initialisation, before any thread reads.
StepThreadStateBase* registered = nullptr;
size_t registeredCount = 0;
}  // namespace

StepThreadStateBase::StepThreadStateBase() : index_(registeredCount++), next_(registered) {
  if (index_ >= kStepThreadStates) std::abort();  // a new module needs a larger table
  registered = this;
}

StepWorkerStates::StepWorkerStates() {
  try {
    for (StepThreadStateBase* s = registered; s; s = s->next_) stepThreadStates[s->index_] = s->Make();
  } catch (...) {
    this->~StepWorkerStates();
    throw;
  }
}

StepWorkerStates::~StepWorkerStates() {
  for (StepThreadStateBase* s = registered; s; s = s->next_) {
    if (stepThreadStates[s->index_]) s->Drop(stepThreadStates[s->index_]);
    stepThreadStates[s->index_] = nullptr;
  }
}
