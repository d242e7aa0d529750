// The syntax tree of an EXPRESS text: plain records in vectors that the tree
// owns, linked by index. A record's lists of children are ranges of
// Tree::lists. Every record carries the line and column where it starts,
// and every name that the resolver has looked up carries a Ref: the
// declaration it stands for, or the slot of a variable in the frame of the
// algorithm, entity or type whose code uses it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dxsdmstep/express/words.h"
#include "dxsdmstep/platform/export.h"

namespace express {

struct Program;  // what the evaluator works out once per tree (eval_program.h)

using Id = uint32_t;
constexpr Id kNoId = 0xFFFFFFFFu;
// An interned name, upper case; the reserved words come first (see Word).
using Symbol = uint32_t;
constexpr Symbol kNoSymbol = 0xFFFFFFFFu;

inline constexpr Symbol Sym(Word w) { return static_cast<Symbol>(w); }

struct Location {
  uint32_t line = 0;
  uint32_t column = 0;  // characters, from 1
};

struct Range {
  uint32_t first = 0;
  uint32_t count = 0;
};

enum class RefKind : uint8_t {
  kUnresolved,
  kSchema,             // decl: schema
  kEntity,             // decl: entity
  kType,               // decl: defined type
  kEnumItem,           // decl: the enumeration type that lists it, index: item position there
  kFunction,           // decl: algorithm
  kProcedure,          // decl: algorithm
  kRule,               // decl: algorithm
  kConstant,           // decl: constant
  kSubtypeConstraint,  // decl: subtype constraint
  kAttribute,          // decl: entity that declares it, index: attribute (Tree::attributes);
                       // both kNoId when the operand's entity is known only at run time
                       // (the attribute is then looked up by name)
  kVariable,           // index: slot in the frame (parameter, local, QUERY, ALIAS or REPEAT variable)
  kPopulation,         // decl: entity, index: slot of the rule's FOR list
  kBuiltinFunction,    // index: Builtin
  kBuiltinProcedure,   // index: Builtin
  kTypeLabel,          // a GENERIC / AGGREGATE label; decl: algorithm, index: the label's number there
};

struct Ref {
  RefKind kind = RefKind::kUnresolved;
  Id decl = kNoId;
  uint32_t index = kNoId;
};

// ---------------------------------------------------------------- expressions

enum class Op : uint8_t {
  kNone,
  // unary
  kPlus, kMinus, kNot,
  // binary, by precedence group
  kPower,
  kMul, kDivide, kDiv, kMod, kAnd, kConcat,
  kAdd, kSub, kOr, kXor,
  kLt, kGt, kLe, kGe, kNe, kEq, kInstEq, kInstNe, kIn, kLike,
  // supertype expressions
  kAndOr,
};

DXSDMSTEP_API const char* OpText(Op op);

enum class ExprKind : uint8_t {
  kInteger,        // integer
  kReal,           // real
  kString,         // text: Tree::strings[text]
  kBinaryLiteral,  // text: Tree::strings[text], the digits
  kLogical,        // integer: 0 FALSE, 1 TRUE, 2 UNKNOWN
  kConstE,
  kPi,
  kIndeterminate,  // ?
  kSelf,
  kName,           // name, ref
  kUnary,          // op a
  kBinary,         // a op b
  kCall,           // name(args...): function, entity constructor or built-in; args in list
  kAttribute,      // a.name (ref: the attribute when known, or the enumeration item of a.name = type.item)
  kGroup,          // a\name (ref: the entity)
  kIndex,          // a[b]
  kSlice,          // a[b:c]
  kInterval,       // {a op b op2 c}
  kAggregate,      // [list]
  kRepeated,       // a : b inside an aggregate initialiser
  kQuery,          // QUERY(name <* a | b); ref: the variable's slot
  kOneOf,          // ONEOF(list) in a supertype expression
};

struct Expr {
  ExprKind kind = ExprKind::kInteger;
  Op op = Op::kNone;
  Op op2 = Op::kNone;
  Location loc;
  Id a = kNoId, b = kNoId, c = kNoId;
  Range list;
  Symbol name = kNoSymbol;
  Ref ref;
  int64_t integer = 0;
  double real = 0;
  uint32_t text = kNoId;
};

// ----------------------------------------------------------------- statements

enum class StmtKind : uint8_t {
  kNull,      // ;
  kAlias,     // ALIAS name FOR a; body END_ALIAS   (ref: the variable's slot)
  kAssign,    // a := b
  kCase,      // CASE a OF list (Tree::caseActions) OTHERWISE b END_CASE
  kCompound,  // BEGIN body END
  kEscape,
  kIf,        // IF a THEN body ELSE alt END_IF
  kCall,      // name(args) : procedure or INSERT/REMOVE; args in list
  kRepeat,    // REPEAT name := a TO b BY c WHILE d UNTIL e; body END_REPEAT (ref: slot)
  kReturn,    // RETURN (a)
  kSkip,
};

struct Stmt {
  StmtKind kind = StmtKind::kNull;
  Location loc;
  Id a = kNoId, b = kNoId, c = kNoId, d = kNoId, e = kNoId;
  Range body;  // statements
  Range alt;   // ELSE statements
  Range list;  // arguments or case actions
  Symbol name = kNoSymbol;
  Ref ref;
};

struct CaseAction {
  Location loc;
  Range labels;  // expressions
  Id stmt = kNoId;
};

// ---------------------------------------------------------------------- types

enum class TypeKind : uint8_t {
  kInteger, kReal, kNumber, kBoolean, kLogical, kString, kBinary,
  kNamed,          // name, ref (entity or type); a type label inside algorithms
  kArray, kList, kBag, kSet,
  kAggregate,      // AGGREGATE [:label] OF element
  kGeneric,        // GENERIC [:label]
  kGenericEntity,  // GENERIC_ENTITY [:label]
  kEnumeration,    // items: symbols in list; based_on: name/ref
  kSelect,         // items: named types in list; based_on: name/ref
};

struct TypeNode {
  TypeKind kind = TypeKind::kInteger;
  Location loc;
  bool optional = false;  // ARRAY OF OPTIONAL
  bool unique = false;
  bool fixed = false;
  bool extensible = false;
  bool genericEntity = false;  // EXTENSIBLE GENERIC_ENTITY SELECT
  Id width = kNoId;            // expression: STRING/BINARY width, REAL precision
  Id lower = kNoId, upper = kNoId;
  Id element = kNoId;  // type
  Symbol name = kNoSymbol;  // named type, label, or the type an extension is BASED_ON
  Ref ref;
  Range items;
};

// --------------------------------------------------------------- declarations

struct DomainRule {
  Symbol label = kNoSymbol;
  Location loc;
  Id expr = kNoId;
};

struct UniqueRule {
  Symbol label = kNoSymbol;
  Location loc;
  Range attributes;  // expressions: kName or SELF\e.a
};

enum class AttrKind : uint8_t { kExplicit, kDerived, kInverse };

struct Attribute {
  AttrKind kind = AttrKind::kExplicit;
  Location loc;
  Symbol name = kNoSymbol;  // the name it is known by in the entity (the new name when RENAMED)
  bool optional = false;
  Id type = kNoId;
  Id expr = kNoId;  // DERIVE
  // SELF\entity.attr [RENAMED name]
  bool redeclaration = false;
  Symbol baseEntity = kNoSymbol;
  Symbol baseAttribute = kNoSymbol;
  Location baseEntityLoc, baseAttributeLoc;
  Ref baseRef;  // the attribute redeclared
  // INVERSE: FOR [entity.]attribute
  Symbol inverseEntity = kNoSymbol;
  Symbol inverseAttribute = kNoSymbol;
  Ref inverseRef;
  Id owner = kNoId;  // entity
};

struct Entity {
  Symbol name = kNoSymbol;
  Location loc;
  Location nameLoc;
  bool abstract = false;           // ABSTRACT or ABSTRACT SUPERTYPE
  Id supertypeExpr = kNoId;        // SUPERTYPE OF (...)
  Range supertypes;                // SUBTYPE OF: kName expressions
  Range attributes;                // Tree::attributes
  Range uniqueRules;               // Tree::uniqueRules
  Range whereRules;                // Tree::domainRules
  Id schema = kNoId;
  Id scope = kNoId;                // the algorithm it is declared in, or none
  uint32_t frameSize = 0;          // slots its rules' QUERY variables need
};

struct TypeDecl {
  Symbol name = kNoSymbol;
  Location loc;
  Location nameLoc;
  Id type = kNoId;
  Range whereRules;
  Id schema = kNoId;
  Id scope = kNoId;
  uint32_t frameSize = 0;
};

struct Constant {
  Symbol name = kNoSymbol;
  Location loc;
  Id type = kNoId;
  Id expr = kNoId;
  Id schema = kNoId;
  Id scope = kNoId;  // the algorithm of a local CONSTANT block
  uint32_t slot = kNoId;  // inside an algorithm
};

struct Variable {  // parameter or local
  Symbol name = kNoSymbol;
  Location loc;
  Id type = kNoId;
  Id init = kNoId;  // LOCAL x : T := init
  bool var = false;  // VAR parameter
  uint32_t slot = 0;
};

enum class AlgorithmKind : uint8_t { kFunction, kProcedure, kRule };

struct Algorithm {
  AlgorithmKind kind = AlgorithmKind::kFunction;
  Symbol name = kNoSymbol;
  Location loc;
  Range parameters;   // Tree::variables
  Id returnType = kNoId;
  Range locals;       // Tree::variables
  Range constants;    // Tree::constants
  Range body;         // statements
  Range populations;  // RULE FOR (...): kName expressions
  Range whereRules;   // RULE ... WHERE
  Id schema = kNoId;
  Id scope = kNoId;   // enclosing algorithm
  uint32_t frameSize = 0;
};

struct SubtypeConstraint {
  Symbol name = kNoSymbol;
  Location loc;
  Symbol entity = kNoSymbol;
  Ref entityRef;
  bool abstractSupertype = false;
  Range totalOver;  // kName expressions
  Id supertypeExpr = kNoId;
  Id schema = kNoId;
};

struct InterfaceItem {
  Symbol name = kNoSymbol;
  Symbol alias = kNoSymbol;  // AS
  Location loc;
  Ref ref;
};

struct Interface {
  bool use = false;  // USE FROM, else REFERENCE FROM
  Symbol schema = kNoSymbol;
  Location loc;
  Ref schemaRef;
  Range items;  // Tree::interfaceItems; empty: everything
};

struct Schema {
  Symbol name = kNoSymbol;
  Location loc;
  Location nameLoc;
  uint32_t version = kNoId;  // Tree::strings
  Range interfaces;
  // Declarations, nested ones included (their scope tells).
  Range entities, types, constants, algorithms, subtypeConstraints;
};

// ----------------------------------------------------------------------- tree

struct DXSDMSTEP_API Tree {
  std::string source;  // the file name messages carry
  std::vector<Schema> schemas;
  std::vector<Entity> entities;
  std::vector<TypeDecl> types;
  std::vector<Constant> constants;
  std::vector<Algorithm> algorithms;
  std::vector<SubtypeConstraint> subtypeConstraints;
  std::vector<Interface> interfaces;
  std::vector<InterfaceItem> interfaceItems;
  std::vector<Attribute> attributes;
  std::vector<DomainRule> domainRules;
  std::vector<UniqueRule> uniqueRules;
  std::vector<Variable> variables;
  std::vector<TypeNode> typeNodes;
  std::vector<Expr> exprs;
  std::vector<Stmt> stmts;
  std::vector<CaseAction> caseActions;
  std::vector<Id> lists;
  std::vector<std::string> strings;  // literal values (quotes and doubled quotes removed; encoded ones kept as written)

  // Names by symbol, as first spelt (they compare ignoring case); the
  // reserved words first, upper case.
  std::deque<std::string> symbols;
  const std::string& Name(Symbol s) const;
  Symbol Intern(std::string_view name);
  Symbol Find(std::string_view name) const;  // kNoSymbol when never seen

  Tree();

  // The evaluator's compiled form of this tree, made on its first use.
  mutable std::shared_ptr<const Program> program;

  const Id* begin(Range r) const { return lists.data() + r.first; }
  const Id* end(Range r) const { return lists.data() + r.first + r.count; }

 private:
  struct CaseInsensitiveHash {
    size_t operator()(std::string_view s) const;
  };
  struct CaseInsensitiveEqual {
    bool operator()(std::string_view a, std::string_view b) const;
  };
  std::unordered_map<std::string_view, Symbol, CaseInsensitiveHash, CaseInsensitiveEqual> index_;
};

}  // namespace express
