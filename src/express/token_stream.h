// The tokens of a whole EXPRESS text, scanned once up front by the loader's
// tokenizer, each with its interned name and its line and column, so that
// the parser looks ahead freely and locates what it builds without
// searching.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "express/syntax_tree.h"
#include "platform/sdai/express_lexer.h"

namespace express {

struct Token {
  dxexpress::Tok kind = dxexpress::Tok::kEnd;
  uint8_t punct = 0;         // dxexpress::Punct code or the character
  Symbol sym = kNoSymbol;    // words
  uint32_t offset = 0;
  uint32_t length = 0;
  Location loc;
};

struct TokenStream {
  std::vector<Token> tokens;  // ends with a kEnd token
  // A lexical fault stops the scan: the last token is then kEnd at the
  // fault, and this says what was wrong.
  const char* fault = nullptr;
};

// Interns every word into tree.
TokenStream Tokenize(std::string_view text, Tree& tree);

}  // namespace express
