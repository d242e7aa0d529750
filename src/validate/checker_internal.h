// The state of one validation: what is known of each entity met, the
// instance and attribute under check, and where findings go. Internal to
// the validation layer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/sdai/model.h"
#include "validate/validate.h"

namespace dxsdm {
namespace validate_detail {

// What a finding states, as Report has it: the texts are views of the
// reporter's. The sentence is put together from these when a Finding is
// made (MakeFinding), for the callback or from what Findings keeps.
struct FindingFacts {
  enum : uint8_t { kOfInstance = 1, kOfAttribute = 2, kOfInverse = 4 };
  FindingKind kind = FindingKind::kEntityDomain;
  uint8_t about = 0;  // the bits above: what the sentence's subject names
  int instance = 0;
  std::string_view entity;
  std::string_view attribute;
  std::string_view expected;
  std::string_view found;
  std::string_view predicate;  // the end of the sentence, after its subject
  std::string_view rule;
};

Finding MakeFinding(const FindingFacts& facts);

// A finding about an entity as a whole, the same for each of its instances.
struct EntityProblem {
  std::string expected;
  std::string found;
  std::string predicate;
};

// An inverse attribute whose bounds can fail.
struct InverseBound {
  const DXSdaiAttr* inverse;
  const DXSdaiEntity* referrer;  // the entity whose attribute refers
  int lower;
  int upper;
  bool bag;  // a BAG counts each reference, a SET each referrer once
};

struct EntityInfo {
  const DXSdaiEntity* entity = nullptr;
  int index = 0;
  // One bit per entity index: the entity, its supertypes and, for a
  // complex entity, its components and theirs.
  std::vector<uint64_t> kinds;
  std::vector<DXSdaiAttr*> slots;
  // per slot: the domain in this entity's instances (a redeclaration may
  // narrow an inherited attribute's)
  std::vector<const DXSdaiBaseType*> domains;
  std::vector<uint8_t> derived;  // per slot: redeclared as derived
  std::vector<EntityProblem> subtypeProblems;
  // The inverses whose bounds this entity's instances must satisfy, in the
  // order of the schema's entities and their declarations.
  bool inversesDone = false;
  std::vector<InverseBound> inverses;
};

// The alternatives of a select, through nested selects.
struct SelectInfo {
  std::vector<const DXSdaiNamedType*> named;    // every alternative at any depth
  std::vector<const DXSdaiEntity*> entities;    // the entity alternatives
  std::vector<const DXSdaiDefinedType*> values;  // the defined types that are no select
};

class Checker {
 public:
  Checker(const DXSdaiModel& model, const ValidateOptions& options, ValidationResult& result);

  EntityInfo& Info(const DXSdaiEntity* e);
  bool KindOf(const DXSdaiEntity* e, const DXSdaiEntity* domain);
  bool Wants(FindingKind kind) const { return (options_.checks & CheckBit(kind)) != 0; }
  bool Stopped() const { return stopped_; }

  // The instance and attribute under check.
  void Begin(const DXSdaiAppInstance* instance, EntityInfo* info) {
    instance_ = instance;
    info_ = info;
    attr_ = nullptr;
    path_.clear();
    rule_.clear();
  }
  // The rule a rule finding is about; Begin clears it.
  void SetRule(std::string rule) { rule_ = std::move(rule); }
  void SetAttribute(const DXSdaiAttr* attr) {
    attr_ = attr;
    path_.clear();
  }
  void Push(int position) { path_.push_back(position); }
  void Pop() { path_.pop_back(); }
  const DXSdaiAppInstance* Instance() const { return instance_; }

  // A finding about the current instance (and attribute, at the current
  // position); predicate completes the sentence of the text. Out of line:
  // the checks that call it run mostly on values that pass.
  [[gnu::cold, gnu::noinline]] void Report(FindingKind kind, std::string_view expected, std::string_view found, std::string_view predicate);

  const SelectInfo& Select(const DXSdaiSelectType* select);

  const DXSdaiModel& model;
  // Scratch space of the aggregate checks, kept to spare allocations.
  std::vector<std::pair<uint64_t, int>> scratch;

 private:
  void Build(EntityInfo& info);
  void Index(const DXSdaiEntity* e, std::vector<const DXSdaiEntity*>& into);

  const ValidateOptions& options_;
  ValidationResult& result_;
  bool stopped_ = false;
  std::unordered_map<const DXSdaiEntity*, std::unique_ptr<EntityInfo>> infos_;
  std::unordered_map<const DXSdaiEntity*, int> indexes_;
  std::unordered_map<const DXSdaiSelectType*, SelectInfo> selects_;
  const DXSdaiEntity* lastEntity_ = nullptr;
  EntityInfo* lastInfo_ = nullptr;
  const DXSdaiAppInstance* instance_ = nullptr;
  EntityInfo* info_ = nullptr;
  const DXSdaiAttr* attr_ = nullptr;
  std::vector<int> path_;
  std::string rule_;
  // The texts of the finding being reported, kept to spare allocations.
  std::string entity_;
  std::string attribute_;
};

// Checks 1 to 5 on the explicit attributes of one instance.
void CheckAttributes(Checker& checker, const DXSdaiAppInstance& instance, EntityInfo& info);
// Check 6 for an entity: what its instances may not be.
void FindSubtypeProblems(const DXSdaiEntity& entity, std::vector<EntityProblem>& out);
// Check 7 over the whole model.
void CheckInverses(Checker& checker);
// The schema's WHERE, UNIQUE and global rules over the whole model.
void CheckRules(Checker& checker, uint64_t stepBudget);

// Texts of types and values for findings.
std::string TypeText(const DXSdaiBaseType* type);
std::string ValueText(uint8_t tag, DXSdaiSlot slot);
std::string InstanceText(const DXSdaiAppInstance* instance);
const char* KindWord(uint8_t tag);

}  // namespace validate_detail
}  // namespace dxsdm
