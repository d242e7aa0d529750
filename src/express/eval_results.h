// The results of calls of pure functions an evaluator keeps, by the hash of
// function and arguments. The entries lie in the order they were made, with
// the arguments and the instances of a visited set's tests in arenas beside
// them; a table of open addressing of hashes and entry numbers finds them,
// small enough to stay in the cache. All is let go of when the table is
// half full.
#pragma once

#include <cstdint>
#include <vector>

#include "express/eval_value.h"

namespace express {

class ResultTable {
 public:
  using Instances = std::vector<const DXSdaiAppInstance*>;

  struct Entry {
    uint64_t hash = 0;
    uint64_t steps = 0;    // what the call counted, charged again when it is reused
    Value value;
    Id algorithm = kNoId;
    uint32_t args = 0;     // the first argument kept in the arena
    uint32_t tested = 0;   // the first tested instance; the members follow
    uint32_t testedCount = 0;
    uint32_t memberCount = 0;
    uint32_t argCount = 0;
    int depth = 0;         // the nesting it reached below the call's level
  };

  explicit ResultTable(size_t capacity);

  // The entries kept under hash, one after the other: Next from nullptr
  // gives the first, then each following one, then nullptr.
  const Entry* Next(uint64_t hash, const Entry* after) const;
  // The arguments of e (the visited set's place left out), and its tested
  // instances (sorted) and the set's members among them (sorted).
  const Value* Args(const Entry& e) const { return args_.data() + e.args; }
  const DXSdaiAppInstance* const* Tested(const Entry& e) const { return instances_.data() + e.tested; }
  const DXSdaiAppInstance* const* Members(const Entry& e) const { return instances_.data() + e.tested + e.testedCount; }

  // Keeps a result; args leave out the visited set's place (skip, or kNoId).
  void Add(uint64_t hash, Id algorithm, const std::vector<Value>& args, uint32_t skip, const Value& value, uint64_t steps,
           int depth, const Instances& tested, const Instances& members);
  void Clear();
  bool Empty() const { return used_ == 0; }

 private:
  // A place of the table: an entry number, valid in the generation it was
  // set in (older ones are free).
  struct Slot {
    uint64_t hash = 0;
    uint32_t entry = 0;
    uint32_t generation = 0;
  };
  size_t Home(uint64_t hash) const { return static_cast<size_t>(hash * 0x9E3779B97F4A7C15ull >> 32) & (slots_.size() - 1); }
  // The slot an entry is found through, for Next to go on from it.
  size_t SlotOf(const Entry* e) const;

  std::vector<Slot> slots_;      // a power of two
  std::vector<Entry> entries_;   // the first used_ are kept
  std::vector<uint32_t> slotOf_; // per entry, its slot
  std::vector<Value> args_;
  Instances instances_;
  size_t used_ = 0;
  uint32_t generation_ = 1;
};

}  // namespace express
