// Expressions, by precedence from loosest to tightest: relational (= <> < >
// <= >= :=: :<>: IN LIKE), adding (+ - OR XOR), multiplying (* / DIV MOD AND
// ||), power (** to the right), unary (+ - NOT), then qualifiers (. \ [ ]).
#include <cstdint>
#include <cstdlib>

#include "express/parser_internal.h"

namespace express {

namespace {

// Names have symbols from Word::kCount up and can begin an expression, as can built-in functions
// and the words listed. Other reserved words, such as THEN or OF, cannot, and are stopped here
// before ParseNameOrCall would take them for a name.
bool StartsNoExpression(Symbol s) {
  if (s >= Sym(Word::kCount)) return false;
  if (BuiltinFunctionOf(s) != Builtin::kNone) return false;
  switch (static_cast<Word>(s)) {
    case Word::SELF: case Word::QUERY: case Word::NOT: case Word::CONST_E: case Word::PI: case Word::TRUE:
    case Word::FALSE: case Word::UNKNOWN:
      return false;
    default:
      return true;
  }
}

}  // namespace

// Looks at the current token without consuming it, as AddingOp and MultiplyingOp do; kNone tells
// the loop in the caller that its level is finished. Operators come both as punctuation and as
// reserved words, so the token's kind is tested first.
Op Parser::RelationalOp() const {
  const Token& t = Cur();
  if (t.kind == Tok::kPunct) {
    switch (t.punct) {
      case '<': return Op::kLt;
      case '>': return Op::kGt;
      case kLe: return Op::kLe;
      case kGe: return Op::kGe;
      case kNe: return Op::kNe;
      case '=': return Op::kEq;
      case kInstEq: return Op::kInstEq;
      case kInstNe: return Op::kInstNe;
      default: return Op::kNone;
    }
  }
  if (t.kind == Tok::kWord) {
    if (t.sym == Sym(Word::IN)) return Op::kIn;
    if (t.sym == Sym(Word::LIKE)) return Op::kLike;
  }
  return Op::kNone;
}

Op Parser::AddingOp() const {
  const Token& t = Cur();
  if (t.kind == Tok::kPunct) {
    if (t.punct == '+') return Op::kAdd;
    if (t.punct == '-') return Op::kSub;
  } else if (t.kind == Tok::kWord) {
    if (t.sym == Sym(Word::OR)) return Op::kOr;
    if (t.sym == Sym(Word::XOR)) return Op::kXor;
  }
  return Op::kNone;
}

// '/' and DIV give different operators, kDivide and kDiv.
Op Parser::MultiplyingOp() const {
  const Token& t = Cur();
  if (t.kind == Tok::kPunct) {
    if (t.punct == '*') return Op::kMul;
    if (t.punct == '/') return Op::kDivide;
    if (t.punct == kConcat) return Op::kConcat;
  } else if (t.kind == Tok::kWord) {
    if (t.sym == Sym(Word::DIV)) return Op::kDiv;
    if (t.sym == Sym(Word::MOD)) return Op::kMod;
    if (t.sym == Sym(Word::AND)) return Op::kAnd;
  }
  return Op::kNone;
}

// Control goes down one method per level, from here through ParseSimpleExpression, ParseTerm,
// ParseFactor and ParseSimpleFactor to ParsePrimary, and each returns the index of the node it
// built. The loop folds to the left, so a = b = c becomes (a = b) = c. A binary node gets the
// position of its operator, which is why loc is taken before Next.
Id Parser::ParseExpression() {
  DepthGuard guard(*this);
  Id left = ParseSimpleExpression();
  for (Op op = RelationalOp(); op != Op::kNone; op = RelationalOp()) {
    const Location loc = Cur().loc;
    Next();
    const Id right = ParseSimpleExpression();
    left = NewBinary(op, left, right, loc);
  }
  return left;
}

// Folding to the left matters for '-': 9 - 4 - 2 is built as (9 - 4) - 2, which is 3, not 7.
Id Parser::ParseSimpleExpression() {
  Id left = ParseTerm();
  for (Op op = AddingOp(); op != Op::kNone; op = AddingOp()) {
    const Location loc = Cur().loc;
    Next();
    const Id right = ParseTerm();
    left = NewBinary(op, left, right, loc);
  }
  return left;
}

// Reads its operands whole before ParseSimpleExpression sees the next '+', so 1 + 2 * 3 has the
// product as its right operand.
Id Parser::ParseTerm() {
  Id left = ParseFactor();
  for (Op op = MultiplyingOp(); op != Op::kNone; op = MultiplyingOp()) {
    const Location loc = Cur().loc;
    Next();
    const Id right = ParseFactor();
    left = NewBinary(op, left, right, loc);
  }
  return left;
}

// The exponent is read by calling this method again, which groups to the right: 2 ** 3 ** 2 is 2
// ** (3 ** 2), or 512. The base already includes its sign, so -2 ** 2 is (-2) ** 2, or 4.
Id Parser::ParseFactor() {
  DepthGuard guard(*this);
  const Id base = ParseSimpleFactor();
  if (!IsPunct(kPower)) return base;
  const Location loc = Cur().loc;
  Next();
  const Id exponent = ParseFactor();
  return NewBinary(Op::kPower, base, exponent, loc);
}

Id Parser::ParseSimpleFactor() {
  DepthGuard guard(*this);
  const Location loc = Cur().loc;
  Op unary = Op::kNone;
  if (IsPunct('+')) unary = Op::kPlus;
  else if (IsPunct('-')) unary = Op::kMinus;
  else if (IsWord(Word::NOT)) unary = Op::kNot;
  if (unary != Op::kNone) {
    Next();
    // Calling itself allows signs in a row, as in NOT - x. Qualifiers are read with the operand,
    // so -a.b negates a.b.
    const Id operand = ParseSimpleFactor();
    const Id e = NewExpr(ExprKind::kUnary, loc);
    tree_.exprs[e].op = unary;
    tree_.exprs[e].a = operand;
    return e;
  }
  if (IsPunct('[')) return ParseQualifiers(ParseAggregateInitialiser());
  // Unlike the forms around it, an interval takes no qualifiers.
  if (IsPunct('{')) return ParseInterval();
  if (IsWord(Word::QUERY)) return ParseQualifiers(ParseQuery());
  if (Accept('(')) {
    // Parentheses leave no node of their own; the grouping shows in the shape of the tree.
    const Id inner = ParseExpression();
    Expect(')', "')'");
    return ParseQualifiers(inner);
  }
  return ParsePrimary();
}

Id Parser::ParsePrimary() {
  const Token& t = Cur();
  switch (t.kind) {
    case Tok::kInteger: case Tok::kReal: case Tok::kString: case Tok::kBinary:
      return ParseLiteral();
    case Tok::kPunct:
      if (t.punct == '?') {
        const Id e = NewExpr(ExprKind::kIndeterminate, t.loc);
        Next();
        return e;
      }
      Expected("an expression");
    case Tok::kWord:
      break;
    default:
      Expected("an expression");
  }
  // Copied because t refers to the current token and the node is built around a call to Next.
  const Location loc = t.loc;
  // Builds a node for a word that is complete in itself. The value tells the logical constants
  // apart: 0 for FALSE, 1 for TRUE and 2 for UNKNOWN; for the others it is 0.
  auto simple = [&](ExprKind kind, int64_t value) {
    const Id e = NewExpr(kind, loc);
    tree_.exprs[e].integer = value;
    Next();
    return e;
  };
  // Names are mapped to kCount so that they reach the default case and go on to the test below.
  switch (t.sym < Sym(Word::kCount) ? static_cast<Word>(t.sym) : Word::kCount) {
    case Word::SELF: return ParseQualifiers(simple(ExprKind::kSelf, 0));
    case Word::CONST_E: return simple(ExprKind::kConstE, 0);
    case Word::PI: return simple(ExprKind::kPi, 0);
    case Word::FALSE: return simple(ExprKind::kLogical, 0);
    case Word::TRUE: return simple(ExprKind::kLogical, 1);
    case Word::UNKNOWN: return simple(ExprKind::kLogical, 2);
    default: break;
  }
  if (StartsNoExpression(t.sym)) Expected("an expression");
  return ParseQualifiers(ParseNameOrCall());
}

Id Parser::ParseLiteral() {
  const Token& t = Cur();
  Id e = kNoId;
  const std::string_view s = TextOf(t);
  if (t.kind == Tok::kInteger) {
    e = NewExpr(ExprKind::kInteger, t.loc);
    int64_t v = 0;
    for (char c : s) {
      // Tested before multiplying, so v cannot overflow. At v = 922337203685477580 a further 7
      // passes and gives INT64_MAX, while an 8 lowers the limit to 922337203685477579 and is
      // refused. A minus sign is a separate operator and does not widen the range.
      if (v > (INT64_MAX - (c - '0')) / 10) Expected("an integer literal that fits in 64 bits");
      v = v * 10 + (c - '0');
    }
    tree_.exprs[e].integer = v;
  } else if (t.kind == Tok::kReal) {
    e = NewExpr(ExprKind::kReal, t.loc);
    // strtod needs a terminated string, which a view into the text is not.
    tree_.exprs[e].real = std::strtod(std::string(s).c_str(), nullptr);
  } else if (t.kind == Tok::kString) {
    e = NewExpr(ExprKind::kString, t.loc);
    std::string value;
    if (s[0] == '\'') {
      value.reserve(s.size());
      // Runs between the outer quotes. When a quote is copied the index moves on past its twin, so
      // 'it''s' becomes it's.
      for (size_t i = 1; i + 1 < s.size(); ++i) {
        value += s[i];
        if (s[i] == '\'') ++i;  // '' stands for one quote
      }
    } else {
      // The other form of string loses its delimiters and is otherwise stored as written, without
      // decoding.
      value.assign(s.substr(1, s.size() - 2));
    }
    tree_.exprs[e].text = AddString(std::move(value));
  } else {
    e = NewExpr(ExprKind::kBinaryLiteral, t.loc);
    // Drops the leading mark and keeps the digits as text, so leading zeros are not lost.
    tree_.exprs[e].text = AddString(std::string(s.substr(1)));
  }
  Next();
  return e;
}

// Without '(' the result is a kName, be it a variable, an attribute, an enumeration item or a
// function called without arguments; the parser does not tell them apart. Built-in and declared
// functions alike become a kCall with the function's symbol.
Id Parser::ParseNameOrCall() {
  const Location loc = Cur().loc;
  const Symbol name = Cur().sym;
  Next();
  if (!IsPunct('(')) {
    const Id e = NewExpr(ExprKind::kName, loc);
    tree_.exprs[e].name = name;
    return e;
  }
  const Range args = ParseActualParameters();
  const Id e = NewExpr(ExprKind::kCall, loc);
  tree_.exprs[e].name = name;
  tree_.exprs[e].list = args;
  return e;
}

Range Parser::ParseActualParameters() {
  Expect('(', "'('");
  // Calls can nest, so the mark matters: in f(a, g(b, c)) the list of g starts above a and takes b
  // and c, and then g itself is pushed as the second argument of f.
  const size_t mark = scratch_.size();
  if (!IsPunct(')')) {
    do {
      const Id arg = ParseExpression();
      scratch_.push_back(arg);
    } while (Accept(','));
  }
  Expect(')', "',' or ')'");
  return EndList(mark);
}

// Wraps the operand once per qualifier, the last one outermost: SELF\e.a[1] becomes an index of an
// attribute of a group of SELF. Without a qualifier the operand is returned unchanged.
Id Parser::ParseQualifiers(Id operand) {
  for (;;) {
    const Location loc = Cur().loc;
    if (Accept('.')) {
      const Symbol name = ExpectName("an attribute or enumeration item name after '.'");
      const Id e = NewExpr(ExprKind::kAttribute, loc);
      tree_.exprs[e].a = operand;
      tree_.exprs[e].name = name;
      operand = e;
    } else if (Accept('\\')) {
      const Symbol name = ExpectName("an entity name after '\\'");
      const Id e = NewExpr(ExprKind::kGroup, loc);
      tree_.exprs[e].a = operand;
      tree_.exprs[e].name = name;
      operand = e;
    } else if (Accept('[')) {
      const Id index = ParseExpression();
      // Stays kNoId for a single index, and that decides between kIndex and kSlice: s[2] is an
      // index, s[2:4] a slice with b for 2 and c for 4.
      Id upper = kNoId;
      if (Accept(':')) upper = ParseExpression();
      Expect(']', upper == kNoId ? "':' or ']'" : "']'");
      const Id e = NewExpr(upper == kNoId ? ExprKind::kIndex : ExprKind::kSlice, loc);
      tree_.exprs[e].a = operand;
      tree_.exprs[e].b = index;
      tree_.exprs[e].c = upper;
      operand = e;
    } else {
      return operand;
    }
  }
}

Id Parser::ParseAggregateInitialiser() {
  const Location loc = Cur().loc;
  Expect('[', "'['");
  const size_t mark = scratch_.size();
  if (!IsPunct(']')) {
    do {
      const Location at = Cur().loc;
      Id element = ParseExpression();
      // "[0 : 5]" is one element with a repetition count; both go into a kRepeated node that takes
      // the element's place in the list.
      if (Accept(':')) {
        const Id count = ParseExpression();
        const Id r = NewExpr(ExprKind::kRepeated, at);
        tree_.exprs[r].a = element;
        tree_.exprs[r].b = count;
        element = r;
      }
      scratch_.push_back(element);
    } while (Accept(','));
  }
  Expect(']', "',' or ']'");
  const Id e = NewExpr(ExprKind::kAggregate, loc);
  tree_.exprs[e].list = EndList(mark);
  return e;
}

Id Parser::ParseInterval() {
  const Location loc = Cur().loc;
  Expect('{', "'{'");
  // Only '<' and '<=' are taken, so an interval has to be written from low to high.
  auto intervalOp = [&]() {
    Op op = Op::kNone;
    if (IsPunct('<')) op = Op::kLt;
    else if (IsPunct(kLe)) op = Op::kLe;
    else Expected("'<' or '<=' inside an interval");
    Next();
    return op;
  };
  // The operands are simple expressions because ParseExpression would swallow the '<' as a
  // relation. {1 <= x < 10} gives a = 1, b = x, c = 10, op = kLe and op2 = kLt.
  const Id low = ParseSimpleExpression();
  const Op op1 = intervalOp();
  const Id item = ParseSimpleExpression();
  const Op op2 = intervalOp();
  const Id high = ParseSimpleExpression();
  Expect('}', "'}'");
  const Id e = NewExpr(ExprKind::kInterval, loc);
  // This reference is safe to use as no node is made after it; NewExpr can move the elements of
  // exprs.
  Expr& x = tree_.exprs[e];
  x.a = low;
  x.b = item;
  x.c = high;
  x.op = op1;
  x.op2 = op2;
  return e;
}

Id Parser::ParseQuery() {
  const Location loc = Cur().loc;
  Expect(Word::QUERY);
  Expect('(', "'(' after QUERY");
  const Symbol var = ExpectName("a variable name");
  if (!Accept(kQuery)) Expected("'<*'");
  // The source is read below the relational level, the condition after '|' as a full expression.
  // The query variable is kept by name on the node.
  const Id source = ParseSimpleExpression();
  Expect('|', "'|'");
  const Id condition = ParseExpression();
  Expect(')', "')'");
  const Id e = NewExpr(ExprKind::kQuery, loc);
  Expr& x = tree_.exprs[e];
  x.name = var;
  x.a = source;
  x.b = condition;
  return e;
}

// supertype_expression = factor { ANDOR factor }; factor = term { AND term };
// term = entity | ONEOF ( expr, ... ) | ( expr ).
Id Parser::ParseSupertypeExpression() {
  // ANDOR binds more loosely than AND, so a ANDOR b AND c is read as a ANDOR (b AND c).
  DepthGuard guard(*this);
  Id left = ParseSupertypeFactor();
  while (IsWord(Word::ANDOR)) {
    const Location loc = Cur().loc;
    Next();
    const Id right = ParseSupertypeFactor();
    left = NewBinary(Op::kAndOr, left, right, loc);
  }
  return left;
}

Id Parser::ParseSupertypeFactor() {
  Id left = ParseSupertypeTerm();
  while (IsWord(Word::AND)) {
    const Location loc = Cur().loc;
    Next();
    const Id right = ParseSupertypeTerm();
    // Uses the same kAnd as the logical operator; that it combines subtypes follows from where the
    // expression hangs in the tree.
    left = NewBinary(Op::kAnd, left, right, loc);
  }
  return left;
}

Id Parser::ParseSupertypeTerm() {
  // ONEOF and plain parentheses both count towards this limit, and exactly kMaxTypeNesting levels
  // are still accepted. The counter drops again at the closing ')', so neighbouring groups do not
  // add up.
  if (supertypeNesting_ > kMaxTypeNesting)
    Fault(Cur().loc, "expected at most " + std::to_string(kMaxTypeNesting) + " nested supertype expressions, found more");
  const Location loc = Cur().loc;
  if (Accept(Word::ONEOF)) {
    Expect('(', "'(' after ONEOF");
    // Items may hold a ONEOF of their own, whose entries lie above this mark and are gathered
    // before the item is pushed here.
    const size_t mark = scratch_.size();
    ++supertypeNesting_;
    do {
      const Id item = ParseSupertypeExpression();
      scratch_.push_back(item);
    } while (Accept(','));
    --supertypeNesting_;
    Expect(')', "',' or ')' in ONEOF");
    const Id e = NewExpr(ExprKind::kOneOf, loc);
    tree_.exprs[e].list = EndList(mark);
    return e;
  }
  if (Accept('(')) {
    ++supertypeNesting_;
    const Id inner = ParseSupertypeExpression();
    --supertypeNesting_;
    Expect(')', "')' closing the supertype expression");
    return inner;
  }
  // Subtypes are kept by name without a check that such an entity exists or names this one as its
  // supertype.
  const Symbol name = ExpectName("a subtype, ONEOF or '(' in the supertype expression");
  const Id e = NewExpr(ExprKind::kName, loc);
  tree_.exprs[e].name = name;
  return e;
}

}  // namespace express
