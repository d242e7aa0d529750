#include "express/syntax_tree.h"

namespace express {

namespace {
inline char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
}  // namespace

size_t Tree::CaseInsensitiveHash::operator()(std::string_view s) const {
  // FNV-1a over the upper-case bytes.
  uint64_t h = 1469598103934665603ull;
  for (char c : s) {
    h ^= static_cast<unsigned char>(UpperChar(c));
    h *= 1099511628211ull;
  }
  return static_cast<size_t>(h);
}

bool Tree::CaseInsensitiveEqual::operator()(std::string_view a, std::string_view b) const {
  if (a.size() != b.size()) return false;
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
