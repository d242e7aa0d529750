// The evaluator's entry points for validation: global rules over the
// extents of a population, and attribute values of model instances.
#include "express/eval_internal.h"

namespace express {

bool Evaluator::EvaluateRule(Id rule, const std::vector<const Population*>& extents, std::vector<Value>* outcomes, Diagnostic* error) {
  const Algorithm& a = t_.algorithms[rule];
  std::vector<Value> frame(a.frameSize);
  frame_ = &frame;
  owner_ = rule;
  extents_ = &extents;
  Begin();
  result_ = Value{};
  struct Leave {
    Evaluator& ev;
    ~Leave() {
      ev.extents_ = nullptr;
      ev.extentValues_.clear();
      ev.frame_ = nullptr;
      ev.owner_ = kNoId;
    }
  } leave{*this};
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
