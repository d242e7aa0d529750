#include "express/schema_tree.h"

namespace express {

ParseResult AttachSyntaxTree(DXSdaiSchema& schema, const char* path) {
  ParseResult result = ParseSchemaFile(path);
  if (result.ok()) schema.SetSyntaxTree(result.tree);
  return result;
}

// Only this layer attaches trees, so the holder always holds a Tree.
const Tree* SyntaxTreeOf(const DXSdaiSchema& schema) { return static_cast<const Tree*>(schema.SyntaxTree().get()); }

}  // namespace express
