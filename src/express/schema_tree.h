// The syntax tree kept by the dictionary: a schema loaded from an EXPRESS
// file holds the full parse of that file beside its dictionary.
//
// AttachSyntaxTree(schema, path)
//   Parses the file with the front end and, when it parses and resolves,
//   gives the tree to the schema; the result tells what went wrong
//   otherwise, and the schema is then left as it was.
// SyntaxTreeOf(schema)
//   The tree attached to the schema, or null.
#pragma once

#include "dxsdmstep/express/front_end.h"
#include "dxsdmstep/platform/export.h"
#include "dxsdmstep/platform/sdai/dictionary.h"

namespace express {

DXSDMSTEP_API ParseResult AttachSyntaxTree(DXSdaiSchema& schema, const char* path);
DXSDMSTEP_API const Tree* SyntaxTreeOf(const DXSdaiSchema& schema);

}  // namespace express
