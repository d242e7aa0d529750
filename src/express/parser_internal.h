// The recursive-descent parser of EXPRESS, shared by the files that hold its
// grammar: parse_expressions.cpp, parse_statements.cpp,
// parse_declarations.cpp and parse_skipping.cpp. One small function per
// production; actions only append records to the tree. A syntax error
// throws a ParseFault that the entry point turns into a located message.
//
// Two readings of a text. kWhole parses everything. kDeclarations parses
// what a dictionary is made of (schemas, interfaces, types, entities and
// their attributes, SUPERTYPE OF expressions, the names of algorithms,
// constants and subtype constraints) and steps over the rest lexeme by
// lexeme, checking only that it is closed where it must be: DERIVE
// expressions (kNoId in the tree), WHERE and UNIQUE clauses (empty),
// algorithm and subtype constraint bodies and constants but for their names
// (empty, kNoId), and bounds and widths that are not integer literals (a `?`
// in the tree). Its records and faults are placed by byte offset
// (Places::kOffsets).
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

enum class ParseMode : uint8_t { kWhole, kDeclarations };

class Parser {
 public:
  Parser(std::string_view text, Tree& tree, ParseMode mode = ParseMode::kWhole)
      : text_(text),
        tree_(tree),
        toks_(text, tree, mode == ParseMode::kDeclarations ? Places::kOffsets : Places::kLineColumn),
        mode_(mode) {}

  void ParseSyntax();  // every schema of the text

  // Exposed for the tests of single constructs.
  Id ParseExpression();
  Id ParseStatement();
  // The end of the text; not the stop at a lexical fault, which any
  // expectation then reports.
  bool AtEnd() const { return Cur().kind == Tok::kEnd && !toks_.fault(); }
  [[noreturn]] void Expected(const std::string& what) const;

 private:
  // ---- tokens
  const Token& Cur() const { return toks_.Cur(); }
  const Token& Peek() const { return toks_.Peek(); }
  void Next() { toks_.Next(); }
  bool IsWord(Word w) const { return Cur().kind == Tok::kWord && Cur().sym == Sym(w); }
  bool IsPunct(uint8_t c) const { return Cur().kind == Tok::kPunct && Cur().punct == c; }
  // Any word: a name that is also a reserved word is taken where the
  // grammar has no use for the word (ExpectName is stricter).
  bool IsName() const { return Cur().kind == Tok::kWord; }
  bool Skimming() const { return mode_ == ParseMode::kDeclarations; }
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
  // A name that is not one of the words that build declarations and types
  // (see NamesDeclarations).
  Symbol ExpectName(const char* what);
  // Any word, reserved or not: enumeration items live in no scope of names.
  Symbol ExpectWord(const char* what);
  [[noreturn]] void Fault(Location loc, std::string message) const;
  std::string Describe(const Token& t) const;
  std::string_view TextOf(const Token& t) const { return text_.substr(t.offset, t.length); }

  // ---- building
  Id NewExpr(ExprKind kind, Location loc);
  Id NewBinary(Op op, Id left, Id right, Location loc);
  Id NewStmt(StmtKind kind, Location loc);
  Id NewType(TypeKind kind, Location loc);
  Range EndList(size_t mark);  // moves scratch_[mark..] into tree_.lists
  // "( name, name ... )" as name expressions; open: what the "(" is expected as.
  Range ParseNameList(const char* open, const char* what, const char* close = "',' or ')'");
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
  // what: the message when no attribute starts here.
  void ParseAttributeDecl(Attribute& a, const char* what);
  void ParseSubtypeConstraint();
  void ParseAlgorithm(AlgorithmKind kind, Id scope);
  void ParseAlgorithmHead(Id algorithm);
  void ParseFormalParameters(bool allowVar);
  void ParseLocalBlock();
  bool AtLabel() const;

  // ---- types (parse_declarations.cpp)
  Id ParseUnderlyingType();
  // The types of formal parameters, results and locals: the generalized
  // ones (AGGREGATE, GENERIC, GENERIC_ENTITY, ARRAY without bounds) too.
  Id ParseParameterType();
  // The types of attributes, constants and defined types; what: the message
  // when no type starts here.
  Id ParseInstantiableType(const char* what);
  Id ParseType(bool general, const char* what);
  Id ParseSimpleType();     // kNoId when the token starts no simple type
  Id ParseAggregationType(bool general);
  void ParseBoundSpec(TypeNode& t, const char* required);  // required: the message when '[' is missing, or null
  Id ParseBound(uint8_t stop, const char* what);
  Id ParseWidth();
  Id ParseEnumerationType(bool extensible);
  Id ParseSelectType(bool extensible, bool genericEntity);
  Id ParseNamedType(const char* what);

  // ---- what the declarations reading steps over (parse_skipping.cpp)
  // Up to the symbol stop at nesting level 0 (not consumed); a section's
  // keyword on the way means the construct was not closed.
  void SkipExpressionTo(uint8_t stop, const char* what);
  // Up to the word a or b (not consumed); a declaration's keyword on the
  // way means the end was lost.
  void SkipToWord(Word a, Word b, const char* what);
  // A FUNCTION, PROCEDURE, RULE or SUBTYPE_CONSTRAINT of the schema, from
  // its first word to the ';' after its end, nested algorithms included;
  // its name (when one follows the first word) is kept in a record of the
  // tree.
  void SkipAlgorithm();
  // A CONSTANT block of the schema to the ';' after END_CONSTANT, keeping
  // the name that starts each constant.
  void SkipConstantBlock();

  // Aggregate types nest in their elements, and SUPERTYPE OF expressions in
  // parentheses and ONEOF: each nesting is bounded more tightly than
  // constructs are (kMaxDepth).
  static constexpr int kMaxTypeNesting = 64;
  int typeNesting_ = 0;
  int supertypeNesting_ = 0;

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
  TokenReader toks_;
  ParseMode mode_;
  int depth_ = 0;
  Id schema_ = kNoId;
  std::vector<Id> scratch_;
};

}  // namespace express
