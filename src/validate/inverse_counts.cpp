// Check 7: the referrers of each instance, taken from the model's reverse
// index (the one UsedIn answers from, so a host that asks both pays for one
// pass), against the bounds of the inverse attributes it must satisfy.
// Only inverses whose bounds can fail are counted.
#include <algorithm>
#include <climits>

#include "platform/sdai/reverse_index.h"
#include "platform/sdai/storage.h"
#include "validate/checker_internal.h"

namespace dxsdm {
namespace validate_detail {
namespace {

constexpr int kMaxDepth = 64;

// How often value holds target, through selects and aggregates.
size_t Occurrences(uint8_t tag, DXSdaiSlot v, const DXSdaiAppInstance* target, int depth = 0) {
  if (depth > kMaxDepth) return 0;
  switch (tag) {
    case sdaiINSTANCE: return v.p == target ? 1 : 0;
    case sdaiSELECT:
      if (auto* rep = static_cast<const KIVDXSdaiSelectRep*>(v.p)) return Occurrences(rep->tag, rep->value, target, depth + 1);
      return 0;
    case sdaiAGGR: {
      size_t n = 0;
      if (auto* a = static_cast<const DXSdaiAggrInstance*>(v.p))
        for (int i = 0; i < a->GetMemberCount(); ++i) n += Occurrences(a->TagAt(i), a->SlotAt(i), target, depth + 1);
      return n;
    }
    default: return 0;
  }
}

struct Declared {
  int entityPosition;
  int attributePosition;
  InverseBound bound;
};

// The inverses declared along the entity's supertypes (and a complex
// entity's components) whose bounds can fail.
void PrepareInverses(EntityInfo& info) {
  if (info.inversesDone) return;
  info.inversesDone = true;
  std::vector<const DXSdaiEntity*> family;
  auto add = [&family](const DXSdaiEntity* e) {
    if (std::find(family.begin(), family.end(), e) == family.end()) family.push_back(e);
  };
  auto addWithSupers = [&](const DXSdaiEntity* e) {
    add(e);
    for (const DXSdaiEntity* s : e->All_supertypes()) add(s);
  };
  addWithSupers(info.entity);
  if (const KIVRawCollPV* components = info.entity->Components())
    for (int i = 1; i <= components->Size(); ++i)
      if (auto* c = static_cast<const DXSdaiEntity*>(components->AtRaw(i))) addWithSupers(c);

  std::vector<Declared> declared;
  for (const DXSdaiEntity* e : family) {
    if (!e || !e->Attributes()) continue;
    int position = 0;
    for (const DXSdaiAttr* a : *e->Attributes()) {
      ++position;
      if (!a || a->AttrKind() != DXSdaiAttr::kInverse || !a->Inverted()) continue;
      const DXSdaiBaseType* domain = a->Domain().get();
      if (!domain) continue;
      InverseBound b{a, nullptr, 1, 1, false};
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
      declared.push_back(Declared{e->SchemaPosition(), position, b});
    }
  }
  std::stable_sort(declared.begin(), declared.end(), [](const Declared& x, const Declared& y) {
    return x.entityPosition != y.entityPosition ? x.entityPosition < y.entityPosition
                                                : x.attributePosition < y.attributePosition;
  });
  for (const Declared& d : declared) info.inverses.push_back(d.bound);
}

// The referrers that count towards b: each (instance, attribute) once in
// the index, so once per referrer, or per reference for a BAG.
int CountReferrers(Checker& c, const DXSdaiAppInstance& target, const InverseBound& b,
                   const KIVDXSdaiReverseIndex::Span& references) {
  const DXSdaiAttr* forAttribute = b.inverse->Inverted();
  size_t n = 0;
  for (const KIVDXSdaiReference& r : references) {
    if (r.attribute != forAttribute || !c.KindOf(r.from->GetEntity(), b.referrer)) continue;
    if (!b.bag) {
      ++n;
      continue;
    }
    const int slot = r.from->GetEntity()->SlotOf(forAttribute);
    n += slot >= 0 ? Occurrences(r.from->SlotTag(slot), r.from->SlotValue(slot), &target) : 1;
  }
  return static_cast<int>(std::min<size_t>(n, INT_MAX));
}

}  // namespace

void CheckInverses(Checker& c) {
  const std::vector<DXSdaiAppInstance*>& instances = c.model.Contents()->Instances();
  const KIVDXSdaiReverseIndex* index = nullptr;  // made only when some inverse can fail
  for (size_t p = 0; p < instances.size() && !c.Stopped(); ++p) {
    const DXSdaiAppInstance* x = instances[p];
    EntityInfo& info = c.Info(x->GetEntity());
    PrepareInverses(info);
    if (info.inverses.empty()) continue;
    if (!index) index = &c.model.ReverseIndex();
    const KIVDXSdaiReverseIndex::Span references = index->ReferencesTo(*x);
    for (size_t k = 0; k < info.inverses.size() && !c.Stopped(); ++k) {
      const InverseBound& b = info.inverses[k];
      const int n = CountReferrers(c, *x, b, references);
      const bool over = b.upper != kDXSdaiUnboundedUpper && n > b.upper;
      if (n >= b.lower && !over) continue;
      c.Begin(x, &info);
      c.SetAttribute(b.inverse);
      const std::string bounds = "[" + std::to_string(b.lower) + ":" +
                                 (b.upper == kDXSdaiUnboundedUpper ? std::string("?") : std::to_string(b.upper)) + "]";
      const std::string expected = bounds + " " + b.referrer->Name().Utf8() + " FOR " + b.inverse->Inverted()->Name().Utf8();
      c.Report(FindingKind::kInverse, expected, std::to_string(n) + " referrers",
               "has " + std::to_string(n) + (n == 1 ? " referrer" : " referrers") + " where " + expected + " is required.");
    }
  }
}

}  // namespace validate_detail
}  // namespace dxsdm
