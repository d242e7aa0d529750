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

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "reader/data_actions.h"
#include "reader/grammar_actions.h"
#include "reader/lexer.h"
#include "reader/parallel_read.h"
#include "reader/reporter_internal.h"
#include "reader/step_read_context.h"
#include "reader/thread_state.h"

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
// Room for the tokens of a record that is kept from one record to the next.
constexpr size_t kKeptTokens = 1 << 12;
// Fewer bytes than this left in the scanner's buffer: it is filled up.
constexpr ptrdiff_t kTopUpBelow = 4096;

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
  const Token* data() const { return store_.data(); }
  // Gives back the room a very long record took.
  void Trim() {
    if (store_.size() > kKeptTokens) std::vector<Token>().swap(store_);
  }

 private:
  std::vector<Token> store_;
  size_t size_ = 0;
};

StepThreadState<TokenList> threadTokens;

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

constexpr int U(char c) { return static_cast<unsigned char>(c); }

struct ByteTables {
  uint8_t cls[256];
  uint8_t flags[256];
  constexpr ByteTables() : cls(), flags() {
    for (int c = 0; c < 256; ++c) {
      cls[c] = cOther;
      flags[c] = 0;
    }
    cls[U(' ')] = cls[U('\t')] = cls[U('\r')] = cBlank;
    cls[U('\n')] = cLineFeed;
    cls[U('/')] = cSlash;
    cls[U('#')] = cHash;
    cls[U('=')] = cEqual;
    cls[U(',')] = cComma;
    cls[U('$')] = cDollar;
    cls[U('*')] = cStar;
    cls[U('(')] = cLeft;
    cls[U(')')] = cRight;
    cls[U(';')] = cSemi;
    cls[U('\'')] = cApostrophe;
    cls[U('.')] = cDot;
    cls[U('"')] = cQuotation;
    cls[U('-')] = cMinus;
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
    flags[U('_')] |= fName | fEnumName;
    flags[U('\'')] |= fStringStop;
    flags[U('\\')] |= fStringStop;
    flags[0] |= fStringStop;
    flags[U('\n')] |= fStringStop;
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

// What the grammar of a record lets come next (the record's tokens are
// checked against it as they are cut, so that no action runs for a record
// the parser would not take as it stands).
enum Expect : uint8_t {
  xHash,                // "#" of the record
  xNumber,              // its number
  xEqual,
  xNameOrOpen,          // the entity name, or "(" of a complex record
  xOpenAfterName,       // "(" of the parameters
  xComponentName,       // the first component of a complex record
  xOpenAfterComponent,  // "(" of a component's parameters
  xComponentOrClose,    // another component, or ")" of the complex record
  xSemi,                // ";" after the last ")"
  xParameter,           // a parameter, "," or ")" (empty places are allowed)
  xParameterNext,       // "," or ")" after a parameter
  xFirstElement,        // the first element of an aggregate, or ")"
  xElement,             // an element after ","
  xElementNext,         // "," or ")" after an element
  xTypedOpen,           // "(" after the type name of a typed parameter
  xTypedValue,          // the one value of a typed parameter
  xTypedClose,          // its ")"
  xReferenceNumber,     // the number after "#" in a value
};

// Where a value may start. A list that starts with a comma, and any other
// form than these, goes the long way.
constexpr uint32_t kValueStarts =
    (1u << xParameter) | (1u << xFirstElement) | (1u << xElement) | (1u << xTypedValue);
inline bool ValueStarts(Expect e) { return (kValueStarts >> e) & 1u; }

// What encloses the current position.
enum Enclosing : uint8_t { inParameters, inAggregate, inTyped, inComponents };
// What may follow a complete value, by what encloses it.
constexpr Expect kAfterValue[] = {xParameterNext, xElementNext, xTypedClose, xSemi};

// Cuts one record from [base, end) into tokens and checks it against the
// grammar; *end is the scanner's NUL end marker, at which every loop below
// stops. Returns the end of the record's ";", or null when the record is not
// whole in the buffer, is not in the grammar's plain form, or holds anything
// this code does not read exactly as the scanner does.
const char* Scan(const char* base, const char* end) {
  TokenList& tokens = *threadTokens;
  tokens.clear();
  const char* p = base;
  uint32_t lines = 0;
  Expect expect = xHash;
  Enclosing enclosing[kMaxNesting + 1];
  int depth = 0;
  for (;;) {
    // Blanks, line feeds, carriage returns and comments between tokens.
    uint8_t k;
    for (;;) {
      k = Class(p);
      // Most tokens follow another one directly.
      if (k > cSlash) break;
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
        break;  // a byte that starts no token here
      }
    }
    if (tokens.size() == kMaxTokens) return nullptr;
    Token& t = tokens.Add();
    t.start = static_cast<uint32_t>(p - base);
    t.length = 1;
    bool value = false;  // a complete simple value
    switch (k) {
      case cHash:
        t.kind = kHash;
        ++p;
        if (expect == xHash) expect = xNumber;
        else if (ValueStarts(expect)) expect = xReferenceNumber;
        else return nullptr;
        break;
      case cEqual:
        t.kind = kEqual;
        ++p;
        if (expect != xEqual) return nullptr;
        expect = xNameOrOpen;
        break;
      case cComma:
        t.kind = kComma;
        ++p;
        if (expect == xParameter || expect == xParameterNext) expect = xParameter;
        else if (expect == xElementNext) expect = xElement;
        else return nullptr;
        break;
      case cDollar:
        t.kind = kDollar;
        ++p;
        value = true;
        break;
      case cStar:
        t.kind = kStar;
        ++p;
        value = true;
        break;
      case cLeft:
        t.kind = kLeft;
        ++p;
        if (depth == kMaxNesting) return nullptr;
        if (expect == xOpenAfterName || expect == xOpenAfterComponent) {
          enclosing[depth++] = inParameters;
          expect = xParameter;
        } else if (ValueStarts(expect)) {
          enclosing[depth++] = inAggregate;
          expect = xFirstElement;
        } else if (expect == xTypedOpen) {
          enclosing[depth++] = inTyped;
          expect = xTypedValue;
        } else if (expect == xNameOrOpen) {
          enclosing[depth++] = inComponents;
          expect = xComponentName;
        } else {
          return nullptr;
        }
        break;
      case cRight:
        t.kind = kRight;
        ++p;
        switch (expect) {
          case xParameter:
          case xParameterNext:
            --depth;
            expect = depth > 0 && enclosing[depth - 1] == inComponents ? xComponentOrClose : xSemi;
            break;
          case xFirstElement:
          case xElementNext:
          case xTypedClose:
            --depth;
            expect = kAfterValue[enclosing[depth - 1]];
            break;
          case xComponentOrClose:
            --depth;
            expect = xSemi;
            break;
          default:
            return nullptr;
        }
        break;
      case cSemi:
        if (expect != xSemi) return nullptr;
        t.kind = kSemi;
        ++p;
        t.lines = lines;
        return p;
      case cApostrophe: {
        // A doubled apostrophe stays inside; a backslash (the \S\ escape
        // protects the character after it) or a NUL byte goes the long way.
        // Adjacent literals, which join into one text, find no place after
        // a value and go the long way too.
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
        value = true;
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
        value = true;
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
        value = true;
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
            value = true;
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
          value = true;
        } else {
          // Digits, a line feed, digits and a point are one real.
          if (*q == '\n') {
            const char* r = q + 1;
            while (Has(r, fDigit)) ++r;
            if (*r == '.' || r == end) return nullptr;
          }
          t.kind = kInt;
          if (expect == xNumber) {
            expect = xEqual;
          } else if (expect == xReferenceNumber) {
            expect = kAfterValue[enclosing[depth - 1]];
          } else {
            value = true;
          }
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
        if (expect == xNameOrOpen) expect = xOpenAfterName;
        else if (expect == xComponentName || expect == xComponentOrClose) expect = xOpenAfterComponent;
        else if (ValueStarts(expect)) expect = xTypedOpen;
        else return nullptr;
        break;
      }
      default:
        return nullptr;
    }
    if (value) {
      if (!ValueStarts(expect)) return nullptr;
      expect = kAfterValue[enclosing[depth - 1]];
    }
    t.lines = lines;
  }
}

// --- the actions ---

class Walk {
 public:
  Walk(char* base, int line) : base_(base), line_(line) {}

  // Inlined into both callers: the walk of the reading thread is the hot path.
  [[gnu::always_inline]] inline void Record() {
    // Without values to store (the first pass, or no model), the value
    // actions do nothing but count the parameters and leave the kind of the
    // last value, the cleared invalid-value mark and the released typed
    // path behind: the walk does the same without calling them.
    idle_ = ctx_.pass != 2 || !ctx_.model;
    if (tokens[3].kind == kIdent) SimpleRecord();
    else ComplexRecord();
  }

 private:
  StepReadContext& ctx_ = ReadContext();
  // The record's tokens, fixed while the walk runs.
  const Token* const tokens = threadTokens->data();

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
    if (!OpenComplexInstance(ComplexRecordNumber(number))) {
      // A record that failed in a salvaging first pass is passed over.
      if (ctx_.salvage) return;
      throw StepParseStop();
    }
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
    if (idle_) return IdleParameters(open);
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

  // Parameters whose actions have nothing to store: NextAttribute counts
  // each, and the state the value actions would leave is set once.
  size_t IdleParameters(size_t open) {
    size_t i = open + 1;
    int count = 0;
    int kind = 0;
    bool typed = false;
    for (;;) {
      const Kind k = tokens[i].kind;
      if (k == kRight) break;
      if (k == kComma) {
        ++i;
        continue;
      }
      ++count;
      kind = SkipValue(i, typed);
    }
    if (count > 0) {
      ctx_.attributeIndex += count;
      ctx_.currentAttribute = nullptr;
      ctx_.valueKind = kind;
      GrammarValidValue();
      if (typed) ResetTypedPath();
    }
    la_ = i;
    return i;
  }

  // Moves i past the value at i; the kind the grammar leaves in valueKind.
  int SkipValue(size_t& i, bool& typed) {
    switch (tokens[i++].kind) {
      case kInt: return kValueInteger;
      case kReal: return kValueReal;
      case kEnum: return kValueEnumeration;
      case kBinary: return kValueBinary;
      case kTrue:
      case kFalse:
      case kUnknown: return kValueLogical;
      case kDollar:
      case kStar: return kValueUnset;
      case kString: return kValueString;
      case kHash:
        ++i;
        return kValueReference;
      case kLeft:
        if (tokens[i].kind != kRight) {
          for (;;) {
            SkipValue(i, typed);
            if (tokens[i].kind != kComma) break;
            ++i;
          }
        }
        ++i;
        return kValueAggregate;
      case kIdent: {
        typed = true;
        ++i;
        const int inner = SkipValue(i, typed);
        ++i;
        return inner;
      }
      default:
        return 0;  // not reached: the record was checked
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
  bool idle_ = false;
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
    // A run of records the workers of a parallel read can take.
    if (RunParallelRegion(begin, end)) continue;
    // A record near the end of the bytes the scanner holds would be cut:
    // the buffer is filled up before (once per buffer, while a record's
    // worth of bytes is still there).
    if (end - begin < kTopUpBelow) {
      LexerTopUp();
      if (!LexerUnscanned(&begin, &end) || *end != 0) return;
    }
    const char* stop = Scan(begin, end);
    if (!stop) {
      threadTokens->Trim();
      return;
    }
    ++taken;
    // The scanner moves on first: an action that stops the parse leaves it
    // after the record, as the parser would.
    LexerConsumed(stop);
    Walk(begin, ReadContext().lineNumber).Record();
  }
}

void SetRecordFastPath(bool on) {
  enabled = on;
  if (!on) armed = false;
}

bool RecordFastPathEnabled() { return enabled; }

size_t RecordFastPathCount() { return taken; }

StepRecordRun TakeRecordRun(char* begin, char* end) {
  StepReadContext& ctx = ReadContext();
  StepRecordRun run;
  run.stop = begin;
  char* p = begin;
  size_t lines = 0;
  for (;;) {
    // Blanks up to the end: the chunk is done.
    char* q = p;
    size_t blankLines = 0;
    while (*q == ' ' || *q == '\t' || *q == '\r' || *q == '\n') blankLines += *q++ == '\n';
    if (q == end) {
      run.stop = end;
      run.lines = lines + blankLines;
      return run;
    }
    // The run no longer needs the rest.
    if (ctx.cancelled && ctx.cancelled->load(std::memory_order_relaxed)) break;
    const char* stop = Scan(p, end);
    if (!stop) break;
    const TokenList& tokens = *threadTokens;
    const size_t recordLines = tokens[tokens.size() - 1].lines;
    ctx.recordOffset = static_cast<size_t>(p - begin);
    ctx.recordLines = lines;
    ctx.refused = false;
    // A runtime error a refused record left on this thread is not this
    // record's.
    DXSdaiErrorEvent::ErrorQuery();
    ctx.currentInstance = nullptr;
    try {
      Walk(p, static_cast<int>(lines)).Record();
    } catch (const StepParseStop&) {
      ctx.refused = true;
    }
    // The second pass stored into this instance, whatever came of it.
    if (ctx.pass == 2 && ctx.currentInstance)
      ctx.created->push_back({ctx.currentInstanceId, static_cast<uint32_t>(lines), ctx.currentInstance,
                              static_cast<size_t>(p - begin)});
    if (ctx.refused) break;
    run.lastStart = p;
    run.linesToLast = lines;
    ++run.records;
    lines += recordLines;
    p = const_cast<char*>(stop);
  }
  threadTokens->Trim();
  run.stop = p;
  run.lines = lines;
  return run;
}
