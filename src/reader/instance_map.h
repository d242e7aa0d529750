// Instance numbers of a read to instances. Dense numbers live in a vector
// (no node per instance); numbers far from the dense range go to a hash map.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

class DXSdaiAppInstance;

class StepInstanceMap {
 public:
  void Clear() {
    dense_.clear();
    dense_.shrink_to_fit();
    sparse_.clear();
    count_ = 0;
  }
  // Enters instance under number; an instance already there is replaced.
  void Insert(int32_t number, DXSdaiAppInstance* instance) {
    if (number >= 0 && static_cast<uint32_t>(number) < DenseLimit()) {
      size_t n = static_cast<size_t>(number);
      // Half as far again ahead, but within room already reserved no more
      // than a bounded step: room reserved far ahead (a read on several
      // threads) is not all written at once.
      if (n >= dense_.size())
        dense_.resize(n < dense_.capacity() ? std::min(n + n / 2 + 16, n + kDenseStep) : n + n / 2 + 16, nullptr);
      // A number entered while it was beyond the dense bound lives in the
      // sparse map; it moves over so that each number is held once.
      if (!dense_[n] && (sparse_.empty() || sparse_.erase(number) == 0)) ++count_;
      dense_[n] = instance;
      return;
    }
    auto r = sparse_.insert_or_assign(number, instance);
    if (r.second) ++count_;
  }
  DXSdaiAppInstance* Find(int32_t number) const {
    if (number >= 0 && static_cast<size_t>(number) < dense_.size()) {
      if (DXSdaiAppInstance* found = dense_[static_cast<size_t>(number)]) return found;
      if (sparse_.empty()) return nullptr;
    }
    auto it = sparse_.find(number);
    return it == sparse_.end() ? nullptr : it->second;
  }
  // Room for count numbers above every number held, the highest of them
  // highest, to be written straight into the slots returned (by number)
  // from several threads; null when they would not all be kept densely.
  // AddEntered then counts them.
  DXSdaiAppInstance** DenseSlotsFor(int32_t highest, size_t count) {
    if (highest < 0 || static_cast<uint64_t>(highest) >= 4 * (count_ + count) + 4096) return nullptr;
    const size_t n = static_cast<size_t>(highest);
    if (n >= dense_.size()) dense_.resize(n < dense_.capacity() ? n + 1 : n + n / 2 + 16, nullptr);
    return dense_.data();
  }
  // Room for numbers up to highest without moving, when they would be kept
  // densely once count more are held.
  void ReserveDense(size_t highest, size_t count) {
    if (highest < 4 * (count_ + count) + 4096 && highest + 1 > dense_.capacity()) dense_.reserve(highest + 1);
  }
  void AddEntered(size_t count) { count_ += count; }
  // Numbers below this are held densely without the vector moving.
  size_t DenseRoom() const { return dense_.capacity(); }
  bool Empty() const { return count_ == 0; }
  size_t Size() const { return count_; }
  // The number of instance, or 0 (a scan, for trace lines only).
  int32_t NumberOf(const DXSdaiAppInstance* instance) const {
    for (size_t i = 0; i < dense_.size(); ++i)
      if (dense_[i] == instance) return static_cast<int32_t>(i);
    for (const auto& kv : sparse_)
      if (kv.second == instance) return kv.first;
    return 0;
  }

 private:
  // Numbers below this bound are kept densely: the bound grows with the
  // count, so that the vector never holds more than a few empty entries per
  // instance, whatever numbers a file uses.
  static constexpr size_t kDenseStep = size_t{1} << 16;
  uint32_t DenseLimit() const { return static_cast<uint32_t>(4 * count_ + 4096); }

  std::vector<DXSdaiAppInstance*> dense_;
  std::unordered_map<int32_t, DXSdaiAppInstance*> sparse_;
  size_t count_ = 0;
};
