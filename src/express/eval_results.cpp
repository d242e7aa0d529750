#include "express/eval_results.h"

namespace express {

ResultTable::ResultTable(size_t capacity) {
  size_t n = 16;
  while (n < capacity) n *= 2;
  entries_.resize(n);
}

// The table is never more than half full: a probe ends at a free entry.
const ResultTable::Entry* ResultTable::Next(uint64_t hash, const Entry* after) const {
  const size_t mask = entries_.size() - 1;
  for (size_t i = after ? (static_cast<size_t>(after - entries_.data()) + 1) & mask : Slot(hash);; i = (i + 1) & mask) {
    const Entry& e = entries_[i];
    if (!e.used) return nullptr;
    if (e.hash == hash) return &e;
  }
}

void ResultTable::Add(uint64_t hash, Id algorithm, const std::vector<Value>& args, uint32_t skip, const Value& value,
                      uint64_t steps, int depth, const Instances& tested, const Instances& members) {
  if ((used_ + 1) * 2 > entries_.size()) Clear();
  const size_t mask = entries_.size() - 1;
  size_t i = Slot(hash);
  while (entries_[i].used) i = (i + 1) & mask;
  Entry& e = entries_[i];
  e.used = true;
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
  filled_.push_back(static_cast<uint32_t>(i));
  ++used_;
}

void ResultTable::Clear() {
  for (uint32_t i : filled_) entries_[i] = Entry{};
  filled_.clear();
  args_.clear();
  instances_.clear();
  used_ = 0;
}

}  // namespace express
