// Statements: null, ALIAS, assignment, CASE, compound, ESCAPE, IF, procedure
// call, REPEAT, RETURN and SKIP.
#include "express/parser_internal.h"

namespace express {

// Turns statements into Stmt records by recursive descent: ParseStatementsUntil collects a block,
// ParseStatement picks the production from the first word, and the productions call back into
// both. A production parses its parts first and appends its own record last, so a statement's Id
// is higher than those of the statements inside it. Lists under construction share scratch_ as a
// stack, each starting at its own mark. The word that ends a block is left current, for the caller
// to consume.
Range Parser::ParseStatementsUntil(Word end1, Word end2) {
  const size_t mark = scratch_.size();
  while (!IsWord(end1) && !(end2 != Word::kCount && IsWord(end2))) {
    // A closing word that belongs to another block stops the list here. An END_REPEAT inside an
    // open IF gives "expected a statement, ELSE or END_IF". A lexical fault is not AtEnd, so
    // ParseStatement reports it.
    if (AtEnd() || IsEndOfBlock())
      Expected(end2 == Word::kCount ? std::string("a statement or ") + WordText(end1)
                                    : std::string("a statement, ") + WordText(end1) + " or " + WordText(end2));
    const Id s = ParseStatement();
    // Pushed only once the statement is complete: nested lists use scratch_ above this point and
    // have cut it back by now.
    scratch_.push_back(s);
  }
  return EndList(mark);
}

Id Parser::ParseStatement() {
  // Holds one nesting level until the call returns, so deeply nested text ends in a fault at
  // kMaxDepth instead of exhausting the stack.
  DepthGuard guard(*this);
  const Token& t = Cur();
  const Location loc = t.loc;
  if (t.kind == Tok::kPunct && t.punct == ';') {
    Next();
    return NewStmt(StmtKind::kNull, loc);
  }
  if (t.kind != Tok::kWord) Expected("a statement");
  // Symbols below Sym(kCount) are the reserved words, numbered like Word. Other names become
  // kCount and reach the default.
  switch (t.sym < Sym(Word::kCount) ? static_cast<Word>(t.sym) : Word::kCount) {
    case Word::ALIAS: return ParseAlias();
    case Word::CASE: return ParseCase();
    case Word::BEGIN: return ParseCompound();
    case Word::IF: return ParseIf();
    case Word::REPEAT: return ParseRepeat();
    case Word::RETURN: return ParseReturn();
    case Word::ESCAPE: case Word::SKIP: {
      // Settled before Next(), because t refers to the current token.
      const StmtKind kind = t.sym == Sym(Word::ESCAPE) ? StmtKind::kEscape : StmtKind::kSkip;
      Next();
      Expect(';', "';'");
      return NewStmt(kind, loc);
    }
    default:
      return ParseAssignmentOrCall();
  }
}

Id Parser::ParseAlias() {
  const Location loc = Cur().loc;
  Expect(Word::ALIAS);
  const Symbol name = ExpectName("a variable name after ALIAS");
  Expect(Word::FOR);
  const Location refLoc = Cur().loc;
  const Symbol target = ExpectName("the name of what the alias stands for");
  Id ref = NewExpr(ExprKind::kName, refLoc);
  tree_.exprs[ref].name = target;
  // ParseQualifiers returns the Id of the whole reference, so ref must be replaced and not just
  // extended.
  ref = ParseQualifiers(ref);
  Expect(';', "';'");
  const Range body = ParseStatementsUntil(Word::END_ALIAS);
  Expect(Word::END_ALIAS);
  Expect(';', "';'");
  const Id s = NewStmt(StmtKind::kAlias, loc);
  tree_.stmts[s].name = name;
  tree_.stmts[s].a = ref;
  tree_.stmts[s].body = body;
  return s;
}

Id Parser::ParseCase() {
  const Location loc = Cur().loc;
  Expect(Word::CASE);
  const Id selector = ParseExpression();
  Expect(Word::OF);
  // Two lists are open at once, labels above actions. With scratch_ empty, "1, 2: a; 3: b;" pushes
  // two labels, moves them out and pushes the first action; label 3 then sits above that action
  // and is moved out before the second is pushed. The final EndList finds just the two actions.
  const size_t mark = scratch_.size();
  while (!IsWord(Word::OTHERWISE) && !IsWord(Word::END_CASE)) {
    const Location at = Cur().loc;
    const size_t labelMark = scratch_.size();
    do {
      const Id label = ParseExpression();
      scratch_.push_back(label);
    } while (Accept(','));
    const Range labels = EndList(labelMark);
    Expect(':', "',' or ':' after a case label");
    const Id stmt = ParseStatement();
    const Id action = static_cast<Id>(tree_.caseActions.size());
    tree_.caseActions.push_back(CaseAction{at, labels, stmt});
    scratch_.push_back(action);
  }
  const Range actions = EndList(mark);
  // Stays kNoId when there is no OTHERWISE, which takes a single statement and not a list.
  Id otherwise = kNoId;
  if (Accept(Word::OTHERWISE)) {
    Expect(':', "':' after OTHERWISE");
    otherwise = ParseStatement();
  }
  Expect(Word::END_CASE);
  Expect(';', "';'");
  const Id s = NewStmt(StmtKind::kCase, loc);
  tree_.stmts[s].a = selector;
  tree_.stmts[s].b = otherwise;
  tree_.stmts[s].list = actions;
  return s;
}

Id Parser::ParseCompound() {
  const Location loc = Cur().loc;
  Expect(Word::BEGIN);
  const Range body = ParseStatementsUntil(Word::END);
  Expect(Word::END);
  Expect(';', "';'");
  const Id s = NewStmt(StmtKind::kCompound, loc);
  tree_.stmts[s].body = body;
  return s;
}

Id Parser::ParseIf() {
  const Location loc = Cur().loc;
  Expect(Word::IF);
  const Id condition = ParseExpression();
  Expect(Word::THEN);
  // Stops in front of either word, so the Accept below can tell whether there is an ELSE part.
  const Range then = ParseStatementsUntil(Word::ELSE, Word::END_IF);
  Range otherwise;
  if (Accept(Word::ELSE)) otherwise = ParseStatementsUntil(Word::END_IF);
  Expect(Word::END_IF);
  Expect(';', "';'");
  const Id s = NewStmt(StmtKind::kIf, loc);
  tree_.stmts[s].a = condition;
  tree_.stmts[s].body = then;
  tree_.stmts[s].alt = otherwise;
  return s;
}

// REPEAT [v := from TO to [BY step]] [WHILE c] [UNTIL c] ; body END_REPEAT ;
Id Parser::ParseRepeat() {
  const Location loc = Cur().loc;
  Expect(Word::REPEAT);
  // Filled locally because parsing the body appends other records to tree_.stmts.
  Stmt r;
  // IsName alone also accepts WHILE and UNTIL, so the ':=' behind the name is what identifies a
  // loop variable.
  if (IsName() && Peek().kind == Tok::kPunct && Peek().punct == kAssign) {
    r.name = Cur().sym;
    Next();
    Next();
    r.a = ParseExpression();
    Expect(Word::TO);
    r.b = ParseExpression();
    if (Accept(Word::BY)) r.c = ParseExpression();
  }
  // Both conditions are optional, but WHILE has to come first. "REPEAT i := 1 TO 10 BY 2 WHILE c;"
  // fills a, b, c and d and leaves e at its default.
  if (Accept(Word::WHILE)) r.d = ParseExpression();
  if (Accept(Word::UNTIL)) r.e = ParseExpression();
  Expect(';', "';'");
  r.body = ParseStatementsUntil(Word::END_REPEAT);
  Expect(Word::END_REPEAT);
  Expect(';', "';'");
  const Id s = NewStmt(StmtKind::kRepeat, loc);
  // The assignment below replaces the whole record, including the kind and location NewStmt set,
  // so r must carry them too.
  r.kind = StmtKind::kRepeat;
  r.loc = loc;
  tree_.stmts[s] = r;
  return s;
}

Id Parser::ParseReturn() {
  const Location loc = Cur().loc;
  Expect(Word::RETURN);
  Id value = kNoId;
  // A value needs its parentheses: "RETURN x;" fails at x, where ';' is expected. A bare RETURN
  // keeps kNoId.
  if (Accept('(')) {
    value = ParseExpression();
    Expect(')', "')'");
  }
  Expect(';', "';'");
  const Id s = NewStmt(StmtKind::kReturn, loc);
  tree_.stmts[s].a = value;
  return s;
}

// name(args); is a procedure call, name{qualifier} := expression; an
// assignment.
Id Parser::ParseAssignmentOrCall() {
  const Location loc = Cur().loc;
  // A reserved word here (END_IF misplaced, a misspelt keyword's neighbour)
  // is no name to call or assign to.
  const Symbol name = Cur().sym;
  // Built-in procedures and functions are reserved words too, but may start a statement. Names
  // from Sym(kCount) up skip both lookups.
  if (!IsName() || (name < Sym(Word::kCount) && BuiltinProcedureOf(name) == Builtin::kNone &&
                    BuiltinFunctionOf(name) == Builtin::kNone))
    Expected("a statement");
  Next();
  // The token after the name decides: '(' or ';' makes it a call, and anything else must lead
  // through qualifiers to ':='.
  if (IsPunct('(') || IsPunct(';')) {
    Range args;
    if (IsPunct('(')) args = ParseActualParameters();
    Expect(';', "';'");
    const Id s = NewStmt(StmtKind::kCall, loc);
    tree_.stmts[s].name = name;
    tree_.stmts[s].list = args;
    return s;
  }
  Id target = NewExpr(ExprKind::kName, loc);
  tree_.exprs[target].name = name;
  target = ParseQualifiers(target);
  if (!Accept(kAssign)) Expected("':=' or '('");
  const Id value = ParseExpression();
  Expect(';', "';'");
  const Id s = NewStmt(StmtKind::kAssign, loc);
  tree_.stmts[s].a = target;
  tree_.stmts[s].b = value;
  return s;
}

}  // namespace express
