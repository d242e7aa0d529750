#include "express/token_stream.h"

namespace express {

namespace {

// Moves the line and column from offset `from` to offset `to`; columns count
// characters, so UTF-8 continuation bytes do not advance them.
inline void Advance(const char* text, uint32_t from, uint32_t to, Location& loc) {
  for (uint32_t i = from; i < to; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++loc.line;
      loc.column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++loc.column;
    }
  }
}

}  // namespace

TokenStream Tokenize(std::string_view text, Tree& tree) {
  TokenStream out;
  out.tokens.reserve(text.size() / 5 + 16);
  dxexpress::Lexer lexer(text.data(), text.size());
  Location loc{1, 1};
  uint32_t at = 0;
  dxexpress::Token t;
  for (;;) {
    const bool ok = lexer.Next(t);
    Token tok;
    if (!ok) {
      tok.kind = dxexpress::Tok::kEnd;
      tok.offset = lexer.fault().offset;
      out.fault = lexer.fault().what;
    } else {
      tok.kind = t.kind;
      tok.punct = t.punct;
      tok.offset = t.offset;
      tok.length = t.length;
    }
    // A byte order mark is skipped by the tokenizer and takes no column.
    if (at == 0 && tok.offset >= 3 && text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF) at = 3;
    Advance(text.data(), at, tok.offset, loc);
    at = tok.offset;
    tok.loc = loc;
    if (tok.kind == dxexpress::Tok::kWord) tok.sym = tree.Intern(text.substr(tok.offset, tok.length));
    out.tokens.push_back(tok);
    if (tok.kind == dxexpress::Tok::kEnd) break;
  }
  return out;
}

}  // namespace express
