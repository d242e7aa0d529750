// The reader's own side of the reports: warnings, building the text from
// the message catalog, delivering it to the callback or the standard error
// stream, and the parameter checks that raise warnings.
#pragma once

#include "platform/sys/unicode_string.h"
#include "reader/reporter.h"

// The format of the invalid-attribute detail (a modifiable pointer).
extern const char* invalidAttributeFormat;

void KIVDXSDMStepPrintWarning(char* const message, const char* detail);
KIVUnicodeString KIVDXSDMStepBuildMessage(const char* message, const char* detail);
void KIVDXSDMStepDefaultPrinter(const char* message, const char* text, int line);
// Delivers an already built text (callback or default printer).
void KIVDXSDMStepDeliver(const char* message, const char* text, int line);
KIVUnicodeString PrimitiveTypeName(int code);
void CheckArgumentType(int givenKind, int requiredType);
void CheckArgumentCount();
