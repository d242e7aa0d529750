// The reserved words of EXPRESS. They are interned first, in this order, so
// that a word's symbol number is its Word code and the parser tells a
// keyword by comparing one integer.
#pragma once

#include <cstdint>

#include "dxsdmstep/platform/export.h"

namespace express {

#define EXPRESS_WORDS(X)                                                                                       \
  X(ABS) X(ABSTRACT) X(ACOS) X(AGGREGATE) X(ALIAS) X(AND) X(ANDOR) X(ARRAY) X(AS) X(ASIN) X(ATAN) X(BAG)       \
  X(BASED_ON) X(BEGIN) X(BINARY) X(BLENGTH) X(BOOLEAN) X(BY) X(CASE) X(CONSTANT) X(CONST_E) X(COS) X(DERIVE)   \
  X(DIV) X(ELSE) X(END) X(END_ALIAS) X(END_CASE) X(END_CONSTANT) X(END_ENTITY) X(END_FUNCTION) X(END_IF)       \
  X(END_LOCAL) X(END_PROCEDURE) X(END_REPEAT) X(END_RULE) X(END_SCHEMA) X(END_SUBTYPE_CONSTRAINT) X(END_TYPE)  \
  X(ENTITY) X(ENUMERATION) X(ESCAPE) X(EXISTS) X(EXP) X(EXTENSIBLE) X(FALSE) X(FIXED) X(FOR) X(FORMAT)         \
  X(FROM) X(FUNCTION) X(GENERIC) X(GENERIC_ENTITY) X(HIBOUND) X(HIINDEX) X(IF) X(IN) X(INSERT) X(INTEGER)     \
  X(INVERSE) X(LENGTH) X(LIKE) X(LIST) X(LOBOUND) X(LOCAL) X(LOG) X(LOG10) X(LOG2) X(LOGICAL) X(LOINDEX)      \
  X(MOD) X(NOT) X(NUMBER) X(NVL) X(ODD) X(OF) X(ONEOF) X(OPTIONAL) X(OR) X(OTHERWISE) X(PI) X(PROCEDURE)      \
  X(QUERY) X(REAL) X(REFERENCE) X(REMOVE) X(RENAMED) X(REPEAT) X(RETURN) X(ROLESOF) X(RULE) X(SCHEMA)         \
  X(SELECT) X(SELF) X(SET) X(SIN) X(SIZEOF) X(SKIP) X(SQRT) X(STRING) X(SUBTYPE) X(SUBTYPE_CONSTRAINT)        \
  X(SUPERTYPE) X(TAN) X(THEN) X(TO) X(TOTAL_OVER) X(TRUE) X(TYPE) X(TYPEOF) X(UNIQUE) X(UNKNOWN) X(UNTIL)     \
  X(USE) X(USEDIN) X(VALUE) X(VALUE_IN) X(VALUE_UNIQUE) X(VAR) X(WHERE) X(WHILE) X(WITH) X(XOR)

enum class Word : uint32_t {
#define EXPRESS_WORD_ENUM(w) w,
  EXPRESS_WORDS(EXPRESS_WORD_ENUM)
#undef EXPRESS_WORD_ENUM
      kCount
};

// The spelling of a reserved word, upper case.
DXSDMSTEP_API const char* WordText(Word w);

// The built-in functions and procedures, by the word that names them; kNone
// for a word that names neither.
enum class Builtin : uint8_t {
  kNone,
  kAbs, kAcos, kAsin, kAtan, kBlength, kCos, kExists, kExp, kFormat, kHibound, kHiindex, kLength, kLobound,
  kLoindex, kLog, kLog2, kLog10, kNvl, kOdd, kRolesof, kSin, kSizeof, kSqrt, kTan, kTypeof, kUsedin, kValue,
  kValueIn, kValueUnique,
  // procedures
  kInsert, kRemove,
};

DXSDMSTEP_API Builtin BuiltinFunctionOf(uint32_t symbol);
DXSDMSTEP_API Builtin BuiltinProcedureOf(uint32_t symbol);
DXSDMSTEP_API const char* BuiltinText(Builtin b);

}  // namespace express
