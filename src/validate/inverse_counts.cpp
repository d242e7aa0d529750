// Check 7: the referrers of each instance, counted in one pass over the
// model, against the bounds of the inverse attributes it must satisfy.
// Only inverses whose bounds can fail are counted.
#include <algorithm>
#include <climits>
#include <unordered_map>

#include "platform/sdai/storage.h"
#include "validate/checker_internal.h"

namespace dxsdm {
namespace validate_detail {
namespace {

constexpr uint32_t kNone = UINT32_MAX;
constexpr uint8_t kSaturated = 255;

void CollectReferences(uint8_t tag, DXSdaiSlot v, std::vector<const DXSdaiAppInstance*>& out, int depth = 0) {
  if (depth > 64) return;
  switch (tag) {
    case sdaiINSTANCE:
      if (v.p) out.push_back(static_cast<const DXSdaiAppInstance*>(v.p));
      return;
    case sdaiSELECT:
      if (auto* rep = static_cast<const KIVDXSdaiSelectRep*>(v.p)) CollectReferences(rep->tag, rep->value, out, depth + 1);
      return;
    case sdaiAGGR:
      if (auto* a = static_cast<const DXSdaiAggrInstance*>(v.p))
        for (int i = 0; i < a->GetMemberCount(); ++i) CollectReferences(a->TagAt(i), a->SlotAt(i), out, depth + 1);
      return;
    default: return;
  }
}

// The inverses of the schema that can fail, and for each referring
// attribute the inverses it counts towards.
void CollectBounds(Checker& c, std::unordered_map<const DXSdaiAttr*, std::vector<int>>& byAttr) {
  const DXSdaiSchema* schema = c.model.Underlying_schema();
  if (!schema) return;
  for (const DXSdaiEntity* e : schema->Entities()) {
    if (!e || !e->Attributes()) continue;
    for (const DXSdaiAttr* a : *e->Attributes()) {
      if (!a || a->AttrKind() != DXSdaiAttr::kInverse || !a->Inverted()) continue;
      const DXSdaiBaseType* domain = a->Domain().get();
      if (!domain) continue;
      InverseBound b{a, e, nullptr, 1, 1, false};
      if (const DXSdaiAggrType* agg = domain->AsAggregate()) {
        b.lower = agg->Lower();
        b.upper = agg->Upper();
        b.bag = agg->AggrKind() == DXSdaiAggrType::kBag;
        domain = agg->Element_type().FinalType().get();
      } else {
        domain = domain->FinalType();
      }
      b.referrer = domain ? domain->AsEntity() : nullptr;
      if (!b.referrer || (b.lower <= 0 && b.upper == kDXSdaiUnboundedUpper)) continue;
      byAttr[a->Inverted()].push_back(static_cast<int>(c.inverses.size()));
      c.inverses.push_back(b);
    }
  }
}

void Prepare(Checker& c, EntityInfo& info, const std::unordered_map<const DXSdaiAttr*, std::vector<int>>& byAttr) {
  if (info.inversesDone) return;
  info.inversesDone = true;
  for (size_t i = 0; i < c.inverses.size(); ++i)
    if (c.KindOf(info.entity, c.inverses[i].owner)) info.ownInverses.push_back(static_cast<int>(i));
  info.slotInverses.assign(info.slots.size(), {});
  for (size_t s = 0; s < info.slots.size(); ++s) {
    auto it = byAttr.find(info.slots[s]);
    if (it == byAttr.end()) continue;
    for (int i : it->second)
      if (c.KindOf(info.entity, c.inverses[static_cast<size_t>(i)].referrer)) {
        info.slotInverses[s].push_back(i);
        info.referrer = true;
      }
  }
}

// Instance positions by instance number: a table when the numbers are dense
// enough, else a map.
class Positions {
 public:
  explicit Positions(const std::vector<DXSdaiAppInstance*>& instances) {
    long long highest = 0;
    for (const DXSdaiAppInstance* i : instances) highest = std::max<long long>(highest, i->GetId());
    dense_ = highest <= 4 * static_cast<long long>(instances.size()) + 1024;
    if (dense_) table_.assign(static_cast<size_t>(highest) + 1, kNone);
    for (size_t p = 0; p < instances.size(); ++p) {
      const int id = instances[p]->GetId();
      if (id < 0) continue;
      if (dense_) table_[static_cast<size_t>(id)] = static_cast<uint32_t>(p);
      else map_.emplace(id, static_cast<uint32_t>(p));
    }
    instances_ = &instances;
  }
  // The position of the instance, kNone when it is not in the model.
  uint32_t Of(const DXSdaiAppInstance* instance) const {
    const int id = instance->GetId();
    uint32_t p = kNone;
    if (id >= 0 && dense_ && static_cast<size_t>(id) < table_.size()) p = table_[static_cast<size_t>(id)];
    if (!dense_) {
      auto it = map_.find(id);
      if (it != map_.end()) p = it->second;
    }
    // Two instances may share a number: the position must hold this one.
    return p != kNone && (*instances_)[p] == instance ? p : kNone;
  }

 private:
  bool dense_ = true;
  std::vector<uint32_t> table_;
  std::unordered_map<int, uint32_t> map_;
  const std::vector<DXSdaiAppInstance*>* instances_ = nullptr;
};

}  // namespace

void CheckInverses(Checker& c) {
  std::unordered_map<const DXSdaiAttr*, std::vector<int>> byAttr;
  CollectBounds(c, byAttr);
  if (c.inverses.empty()) return;
  const std::vector<DXSdaiAppInstance*>& instances = c.model.Contents()->Instances();
  const Positions positions(instances);

  // Where each instance's counters start.
  std::vector<uint32_t> base(instances.size(), kNone);
  size_t total = 0;
  for (size_t p = 0; p < instances.size(); ++p) {
    EntityInfo& info = c.Info(instances[p]->GetEntity());
    Prepare(c, info, byAttr);
    if (info.ownInverses.empty()) continue;
    base[p] = static_cast<uint32_t>(total);
    total += info.ownInverses.size();
  }
  std::vector<uint8_t> counts(total, 0);

  std::vector<const DXSdaiAppInstance*> refs;
  for (const DXSdaiAppInstance* y : instances) {
    EntityInfo& info = c.Info(y->GetEntity());
    if (!info.referrer) continue;
    const int n = std::min(y->SlotCount(), static_cast<int>(info.slots.size()));
    for (int s = 0; s < n; ++s) {
      const std::vector<int>& targets = info.slotInverses[static_cast<size_t>(s)];
      if (targets.empty() || y->SlotTag(s) == 0) continue;
      refs.clear();
      CollectReferences(y->SlotTag(s), y->SlotValue(s), refs);
      const size_t all = refs.size();
      std::sort(refs.begin(), refs.end());
      const size_t distinct = static_cast<size_t>(std::unique(refs.begin(), refs.end()) - refs.begin());
      for (size_t r = 0; r < distinct; ++r) {
        const uint32_t px = positions.Of(refs[r]);
        if (px == kNone || base[px] == kNone) continue;
        const EntityInfo& target = c.Info(refs[r]->GetEntity());
        for (int i : targets) {
          auto k = std::find(target.ownInverses.begin(), target.ownInverses.end(), i);
          if (k == target.ownInverses.end()) continue;
          uint8_t& count = counts[base[px] + static_cast<size_t>(k - target.ownInverses.begin())];
          // A BAG counts each reference: the same referrer may hold it twice.
          const size_t times = c.inverses[static_cast<size_t>(i)].bag && all != distinct
                                   ? static_cast<size_t>(std::count(refs.begin() + static_cast<long>(distinct),
                                                                    refs.begin() + static_cast<long>(all), refs[r])) + 1
                                   : 1;
          count = static_cast<uint8_t>(std::min<size_t>(kSaturated, count + times));
        }
      }
    }
  }

  for (size_t p = 0; p < instances.size() && !c.Stopped(); ++p) {
    if (base[p] == kNone) continue;
    EntityInfo& info = c.Info(instances[p]->GetEntity());
    for (size_t k = 0; k < info.ownInverses.size() && !c.Stopped(); ++k) {
      const InverseBound& b = c.inverses[static_cast<size_t>(info.ownInverses[k])];
      const int n = counts[base[p] + k];
      // A saturated count is at least 255, which still tells a smaller upper bound.
      const bool over = b.upper != kDXSdaiUnboundedUpper && n > b.upper;
      if (n >= b.lower && !over) continue;
      c.Begin(instances[p], &info);
      c.SetAttribute(b.inverse);
      const std::string bounds = "[" + std::to_string(b.lower) + ":" +
                                 (b.upper == kDXSdaiUnboundedUpper ? std::string("?") : std::to_string(b.upper)) + "]";
      const std::string expected = bounds + " " + b.referrer->Name().Utf8() + " FOR " + b.inverse->Inverted()->Name().Utf8();
      c.Report(FindingKind::kInverse, expected, std::to_string(n) + " referrers",
               "has " + std::to_string(n) + (n == 1 ? " referrer" : " referrers") + " where " + bounds + " " +
                   b.referrer->Name().Utf8() + " FOR " + b.inverse->Inverted()->Name().Utf8() + " is required.");
    }
  }
}

}  // namespace validate_detail
}  // namespace dxsdm
