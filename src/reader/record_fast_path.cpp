// Records of the DATA section read without the table-driven scanner and
// parser (see record_fast_path.h).
//
// A record is taken only when it lies whole in the scanner's buffer and every
// character of it is one this code reads exactly as the scanner's rules do;
// it is then checked against the grammar before any action runs. Only then
// are the actions called, each at the point where the parser would call it
// and with lineNumber as the scanner would have left it: the parser reads a
// token only when its state needs one (a state with a single reduction
// reduces first), so each action sees the line count after the last token
// read by then, which is the action's own last token or, after a string or
// where the grammar must look one token ahead, the token after it.
#include "reader/record_fast_path.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "reader/data_actions.h"
#include "reader/grammar_actions.h"
#include "reader/lexer.h"
#include "reader/reporter.h"
#include "reader/step_read_context.h"

namespace {

enum Kind : uint8_t {
  kHash,
  kInt,
  kReal,
  kIdent,
  kString,
  kEnum,
  kBinary,
  kTrue,
  kFalse,
  kUnknown,
  kDollar,
  kStar,
  kLeft,
  kRight,
  kComma,
  kEqual,
  kSemi,
};

struct Token {
  Kind kind;
  uint32_t start;   // offset of the value's text from the start of the scan
  uint32_t length;  // length of the value's text
  uint32_t lines;   // line feeds from the start of the scan to the end of the token
};

// Nesting beyond this goes the long way (where the parser's stack limits
// apply); real files nest two or three levels.
constexpr int kMaxNesting = 32;
// Records of more tokens go the long way.
constexpr size_t kMaxTokens = 1 << 16;

bool enabled = true;
bool armed = false;
size_t taken = 0;

// The tokens of the record being read. Each token is written in place, field
// by field (a token assembled aside and copied in whole would wait for its
// parts to reach memory first).
class TokenList {
 public:
  void clear() { size_ = 0; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Token& Add() {
    if (size_ == store_.size()) store_.resize(store_.empty() ? 256 : 2 * store_.size());
    return store_[size_++];
  }
  const Token& operator[](size_t i) const { return store_[i]; }

 private:
  std::vector<Token> store_;
  size_t size_ = 0;
};

TokenList tokens;

// Classes of the bytes that can start a token, or lie between tokens.
enum CharClass : uint8_t {
  cOther,  // starts no token this code reads (the long way)
  cBlank,  // blank, tab, carriage return
  cLineFeed,
  cSlash,
  cHash,
  cEqual,
  cComma,
  cDollar,
  cStar,
  cLeft,
  cRight,
  cSemi,
  cApostrophe,
  cDot,
  cQuotation,
  cMinus,
  cDigit,
  cLetter,
};

// Bit flags of a byte inside a token.
enum : uint8_t {
  fDigit = 1,
  fName = 2,       // [A-Za-z0-9_]
  fEnumName = 4,   // [A-Z0-9_]
  fUpper = 8,
  fHex = 16,       // [0-9A-F]
  fStringStop = 32,  // apostrophe, backslash, NUL, line feed
};

struct ByteTables {
  uint8_t cls[256];
  uint8_t flags[256];
  constexpr ByteTables() : cls(), flags() {
    for (int c = 0; c < 256; ++c) {
      cls[c] = cOther;
      flags[c] = 0;
    }
    cls[' '] = cls['\t'] = cls['\r'] = cBlank;
    cls['\n'] = cLineFeed;
    cls['/'] = cSlash;
    cls['#'] = cHash;
    cls['='] = cEqual;
    cls[','] = cComma;
    cls['$'] = cDollar;
    cls['*'] = cStar;
    cls['('] = cLeft;
    cls[')'] = cRight;
    cls[';'] = cSemi;
    cls['\''] = cApostrophe;
    cls['.'] = cDot;
    cls['"'] = cQuotation;
    cls['-'] = cMinus;
    for (int c = '0'; c <= '9'; ++c) {
      cls[c] = cDigit;
      flags[c] |= fDigit | fName | fEnumName | fHex;
    }
    for (int c = 'A'; c <= 'Z'; ++c) {
      cls[c] = cLetter;
      flags[c] |= fName | fEnumName | fUpper;
      if (c <= 'F') flags[c] |= fHex;
    }
    for (int c = 'a'; c <= 'z'; ++c) {
      cls[c] = cLetter;
      flags[c] |= fName;
    }
    flags['_'] |= fName | fEnumName;
    flags['\''] |= fStringStop;
    flags['\\'] |= fStringStop;
    flags[0] |= fStringStop;
    flags['\n'] |= fStringStop;
  }
};

constexpr ByteTables kBytes;

inline uint8_t Class(const char* p) { return kBytes.cls[static_cast<unsigned char>(*p)]; }
inline bool Has(const char* p, uint8_t flag) { return (kBytes.flags[static_cast<unsigned char>(*p)] & flag) != 0; }

// Names the scanner reads as keywords, not as identifiers.
bool IsKeyword(const char* p, size_t n) {
  switch (n) {
    case 4: return std::memcmp(p, "DATA", 4) == 0;
    case 6: return std::memcmp(p, "HEADER", 6) == 0 || std::memcmp(p, "ENDSEC", 6) == 0 || std::memcmp(p, "ANCHOR", 6) == 0;
    case 9: return std::memcmp(p, "FILE_NAME", 9) == 0;
    case 11: return std::memcmp(p, "FILE_SCHEMA", 11) == 0;
    case 16: return std::memcmp(p, "FILE_DESCRIPTION", 16) == 0;
    default: return false;
  }
}

// Cuts one record from [base, end) into tokens; *end is the scanner's NUL
// end marker, at which every loop below stops. Returns the end of the
// record's ";", or null when the record is not whole in the buffer or holds
// anything this code does not read exactly as the scanner does.
const char* Scan(const char* base, const char* end) {
  tokens.clear();
  const char* p = base;
  uint32_t lines = 0;
  int depth = 0;
  for (;;) {
    // Blanks, line feeds, carriage returns and comments between tokens.
    uint8_t k;
    for (;;) {
      k = Class(p);
      if (k == cBlank) {
        ++p;
      } else if (k == cLineFeed) {
        ++lines;
        ++p;
      } else if (k == cSlash) {
        if (p[1] != '*') return nullptr;
        const char* q = p + 2;
        for (;;) {
          if (q + 1 >= end) return nullptr;
          if (q[0] == '*' && q[1] == '/') break;
          if (*q == '\n') ++lines;
          ++q;
        }
        p = q + 2;
      } else {
        break;
      }
    }
    if (tokens.empty() && k != cHash) return nullptr;
    if (tokens.size() == kMaxTokens) return nullptr;
    Token& t = tokens.Add();
    t.start = static_cast<uint32_t>(p - base);
    t.length = 1;
    switch (k) {
      case cHash: t.kind = kHash; ++p; break;
      case cEqual: t.kind = kEqual; ++p; break;
      case cComma: t.kind = kComma; ++p; break;
      case cDollar: t.kind = kDollar; ++p; break;
      case cStar: t.kind = kStar; ++p; break;
      case cLeft:
        t.kind = kLeft;
        ++p;
        if (++depth > kMaxNesting) return nullptr;
        break;
      case cRight:
        t.kind = kRight;
        ++p;
        if (--depth < 0) return nullptr;
        break;
      case cSemi:
        if (depth != 0) return nullptr;
        t.kind = kSemi;
        ++p;
        t.lines = lines;
        return p;
      case cApostrophe: {
        // A doubled apostrophe stays inside; a backslash (the \S\ escape
        // protects the character after it) or a NUL byte goes the long way.
        const char* q = p + 1;
        for (;;) {
          while (!Has(q, fStringStop)) ++q;
          const char ch = *q;
          if (ch == '\'') {
            if (q + 1 == end) return nullptr;
            if (q[1] != '\'') break;
            q += 2;
          } else if (ch == '\n') {
            ++lines;
            ++q;
          } else {
            return nullptr;  // a backslash, a NUL byte or the end of the buffer
          }
        }
        ++q;
        t.kind = kString;
        t.length = static_cast<uint32_t>(q - p);
        p = q;
        break;
      }
      case cDot: {
        // ".NAME." (enumeration) or ".T.", ".F.", ".U."; anything else (".5",
        // a lone ".") goes the long way.
        if (!Has(p + 1, fUpper)) return nullptr;
        const char* q = p + 2;
        while (Has(q, fEnumName)) ++q;
        if (*q != '.') return nullptr;
        const size_t n = static_cast<size_t>(q - p - 1);
        if (n == 1 && p[1] == 'T') t.kind = kTrue;
        else if (n == 1 && p[1] == 'F') t.kind = kFalse;
        else if (n == 1 && p[1] == 'U') t.kind = kUnknown;
        else t.kind = kEnum;
        t.start += 1;
        t.length = static_cast<uint32_t>(n);
        p = q + 1;
        break;
      }
      case cQuotation: {
        const char* q = p + 1;
        if (*q < '0' || *q > '3') return nullptr;
        ++q;
        while (Has(q, fHex)) ++q;
        if (*q != '"') return nullptr;
        t.kind = kBinary;
        t.start += 1;
        t.length = static_cast<uint32_t>(q - p - 1);
        p = q + 1;
        break;
      }
      case cMinus:
      case cDigit: {
        const char* q = p + (k == cMinus);
        if (!Has(q, fDigit)) return nullptr;
        while (Has(q, fDigit)) ++q;
        if (*q == '.') {
          ++q;
          while (Has(q, fDigit)) ++q;
          const char* digitsEnd = q;
          if (*q == '\n' || *q == '\r') {
            // A real takes the line feeds after it (and digits after them,
            // and carriage returns before an exponent): the line feeds alone
            // are read here, the rest the long way.
            const char* r = q;
            while (*r == '\n' || *r == '\r') ++r;
            if (Has(r, fDigit) || *r == 'E' || *r == 'e' || r == end) return nullptr;
            while (*q == '\n') {
              ++lines;
              ++q;
            }
            t.kind = kReal;
            t.length = static_cast<uint32_t>(digitsEnd - p);
            p = q;
            break;
          }
          if (*q == 'E' || *q == 'e') {
            const char* e = q + 1;
            if (*e == '+' || *e == '-') ++e;
            while (Has(e, fDigit)) ++e;
            // The exponent may go on in the next block of the file.
            if (e == end) return nullptr;
            if (Has(e - 1, fDigit)) q = e;
          }
          t.kind = kReal;
        } else {
          // Digits, a line feed, digits and a point are one real.
          if (*q == '\n') {
            const char* r = q + 1;
            while (Has(r, fDigit)) ++r;
            if (*r == '.' || r == end) return nullptr;
          }
          t.kind = kInt;
        }
        if (q == end) return nullptr;
        t.length = static_cast<uint32_t>(q - p);
        p = q;
        break;
      }
      case cLetter: {
        const char* q = p + 1;
        while (Has(q, fName)) ++q;
        // "-" after a name may continue a label ("ISO-10303-21").
        if (q == end || *q == '-') return nullptr;
        if (IsKeyword(p, static_cast<size_t>(q - p))) return nullptr;
        t.kind = kIdent;
        t.length = static_cast<uint32_t>(q - p);
        p = q;
        break;
      }
      default:
        return nullptr;
    }
    t.lines = lines;
  }
}

// --- the grammar of a record, without actions ---

bool CheckValue(size_t& i);

// value_list: (empty) | value | value_list "," value. A list that starts
// with a comma goes the long way.
bool CheckAggregate(size_t& i) {
  ++i;
  if (tokens[i].kind == kRight) {
    ++i;
    return true;
  }
  for (;;) {
    if (!CheckValue(i)) return false;
    if (tokens[i].kind == kComma) {
      ++i;
    } else if (tokens[i].kind == kRight) {
      ++i;
      return true;
    } else {
      return false;
    }
  }
}

bool CheckValue(size_t& i) {
  switch (tokens[i].kind) {
    case kInt:
    case kReal:
    case kEnum:
    case kBinary:
    case kTrue:
    case kFalse:
    case kUnknown:
    case kDollar:
    case kStar:
      ++i;
      return true;
    case kString:
      // Adjacent literals join into one text: the long way.
      ++i;
      return tokens[i].kind != kString;
    case kHash:
      if (tokens[i + 1].kind != kInt) return false;
      i += 2;
      return true;
    case kLeft:
      return CheckAggregate(i);
    case kIdent:
      if (tokens[i + 1].kind != kLeft) return false;
      i += 2;
      if (!CheckValue(i) || tokens[i].kind != kRight) return false;
      ++i;
      return true;
    default:
      return false;
  }
}

// attribute_values up to its ")": values and commas, no two values in a row.
bool CheckParameters(size_t& i) {
  bool afterValue = false;
  for (;;) {
    const Kind k = tokens[i].kind;
    if (k == kRight) return true;
    if (k == kComma) {
      ++i;
      afterValue = false;
      continue;
    }
    if (afterValue || !CheckValue(i)) return false;
    afterValue = true;
  }
}

bool CheckRecord() {
  const size_t n = tokens.size();
  if (n < 6 || tokens[1].kind != kInt || tokens[2].kind != kEqual) return false;
  size_t i;
  if (tokens[3].kind == kIdent) {
    if (tokens[4].kind != kLeft) return false;
    i = 5;
    if (!CheckParameters(i)) return false;
    return i + 2 == n;
  }
  if (tokens[3].kind != kLeft) return false;
  i = 4;
  if (tokens[i].kind != kIdent) return false;
  while (tokens[i].kind == kIdent) {
    if (tokens[i + 1].kind != kLeft) return false;
    i += 2;
    if (!CheckParameters(i)) return false;
    ++i;
  }
  return tokens[i].kind == kRight && i + 2 == n;
}

// --- the actions ---

class Walk {
 public:
  Walk(char* base, int line) : base_(base), line_(line) {}

  void Record() {
    if (tokens[3].kind == kIdent) SimpleRecord();
    else ComplexRecord();
  }

 private:
  StepReadContext& ctx_ = theStepReadContext;

  // The parser reads token k (tokens are read in order; reading one already
  // read changes nothing).
  void Read(size_t k) {
    if (k > la_) la_ = k;
  }
  // The line count an action sees: after the last token read.
  void At() { ctx_.lineNumber = line_ + static_cast<int>(tokens[la_].lines); }
  // The text of token k, ended with a NUL in the scanner's buffer: the byte
  // after a token with a text is punctuation or a blank that the record's
  // tokens no longer need.
  const char* Text(size_t k) {
    char* p = base_ + tokens[k].start;
    p[tokens[k].length] = 0;
    return p;
  }

  void SimpleRecord() {
    // "#", number, "=" and the name are read; the start runs before "(".
    la_ = 3;
    const char* number = Text(1);
    const char* name = Text(3);
    At();
    if (!StartSimpleRecord(number, name)) throw StepParseStop();
    Read(4);
    size_t i = Parameters(4);
    Read(i + 1);
    At();
    CheckArgumentCount();
  }

  void ComplexRecord() {
    la_ = 3;
    const char* number = Text(1);
    At();
    if (!OpenComplexInstance(ComplexRecordNumber(number))) throw StepParseStop();
    size_t i = 4;
    Read(i);
    for (;;) {
      Read(i + 1);
      const char* name = Text(i);
      At();
      AddComplexComponent(name);
      const size_t close = Parameters(i + 1);
      Read(close + 1);
      if (tokens[close + 1].kind != kIdent) {
        Read(close + 2);
        At();
        DefineInstance(nullptr, ComplexRecordNumber(number));
        return;
      }
      i = close + 1;
    }
  }

  // The parameters after the "(" at open; returns the position of ")".
  size_t Parameters(size_t open) {
    size_t i = open + 1;
    Read(i);
    for (;;) {
      const Kind k = tokens[i].kind;
      if (k == kRight) return i;
      if (k == kComma) {
        Read(++i);
        continue;
      }
      At();
      NextAttribute();
      const char* text = Value(i);
      At();
      HandOverParameter(text);
      Read(i);
      if (tokens[i].kind == kRight) return i;
      Read(++i);
    }
  }

  // The value at i (already read); i moves past it. The value's text, or
  // null for an aggregate, with valueKind set as the grammar sets it.
  const char* Value(size_t& i) {
    const size_t at = i;
    switch (tokens[at].kind) {
      case kInt:
        ++i;
        ctx_.valueKind = kValueInteger;
        return Valid(Text(at));
      case kReal:
        ++i;
        ctx_.valueKind = kValueReal;
        return Valid(Text(at));
      case kEnum:
        ++i;
        ctx_.valueKind = kValueEnumeration;
        return Valid(Text(at));
      case kBinary:
        ++i;
        ctx_.valueKind = kValueBinary;
        return Valid(Text(at));
      case kTrue:
      case kFalse:
      case kUnknown: {
        ++i;
        const Kind k = tokens[at].kind;
        ctx_.valueKind = kValueLogical;
        return Valid(k == kTrue ? ".T." : k == kFalse ? ".F." : ".U.");
      }
      case kDollar:
      case kStar: {
        ++i;
        ctx_.valueKind = kValueUnset;
        return Valid(tokens[at].kind == kDollar ? "$" : "*");
      }
      case kString:
        // The parser looks one token ahead for another literal to join.
        ++i;
        Read(i);
        ctx_.valueKind = kValueString;
        return Valid(Text(at));
      case kHash:
        i += 2;
        Read(at + 1);
        ctx_.valueKind = kValueReference;
        return Valid(Text(at + 1));
      case kLeft:
        Aggregate(i);
        ctx_.valueKind = kValueAggregate;
        GrammarValidValue();
        return nullptr;
      case kIdent: {
        // A typed parameter: NAME "(" value ")".
        const char* name = Text(at);
        Read(at + 1);
        i = at + 2;
        Read(i);
        const char* inner = Value(i);
        Read(i);
        ++i;
        At();
        AppendTypedPath(name);
        return inner;
      }
      default:
        return nullptr;  // not reached: the record was checked
    }
  }

  const char* Valid(const char* text) {
    GrammarValidValue();
    return text;
  }

  // The aggregate whose "(" is at i (read as the look-ahead that opens it).
  void Aggregate(size_t& i) {
    At();
    OpenAggregate();
    size_t j = i + 1;
    Read(j);
    if (tokens[j].kind != kRight) {
      for (;;) {
        const char* text = Value(j);
        At();
        HandOverAggregateElement(text);
        Read(j);
        if (tokens[j].kind == kRight) break;
        Read(++j);
      }
    }
    At();
    CloseAggregate();
    i = j + 1;
  }

  char* base_;
  int line_;
  size_t la_ = 0;
};

}  // namespace

void ArmRecordFastPath() { armed = enabled; }

void RunRecordFastPath() {
  if (!armed) return;
  armed = false;
  for (;;) {
    char* begin = nullptr;
    char* end = nullptr;
    if (!LexerUnscanned(&begin, &end) || *end != 0) return;
    const char* stop = Scan(begin, end);
    if (!stop || !CheckRecord()) return;
    ++taken;
    // The scanner moves on first: an action that stops the parse leaves it
    // after the record, as the parser would.
    LexerConsumed(stop);
    Walk(begin, theStepReadContext.lineNumber).Record();
  }
}

void SetRecordFastPath(bool on) {
  enabled = on;
  if (!on) armed = false;
}

bool RecordFastPathEnabled() { return enabled; }

size_t RecordFastPathCount() { return taken; }
