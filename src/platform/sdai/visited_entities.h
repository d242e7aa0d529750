// A set of entity definitions met along a walk of a supertype graph: a
// short list is scanned, a long one is hashed, so that a walk costs no
// allocation in the usual case and stays linear in the deepest graph.
#pragma once

#include <unordered_set>
#include <vector>

class DXSdaiEntity;

class KIVDXSdaiVisitedEntities {
 public:
  // Adds e; false when it was there already.
  bool Insert(const DXSdaiEntity* e) {
    if (!hashed_.empty()) return hashed_.insert(e).second;
    for (const DXSdaiEntity* v : scanned_)
      if (v == e) return false;
    if (scanned_.size() < kScanned) {
      scanned_.push_back(e);
      return true;
    }
    hashed_.reserve(2 * kScanned);
    hashed_.insert(scanned_.begin(), scanned_.end());
    return hashed_.insert(e).second;
  }

 private:
  static constexpr size_t kScanned = 32;
  std::vector<const DXSdaiEntity*> scanned_;
  std::unordered_set<const DXSdaiEntity*> hashed_;
};
