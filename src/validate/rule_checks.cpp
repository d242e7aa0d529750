// The schema's rules over a model, evaluated on its syntax tree: entity
// WHERE rules per instance, defined types' WHERE rules per value of an
// explicit attribute, UNIQUE rules over each entity's population, and
// global RULEs over the extents of the entities they are FOR.
#include <string>
#include <unordered_map>
#include <vector>

#include "express/eval_value.h"
#include "express/evaluator.h"
#include "express/schema_tree.h"
#include "validate/checker_internal.h"

namespace dxsdm {
namespace validate_detail {

namespace {

using express::Id;
using express::kNoId;
using express::Logical;
using express::Symbol;
using express::Tree;
using express::TypeKind;
using express::Value;
using express::ValueKind;

// What the rules ask of the instances of one dictionary entity.
struct RulePlan {
  // The tree's entities the instances are of, their own first, then
  // supertypes, each once (for a complex entity: every component's).
  std::vector<Id> entities;
  // The explicit attributes whose type carries WHERE rules somewhere.
  std::vector<std::pair<Symbol, Id>> typed;  // name, type node
  // The explicit aggregate attributes whose bounds are expressions (the
  // dictionary holds those as open bounds): attribute, its owner entity.
  std::vector<std::pair<const express::Attribute*, Id>> bounded;
  bool unique = false;                       // some entity of the list has UNIQUE rules
};

class RuleChecker {
 public:
  RuleChecker(Checker& checker, const Tree& tree, uint64_t budget)
      : c_(checker), t_(tree), ev_(tree, budget), declState_(tree.types.size(), kUnknown) {
    // Validation does not change the model: what one rule's evaluation
    // read or worked out holds for the next.
    ev_.SetModelUnchanged(true);
    for (Id e = 0; e < t_.entities.size(); ++e)
      if (t_.entities[e].scope == kNoId) entityBySymbol_.emplace(t_.entities[e].name, e);
  }

  void Run();

 private:
  enum : uint8_t { kUnknown, kNo, kYes, kVisiting };

  const RulePlan& Plan(const DXSdaiEntity* e);
  void AddFamily(Id entity, std::vector<Id>& into) const;
  bool TypeHasRules(Id node);
  bool DeclHasRules(Id decl);

  void WhereRules(const DXSdaiAppInstance& instance, const RulePlan& plan);
  void TypedValues(const DXSdaiAppInstance& instance, const RulePlan& plan);
  void CheckValue(const Value& v, Id node);
  void CheckDecl(Id decl, const Value& v);
  void UniqueRules(const DXSdaiAppInstance& instance, const RulePlan& plan);
  bool TupleKey(const DXSdaiAppInstance& instance, Id entity, Id ruleId, const std::string& name, bool report, std::string* key);
  bool ComputedBounds(Id node) const;
  void Bounds(const DXSdaiAppInstance& instance, const RulePlan& plan);
  bool Bound(Id expr, Id entity, int64_t* out, const std::string& what);
  void GlobalRules(const std::vector<Id>& rules, std::vector<express::Population>& extents);

  // One rule's outcome: FALSE reports kind, a fault or a value that is no
  // LOGICAL reports a rule error; TRUE and UNKNOWN pass (Reported is false,
  // and the rule's name need not be made).
  static bool Reported(bool evaluated, const Value& v) {
    return !evaluated || (v.kind == ValueKind::kLogical ? v.logical == Logical::kFalse : !v.Indeterminate());
  }
  void Judge(bool evaluated, const Value& v, const express::Diagnostic& d, FindingKind kind, const std::string& rule);
  std::string RuleName(Symbol owner, Symbol label, uint32_t position) const {
    return t_.Name(owner) + "." + (label != express::kNoSymbol ? t_.Name(label) : std::to_string(position + 1));
  }

  Checker& c_;
  const Tree& t_;
  express::Evaluator ev_;
  std::unordered_map<Symbol, Id> entityBySymbol_;
  std::unordered_map<const DXSdaiEntity*, RulePlan> plans_;
  std::vector<uint8_t> declState_;
  std::vector<Value> frame_;
  // UNIQUE rules: per rule (Tree::uniqueRules), the instances met by the hash of their tuple.
  std::unordered_map<Id, std::unordered_multimap<uint64_t, const DXSdaiAppInstance*>> tuples_;
};

void RuleChecker::AddFamily(Id entity, std::vector<Id>& into) const {
  const size_t start = into.size();
  into.push_back(entity);
  for (size_t k = start; k < into.size(); ++k) {
    const express::Entity& e = t_.entities[into[k]];
    for (uint32_t i = 0; i < e.supertypes.count; ++i) {
      const Id super = t_.exprs[t_.lists[e.supertypes.first + i]].ref.decl;
      if (super == kNoId) continue;
      bool seen = false;
      for (Id x : into) seen |= x == super;
      if (!seen) into.push_back(super);
    }
  }
}

bool RuleChecker::DeclHasRules(Id decl) {
  uint8_t& state = declState_[decl];
  if (state == kYes || state == kNo) return state == kYes;
  if (state == kVisiting) return false;  // a cycle of named types adds nothing
  state = kVisiting;
  const express::TypeDecl& d = t_.types[decl];
  const bool yes = d.whereRules.count > 0 || TypeHasRules(d.type);
  declState_[decl] = yes ? kYes : kNo;
  return yes;
}

bool RuleChecker::TypeHasRules(Id node) {
  if (node == kNoId) return false;
  const express::TypeNode& n = t_.typeNodes[node];
  switch (n.kind) {
    case TypeKind::kNamed: return n.ref.kind == express::RefKind::kType && DeclHasRules(n.ref.decl);
    case TypeKind::kArray: case TypeKind::kList: case TypeKind::kBag: case TypeKind::kSet:
      return TypeHasRules(n.element);
    case TypeKind::kSelect:
      for (uint32_t i = 0; i < n.items.count; ++i)
        if (TypeHasRules(t_.lists[n.items.first + i])) return true;
      return false;
    default: return false;
  }
}

const RulePlan& RuleChecker::Plan(const DXSdaiEntity* e) {
  auto found = plans_.find(e);
  if (found != plans_.end()) return found->second;
  RulePlan plan;
  auto add = [&](const DXSdaiEntity* x) {
    const Symbol s = t_.Find(x->Name().Utf8());
    const auto it = entityBySymbol_.find(s);
    if (it != entityBySymbol_.end()) AddFamily(it->second, plan.entities);
  };
  if (const KIVRawCollPV* components = e->Components()) {
    for (int i = 1; i <= components->Size(); ++i)
      if (auto* part = static_cast<const DXSdaiEntity*>(components->AtRaw(i))) add(part);
  } else {
    add(e);
  }
  // Families of components overlap: keep each entity once.
  std::vector<Id> unique;
  for (Id x : plan.entities) {
    bool seen = false;
    for (Id y : unique) seen |= x == y;
    if (!seen) unique.push_back(x);
  }
  plan.entities = std::move(unique);
  // Nearest declaration first: a subtype's redeclaration (or derivation)
  // of an inherited attribute is what its instances hold.
  std::vector<Symbol> seen;
  for (Id x : plan.entities) {
    const express::Entity& entity = t_.entities[x];
    plan.unique |= entity.uniqueRules.count > 0;
    for (uint32_t i = 0; i < entity.attributes.count; ++i) {
      const express::Attribute& a = t_.attributes[entity.attributes.first + i];
      if (a.kind == express::AttrKind::kInverse) continue;
      const Symbol name = a.redeclaration ? a.baseAttribute : a.name;
      bool known = false;
      for (Symbol s : seen) known |= s == name;
      if (known) continue;
      seen.push_back(name);
      if (a.kind != express::AttrKind::kExplicit) continue;
      if (TypeHasRules(a.type)) plan.typed.emplace_back(name, a.type);
      if (ComputedBounds(a.type)) plan.bounded.emplace_back(&a, x);
    }
  }
  return plans_.emplace(e, std::move(plan)).first->second;
}

void RuleChecker::Judge(bool evaluated, const Value& v, const express::Diagnostic& d, FindingKind kind, const std::string& rule) {
  c_.SetRule(rule);
  if (!evaluated) {
    c_.Report(FindingKind::kRuleError, "", d.Text(), "could not be judged by the rule " + rule + ": " + d.Text());
  } else if (v.kind == ValueKind::kLogical) {
    if (v.logical == Logical::kFalse) c_.Report(kind, "TRUE", "FALSE", "breaks the rule " + rule);
  } else if (!v.Indeterminate()) {
    c_.Report(FindingKind::kRuleError, "a LOGICAL", express::ValueText(v, &t_),
              "could not be judged by the rule " + rule + ": it gives " + express::ValueText(v, &t_) + ", not a LOGICAL");
  }
}

void RuleChecker::WhereRules(const DXSdaiAppInstance& instance, const RulePlan& plan) {
  ev_.SetSelf(Value::Instance(&instance));
  for (Id x : plan.entities) {
    const express::Entity& e = t_.entities[x];
    for (uint32_t r = 0; r < e.whereRules.count && !c_.Stopped(); ++r) {
      const express::DomainRule& rule = t_.domainRules[e.whereRules.first + r];
      frame_.assign(e.frameSize, Value{});
      Value v;
      express::Diagnostic d;
      const bool ok = ev_.Evaluate(rule.expr, frame_, &v, &d);
      if (Reported(ok, v)) Judge(ok, v, d, FindingKind::kWhereRule, RuleName(e.name, rule.label, r));
    }
  }
}

void RuleChecker::CheckDecl(Id decl, const Value& v) {
  if (!DeclHasRules(decl)) return;
  const express::TypeDecl& d = t_.types[decl];
  if (d.whereRules.count) {
    Value self = v;
    if (self.kind != ValueKind::kEnum) self.type = decl;
    ev_.SetSelf(self);
    for (uint32_t r = 0; r < d.whereRules.count && !c_.Stopped(); ++r) {
      const express::DomainRule& rule = t_.domainRules[d.whereRules.first + r];
      frame_.assign(d.frameSize, Value{});
      Value out;
      express::Diagnostic diag;
      const bool ok = ev_.Evaluate(rule.expr, frame_, &out, &diag);
      if (Reported(ok, out)) Judge(ok, out, diag, FindingKind::kWhereRule, RuleName(d.name, rule.label, r));
    }
  }
  // A type defined on another type holds that one's rules as well.
  CheckValue(v, d.type);
}

void RuleChecker::CheckValue(const Value& v, Id node) {
  if (node == kNoId || v.Indeterminate() || c_.Stopped()) return;
  const express::TypeNode& n = t_.typeNodes[node];
  switch (n.kind) {
    case TypeKind::kNamed:
      if (n.ref.kind == express::RefKind::kType) CheckDecl(n.ref.decl, v);
      return;
    case TypeKind::kArray: case TypeKind::kList: case TypeKind::kBag: case TypeKind::kSet:
      if (v.kind != ValueKind::kAggregate || !TypeHasRules(n.element)) return;
      for (size_t i = 0; i < v.items().size(); ++i) {
        c_.Push(static_cast<int>(i + 1));
        CheckValue(v.items()[i], n.element);
        c_.Pop();
      }
      return;
    case TypeKind::kSelect:
      // A value of a defined type chosen from the select carries that type.
      if (v.type != kNoId && v.kind != ValueKind::kEnum && v.kind != ValueKind::kInstance) CheckDecl(v.type, v);
      return;
    default: return;
  }
}

void RuleChecker::TypedValues(const DXSdaiAppInstance& instance, const RulePlan& plan) {
  const DXSdaiEntity* entity = instance.GetEntity();
  for (const auto& [name, type] : plan.typed) {
    if (c_.Stopped()) return;
    c_.SetAttribute(entity->FindAttribute(t_.Name(name).c_str()));
    Value v;
    express::Diagnostic d;
    if (!ev_.AttributeValue(instance, name, &v, &d)) {
      Judge(false, v, d, FindingKind::kWhereRule, t_.Name(name));
      continue;
    }
    CheckValue(v, type);
  }
  c_.SetAttribute(nullptr);
}

bool RuleChecker::ComputedBounds(Id node) const {
  const express::TypeNode& n = t_.typeNodes[node];
  if (n.kind != TypeKind::kArray && n.kind != TypeKind::kList && n.kind != TypeKind::kBag && n.kind != TypeKind::kSet) return false;
  auto computed = [&](Id e) {
    return e != kNoId && t_.exprs[e].kind != express::ExprKind::kInteger && t_.exprs[e].kind != express::ExprKind::kIndeterminate;
  };
  return computed(n.lower) || computed(n.upper);
}

// A bound's value with SELF the instance: false when it is indeterminate
// (no bound) or cannot be evaluated (a rule error).
bool RuleChecker::Bound(Id expr, Id entity, int64_t* out, const std::string& what) {
  if (expr == kNoId) return false;
  frame_.assign(t_.entities[entity].frameSize, Value{});
  Value v;
  express::Diagnostic d;
  if (!ev_.Evaluate(expr, frame_, &v, &d)) {
    c_.SetRule(what);
    c_.Report(FindingKind::kRuleError, "", d.Text(), "could not be judged by the bound " + what + ": " + d.Text());
    return false;
  }
  if (v.kind != ValueKind::kInteger) return false;
  *out = v.integer;
  return true;
}

void RuleChecker::Bounds(const DXSdaiAppInstance& instance, const RulePlan& plan) {
  const DXSdaiEntity* entity = instance.GetEntity();
  for (const auto& [a, owner] : plan.bounded) {
    if (c_.Stopped()) return;
    c_.SetAttribute(entity->FindAttribute(t_.Name(a->name).c_str()));
    Value v;
    express::Diagnostic d;
    if (!ev_.AttributeValue(instance, a->name, &v, &d) || v.kind != ValueKind::kAggregate) continue;
    const express::TypeNode& n = t_.typeNodes[a->type];
    ev_.SetSelf(Value::Instance(&instance));
    const std::string what = t_.Name(t_.entities[owner].name) + "." + t_.Name(a->name);
    int64_t lower = 0, upper = 0;
    const bool hasLower = Bound(n.lower, owner, &lower, what);
    const bool hasUpper = Bound(n.upper, owner, &upper, what);
    const int64_t size = static_cast<int64_t>(v.items().size());
    // An ARRAY holds a member per index; the other aggregates a number of members.
    const bool array = n.kind == TypeKind::kArray;
    int64_t least = lower;
    // Bounds worked out from a file's values may be far apart: a count
    // beyond 64 bits is taken as the largest (or smallest) there is.
    if (array && (__builtin_sub_overflow(upper, lower, &least) || __builtin_add_overflow(least, 1, &least)))
      least = upper > lower ? INT64_MAX : INT64_MIN;
    const bool fewer = array ? hasLower && hasUpper && size < least : hasLower && size < lower;
    const bool more = array ? hasLower && hasUpper && size > least : hasUpper && size > upper;
    if (!fewer && !more) continue;
    const std::string allowed = array ? std::to_string(least) : std::to_string(hasLower ? lower : 0) + " to " + (hasUpper ? std::to_string(upper) : "?");
    c_.SetRule(what);
    c_.Report(FindingKind::kAggregate, allowed + " members", std::to_string(size) + " members",
              "has " + std::to_string(size) + " members where its bounds, worked out for it, allow " + allowed + ".");
  }
  c_.SetAttribute(nullptr);
}

// The values of a UNIQUE rule's attributes for instance, as one text; false
// when one is indeterminate (the instance takes no part) or cannot be
// evaluated (reported when report is set).
bool RuleChecker::TupleKey(const DXSdaiAppInstance& instance, Id entity, Id ruleId, const std::string& name, bool report,
                           std::string* key) {
  const express::Entity& e = t_.entities[entity];
  const express::UniqueRule& rule = t_.uniqueRules[ruleId];
  ev_.SetSelf(Value::Instance(&instance));
  key->clear();
  for (uint32_t k = 0; k < rule.attributes.count; ++k) {
    frame_.assign(e.frameSize, Value{});
    Value v;
    express::Diagnostic d;
    if (!ev_.Evaluate(t_.lists[rule.attributes.first + k], frame_, &v, &d)) {
      if (report) Judge(false, v, d, FindingKind::kUniqueRule, name);
      return false;
    }
    if (v.Indeterminate()) return false;
    *key += express::ValueText(v, &t_);
    *key += '\x1f';
  }
  return true;
}

void RuleChecker::UniqueRules(const DXSdaiAppInstance& instance, const RulePlan& plan) {
  std::string key, otherKey;
  for (Id x : plan.entities) {
    const express::Entity& e = t_.entities[x];
    for (uint32_t r = 0; r < e.uniqueRules.count && !c_.Stopped(); ++r) {
      const Id ruleId = e.uniqueRules.first + r;
      const std::string name = RuleName(e.name, t_.uniqueRules[ruleId].label, r);
      if (!TupleKey(instance, x, ruleId, name, true, &key)) continue;
      // Only a hash is kept per instance: the tuples of the instances that
      // share it are worked out again to tell a repeat from a collision.
      auto& seen = tuples_[ruleId];
      const uint64_t hash = std::hash<std::string>()(key);
      const DXSdaiAppInstance* same = nullptr;
      for (auto [it, last] = seen.equal_range(hash); it != last && !same; ++it)
        if (TupleKey(*it->second, x, ruleId, name, false, &otherKey) && otherKey == key) same = it->second;
      if (!same) {
        seen.emplace(hash, &instance);
        continue;
      }
      c_.SetRule(name);
      const std::string other = "#" + std::to_string(same->GetId());
      c_.Report(FindingKind::kUniqueRule, "values no other instance has", "the values of " + other,
                "breaks the rule " + name + ": " + other + " has the same values");
    }
  }
}

void RuleChecker::GlobalRules(const std::vector<Id>& rules, std::vector<express::Population>& extents) {
  // Each extent is let go after the last rule that is FOR its entity.
  std::vector<size_t> lastUse(extents.size(), 0);
  for (size_t k = 0; k < rules.size(); ++k) {
    const express::Algorithm& a = t_.algorithms[rules[k]];
    for (uint32_t i = 0; i < a.populations.count; ++i) {
      const Id entity = t_.exprs[t_.lists[a.populations.first + i]].ref.decl;
      if (entity != kNoId) lastUse[entity] = k;
    }
  }
  std::vector<Value> outcomes;
  for (size_t k = 0; k < rules.size(); ++k) {
    if (c_.Stopped()) return;
    const Id r = rules[k];
    const express::Algorithm& a = t_.algorithms[r];
    std::vector<const express::Population*> args;
    for (uint32_t i = 0; i < a.populations.count; ++i) {
      const Id entity = t_.exprs[t_.lists[a.populations.first + i]].ref.decl;
      args.push_back(entity != kNoId ? &extents[entity] : nullptr);
    }
    struct Release {
      std::vector<express::Population>& extents;
      const std::vector<size_t>& lastUse;
      const std::vector<const express::Population*>& args;
      size_t k;
      ~Release() {
        for (Id e = 0; e < lastUse.size(); ++e)
          if (lastUse[e] == k && !extents[e].empty()) express::Population().swap(extents[e]);
      }
    } release{extents, lastUse, args, k};
    express::Diagnostic d;
    c_.Begin(nullptr, nullptr);
    if (!ev_.EvaluateRule(r, args, &outcomes, &d)) {
      Judge(false, Value{}, d, FindingKind::kGlobalRule, t_.Name(a.name));
      continue;
    }
    for (size_t k = 0; k < outcomes.size() && !c_.Stopped(); ++k) {
      const express::DomainRule& rule = t_.domainRules[a.whereRules.first + k];
      if (Reported(true, outcomes[k]))
        Judge(true, outcomes[k], d, FindingKind::kGlobalRule, RuleName(a.name, rule.label, static_cast<uint32_t>(k)));
    }
  }
}

void RuleChecker::Run() {
  const bool where = c_.Wants(FindingKind::kWhereRule);
  const bool unique = c_.Wants(FindingKind::kUniqueRule);
  // Bounds that are expressions need the evaluator: they go with the rules.
  const bool bounds = where && c_.Wants(FindingKind::kAggregate);
  // The global rules of the model's schema, and the extents they need.
  std::vector<Id> rules;
  std::vector<uint8_t> needed(t_.entities.size(), 0);
  if (c_.Wants(FindingKind::kGlobalRule)) {
    const Symbol schema = t_.Find(c_.model.SchemaName().Utf8());
    for (Id a = 0; a < t_.algorithms.size(); ++a) {
      const express::Algorithm& alg = t_.algorithms[a];
      if (alg.kind != express::AlgorithmKind::kRule || alg.scope != kNoId) continue;
      if (schema != express::kNoSymbol && t_.schemas[alg.schema].name != schema) continue;
      rules.push_back(a);
      for (uint32_t i = 0; i < alg.populations.count; ++i) {
        const Id entity = t_.exprs[t_.lists[alg.populations.first + i]].ref.decl;
        if (entity != kNoId) needed[entity] = 1;
      }
    }
  }
  std::vector<express::Population> extents(rules.empty() ? 0 : t_.entities.size());
  if (!rules.empty()) {
    // Sized first: the extents of the supertypes of most instances are long.
    std::vector<size_t> sizes(t_.entities.size(), 0);
    for (const DXSdaiAppInstance* instance : c_.model.Contents()->Instances())
      for (Id x : Plan(instance->GetEntity()).entities)
        if (needed[x]) ++sizes[x];
    for (Id e = 0; e < sizes.size(); ++e) extents[e].reserve(sizes[e]);
  }
  for (const DXSdaiAppInstance* instance : c_.model.Contents()->Instances()) {
    if (c_.Stopped()) return;
    const RulePlan& plan = Plan(instance->GetEntity());
    c_.Begin(instance, nullptr);
    if (where) {
      WhereRules(*instance, plan);
      TypedValues(*instance, plan);
    }
    if (unique && plan.unique) UniqueRules(*instance, plan);
    if (bounds && !plan.bounded.empty()) Bounds(*instance, plan);
    if (!rules.empty())
      for (Id x : plan.entities)
        if (needed[x]) extents[x].push_back(instance);
  }
  GlobalRules(rules, extents);
}

}  // namespace

void CheckRules(Checker& checker, uint64_t stepBudget) {
  DXSdaiSchema* schema = checker.model.Underlying_schema();
  // A schema built in code, with no EXPRESS text, declares no rules.
  if (!schema) return;
  std::string error;
  const express::Tree* tree = express::EnsureSyntaxTree(*schema, &error);
  if (!tree && schema->ExpressText().empty()) return;
  if (!tree) {
    checker.Begin(nullptr, nullptr);
    checker.Report(FindingKind::kRuleError, "the schema's rules", error, "cannot be checked against the schema's rules: " + error);
    return;
  }
  RuleChecker(checker, *tree, stepBudget).Run();
}

}  // namespace validate_detail
}  // namespace dxsdm
