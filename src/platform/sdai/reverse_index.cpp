#include "platform/sdai/reverse_index.h"

#include "platform/sdai/aggregate.h"
#include "platform/sdai/model.h"
#include "platform/sdai/storage.h"

namespace {

struct Found {
  uint32_t target;
  uint32_t from;
  const DXSdaiAttr* attribute;
};

size_t Slot(const void* p, size_t mask) {
  uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(h >> 32) & mask;
}

// Selects and aggregates nest without bound in a file; the walk keeps to a
// depth no schema needs.
constexpr int kMaxDepth = 64;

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
  const size_t n = instances.size();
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

  std::vector<Found> found;
  found.reserve(n * 2);
  std::vector<uint32_t> counts(n + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    const DXSdaiAppInstance* from = instances[i];
    const std::vector<DXSdaiAttr*>& attributes = from->GetEntity()->SlotAttributes();
    const int slots = from->SlotCount();
    for (int s = 0; s < slots; ++s) {
      const uint8_t tag = from->SlotTag(s);
      if (tag != sdaiINSTANCE && tag != sdaiSELECT && tag != sdaiAGGR) continue;
      const DXSdaiAttr* attribute = static_cast<size_t>(s) < attributes.size() ? attributes[static_cast<size_t>(s)] : nullptr;
      auto visit = [&](const DXSdaiAppInstance* target) {
        ++walked_;
        const int64_t p = PositionOf(target);
        if (p < 0) return;  // an instance of another model
        found.push_back(Found{static_cast<uint32_t>(p), static_cast<uint32_t>(i), attribute});
        ++counts[static_cast<size_t>(p)];
      };
      WalkValue(tag, from->SlotValue(s), 0, visit);
    }
  }

  // Counting sort by target keeps the referring instances in creation
  // order; a target met twice in one attribute lands on adjacent entries.
  offsets_.assign(n + 1, 0);
  for (size_t i = 0; i < n; ++i) offsets_[i + 1] = offsets_[i] + counts[i];
  std::vector<uint32_t> cursor(offsets_.begin(), offsets_.end() - 1);
  references_.resize(found.size());
  for (const Found& f : found) references_[cursor[f.target]++] = KIVDXSdaiReference{instances[f.from], f.attribute};
  uint32_t out = 0;
  for (size_t t = 0; t < n; ++t) {
    const uint32_t first = offsets_[t], last = offsets_[t + 1];
    offsets_[t] = out;
    for (uint32_t k = first; k < last; ++k)
      if (out == offsets_[t] || !(references_[out - 1] == references_[k])) references_[out++] = references_[k];
  }
  offsets_[n] = out;
  references_.resize(out);
  references_.shrink_to_fit();
}

KIVDXSdaiReverseIndex::~KIVDXSdaiReverseIndex() = default;

int64_t KIVDXSdaiReverseIndex::PositionOf(const DXSdaiAppInstance* instance) const {
  if (!instance || keys_.empty()) return -1;
  for (size_t s = Slot(instance, mask_);; s = (s + 1) & mask_) {
    if (keys_[s] == instance) return positions_[s];
    if (!keys_[s]) return -1;
  }
}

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
  if (const DXSdaiAggrType* aggr = t ? t->AsAggregate() : nullptr) t = aggr->Element_type().FinalType().get();
  const DXSdaiEntity* entity = t ? t->AsEntity() : nullptr;
  const DXSdaiAttr* forAttribute = inverse->Inverted();
  for (const KIVDXSdaiReference& r : ReferencesTo(target)) {
    if (r.attribute != forAttribute || !r.from->GetEntity()->IsKindOf(entity)) continue;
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
  std::unique_ptr<DXSdaiAggrInstance>& value = inverse_values_[key];
  if (!value) {
    value = std::make_unique<DXSdaiAggrInstance>(static_cast<DXSdaiAggrInstance::Kind>(aggr->AggrKind()), sdaiINSTANCE);
    for (DXSdaiAppInstance* from : found) value->AddMember(DXSdaiPrimitiveH(from));
  }
  return DXSdaiPrimitiveH(value.get());
}
