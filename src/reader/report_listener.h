// The reporter's listener: a taker of every report of a read with its facts
// as data, for the host read API. Internal to the library.
#pragma once

#include <cstdint>
#include <string>

// A listener takes every report of a read whole, with its facts as data,
// in place of the host's callback and of the default printer; the host read
// API sets one for the time of a read. Nothing of this is built while no
// listener is set.
enum StepReportSeverity : int { kStepNotice = 0, kStepWarning = 1, kStepError = 2 };

struct StepReportFacts {
  int severity = kStepError;
  const char* message = nullptr;
  const char* detail = nullptr;  // what the report was raised with, besides the message
  int line = 0;                  // 1-based, the line an editor shows
  int32_t instance = 0;          // record number, 0 when none
  std::string entity;
  std::string attribute;
  int parameter = 0;             // 1-based position in the record, 0 when none
};

struct StepReportListener {
  // Called once per report; the reading context still stands as it was
  // when the report was raised (for StepReportText).
  void (*take)(void* user, const StepReportFacts& facts) = nullptr;
  void* user = nullptr;
  // The reader's own output goes on as without a listener: banners and the
  // syntax-error line on the standard output, and, with echoReports, each
  // report through the default printer.
  bool echoBanners = false;
  bool echoReports = false;
};

// Sets (or, with null take, clears) the listener of the reads to come.
void SetStepReportListener(const StepReportListener& listener);
// The catalog text of a report, or a built-in English text with the same
// facts when the catalog cannot be found. Only inside the listener's call.
std::string StepReportText(const StepReportFacts& facts);

// A banner or the syntax-error line: for a listener, a report (not counted
// among errors or warnings); otherwise text as it stands on std::cout.
void KIVDXSDMStepBanner(char* const message, int severity, const char* detail, const std::string& text);
