// Findings as a validation keeps them: per finding its kind, instance and
// the numbers of its texts in a table that holds each text once; and the
// Finding a host reads, made from those facts.
#include <deque>

#include "validate/checker_internal.h"
#include "validate/text_table_internal.h"

namespace dxsdm {

namespace validate_detail {

Finding MakeFinding(const FindingFacts& facts) {
  Finding f;
  f.kind = facts.kind;
  f.instance = facts.instance;
  f.entity = facts.entity;
  f.attribute = facts.attribute;
  f.expected = facts.expected;
  f.found = facts.found;
  f.rule = facts.rule;
  // "Attribute ITEMS[2] of #5 (SET_HOLDER) " or "The model ", then the predicate.
  std::string& text = f.text;
  if (facts.about & FindingFacts::kOfAttribute)
    text.append(facts.about & FindingFacts::kOfInverse ? "Inverse " : "Attribute ").append(facts.attribute).append(" of ");
  if (facts.about & FindingFacts::kOfInstance)
    text.append("#").append(std::to_string(facts.instance)).append(" (").append(facts.entity).append(")");
  else
    text.append("The model");
  text.append(" ").append(facts.predicate);
  return f;
}

}  // namespace validate_detail

using validate_detail::FindingFacts;

struct Findings::Store {
  struct Record {
    FindingKind kind;
    uint8_t about;
    int instance;
    // Numbers in texts.
    uint32_t entity;
    uint32_t attribute;
    uint32_t expected;
    uint32_t found;
    uint32_t predicate;
    uint32_t rule;
  };
  // In blocks: no room for twice the findings while they grow.
  std::deque<Record> records;
  validate_detail::TextTable texts;
};

Findings::Findings() = default;
Findings::~Findings() = default;
Findings::Findings(const Findings& other) : store_(other.store_ ? std::make_unique<Store>(*other.store_) : nullptr) {}
Findings& Findings::operator=(const Findings& other) {
  if (this != &other) store_ = other.store_ ? std::make_unique<Store>(*other.store_) : nullptr;
  return *this;
}
Findings::Findings(Findings&& other) noexcept = default;
Findings& Findings::operator=(Findings&& other) noexcept = default;

size_t Findings::size() const { return store_ ? store_->records.size() : 0; }

void Findings::Add(const FindingFacts& facts) {
  if (!store_) store_ = std::make_unique<Store>();
  validate_detail::TextTable& t = store_->texts;
  store_->records.push_back(Store::Record{facts.kind, facts.about, facts.instance, t.Add(facts.entity),
                                          t.Add(facts.attribute), t.Add(facts.expected), t.Add(facts.found),
                                          t.Add(facts.predicate), t.Add(facts.rule)});
}

Finding Findings::operator[](size_t i) const {
  const Store::Record& r = store_->records[i];
  const validate_detail::TextTable& t = store_->texts;
  FindingFacts facts;
  facts.kind = r.kind;
  facts.about = r.about;
  facts.instance = r.instance;
  facts.entity = t.Text(r.entity);
  facts.attribute = t.Text(r.attribute);
  facts.expected = t.Text(r.expected);
  facts.found = t.Text(r.found);
  facts.predicate = t.Text(r.predicate);
  facts.rule = t.Text(r.rule);
  return validate_detail::MakeFinding(facts);
}

}  // namespace dxsdm
