/*
 * Keeps one pending error per thread and one process-wide lock. Raise stores a code and text in
 * thread-local storage, then calls the shared handler; TakeError returns the code and clears it.
 * The count pending_ changes only when a thread's code moves between zero and nonzero, which lets
 * ErrorQuery answer from one atomic load.
 */
#include "platform/sdai/error.h"

#include <atomic>
#include <string>

namespace {
thread_local int t_code = 0;
thread_local std::string t_text;

std::atomic<DXSdaiErrorEvent::Handler> g_handler{&DXSdaiErrorEvent::DefaultErrorHandler};

std::recursive_mutex& GuardMutex() {
  // Built on the first call, so a guard created during another source file's static initialization
  // still finds a constructed mutex.
  static std::recursive_mutex m;
  return m;
}
thread_local int t_depth = 0;

const char* StandardText(int code) {
  switch (code) {
    case sdaiNO_ERR: return "No error";
    case sdaiMO_NEXS: return "Model does not exist";
    case sdaiED_NDEF: return "Entity definition not defined";
    case sdaiAT_NDEF: return "Attribute not defined";
    case sdaiVA_NSET: return "Value not set";
    case sdaiVT_NVLD: return "Value type invalid";
    case sdaiIX_NVLD: return "Index invalid";
    case sdaiAI_NEXS: return "Aggregate instance does not exist";
    case sdaiSY_ERR: return "Underlying system error";
    case sdaiMX_STOP: return "The model holds its maximum number of instances";
    default: return "Unknown error";
  }
}
}  // namespace

// Answered without reaching the thread's own storage while no thread has an
// error code set.
std::atomic<int> DXSdaiErrorEvent::pending_{0};

int DXSdaiErrorEvent::TakeError() {
  int c = t_code;
  if (c != 0) {
    t_code = 0;
    pending_.fetch_sub(1, std::memory_order_acq_rel);
  }
  return c;
}

void DXSdaiErrorEvent::Raise(DXSdaiErrorId code, const char* text) {
  // Counts threads, not errors: codes 22 then 25 raised on one thread add 1 once, and the next
  // TakeError subtracts it once.
  if (t_code == 0 && code != 0) pending_.fetch_add(1, std::memory_order_acq_rel);
  else if (t_code != 0 && code == 0) pending_.fetch_sub(1, std::memory_order_acq_rel);
  t_code = code;
  t_text = text ? text : StandardText(code);
  Handler h = g_handler.load();
  if (h) h(code, DXSdaiString(t_text.c_str()));
}

DXSdaiString DXSdaiErrorEvent::GetDXSdaiErrorMsg(int code) {
  // TakeError leaves the text in place, so the message can still be fetched after the code was
  // queried.
  if (code != 0 && !t_text.empty()) return DXSdaiString(t_text.c_str());
  return DXSdaiString(StandardText(code));
}

DXSdaiErrorEvent::Handler DXSdaiErrorEvent::GetErrorHandler() { return g_handler.load(); }
void DXSdaiErrorEvent::SetErrorHandler(Handler handler) { g_handler.store(handler); }
void DXSdaiErrorEvent::DefaultErrorHandler(DXSdaiErrorId, const DXSdaiString&) {}

DXSdaiTRSGuard::DXSdaiTRSGuard() {
  GuardMutex().lock();
  ++t_depth;
}

DXSdaiTRSGuard::~DXSdaiTRSGuard() {
  --t_depth;
  GuardMutex().unlock();
}

int DXSdaiTRSGuard::Depth() { return t_depth; }
