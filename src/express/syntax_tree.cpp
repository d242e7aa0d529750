#include "express/syntax_tree.h"

#include <cstring>

namespace express {

namespace {
inline char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
}  // namespace

// Upper case for the ASCII letters of eight bytes that hold no byte past
// 0x7F: a byte is a lower-case letter when adding 0x1F sets its high bit and
// adding 0x05 does not.
inline uint64_t UpperWord(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  const uint64_t atLeastA = w + kOnes * (0x80 - 'a');
  const uint64_t pastZ = w + kOnes * (0x80 - 'z' - 1);
  const uint64_t lower = atLeastA & ~pastZ & (kOnes * 0x80);
  return w - (lower >> 2);
}

size_t Tree::CaseInsensitiveHash::operator()(std::string_view s) const {
  // FNV-1a over the upper-case text, eight bytes a step where they are
  // ASCII (names always are), one byte a step otherwise.
  uint64_t h = 1469598103934665603ull;
  const char* p = s.data();
  const char* const end = p + s.size();
  for (; end - p >= 8; p += 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if (w & 0x8080808080808080ull) break;
    h ^= UpperWord(w);
    h *= 1099511628211ull;
  }
  for (; p < end; ++p) {
    h ^= static_cast<unsigned char>(UpperChar(*p));
    h *= 1099511628211ull;
  }
  return static_cast<size_t>(h ^ (h >> 29));
}

bool Tree::CaseInsensitiveEqual::operator()(std::string_view a, std::string_view b) const {
  if (a.size() != b.size()) return false;
  // Most names are met spelt as first met.
  if (std::memcmp(a.data(), b.data(), a.size()) == 0) return true;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  return true;
}

Tree::Tree() {
  index_.reserve(4096);
  for (uint32_t w = 0; w < static_cast<uint32_t>(Word::kCount); ++w) Intern(WordText(static_cast<Word>(w)));
}

Symbol Tree::Intern(std::string_view name) {
  auto it = index_.find(name);
  if (it != index_.end()) return it->second;
  const Symbol s = static_cast<Symbol>(symbols.size());
  symbols.emplace_back(name);
  index_.emplace(std::string_view(symbols.back()), s);
  return s;
}

Symbol Tree::Find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? kNoSymbol : it->second;
}

const std::string& Tree::Name(Symbol s) const {
  static const std::string kEmpty;
  return s < symbols.size() ? symbols[s] : kEmpty;
}

const char* OpText(Op op) {
  switch (op) {
    case Op::kNone: return "";
    case Op::kPlus: case Op::kAdd: return "+";
    case Op::kMinus: case Op::kSub: return "-";
    case Op::kNot: return "NOT";
    case Op::kPower: return "**";
    case Op::kMul: return "*";
    case Op::kDivide: return "/";
    case Op::kDiv: return "DIV";
    case Op::kMod: return "MOD";
    case Op::kAnd: return "AND";
    case Op::kConcat: return "||";
    case Op::kOr: return "OR";
    case Op::kXor: return "XOR";
    case Op::kLt: return "<";
    case Op::kGt: return ">";
    case Op::kLe: return "<=";
    case Op::kGe: return ">=";
    case Op::kNe: return "<>";
    case Op::kEq: return "=";
    case Op::kInstEq: return ":=:";
    case Op::kInstNe: return ":<>:";
    case Op::kIn: return "IN";
    case Op::kLike: return "LIKE";
    case Op::kAndOr: return "ANDOR";
  }
  return "";
}

}  // namespace express
