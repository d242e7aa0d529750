// The parser's token helpers and node builders.
#include "express/parser_internal.h"

namespace express {

// Gives the grammar its token checks and its record builders. A check either accepts the current
// token and moves on or ends in Expected, which throws a ParseFault, so callers need no error
// paths. A builder appends to a vector of tree_ and returns the new element's index, which stays
// valid as long as records are only appended. Lists gather in scratch_ until EndList moves them
// into tree_.lists.
std::string Parser::Describe(const Token& t) const {
  switch (t.kind) {
    case Tok::kEnd: return toks_.fault() ? "a character that starts no token" : "end of file";
    case Tok::kString: return "a string literal";
    case Tok::kBinary: return "a binary literal";
    default: break;
  }
  const std::string_view s = TextOf(t);
  // Keeps messages short: 40 characters are shown whole, 41 are cut.
  if (s.size() > 40) return "'" + std::string(s.substr(0, 40)) + "...'";
  return "'" + std::string(s) + "'";
}

// The text passed in follows "expected", so callers give a noun phrase or a word, as in "expected
// THEN, found 'x'".
void Parser::Expected(const std::string& what) const {
  const Token& t = Cur();
  // A lexical fault stops the token stream: say what the tokenizer found.
  if (t.kind == Tok::kEnd && toks_.fault()) throw ParseFault{t.loc, toks_.fault()};
  throw ParseFault{t.loc, "expected " + what + ", found " + Describe(t)};
}

void Parser::Fault(Location loc, std::string message) const { throw ParseFault{loc, std::move(message)}; }

void Parser::Expect(Word w) {
  if (!IsWord(w)) Expected(WordText(w));
  Next();
}

void Parser::Expect(uint8_t c, const char* what) {
  if (!IsPunct(c)) Expected(what);
  Next();
}

bool Parser::IsEndOfBlock() const {
  if (!IsName() || Cur().sym >= Sym(Word::kCount)) return false;
  switch (static_cast<Word>(Cur().sym)) {
    case Word::END: case Word::END_ALIAS: case Word::END_CASE: case Word::END_CONSTANT: case Word::END_ENTITY:
    case Word::END_FUNCTION: case Word::END_IF: case Word::END_LOCAL: case Word::END_PROCEDURE:
    case Word::END_REPEAT: case Word::END_RULE: case Word::END_SCHEMA: case Word::END_SUBTYPE_CONSTRAINT:
    // ELSE, OTHERWISE and WHERE are not END words, but a statement list has to stop at them as
    // well.
    case Word::END_TYPE: case Word::ELSE: case Word::OTHERWISE: case Word::WHERE:
      return true;
    default:
      return false;
  }
}

Symbol Parser::ExpectName(const char* what) {
  const Token& t = Cur();
  if (t.kind != Tok::kWord || (t.sym < Sym(Word::kCount) && BuildsDeclarations(static_cast<Word>(t.sym))))
    Expected(what);
  // Copied before Next(), since t refers to the current token.
  const Symbol s = t.sym;
  Next();
  return s;
}

Symbol Parser::ExpectWord(const char* what) {
  if (!IsName()) Expected(what);
  const Symbol s = Cur().sym;
  Next();
  return s;
}

Id Parser::NewExpr(ExprKind kind, Location loc) {
  // The size before the append is the index of the new record, so the first one gets 0. Fields
  // beyond kind and loc keep their defaults until the caller sets them.
  const Id id = static_cast<Id>(tree_.exprs.size());
  tree_.exprs.emplace_back();
  tree_.exprs.back().kind = kind;
  tree_.exprs.back().loc = loc;
  return id;
}

Id Parser::NewBinary(Op op, Id left, Id right, Location loc) {
  const Id e = NewExpr(ExprKind::kBinary, loc);
  tree_.exprs[e].op = op;
  tree_.exprs[e].a = left;
  tree_.exprs[e].b = right;
  return e;
}

Id Parser::NewStmt(StmtKind kind, Location loc) {
  const Id id = static_cast<Id>(tree_.stmts.size());
  tree_.stmts.emplace_back();
  tree_.stmts.back().kind = kind;
  tree_.stmts.back().loc = loc;
  return id;
}

Id Parser::NewType(TypeKind kind, Location loc) {
  const Id id = static_cast<Id>(tree_.typeNodes.size());
  tree_.typeNodes.emplace_back();
  tree_.typeNodes.back().kind = kind;
  tree_.typeNodes.back().loc = loc;
  return id;
}

Range Parser::EndList(size_t mark) {
  // With 10 entries in lists, 5 in scratch_ and mark 3, this gives start 10 and count 2; lists
  // grows to 12 and scratch_ shrinks to 3, leaving the outer list's items in place. An empty list
  // gets count 0.
  Range r{static_cast<uint32_t>(tree_.lists.size()), static_cast<uint32_t>(scratch_.size() - mark)};
  tree_.lists.insert(tree_.lists.end(), scratch_.begin() + static_cast<std::ptrdiff_t>(mark), scratch_.end());
  scratch_.resize(mark);
  return r;
}

uint32_t Parser::AddString(std::string s) {
  // Equal strings are not merged; each call adds an entry.
  tree_.strings.push_back(std::move(s));
  return static_cast<uint32_t>(tree_.strings.size() - 1);
}

}  // namespace express
