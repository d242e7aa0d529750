// The tokenizer of the EXPRESS loader: one pass over the whole text held in
// memory, no allocation per token. Tokens carry byte offsets only; line and
// column are worked out from the offset when an error is reported, which
// keeps the scan loop free of bookkeeping.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Internal to the library: nothing here, nor any template made of it, is exported.
namespace dxexpress __attribute__((visibility("hidden"))) {

// Reserved words the loader gives a meaning to. Every other word is a plain
// name; a reserved word is still accepted as a name wherever the grammar has
// no use for it (schemas in the wild name attributes "on", "using", ...).
enum class Kw : uint8_t {
  kNone = 0,
  kAbstract, kAggregate, kArray, kAs, kBag, kBasedOn, kBinary, kBoolean,
  kConstant, kDerive, kEndConstant, kEndEntity, kEndFunction, kEndProcedure,
  kEndRule, kEndSchema, kEndSubtypeConstraint, kEndType, kEntity, kEnumeration,
  kExtensible, kFixed, kFor, kFrom, kFunction, kGeneric, kGenericEntity,
  kInteger, kInverse, kList, kLogical, kNumber, kOf, kOptional, kProcedure,
  kReal, kReference, kRenamed, kRule, kSchema, kSelect, kSelf, kSet, kString,
  kSubtype, kSubtypeConstraint, kSupertype, kType, kUnique, kUse, kWhere, kWith,
};

enum class Tok : uint8_t {
  kEnd,      // end of the text
  kWord,     // identifier or reserved word (kw tells which)
  kInteger,  // unsigned integer literal
  kReal,     // real literal
  kString,   // 'simple' or "encoded" string literal
  kBinary,   // %0101
  kPunct,    // one of the symbols below
};

// Symbols; the multi-character ones get their own codes so that the parser
// never mistakes ":=" for ":".
enum Punct : uint8_t {
  kPNone = 0,
  kAssign = 1,   // :=
  kInstEq,       // :=:
  kInstNe,       // :<>:
  kLe,           // <=
  kGe,           // >=
  kNe,           // <>
  kQuery,        // <*
  kPower,        // **
  kConcat,       // ||
  // single characters are their own code: ( ) [ ] { } , ; : . \ ? * + - / = < > | & @ ^ #
};

struct Token {
  Tok kind = Tok::kEnd;
  Kw kw = Kw::kNone;
  uint8_t punct = 0;  // Punct code or the character itself
  uint32_t offset = 0;
  uint32_t length = 0;
};

// A lexical fault: where and what was expected.
struct LexFault {
  uint32_t offset = 0;
  const char* what = nullptr;  // "expected ..." text
};

Kw LookupKeyword(const char* p, size_t n);

class Lexer {
 public:
  Lexer(const char* text, size_t size) : text_(text), end_(text + size), p_(text) {
    // A UTF-8 byte order mark is not part of the schema.
    if (size >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
        static_cast<unsigned char>(text[2]) == 0xBF)
      p_ += 3;
  }

  // Scans the next token into t; false on a lexical fault (fault() tells).
  bool Next(Token& t);
  const LexFault& fault() const { return fault_; }
  const char* text() const { return text_; }
  std::string_view TextOf(const Token& t) const { return std::string_view(text_ + t.offset, t.length); }
  uint32_t OffsetOf(const char* p) const { return static_cast<uint32_t>(p - text_); }

 private:
  bool Fail(const char* at, const char* what) {
    fault_.offset = OffsetOf(at);
    fault_.what = what;
    return false;
  }
  bool SkipSpaceAndRemarks();

  const char* text_;
  const char* end_;
  const char* p_;
  LexFault fault_;
};

inline bool IsWordStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsWordChar(char c) { return IsWordStart(c) || (c >= '0' && c <= '9') || c == '_'; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Upper-case copy of a name.
inline std::string UpperName(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

}  // namespace dxexpress
