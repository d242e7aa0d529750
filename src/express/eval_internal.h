// What the evaluator's files share.
#pragma once

#include <string>
#include <vector>

#include "express/evaluator.h"

namespace express {

struct EvalFault {
  Location loc;
  std::string message;
};

constexpr int kMaxDepth = 512;

const char* KindName(ValueKind k);
Logical Equal(const Value& a, const Value& b);
std::vector<Id> ConstructorAttributes(const Tree& t, Id entity);

}  // namespace express
