/*
 * Inverts the reference graph of one model into a single packed array, with an offset per target
 * marking where its referrers begin. The constructor first builds a lookup from instance to
 * position, then walks the attribute slots twice, to count and to place, and last squeezes out
 * repeats. PositionOf serves both that build and the later queries. ReferencesTo cuts a slice from
 * the array, InverseOf filters the slice by attribute and entity, and InverseValue turns the
 * result into a value, keeping the aggregates it makes.
 */
#include "platform/sdai/reverse_index.h"

#include <algorithm>
#include <climits>

#include "platform/sdai/aggregate.h"
#include "platform/sdai/model.h"
#include "platform/sdai/storage.h"

namespace {

// Marks a number that no instance has; a real position must stay below it.
constexpr uint32_t kNoPosition = UINT32_MAX;

// The product is shifted so that the index comes from its upper half, because aligned addresses
// share their low bits. mask must be a power of two less one.
size_t Slot(const void* p, size_t mask) {
  uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(h >> 32) & mask;
}

// Selects and aggregates nest without bound in a file; the walk keeps to a
// depth no schema needs.
constexpr int kMaxDepth = 64;

// Passes visit the instances a value leads to, but doesn't enter those instances, so models whose
// instances refer to each other in a ring still end. A null instance pointer is passed on too, and
// visit has to cope with it.
template <typename Visit>
void WalkValue(uint8_t tag, DXSdaiSlot value, int depth, Visit& visit) {
  switch (tag) {
    case sdaiINSTANCE:
      visit(static_cast<const DXSdaiAppInstance*>(value.p));
      return;
    case sdaiSELECT: {
      const auto* rep = static_cast<const KIVDXSdaiSelectRep*>(value.p);
      if (rep && depth < kMaxDepth) WalkValue(rep->tag, rep->value, depth + 1, visit);
      return;
    }
    case sdaiAGGR: {
      const auto* aggr = static_cast<const DXSdaiAggrInstance*>(value.p);
      if (!aggr || depth >= kMaxDepth) return;
      const int n = aggr->GetMemberCount();
      for (int i = 0; i < n; ++i) {
        const uint8_t t = aggr->TagAt(i);
        if (t == sdaiINSTANCE || t == sdaiSELECT || t == sdaiAGGR) WalkValue(t, aggr->SlotAt(i), depth + 1, visit);
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace

KIVDXSdaiReverseIndex::KIVDXSdaiReverseIndex(const DXSdaiModel& model) {
  const std::vector<DXSdaiAppInstance*>& instances = model.Contents()->Instances();
  // The address of the model's own list is kept, not a copy: the list must outlive the index and
  // keep its order.
  instances_ = &instances;
  const size_t n = instances.size();
  long long highest = -1;
  bool numbered = true;
  for (const DXSdaiAppInstance* i : instances) {
    numbered = numbered && i->GetId() >= 0;
    highest = std::max<long long>(highest, i->GetId());
  }
  // With 1000 instances the limit is 5024: a highest number of 5000 gives a table of 5001 entries,
  // while 5025 goes to the table by address. An empty model leaves highest at -1 and by_number_
  // empty, so it also takes the address table.
  if (numbered && highest <= 4 * static_cast<long long>(n) + 1024) {
    by_number_.assign(static_cast<size_t>(highest + 1), kNoPosition);
    for (size_t i = 0; i < n && numbered; ++i) {
      uint32_t& p = by_number_[static_cast<size_t>(instances[i]->GetId())];
      numbered = p == kNoPosition;  // a number given twice needs the table by address
      p = static_cast<uint32_t>(i);
    }
    // An empty by_number_ is the signal, here and in PositionOf, that the address table is in use;
    // the swap also gives the memory back.
    if (!numbered) std::vector<uint32_t>().swap(by_number_);
  }
  if (by_number_.empty()) {
    // Ten instances get 32 places. At most half are ever filled, so a probe for an unknown address
    // is sure to reach a free one and stop.
    size_t capacity = 16;
    while (capacity < 2 * n) capacity *= 2;
    mask_ = capacity - 1;
    keys_.assign(capacity, nullptr);
    positions_.assign(capacity, 0);
    for (size_t i = 0; i < n; ++i) {
      size_t s = Slot(instances[i], mask_);
      while (keys_[s] && keys_[s] != instances[i]) s = (s + 1) & mask_;
      keys_[s] = instances[i];
      positions_[s] = static_cast<uint32_t>(i);
    }
  }

  // Two walks of the references, the first counting them per target and
  // the second placing them, so that nothing but the index itself is held:
  // the referring instances of each target land in creation order, a
  // target met twice in one attribute on adjacent entries.
  auto walk = [&](bool counting, auto&& take) {
    for (size_t i = 0; i < n; ++i) {
      const DXSdaiAppInstance* from = instances[i];
      const std::vector<DXSdaiAttr*>& attributes = from->GetEntity()->SlotAttributes();
      const int slots = from->SlotCount();
      for (int s = 0; s < slots; ++s) {
        const uint8_t tag = from->SlotTag(s);
        if (tag != sdaiINSTANCE && tag != sdaiSELECT && tag != sdaiAGGR) continue;
        const DXSdaiAttr* attribute = static_cast<size_t>(s) < attributes.size() ? attributes[static_cast<size_t>(s)] : nullptr;
        auto visit = [&](const DXSdaiAppInstance* target) {
          if (counting) ++walked_;
          const int64_t p = PositionOf(target);
          if (p >= 0) take(static_cast<size_t>(p), i, attribute);  // else an instance of another model
        };
        WalkValue(tag, from->SlotValue(s), 0, visit);
      }
    }
  };
  // The offsets serve as the cursors of the second walk, which leaves each
  // at the start of the next target: shifted back by one afterwards.
  offsets_.assign(n + 1, 0);
  // Counts go one entry to the right so that the running sum turns them into starts. Three targets
  // with 2, 0 and 3 references give 0,2,0,3 and then 0,2,2,5; the second walk leaves 2,2,5,5 and
  // the shift restores 0,2,2,5.
  walk(true, [&](size_t target, size_t, const DXSdaiAttr*) { ++offsets_[target + 1]; });
  for (size_t i = 0; i < n; ++i) offsets_[i + 1] += offsets_[i];
  references_.resize(offsets_[n]);
  walk(false, [&](size_t target, size_t from, const DXSdaiAttr* attribute) {
    references_[offsets_[target]++] = KIVDXSdaiReference{instances[from], attribute};
  });
  // Goes downwards, since each entry must be read before it is overwritten.
  for (size_t t = n; t > 0; --t) offsets_[t] = offsets_[t - 1];
  offsets_[0] = 0;

  // Packs in place: out never overtakes k, and both old bounds are read before offsets_[t]
  // changes. Repeats are adjacent, so comparing with the last kept entry is enough, and the test
  // against offsets_[t] keeps it from looking into the previous target's entries.
  uint32_t out = 0;
  for (size_t t = 0; t < n; ++t) {
    const uint32_t first = offsets_[t], last = offsets_[t + 1];
    offsets_[t] = out;
    for (uint32_t k = first; k < last; ++k)
      if (out == offsets_[t] || !(references_[out - 1] == references_[k])) references_[out++] = references_[k];
  }
  offsets_[n] = out;
  // A smaller copy costs, while it is made, both; worth it only when the
  // repeated references were many.
  const bool shrink = out < references_.size() - references_.size() / 8;
  // With 800 references placed, the storage shrinks when fewer than 700 remain.
  references_.resize(out);
  if (shrink) references_.shrink_to_fit();
}

// Defined here because destroying inverse_values_ needs the full DXSdaiAggrInstance type, which
// the header just declares.
KIVDXSdaiReverseIndex::~KIVDXSdaiReverseIndex() = default;

int64_t KIVDXSdaiReverseIndex::PositionOf(const DXSdaiAppInstance* instance) const {
  if (!instance) return -1;
  if (!by_number_.empty()) {
    const int id = instance->GetId();
    if (id < 0 || static_cast<size_t>(id) >= by_number_.size()) return -1;
    const uint32_t p = by_number_[static_cast<size_t>(id)];
    // The number may be that of an instance of another model.
    return p != kNoPosition && (*instances_)[p] == instance ? static_cast<int64_t>(p) : -1;
  }
  if (keys_.empty()) return -1;
  for (size_t s = Slot(instance, mask_);; s = (s + 1) & mask_) {
    if (keys_[s] == instance) return positions_[s];
    if (!keys_[s]) return -1;
  }
}

// The span points into references_ and is valid as long as the index lives. An instance of another
// model gives an empty span, as does one that nothing refers to.
KIVDXSdaiReverseIndex::Span KIVDXSdaiReverseIndex::ReferencesTo(const DXSdaiAppInstance& target) const {
  const int64_t p = PositionOf(&target);
  if (p < 0) return Span{nullptr, nullptr};
  const KIVDXSdaiReference* base = references_.data();
  return Span{base + offsets_[static_cast<size_t>(p)], base + offsets_[static_cast<size_t>(p) + 1]};
}

std::vector<DXSdaiAppInstance*> KIVDXSdaiReverseIndex::InverseOf(const DXSdaiAppInstance& target,
                                                                 const DXSdaiAttr* inverse) const {
  std::vector<DXSdaiAppInstance*> out;
  if (!inverse || inverse->AttrKind() != DXSdaiAttr::kInverse || !inverse->Inverted()) return out;
  const DXSdaiBaseType* t = inverse->Domain().FinalType().get();
  // For an aggregate inverse the entity to test against is that of its elements.
  if (const DXSdaiAggrType* aggr = t ? t->AsAggregate() : nullptr) t = aggr->Element_type().FinalType().get();
  const DXSdaiEntity* entity = t ? t->AsEntity() : nullptr;
  const DXSdaiAttr* forAttribute = inverse->Inverted();
  for (const KIVDXSdaiReference& r : ReferencesTo(target)) {
    if (r.attribute != forAttribute || !r.from->GetEntity()->IsKindOf(entity)) continue;
    // The references made by one instance lie together, so a look at the last entry keeps it from
    // being listed twice.
    if (out.empty() || out.back() != r.from) out.push_back(r.from);
  }
  return out;
}

DXSdaiPrimitiveH KIVDXSdaiReverseIndex::InverseValue(const DXSdaiAppInstance& target, const DXSdaiAttr* inverse) const {
  std::vector<DXSdaiAppInstance*> found = InverseOf(target, inverse);
  const DXSdaiBaseType* t = inverse ? inverse->Domain().FinalType().get() : nullptr;
  const DXSdaiAggrType* aggr = t ? t->AsAggregate() : nullptr;
  if (!aggr) return found.empty() ? DXSdaiPrimitiveH() : DXSdaiPrimitiveH(found.front());
  auto key = std::make_pair(static_cast<const void*>(&target), static_cast<const void*>(inverse));
  // The first request fills the entry and later ones return the same aggregate, which lives as
  // long as the index. Without referrers it is an aggregate with no members, whereas a single
  // inverse gives an empty handle.
  std::unique_ptr<DXSdaiAggrInstance>& value = inverse_values_[key];
  if (!value) {
    // The cast carries the number over unchanged, so both enumerations must agree in their values.
    value = std::make_unique<DXSdaiAggrInstance>(static_cast<DXSdaiAggrInstance::Kind>(aggr->AggrKind()), sdaiINSTANCE);
    for (DXSdaiAppInstance* from : found) value->AddMember(DXSdaiPrimitiveH(from));
  }
  return DXSdaiPrimitiveH(value.get());
}
