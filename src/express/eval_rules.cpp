// The evaluator's entry points for validation: global rules over the
// extents of a population, and attribute values of model instances.
#include <algorithm>

#include "express/eval_internal.h"

namespace express {

bool Evaluator::EvaluateRule(Id rule, const std::vector<const Population*>& extents, std::vector<Value>* outcomes, Diagnostic* error) {
  const Algorithm& a = t_.algorithms[rule];
  std::vector<Value> frame(a.frameSize);
  frame_ = &frame;
  owner_ = rule;
  extents_ = &extents;
  Begin();
  calls_.assign(1, {rule, &frame});
  // A rule goes over its populations: its budget grows with them, by a
  // share of the budget per member, so that a rule whose work is in step
  // with the size of the model is judged on a big model as on a small one.
  const uint64_t base = budget_;
  uint64_t members = 0;
  for (const Population* p : extents) members += p ? p->size() : 0;
  const uint64_t perMember = std::max<uint64_t>(1, base / kMembersPerBudget);
  budget_ = members > (UINT64_MAX - base) / perMember ? UINT64_MAX : base + members * perMember;
  result_ = Value{};
  struct Leave {
    Evaluator& ev;
    uint64_t base;
    ~Leave() {
      ev.budget_ = base;
      ev.extents_ = nullptr;
      ev.extentValues_.clear();
      ev.calls_.clear();
      ev.frame_ = nullptr;
      ev.owner_ = kNoId;
    }
  } leave{*this, base};
  outcomes->clear();
  try {
    for (uint32_t i = 0; i < a.locals.count; ++i) {
      const Variable& v = t_.variables[a.locals.first + i];
      if (v.init != kNoId) frame[v.slot] = Eval(v.init);
    }
    // A RETURN or ESCAPE in a rule's statements ends them; the WHERE rules
    // are still judged.
    Run(a.body);
    for (uint32_t r = 0; r < a.whereRules.count; ++r) outcomes->push_back(Eval(t_.domainRules[a.whereRules.first + r].expr));
    return true;
  } catch (const EvalFault& f) {
    if (error) *error = Diagnostic{t_.source, f.loc, f.message};
    return false;
  }
}

bool Evaluator::AttributeValue(const DXSdaiAppInstance& instance, Symbol name, Value* value, Diagnostic* error) {
  // Faults are located at the instance's entity declaration.
  Expr at;
  const Id e = TreeEntityOf(instance);
  if (e != kNoId) at.loc = t_.entities[e].loc;
  std::vector<Value> frame;
  frame_ = &frame;
  owner_ = kNoId;
  Begin();
  try {
    *value = InstanceAttribute(at, Value::Instance(&instance), name, Ref{});
    return true;
  } catch (const EvalFault& f) {
    if (error) *error = Diagnostic{t_.source, f.loc, f.message};
    return false;
  }
}

}  // namespace express
