// Reports of a read: counting, building the text from the message catalog
// and delivering it to the host's callback or the standard error stream.
#pragma once

#include "dxsdmstep/platform/export.h"
#include "dxsdmstep/platform/sys/unicode_string.h"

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
extern char* const MODEL_DELETED_MSG;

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
