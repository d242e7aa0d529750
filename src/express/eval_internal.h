// What the evaluator's files share.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "api/access.h"
#include "express/eval_program.h"
#include "express/eval_results.h"
#include "express/evaluator.h"

namespace express {

// A map by open addressing, for the lookups the evaluation makes at every
// step: keys are numbers, addresses or small structs that KeyMix hashes.
inline uint64_t KeyMix(uint64_t k) { return k * 0x9E3779B97F4A7C15ull; }
inline uint64_t KeyMix(const void* p) { return KeyMix(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p))); }

// An attribute of an instance, for the values kept.
struct ValueKey {
  const DXSdaiAppInstance* instance = nullptr;
  Symbol name = kNoSymbol;
  bool operator==(const ValueKey& o) const { return instance == o.instance && name == o.name; }
};
inline uint64_t KeyMix(const ValueKey& k) { return KeyMix(k.instance) ^ KeyMix(static_cast<uint64_t>(k.name) + 1); }

// An attribute name in instances of an entity, with the attribute the
// resolver found for it (kNoId for none).
struct AttributeKey {
  const DXSdaiEntity* entity = nullptr;
  Symbol name = kNoSymbol;
  uint32_t ref = kNoId;
  bool operator==(const AttributeKey& o) const { return entity == o.entity && name == o.name && ref == o.ref; }
};
inline uint64_t KeyMix(const AttributeKey& k) { return KeyMix(k.entity) ^ KeyMix((static_cast<uint64_t>(k.name) << 32) | k.ref); }

// Two aggregates and an operator between them.
struct OperandsKey {
  const void* a = nullptr;
  const void* b = nullptr;
  Op op = Op::kNone;
  bool operator==(const OperandsKey& o) const { return a == o.a && b == o.b && op == o.op; }
};
inline uint64_t KeyMix(const OperandsKey& k) { return KeyMix(k.a) ^ (KeyMix(k.b) >> 5) ^ static_cast<uint64_t>(k.op); }

template <typename K, typename V>
class FlatMap {
 public:
  const V* Find(const K& key) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = Slot(key);; i = (i + 1) & (slots_.size() - 1)) {
      if (!slots_[i].used) return nullptr;
      if (slots_[i].key == key) return &slots_[i].value;
    }
  }
  void Put(const K& key, V value) {
    if ((used_ + 1) * 2 > slots_.size()) Grow();
    size_t i = Slot(key);
    while (slots_[i].used && !(slots_[i].key == key)) i = (i + 1) & (slots_.size() - 1);
    if (!slots_[i].used) ++used_;
    slots_[i] = Entry{key, std::move(value), true};
  }
  size_t size() const { return used_; }
  bool empty() const { return used_ == 0; }
  // Lets go of every entry; the room stays.
  void clear() {
    if (used_ == 0) return;
    for (Entry& e : slots_) e = Entry{};
    used_ = 0;
  }

 private:
  struct Entry {
    K key{};
    V value{};
    bool used = false;
  };
  size_t Slot(const K& key) const { return static_cast<size_t>(KeyMix(key) >> 20) & (slots_.size() - 1); }
  void Grow() {
    std::vector<Entry> old(slots_.empty() ? 16 : slots_.size() * 2);
    old.swap(slots_);
    used_ = 0;
    for (Entry& e : old)
      if (e.used) Put(e.key, std::move(e.value));
  }
  std::vector<Entry> slots_;
  size_t used_ = 0;
};


struct EvalFault {
  Location loc;
  std::string message;
};

constexpr int kMaxDepth = 512;
// A global rule's budget grows by budget / kMembersPerBudget steps per
// member of its populations.
constexpr uint64_t kMembersPerBudget = 40000;
// The entries of the table of kept function results (half of them in use
// at most).
constexpr size_t kKeptResults = 32768;
// The entries of the table of kept tails of functions (Program::tails).
constexpr size_t kKeptTails = 8192;
// Operations on aggregates whose answers are kept: those of at least this
// many comparisons of members, and this many of them.
constexpr size_t kKeptOperationSize = 16;
constexpr size_t kKeptOperations = 1024;

const char* KindName(ValueKind k);
Logical Equal(const Value& a, const Value& b);
std::vector<Id> ConstructorAttributes(const Tree& t, Id entity);

// TYPEOF of the instances of one dictionary entity, and the same names as a
// set for 'S.E' IN TYPEOF(x).
struct Evaluator::EntityTypes {
  Value names;
  std::unordered_set<std::string_view> members;  // views of the strings of names
  // The answers of 'S.E' IN TYPEOF(x) whose 'S.E' is a folded constant,
  // per site of the test (Program::site): 1, 0, or -1 for none yet.
  std::vector<int8_t> answers;
};

// A USEDIN role, 'SCHEMA.ENTITY.ATTRIBUTE', split once, and whether each
// referring attribute met so far plays it.
struct Evaluator::Role {
  std::string entity, attribute;  // upper case; empty for the role ''
  FlatMap<const void*, bool> plays;  // by the attribute
};

struct Evaluator::Lookups {
  // The attribute of a tree entity a name stands for in instances of one
  // dictionary entity, and the dictionary's attribute of that name.
  struct FoundAttribute {
    const Attribute* tree = nullptr;
    dxsdm::AttributeSlot dictionary;
  };
  FlatMap<AttributeKey, FoundAttribute> attributes;

  std::unordered_map<std::string, Role> roles;

  // The attribute values read: a loop over a long list attribute reads it
  // once, not once per member. Nothing an evaluation does changes the model.
  // A derived value is kept with the steps and the nesting its working out
  // took, charged again when it is reused, as for kept function results:
  // what an evaluation counts does not depend on what was kept.
  struct KeptValue {
    Value value;
    uint64_t steps = 0;
    int depth = 0;
  };
  FlatMap<ValueKey, KeptValue> values;

  // The results of calls of pure functions (Program::pure) whose arguments
  // are simple values or instances; for a visited set's function
  // (Program::visited), with the instances its membership tests asked about
  // and those of them in the set it had.
  ResultTable results{kKeptResults};
  // The members two aggregates have in common (a * b) or not (a - b), by
  // the parts the aggregates share: the operands are kept with the result,
  // so that their parts live on and stay as they are (a kept part is never
  // the only holder's to change).
  struct KeptOperation {
    Value a, b, result;
  };
  FlatMap<OperandsKey, KeptOperation> operations;
  // The values of the kept subexpressions (Program::memo), by expression.
  ResultTable memos{kKeptResults};
  // What the kept tails of functions RETURNed, by the values of the
  // variables they read.
  ResultTable tails{kKeptTails};
  // The calls of visited sets' functions under way: what their tests asked.
  std::vector<std::vector<const DXSdaiAppInstance*>> tests;
};

inline void Evaluator::Step(const Expr& x) {
  if (++steps_ > budget_) BudgetFault(x.loc);
}

inline void Evaluator::Step(const Stmt& s) {
  if (++steps_ > budget_) BudgetFault(s.loc);
}

// The bookkeeping of Eval for x, for the paths that evaluate x's operands
// themselves: its step and its nesting level (the caller leaves it).
inline void Evaluator::Enter(const Expr& x) {
  Step(x);
  if (++depth_ > kMaxDepth) DepthFault(x.loc);
  if (depth_ > deepest_) deepest_ = depth_;
}

// A folded value stands for its expression when its evaluation would stay
// inside the budget and the nesting limit; the steps it took are counted.
inline bool Evaluator::Folded(Id id, const Value** value) {
  if (!program_) return false;
  const uint32_t f = program_->folded[id];
  return f != kNoId && FoldedEntry(f, value);
}

inline bool Evaluator::ChargeReuse(uint64_t steps, int depth) {
  if (steps_ + steps > budget_ || depth_ + depth > kMaxDepth) return false;
  steps_ += steps;
  if (depth_ + depth > deepest_) deepest_ = depth_ + depth;
  return true;
}

inline bool Evaluator::FoldedEntry(uint32_t f, const Value** value) {
  const Program::Folded& folded = program_->values[f];
  if (!ChargeReuse(folded.steps, folded.depth)) return false;
  *value = folded_.empty() ? &folded.value : &folded_[f];
  return true;
}

// A variable of the code under way is in its frame; one of an enclosing
// algorithm in the frame of that one's nearest call (OuterSlot), which also
// faults for a variable no frame holds.
inline Value& Evaluator::Slot(const Expr& x) {
  if (x.ref.decl == owner_ && frame_ && x.ref.index < frame_->size()) return (*frame_)[x.ref.index];
  return OuterSlot(x);
}

// A folded value, an INTEGER literal or a variable: what evaluates without
// running code.
inline bool Evaluator::Simple(Id id) const {
  const Expr& e = t_.exprs[id];
  return e.kind == ExprKind::kInteger || (e.kind == ExprKind::kName && e.ref.kind == RefKind::kVariable) ||
         (program_ && program_->folded[id] != kNoId);
}


inline Value Evaluator::Argument(Id id) {
  const Expr& e = t_.exprs[id];
  if (e.kind == ExprKind::kName && e.ref.kind == RefKind::kVariable && e.ref.decl == owner_ && frame_ && e.ref.index < frame_->size()) {
    Step(e);
    if (depth_ + 1 > kMaxDepth) DepthFault(e.loc);
    if (depth_ + 1 > deepest_) deepest_ = depth_ + 1;
    return (*frame_)[e.ref.index];
  }
  return Eval(id);
}

// A variable, or a member of one through index qualifiers (l[i] := v).
inline bool Evaluator::SetSlot(const Expr& x) const {
  if (!program_ || x.ref.kind != RefKind::kVariable || x.ref.decl == kNoId || x.ref.decl >= program_->setSlots.size()) return false;
  const std::vector<uint8_t>& slots = program_->setSlots[x.ref.decl];
  return x.ref.index < slots.size() && slots[x.ref.index];
}

// FORMAT's text of the number n (eval_format.cpp); false for a format it
// does not know.
bool FormatNumber(const Value& n, const std::string& format, std::string* out);

// Adds v to the members of a SET unless one of them equals it.
void AddToSet(std::vector<Value>& items, const Value& v);
// The members of from added to the SET items one by one, as AddToSet adds
// them. When that would take many comparisons, the instances are looked up
// in a sorted list of those items holds, made in scratch.
void AddAllToSet(std::vector<Value>& items, const std::vector<Value>& from, std::vector<const DXSdaiAppInstance*>& scratch);
// Whether a SET of items would drop some: one of them equals one before it.
bool HasRepeats(const std::vector<Value>& items, std::vector<const DXSdaiAppInstance*>& scratch);

// The hash of a value that a kept result may be keyed by; false for those
// that are not (aggregates, entity values).
bool KeyHash(const Value& v, uint64_t* hash);
// Equality of values as keys: the same kind, type and contents.
bool SameKey(const Value& a, const Value& b);
// KeyHash and SameKey for the variables a kept tail is keyed by, which take
// an aggregate of such values as well (but none read from an attribute:
// its bounds are its holder's).
bool VariableKeyHash(const Value& v, uint64_t* hash);
bool SameVariableKey(const Value& a, const Value& b);

}  // namespace express
