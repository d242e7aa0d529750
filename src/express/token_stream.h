// The tokens of an EXPRESS text as the parser reads them: scanned on demand,
// one ahead at most, each with its interned name and its place. A token is
// located and interned only when the parser looks at it; text that the
// parser steps over lexeme by lexeme (Raw, Next) costs the scan alone, and
// the lines it spans are counted when the next token is located.
//
// Places are lines and columns, or (Places::kOffsets) byte offsets kept as
// Location{0, offset}, which spares the reader all counting where places
// serve only to report a fault: OffsetToLineColumn turns one into a line and
// a column then.
#pragma once

#include <cstdint>
#include <string_view>

#include "express/lexer.h"
#include "express/syntax_tree.h"

namespace express {

struct Token {
  Tok kind = Tok::kEnd;
  uint8_t punct = 0;       // Punct code or the character
  Symbol sym = kNoSymbol;  // words
  uint32_t offset = 0;
  uint32_t length = 0;
  Location loc;
};

enum class Places : uint8_t { kLineColumn, kOffsets };

// The line and column (columns count characters, from 1) of a place kept as
// an offset; a place that is a line and column already is returned as is.
Location OffsetToLineColumn(std::string_view text, Location place);

class TokenReader {
 public:
  // Interns the words it locates into tree.
  TokenReader(std::string_view text, Tree& tree, Places places);

  const Token& Cur() const {
    if (!cur_.located) Locate(cur_);
    return cur_.tok;
  }
  // The token after the current one.
  const Token& Peek() const;
  // The current lexeme, neither located nor interned.
  const Lexeme& Raw() const { return cur_.lex; }
  // Moves on; the end of the text (or a lexical fault) stays current.
  void Next() {
    if (hasAhead_) {
      cur_ = ahead_;
      hasAhead_ = false;
    } else if (cur_.lex.kind != Tok::kEnd) {
      Scan(cur_);
    }
  }
  // What the tokenizer expected where it stopped, or null: a fault ends the
  // tokens with a kEnd there.
  const char* fault() const { return fault_; }

 private:
  struct Slot {
    Lexeme lex;
    Token tok;
    bool located = false;
  };
  void Scan(Slot& s) {
    s.located = false;
    if (fault_) return;  // the fault's kEnd stays
    if (!lexer_.Next(s.lex)) fault_ = lexer_.fault();
  }
  void Locate(Slot& s) const;

  std::string_view text_;
  Tree& tree_;
  Lexer lexer_;
  const Places places_;
  const char* fault_ = nullptr;
  mutable Slot cur_;
  mutable Slot ahead_;
  mutable bool hasAhead_ = false;
  // Where the last located token starts, and its line and column.
  mutable uint32_t at_ = 0;
  mutable Location loc_{1, 1};
};

}  // namespace express
