#include "express/token_stream.h"

#include <cstring>

namespace express {

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHigh = 0x8080808080808080ull;
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;

// The bytes of w whose high bit a mask sets, counted.
inline uint32_t CountMarked(uint64_t mask) { return static_cast<uint32_t>(((mask >> 7) * kOnes) >> 56); }
// The high bit of exactly each zero byte of w.
inline uint64_t ZeroBytes(uint64_t w) { return ~(((w & kLow7) + kLow7) | w | kLow7); }
// The high bit of each UTF-8 continuation byte (10xxxxxx) of w.
inline uint64_t ContinuationBytes(uint64_t w) { return w & ~(w << 1) & kHigh; }

// Moves loc over [p, end): columns count characters, so UTF-8 continuation
// bytes do not advance them. Eight bytes at a time where no newline is:
// remarks and the text the parser steps over run long.
void AdvanceBytes(const char* p, const char* end, Location& loc) {
  while (p < end) {
    if (end - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      if (!ZeroBytes(w ^ (kOnes * '\n'))) {
        loc.column += 8 - CountMarked(ContinuationBytes(w));
        p += 8;
        continue;
      }
    }
    const unsigned char c = static_cast<unsigned char>(*p++);
    if (c == '\n') {
      ++loc.line;
      loc.column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++loc.column;
    }
  }
}

}  // namespace

Location OffsetToLineColumn(std::string_view text, Location place) {
  if (place.line != 0) return place;
  const size_t end = place.column < text.size() ? place.column : text.size();
  // A byte order mark takes no column.
  const size_t from = Lexer::HasByteOrderMark(text) && end >= 3 ? 3 : 0;
  Location loc{1, 1};
  AdvanceBytes(text.data() + from, text.data() + end, loc);
  return loc;
}

TokenReader::TokenReader(std::string_view text, Tree& tree, Places places)
    : text_(text), tree_(tree), lexer_(text.data(), text.size()), places_(places) {
  // A byte order mark is skipped by the tokenizer and takes no column.
  if (Lexer::HasByteOrderMark(text)) at_ = 3;
  Scan(cur_);
}

void TokenReader::Locate(Slot& s) const {
  const uint32_t to = s.lex.offset;
  Token& t = s.tok;
  if (places_ == Places::kOffsets) {
    t.loc = Location{0, to};
  } else {
    AdvanceBytes(text_.data() + at_, text_.data() + to, loc_);
    at_ = to;
    t.loc = loc_;
  }
  t.kind = s.lex.kind;
  t.punct = s.lex.punct;
  t.offset = to;
  t.length = s.lex.length;
  t.sym = kNoSymbol;
  if (t.kind == Tok::kWord)
    t.sym = s.lex.word != Word::kCount ? Sym(s.lex.word) : tree_.Intern(text_.substr(to, t.length));
  s.located = true;
}

const Token& TokenReader::Peek() const {
  if (!cur_.located) Locate(cur_);
  if (!hasAhead_) {
    if (cur_.lex.kind == Tok::kEnd) return cur_.tok;
    const_cast<TokenReader*>(this)->Scan(ahead_);
    hasAhead_ = true;
  }
  if (!ahead_.located) Locate(ahead_);
  return ahead_.tok;
}

}  // namespace express
