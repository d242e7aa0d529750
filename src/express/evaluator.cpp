/*
 * Works out the value of EXPRESS expressions by walking the syntax tree, with three-valued truth
 * and ? carried through most operations. Eval takes a folded value or a kept result where the
 * program has one, and otherwise hands the expression to Node, which counts the step and the
 * nesting and picks the handler by kind. Handlers fetch operands back through Eval, EvalRef or
 * Operand, so the recursion follows the tree. The frame, SELF, the counters and the lookups are
 * state of the evaluator that handlers share; Begin resets the counters before a top evaluation.
 * Errors are thrown as EvalFault, and Evaluate turns them into a Diagnostic.
 */
#include "express/evaluator.h"
#include "express/eval_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace express {

// The names carry their article because they are put straight after "found " in fault messages.
const char* KindName(ValueKind k) {
  switch (k) {
    case ValueKind::kIndeterminate: return "?";
    case ValueKind::kInteger: return "an INTEGER";
    case ValueKind::kReal: return "a REAL";
    case ValueKind::kLogical: return "a LOGICAL";
    case ValueKind::kString: return "a STRING";
    case ValueKind::kBinary: return "a BINARY";
    case ValueKind::kEnum: return "an enumeration item";
    case ValueKind::kAggregate: return "an aggregate";
    case ValueKind::kEntity: return "an entity value";
    case ValueKind::kInstance: return "an instance";
  }
  return "a value";
}

namespace {

// -1, 0 or 1; 2 when the values have no order between them.
int Order(const Value& a, const Value& b) {
  // Two INTEGERs are compared as integers, because a double holds 53 bits of precision:
  // 9007199254740993 and 9007199254740992 would come out equal as REALs. A mixed pair is compared
  // as REALs, so 2 and 2.0 give 0.
  if (a.Numeric() && b.Numeric()) {
    if (a.kind == ValueKind::kInteger && b.kind == ValueKind::kInteger)
      return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
    const double x = a.AsReal(), y = b.AsReal();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  // Past the numbers, values of different kinds have no order. What a caller makes of the 2
  // differs: Equal turns it into FALSE, while the comparison operators and intervals fault.
  if (a.kind != b.kind) return 2;
  switch (a.kind) {
    case ValueKind::kString: case ValueKind::kBinary: {
      // compare may return any negative or positive number. It is cut down to -1, 0 or 1, as a raw
      // 2 would be read as "no order".
      const int c = a.text().compare(b.text());
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    case ValueKind::kLogical:
      return a.logical < b.logical ? -1 : a.logical > b.logical ? 1 : 0;
    case ValueKind::kEnum:
      // Items read from the model carry their name only: no type, no position.
      if (a.type == b.type && a.type != kNoId) return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
      // Without a common type the name is all there is to go by: the same name is equal, and
      // different names have no order, so < between them faults.
      return a.text() == b.text() ? 0 : 2;
    default:
      return 2;
  }
}

}  // namespace

// Value equality: TRUE, FALSE, or UNKNOWN when an indeterminate value takes part.
Logical Equal(const Value& a, const Value& b) {
  // This test comes first: ? against anything, another ? included, is UNKNOWN, and the kinds are
  // not looked at.
  if (a.Indeterminate() || b.Indeterminate()) return Logical::kUnknown;
  // Instances are equal by identity alone. An instance against an entity value is FALSE here; for
  // = and <> Binary takes that pair out beforehand and compares attributes with InstanceMatches.
  if (a.kind == ValueKind::kInstance || b.kind == ValueKind::kInstance)
    return a.kind == b.kind && a.instance == b.instance ? Logical::kTrue : Logical::kFalse;
  if (a.kind == ValueKind::kEntity && b.kind == ValueKind::kEntity) {
    if (a.shared == b.shared) return Logical::kTrue;
    if (a.parts().size() != b.parts().size()) return Logical::kFalse;
    // The attributes are joined by AND, so an UNKNOWN one does not hide a later FALSE: (?, 1)
    // against (5, 2) gives UNKNOWN, then FALSE, and the values differ. That is why the loop goes
    // on after an UNKNOWN.
    Logical all = Logical::kTrue;
    for (size_t i = 0; i < a.parts().size(); ++i) {
      const EntityPart &x = a.parts()[i], &y = b.parts()[i];
      if (x.entity != y.entity || x.values.size() != y.values.size()) return Logical::kFalse;
      for (size_t k = 0; k < x.values.size(); ++k) all = LogicalAnd(all, Equal(x.values[k], y.values[k]));
    }
    return all;
  }
  if (a.kind == ValueKind::kAggregate && b.kind == ValueKind::kAggregate) {
    // The sizes decide before a member is looked at: [1, ?] against [1] is FALSE, not UNKNOWN.
    if (a.items().size() != b.items().size()) return Logical::kFalse;
    Logical all = Logical::kTrue;
    for (size_t i = 0; i < a.items().size(); ++i) all = LogicalAnd(all, Equal(a.items()[i], b.items()[i]));
    return all;
  }
  // Values with no order between them are simply not equal, so 'a' = 1 is FALSE and no fault.
  const int o = Order(a, b);
  return o == 0 ? Logical::kTrue : Logical::kFalse;
}

// The delegated constructor leaves the evaluator without a program; the program is fetched only
// then. special_ is set last and points into the program's own table, so it is good only while
// program_ holds that program.
Evaluator::Evaluator(const Tree& tree, uint64_t stepBudget) : Evaluator(tree, stepBudget, NoProgram{}) {
  program_ = ProgramOf(tree);
  // The program is every thread's: its values are copied, not shared.
  folded_.reserve(program_->values.size());
  // The copies keep the order of program_->values, so one index finds a value in either list.
  for (const Program::Folded& f : program_->values) folded_.push_back(DeepCopy(f.value));
  special_ = program_->special.data();
}

Evaluator::Evaluator(const Tree& tree, uint64_t stepBudget, NoProgram)
    : t_(tree), budget_(stepBudget), lookups_(std::make_unique<Lookups>()) {}

Evaluator::~Evaluator() = default;

// The counters and the population aggregates start afresh each time. The kept results outlive an
// evaluation only while modelUnchanged_ is set, as they were worked out from attributes of the
// model and would be stale after a change.
void Evaluator::Begin() {
  steps_ = 0;
  depth_ = 0;
  deepest_ = 0;
  extentValues_.clear();
  if (modelUnchanged_) return;
  if (!lookups_->values.empty()) lookups_->values.clear();
  if (!lookups_->results.Empty()) lookups_->results.Clear();
  if (!lookups_->memos.Empty()) lookups_->memos.Clear();
  if (!lookups_->tails.Empty()) lookups_->tails.Clear();
  if (!lookups_->operations.empty()) lookups_->operations.clear();
}

// Gives a vector of size values that are all ?, whether new or reused, because GiveBack empties a
// vector before storing it. The caller owns the pointer until it passes it to GiveBack.
std::vector<Value>* Evaluator::TakeVector(size_t size) {
  if (spare_.empty()) return new std::vector<Value>(size);
  std::vector<Value>* v = spare_.back().release();
  spare_.pop_back();
  v->resize(size);
  return v;
}

// Clearing drops the values, and with them their holds on shared parts, but keeps the capacity,
// which is what makes the vector worth reusing. The pointer belongs to spare_ from here on.
void Evaluator::GiveBack(std::vector<Value>* v) {
  v->clear();
  spare_.emplace_back(v);
}

// Mixes v into *hash, so a list of values is hashed by calling this on each in turn, and their
// order counts. Returns false and leaves *hash as it was for aggregates and entity values, which
// cannot be part of a key. Whatever SameKey calls the same must hash alike here.
bool KeyHash(const Value& v, uint64_t* hash) {
  uint64_t h = static_cast<uint64_t>(v.kind) * 0x100000001B3ull ^ v.type;
  switch (v.kind) {
    case ValueKind::kIndeterminate: break;
    case ValueKind::kInteger: h ^= static_cast<uint64_t>(v.integer) * 0x9E3779B97F4A7C15ull; break;
    case ValueKind::kReal: h ^= std::hash<double>()(v.real); break;
    case ValueKind::kLogical: h ^= static_cast<uint64_t>(v.logical) << 7; break;
    case ValueKind::kString: case ValueKind::kBinary: case ValueKind::kEnum: h ^= std::hash<std::string>()(v.text()); break;
    case ValueKind::kInstance: h ^= std::hash<const void*>()(v.instance); break;
    default: return false;
  }
  *hash = *hash * 0x100000001B3ull ^ h;
  return true;
}

// Stricter than Equal, since a kept result may only be given again for values that cannot be told
// apart: INTEGER 1 and REAL 1.0 are different keys, although 1 = 1.0 is TRUE, and ? matches ?.
bool SameKey(const Value& a, const Value& b) {
  if (a.kind != b.kind || a.type != b.type) return false;
  switch (a.kind) {
    case ValueKind::kIndeterminate: return true;
    case ValueKind::kInteger: return a.integer == b.integer;
    // Compared by bits: a NaN matches itself, and 0.0 and -0.0 stay apart, as they can lead to
    // different results: ATAN(0.0, x) is 0 for the one and pi for the other.
    case ValueKind::kReal: return std::memcmp(&a.real, &b.real, sizeof a.real) == 0;
    case ValueKind::kLogical: return a.logical == b.logical;
    case ValueKind::kString: case ValueKind::kBinary: return a.text() == b.text();
    case ValueKind::kEnum: return a.integer == b.integer && a.text() == b.text();
    case ValueKind::kInstance: return a.instance == b.instance;
    default: return false;
  }
}

// KeyHash widened by one level: an aggregate can be a key when each of its members can, so one
// nested in another is turned down. When a member fails, *hash has already been changed, and the
// caller must drop it.
bool VariableKeyHash(const Value& v, uint64_t* hash) {
  if (v.kind != ValueKind::kAggregate) return KeyHash(v, hash);
  // The bounds of a declared aggregate depend on the instance that holds it, which the members do
  // not show, so it is no key.
  if (v.declared != kNoId) return false;
  *hash = (*hash * 0x100000001B3ull ^ v.type) * 0x100000001B3ull ^ (v.items().size() + 0x5bd1e995);
  for (const Value& m : v.items())
    if (!KeyHash(m, hash)) return false;
  return true;
}

// The counterpart of VariableKeyHash. The holding instance is not compared; it matters for
// declared aggregates only, and the hash turns those away.
bool SameVariableKey(const Value& a, const Value& b) {
  if (a.kind != ValueKind::kAggregate) return SameKey(a, b);
  if (b.kind != ValueKind::kAggregate || a.type != b.type || a.declared != b.declared) return false;
  // One shared part means the same members, so they need not be gone through.
  if (a.shared == b.shared) return true;
  const std::vector<Value>& x = a.items();
  const std::vector<Value>& y = b.items();
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i)
    if (!SameKey(x[i], y[i])) return false;
  return true;
}

// Throws, so it does not come back: the handlers rely on this and go on after a check as if it had
// passed, or end a switch with it in place of a return.
void Evaluator::Fault(const Expr& x, const std::string& message) const { throw EvalFault{x.loc, message}; }

void Evaluator::IntegerOverflow(const Expr& x) const { Fault(x, "an INTEGER result beyond 64 bits"); }
void Evaluator::Fault(const Stmt& s, const std::string& message) const { throw EvalFault{s.loc, message}; }

void Evaluator::BudgetFault(const Location& at) const {
  throw EvalFault{at, "the evaluation took more than its budget of " + std::to_string(budget_) + " steps"};
}

void Evaluator::DepthFault(const Location& at) const {
  throw EvalFault{at, "the evaluation nests deeper than " + std::to_string(kMaxDepth) + " levels"};
}

// Runs one expression on the caller's frame, which must live through the call and is written to by
// QUERY variables. On a fault *value stays as it was, because the assignment is not reached, and
// error may be null. Exceptions other than EvalFault pass through. SELF is not set here: it is
// whatever self_ holds.
bool Evaluator::Evaluate(Id expr, std::vector<Value>& frame, Value* value, Diagnostic* error) {
  frame_ = &frame;
  // kNoId says that no algorithm is running: variables are then found in the frame only when their
  // ref names no algorithm either.
  owner_ = kNoId;
  Begin();
  try {
    *value = Eval(expr);
    return true;
  } catch (const EvalFault& f) {
    if (error) *error = Diagnostic{t_.source, f.loc, f.message};
    return false;
  }
}


// Inline in Eval: the step of every expression goes through it.
[[gnu::always_inline]] inline Value Evaluator::Node(const Expr& x) {
  Enter(x);
  // The guard takes the level back on each return and also when a fault is thrown from a handler,
  // so depth_ tells the nesting of the expressions under way.
  struct Leave {
    int& d;
    ~Leave() { --d; }
  } leave{depth_};
  switch (x.kind) {
    case ExprKind::kName:
      if (x.ref.kind == RefKind::kVariable) return Slot(x);
      return Name(x);
    case ExprKind::kInteger: return Value::Integer(x.integer);
    case ExprKind::kLogical:
      // The numbers of the literal are not those of the Logical enum, where UNKNOWN is 1 and TRUE
      // is 2, so a cast would turn TRUE into UNKNOWN.
      return Value::Truth(x.integer == 0 ? Logical::kFalse : x.integer == 1 ? Logical::kTrue : Logical::kUnknown);
    case ExprKind::kSelf: return self_;
    case ExprKind::kUnary: return Unary(x);
    case ExprKind::kBinary:
      if (x.op == Op::kAnd || x.op == Op::kOr || x.op == Op::kXor) return Logic(x);
      return x.op == Op::kIn ? Membership(x) : Binary(x);
    case ExprKind::kCall: return Call(x);
    case ExprKind::kIndex: case ExprKind::kSlice: return Index(x);
    case ExprKind::kQuery: return Query(x);
    case ExprKind::kAttribute: return QualifiedAttribute(x);
    default: return Other(x);
  }
}

// Eval by reference: a folded value as it is kept, else scratch holding the
// value; Node inline, as every operand goes through here.
inline const Value& Evaluator::EvalRef(Id id, Value& scratch) {
  // The result is a reference to a folded value or to scratch, not to a slot of the frame. It
  // lasts as long as scratch does, so each operand needs a scratch of its own: with one for both,
  // the second operand would overwrite the first.
  const Value* folded;
  if (special_) {
    // special_ has one entry for each expression: kNoId for an ordinary one, a number below
    // kMemoBase for a folded one, and kMemoBase or more for one whose results are kept. If
    // FoldedEntry turns a folded one down, it is evaluated like an ordinary one.
    const uint32_t s = special_[id];
    if (s == kNoId) {
      scratch = Node(t_.exprs[id]);
      return scratch;
    }
    if (s < Program::kMemoBase && FoldedEntry(s, &folded)) return *folded;
    scratch = s < Program::kMemoBase ? Node(t_.exprs[id]) : Kept(id, t_.exprs[id]);
    return scratch;
  }
  if (Folded(id, &folded)) return *folded;
  scratch = Eval(id);
  return scratch;
}

inline const Value& Evaluator::Operand(Id id, Value& scratch) {
  // Like EvalRef, but a variable of the running algorithm is given as its slot in the frame,
  // without a copy. The caller must be done with the reference before anything can assign to the
  // slot or resize the frame.
  const Expr& e = t_.exprs[id];
  // (A variable is never folded.)
  const bool variable = e.kind == ExprKind::kName && e.ref.kind == RefKind::kVariable && e.ref.decl == owner_ && frame_ &&
                        e.ref.index < frame_->size();
  // INTEGER literals are not folded: they cost nothing to make again.
  if (variable || e.kind == ExprKind::kInteger) {
    // A leaf taken here skips Node, so its step and its level are counted by hand; otherwise the
    // budget and the kept nesting depths would depend on the path taken. At depth_ 4 the leaf
    // stands on level 5. depth_ itself is not raised, as nothing runs below a leaf.
    Step(e);
    if (depth_ + 1 > kMaxDepth) DepthFault(e.loc);
    if (depth_ + 1 > deepest_) deepest_ = depth_ + 1;
    if (variable) return (*frame_)[e.ref.index];
    scratch = Value::Integer(e.integer);
    return scratch;
  }
  return EvalRef(id, scratch);
}

Value Evaluator::Eval(Id id) {
  if (special_) {
    // One look for the expressions that are neither folded nor kept.
    const uint32_t s = special_[id];
    // kNoId has to be set aside before the comparison with kMemoBase, which only tells kept
    // expressions from folded ones. A folded value that Folded turns down falls through to Node.
    if (s != kNoId) {
      if (s >= Program::kMemoBase) return Kept(id, t_.exprs[id]);
      const Value* folded;
      if (Folded(id, &folded)) return *folded;
    }
  } else {
    // The evaluator that works the program out.
    const Value* folded;
    if (Folded(id, &folded)) return *folded;
  }
  return Node(t_.exprs[id]);
}

// A kept subexpression (Program::memo) gives the value it gave for the same
// values of the parameters it reads, and counts the steps and the nesting
// its evaluation took, as a kept function result does; the instances that
// visited sets' tests asked about in it are handed on again too.
Value Evaluator::Kept(Id id, const Expr& x) {
  // Reached only through special_, so program_ is set and has a memo for this expression.
  const Program::Memo& m = program_->memos[program_->memo[id]];
  // The slots of the memo are positions in the frame of one algorithm. With another one running,
  // or without a frame, they would name other variables, so the expression is evaluated without
  // keeping.
  if (owner_ != m.algorithm || !frame_) return Node(x);
  // The hash starts from the expression's id, so different expressions with the same parameter
  // values spread out. Hashes can still collide, which is why the id, the count and the values are
  // all compared below. A parameter that cannot be hashed, such as an aggregate, means plain
  // evaluation.
  uint64_t hash = id;
  for (uint32_t slot : m.slots)
    if (slot >= frame_->size() || !KeyHash((*frame_)[slot], &hash)) return Node(x);
  ResultTable& kept = lookups_->memos;
  for (const ResultTable::Entry* r = kept.Next(hash, nullptr); r; r = kept.Next(hash, r)) {
    if (r->algorithm != id || r->argCount != m.slots.size()) continue;
    const Value* args = kept.Args(*r);
    bool same = true;
    for (size_t k = 0; k < m.slots.size() && same; ++k) same = SameKey(args[k], (*frame_)[m.slots[k]]);
    if (!same) continue;
    // Reuse must cost what the evaluation cost. When ChargeReuse says no, the search ends and the
    // expression is evaluated anew instead of giving the kept value.
    if (!ChargeReuse(r->steps, r->depth)) break;
    if (!lookups_->tests.empty()) {
      std::vector<const DXSdaiAppInstance*>& outer = lookups_->tests.back();
      outer.insert(outer.end(), kept.Tested(*r), kept.Tested(*r) + r->testedCount);
    }
    return r->value;
  }
  const uint64_t before = steps_;
  // deepest_ is lowered to the present level so that it measures this expression alone, and is put
  // back to the larger of the two afterwards. With depth_ 10, an outer deepest_ of 40 and an
  // evaluation that gets to level 13, reached is 3 and deepest_ ends at 40 again.
  const int outerDeepest = deepest_;
  deepest_ = depth_;
  // Pops the list on a fault as well. Begin does not clear tests, so a list left behind would
  // collect the instances of later evaluations.
  struct Tests {
    std::vector<std::vector<const DXSdaiAppInstance*>>& stack;
    ~Tests() { stack.pop_back(); }
  };
  std::vector<const DXSdaiAppInstance*> tested;
  Value v;
  {
    // The new list on top is the one Membership records into while x is evaluated.
    lookups_->tests.emplace_back();
    Tests recording{lookups_->tests};
    v = Node(x);
    // The list is moved out inside the block, because the guard pops it at the closing brace.
    tested = std::move(lookups_->tests.back());
  }
  const int reached = deepest_ - depth_;
  deepest_ = std::max(outerDeepest, deepest_);
  // An instance asked about many times is stored once. Sorting is only there to bring the
  // duplicates together; the order of the pointers has no meaning.
  std::sort(tested.begin(), tested.end());
  tested.erase(std::unique(tested.begin(), tested.end()), tested.end());
  // This stands after the pop, so back() is now the list of the enclosing evaluation, whose result
  // rests on the same tests.
  if (!lookups_->tests.empty()) {
    std::vector<const DXSdaiAppInstance*>& outer = lookups_->tests.back();
    outer.insert(outer.end(), tested.begin(), tested.end());
  }
  // The parameters are not assigned: the frame holds the values it was keyed by.
  keyScratch_.clear();
  for (uint32_t slot : m.slots) keyScratch_.push_back((*frame_)[slot]);
  // Reached only when Node gave a value: an evaluation that faults is not kept and faults again
  // the next time.
  kept.Add(hash, id, keyScratch_, kNoId, v, steps_ - before, reached, tested, {});
  return v;
}


Value Evaluator::QualifiedAttribute(const Expr& x) {
  // An enumeration item written with its type, as in colour.red, has the shape of an attribute
  // access but no instance to evaluate.
  if (x.ref.kind == RefKind::kEnumItem) return Name(x);
  // The instance at hand: reading its attribute runs no code of this frame.
  Value scratch;
  const Value& instance = Operand(x.a, scratch);
  if (instance.Indeterminate()) return Value{};
  return AttributeOf(x, instance, x.name, x.ref);
}

// The expressions Eval does not take itself, with their step and nesting
// level counted.
Value Evaluator::Other(const Expr& x) {
  switch (x.kind) {
    case ExprKind::kReal: return Value::Real(x.real);
    case ExprKind::kString: return Value::String(t_.strings[x.text]);
    case ExprKind::kBinaryLiteral: return Value::Binary(t_.strings[x.text]);
    case ExprKind::kConstE: return Value::Real(std::exp(1.0));
    case ExprKind::kPi: return Value::Real(std::acos(-1.0));
    case ExprKind::kIndeterminate: return Value{};
    case ExprKind::kGroup:
      // The group qualifier names the part an attribute is taken from; the
      // attribute's ref already tells which.
      return Eval(x.a);
    // Members stand one after the other in t_.lists, starting at list.first. A repeated member
    // holds its item in a and its count in b: [7:3, 1] gives [7, 7, 7, 1]. The item is evaluated
    // once and copied, and a count of 0 adds nothing.
    case ExprKind::kAggregate: {
      std::vector<Value> items;
      for (uint32_t i = 0; i < x.list.count; ++i) {
        const Expr& e = t_.exprs[t_.lists[x.list.first + i]];
        if (e.kind != ExprKind::kRepeated) {
          items.push_back(Eval(t_.lists[x.list.first + i]));
          continue;
        }
        const Value v = Eval(e.a);
        const Value n = Eval(e.b);
        if (n.kind != ValueKind::kInteger) Fault(e, "expected an INTEGER repetition count");
        // The ceiling bounds what a single count can make the list grow by, and each repetition
        // costs a step besides, so the budget also covers lists with several of them.
        if (n.integer < 0 || n.integer > 1000000) Fault(e, "expected a repetition count from 0 to 1000000");
        for (int64_t k = 0; k < n.integer; ++k) {
          Step(e);
          items.push_back(v);
        }
      }
      return Value::Aggregate(std::move(items));
    }
    case ExprKind::kInterval: {
      // All three operands are evaluated before any is judged, and in the order they are written,
      // as separate declarators are.
      const Value lo = Eval(x.a), item = Eval(x.b), hi = Eval(x.c);
      if (lo.Indeterminate() || item.Indeterminate() || hi.Indeterminate()) return Value::Truth(Logical::kUnknown);
      const int o1 = Order(lo, item), o2 = Order(item, hi);
      if (o1 == 2 || o2 == 2) Fault(x, "expected the bounds and the item of an interval to be comparable");
      // A bound that is not < is read as <=. For {1 <= 3 < 3} o1 is -1 and o2 is 0: the first test
      // holds, the second does not, and the result is FALSE.
      const bool first = x.op == Op::kLt ? o1 < 0 : o1 <= 0;
      const bool second = x.op2 == Op::kLt ? o2 < 0 : o2 <= 0;
      return Value::Truth(first && second);
    }
    default:
      Fault(x, "this expression is not evaluated yet");
  }
}

Value Evaluator::Name(const Expr& x) {
  switch (x.ref.kind) {
    case RefKind::kVariable:
      return Slot(x);
    case RefKind::kAttribute:
      // An attribute named alone in an entity's code is SELF's.
      if (self_.kind != ValueKind::kEntity && self_.kind != ValueKind::kInstance) Fault(x, "'" + t_.Name(x.name) + "' is an attribute, and SELF is no entity value here");
      return AttributeOf(x, self_, x.name, x.ref);
    case RefKind::kConstant:
      // The constant's expression is evaluated each time the constant is named, but through Eval,
      // so a folded value is used where there is one.
      return Eval(t_.constants[x.ref.decl].expr);
    case RefKind::kPopulation:
      return PopulationValue(x);
    case RefKind::kEnumItem: {
      // The item's index in the type's list is its position, which Order uses between items of one
      // type.
      const TypeNode& node = t_.typeNodes[t_.types[x.ref.decl].type];
      std::string name = t_.Name(t_.lists[node.items.first + x.ref.index]);
      // The spelling matters: against an item read from the model, Order has only the name to
      // compare. Only the ASCII letters are changed, whatever the locale.
      for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      return Value::Enum(x.ref.decl, x.ref.index, std::move(name));
    }
    default:
      Fault(x, "the value of '" + t_.Name(x.name) + "' is not known to this evaluation");
  }
}

Value Evaluator::PopulationValue(const Expr& x) {
  // extents_ is null unless populations were handed to this evaluation.
  if (!extents_ || x.ref.index >= extents_->size()) Fault(x, "the population of '" + t_.Name(x.name) + "' is known only to a global rule");
  if (extentValues_.size() < extents_->size()) extentValues_.resize(extents_->size());
  Value& v = extentValues_[x.ref.index];
  // ? marks a population not yet made into an aggregate. An empty one becomes an aggregate without
  // members, which is not ?, so it too is made once only. A null population counts as empty. Begin
  // throws these aggregates away.
  if (v.Indeterminate()) {
    std::vector<Value> items;
    if (const Population* p = (*extents_)[x.ref.index]) {
      items.reserve(p->size());
      for (const DXSdaiAppInstance* i : *p) items.push_back(Value::Instance(i));
    }
    v = Value::Aggregate(std::move(items));
  }
  return v;
}

// The lower or upper bound a declared aggregate's type gives (for an ARRAY
// its low or high index); false when it is open (?). Bounds written as
// numbers are read as they are; others are evaluated with SELF the instance
// that holds the aggregate.
bool Evaluator::DeclaredBound(const Value& v, bool upper, int64_t* out) {
  // The caller must have checked that v.declared is set. When the result is false, *out is not to
  // be used: for a LIST without bounds it is 0 even though the upper bound is open.
  const TypeNode& n = t_.typeNodes[v.declared];
  const Id e = upper ? n.upper : n.lower;
  if (e == kNoId) {
    // LIST, BAG and SET without bounds are [0:?].
    *out = 0;
    return !upper && n.kind != TypeKind::kArray;
  }
  const Expr& x = t_.exprs[e];
  if (x.kind == ExprKind::kInteger) {
    *out = x.integer;
    return true;
  }
  // The remaining bounds are expressions that may read attributes of SELF, so without the holding
  // instance they count as open.
  if (x.kind == ExprKind::kIndeterminate || !v.instance) return false;
  // Evaluated on a frame of its own, so the variables of the algorithm under way are not touched.
  // A result that is no INTEGER, ? included, counts as an open bound.
  const Value b = EvalWithSelf(e, Value::Instance(v.instance), boundFrame_);
  if (b.kind != ValueKind::kInteger) return false;
  *out = b.integer;
  return true;
}

Value Evaluator::Unary(const Expr& x) {
  const Value v = Eval(x.a);
  if (x.op == Op::kNot) {
    if (v.Indeterminate()) return Value::Truth(Logical::kUnknown);
    if (v.kind != ValueKind::kLogical) Fault(x, std::string("expected a LOGICAL operand of NOT, found ") + KindName(v.kind));
    return Value::Truth(LogicalNot(v.logical));
  }
  if (v.Indeterminate()) return v;
  if (!v.Numeric()) Fault(x, std::string("expected a number after unary ") + OpText(x.op) + ", found " + KindName(v.kind));
  if (x.op == Op::kPlus) return v;
  if (v.kind != ValueKind::kInteger) return Value::Real(-v.real);
  // INT64_MIN has no positive counterpart in 64 bits, and negating it is undefined in C++.
  if (v.integer == INT64_MIN) IntegerOverflow(x);
  return Value::Integer(-v.integer);
}

// AND, OR and XOR evaluate both operands, as the faults and the steps of the
// second count whatever the first gives.
Value Evaluator::Logic(const Expr& x) {
  // Gives the truth by value, as the reference may point into the local scratch. The fault is
  // placed at the operand, not at the operator, so it tells which side was wrong.
  auto truth = [&](Id id) {
    Value scratch;
    const Value& v = EvalRef(id, scratch);
    if (v.Indeterminate()) return Logical::kUnknown;
    if (v.kind != ValueKind::kLogical)
      Fault(t_.exprs[id], std::string("expected a LOGICAL operand of ") + OpText(x.op) + ", found " + KindName(v.kind));
    return v.logical;
  };
  // Two statements fix the order, left before right. As arguments of one call they could be
  // evaluated in either order, and so could their faults.
  const Logical a = truth(x.a);
  const Logical b = truth(x.b);
  return Value::Truth(x.op == Op::kAnd ? LogicalAnd(a, b) : x.op == Op::kOr ? LogicalOr(a, b) : LogicalXor(a, b));
}

Value Evaluator::Membership(const Expr& x) {
  Value scratchA, scratchB;
  const Value& a = Simple(x.b) ? Operand(x.a, scratchA) : EvalRef(x.a, scratchA);
  const Expr& right = t_.exprs[x.b];
  // A TYPEOF call on the right goes to InTypeOf, which can answer without building the aggregate.
  // A folded call is left out, as its aggregate is at hand already.
  if (right.kind == ExprKind::kCall && right.ref.kind == RefKind::kBuiltinFunction &&
      static_cast<Builtin>(right.ref.index) == Builtin::kTypeof && right.list.count == 1 &&
      (!program_ || program_->folded[x.b] == kNoId))
    return InTypeOf(x, a, right);
  const Value& b = Operand(x.b, scratchB);
  if (b.Indeterminate()) return Value::Truth(Logical::kUnknown);
  // The right side is judged before the left: ? IN 3 faults, while ? IN [] is UNKNOWN.
  if (b.kind != ValueKind::kAggregate) Fault(x, std::string("expected an aggregate after IN, found ") + KindName(b.kind));
  if (a.Indeterminate()) return Value::Truth(Logical::kUnknown);
  // Equal for a STRING or an instance against each member, at hand; the
  // first TRUE decides, as nothing Equal does counts or faults.
  Logical found = Logical::kFalse;
  for (const Value& item : b.items()) {
    Logical same;
    if (item.Indeterminate()) same = Logical::kUnknown;
    else if (a.kind == ValueKind::kString && item.kind == ValueKind::kString) same = a.text() == item.text() ? Logical::kTrue : Logical::kFalse;
    else if (a.kind == ValueKind::kInstance) same = item.kind == ValueKind::kInstance && item.instance == a.instance ? Logical::kTrue : Logical::kFalse;
    else same = Equal(a, item);
    // An UNKNOWN stays until a TRUE replaces it: for 2 IN [?, 2] found goes to UNKNOWN, then TRUE;
    // for 3 IN [?, 2] it ends UNKNOWN.
    found = LogicalOr(found, same);
    if (found == Logical::kTrue) break;
  }
  // A visited set's test: the instance asked about is part of the result
  // kept for the call under way.
  if (a.kind == ValueKind::kInstance && !lookups_->tests.empty() && program_ && program_->visitTest[&x - t_.exprs.data()])
    lookups_->tests.back().push_back(a.instance);
  return Value::Truth(found);
}

Value Evaluator::Binary(const Expr& x) {
  // If the second operand can run code, the first comes from EvalRef, which gives no slot of the
  // frame; a slot could be assigned to before the two values are compared.
  Value scratchA, scratchB;
  // The first operand is taken at hand only when the second runs nothing.
  const Value& a = Simple(x.b) ? Operand(x.a, scratchA) : EvalRef(x.a, scratchA);
  const Value& b = Operand(x.b, scratchB);
  // Two INTEGERs are the common case of comparison and need neither Equal nor Order. Arithmetic
  // operators leave this switch and go on to the one below.
  if (a.kind == ValueKind::kInteger && b.kind == ValueKind::kInteger) {
    switch (x.op) {
      case Op::kLt: return Value::Truth(a.integer < b.integer);
      case Op::kGt: return Value::Truth(a.integer > b.integer);
      case Op::kLe: return Value::Truth(a.integer <= b.integer);
      case Op::kGe: return Value::Truth(a.integer >= b.integer);
      case Op::kEq: case Op::kInstEq: return Value::Truth(a.integer == b.integer);
      case Op::kNe: case Op::kInstNe: return Value::Truth(a.integer != b.integer);
      default: break;
    }
  }
  // Only = and <> compare an instance with an entity value by attributes. The instance operators
  // :=: and :<>: go on to Equal, for which the two are never the same.
  if ((x.op == Op::kEq || x.op == Op::kNe) && ((a.kind == ValueKind::kInstance && b.kind == ValueKind::kEntity) ||
                                                (a.kind == ValueKind::kEntity && b.kind == ValueKind::kInstance))) {
    // Value equality of an instance and a value an algorithm built: the
    // same entities and equal attributes.
    const Logical same = a.kind == ValueKind::kInstance ? InstanceMatches(x, a, b) : InstanceMatches(x, b, a);
    return Value::Truth(x.op == Op::kEq ? same : LogicalNot(same));
  }
  switch (x.op) {
    case Op::kEq: case Op::kInstEq: return Value::Truth(Equal(a, b));
    case Op::kNe: case Op::kInstNe: return Value::Truth(LogicalNot(Equal(a, b)));
    case Op::kLt: case Op::kGt: case Op::kLe: case Op::kGe: {
      if (a.Indeterminate() || b.Indeterminate()) return Value::Truth(Logical::kUnknown);
      if ((x.op == Op::kLe || x.op == Op::kGe) && a.kind == ValueKind::kAggregate && b.kind == ValueKind::kAggregate) {
        // Aggregates: <= is subset, >= superset, each member of the one
        // found in the other.
        const Value& part = x.op == Op::kLe ? a : b;
        const Value& whole = x.op == Op::kLe ? b : a;
        // A member that is ? makes the answer UNKNOWN rather than FALSE: for [1, ?] <= [1, 2], 1
        // is found, ? gives UNKNOWN, and so does the whole. An empty part gives TRUE against any
        // aggregate.
        Logical all = Logical::kTrue;
        for (const Value& item : part.items()) {
          Logical in = Logical::kFalse;
          for (const Value& other : whole.items()) in = LogicalOr(in, Equal(item, other));
          all = LogicalAnd(all, in);
        }
        return Value::Truth(all);
      }
      const int o = Order(a, b);
      // Aggregates under < and > end here too, as do instances and entity values, since Order
      // knows no order for them.
      if (o == 2) Fault(x, std::string("expected comparable operands of ") + OpText(x.op) + ", found " + KindName(a.kind) + " and " + KindName(b.kind));
      const bool r = x.op == Op::kLt ? o < 0 : x.op == Op::kGt ? o > 0 : x.op == Op::kLe ? o <= 0 : o >= 0;
      return Value::Truth(r);
    }
    case Op::kLike:
      if (a.Indeterminate() || b.Indeterminate()) return Value::Truth(Logical::kUnknown);
      if (a.kind != ValueKind::kString || b.kind != ValueKind::kString) Fault(x, "expected STRING operands of LIKE");
      return Value::Truth(LikeMatch(a.text(), b.text()));
    default:
      return Arithmetic(x, a, b);
  }
}

// item IN TYPEOF(e), the test of an instance's type that rules make most:
// answered from the set of the instance's type names. The steps and
// nesting are those of the evaluation of the call.
Value Evaluator::InTypeOf(const Expr& x, const Value& item, const Expr& call) {
  // The call is not visited through Node, so its step and its level are counted here, and the
  // guard below takes the level back. item was evaluated before, which keeps the order left to
  // right.
  Enter(call);
  struct Leave {
    int& d;
    ~Leave() { --d; }
  } leave{depth_};
  const Value v = Eval(t_.lists[call.list.first]);
  // For a value that is no instance nothing is kept: TYPEOF is built and searched, with the same
  // checks in the same order as in Membership.
  if (v.kind != ValueKind::kInstance) {
    Value args[1] = {v};
    const Value types = CallBuiltin(call, ArgList{args, 1});
    if (types.Indeterminate()) return Value::Truth(Logical::kUnknown);
    if (types.kind != ValueKind::kAggregate) Fault(x, std::string("expected an aggregate after IN, found ") + KindName(types.kind));
    if (item.Indeterminate()) return Value::Truth(Logical::kUnknown);
    Logical found = Logical::kFalse;
    for (const Value& member : types.items()) found = LogicalOr(found, Equal(item, member));
    return Value::Truth(found);
  }
  // The type names depend on the entity alone, so one set serves all its instances. TypeOf is
  // called for the entry it leaves in typeOfEntity_; its result is not needed, and the entry is
  // looked up again.
  auto known = typeOfEntity_.find(v.instance->GetEntity());
  if (known == typeOfEntity_.end()) {
    TypeOf(call, v);
    known = typeOfEntity_.find(v.instance->GetEntity());
  }
  if (item.Indeterminate()) return Value::Truth(Logical::kUnknown);
  // Type names are strings, so an item of another kind equals none of them.
  if (item.kind != ValueKind::kString) return Value::Truth(Logical::kFalse);
  // The answer for a constant name is kept per entity, by the test.
  EntityTypes& types = *known->second;
  // The distance from the start of t_.exprs is the expression's id. This holds only while x refers
  // to the element in the tree: a copy of the Expr passed here would give a meaningless index.
  const uint32_t site = program_ && !program_->site.empty() ? program_->site[&x - t_.exprs.data()] : kNoId;
  if (site != kNoId) {
    // One answer per test: -1 for not asked yet, then 0 or 1. The list is sized for all tests at
    // the first question about the entity.
    if (types.answers.empty()) types.answers.assign(program_->sites, -1);
    if (types.answers[site] >= 0) return Value::Truth(types.answers[site] != 0);
  }
  const bool member = types.members.count(item.text()) > 0;
  if (site != kNoId) types.answers[site] = member;
  return Value::Truth(member);
}

Value Evaluator::Arithmetic(const Expr& x, const Value& a, const Value& b) {
  // This comes before the kinds are looked at, so ? + 'a' is ? and not a fault.
  if (a.Indeterminate() || b.Indeterminate()) return Value{};
  if (x.op == Op::kConcat) return Combine(x, a, b);
  if ((x.op == Op::kMul || x.op == Op::kSub) && a.kind == ValueKind::kAggregate && b.kind == ValueKind::kAggregate) {
    // * keeps the members of a that b has too; - those it has not. The
    // names a rule tests TYPEOF against are a folded aggregate, and TYPEOF
    // is one per entity: the answer for the same two is kept.
    const bool keep = a.items().size() * b.items().size() >= kKeptOperationSize;
    // Operands are recognised by the addresses of their shared parts, not by their members, so
    // equal aggregates built separately do not meet. The operator is in the key because * and - of
    // the same two differ.
    const OperandsKey key{a.shared.Address(), b.shared.Address(), x.op};
    if (keep)
      if (const Lookups::KeptOperation* kept = lookups_->operations.Find(key)) return kept->result;
    // A member of a is in b when it equals one of b's: an UNKNOWN
    // comparison counts as none, and the first equal one ends the search.
    std::vector<Value> items;
    for (const Value& item : a.items()) {
      bool in = false;
      for (const Value& other : b.items())
        if ((in = Equal(item, other) == Logical::kTrue)) break;
      // One test serves both operators: * keeps a member when in is true, - when it is false. [1,
      // 2, 3] * [2, 3] gives [2, 3], and [1, 2, 3] - [2, 3] gives [1]. A member that is ? equals
      // nothing for certain, so * drops it and - keeps it.
      if (in == (x.op == Op::kMul)) items.push_back(item);
    }
    Value result = Value::Aggregate(std::move(items));
    if (keep) {
      // A full table is emptied as a whole; this costs only working the results out again.
      if (lookups_->operations.size() >= kKeptOperations) lookups_->operations.clear();
      // The entry holds copies of a and b to keep their shared parts alive. Without them a part
      // could be freed and its address taken by another aggregate, which would then find this
      // result under its key. The extra holder also means the part is no longer Unique(), so it is
      // not changed in place.
      lookups_->operations.Put(key, Lookups::KeptOperation{a, b, result});
    }
    return result;
  }
  if (x.op == Op::kAdd && a.kind == ValueKind::kString && b.kind == ValueKind::kString) return Value::String(a.text() + b.text());
  if (x.op == Op::kSub && a.kind == ValueKind::kAggregate && b.kind != ValueKind::kAggregate) {
    // agg - e: the members other than e.
    std::vector<Value> items;
    for (const Value& item : a.items())
      if (Equal(item, b) != Logical::kTrue) items.push_back(item);
    return Value::Aggregate(std::move(items));
  }
  // An operand that is no aggregate counts as a single member, on either side: 3 + [1, 2] gives
  // [3, 1, 2]. Two strings were joined above, so a string comes here only next to an aggregate and
  // becomes a member.
  if (x.op == Op::kAdd && (a.kind == ValueKind::kAggregate || b.kind == ValueKind::kAggregate)) {
    std::vector<Value> items;
    items.reserve((a.kind == ValueKind::kAggregate ? a.items().size() : 1) + (b.kind == ValueKind::kAggregate ? b.items().size() : 1));
    for (const Value* v : {&a, &b}) {
      if (v->kind == ValueKind::kAggregate) items.insert(items.end(), v->items().begin(), v->items().end());
      else items.push_back(*v);
    }
    return Value::Aggregate(std::move(items));
  }
  if (!a.Numeric() || !b.Numeric())
    Fault(x, std::string("expected numbers on both sides of ") + OpText(x.op) + ", found " + KindName(a.kind) + " and " + KindName(b.kind));
  const bool integers = a.kind == ValueKind::kInteger && b.kind == ValueKind::kInteger;
  int64_t r = 0;
  switch (x.op) {
    case Op::kAdd:
      if (!integers) return Value::Real(a.AsReal() + b.AsReal());
      if (__builtin_add_overflow(a.integer, b.integer, &r)) IntegerOverflow(x);
      return Value::Integer(r);
    case Op::kSub:
      if (!integers) return Value::Real(a.AsReal() - b.AsReal());
      if (__builtin_sub_overflow(a.integer, b.integer, &r)) IntegerOverflow(x);
      return Value::Integer(r);
    case Op::kMul:
      if (!integers) return Value::Real(a.AsReal() * b.AsReal());
      if (__builtin_mul_overflow(a.integer, b.integer, &r)) IntegerOverflow(x);
      return Value::Integer(r);
    case Op::kDivide:
      // / gives a REAL even for two INTEGERs: 7 / 2 is 3.5 and 4 / 2 is 2.0. Whole quotients are
      // DIV's.
      if (b.AsReal() == 0.0) Fault(x, "division by zero");
      return Value::Real(a.AsReal() / b.AsReal());
    case Op::kDiv: case Op::kMod: {
      if (!integers) Fault(x, std::string("expected INTEGER operands of ") + OpText(x.op));
      if (b.integer == 0) Fault(x, "division by zero");
      // The one quotient that does not fit; its remainder is 0.
      if (b.integer == -1) {
        // C++ leaves both INT64_MIN / -1 and INT64_MIN % -1 undefined, so the divisor -1 must not
        // reach the division below.
        if (x.op == Op::kMod) return Value::Integer(0);
        if (a.integer == INT64_MIN) IntegerOverflow(x);
        return Value::Integer(-a.integer);
      }
      // Floored: the remainder takes the sign of the divisor.
      int64_t q = a.integer / b.integer;
      int64_t r = a.integer % b.integer;
      // C++ rounds the quotient towards zero, so it is lowered by one when the signs differ. For
      // -7 and 2: q = -3 and r = -1 become -4 and 1. For 7 and -2: q = -3 and r = 1 become -4 and
      // -1. In both cases q * b + r is still a.
      if (r != 0 && ((r < 0) != (b.integer < 0))) {
        --q;
        r += b.integer;
      }
      return Value::Integer(x.op == Op::kDiv ? q : r);
    }
    case Op::kPower:
      // Small INTEGER powers are multiplied out, so they stay exact and an overflow is noticed.
      // Other exponents go through pow and give a REAL: 2 ** -1 is 0.5.
      if (integers && b.integer >= 0 && b.integer < 64) {
        r = 1;
        for (int64_t k = 0; k < b.integer; ++k)
          if (__builtin_mul_overflow(r, a.integer, &r)) IntegerOverflow(x);
        return Value::Integer(r);
      }
      if (a.AsReal() == 0.0 && b.AsReal() <= 0.0) Fault(x, "zero raised to a power that is not positive");
      return Value::Real(std::pow(a.AsReal(), b.AsReal()));
    default:
      Fault(x, std::string("the operator ") + OpText(x.op) + " is not evaluated yet");
  }
}

Value Evaluator::Index(const Expr& x) {
  if (x.kind == ExprKind::kIndex && Simple(x.b)) {
    // v[i], the index at hand: nothing runs between the operands.
    Value scratchBase, scratchIndex;
    const Value& base = Operand(x.a, scratchBase);
    const Value& index = Operand(x.b, scratchIndex);
    // Only an ARRAY is indexed from other than 1.
    if (base.kind == ValueKind::kAggregate && index.kind == ValueKind::kInteger &&
        (base.declared == kNoId || t_.typeNodes[base.declared].kind != TypeKind::kArray)) {
      // Indices run from 1, so v[1] is element 0 of the vector, and v[0] or v[n + 1] gives ?. The
      // member is copied out while base still refers to it.
      const int64_t n = static_cast<int64_t>(base.items().size());
      return index.integer >= 1 && index.integer <= n ? base.items()[static_cast<size_t>(index.integer - 1)] : Value{};
    }
    return IndexOf(x, base, index, index);
  }
  // The index may run code that assigns to the variable being indexed, so the base is taken as a
  // copy, before the index is evaluated.
  const Value base = Eval(x.a);
  const Value lo = Eval(x.b);
  const Value hi = x.kind == ExprKind::kSlice ? Eval(x.c) : lo;
  return IndexOf(x, base, lo, hi);
}

Value Evaluator::IndexOf(const Expr& x, const Value& base, const Value& lo, const Value& hi) {
  if (base.Indeterminate() || lo.Indeterminate() || hi.Indeterminate()) return Value{};
  if (lo.kind != ValueKind::kInteger || hi.kind != ValueKind::kInteger) Fault(x, "expected INTEGER indices");
  if (base.kind == ValueKind::kString || base.kind == ValueKind::kBinary) {
    // Strings index characters (bytes) from 1; out of range is an error.
    const int64_t n = static_cast<int64_t>(base.text().size());
    // The three tests together put both ends inside the string. An empty string has no valid
    // index.
    if (lo.integer < 1 || hi.integer > n || lo.integer > hi.integer) Fault(x, "expected indices inside the string, from 1 to " + std::to_string(n));
    // The copy keeps the kind and the type, so part of a BINARY is a BINARY; only the text is
    // replaced. 'abcd'[2:3] takes 2 characters from offset 1, which is 'bc'.
    Value v = base;
    v.shared = Shared::Text(base.text().substr(static_cast<size_t>(lo.integer - 1), static_cast<size_t>(hi.integer - lo.integer + 1)));
    return v;
  }
  if (base.kind != ValueKind::kAggregate || x.kind == ExprKind::kSlice)
    Fault(x, std::string("expected an aggregate or a string to index, found ") + KindName(base.kind));
  // An ARRAY is indexed from its declared low index; an aggregate indexed
  // outside its bounds gives ?.
  int64_t position = lo.integer, low = 1;
  // position is index - low + 1: in an ARRAY [0:2] index 0 becomes 1 and index 2 becomes 3. A
  // difference beyond 64 bits is surely outside the bounds and gives ?. When the low index cannot
  // be worked out, the index is used as it stands, from 1.
  if (base.declared != kNoId && t_.typeNodes[base.declared].kind == TypeKind::kArray && DeclaredBound(base, false, &low))
    if (__builtin_sub_overflow(lo.integer, low, &position) || __builtin_add_overflow(position, 1, &position)) return Value{};
  if (position < 1 || position > static_cast<int64_t>(base.items().size())) return Value{};
  return base.items()[static_cast<size_t>(position - 1)];
}

Value Evaluator::Query(const Expr& x) {
  const Expr& from = t_.exprs[x.a];
  // This way is taken only while the population has not been made into an aggregate; once it has,
  // that one is used below.
  if (from.kind == ExprKind::kName && from.ref.kind == RefKind::kPopulation && extents_ && from.ref.index < extents_->size() &&
      (extentValues_.size() <= from.ref.index || extentValues_[from.ref.index].Indeterminate())) {
    // A population is gone over as it is, not made into an aggregate first.
    Enter(from);
    // The name counts as a step one level down, as if it had been evaluated. The level is given
    // back at once, because the condition runs at the level of the QUERY, not below the name.
    --depth_;
    if (x.ref.index >= frame_->size() || x.ref.decl != owner_) Fault(x, "the QUERY variable has no slot in this frame");
    std::vector<Value> kept;
    if (const Population* p = (*extents_)[from.ref.index])
      for (const DXSdaiAppInstance* i : *p) {
        (*frame_)[x.ref.index] = Value::Instance(i);
        const Value keep = Eval(x.b);
        // Only TRUE keeps a member; UNKNOWN and ? drop it.
        if (keep.kind == ValueKind::kLogical && keep.logical == Logical::kTrue) kept.push_back(Value::Instance(i));
      }
    return AggregateOf(std::move(kept));
  }
  // Held as a copy, so the members stay alive while the loop goes over them, even if the condition
  // runs code that assigns to the variable they came from.
  const Value source = Eval(x.a);
  if (source.Indeterminate()) return Value{};
  if (source.kind != ValueKind::kAggregate) Fault(x, std::string("expected an aggregate to QUERY, found ") + KindName(source.kind));
  if (x.ref.index >= frame_->size() || x.ref.decl != owner_) Fault(x, "the QUERY variable has no slot in this frame");
  std::vector<Value> kept;
  for (const Value& item : source.items()) {
    (*frame_)[x.ref.index] = item;
    const Value keep = Eval(x.b);
    if (keep.kind != ValueKind::kLogical || keep.logical != Logical::kTrue) continue;
    // Room for a few with the first: most queries keep few members, or none.
    if (kept.empty()) kept.reserve(std::min<size_t>(source.items().size(), 8));
    kept.push_back(item);
  }
  return AggregateOf(std::move(kept));
}

Value Evaluator::Call(const Expr& x) {
  // With a single argument nothing runs after it is fetched, so a reference from Operand will do
  // and an aggregate need not be copied to be counted.
  if (x.ref.kind == RefKind::kBuiltinFunction && x.list.count == 1) {
    // SIZEOF, HIINDEX and EXISTS of a value at hand; the rest as CallBuiltin
    // takes them.
    const auto b = static_cast<Builtin>(x.ref.index);
    if (b == Builtin::kSizeof || b == Builtin::kHiindex || b == Builtin::kExists) {
      Value scratch;
      const Value& a = Operand(t_.lists[x.list.first], scratch);
      if (b == Builtin::kExists) return Value::Truth(!a.Indeterminate());
      if (a.Indeterminate()) return Value{};
      // SIZEOF is the count for any aggregate. HIINDEX is the count only without a declared type,
      // as a declared ARRAY answers with its high index; that case, and the fault for other kinds,
      // are CallBuiltin's.
      if (a.kind == ValueKind::kAggregate && (b == Builtin::kSizeof || a.declared == kNoId))
        return Value::Integer(static_cast<int64_t>(a.items().size()));
      Value held[1] = {a};
      return CallBuiltin(x, ArgList{held, 1});
    }
  }
  if (x.ref.kind == RefKind::kBuiltinFunction && x.list.count == 2 && static_cast<Builtin>(x.ref.index) == Builtin::kUsedin &&
      Simple(t_.lists[x.list.first + 1])) {
    Value scratchTarget, scratchRole;
    const Value& target = Operand(t_.lists[x.list.first], scratchTarget);
    const Value& role = Operand(t_.lists[x.list.first + 1], scratchRole);
    if (target.Indeterminate()) return empty_;
    return UsedIn(x, target, role);
  }
  if (x.ref.kind == RefKind::kBuiltinFunction && x.list.count <= 3) {
    // The built-ins take at most three arguments: they are held here.
    Value held[3];
    for (uint32_t i = 0; i < x.list.count; ++i) held[i] = Argument(t_.lists[x.list.first + i]);
    return CallBuiltin(x, ArgList{held, x.list.count});
  }
  // Checked before the arguments are evaluated, so a call that cannot be made spends no steps on
  // them.
  if (x.ref.kind != RefKind::kBuiltinFunction && x.ref.kind != RefKind::kFunction && x.ref.kind != RefKind::kEntity)
    Fault(x, "calls of '" + t_.Name(x.name) + "' are not evaluated yet");
  // The vector goes back to the spares when the call faults, too. Each call takes its own, as an
  // argument may itself be a call that needs one while this one is being filled.
  struct Args {
    Evaluator& ev;
    std::vector<Value>* v;
    ~Args() { ev.GiveBack(v); }
  } args{*this, TakeVector(0)};
  for (uint32_t i = 0; i < x.list.count; ++i) args.v->push_back(Argument(t_.lists[x.list.first + i]));
  if (x.ref.kind == RefKind::kFunction) return CallAlgorithm(x, x.ref.decl, *args.v, false);
  if (x.ref.kind == RefKind::kEntity) return Construct(x, *args.v);
  // What is left here is a built-in called with more than three arguments.
  return CallBuiltin(x, ArgList{args.v->data(), args.v->size()});
}

Value Evaluator::CallBuiltin(const Expr& x, ArgList args) {
  const auto b = static_cast<express::Builtin>(x.ref.index);
  // BuiltinText(b) is for fault messages only: looked up when one is made.
  auto arity = [&](size_t n) {
    if (args.size() != n) Fault(x, std::string(BuiltinText(b)) + " takes " + std::to_string(n) + " argument" + (n == 1 ? "" : "s") + ", found " + std::to_string(args.size()));
  };
  auto number = [&](size_t i) {
    if (!args[i].Numeric()) Fault(x, "expected a number as argument " + std::to_string(i + 1) + " of " + BuiltinText(b) + ", found " + KindName(args[i].kind));
    return args[i].AsReal();
  };
  // Infinite and NaN results stop here as faults and do not become REAL values: EXP(1000.0)
  // overflows to infinity and faults.
  auto real = [&](double v) {
    if (!std::isfinite(v)) Fault(x, std::string(BuiltinText(b)) + " has no real value for this argument");
    return Value::Real(v);
  };
  // The functions that give a meaning to ? are taken first. For the rest, the loop below returns ?
  // as soon as one argument is ?, so the second switch need not look for it.
  switch (b) {
    case Builtin::kExists:
      arity(1);
      return Value::Truth(!args[0].Indeterminate());
    case Builtin::kTypeof:
      arity(1);
      return TypeOf(x, args[0]);
    case Builtin::kUsedin:
      arity(2);
      if (args[0].Indeterminate()) return Value::Aggregate({});
      return UsedIn(x, args[0], args[1]);
    case Builtin::kNvl:
      arity(2);
      return args[0].Indeterminate() ? args[1] : args[0];
    default:
      break;
  }
  for (const Value& a : args)
    if (a.Indeterminate()) return Value{};
  switch (b) {
    case Builtin::kAbs:
      arity(1);
      // Called for its check alone.
      number(0);
      if (args[0].kind != ValueKind::kInteger) return Value::Real(std::fabs(args[0].real));
      if (args[0].integer == INT64_MIN) IntegerOverflow(x);
      return Value::Integer(args[0].integer < 0 ? -args[0].integer : args[0].integer);
    // For a negative number NAN is passed on so that real() raises the fault; the logarithms do
    // the same for zero and below.
    case Builtin::kSqrt: arity(1); return real(number(0) < 0 ? NAN : std::sqrt(number(0)));
    case Builtin::kSin: arity(1); return real(std::sin(number(0)));
    case Builtin::kCos: arity(1); return real(std::cos(number(0)));
    case Builtin::kTan: arity(1); return real(std::tan(number(0)));
    case Builtin::kAsin: arity(1); return real(std::asin(number(0)));
    case Builtin::kAcos: arity(1); return real(std::acos(number(0)));
    case Builtin::kAtan: arity(2); return real(std::atan2(number(0), number(1)));
    case Builtin::kExp: arity(1); return real(std::exp(number(0)));
    case Builtin::kLog: arity(1); return real(number(0) <= 0 ? NAN : std::log(number(0)));
    case Builtin::kLog2: arity(1); return real(number(0) <= 0 ? NAN : std::log2(number(0)));
    case Builtin::kLog10: arity(1); return real(number(0) <= 0 ? NAN : std::log10(number(0)));
    case Builtin::kOdd:
      arity(1);
      if (args[0].kind != ValueKind::kInteger) Fault(x, "expected an INTEGER argument of ODD");
      // The remainder of a negative odd number is -1 in C++, so the test is against 0, not for 1.
      return Value::Truth(args[0].integer % 2 != 0);
    case Builtin::kLength: case Builtin::kBlength:
      arity(1);
      if (args[0].kind != (b == Builtin::kLength ? ValueKind::kString : ValueKind::kBinary))
        Fault(x, "expected " + std::string(b == Builtin::kLength ? "a STRING" : "a BINARY") + " argument of " + BuiltinText(b));
      return Value::Integer(static_cast<int64_t>(args[0].text().size()));
    case Builtin::kSizeof: case Builtin::kHiindex: case Builtin::kHibound: case Builtin::kLoindex: case Builtin::kLobound: {
      arity(1);
      if (args[0].kind != ValueKind::kAggregate) Fault(x, std::string("expected an aggregate argument of ") + BuiltinText(b) + ", found " + KindName(args[0].kind));
      const Value& a = args[0];
      const int64_t n = static_cast<int64_t>(a.items().size());
      if (b == Builtin::kSizeof) return Value::Integer(n);
      // The declared bounds of an attribute's aggregate; a value made by
      // the code has its members, from 1.
      const bool array = a.declared != kNoId && t_.typeNodes[a.declared].kind == TypeKind::kArray;
      int64_t bound = 0;
      switch (b) {
        // For an attribute declared ARRAY [2:5], LOINDEX is 2, HIINDEX 5 and SIZEOF 4. For a LIST
        // [1:?] with three members, LOINDEX is 1 and HIINDEX 3, while HIBOUND is ?. An ARRAY whose
        // bound cannot be worked out falls back to 1 and the number of members.
        case Builtin::kLoindex: return Value::Integer(array && DeclaredBound(a, false, &bound) ? bound : 1);
        case Builtin::kHiindex: return Value::Integer(array && DeclaredBound(a, true, &bound) ? bound : n);
        case Builtin::kLobound:
          if (a.declared == kNoId) return Value::Integer(1);
          return DeclaredBound(a, false, &bound) ? Value::Integer(bound) : Value{};
        default:
          if (a.declared == kNoId) return Value::Integer(n);
          return DeclaredBound(a, true, &bound) ? Value::Integer(bound) : Value{};
      }
    }
    case Builtin::kRolesof:
      arity(1);
      return RolesOf(x, args[0]);
    case Builtin::kFormat: {
      arity(2);
      number(0);
      if (args[1].kind != ValueKind::kString) Fault(x, "expected a STRING format as argument 2 of FORMAT");
      std::string text;
      if (!FormatNumber(args[0], args[1].text(), &text)) Fault(x, "'" + args[1].text() + "' is no format FORMAT knows");
      return Value::String(std::move(text));
    }
    case Builtin::kValue: {
      arity(1);
      if (args[0].kind != ValueKind::kString) Fault(x, "expected a STRING argument of VALUE");
      const char* s = args[0].text().c_str();
      char* end = nullptr;
      const long long i = std::strtoll(s, &end, 10);
      // The whole text must be read, or the next form is tried: '42' is an INTEGER; '3.5' stops
      // strtoll at the point and is read as a REAL; 'abc' is neither and gives ?. end != s rules
      // out a text in which no digit was read.
      if (end != s && *end == '\0') return Value::Integer(i);
      const double r = std::strtod(s, &end);
      if (end != s && *end == '\0') return Value::Real(r);
      return Value{};
    }
    case Builtin::kValueIn: {
      arity(2);
      if (args[0].kind != ValueKind::kAggregate) Fault(x, "expected an aggregate as argument 1 of VALUE_IN");
      Logical found = Logical::kFalse;
      for (const Value& item : args[0].items()) found = LogicalOr(found, Equal(item, args[1]));
      return Value::Truth(found);
    }
    case Builtin::kValueUnique: {
      arity(1);
      if (args[0].kind != ValueKind::kAggregate) Fault(x, "expected an aggregate argument of VALUE_UNIQUE");
      const auto& items = args[0].items();
      Logical unique = Logical::kTrue;
      for (size_t i = 0; i < items.size(); ++i)
        for (size_t k = i + 1; k < items.size(); ++k) {
          // Each pair costs a step, as the pairs grow with the square of the size: 1000 members
          // make 499500 comparisons, which the budget must see.
          Step(x);
          // One equal pair settles it as FALSE, even next to ?: for [1, ?, 1] the pairs give
          // UNKNOWN, FALSE and UNKNOWN, and the result is FALSE. [1, ?] stays UNKNOWN.
          unique = LogicalAnd(unique, LogicalNot(Equal(items[i], items[k])));
        }
      return Value::Truth(unique);
    }
    default:
      Fault(x, std::string(BuiltinText(b)) + " is not evaluated yet");
  }
}

}  // namespace express
