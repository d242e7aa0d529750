// A printed form of expressions and statements, one parenthesised prefix
// form per node, so that the shape of a parse (precedence, grouping,
// qualifiers) can be read and compared as text: 1 + 2 * 3 prints as
// (+ 1 (* 2 3)).
#pragma once

#include <string>

#include "dxsdmstep/express/syntax_tree.h"
#include "dxsdmstep/platform/export.h"

namespace express {

DXSDMSTEP_API std::string ExprText(const Tree& tree, Id expr);
DXSDMSTEP_API std::string StmtText(const Tree& tree, Id stmt);

}  // namespace express
