// Name resolution over a parsed tree: every name that stands for a
// declaration, an attribute, an enumeration item, a variable or a built-in
// gets its Ref, and each algorithm, entity and type its frame size. A name
// that resolves to nothing adds a located diagnostic; resolution goes on, so
// that one pass reports every such name.
#pragma once

#include <vector>

#include "express/diagnostic.h"
#include "express/syntax_tree.h"

namespace express {

void Resolve(Tree& tree, std::vector<Diagnostic>& errors);

}  // namespace express
