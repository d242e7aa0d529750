/*
 * Maps between reserved words, their spellings and the built-in codes. The lookups take a symbol
 * number and compare it with Word codes, which works because the Tree constructor interns the
 * words first and in enum order. Names interned later get numbers from Word::kCount up and so
 * match no built-in.
 */
#include "express/words.h"

namespace express {

namespace {

// Expanded from the same list as the Word enum, so a word's code is its index here; a word added
// to or moved in that list changes both together.
const char* const kWordTexts[] = {
#define EXPRESS_WORD_TEXT(w) #w,
    EXPRESS_WORDS(EXPRESS_WORD_TEXT)
#undef EXPRESS_WORD_TEXT
};

struct BuiltinEntry {
  Word word;
  Builtin builtin;
};

// Functions only: INSERT and REMOVE are handled apart, so that BuiltinFunctionOf answers kNone for
// them. Both directions search this table linearly, so the order of entries does not matter.
const BuiltinEntry kFunctions[] = {
    {Word::ABS, Builtin::kAbs},         {Word::ACOS, Builtin::kAcos},         {Word::ASIN, Builtin::kAsin},
    {Word::ATAN, Builtin::kAtan},       {Word::BLENGTH, Builtin::kBlength},   {Word::COS, Builtin::kCos},
    {Word::EXISTS, Builtin::kExists},   {Word::EXP, Builtin::kExp},           {Word::FORMAT, Builtin::kFormat},
    {Word::HIBOUND, Builtin::kHibound}, {Word::HIINDEX, Builtin::kHiindex},   {Word::LENGTH, Builtin::kLength},
    {Word::LOBOUND, Builtin::kLobound}, {Word::LOINDEX, Builtin::kLoindex},   {Word::LOG, Builtin::kLog},
    {Word::LOG2, Builtin::kLog2},       {Word::LOG10, Builtin::kLog10},       {Word::NVL, Builtin::kNvl},
    {Word::ODD, Builtin::kOdd},         {Word::ROLESOF, Builtin::kRolesof},   {Word::SIN, Builtin::kSin},
    {Word::SIZEOF, Builtin::kSizeof},   {Word::SQRT, Builtin::kSqrt},         {Word::TAN, Builtin::kTan},
    {Word::TYPEOF, Builtin::kTypeof},   {Word::USEDIN, Builtin::kUsedin},     {Word::VALUE, Builtin::kValue},
    {Word::VALUE_IN, Builtin::kValueIn}, {Word::VALUE_UNIQUE, Builtin::kValueUnique},
};

}  // namespace

const char* WordText(Word w) {
  // The bound check keeps kCount, which has no text, from reading past the table.
  return w < Word::kCount ? kWordTexts[static_cast<uint32_t>(w)] : "";
}

Builtin BuiltinFunctionOf(uint32_t symbol) {
  for (const BuiltinEntry& e : kFunctions)
    if (static_cast<uint32_t>(e.word) == symbol) return e.builtin;
  return Builtin::kNone;
}

Builtin BuiltinProcedureOf(uint32_t symbol) {
  if (symbol == static_cast<uint32_t>(Word::INSERT)) return Builtin::kInsert;
  if (symbol == static_cast<uint32_t>(Word::REMOVE)) return Builtin::kRemove;
  return Builtin::kNone;
}

// The reverse of the two lookups above; kNone matches no entry and gives an empty string.
const char* BuiltinText(Builtin b) {
  if (b == Builtin::kInsert) return "INSERT";
  if (b == Builtin::kRemove) return "REMOVE";
  for (const BuiltinEntry& e : kFunctions)
    if (e.builtin == b) return WordText(e.word);
  return "";
}

}  // namespace express
