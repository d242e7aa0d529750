#include "express/schema_tree.h"

#include <mutex>

namespace express {

ParseResult AttachSyntaxTree(DXSdaiSchema& schema, const char* path) {
  ParseResult result = ParseSchemaFile(path);
  if (result.ok()) schema.SetSyntaxTree(result.tree);
  return result;
}

// Only this layer attaches trees, so the holder always holds a Tree.
const Tree* SyntaxTreeOf(const DXSdaiSchema& schema) { return static_cast<const Tree*>(schema.SyntaxTree().get()); }

const Tree* EnsureSyntaxTree(DXSdaiSchema& schema, std::string* error) {
  // Validations of models that share a schema run on several threads: the
  // first one parses, the others wait for its tree.
  static std::mutex attaching;
  const std::lock_guard<std::mutex> lock(attaching);
  if (const Tree* tree = SyntaxTreeOf(schema)) return tree;
  if (schema.ExpressText().empty()) {
    if (error) *error = "the schema " + schema.Name().Utf8() + " keeps no EXPRESS text to take its rules from";
    return nullptr;
  }
  ParseResult result = ParseSchemaText(schema.ExpressText(), schema.ExpressSourceName().c_str());
  if (!result.ok()) {
    if (error) *error = result.FirstError();
    return nullptr;
  }
  schema.SetSyntaxTree(result.tree);
  return static_cast<const Tree*>(result.tree.get());
}

}  // namespace express
