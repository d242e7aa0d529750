// A located message about an EXPRESS text.
#pragma once

#include <string>

#include "dxsdmstep/express/syntax_tree.h"

namespace express {

struct Diagnostic {
  std::string file;
  Location loc;
  std::string message;
  // "file:line:column: message"
  std::string Text() const {
    return file + ":" + std::to_string(loc.line) + ":" + std::to_string(loc.column) + ": " + message;
  }
};

}  // namespace express
