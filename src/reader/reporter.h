// Reports of a read: counting, building the text from the message catalog
// and delivering it to the host's callback or the standard error stream.
#pragma once

#include <cstdint>
#include <string>

#include "platform/export.h"
#include "platform/sys/unicode_string.h"

// The host's report callback: (message constant, built text, line).
typedef void (*KIVDXSDMStepUserFuncType)(const char* message, const char* text, int line);
DXSDMSTEP_API extern KIVDXSDMStepUserFuncType KIVDXSDMStepUserFunc;

// Message constants, compared as text.
extern char* const OPEN_FILE_MSG;
extern char* const INVALID_SCHEMA_MSG;
extern char* const INVALID_SCHEMA_VERSION_MSG;
extern char* const INVALID_ENTITY_MSG;
extern char* const INVALID_DIESELE_MSG;
extern char* const UNKNOWN_AGGR_MSG;
DXSDMSTEP_API extern char* const NOT_IMPLEMENTED_MSG;
extern char* const UNKNOWN_TYPE_MSG;
extern char* const UNKNOWN_ATTR_MSG;
extern char* const DXSDAI_ERROR_MSG;
extern char* const INVALID_FORMAT_MSG;
extern char* const INVALID_ATTR_MSG;
extern char* const EXTD_SCHEMA_MSG;
extern char* const UNDEF_ENTITY_REF_MSG;
extern char* const WRONG_NUM_ARG_MSG;
extern char* const INVALID_ARG_TYP_MSG;
extern char* const LEXER_FATAL_MSG;
extern char* const INVALID_ENUM_VALUE_MSG;
extern char* const DUPLICATE_INSTANCE_MSG;
// The two reports that have no catalog text: the parser's syntax-error line
// and the banner of a complex entity added to the schema.
DXSDMSTEP_API extern char* const SYNTAX_ERROR_MSG;
DXSDMSTEP_API extern char* const COMPLEX_ENTITY_ADDED_MSG;

// The format of the invalid-attribute detail (a modifiable pointer).
extern const char* invalidAttributeFormat;

DXSDMSTEP_API void KIVDXSDMStepPrintError(char* const message, const char* detail);
void KIVDXSDMStepPrintWarning(char* const message, const char* detail);
KIVUnicodeString KIVDXSDMStepBuildMessage(const char* message, const char* detail);
void KIVDXSDMStepDefaultPrinter(const char* message, const char* text, int line);
// Delivers an already built text (callback or default printer).
void KIVDXSDMStepDeliver(const char* message, const char* text, int line);
KIVUnicodeString PrimitiveTypeName(int code);
void CheckArgumentType(int givenKind, int requiredType);
void CheckArgumentCount();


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
