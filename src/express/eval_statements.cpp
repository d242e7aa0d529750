// Calls of the schema's functions and procedures, and the statements of
// their bodies.
#include <algorithm>

#include "express/eval_internal.h"

namespace express {

Value& Evaluator::OuterSlot(const Expr& x) {
  std::vector<Value>* frame = x.ref.decl == owner_ ? frame_ : nullptr;
  for (size_t i = calls_.size(); !frame && i-- > 0;)
    if (calls_[i].first == x.ref.decl) frame = calls_[i].second;
  if (!frame || x.ref.index >= frame->size()) Fault(x, "'" + t_.Name(x.name) + "' has no slot in the frame of this evaluation");
  return (*frame)[x.ref.index];
}

// x := x + e1 + e2 ...: the rules collect their results this way, and a
// copy of x's members per addition made that quadratic in their number. The
// additions are made one by one, in their order, on the variable itself;
// its members are appended to in place when nothing else refers to them.
bool Evaluator::AppendInPlace(const Stmt& s) {
  const Expr& target = t_.exprs[s.a];
  if (target.kind != ExprKind::kName || target.ref.kind != RefKind::kVariable) return false;
  constexpr int kMaxChain = 8;
  Id adds[kMaxChain];
  int n = 0;
  Id e = s.b;
  while (n < kMaxChain && t_.exprs[e].kind == ExprKind::kBinary && t_.exprs[e].op == Op::kAdd) {
    adds[n++] = e;
    e = t_.exprs[e].a;
  }
  const Expr& left = t_.exprs[e];
  if (n == 0 || left.kind != ExprKind::kName || left.ref.kind != RefKind::kVariable || left.ref.decl != target.ref.decl ||
      left.ref.index != target.ref.index)
    return false;
  Step(left);
  for (int k = n - 1; k >= 0; --k) {
    const Expr& add = t_.exprs[adds[k]];
    Step(add);
    const Value b = Eval(add.b);
    Value& slot = Slot(target);
    if (SetSlot(target) && slot.kind == ValueKind::kAggregate && !b.Indeterminate()) {
      // A SET takes each member once.
      if (!slot.shared.Unique()) slot = Value::Aggregate(slot.items());
      std::vector<Value>& items = slot.shared.MutableItems();
      // The sets the walks gather grow member by member: room for some at once.
      if (items.capacity() < 8) items.reserve(8);
      if (b.kind == ValueKind::kAggregate) {
        AddAllToSet(items, b.items(), setScratch_);
      } else {
        AddToSet(items, b);
      }
    } else if (slot.kind == ValueKind::kAggregate && !b.Indeterminate() && slot.shared.Unique()) {
      // This value is its members' only holder.
      std::vector<Value>& items = slot.shared.MutableItems();
      if (items.capacity() < 8) items.reserve(8);
      if (b.kind == ValueKind::kAggregate) items.insert(items.end(), b.items().begin(), b.items().end());
      else items.push_back(b);
    } else {
      slot = Arithmetic(add, slot, b);
    }
  }
  return true;
}

namespace {

using Instances = std::vector<const DXSdaiAppInstance*>;

void SortUnique(Instances& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// The members of set, all instances, that tested holds (sorted); false when
// a member is no instance.
bool MembersTested(const Value& set, const DXSdaiAppInstance* const* tested, size_t count, Instances* out) {
  out->clear();
  for (const Value& m : set.items()) {
    if (m.kind != ValueKind::kInstance) return false;
    if (std::binary_search(tested, tested + count, m.instance)) out->push_back(m.instance);
  }
  SortUnique(*out);
  return true;
}

}  // namespace

// A call of a pure function with simple arguments gives the result it gave
// before: nothing the function reads can have changed. The reuse counts the
// steps the first call took, and the call is made again when those would
// overrun the budget or the nesting limit, so that the outcome, faults
// included, is the one the call would give. A visited set (Program::visited)
// is no part of the key: a result holds for any set that answers the
// membership tests the call made as the set it was made with did, since the
// call then takes the same course.
Value Evaluator::CallAlgorithm(const Expr& x, Id algorithm, std::vector<Value>& args, bool copyBack) {
  uint64_t hash = algorithm;
  bool keyed = program_ && !copyBack && program_->pure[algorithm];
  const uint32_t visited = keyed ? program_->visited[algorithm] : kNoId;
  for (size_t i = 0; i < args.size() && keyed; ++i) {
    if (i == visited) {
      keyed = args[i].kind == ValueKind::kAggregate;
      for (size_t k = 0; keyed && k < args[i].items().size(); ++k) keyed = args[i].items()[k].kind == ValueKind::kInstance;
      continue;
    }
    keyed = KeyHash(args[i], &hash);
  }
  if (!keyed) return RunAlgorithm(x, algorithm, args, copyBack);
  ResultTable& results = lookups_->results;
  const size_t keyCount = args.size() - (visited != kNoId ? 1 : 0);
  Instances members;
  for (const ResultTable::Entry* r = results.Next(hash, nullptr); r; r = results.Next(hash, r)) {
    if (r->algorithm != algorithm || r->argCount != keyCount) continue;
    const Value* kept = results.Args(*r);
    bool same = true;
    for (size_t i = 0, k = 0; i < args.size() && same; ++i)
      if (i != visited) same = SameKey(kept[k++], args[i]);
    if (same && visited != kNoId) {
      same = MembersTested(args[visited], results.Tested(*r), r->testedCount, &members) && members.size() == r->memberCount &&
             std::equal(members.begin(), members.end(), results.Members(*r));
    }
    if (!same) continue;
    if (!ChargeReuse(r->steps, r->depth)) break;
    if (!lookups_->tests.empty()) {
      Instances& outer = lookups_->tests.back();
      outer.insert(outer.end(), results.Tested(*r), results.Tested(*r) + r->testedCount);
    }
    return r->value;
  }
  const uint64_t before = steps_;
  const int outerDeepest = deepest_;
  deepest_ = depth_;
  struct Tests {
    std::vector<Instances>& stack;
    bool on;
    ~Tests() {
      if (on) stack.pop_back();
    }
  };
  Instances tested;
  Value v;
  {
    if (visited != kNoId) lookups_->tests.emplace_back();
    Tests recording{lookups_->tests, visited != kNoId};
    v = RunAlgorithm(x, algorithm, args, copyBack);
    if (visited != kNoId) tested = std::move(lookups_->tests.back());
  }
  const int reached = deepest_ - depth_;
  deepest_ = std::max(outerDeepest, deepest_);
  if (visited != kNoId) {
    SortUnique(tested);
    if (!lookups_->tests.empty()) {
      Instances& outer = lookups_->tests.back();
      outer.insert(outer.end(), tested.begin(), tested.end());
    }
    MembersTested(args[visited], tested.data(), tested.size(), &members);
  }
  results.Add(hash, algorithm, args, visited, v, steps_ - before, reached, tested, members);
  return v;
}

Value Evaluator::RunAlgorithm(const Expr& x, Id algorithm, std::vector<Value>& args, bool copyBack) {
  const Algorithm& a = t_.algorithms[algorithm];
  if (args.size() != a.parameters.count)
    Fault(x, "'" + t_.Name(a.name) + "' takes " + std::to_string(a.parameters.count) + " arguments, found " + std::to_string(args.size()));
  if (depth_ > kMaxDepth) DepthFault(x.loc);
  struct Frame {
    Evaluator& e;
    std::vector<Value>* v;
    ~Frame() { e.GiveBack(v); }
  } held{*this, TakeVector(a.frameSize)};
  std::vector<Value>& frame = *held.v;
  for (uint32_t i = 0; i < a.parameters.count; ++i) frame[t_.variables[a.parameters.first + i].slot] = args[i];
  std::vector<Value>* savedFrame = frame_;
  const Id savedOwner = owner_;
  Value savedResult = std::move(result_);
  frame_ = &frame;
  owner_ = algorithm;
  result_ = Value{};
  calls_.emplace_back(algorithm, &frame);
  struct Restore {
    Evaluator& e;
    std::vector<Value>* frame;
    Id owner;
    ~Restore() {
      e.frame_ = frame;
      e.owner_ = owner;
      e.calls_.pop_back();
    }
  } restore{*this, savedFrame, savedOwner};
  ++depth_;
  if (depth_ > deepest_) deepest_ = depth_;
  struct Leave {
    int& d;
    ~Leave() { --d; }
  } leave{depth_};
  for (uint32_t i = 0; i < a.locals.count; ++i) {
    const Variable& v = t_.variables[a.locals.first + i];
    if (v.init != kNoId) frame[v.slot] = Eval(v.init);
  }
  // (A visited set's tests under way take in those of the code the call
  // runs: a kept tail would not give them.)
  if (!copyBack && program_ && !program_->tails.empty() && program_->tails[algorithm].start != kNoId && lookups_->tests.empty())
    RunKeepingTail(a.body, algorithm);
  else
    Run(a.body);
  // VAR parameters hand their last values back to the caller's variables.
  if (copyBack)
    for (uint32_t i = 0; i < a.parameters.count; ++i)
      if (t_.variables[a.parameters.first + i].var) args[i] = frame[t_.variables[a.parameters.first + i].slot];
  Value result = std::move(result_);
  result_ = std::move(savedResult);
  return result;
}

// The tail's outcome is kept as a call's result is: with the steps and the
// nesting its running took, counted again when it is reused.
void Evaluator::RunKeepingTail(Range body, Id algorithm) {
  const Program::Tail& tail = program_->tails[algorithm];
  if (Run(Range{body.first, tail.start}) != Flow::kNext) return;
  const Range rest{body.first + tail.start, body.count - tail.start};
  struct Key {
    Evaluator& e;
    std::vector<Value>* v;
    ~Key() { e.GiveBack(v); }
  } key{*this, TakeVector(0)};
  uint64_t hash = algorithm;
  for (uint32_t slot : tail.slots) {
    if (slot >= frame_->size() || !VariableKeyHash((*frame_)[slot], &hash)) {
      Run(rest);
      return;
    }
    key.v->push_back((*frame_)[slot]);
  }
  ResultTable& tails = lookups_->tails;
  for (const ResultTable::Entry* r = tails.Next(hash, nullptr); r; r = tails.Next(hash, r)) {
    if (r->algorithm != algorithm || r->argCount != key.v->size()) continue;
    const Value* kept = tails.Args(*r);
    bool same = true;
    for (size_t i = 0; i < key.v->size() && same; ++i) same = SameVariableKey(kept[i], (*key.v)[i]);
    if (!same) continue;
    if (!ChargeReuse(r->steps, r->depth)) break;
    result_ = r->value;
    return;
  }
  const uint64_t before = steps_;
  const int outerDeepest = deepest_;
  deepest_ = depth_;
  Run(rest);
  const int reached = deepest_ - depth_;
  deepest_ = std::max(outerDeepest, deepest_);
  tails.Add(hash, algorithm, *key.v, kNoId, result_, steps_ - before, reached, Instances{}, Instances{});
}

Evaluator::Flow Evaluator::Run(Range body) {
  for (uint32_t i = 0; i < body.count; ++i) {
    const Flow f = Exec(t_.lists[body.first + i]);
    if (f != Flow::kNext) return f;
  }
  return Flow::kNext;
}

Evaluator::Flow Evaluator::Exec(Id id) {
  if (id == kNoId) return Flow::kNext;
  const Stmt& s = t_.stmts[id];
  Step(s);
  switch (s.kind) {
    case StmtKind::kNull: return Flow::kNext;
    case StmtKind::kEscape: return Flow::kEscape;
    case StmtKind::kSkip: return Flow::kSkip;
    case StmtKind::kReturn:
      result_ = s.a == kNoId ? Value{} : Eval(s.a);
      return Flow::kReturn;
    case StmtKind::kAssign: {
      // Only x := x + e ... appends in place.
      const Expr& value = t_.exprs[s.b];
      if (value.kind == ExprKind::kBinary && value.op == Op::kAdd && AppendInPlace(s)) return Flow::kNext;
      const Expr& target = t_.exprs[s.a];
      if (target.kind == ExprKind::kName && target.ref.kind == RefKind::kVariable && !SetSlot(target)) {
        // A variable that is no SET takes the value as it is.
        Value v = Eval(s.b);
        Slot(target) = std::move(v);
        return Flow::kNext;
      }
      Assign(s.a, Eval(s.b));
      return Flow::kNext;
    }
    case StmtKind::kCompound: return Run(s.body);
    case StmtKind::kIf: {
      const Value c = Eval(s.a);
      if (!c.Indeterminate() && c.kind != ValueKind::kLogical) Fault(t_.exprs[s.a], std::string("expected a LOGICAL condition, found ") + KindName(c.kind));
      // UNKNOWN and ? take the ELSE branch: only TRUE takes THEN.
      return c.kind == ValueKind::kLogical && c.logical == Logical::kTrue ? Run(s.body) : Run(s.alt);
    }
    case StmtKind::kRepeat: return Repeat(s);
    default: return ExecOther(s);
  }
}

// The statements Exec does not take itself, with their step counted.
Evaluator::Flow Evaluator::ExecOther(const Stmt& s) {
  switch (s.kind) {
    case StmtKind::kCase: {
      const Value selector = Eval(s.a);
      for (uint32_t i = 0; i < s.list.count; ++i) {
        const CaseAction& action = t_.caseActions[t_.lists[s.list.first + i]];
        for (uint32_t k = 0; k < action.labels.count; ++k)
          if (Equal(selector, Eval(t_.lists[action.labels.first + k])) == Logical::kTrue) return Exec(action.stmt);
      }
      return Exec(s.b);
    }
    case StmtKind::kAlias: {
      // The alias holds the value it stands for; assignments to it stay in it.
      if (s.ref.index >= frame_->size()) Fault(s, "the alias has no slot in this frame");
      (*frame_)[s.ref.index] = Eval(s.a);
      return Run(s.body);
    }
    case StmtKind::kCall:
      CallProcedure(s);
      return Flow::kNext;
    default: return Flow::kNext;
  }
}

Evaluator::Flow Evaluator::Repeat(const Stmt& s) {
  bool counted = s.name != kNoSymbol;
  int64_t i = 0, to = 0, by = 1;
  if (counted) {
    const Value from = Eval(s.a), upto = Eval(s.b), step = s.c == kNoId ? Value::Integer(1) : Eval(s.c);
    // An indeterminate bound runs the loop no times.
    if (from.Indeterminate() || upto.Indeterminate() || step.Indeterminate()) return Flow::kNext;
    if (from.kind != ValueKind::kInteger || upto.kind != ValueKind::kInteger || step.kind != ValueKind::kInteger)
      Fault(s, "expected INTEGER bounds and increment of REPEAT");
    if (step.integer == 0) Fault(s, "expected an increment of REPEAT other than 0");
    i = from.integer;
    to = upto.integer;
    by = step.integer;
    if (s.ref.index >= frame_->size()) Fault(s, "the loop variable has no slot in this frame");
  }
  for (;;) {
    if (counted) {
      if (by > 0 ? i > to : i < to) return Flow::kNext;
      (*frame_)[s.ref.index] = Value::Integer(i);
    }
    if (s.d != kNoId) {
      const Value w = Eval(s.d);
      if (!(w.kind == ValueKind::kLogical && w.logical == Logical::kTrue)) return Flow::kNext;
    }
    const Flow f = Run(s.body);
    if (f == Flow::kReturn) return f;
    if (f == Flow::kEscape) return Flow::kNext;
    if (s.e != kNoId) {
      const Value u = Eval(s.e);
      if (u.kind == ValueKind::kLogical && u.logical == Logical::kTrue) return Flow::kNext;
    }
    // A next value beyond 64 bits is beyond the bound too.
    if (counted && __builtin_add_overflow(i, by, &i)) return Flow::kNext;
    Step(s);
  }
}

void AddToSet(std::vector<Value>& items, const Value& v) {
  if (v.kind == ValueKind::kInstance) {
    for (const Value& m : items)
      if (m.kind == ValueKind::kInstance && m.instance == v.instance) return;
  } else {
    for (const Value& m : items)
      if (Equal(m, v) == Logical::kTrue) return;
  }
  items.push_back(v);
}

namespace {
// Below this many comparisons one by one, AddToSet's way is the quicker.
constexpr size_t kSortedAbove = 64;
}  // namespace

// An instance equals only the same instance: the sorted list answers for
// those; other values are compared one by one as AddToSet compares them.
void AddAllToSet(std::vector<Value>& items, const std::vector<Value>& from, std::vector<const DXSdaiAppInstance*>& scratch) {
  if (items.size() * from.size() <= kSortedAbove) {
    for (const Value& v : from) AddToSet(items, v);
    return;
  }
  std::vector<const DXSdaiAppInstance*>& sorted = scratch;
  sorted.clear();
  for (const Value& m : items)
    if (m.kind == ValueKind::kInstance) sorted.push_back(m.instance);
  std::sort(sorted.begin(), sorted.end());
  for (const Value& v : from) {
    if (v.kind != ValueKind::kInstance) {
      AddToSet(items, v);
      continue;
    }
    const auto at = std::lower_bound(sorted.begin(), sorted.end(), v.instance);
    if (at != sorted.end() && *at == v.instance) continue;
    sorted.insert(at, v.instance);
    items.push_back(v);
  }
}

bool HasRepeats(const std::vector<Value>& items, std::vector<const DXSdaiAppInstance*>& scratch) {
  bool instances = true;
  for (const Value& m : items) instances = instances && m.kind == ValueKind::kInstance;
  if (instances && items.size() * items.size() > kSortedAbove) {
    scratch.clear();
    for (const Value& m : items) scratch.push_back(m.instance);
    std::sort(scratch.begin(), scratch.end());
    return std::adjacent_find(scratch.begin(), scratch.end()) != scratch.end();
  }
  for (size_t i = 1; i < items.size(); ++i) {
    const Value& v = items[i];
    for (size_t k = 0; k < i; ++k) {
      const Value& m = items[k];
      if (v.kind == ValueKind::kInstance ? m.kind == ValueKind::kInstance && m.instance == v.instance : Equal(m, v) == Logical::kTrue)
        return true;
    }
  }
  return false;
}

void Evaluator::Assign(Id target, Value value) {
  const Expr& x = t_.exprs[target];
  if (x.kind == ExprKind::kName) {
    if (SetSlot(x) && value.kind == ValueKind::kAggregate && value.items().size() > 1 && HasRepeats(value.items(), setScratch_)) {
      std::vector<Value> members;
      members.reserve(value.items().size());
      for (const Value& m : value.items()) AddToSet(members, m);
      if (members.size() != value.items().size()) value = Value::Aggregate(std::move(members));
    }
    Slot(x) = std::move(value);
    return;
  }
  if (x.kind == ExprKind::kIndex) {
    const Value base = Eval(x.a);
    const Value index = Eval(x.b);
    if (base.kind != ValueKind::kAggregate || index.kind != ValueKind::kInteger) Fault(x, "expected an aggregate and an INTEGER index to assign to");
    if (index.integer < 1 || index.integer > static_cast<int64_t>(base.items().size())) Fault(x, "expected an index inside the aggregate");
    std::vector<Value> items = base.items();
    items[static_cast<size_t>(index.integer - 1)] = std::move(value);
    Assign(x.a, Value::Aggregate(std::move(items)));
    return;
  }
  if (x.kind == ExprKind::kGroup) {
    // v\entity.attr := e: the group qualifier only tells which attribute.
    Assign(x.a, std::move(value));
    return;
  }
  if (x.kind == ExprKind::kAttribute) {
    // An attribute of an entity value the algorithm built (v.attr := e):
    // the value is copied with the attribute changed. Instances of the
    // model are not changed by rules.
    const Value base = Eval(x.a);
    if (base.kind != ValueKind::kEntity) Fault(x, std::string("expected an entity value to assign ." + t_.Name(x.name) + " of, found ") + KindName(base.kind));
    std::vector<EntityPart> parts = base.parts();
    if (!SetAttribute(parts, x.name, x.ref, std::move(value))) Fault(x, "the entity value has no attribute '" + t_.Name(x.name) + "'");
    Assign(x.a, Value::Entity(std::move(parts)));
    return;
  }
  Fault(x, "expected a variable, an indexed member or an attribute to assign to");
}

void Evaluator::CallProcedure(const Stmt& s) {
  std::vector<Value> args;
  for (uint32_t i = 0; i < s.list.count; ++i) args.push_back(Eval(t_.lists[s.list.first + i]));
  if (s.ref.kind == RefKind::kBuiltinProcedure) {
    const bool insert = static_cast<express::Builtin>(s.ref.index) == express::Builtin::kInsert;
    if (args.size() != (insert ? 3u : 2u)) Fault(s, std::string(insert ? "INSERT takes 3" : "REMOVE takes 2") + " arguments");
    if (args[0].kind != ValueKind::kAggregate) Fault(s, "expected a LIST variable as the first argument");
    const Value& pos = args[insert ? 2 : 1];
    if (pos.kind != ValueKind::kInteger) Fault(s, "expected an INTEGER position");
    std::vector<Value> items = args[0].items();
    const int64_t n = static_cast<int64_t>(items.size());
    // INSERT puts the element after position p (0: first); REMOVE takes position p out.
    if (insert) {
      if (pos.integer < 0 || pos.integer > n) Fault(s, "expected a position from 0 to " + std::to_string(n));
      items.insert(items.begin() + pos.integer, args[1]);
    } else {
      if (pos.integer < 1 || pos.integer > n) Fault(s, "expected a position from 1 to " + std::to_string(n));
      items.erase(items.begin() + (pos.integer - 1));
    }
    Assign(t_.lists[s.list.first], Value::Aggregate(std::move(items)));
    return;
  }
  if (s.ref.kind != RefKind::kProcedure) Fault(s, "calls of '" + t_.Name(s.name) + "' are not evaluated yet");
  const Algorithm& p = t_.algorithms[s.ref.decl];
  Expr call;
  call.loc = s.loc;
  CallAlgorithm(call, s.ref.decl, args, true);
  for (uint32_t i = 0; i < p.parameters.count && i < s.list.count; ++i)
    if (t_.variables[p.parameters.first + i].var) Assign(t_.lists[s.list.first + i], args[i]);
}

}  // namespace express
