// The evaluator of EXPRESS over a resolved tree and a model: literals and
// constants, enumeration items, the arithmetic, string, logical and
// relational operators with indeterminate values and three-valued logic,
// intervals, aggregate initialisers, index and slice qualifiers, QUERY,
// entity values, attributes of model instances (derived and inverse ones
// included), the built-in functions (TYPEOF, USEDIN and ROLESOF through the
// model's reverse index, FORMAT, the bounds of declared aggregates), and
// calls of the schema's functions and procedures, whose statements run
// here; nested algorithms see their enclosing one's variables. The tree is
// compiled once (eval_program.h) for every evaluator of it.
//
// Evaluate(expr, frame, &value, &error)
//   frame holds the slots of the code the expression belongs to (its size
//   at least the owner's frameSize). False, with error, on a runtime fault
//   (division by zero, an operand of the wrong kind) or when the step
//   budget runs out; the budget bounds the work of one call.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dxsdmstep/express/diagnostic.h"
#include "dxsdmstep/express/eval_value.h"
#include "dxsdmstep/express/syntax_tree.h"
#include "dxsdmstep/platform/export.h"

class DXSdaiEntity;
class DXSdaiAppInstance;

namespace express {

// The instances of one entity a global rule is FOR, in the model's order.
using Population = std::vector<const DXSdaiAppInstance*>;

class DXSDMSTEP_API Evaluator {
 public:
  explicit Evaluator(const Tree& tree, uint64_t stepBudget = 10000000);
  ~Evaluator();

  bool Evaluate(Id expr, std::vector<Value>& frame, Value* value, Diagnostic* error);
  // The value SELF stands for in a type's WHERE rules; indeterminate until set.
  void SetSelf(Value self) { self_ = std::move(self); }
  // A global RULE: extents holds, per entity of its FOR list, that
  // entity's instances. Runs the rule's locals and statements, then gives
  // each WHERE rule's value in order. False, with error, on a runtime fault
  // or when the budget runs out: the budget bounds the whole rule, and
  // grows by a 40000th of it per member of the populations, so that a rule
  // whose work grows with them in step is judged alike on every size of
  // model.
  bool EvaluateRule(Id rule, const std::vector<const Population*>& extents, std::vector<Value>* outcomes, Diagnostic* error);
  // The value of an attribute of a model instance, as the rules see it
  // (derived ones computed, inverse ones collected); false with error when
  // it cannot be read.
  bool AttributeValue(const DXSdaiAppInstance& instance, Symbol name, Value* value, Diagnostic* error);
  // Set when the model stays as it is from one call of the entry points to
  // the next (a validation): the attribute values read and the results of
  // the functions called are then kept across the calls, not only within
  // one. A kept value or result counts the steps its working out took each
  // time it is reused: what a call counts is the same whatever was kept.
  void SetModelUnchanged(bool unchanged) { modelUnchanged_ = unchanged; }

 private:
  friend struct ProgramBuilder;
  struct NoProgram {};
  // An evaluator that folds nothing: the one that works the program out.
  Evaluator(const Tree& tree, uint64_t stepBudget, NoProgram);
  inline void Enter(const Expr& x);
  Value Eval(Id expr);
  Value Kept(Id expr, const Expr& x);
  // Eval of x once it is neither folded nor kept.
  inline Value Node(const Expr& x);
  // Eval without a copy when the value was worked out with the tree:
  // either the folded value itself or scratch holding the value.
  inline const Value& EvalRef(Id expr, Value& scratch);
  inline bool Folded(Id expr, const Value** value);
  inline bool FoldedEntry(uint32_t entry, const Value** value);
  // A value worked out before, reused: counts the steps and the nesting its
  // evaluation took, or is false when they would overrun the budget or the
  // nesting limit (the value is then worked out again, to fault where the
  // first evaluation would).
  inline bool ChargeReuse(uint64_t steps, int depth);
  Value QualifiedAttribute(const Expr& x);
  Value Other(const Expr& x);
  Value Unary(const Expr& x);
  Value Binary(const Expr& x);
  Value Logic(const Expr& x);
  Value Membership(const Expr& x);
  Value InTypeOf(const Expr& x, const Value& item, const Expr& call);
  Value Arithmetic(const Expr& x, const Value& a, const Value& b);
  Value Call(const Expr& x);
  // The arguments of a call of a built-in function, where the call keeps them.
  struct ArgList {
    Value* data;
    size_t count;
    size_t size() const { return count; }
    Value& operator[](size_t i) { return data[i]; }
    const Value* begin() const { return data; }
    const Value* end() const { return data + count; }
  };
  Value CallBuiltin(const Expr& x, ArgList args);
  Value Index(const Expr& x);
  Value IndexOf(const Expr& x, const Value& base, const Value& lo, const Value& hi);
  // An operand by reference: a variable of the code under way in its frame
  // (its step and nesting counted as Eval counts them), a folded value, or
  // scratch holding the value. A reference into the frame holds while no
  // code runs: the operands evaluated after it must be Simple.
  inline const Value& Operand(Id expr, Value& scratch);
  inline bool Simple(Id expr) const;
  // Eval for the arguments of a call: a variable copied from its frame.
  inline Value Argument(Id expr);
  Value Query(const Expr& x);
  Value Name(const Expr& x);
  Value PopulationValue(const Expr& x);
  bool DeclaredBound(const Value& v, bool upper, int64_t* out);
  Value RolesOf(const Expr& x, const Value& v);
  // expr evaluated with SELF bound to self in a frame of frameSize slots.
  Value EvalWithSelf(Id expr, const Value& self, uint32_t frameSize);
  // Entity values (eval_entities.cpp).
  Value Construct(const Expr& x, std::vector<Value>& args);
  Value Combine(const Expr& x, const Value& a, const Value& b);
  Value AttributeOf(const Expr& x, const Value& instance, Symbol name, const Ref& ref);
  Value TypeOf(const Expr& x, const Value& v);
  static bool TypeOfKey(const Value& v, std::string* key);
  bool SetAttribute(std::vector<EntityPart>& parts, Symbol name, const Ref& ref, Value value) const;
  Id TypeDeclNamed(std::string_view name);
  Value UsedIn(const Expr& x, const Value& target, const Value& role);
  struct Role;
  Role& RoleOf(const Expr& x, const Value& role);
  Logical InstanceMatches(const Expr& x, const Value& instance, const Value& entityValue);
  // Model instances (eval_instances.cpp).
  Value InstanceAttribute(const Expr& x, const Value& instance, Symbol name, const Ref& ref);
  Value ReadInstanceAttribute(const Expr& x, const Value& instance, Symbol name, const Ref& ref);
  Value DerivedValue(const Attribute& a, const Value& self);
  Id TreeEntityOf(const DXSdaiAppInstance& instance);
  void InstanceTypes(const DXSdaiAppInstance& instance, std::vector<std::string>& names, std::vector<bool>& member);
  // Statements (eval_statements.cpp).
  enum class Flow : uint8_t { kNext, kReturn, kEscape, kSkip };
  // copyBack: the VAR parameters' last values replace the arguments.
  Value CallAlgorithm(const Expr& x, Id algorithm, std::vector<Value>& args, bool copyBack);
  Value RunAlgorithm(const Expr& x, Id algorithm, std::vector<Value>& args, bool copyBack);
  Flow Run(Range body);
  // A function's body whose tail is kept (Program::tails).
  void RunKeepingTail(Range body, Id algorithm);
  Flow Exec(Id stmt);
  Flow ExecOther(const Stmt& s);
  Flow Repeat(const Stmt& s);
  void Assign(Id target, Value value);
  bool AppendInPlace(const Stmt& s);
  void CallProcedure(const Stmt& s);
  inline Value& Slot(const Expr& x);
  Value& OuterSlot(const Expr& x);
  inline bool SetSlot(const Expr& x) const;  // x names a variable declared a SET
  [[noreturn]] void Fault(const Expr& x, const std::string& message) const;
  [[noreturn]] void IntegerOverflow(const Expr& x) const;
  [[noreturn]] void Fault(const Stmt& s, const std::string& message) const;
  inline void Step(const Expr& x);
  inline void Step(const Stmt& s);
  // The faults of a spent budget and of too deep a nesting, out of the way
  // of the steps that do not fault.
  [[noreturn]] void BudgetFault(const Location& at) const;
  [[noreturn]] void DepthFault(const Location& at) const;
  // Vectors of values reused from one call to the next (frames, arguments).
  std::vector<Value>* TakeVector(size_t size);
  void GiveBack(std::vector<Value>* v);
  void Begin();

  const Tree& t_;
  std::shared_ptr<const Program> program_;
  // This evaluator's copies of the program's folded values (the evaluator
  // that works the program out reads the program's own).
  std::vector<Value> folded_;
  const uint32_t* special_ = nullptr;  // the program's, once it is made
  uint64_t budget_;
  uint64_t steps_ = 0;
  std::vector<Value>* frame_ = nullptr;
  Id owner_ = kNoId;  // the algorithm whose frame frame_ is
  // The calls under way, innermost last: a nested algorithm reads and
  // assigns its enclosing one's variables in the frame of that one's
  // nearest call.
  std::vector<std::pair<Id, std::vector<Value>*>> calls_;
  Value result_;      // what RETURN gave
  Value self_;
  const std::vector<const Population*>* extents_ = nullptr;  // a global rule's FOR populations
  std::vector<Value> extentValues_;                          // those made into aggregates, on first use
  uint32_t boundFrame_ = 0;  // the frame a bound expression is evaluated in: the largest of the entities'
  int depth_ = 0;
  int deepest_ = 0;  // the deepest depth_ reached, for the results kept
  bool modelUnchanged_ = false;
  std::vector<std::unique_ptr<std::vector<Value>>> spare_;
  std::vector<Id> entityBySymbol_;  // tree entity per symbol, made on first use
  std::vector<Id> typeBySymbol_;    // defined type per symbol, likewise
  // The empty aggregate most USEDINs and QUERYs give, shared (copied on
  // a change, as every shared aggregate is).
  Value empty_ = Value::Aggregate({});
  Value AggregateOf(std::vector<Value> items) { return items.empty() ? empty_ : Value::Aggregate(std::move(items)); }
  std::vector<Value> keyScratch_;
  std::vector<const DXSdaiAppInstance*> setScratch_;  // instances sorted, for the members a SET takes  // the key of a kept subexpression, as it is added
  std::vector<Role*> siteRoles_;    // per site (Program::site) of a USEDIN call, its role once found
  struct EntityTypes;
  std::unordered_map<const DXSdaiEntity*, std::unique_ptr<EntityTypes>> typeOfEntity_;  // TYPEOF of the entity's instances
  // TYPEOF of the other values, by what it depends on (TypeOfKey).
  std::unordered_map<std::string, Value> typeOfValue_;
  std::string typeOfKey_;
  struct Lookups;
  std::unique_ptr<Lookups> lookups_;  // what the evaluation looked up in the dictionary and the model
};

// The three-valued operators, for the evaluator and for its callers.
DXSDMSTEP_API Logical LogicalAnd(Logical a, Logical b);
DXSDMSTEP_API Logical LogicalOr(Logical a, Logical b);
DXSDMSTEP_API Logical LogicalXor(Logical a, Logical b);
DXSDMSTEP_API Logical LogicalNot(Logical a);
// EXPRESS's LIKE: \ escapes, @ a letter, ^ an upper-case letter, ! a
// lower-case one, # a digit, ? any character, & the rest of the text, $ a
// word (letters and digits), * any run of characters; others match
// themselves.
DXSDMSTEP_API bool LikeMatch(const std::string& text, const std::string& pattern);

}  // namespace express
