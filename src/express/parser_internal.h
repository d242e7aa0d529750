// The recursive-descent parser of EXPRESS, shared by the files that hold its
// grammar: parse_expressions.cpp, parse_statements.cpp and
// parse_declarations.cpp. One small function per production; actions only
// append records to the tree. A syntax error throws a ParseFault that the
// entry point turns into a located message.
#pragma once

#include <string>
#include <vector>

#include "express/syntax_tree.h"
#include "express/token_stream.h"

namespace express {

struct ParseFault {
  Location loc;
  std::string message;
};

class Parser {
 public:
  Parser(std::string_view text, Tree& tree, TokenStream tokens)
      : text_(text), tree_(tree), toks_(std::move(tokens)) {}

  void ParseSyntax();  // every schema of the text

  // Exposed for the tests of single constructs.
  Id ParseExpression();
  Id ParseStatement();
  // The end of the text; not the stop at a lexical fault, which any
  // expectation then reports.
  bool AtEnd() const { return Cur().kind == dxexpress::Tok::kEnd && !toks_.fault; }
  [[noreturn]] void Expected(const std::string& what) const;

 private:
  // ---- tokens
  const Token& Cur() const { return toks_.tokens[pos_]; }
  const Token& Peek(size_t n = 1) const {
    const size_t i = pos_ + n;
    return i < toks_.tokens.size() ? toks_.tokens[i] : toks_.tokens.back();
  }
  void Next() {
    if (pos_ + 1 < toks_.tokens.size()) ++pos_;
  }
  bool IsWord(Word w) const { return Cur().kind == dxexpress::Tok::kWord && Cur().sym == Sym(w); }
  bool IsPunct(uint8_t c) const { return Cur().kind == dxexpress::Tok::kPunct && Cur().punct == c; }
  bool IsName() const { return Cur().kind == dxexpress::Tok::kWord; }
  // A word that closes a block (END_IF, END_FUNCTION, ...): no statement
  // starts with one, so a list of statements stops at it with a message
  // that names the closing word expected.
  bool IsEndOfBlock() const;
  bool Accept(Word w) {
    if (!IsWord(w)) return false;
    Next();
    return true;
  }
  bool Accept(uint8_t c) {
    if (!IsPunct(c)) return false;
    Next();
    return true;
  }
  void Expect(Word w);
  void Expect(uint8_t c, const char* what);
  Symbol ExpectName(const char* what);
  std::string Describe(const Token& t) const;
  std::string_view TextOf(const Token& t) const { return text_.substr(t.offset, t.length); }

  // ---- building
  Id NewExpr(ExprKind kind, Location loc);
  Id NewBinary(Op op, Id left, Id right, Location loc);
  Id NewStmt(StmtKind kind, Location loc);
  Id NewType(TypeKind kind, Location loc);
  Range EndList(size_t mark);  // moves scratch_[mark..] into tree_.lists
  // "( name, name ... )" as name expressions; open: what the "(" is expected as.
  Range ParseNameList(const char* open, const char* what);
  uint32_t AddString(std::string s);

  // ---- expressions (parse_expressions.cpp)
  Id ParseSimpleExpression();
  Id ParseTerm();
  Id ParseFactor();
  Id ParseSimpleFactor();
  Id ParsePrimary();
  Id ParseQualifiers(Id operand);
  Id ParseLiteral();
  Id ParseAggregateInitialiser();
  Id ParseInterval();
  Id ParseQuery();
  Id ParseNameOrCall();
  Range ParseActualParameters();
  Id ParseSupertypeExpression();
  Id ParseSupertypeFactor();
  Id ParseSupertypeTerm();
  Op RelationalOp() const;
  Op AddingOp() const;
  Op MultiplyingOp() const;

  // ---- statements (parse_statements.cpp)
  Range ParseStatementsUntil(Word end1, Word end2 = Word::kCount);
  Id ParseAlias();
  Id ParseCase();
  Id ParseCompound();
  Id ParseIf();
  Id ParseRepeat();
  Id ParseReturn();
  Id ParseAssignmentOrCall();

  // ---- declarations (parse_declarations.cpp)
  void ParseSchema();
  void ParseInterface(bool use);
  bool ParseDeclaration(Id scope);  // false when the token starts none
  void ParseConstantBlock(Id scope);
  void ParseTypeDecl(Id scope);
  void ParseEntity(Id scope);
  void ParseSubsuper(Entity& e);
  void ParseExplicitAttributes(Id entity);
  void ParseDeriveClause(Id entity);
  void ParseInverseClause(Id entity);
  void ParseUniqueClause(Id entity);
  Range ParseWhereClause();
  void ParseAttributeDecl(Attribute& a);
  void ParseSubtypeConstraint();
  void ParseAlgorithm(AlgorithmKind kind, Id scope);
  void ParseAlgorithmHead(Id algorithm);
  void ParseFormalParameters(bool allowVar);
  void ParseLocalBlock();
  bool AtLabel() const;

  // ---- types (parse_declarations.cpp)
  Id ParseUnderlyingType();
  Id ParseParameterType();  // also instantiable types
  Id ParseSimpleType();     // kNoId when the token starts no simple type
  Id ParseAggregationType();
  void ParseBoundSpec(TypeNode& t, bool required);
  Id ParseEnumerationType(bool extensible);
  Id ParseSelectType(bool extensible, bool genericEntity);
  Id ParseNamedType();

  void Enter() {
    if (++depth_ > kMaxDepth) Expected("at most 256 nested constructs");
  }
  void Leave() { --depth_; }
  struct DepthGuard {
    Parser& p;
    explicit DepthGuard(Parser& parser) : p(parser) { p.Enter(); }
    ~DepthGuard() { p.Leave(); }
  };
  static constexpr int kMaxDepth = 256;

  std::string_view text_;
  Tree& tree_;
  TokenStream toks_;
  size_t pos_ = 0;
  int depth_ = 0;
  Id schema_ = kNoId;
  std::vector<Id> scratch_;
};

}  // namespace express
