// Validation of a model against the schema it was read with: entity
// domains of references, kinds of values, mandatory attributes, aggregate
// bounds and uniqueness, string and binary widths, allowed combinations of
// subtypes and inverse cardinalities; and the schema's rules: the WHERE
// rules of entities (inherited ones included) on each instance and of
// defined types on each value of that type in an explicit attribute, the
// UNIQUE rules over each entity's population, the global RULEs over their
// entity extents, and aggregate bounds that are expressions (LIST [1:dim]),
// worked out per instance. A rule found FALSE is a finding; UNKNOWN is not.
// The rules come from the schema's syntax tree, parsed from the text the
// loader kept when none is attached yet.
//
//   dxsdm::ValidationResult r = dxsdm::Validate(model);
//   for (const dxsdm::Finding& f : r.findings) std::cout << f.text << '\n';
//
// Validate changes nothing of the model's contents and keeps what it needs
// in the result and in objects of its own; nothing is written to the
// standard streams. The inverse check counts referrers through the model's
// reverse index (DXSdaiModel::ReverseIndex, the one UsedIn answers from),
// which it makes when the model has none that is current: one model is
// validated on one thread at a time, as it is queried. Models that share one
// schema may be validated on several threads at once, also while other
// threads read into that schema.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "dxsdmstep/platform/export.h"
#include "dxsdmstep/platform/sdai/model.h"

namespace dxsdm {

// What a finding is about. The structural checks give the first seven; the
// rule kinds are for the evaluation of WHERE rules, UNIQUE rules and global
// rules.
enum class FindingKind : uint8_t {
  kEntityDomain = 0,  // a reference to an instance of an entity the domain does not allow
  kValueKind,         // a value of a kind, type or enumeration the domain does not allow
  kMissingValue,      // a mandatory attribute unset, or a value where the attribute is derived
  kAggregate,         // aggregate size, index range, duplicates, unset array elements
  kWidth,             // STRING and BINARY widths
  kSubtypes,          // an abstract entity instantiated, a combination of subtypes not allowed
  kInverse,           // a number of referrers outside an inverse attribute's bounds
  kWhereRule,
  kUniqueRule,
  kGlobalRule,
  kRuleError,         // a rule that could not be evaluated (a runtime fault, the step budget spent), or no rules to evaluate
};
constexpr int kFindingKindCount = 11;

// "entity-domain", "value-kind", "missing-value", "aggregate", "width",
// "subtypes", "inverse", "where-rule", "unique-rule", "global-rule",
// "rule-error".
DXSDMSTEP_API const char* FindingKindName(FindingKind kind);

struct DXSDMSTEP_API Finding {
  FindingKind kind = FindingKind::kEntityDomain;
  int instance = 0;       // the instance number
  std::string entity;     // the instance's entity, "A+B" for a complex one
  std::string attribute;  // the attribute and positions inside aggregates: "COORDINATES[4]", "ITEMS[2][1]"; empty for the instance as a whole
  std::string expected;   // what the schema allows, as text
  std::string found;      // what the model holds, as text
  std::string text;       // one plain sentence
  // The rule of a rule finding: "IfcDirection.MagnitudeGreaterZero" (the
  // entity, type or global rule as the schema spells it, and the label, or
  // the rule's position from 1 when it has none); empty otherwise.
  std::string rule;
};

namespace validate_detail {
class Checker;
struct FindingFacts;
}  // namespace validate_detail

// The findings of one validation, in the order they were made. They are
// kept compactly, each text (an entity's name, an attribute, a rule, what
// the schema allows, ...) once however many findings give it; reading one
// makes a Finding of its own, with its texts, which stays valid when the
// result, the model and the schema are gone. A const Findings may be read
// on several threads at once.
//
//   for (const dxsdm::Finding& f : result.findings) ...
//   const dxsdm::Finding first = result.findings[0];
class DXSDMSTEP_API Findings {
 public:
  class const_iterator {
   public:
    // Each dereference makes the Finding it is at: an input iterator.
    using iterator_category = std::input_iterator_tag;
    using value_type = Finding;
    using difference_type = std::ptrdiff_t;
    using reference = Finding;
    struct pointer {
      Finding finding;
      const Finding* operator->() const { return &finding; }
    };

    const_iterator() = default;
    Finding operator*() const { return (*owner_)[index_]; }
    pointer operator->() const { return pointer{**this}; }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }
    bool operator!=(const const_iterator& other) const { return index_ != other.index_; }

   private:
    friend class Findings;
    const_iterator(const Findings* owner, size_t index) : owner_(owner), index_(index) {}
    const Findings* owner_ = nullptr;
    size_t index_ = 0;
  };
  using iterator = const_iterator;
  using value_type = Finding;
  using size_type = size_t;

  Findings();
  ~Findings();
  Findings(const Findings& other);
  Findings& operator=(const Findings& other);
  Findings(Findings&& other) noexcept;
  Findings& operator=(Findings&& other) noexcept;

  size_t size() const;
  bool empty() const { return size() == 0; }
  // i < size().
  Finding operator[](size_t i) const;
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }

 private:
  friend class validate_detail::Checker;
  struct Store;
  void Add(const validate_detail::FindingFacts& facts);

  std::unique_ptr<Store> store_;  // made at the first finding
};

// The bit of a kind in ValidateOptions::checks.
constexpr uint32_t CheckBit(FindingKind kind) { return 1u << static_cast<unsigned>(kind); }
constexpr uint32_t kStructuralChecks = (1u << 7) - 1;
constexpr uint32_t kRuleChecks = CheckBit(FindingKind::kWhereRule) | CheckBit(FindingKind::kUniqueRule) |
                                 CheckBit(FindingKind::kGlobalRule) | CheckBit(FindingKind::kRuleError);

struct DXSDMSTEP_API ValidateOptions {
  // The kinds to check, CheckBit values or'ed together; kStructuralChecks
  // alone leaves the rules out.
  uint32_t checks = kStructuralChecks | kRuleChecks;
  // The evaluation steps one rule may take on one instance (a global rule:
  // over its whole extents) before it ends as a rule-error finding.
  uint64_t ruleStepBudget = 10000000;
  // Stop after this many findings; 0 for no limit.
  size_t maxFindings = 0;
  // Called for each finding as it is made; returning false stops the
  // validation. The finding is kept in the result as well unless
  // keepFindings is false.
  std::function<bool(const Finding&)> onFinding;
  bool keepFindings = true;
};

struct DXSDMSTEP_API ValidationResult {
  Findings findings;  // unless ValidateOptions::keepFindings is false
  // Findings made per kind (kept or not), indexed by FindingKind.
  size_t counts[kFindingKindCount] = {};
  size_t total = 0;
  // True when maxFindings or the callback stopped the validation early.
  bool stopped = false;
  size_t instances = 0;  // instances checked
};

DXSDMSTEP_API ValidationResult Validate(const DXSdaiModel& model, const ValidateOptions& options = {});

}  // namespace dxsdm
