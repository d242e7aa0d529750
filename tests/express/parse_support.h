// Helpers of the front end's tests: one construct parsed from a text and
// printed, or a whole schema parsed with its diagnostics joined.
#pragma once

#include <string>

#include "express/front_end.h"
#include "express/parser_internal.h"
#include "express/tree_text.h"

namespace express_test {

enum class Construct { kExpression, kStatement };

// The printed tree of one expression or statement, or "error L:C: message".
inline std::string ParsedForm(const std::string& text, Construct what) {
  express::Tree tree;
  express::Parser parser(text, tree);
  try {
    const express::Id id = what == Construct::kExpression ? parser.ParseExpression() : parser.ParseStatement();
    if (!parser.AtEnd()) parser.Expected("the end of the construct");
    return what == Construct::kExpression ? express::ExprText(tree, id) : express::StmtText(tree, id);
  } catch (const express::ParseFault& f) {
    return "error " + std::to_string(f.loc.line) + ":" + std::to_string(f.loc.column) + ": " + f.message;
  }
}

// Every diagnostic of a schema text, one per line.
inline std::string Diagnostics(const express::ParseResult& r) {
  std::string out;
  for (const auto& e : r.errors) out += e.Text() + "\n";
  return out;
}

}  // namespace express_test
