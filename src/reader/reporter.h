// The host's side of the reports of a read: the callback that receives
// them and the message constants that name their problems.
#pragma once

#include "dxsdmstep/platform/export.h"

// The host's report callback: (message constant, built text, line).
typedef void (*KIVDXSDMStepUserFuncType)(const char* message, const char* text, int line);
DXSDMSTEP_API extern KIVDXSDMStepUserFuncType KIVDXSDMStepUserFunc;

// Message constants. A report's message is one of these pointers, so a host
// may compare it with them by address as well as by text.
DXSDMSTEP_API extern char* const OPEN_FILE_MSG;
DXSDMSTEP_API extern char* const INVALID_SCHEMA_MSG;
DXSDMSTEP_API extern char* const INVALID_SCHEMA_VERSION_MSG;
DXSDMSTEP_API extern char* const INVALID_ENTITY_MSG;
DXSDMSTEP_API extern char* const INVALID_DIESELE_MSG;
DXSDMSTEP_API extern char* const UNKNOWN_AGGR_MSG;
DXSDMSTEP_API extern char* const NOT_IMPLEMENTED_MSG;
DXSDMSTEP_API extern char* const UNKNOWN_TYPE_MSG;
DXSDMSTEP_API extern char* const UNKNOWN_ATTR_MSG;
DXSDMSTEP_API extern char* const DXSDAI_ERROR_MSG;
DXSDMSTEP_API extern char* const INVALID_FORMAT_MSG;
DXSDMSTEP_API extern char* const INVALID_ATTR_MSG;
DXSDMSTEP_API extern char* const EXTD_SCHEMA_MSG;
DXSDMSTEP_API extern char* const UNDEF_ENTITY_REF_MSG;
DXSDMSTEP_API extern char* const WRONG_NUM_ARG_MSG;
DXSDMSTEP_API extern char* const INVALID_ARG_TYP_MSG;
DXSDMSTEP_API extern char* const LEXER_FATAL_MSG;
DXSDMSTEP_API extern char* const INVALID_ENUM_VALUE_MSG;
DXSDMSTEP_API extern char* const DUPLICATE_INSTANCE_MSG;
// The two reports that have no catalog text: the parser's syntax-error line
// and the banner of a complex entity added to the schema.
DXSDMSTEP_API extern char* const SYNTAX_ERROR_MSG;
DXSDMSTEP_API extern char* const COMPLEX_ENTITY_ADDED_MSG;

// A read stopped because the host deleted its model from the callback.
DXSDMSTEP_API extern char* const MODEL_DELETED_MSG;

// Counts an error of the read in progress and delivers its report. Hosts
// may raise errors of their own through it, such as INVALID_SCHEMA_VERSION_MSG,
// which the reader never raises.
DXSDMSTEP_API void KIVDXSDMStepPrintError(char* const message, const char* detail);
