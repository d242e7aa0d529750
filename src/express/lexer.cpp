/*
 * Cuts a text into lexemes, one for each call of Next, which moves a single cursor, p_, forward
 * through the buffer. Each call first steps over white space and remarks, then lets the first
 * character choose the scan: word, number, string, binary or symbol. Words are also looked up in a
 * table built once at start-up. A fault gives a kEnd lexeme and false, whereas the true end of the
 * text gives kEnd and true.
 */
#include "express/lexer.h"

#include <cstring>
#include <vector>

namespace express {

namespace {

inline char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline bool IsWordStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The reserved words by first letter and length, so that a lookup compares
// against one or two of them, and a name no reserved word shares both with
// against none.
struct WordIndex {
  static constexpr size_t kLongest = 22;  // END_SUBTYPE_CONSTRAINT
  struct Entry {
    const char* text;
    Word word;
  };
  // Indexed by first letter, then length: END_TYPE sits in buckets[4][8]. The extra column makes
  // length 22 itself a valid index.
  std::vector<Entry> buckets[26][kLongest + 1];
  WordIndex() {
    for (uint32_t i = 0; i < static_cast<uint32_t>(Word::kCount); ++i) {
      const Word w = static_cast<Word>(i);
      const char* text = WordText(w);
      // Relies on each reserved word starting with an upper-case letter and having at most
      // kLongest characters; a longer new word needs kLongest raised, or this writes outside the
      // array.
      buckets[text[0] - 'A'][std::strlen(text)].push_back(Entry{text, w});
    }
  }
};
// Filled during static initialization, so LookupWord must not be called from the initializer of a
// global in another source file, which may run earlier.
const WordIndex kWords;

// Character classes: bit 1 space, bit 2 word character.
struct CharClasses {
  // Bytes left at 0, among them those from 0x80 up, belong to neither class. The lookups cast to
  // unsigned char because a signed char would give a negative index.
  uint8_t c[256] = {};
  constexpr CharClasses() {
    c[static_cast<unsigned char>(' ')] = c[static_cast<unsigned char>('\n')] = c[static_cast<unsigned char>('\r')] = 1;
    c[static_cast<unsigned char>('\t')] = c[static_cast<unsigned char>('\f')] = c[static_cast<unsigned char>('\v')] = 1;
    for (int i = 'a'; i <= 'z'; ++i) c[i] = 2;
    for (int i = 'A'; i <= 'Z'; ++i) c[i] = 2;
    for (int i = '0'; i <= '9'; ++i) c[i] = 2;
    // An underscore may continue a word but not start one, as IsWordStart leaves it out.
    c[static_cast<unsigned char>('_')] = 2;
  }
};
constexpr CharClasses kClasses;
inline bool IsSpace(char ch) { return kClasses.c[static_cast<unsigned char>(ch)] & 1; }
inline bool IsWordChar(char ch) { return kClasses.c[static_cast<unsigned char>(ch)] & 2; }

}  // namespace

Word LookupWord(const char* p, size_t n) {
  if (n < 2 || n > WordIndex::kLongest) return Word::kCount;
  const char first = Upper(p[0]);
  if (first < 'A' || first > 'Z') return Word::kCount;
  for (const WordIndex::Entry& e : kWords.buckets[first - 'A'][n]) {
    // The bucket already guarantees the first letter and the length, so comparison starts at the
    // second character and needs no terminator in p.
    size_t k = 1;
    while (k < n && Upper(p[k]) == e.text[k]) ++k;
    if (k == n) return e.word;
  }
  return Word::kCount;
}

bool BuildsDeclarations(Word w) {
  switch (w) {
    case Word::ABSTRACT: case Word::AGGREGATE: case Word::ARRAY: case Word::AS: case Word::BAG:
    case Word::BASED_ON: case Word::BINARY: case Word::BOOLEAN: case Word::CONSTANT: case Word::DERIVE:
    case Word::END_CONSTANT: case Word::END_ENTITY: case Word::END_FUNCTION: case Word::END_PROCEDURE:
    case Word::END_RULE: case Word::END_SCHEMA: case Word::END_SUBTYPE_CONSTRAINT: case Word::END_TYPE:
    case Word::ENTITY: case Word::ENUMERATION: case Word::EXTENSIBLE: case Word::FIXED: case Word::FOR:
    case Word::FROM: case Word::FUNCTION: case Word::GENERIC: case Word::GENERIC_ENTITY: case Word::INTEGER:
    case Word::INVERSE: case Word::LIST: case Word::LOGICAL: case Word::NUMBER: case Word::OF:
    case Word::OPTIONAL: case Word::PROCEDURE: case Word::REAL: case Word::REFERENCE: case Word::RENAMED:
    case Word::RULE: case Word::SCHEMA: case Word::SELECT: case Word::SELF: case Word::SET: case Word::STRING:
    case Word::SUBTYPE: case Word::SUBTYPE_CONSTRAINT: case Word::SUPERTYPE: case Word::TYPE: case Word::UNIQUE:
    case Word::USE: case Word::WHERE: case Word::WITH:
      return true;
    default:
      return false;
  }
}

// Null on an unclosed remark (t then holds the fault).
const char* Lexer::SkipSpaceAndRemarks(Lexeme& t) {
  // Works on a local pointer: stores through p_ would be reloaded after
  // every character read.
  const char* p = p_;
  const char* const end = end_;
  for (;;) {
    while (p < end && IsSpace(*p)) ++p;
    // A remark opens with two characters, so with one or none left there is nothing more to skip.
    if (p + 1 >= end) break;
    if (p[0] == '-' && p[1] == '-') {
      // Tail remark: to the end of the line.
      const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
      // A tail remark on a last line without a newline runs to the end of the text.
      p = nl ? static_cast<const char*>(nl) + 1 : end;
      continue;
    }
    if (p[0] == '(' && p[1] == '*') {
      // Embedded remarks nest.
      const char* open = p;
      // For "(* a (* b *) c *)" depth goes 1, 2, 1, 0, and only the last "*)" ends the skipping.
      int depth = 1;
      // Steps over both characters, so that the star of "(*)" is not taken again as part of a
      // closing "*)".
      p += 2;
      while (depth > 0) {
        while (p < end && *p != '*' && *p != '(') ++p;
        if (p + 1 >= end) {
          // The cursor goes to the end, but the fault is placed at the outermost opening, where
          // the unclosed remark began.
          p_ = end;
          Fail(t, open, "expected '*)' closing the remark that starts here, found end of file");
          return nullptr;
        }
        if (p[0] == '*' && p[1] == ')') {
          --depth;
          p += 2;
        } else if (p[0] == '(' && p[1] == '*') {
          ++depth;
          p += 2;
        } else {
          // Advances by one only, so that in "**)" the second star can still close the remark.
          ++p;
        }
      }
      continue;
    }
    break;
  }
  p_ = p;
  return p;
}

bool Lexer::Next(Lexeme& t) {
  if (!SkipSpaceAndRemarks(t)) return false;
  // The caller may pass the same lexeme again, so values from an earlier token are cleared.
  t.word = Word::kCount;
  t.punct = 0;
  if (p_ >= end_) {
    t.kind = Tok::kEnd;
    t.offset = OffsetOf(end_);
    t.length = 0;
    return true;
  }
  const char* start = p_;
  const char c = *p_;
  t.offset = OffsetOf(start);
  if (IsWordStart(c)) {
    const char* p = start + 1;
    const char* const end = end_;
    while (p < end && IsWordChar(*p)) ++p;
    p_ = p;
    t.kind = Tok::kWord;
    t.length = static_cast<uint32_t>(p - start);
    t.word = LookupWord(start, t.length);
    return true;
  }
  if (IsDigit(c)) {
    while (p_ < end_ && IsDigit(*p_)) ++p_;
    t.kind = Tok::kInteger;
    // A point joins the number unless a letter other than E follows: "1." and "1.5" are reals,
    // while "1.x" gives the integer 1, then '.' and x.
    if (p_ < end_ && *p_ == '.' && !(p_ + 1 < end_ && IsWordStart(p_[1]) && Upper(p_[1]) != 'E')) {
      ++p_;
      t.kind = Tok::kReal;
      while (p_ < end_ && IsDigit(*p_)) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      // Looks ahead with q and moves p_ only once a digit is found, so "2e+x" yields the integer 2
      // and leaves "e" for the next lexeme. "2e3" is a real even without a point.
      const char* q = p_ + 1;
      if (q < end_ && (*q == '+' || *q == '-')) ++q;
      if (q < end_ && IsDigit(*q)) {
        while (q < end_ && IsDigit(*q)) ++q;
        p_ = q;
        t.kind = Tok::kReal;
      }
    }
    t.length = static_cast<uint32_t>(p_ - start);
    return true;
  }
  if (c == '\'') {
    // '' stands for one quote inside the literal.
    ++p_;
    for (;;) {
      const void* q = p_ < end_ ? std::memchr(p_, '\'', static_cast<size_t>(end_ - p_)) : nullptr;
      if (!q) {
        p_ = end_;
        return Fail(t, start, "expected ' closing the string that starts here, found end of file");
      }
      p_ = static_cast<const char*>(q) + 1;
      // 'it''s' is one lexeme of length 7: the outer quotes and both inner ones are counted, and
      // the pair is not folded here.
      if (p_ < end_ && *p_ == '\'') {
        ++p_;
        continue;
      }
      break;
    }
    t.kind = Tok::kString;
    t.length = static_cast<uint32_t>(p_ - start);
    return true;
  }
  if (c == '"') {
    ++p_;
    // No doubling applies in this form: the next double quote ends the literal. Both string forms
    // share kString, and the first character of the lexeme tells them apart.
    const void* q = p_ < end_ ? std::memchr(p_, '"', static_cast<size_t>(end_ - p_)) : nullptr;
    if (!q) {
      p_ = end_;
      return Fail(t, start, "expected \" closing the string that starts here, found end of file");
    }
    p_ = static_cast<const char*>(q) + 1;
    t.kind = Tok::kString;
    t.length = static_cast<uint32_t>(p_ - start);
    return true;
  }
  if (c == '%') {
    ++p_;
    while (p_ < end_ && (*p_ == '0' || *p_ == '1')) ++p_;
    // The cursor still stands just past '%', so not one binary digit was read.
    if (p_ == start + 1) return Fail(t, start, "expected binary digits after '%'");
    t.kind = Tok::kBinary;
    t.length = static_cast<uint32_t>(p_ - start);
    return true;
  }
  t.kind = Tok::kPunct;
  // The '\0' used at the end of the text matches none of the second characters tested below.
  const char n = p_ + 1 < end_ ? p_[1] : '\0';
  switch (c) {
    case ':':
      if (n == '=') {
        // The longest symbol is tried first; otherwise ":=:" would be split into ":=" and ":".
        if (p_ + 2 < end_ && p_[2] == ':') {
          t.punct = kInstEq;
          p_ += 3;
        } else {
          t.punct = kAssign;
          p_ += 2;
        }
      } else if (n == '<' && end_ - p_ >= 4 && p_[2] == '>' && p_[3] == ':') {
        t.punct = kInstNe;
        p_ += 4;
      } else {
        // An incomplete ":<>:" also lands here: ":<>" gives ':' now and kNe on the next call.
        t.punct = ':';
        ++p_;
      }
      break;
    case '<':
      if (n == '=') { t.punct = kLe; p_ += 2; }
      else if (n == '>') { t.punct = kNe; p_ += 2; }
      else if (n == '*') { t.punct = kQuery; p_ += 2; }
      else { t.punct = '<'; ++p_; }
      break;
    case '>':
      if (n == '=') { t.punct = kGe; p_ += 2; }
      else { t.punct = '>'; ++p_; }
      break;
    case '*':
      if (n == '*') { t.punct = kPower; p_ += 2; }
      else { t.punct = '*'; ++p_; }
      break;
    case '|':
      if (n == '|') { t.punct = kConcat; p_ += 2; }
      else { t.punct = '|'; ++p_; }
      break;
    case '(': case ')': case '[': case ']': case '{': case '}': case ',': case ';': case '.':
    case '\\': case '?': case '+': case '-': case '/': case '=': case '&': case '@': case '^':
    case '#':
      // These characters have codes from 35 ('#') up, clear of the Punct codes 1 to 9. A '-'
      // arriving here is a single one, since "--" was skipped as a remark.
      t.punct = static_cast<uint8_t>(c);
      ++p_;
      break;
    default:
      // The cursor is not moved, so another call reports the same fault again.
      return Fail(t, start, "expected an EXPRESS token, found a character that cannot start one");
  }
  t.length = static_cast<uint32_t>(p_ - start);
  return true;
}

}  // namespace express
