// Texts kept once each and known by number: adding a text that is there
// already gives the number it got first. The characters go into blocks
// filled in turn, each reserved whole when it starts (up to a size; a
// longer text has a block of its own), so that they take about their own
// room, never twice that as in a buffer that doubles. Internal to the
// validation layer.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace dxsdm {
namespace validate_detail {

class TextTable {
 public:
  // The empty text is number 0.
  TextTable();

  uint32_t Add(std::string_view text);
  // number < Size(); the view lasts until the next Add.
  std::string_view Text(uint32_t number) const {
    const Span& s = spans_[number];
    return s.size ? std::string_view(blocks_[s.block].data() + s.offset, s.size) : std::string_view();
  }
  size_t Size() const { return spans_.size(); }

 private:
  struct Span {
    uint32_t block;
    uint32_t offset;
    uint32_t size;
  };
  void Rehash(size_t slots);

  // Appended to only within the room reserved; a span holds offsets, not
  // addresses, so that a table copies as its members do.
  std::vector<std::string> blocks_;
  std::deque<Span> spans_;
  // Open addressing by the text's hash: number + 1, 0 for a free slot; at
  // most half of them taken.
  std::vector<uint32_t> slots_;
};

}  // namespace validate_detail
}  // namespace dxsdm
