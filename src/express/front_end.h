// The EXPRESS front end: a schema file or text parsed into a syntax tree
// with its names resolved.
//
// ParseSchemaText(text, sourceName) / ParseSchemaFile(path)
//   Every SCHEMA of the text, whole: declarations, algorithms, rules and
//   every expression and statement. A syntax error stops the parse: the
//   result then holds no tree and one diagnostic. Otherwise the tree is
//   resolved and the result holds it, with a diagnostic for each name that
//   resolves to nothing (the tree is then kept, with those names'
//   refs unresolved). Diagnostics read "file:line:column: message"; columns
//   count characters from 1.
//
// CountDeclarations(tree)
//   What the text declares, over all its schemas: FUNCTION, PROCEDURE and
//   RULE declarations (nested ones included), the rules of entity and type
//   WHERE clauses, UNIQUE rules, and DERIVE attributes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dxsdmstep/express/diagnostic.h"
#include "dxsdmstep/express/syntax_tree.h"
#include "dxsdmstep/platform/export.h"

namespace express {

struct ParseResult {
  std::shared_ptr<const Tree> tree;   // null after a syntax error
  std::vector<Diagnostic> errors;     // empty when everything parsed and resolved
  bool ok() const { return tree && errors.empty(); }
  // The first diagnostic's text, or "".
  std::string FirstError() const { return errors.empty() ? std::string() : errors.front().Text(); }
};

DXSDMSTEP_API ParseResult ParseSchemaText(std::string_view text, const char* sourceName = "<text>");
DXSDMSTEP_API ParseResult ParseSchemaFile(const char* path);

struct DeclarationCounts {
  int functions = 0;
  int procedures = 0;
  int rules = 0;
  int whereRules = 0;   // entity and type WHERE clauses
  int uniqueRules = 0;
  int derived = 0;
};

DXSDMSTEP_API DeclarationCounts CountDeclarations(const Tree& tree);

}  // namespace express
