/*
 * Runs the checks over a model and gathers their findings. Validate makes one Checker and, for
 * each instance, fetches the facts of its entity through Info, sets the instance with Begin,
 * reports the subtype problems stored in those facts and has CheckAttributes go through the
 * values. The inverse and rule checks follow for the model as a whole, unless the run has stopped.
 * Report is where findings are filtered, counted, passed to the callback and kept, and where the
 * stop flag is set.
 */
#include "validate/validate.h"

#include <algorithm>

#include "validate/checker_internal.h"

namespace dxsdm {

const char* FindingKindName(FindingKind kind) {
  switch (kind) {
    case FindingKind::kEntityDomain: return "entity-domain";
    case FindingKind::kValueKind: return "value-kind";
    case FindingKind::kMissingValue: return "missing-value";
    case FindingKind::kAggregate: return "aggregate";
    case FindingKind::kWidth: return "width";
    case FindingKind::kSubtypes: return "subtypes";
    case FindingKind::kInverse: return "inverse";
    case FindingKind::kWhereRule: return "where-rule";
    case FindingKind::kUniqueRule: return "unique-rule";
    case FindingKind::kGlobalRule: return "global-rule";
    case FindingKind::kRuleError: return "rule-error";
  }
  return "";
}

namespace validate_detail {

Checker::Checker(const DXSdaiModel& m, const ValidateOptions& options, ValidationResult& result)
    : model(m), options_(options), result_(result) {}

// Adds e to the family and gives it a dense number at first sight. emplace leaves an existing
// entry alone, so a number stays fixed and the bits already set in other entities' kinds keep
// their meaning.
void Checker::Index(const DXSdaiEntity* e, std::vector<const DXSdaiEntity*>& into) {
  if (std::find(into.begin(), into.end(), e) != into.end()) return;
  into.push_back(e);
  indexes_.emplace(e, static_cast<int>(indexes_.size()));
}

// Facts are built at the first request and kept. The last entity is remembered to spare runs of
// equal entities the lookup. Each EntityInfo is allocated on its own, so a reference held by a
// caller stays good while KindOf asks for further entities.
EntityInfo& Checker::Info(const DXSdaiEntity* e) {
  if (e == lastEntity_) return *lastInfo_;
  std::unique_ptr<EntityInfo>& slot = infos_[e];
  if (!slot) {
    slot = std::make_unique<EntityInfo>();
    slot->entity = e;
    Build(*slot);
  }
  lastEntity_ = e;
  lastInfo_ = slot.get();
  return *slot;
}

void Checker::Build(EntityInfo& info) {
  const DXSdaiEntity* e = info.entity;
  std::vector<const DXSdaiEntity*> family;
  auto addWithSupers = [&](const DXSdaiEntity* x) {
    Index(x, family);
    for (const DXSdaiEntity* s : x->All_supertypes()) Index(s, family);
  };
  // The entity is indexed by itself first, because a complex one need not be among its components
  // and its own index is read below.
  Index(e, family);
  if (const KIVRawCollPV* components = e->Components()) {
    for (int i = 1; i <= components->Size(); ++i)
      if (auto* c = static_cast<const DXSdaiEntity*>(components->AtRaw(i))) addWithSupers(c);
  } else {
    addWithSupers(e);
  }
  info.index = indexes_.at(e);
  for (const DXSdaiEntity* x : family) {
    // One bit per entity number: number 70 is bit 6 of word 1, and kinds grows to two words for
    // it.
    const size_t bit = static_cast<size_t>(indexes_.at(x));
    if (info.kinds.size() <= bit / 64) info.kinds.resize(bit / 64 + 1, 0);
    info.kinds[bit / 64] |= uint64_t{1} << (bit % 64);
  }

  info.slots = e->SlotAttributes();
  info.domains.reserve(info.slots.size());
  for (const DXSdaiAttr* a : info.slots) info.domains.push_back(e->DomainOf(a).get());
  // Parallel to slots. A slot is marked when a member of the family redeclares an attribute of
  // that name as derived; the match is by name alone.
  info.derived.assign(info.slots.size(), 0);
  for (const DXSdaiEntity* x : family)
    for (const DXSdaiString& name : x->DerivedRedeclarations())
      for (size_t s = 0; s < info.slots.size(); ++s)
        if (info.slots[s]->Name().Utf8() == name.Utf8()) info.derived[s] = 1;

  if (Wants(FindingKind::kSubtypes)) FindSubtypeProblems(*e, info.subtypeProblems);
}

bool Checker::KindOf(const DXSdaiEntity* e, const DXSdaiEntity* domain) {
  if (e == domain) return true;
  if (!e || !domain) return false;
  // Must come before the search in indexes_: it numbers the whole family of e, so a domain without
  // a number after it cannot belong to that family.
  const EntityInfo& info = Info(e);
  auto it = indexes_.find(domain);
  if (it == indexes_.end()) return false;
  const size_t bit = static_cast<size_t>(it->second);
  return bit / 64 < info.kinds.size() && (info.kinds[bit / 64] >> (bit % 64) & 1) != 0;
}

// Flattens a select once and keeps the answer. Alternatives of nested selects are merged in, and
// the nested select stays in named but not in values. The seen list ends selects that contain each
// other.
const SelectInfo& Checker::Select(const DXSdaiSelectType* select) {
  auto found = selects_.find(select);
  if (found != selects_.end()) return found->second;
  SelectInfo info;
  std::vector<const DXSdaiSelectType*> pending{select};
  std::vector<const DXSdaiSelectType*> seen;
  while (!pending.empty()) {
    const DXSdaiSelectType* s = pending.back();
    pending.pop_back();
    if (std::find(seen.begin(), seen.end(), s) != seen.end()) continue;
    seen.push_back(s);
    for (const DXSdaiNamedType* alt : s->Selections()) {
      if (!alt || std::find(info.named.begin(), info.named.end(), alt) != info.named.end()) continue;
      info.named.push_back(alt);
      if (const DXSdaiEntity* e = alt->AsEntity()) {
        info.entities.push_back(e);
        continue;
      }
      const DXSdaiDefinedType* d = alt->AsDefined();
      const DXSdaiBaseType* final = d ? d->FinalType() : nullptr;
      if (const DXSdaiSelectType* inner = final ? final->AsSelect() : nullptr) pending.push_back(inner);
      else if (d) info.values.push_back(d);
    }
  }
  return selects_.emplace(select, std::move(info)).first->second;
}

void Checker::Report(FindingKind kind, std::string_view expected, std::string_view found, std::string_view predicate) {
  // Unwanted kinds are dropped here, so a caller that tests Wants first merely saves building the
  // texts.
  if (stopped_ || !Wants(kind)) return;
  FindingFacts facts;
  facts.kind = kind;
  if (instance_) {
    facts.about |= FindingFacts::kOfInstance;
    facts.instance = instance_->GetId();
    entity_ = instance_->GetEntity()->Name().Utf8();
    facts.entity = entity_;
  }
  if (attr_) {
    facts.about |= FindingFacts::kOfAttribute;
    if (attr_->AttrKind() == DXSdaiAttr::kInverse) facts.about |= FindingFacts::kOfInverse;
    attribute_ = attr_->Name().Utf8();
    for (int p : path_) attribute_.append("[").append(std::to_string(p)).append("]");
    facts.attribute = attribute_;
  }
  facts.expected = expected;
  facts.found = found;
  facts.predicate = predicate;
  facts.rule = rule_;

  ++result_.counts[static_cast<int>(kind)];
  ++result_.total;
  bool go = true;
  // The callback runs before the finding is stored, and a finding that ends the run is still
  // counted and kept: with maxFindings 3, the third is recorded and then stopped_ is set.
  if (options_.onFinding) go = options_.onFinding(MakeFinding(facts));
  if (options_.keepFindings) result_.findings.Add(facts);
  if (!go || (options_.maxFindings && result_.total >= options_.maxFindings)) {
    stopped_ = true;
    result_.stopped = true;
  }
}

}  // namespace validate_detail

ValidationResult Validate(const DXSdaiModel& model, const ValidateOptions& options) {
  using namespace validate_detail;
  ValidationResult result;
  Checker checker(model, options, result);
  for (const DXSdaiAppInstance* instance : model.Contents()->Instances()) {
    if (checker.Stopped()) break;
    EntityInfo& info = checker.Info(instance->GetEntity());
    checker.Begin(instance, &info);
    for (const EntityProblem& p : info.subtypeProblems)
      checker.Report(FindingKind::kSubtypes, p.expected, p.found, p.predicate);
    CheckAttributes(checker, *instance, info);
    // Also counts the instance during which the run stopped.
    ++result.instances;
  }
  if (!checker.Stopped() && checker.Wants(FindingKind::kInverse)) CheckInverses(checker);
  // One wanted rule kind is enough to start the rules; Report filters out the others.
  if (!checker.Stopped() && (options.checks & kRuleChecks)) CheckRules(checker, options.ruleStepBudget);
  return result;
}

}  // namespace dxsdm
