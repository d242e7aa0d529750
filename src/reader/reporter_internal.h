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
// The same check for an element of an aggregate parameter: position is the
// 1-based place of the element in its aggregate, inner (when not 0) the
// place within that element, an inner aggregate.
void CheckElementType(int givenKind, int requiredType, int position, int inner);
// Warns of an enumeration item that the type typeName (the attribute's
// enumeration or select type, or the element type) does not list; position
// and inner as for CheckElementType, 0 for a simple parameter.
void ReportInvalidEnumItem(const char* item, const char* typeName, int position, int inner);
void CheckArgumentCount();
// Reports a member of an inner aggregate that has nowhere to go, as its
// place takes no aggregate: once per inner aggregate, and not at all where
// the aggregate's own kind check will name the fault when it closes.
void ReportUnplacedAggregateMember();
// Warns of a header value that is no string where the header entity's
// parameter holds strings; element is its 1-based place in the parameter's
// list, givenKind its kind (a DXSdaiPrimitiveType code).
void ReportHeaderValueKind(const char* entity, int parameter, const char* attribute, int element, int givenKind);
