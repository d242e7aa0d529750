// The references between the instances of one model, turned around: for
// each instance, every (instance, attribute) that refers to it, through
// aggregates and selects at any depth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "dxsdmstep/platform/export.h"
#include "dxsdmstep/platform/sdai/values.h"

class DXSdaiAggrInstance;
class DXSdaiAppInstance;
class DXSdaiAttr;
class DXSdaiModel;

struct KIVDXSdaiReference {
  DXSdaiAppInstance* from;
  const DXSdaiAttr* attribute;
  bool operator==(const KIVDXSdaiReference& o) const { return from == o.from && attribute == o.attribute; }
};

class DXSDMSTEP_API KIVDXSdaiReverseIndex {
 public:
  // One pass over the model. The index describes the model as it is now;
  // DXSdaiModel::ReverseIndex makes a new one after a change.
  explicit KIVDXSdaiReverseIndex(const DXSdaiModel& model);
  ~KIVDXSdaiReverseIndex();
  KIVDXSdaiReverseIndex(const KIVDXSdaiReverseIndex&) = delete;
  KIVDXSdaiReverseIndex& operator=(const KIVDXSdaiReverseIndex&) = delete;

  struct Span {
    const KIVDXSdaiReference* first;
    const KIVDXSdaiReference* last;
    const KIVDXSdaiReference* begin() const { return first; }
    const KIVDXSdaiReference* end() const { return last; }
    size_t size() const { return static_cast<size_t>(last - first); }
    bool empty() const { return first == last; }
  };
  // Who refers to target, in the creation order of the referring instances,
  // each (instance, attribute) once.
  Span ReferencesTo(const DXSdaiAppInstance& target) const;
  // References met in the pass, a reference repeated in one attribute
  // counted each time.
  size_t ReferencesWalked() const { return walked_; }

  // The instances that refer to target through the FOR attribute of the
  // inverse attribute and are of the inverse's entity, in creation order.
  std::vector<DXSdaiAppInstance*> InverseOf(const DXSdaiAppInstance& target, const DXSdaiAttr* inverse) const;
  // The same as the value GetAttr gives: the instance for a single inverse,
  // an aggregate that the index owns for a SET or BAG one, no value for none.
  DXSdaiPrimitiveH InverseValue(const DXSdaiAppInstance& target, const DXSdaiAttr* inverse) const;

 private:
  // Position of an instance in the model's creation order, or -1.
  int64_t PositionOf(const DXSdaiAppInstance* instance) const;

  // Positions by instance number when the numbers are dense and each is
  // given once (the usual model: four bytes per number); else an open
  // addressing table by address.
  const std::vector<DXSdaiAppInstance*>* instances_ = nullptr;
  std::vector<uint32_t> by_number_;
  std::vector<const DXSdaiAppInstance*> keys_;  // null for free
  std::vector<uint32_t> positions_;
  size_t mask_ = 0;
  std::vector<uint32_t> offsets_;  // per instance position, then the end
  std::vector<KIVDXSdaiReference> references_;
  size_t walked_ = 0;
  struct PairHash {
    size_t operator()(const std::pair<const void*, const void*>& p) const {
      return reinterpret_cast<uintptr_t>(p.first) * 31 + reinterpret_cast<uintptr_t>(p.second);
    }
  };
  mutable std::unordered_map<std::pair<const void*, const void*>, std::unique_ptr<DXSdaiAggrInstance>, PairHash> inverse_values_;
};
