// Three-valued logic and the LIKE pattern match.
#include <cctype>

#include "express/evaluator.h"

namespace express {

// Combines truth values so that unknown yields only to an operand that settles the answer alone,
// and matches text to a pattern by walking both together, backtracking at runs.
Logical LogicalAnd(Logical a, Logical b) {
  if (a == Logical::kFalse || b == Logical::kFalse) return Logical::kFalse;
  if (a == Logical::kTrue && b == Logical::kTrue) return Logical::kTrue;
  return Logical::kUnknown;
}

Logical LogicalOr(Logical a, Logical b) {
  if (a == Logical::kTrue || b == Logical::kTrue) return Logical::kTrue;
  if (a == Logical::kFalse && b == Logical::kFalse) return Logical::kFalse;
  return Logical::kUnknown;
}

// Neither operand settles the answer alone here, so one unknown is enough to make the result
// unknown.
Logical LogicalXor(Logical a, Logical b) {
  if (a == Logical::kUnknown || b == Logical::kUnknown) return Logical::kUnknown;
  return a != b ? Logical::kTrue : Logical::kFalse;
}

Logical LogicalNot(Logical a) {
  return a == Logical::kTrue ? Logical::kFalse : a == Logical::kFalse ? Logical::kTrue : Logical::kUnknown;
}

namespace {

// Only * and $ recurse, so depth counts the runs opened so far, not characters.
bool MatchFrom(const std::string& t, size_t ti, const std::string& p, size_t pi, int depth) {
  if (depth > 10000) return false;  // a pathological pattern gives up rather than recursing without end
  while (pi < p.size()) {
    const char c = p[pi];
    if (c == '*' || c == '$') {
      // * any run; $ a run of letters and digits (a word).
      for (size_t k = ti; k <= t.size(); ++k) {
        if (MatchFrom(t, k, p, pi + 1, depth + 1)) return true;
        // Tested after the try, so the run can end just before this character: for ab-c and $-c, k
        // = 2 matches.
        if (k < t.size() && c == '$' && !std::isalnum(static_cast<unsigned char>(t[k]))) break;
      }
      return false;
    }
    // Accepts whatever text is left, even none, without reading the pattern further.
    if (c == '&') return true;
    if (ti >= t.size()) return false;
    const unsigned char ch = static_cast<unsigned char>(t[ti]);
    bool ok;
    switch (c) {
      case '@': ok = std::isalpha(ch) != 0; break;
      case '^': ok = std::isupper(ch) != 0; break;
      case '!': ok = std::islower(ch) != 0; break;
      case '#': ok = std::isdigit(ch) != 0; break;
      case '?': ok = true; break;
      case '\\':
        ++pi;
        // A backslash that ends the pattern matches nothing.
        ok = pi < p.size() && p[pi] == t[ti];
        break;
      default: ok = c == t[ti]; break;
    }
    if (!ok) return false;
    ++pi;
    ++ti;
  }
  // The pattern must cover the whole text: ab does not match abc.
  return ti == t.size();
}

}  // namespace

bool LikeMatch(const std::string& text, const std::string& pattern) { return MatchFrom(text, 0, pattern, 0, 0); }

}  // namespace express
