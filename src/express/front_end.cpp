/*
 * Parses a schema held in memory or in a file into a tree, resolves its names and tallies its
 * declarations. The file path reads everything into a string and joins the text path, so both give
 * the same results. Syntax faults arrive as exceptions and leave as diagnostics, while unresolved
 * names are appended to the same list.
 */
#include "express/front_end.h"

#include <fstream>
#include <sstream>

#include "express/parser_internal.h"
#include "express/resolver.h"

namespace express {

ParseResult ParseSchemaText(std::string_view text, const char* sourceName) {
  ParseResult result;
  auto tree = std::make_shared<Tree>();
  tree->source = sourceName ? sourceName : "<text>";
  // Lexemes keep 32-bit byte offsets, which a longer text would wrap.
  if (text.size() >= 0xFFFFFFF0u) {
    result.errors.push_back(Diagnostic{tree->source, Location{1, 1}, "expected a text under 4 GB, found a longer one"});
    return result;
  }
  try {
    // Sizes seen over the published schemas (some seven bytes a token), so
    // that the vectors seldom grow.
    const size_t n = text.size() / 7;
    // A text of 7,000,000 bytes gives n = 1,000,000, hence room for 250,000 expressions, 125,000
    // lists and 31,250 type nodes.
    tree->exprs.reserve(n / 4);
    tree->lists.reserve(n / 8);
    tree->typeNodes.reserve(n / 32);
    Parser parser(text, *tree);
    parser.ParseSyntax();
  } catch (const ParseFault& fault) {
    result.errors.push_back(Diagnostic{tree->source, fault.loc, fault.message});
    return result;
  }
  Resolve(*tree, result.errors);
  // Handed over only after Resolve, which needs the tree writable; the result sees it as const.
  result.tree = std::move(tree);
  return result;
}

ParseResult ParseSchemaFile(const char* path) {
  // A null path becomes "", which fails to open and is reported at 0:0.
  std::ifstream in(path ? path : "", std::ios::binary);
  if (!in) {
    ParseResult result;
    result.errors.push_back(Diagnostic{path ? path : "", Location{0, 0}, "cannot open the file"});
    return result;
  }
  std::ostringstream content;
  content << in.rdbuf();
  const std::string text = content.str();
  return ParseSchemaText(text, path);
}

DeclarationCounts CountDeclarations(const Tree& tree) {
  DeclarationCounts c;
  for (const Algorithm& a : tree.algorithms) {
    if (a.kind == AlgorithmKind::kFunction) ++c.functions;
    else if (a.kind == AlgorithmKind::kProcedure) ++c.procedures;
    else ++c.rules;
  }
  for (const Entity& e : tree.entities) {
    c.whereRules += static_cast<int>(e.whereRules.count);
    c.uniqueRules += static_cast<int>(e.uniqueRules.count);
    for (uint32_t i = 0; i < e.attributes.count; ++i)
      if (tree.attributes[e.attributes.first + i].kind == AttrKind::kDerived) ++c.derived;
  }
  for (const TypeDecl& t : tree.types) c.whereRules += static_cast<int>(t.whereRules.count);
  return c;
}

}  // namespace express
