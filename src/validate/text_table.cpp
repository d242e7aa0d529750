/*
 * Interns texts: Add hashes a text, probes slots_ for an equal one, and otherwise appends the
 * characters to the last block and records a span for them. Rehash rebuilds slots_ by hashing the
 * texts again through their spans. The constructor gives number 0 to the empty text, which Add
 * answers without touching the slots.
 */
#include "validate/text_table_internal.h"

#include <algorithm>
#include <functional>

namespace dxsdm {
namespace validate_detail {
namespace {

constexpr size_t kFirstBlock = 1024;
constexpr size_t kLargestBlock = 64 * 1024;
constexpr size_t kFirstSlots = 64;

size_t HashOf(std::string_view text) { return std::hash<std::string_view>()(text); }

}  // namespace

TextTable::TextTable() { spans_.push_back(Span{0, 0, 0}); }

uint32_t TextTable::Add(std::string_view text) {
  if (text.empty()) return 0;
  // Growing comes before probing, as the free slot found below must belong to the final table.
  // With 64 slots and 32 spans, 33 * 2 > 64 doubles the table to 128.
  if ((spans_.size() + 1) * 2 > slots_.size()) Rehash(slots_.empty() ? kFirstSlots : slots_.size() * 2);
  const size_t mask = slots_.size() - 1;
  size_t i = HashOf(text) & mask;
  for (; slots_[i] != 0; i = (i + 1) & mask)
    if (Text(slots_[i] - 1) == text) return slots_[i] - 1;

  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < text.size()) {
    const size_t room = blocks_.empty() ? kFirstBlock : std::min(blocks_.back().capacity() * 2, kLargestBlock);
    blocks_.emplace_back();
    blocks_.back().reserve(std::max(room, text.size()));
  }
  std::string* block = &blocks_.back();
  const uint32_t number = static_cast<uint32_t>(spans_.size());
  spans_.push_back(Span{static_cast<uint32_t>(blocks_.size() - 1), static_cast<uint32_t>(block->size()),
                        static_cast<uint32_t>(text.size())});
  block->append(text);
  slots_[i] = number + 1;
  return number;
}

void TextTable::Rehash(size_t slots) {
  std::vector<uint32_t> fresh(slots, 0);
  const size_t mask = slots - 1;
  for (uint32_t number = 1; number < spans_.size(); ++number) {
    size_t i = HashOf(Text(number)) & mask;
    while (fresh[i] != 0) i = (i + 1) & mask;
    fresh[i] = number + 1;
  }
  slots_.swap(fresh);
}

}  // namespace validate_detail
}  // namespace dxsdm
