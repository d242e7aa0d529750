// Check 6: which entities an instance combines, against ABSTRACT and the
// SUPERTYPE OF expressions of each entity it is an instance of.
#include <algorithm>

#include "validate/checker_internal.h"

namespace dxsdm {
namespace validate_detail {
namespace {

using Present = std::vector<const DXSdaiEntity*>;

bool Has(const Present& set, const DXSdaiEntity* e) { return std::find(set.begin(), set.end(), e) != set.end(); }

// A host may build an expression by hand; a cycle in it ends here.
constexpr int kMaxDepth = 64;

// Whether a present subtype is named at or below node i. An index outside expr, a null subtype or
// a depth past the limit counts as nothing present. Allowed relies on this: it indexes expr
// unchecked and is entered for a node after Any has answered true for it.
bool Any(const std::vector<DXSdaiSupertypeNode>& expr, int i, const Present& present, int depth) {
  if (i < 0 || static_cast<size_t>(i) >= expr.size() || depth > kMaxDepth) return false;
  const DXSdaiSupertypeNode& n = expr[static_cast<size_t>(i)];
  if (n.op == DXSdaiSupertypeNode::kSubtype) return n.subtype && Has(present, n.subtype);
  for (int o : n.operands)
    if (Any(expr, o, present, depth + 1)) return true;
  return false;
}

// Whether the present subtypes below node i form one of the node's
// combinations; called only when some subtype below it is present.
bool Allowed(const std::vector<DXSdaiSupertypeNode>& expr, int i, const Present& present, int depth) {
  if (depth > kMaxDepth) return true;
  const DXSdaiSupertypeNode& n = expr[static_cast<size_t>(i)];
  switch (n.op) {
    case DXSdaiSupertypeNode::kSubtype: return true;
    case DXSdaiSupertypeNode::kOneOf: {
      // Node index of the one operand with something present below it. For ONEOF(A, B) with A and
      // B both present, A sets chosen and B then returns false; with A alone the check goes on
      // inside A's operand.
      int chosen = -1;
      for (int o : n.operands)
        if (Any(expr, o, present, depth + 1)) {
          if (chosen >= 0) return false;
          chosen = o;
        }
      return chosen < 0 || Allowed(expr, chosen, present, depth + 1);
    }
    case DXSdaiSupertypeNode::kAnd:
      // Each operand must be present and itself allowed, so A AND B with A alone is refused.
      for (int o : n.operands)
        if (!Any(expr, o, present, depth + 1) || !Allowed(expr, o, present, depth + 1)) return false;
      return true;
    case DXSdaiSupertypeNode::kAndOr:
      // Absent operands are passed over: A ANDOR B takes A, B or both, as long as each present
      // side is allowed within itself.
      for (int o : n.operands)
        if (Any(expr, o, present, depth + 1) && !Allowed(expr, o, present, depth + 1)) return false;
      return true;
  }
  return true;
}

// Writes the tree back in schema notation, for example (ONEOF(A, B) ANDOR C). A bad index, a null
// subtype or too great a depth shows as a question mark.
std::string ExpressionText(const std::vector<DXSdaiSupertypeNode>& expr, int i, int depth = 0) {
  if (i < 0 || static_cast<size_t>(i) >= expr.size() || depth > kMaxDepth) return "?";
  const DXSdaiSupertypeNode& n = expr[static_cast<size_t>(i)];
  if (n.op == DXSdaiSupertypeNode::kSubtype) return n.subtype ? n.subtype->Name().Utf8() : "?";
  const char* sep = n.op == DXSdaiSupertypeNode::kOneOf ? ", " : n.op == DXSdaiSupertypeNode::kAnd ? " AND " : " ANDOR ";
  std::string s = n.op == DXSdaiSupertypeNode::kOneOf ? "ONEOF(" : "(";
  for (size_t k = 0; k < n.operands.size(); ++k) s += (k ? sep : "") + ExpressionText(expr, n.operands[k], depth + 1);
  return s + ")";
}

std::string Names(const Present& set) {
  std::string s;
  for (const DXSdaiEntity* e : set) s += (s.empty() ? "" : "+") + e->Name().Utf8();
  return s;
}

}  // namespace

void FindSubtypeProblems(const DXSdaiEntity& entity, std::vector<EntityProblem>& out) {
  // Every entity the instance is an instance of.
  Present family;
  auto add = [&family](const DXSdaiEntity* e) {
    if (!Has(family, e)) family.push_back(e);
    for (const DXSdaiEntity* s : e->All_supertypes())
      if (!Has(family, s)) family.push_back(s);
  };
  // A complex entity contributes its components, counted from 1, and their supertypes; it is not
  // added itself.
  if (const KIVRawCollPV* components = entity.Components()) {
    for (int i = 1; i <= components->Size(); ++i)
      if (auto* c = static_cast<const DXSdaiEntity*>(components->AtRaw(i))) add(c);
  } else {
    add(&entity);
  }
  Present present;
  for (const DXSdaiEntity* s : family) {
    present.clear();
    // Collects the direct subtypes of s: with C under B under A, the turn of A finds B and not C.
    for (const DXSdaiEntity* x : family)
      if (x != s && std::find(x->Supertypes().begin(), x->Supertypes().end(), s) != x->Supertypes().end())
        present.push_back(x);
    if (s->Abstract() && present.empty()) {
      out.push_back({"an instance of a subtype of " + s->Name().Utf8(), entity.Name().Utf8(),
                     "is an instance of the abstract entity " + s->Name().Utf8() + " and of none of its subtypes."});
      continue;
    }
    const std::vector<DXSdaiSupertypeNode>& expr = s->SupertypeExpression();
    // Node 0 is the root. An expression that names none of the present subtypes puts no limit on
    // them, and the Any test also meets the precondition of Allowed.
    if (expr.empty() || present.empty() || !Any(expr, 0, present, 0) || Allowed(expr, 0, present, 0)) continue;
    const std::string allowed = ExpressionText(expr, 0);
    out.push_back({s->Name().Utf8() + " SUPERTYPE OF " + allowed, Names(present),
                   "combines the subtypes " + Names(present) + " of " + s->Name().Utf8() + ", which SUPERTYPE OF " +
                       allowed + " does not allow."});
  }
}

}  // namespace validate_detail
}  // namespace dxsdm
