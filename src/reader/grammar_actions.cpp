/*
 * Carries out the grammar's steps between reduced texts and the data or header actions. A reduced
 * value leaves its kind in valueKind, an optional typed path and perhaps the invalid mark in the
 * read context; the handover functions read all three, pass the value on and clear the mark and
 * the path. The mark must therefore be set before the handover of the value it belongs to. The
 * record functions check the number of a record before an instance is defined, and clear what an
 * abandoned record left.
 */
#include "reader/grammar_actions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "reader/data_actions.h"
#include "reader/data_internal.h"
#include "reader/header_actions.h"
#include "reader/lexer.h"
#include "reader/reporter_internal.h"
#include "reader/step_read_context.h"

namespace {

// Reads and clears the mark in one step, so that an invalid value suppresses one handover and not
// the next.
bool TakeInvalid() {
  StepReadContext& ctx = ReadContext();
  bool invalid = ctx.invalidValuePending;
  ctx.invalidValuePending = false;
  return invalid;
}

// The path belongs to one parameter or element; once handed over it goes.
void ReleaseTypedPathAfterUse() {
  StepReadContext& ctx = ReadContext();
  if (ctx.typedPathLength > 0) ResetTypedPath();
}

}  // namespace

// A parse that stopped between marking and handover would otherwise make the next one drop its
// first value.
void GrammarStartParse() { ReadContext().invalidValuePending = false; }

// The result must come from StepTextAlloc, because the handover functions that own their text
// release it with StepTextFree.
char* GrammarLiteral(const char* literal) { return StepTextAlloc(literal, std::strlen(literal)); }

void GrammarFormatError(const char* detail) { KIVDXSDMStepPrintError(INVALID_FORMAT_MSG, detail); }

void GrammarInvalidValue() {
  KIVDXSDMStepPrintError(INVALID_ATTR_MSG, invalidAttributeFormat);
  ReadContext().invalidValuePending = true;
}

void GrammarMarkInvalid() { ReadContext().invalidValuePending = true; }

void GrammarValidValue() { ReadContext().invalidValuePending = false; }

void StartDataSection() {
  ResetTypedPath();
  ReadContext().inDataSection = 1;
}

void EndDataSection() { ReadContext().inDataSection = 0; }

void EndHeaderSection() {
  if (ReadContext().pass == 1) ReadContext().headerRead = 1;
}

void ResumeAfterSkippedRecord() {
  StepReadContext& ctx = ReadContext();
  ResetTypedPath();
  DeletePendingList(ctx.nestedElements);
  DeletePendingList(ctx.aggregateElements);
  ctx.inNestedAggregate = 0;
  ctx.nestedAggregateType = nullptr;
  delete ctx.complexName;
  ctx.complexName = nullptr;
  ctx.complexComponents.RemoveAll();
  ctx.inDataSection = 1;
}

// Each name gets its own slash: A, then B, gives "/A/B" with length 4. A length of 0 starts a new
// path in a fresh block. The capacity leaves out the terminator, hence the extra byte in each
// allocation.
void AppendTypedPath(const char* name) {
  StepReadContext& ctx = ReadContext();
  const int nameLength = static_cast<int>(std::strlen(name));
  if (ctx.typedPathLength == 0) {
    std::free(ctx.typedPath);
    ctx.typedPath = static_cast<char*>(std::malloc(201));
    if (!ctx.typedPath) throw std::bad_alloc();
    ctx.typedPath[0] = 0;
    ctx.typedPathCapacity = 200;
  }
  // Added up in long long, because the sum of two int lengths could overflow before the test
  // against INT_MAX.
  const long long wanted = static_cast<long long>(ctx.typedPathLength) + 1 + nameLength;
  if (wanted > INT_MAX) throw std::bad_alloc();
  const int needed = static_cast<int>(wanted);
  if (needed > ctx.typedPathCapacity) {
    // Steps of 201, as many as the path needs and at least as many as
    // double the capacity: with one step per append, nested typed
    // parameters with long names would copy the whole path every time.
    long long capacity = ctx.typedPathCapacity;
    const long long atLeast = needed > 2 * capacity ? needed : 2 * capacity;
    // Adding 200 before the division rounds up to whole steps. With capacity 200, length 150 and a
    // name of 60, needed is 211 and atLeast 400, so one step gives 401.
    capacity += (atLeast - capacity + 200) / 201 * 201;
    if (capacity > INT_MAX) capacity = INT_MAX;
    char* grown = static_cast<char*>(std::malloc(static_cast<size_t>(capacity) + 1));
    if (!grown) throw std::bad_alloc();
    std::memcpy(grown, ctx.typedPath, static_cast<size_t>(ctx.typedPathLength) + 1);
    std::free(ctx.typedPath);
    ctx.typedPath = grown;
    ctx.typedPathCapacity = static_cast<int>(capacity);
  }
  // The slash overwrites the old terminator; the copy of the name brings the new one.
  char* end = ctx.typedPath + ctx.typedPathLength;
  *end++ = '/';
  std::memcpy(end, name, static_cast<size_t>(nameLength) + 1);
  ctx.typedPathLength = needed;
}

void ResetTypedPath() {
  StepReadContext& ctx = ReadContext();
  std::free(ctx.typedPath);
  ctx.typedPath = nullptr;
  ctx.typedPathLength = 0;
  ctx.typedPathCapacity = 0;
}

void HandOverParameter(const char* text) {
  StepReadContext& ctx = ReadContext();
  // An invalid value stores nothing, but the path is still released below, or it would stick to
  // the next parameter.
  if (TakeInvalid()) {
  } else if (ctx.valueKind == kValueAggregate) {
    // An aggregate has no text of its own: its elements already wait in the context, where
    // PutAggregate picks them up.
    PutAttributeValue("", kValueAggregate, ctx.typedPath, ctx.typedPathLength);
  } else if (ctx.valueKind == kValueUnset) {
    UnsetValue();
  } else {
    PutAttributeValue(text, ctx.valueKind, ctx.typedPath, ctx.typedPathLength);
  }
  ReleaseTypedPathAfterUse();
}

void ParameterEnd(char* text) {
  HandOverParameter(text);
  StepTextFree(text);
}

void HandOverAggregateElement(const char* text) {
  StepReadContext& ctx = ReadContext();
  if (!TakeInvalid()) AddAggregateElement(text, ctx.valueKind, ctx.typedPath, ctx.typedPathLength);
  ReleaseTypedPathAfterUse();
}

void AggregateElement(char* text) {
  HandOverAggregateElement(text);
  StepTextFree(text);
}

void HeaderListValue(char* text) {
  const bool invalid = TakeInvalid();
  CollectHeaderValue(text, invalid ? 0 : theStepReadContext.valueKind);
  StepTextFree(text);
}

int ComplexRecordNumber(const char* text) {
  // strtol sets errno on overflow but never resets it, so an old ERANGE would reject a good
  // number.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return -1;
  return static_cast<int>(v);
}

namespace {

// The number of a simple record names no record (beyond the range of an
// instance number, or negative): the parse stops there, and says why.
[[gnu::cold, gnu::noinline]] void ReportRecordNumber(const char* numberText) {
  ReadContext().currentInstanceId = 0;
  KIVDXSDMStepPrintError(INVALID_DIESELE_MSG, numberText);
}

}  // namespace

bool StartSimpleRecord(const char* numberText, const char* nameText) {
  StepReadContext& ctx = ReadContext();
  // Tested before the number, so that no further instance is defined once a stop is pending.
  if (ctx.sdaiStopPending == 1) {
    KIVDXSDMStepPrintError(DXSDAI_ERROR_MSG, nullptr);
    return false;
  }
  int number = 0;
  if (!CheckedAtoi(numberText, &number)) {
    ReportRecordNumber(numberText);
    return false;
  }
  DefineInstance(nameText, number);
  return true;
}

// Both texts are freed whether or not the parse goes on.
bool SimpleRecordStart(char*& numberText, char*& nameText) {
  const bool go = StartSimpleRecord(numberText, nameText);
  StepTextFree(numberText);
  numberText = nullptr;
  StepTextFree(nameText);
  nameText = nullptr;
  return go;
}
