// The syntax tree kept by the dictionary: a schema loaded from an EXPRESS
// file holds the full parse of that file beside its dictionary.
//
// AttachSyntaxTree(schema, path)
//   Parses the file with the front end and, when it parses and resolves,
//   gives the tree to the schema; the result tells what went wrong
//   otherwise, and the schema is then left as it was.
// SyntaxTreeOf(schema)
//   The tree attached to the schema, or null.
// EnsureSyntaxTree(schema, &error)
//   The tree attached to the schema or, when none is, the parse of the
//   EXPRESS text the loader kept with it, attached then so that it is parsed
//   once per schema. Null, with error, when the schema keeps no text or its
//   text does not parse and resolve. Safe to call from several threads for
//   one schema; a host that attaches a tree itself does so before it shares
//   the schema.
#pragma once

#include <string>

#include "dxsdmstep/express/front_end.h"
#include "dxsdmstep/platform/export.h"
#include "dxsdmstep/platform/sdai/dictionary.h"

namespace express {

DXSDMSTEP_API ParseResult AttachSyntaxTree(DXSdaiSchema& schema, const char* path);
DXSDMSTEP_API const Tree* SyntaxTreeOf(const DXSdaiSchema& schema);
DXSDMSTEP_API const Tree* EnsureSyntaxTree(DXSdaiSchema& schema, std::string* error);

}  // namespace express
