#include "express/token_stream.h"

#include <cstring>

namespace express {

namespace {

// Newlines in [p, end), eight bytes at a time: remarks and the text the
// parser steps over run to thousands of lines.
uint32_t CountNewlines(const char* p, const char* end) {
  uint32_t n = 0;
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  for (; end - p >= 8; p += 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    w ^= kOnes * '\n';  // newline bytes become zero
    // Exactly the zero bytes get their high bit set.
    const uint64_t zero = ~(((w & kLow7) + kLow7) | w | kLow7);
    n += static_cast<uint32_t>(__builtin_popcountll(zero));
  }
  for (; p < end; ++p) n += *p == '\n';
  return n;
}

// Moves loc over [p, end): columns count characters, so UTF-8 continuation
// bytes do not advance them.
void AdvanceBytes(const char* p, const char* end, Location& loc) {
  if (end - p > 64) {
    const uint32_t lines = CountNewlines(p, end);
    if (lines) {
      loc.line += lines;
      loc.column = 1;
      p = static_cast<const char*>(memrchr(p, '\n', static_cast<size_t>(end - p))) + 1;
    }
  }
  for (; p < end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\n') {
      ++loc.line;
      loc.column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++loc.column;
    }
  }
}

}  // namespace

TokenReader::TokenReader(std::string_view text, Tree& tree)
    : text_(text), tree_(tree), lexer_(text.data(), text.size()) {
  // A byte order mark is skipped by the tokenizer and takes no column.
  if (Lexer::HasByteOrderMark(text)) at_ = 3;
  Scan(cur_);
}

void TokenReader::Scan(Slot& s) {
  s.located = false;
  if (fault_) return;  // the fault's kEnd stays
  if (!lexer_.Next(s.lex)) fault_ = lexer_.fault();
}

void TokenReader::Locate(Slot& s) const {
  const uint32_t to = s.lex.offset;
  AdvanceBytes(text_.data() + at_, text_.data() + to, loc_);
  at_ = to;
  Token& t = s.tok;
  t.kind = s.lex.kind;
  t.punct = s.lex.punct;
  t.offset = to;
  t.length = s.lex.length;
  t.loc = loc_;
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

void TokenReader::Next() {
  if (hasAhead_) {
    cur_ = ahead_;
    hasAhead_ = false;
    return;
  }
  if (cur_.lex.kind == Tok::kEnd) return;
  Scan(cur_);
}

}  // namespace express
