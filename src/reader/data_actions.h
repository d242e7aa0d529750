// Parser actions of the DATA section: instance creation, attribute values,
// aggregates and selects. The grammar calls them; all state is in
// theStepReadContext.
#pragma once

#include <cstdint>

#include "platform/sdai/sdai.h"

// Instance creation.
void DefineInstance(const char* name, int32_t number);
bool OpenComplexInstance(int32_t number);
void AddComplexComponent(const char* name);
DXSdaiAppInstance* FindInstance(int32_t number);

// Attribute values.
void NextAttribute();
void PutAttributeValue(const char* text, int kind, const char* typedPath, int typedPathLength);
void UnsetValue();
DXSdaiPrimitiveH ConvertSimpleValue(const char* text, int typeCode);
DXSdaiBinary DecodeBinary(const char* text);
int FindEnumIndex(const DXSdaiEnumerationType* enumerationType, const char* text);

// Aggregates.
void OpenAggregate();
void CloseAggregate();
void AddAggregateElement(const char* text, int kind, const char* typedPath, int typedPathLength);

// Releases the pending aggregate lists (driver, at the end of a read).
void ReleasePendingAggregates();
