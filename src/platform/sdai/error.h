// Error events and the runtime's guard.
#pragma once

#include <atomic>
#include <mutex>

#include "dxsdmstep/platform/export.h"
#include "dxsdmstep/platform/sdai/string.h"

enum DXSdaiErrorId : int {
  sdaiNO_ERR = 0,
  sdaiMO_NEXS = 20,   // model does not exist
  sdaiED_NDEF = 21,   // entity definition not defined
  sdaiAT_NDEF = 22,   // attribute not defined
  sdaiVA_NSET = 23,   // value not set
  sdaiVT_NVLD = 24,   // value type invalid
  sdaiIX_NVLD = 25,   // index invalid
  sdaiAI_NEXS = 26,   // aggregate instance does not exist
  sdaiSY_ERR = 30,    // underlying system error
  sdaiMX_STOP = 39,   // the runtime asks the reader to stop (instance limit)
};

class DXSDMSTEP_API DXSdaiErrorEvent {
 public:
  using Handler = void (*)(DXSdaiErrorId, const DXSdaiString&);

  // The last error code (0 for none); clears it. Asked after nearly every
  // value a reader stores, and almost always answered by one load.
  static int ErrorQuery() { return pending_.load(std::memory_order_acquire) == 0 ? 0 : TakeError(); }
  // Sets the error code and text, then calls the process-wide handler.
  static void Raise(DXSdaiErrorId code, const char* text);
  // The text of the last error with this code, or the code's standard text.
  static DXSdaiString GetDXSdaiErrorMsg(int code);
  static Handler GetErrorHandler();
  static void SetErrorHandler(Handler handler);
  // Lets the caller go on; the error stays queryable.
  static void DefaultErrorHandler(DXSdaiErrorId code, const DXSdaiString& text);

 private:
  static int TakeError();
  // Threads whose error code is set.
  static std::atomic<int> pending_;
};

// A scoped lock of the runtime, held for the whole of a read or a write.
// It is recursive: a thread that holds it may take it again.
class DXSDMSTEP_API DXSdaiTRSGuard {
 public:
  DXSdaiTRSGuard();
  ~DXSdaiTRSGuard();
  DXSdaiTRSGuard(const DXSdaiTRSGuard&) = delete;
  DXSdaiTRSGuard& operator=(const DXSdaiTRSGuard&) = delete;
  // How many guards the calling thread holds.
  static int Depth();
};
