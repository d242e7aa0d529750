#include "express/eval_results.h"

namespace express {

ResultTable::ResultTable(size_t capacity) {
  size_t n = 16;
  while (n < capacity) n *= 2;
  slots_.resize(n);
}

size_t ResultTable::SlotOf(const Entry* e) const { return slotOf_[static_cast<size_t>(e - entries_.data())]; }

// The table is never more than half full: a probe ends at a free slot.
const ResultTable::Entry* ResultTable::Next(uint64_t hash, const Entry* after) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = after ? (SlotOf(after) + 1) & mask : Home(hash);; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.generation != generation_) return nullptr;
    if (s.hash == hash) return &entries_[s.entry];
  }
}

void ResultTable::Add(uint64_t hash, Id algorithm, const std::vector<Value>& args, uint32_t skip, const Value& value,
                      uint64_t steps, int depth, const Instances& tested, const Instances& members) {
  if ((used_ + 1) * 2 > slots_.size()) Clear();
  const size_t mask = slots_.size() - 1;
  size_t i = Home(hash);
  while (slots_[i].generation == generation_) i = (i + 1) & mask;
  if (used_ == entries_.size()) {
    entries_.emplace_back();
    slotOf_.push_back(0);
  }
  Entry& e = entries_[used_];
  slots_[i] = Slot{hash, static_cast<uint32_t>(used_), generation_};
  slotOf_[used_] = static_cast<uint32_t>(i);
  ++used_;
  e.hash = hash;
  e.algorithm = algorithm;
  e.args = static_cast<uint32_t>(args_.size());
  for (size_t k = 0; k < args.size(); ++k)
    if (k != skip) args_.push_back(args[k]);
  e.argCount = static_cast<uint32_t>(args_.size() - e.args);
  e.tested = static_cast<uint32_t>(instances_.size());
  e.testedCount = static_cast<uint32_t>(tested.size());
  e.memberCount = static_cast<uint32_t>(members.size());
  instances_.insert(instances_.end(), tested.begin(), tested.end());
  instances_.insert(instances_.end(), members.begin(), members.end());
  e.value = value;
  e.steps = steps;
  e.depth = depth;
}

// The slots of the generation that ends are free at once; the values kept
// are let go of.
void ResultTable::Clear() {
  for (size_t k = 0; k < used_; ++k) entries_[k].value = Value{};
  used_ = 0;
  args_.clear();
  instances_.clear();
  if (++generation_ == 0) {
    // After 2^32 generations the old numbers would come back: start afresh.
    for (Slot& s : slots_) s = Slot{};
    generation_ = 1;
  }
}

}  // namespace express
