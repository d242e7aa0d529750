// The tokenizer of EXPRESS texts: one pass over the whole text held in
// memory, no allocation per token. A lexeme carries its byte offset only;
// line and column are worked out by the token reader for the lexemes the
// parser keeps, so that text the parser steps over costs no bookkeeping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "express/words.h"

namespace express {

enum class Tok : uint8_t {
  kEnd,      // end of the text, or the place of a lexical fault
  kWord,     // identifier or reserved word (word tells which)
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

struct Lexeme {
  Tok kind = Tok::kEnd;
  Word word = Word::kCount;  // words: the reserved word, kCount for a plain name
  uint8_t punct = 0;         // Punct code or the character itself
  uint32_t offset = 0;
  uint32_t length = 0;
};

// The reserved word spelt p[0..n) in any case, or Word::kCount.
Word LookupWord(const char* p, size_t n);

// Whether a reserved word builds declarations or types (ENTITY, END_TYPE,
// OF, SET, ...), so that no name may be spelt so. The other reserved words
// (built-in functions, operators, statements) name nothing the declarations
// parse, and schemas in use spell attributes and items with some of them.
bool BuildsDeclarations(Word w);

class Lexer {
 public:
  Lexer(const char* text, size_t size) : text_(text), end_(text + size), p_(text) {
    // A UTF-8 byte order mark is not part of the schema.
    if (HasByteOrderMark(std::string_view(text, size))) p_ += 3;
  }

  // Scans the next lexeme into t; false on a lexical fault, with t a kEnd
  // at the fault and fault() telling what was expected.
  bool Next(Lexeme& t);
  const char* fault() const { return fault_; }

  static bool HasByteOrderMark(std::string_view text) {
    return text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
           static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF;
  }

 private:
  uint32_t OffsetOf(const char* p) const { return static_cast<uint32_t>(p - text_); }
  bool Fail(Lexeme& t, const char* at, const char* what) {
    t.kind = Tok::kEnd;
    t.offset = OffsetOf(at);
    t.length = 0;
    fault_ = what;
    return false;
  }
  const char* SkipSpaceAndRemarks(Lexeme& t);

  const char* text_;
  const char* end_;
  const char* p_;
  const char* fault_ = nullptr;
};

// Upper-case copy of a name.
inline std::string UpperName(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

}  // namespace express
