/*
 * Turns EXPRESS text into tokens, one per call to Next, without copying any text. Each call first
 * skips spaces and remarks, then picks a scanning branch from the first character and moves p_
 * past what it took. Words go through a case-insensitive keyword table and remain plain words when
 * nothing matches. A fault stores its position and message through Fail and makes the call return
 * false, while the end of the text is an ordinary kEnd token with a true result.
 */
#include "platform/sdai/express_lexer.h"

namespace dxexpress {

namespace {

struct KeywordEntry {
  const char* name;
  uint8_t length;
  Kw kw;
};

// The length leaves out the terminating null: sizeof("AS") is 3, so 2 is stored.
#define DXKW(text, code) {text, static_cast<uint8_t>(sizeof(text) - 1), code}
// Grouped by first letter so a lookup compares against a handful of entries.
const KeywordEntry kA[] = {DXKW("ABSTRACT", Kw::kAbstract), DXKW("AGGREGATE", Kw::kAggregate),
                           DXKW("ARRAY", Kw::kArray), DXKW("AS", Kw::kAs)};
const KeywordEntry kB[] = {DXKW("BAG", Kw::kBag), DXKW("BASED_ON", Kw::kBasedOn), DXKW("BINARY", Kw::kBinary),
                           DXKW("BOOLEAN", Kw::kBoolean)};
const KeywordEntry kC[] = {DXKW("CONSTANT", Kw::kConstant)};
const KeywordEntry kD[] = {DXKW("DERIVE", Kw::kDerive)};
const KeywordEntry kE[] = {DXKW("END_CONSTANT", Kw::kEndConstant),
                           DXKW("END_ENTITY", Kw::kEndEntity),
                           DXKW("END_FUNCTION", Kw::kEndFunction),
                           DXKW("END_PROCEDURE", Kw::kEndProcedure),
                           DXKW("END_RULE", Kw::kEndRule),
                           DXKW("END_SCHEMA", Kw::kEndSchema),
                           DXKW("END_SUBTYPE_CONSTRAINT", Kw::kEndSubtypeConstraint),
                           DXKW("END_TYPE", Kw::kEndType),
                           DXKW("ENTITY", Kw::kEntity),
                           DXKW("ENUMERATION", Kw::kEnumeration),
                           DXKW("EXTENSIBLE", Kw::kExtensible)};
const KeywordEntry kF[] = {DXKW("FIXED", Kw::kFixed), DXKW("FOR", Kw::kFor), DXKW("FROM", Kw::kFrom),
                           DXKW("FUNCTION", Kw::kFunction)};
const KeywordEntry kG[] = {DXKW("GENERIC", Kw::kGeneric), DXKW("GENERIC_ENTITY", Kw::kGenericEntity)};
const KeywordEntry kI[] = {DXKW("INTEGER", Kw::kInteger), DXKW("INVERSE", Kw::kInverse)};
const KeywordEntry kL[] = {DXKW("LIST", Kw::kList), DXKW("LOGICAL", Kw::kLogical)};
const KeywordEntry kN[] = {DXKW("NUMBER", Kw::kNumber)};
const KeywordEntry kO[] = {DXKW("OF", Kw::kOf), DXKW("OPTIONAL", Kw::kOptional)};
const KeywordEntry kP[] = {DXKW("PROCEDURE", Kw::kProcedure)};
const KeywordEntry kR[] = {DXKW("REAL", Kw::kReal), DXKW("REFERENCE", Kw::kReference), DXKW("RENAMED", Kw::kRenamed),
                           DXKW("RULE", Kw::kRule)};
const KeywordEntry kS[] = {DXKW("SCHEMA", Kw::kSchema),
                           DXKW("SELECT", Kw::kSelect),
                           DXKW("SELF", Kw::kSelf),
                           DXKW("SET", Kw::kSet),
                           DXKW("STRING", Kw::kString),
                           DXKW("SUBTYPE", Kw::kSubtype),
                           DXKW("SUBTYPE_CONSTRAINT", Kw::kSubtypeConstraint),
                           DXKW("SUPERTYPE", Kw::kSupertype)};
const KeywordEntry kT[] = {DXKW("TYPE", Kw::kType)};
const KeywordEntry kU[] = {DXKW("UNIQUE", Kw::kUnique), DXKW("USE", Kw::kUse)};
const KeywordEntry kW[] = {DXKW("WHERE", Kw::kWhere), DXKW("WITH", Kw::kWith)};
#undef DXKW

struct KeywordGroup {
  const KeywordEntry* entries;
  size_t count;
};

#define DXGROUP(g) {g, sizeof(g) / sizeof(g[0])}
// Indexed by letter minus 'A', so the 26 slots must stay in alphabetical order. A letter without
// keywords has count 0, which keeps the lookup loop from touching its null pointer.
const KeywordGroup kGroups[26] = {
    DXGROUP(kA), DXGROUP(kB), DXGROUP(kC), DXGROUP(kD), DXGROUP(kE), DXGROUP(kF), DXGROUP(kG),
    {nullptr, 0}, DXGROUP(kI), {nullptr, 0}, {nullptr, 0}, DXGROUP(kL), {nullptr, 0}, DXGROUP(kN),
    DXGROUP(kO), DXGROUP(kP), {nullptr, 0}, DXGROUP(kR), DXGROUP(kS), DXGROUP(kT), DXGROUP(kU),
    {nullptr, 0}, DXGROUP(kW), {nullptr, 0}, {nullptr, 0}, {nullptr, 0}};
#undef DXGROUP

// A longer keyword added to the tables would never be found unless this bound grows with it.
constexpr size_t kLongestKeyword = 22;  // END_SUBTYPE_CONSTRAINT

inline char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

// The length test comes first, so an empty word is rejected before p[0] is read. The shortest
// entries, such as AS and OF, have two letters.
Kw LookupKeyword(const char* p, size_t n) {
  if (n < 2 || n > kLongestKeyword) return Kw::kNone;
  const char first = Upper(p[0]);
  if (first < 'A' || first > 'Z') return Kw::kNone;
  const KeywordGroup& g = kGroups[first - 'A'];
  for (size_t i = 0; i < g.count; ++i) {
    const KeywordEntry& e = g.entries[i];
    if (e.length != n) continue;
    // Starts at 1 because the choice of group has already matched the first letter.
    size_t k = 1;
    while (k < n && Upper(p[k]) == e.name[k]) ++k;
    if (k == n) return e.kw;
  }
  return Kw::kNone;
}

// Character classes: bit 1 space, bit 2 word character, bit 4 letter.
struct CharClasses {
  // Letters hold 6 (2 + 4), digits and the underscore 2, blanks 1. Every other byte stays 0, so a
  // non-ASCII byte is neither space nor part of a word.
  uint8_t c[256] = {};
  constexpr CharClasses() {
    c[static_cast<unsigned char>(' ')] = c[static_cast<unsigned char>('\n')] = c[static_cast<unsigned char>('\r')] = 1;
    c[static_cast<unsigned char>('\t')] = c[static_cast<unsigned char>('\f')] = c[static_cast<unsigned char>('\v')] = 1;
    for (int i = 'a'; i <= 'z'; ++i) c[i] = 6;
    for (int i = 'A'; i <= 'Z'; ++i) c[i] = 6;
    for (int i = '0'; i <= '9'; ++i) c[i] = 2;
    c[static_cast<unsigned char>('_')] = 2;
  }
};
constexpr CharClasses kClasses;
// The cast matters where char is signed: a byte above 127 would otherwise become a negative index.
inline bool IsSpace(char ch) { return kClasses.c[static_cast<unsigned char>(ch)] & 1; }
inline bool IsWord(char ch) { return kClasses.c[static_cast<unsigned char>(ch)] & 2; }

bool Lexer::SkipSpaceAndRemarks() {
  // Works on a local pointer: stores through p_ would be reloaded after
  // every character read.
  const char* p = p_;
  const char* const end = end_;
  for (;;) {
    while (p < end && IsSpace(*p)) ++p;
    // A remark opener takes two characters, so a single one left over is handed to Next.
    if (p + 1 >= end) break;
    if (p[0] == '-' && p[1] == '-') {
      // Tail remark: to the end of the line.
      const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
      // A tail remark on a last line without a newline simply ends the text; it is not a fault.
      p = nl ? static_cast<const char*>(nl) + 1 : end;
      continue;
    }
    if (p[0] == '(' && p[1] == '*') {
      // Embedded remarks nest.
      const char* open = p;
      int depth = 1;
      // Steps over both characters so that the star of the opener cannot also close it: "(*)" is
      // still open. In "(* a (* b *) c *)" the depth goes 1, 2, 1, 0.
      p += 2;
      while (depth > 0) {
        while (p < end && *p != '*' && *p != '(') ++p;
        if (p + 1 >= end) {
          p_ = end;
          // Reports the outermost opener, even when an inner remark is the unclosed one.
          return Fail(open, "expected '*)' closing the remark that starts here, found end of file");
        }
        if (p[0] == '*' && p[1] == ')') {
          --depth;
          p += 2;
        } else if (p[0] == '(' && p[1] == '*') {
          ++depth;
          p += 2;
        } else {
          // Advances by one only, since the next character may begin a pair: in "**)" the second
          // star belongs to the closing "*)".
          ++p;
        }
      }
      continue;
    }
    break;
  }
  p_ = p;
  return true;
}

bool Lexer::Next(Token& t) {
  if (!SkipSpaceAndRemarks()) return false;
  // The caller may reuse one Token, so the fields that only some branches set are cleared here.
  t.kw = Kw::kNone;
  t.punct = 0;
  if (p_ >= end_) {
    // p_ stays at the end, so further calls keep returning kEnd. Callers must stop on the kind,
    // not on the return value.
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
    while (p < end && IsWord(*p)) ++p;
    p_ = p;
    t.kind = Tok::kWord;
    t.length = static_cast<uint32_t>(p - start);
    t.kw = LookupKeyword(start, t.length);
    return true;
  }
  if (IsDigit(c)) {
    while (p_ < end_ && IsDigit(*p_)) ++p_;
    t.kind = Tok::kInteger;
    // A dot followed by a letter other than E is left for the next token: "3.abc" gives integer 3,
    // then '.', then a word. "3." and "3.E2" are reals.
    if (p_ < end_ && *p_ == '.' && !(p_ + 1 < end_ && IsWordStart(p_[1]) && Upper(p_[1]) != 'E')) {
      ++p_;
      t.kind = Tok::kReal;
      while (p_ < end_ && IsDigit(*p_)) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      // Looks ahead with q and commits only once a digit is seen. "2E3" becomes a real without a
      // dot, while "2e+" yields integer 2 and leaves "e+" to later calls.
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
        return Fail(start, "expected ' closing the string that starts here, found end of file");
      }
      p_ = static_cast<const char*>(q) + 1;
      // A quote right after the closing one continues the literal, so 'it''s' is one token of
      // length 7. The token keeps its outer quotes and the doubled one; undoing that is left to
      // whoever reads the text.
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
  // Unlike the single-quoted form, the next double quote always ends the literal, with no
  // doubling.
  if (c == '"') {
    ++p_;
    const void* q = p_ < end_ ? std::memchr(p_, '"', static_cast<size_t>(end_ - p_)) : nullptr;
    if (!q) {
      p_ = end_;
      return Fail(start, "expected \" closing the string that starts here, found end of file");
    }
    p_ = static_cast<const char*>(q) + 1;
    t.kind = Tok::kString;
    t.length = static_cast<uint32_t>(p_ - start);
    return true;
  }
  if (c == '%') {
    ++p_;
    while (p_ < end_ && (*p_ == '0' || *p_ == '1')) ++p_;
    // At least one digit is required. Scanning stops at the first other character, so "%102" gives
    // the binary %10 and then integer 2.
    if (p_ == start + 1) return Fail(start, "expected binary digits after '%'");
    t.kind = Tok::kBinary;
    t.length = static_cast<uint32_t>(p_ - start);
    return true;
  }
  t.kind = Tok::kPunct;
  // The null stands in when no second character exists, so the tests below fall through to the
  // one-character symbols at the end of the text.
  const char n = p_ + 1 < end_ ? p_[1] : '\0';
  switch (c) {
    case ':':
      if (n == '=') {
        // Longer symbols are tried first, or ":=:" would split into ":=" and ":". An incomplete
        // ":<>:" gives up only the colon, and "<>" is then scanned by itself.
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
      // These codes cannot collide with the multi-character ones, which run from 1 to 9, below any
      // printable character. A "(" or "-" that opens a remark was already skipped.
      t.punct = static_cast<uint8_t>(c);
      ++p_;
      break;
    default:
      // p_ is not moved, so calling Next again reports the same fault. A leading underscore ends
      // up here, as words must start with a letter.
      return Fail(start, "expected an EXPRESS token, found a character that cannot start one");
  }
  t.length = static_cast<uint32_t>(p_ - start);
  return true;
}

}  // namespace dxexpress
