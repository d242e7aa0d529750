/*
 * Turns nodes of a parsed tree into text by recursive descent. ExprText and StmtText each start an
 * empty string, and the helpers append to that one string as they walk, so output order is visit
 * order. Statements call into the expression printer, never the reverse. Ids index the tree's
 * vectors without a bounds check, so an id must come from the same tree that is passed in.
 */
#include "express/tree_text.h"

#include <cstdio>

namespace express {

namespace {

void AppendExpr(const Tree& t, Id id, std::string& out);
// Declared ahead because AppendBody passes it to AppendList before its definition, and the two
// call each other for nested statements.
void AppendStmt(const Tree& t, Id id, std::string& out);

// The space goes before each item, so an empty range adds nothing and the caller needs no
// separator: a call f with no arguments prints as (f), with a and b as (f a b).
void AppendList(const Tree& t, Range r, std::string& out, void (*each)(const Tree&, Id, std::string&)) {
  for (uint32_t i = 0; i < r.count; ++i) {
    out += ' ';
    each(t, t.lists[r.first + i], out);
  }
}

void AppendExpr(const Tree& t, Id id, std::string& out) {
  // An absent operand still takes its place, so the operands after it keep their positions.
  if (id == kNoId) {
    out += "_";
    return;
  }
  const Expr& x = t.exprs[id];
  switch (x.kind) {
    case ExprKind::kInteger: out += std::to_string(x.integer); return;
    case ExprKind::kReal: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%g", x.real);
      out += buf;
      // Looks only at the digits just appended, since earlier output may hold a dot or an e. A
      // real that %g prints as a bare integer gets a dot to tell it from an integer literal: 2.0
      // gives "2" and then "2.", while 0.5 and 1e+20 stay as they are. %g keeps six significant
      // digits, so reals that differ only beyond those print alike.
      if (out.find_first_of(".e", out.size() - std::char_traits<char>::length(buf)) == std::string::npos) out += ".";
      return;
    }
    case ExprKind::kString: out += "'" + t.strings[x.text] + "'"; return;
    case ExprKind::kBinaryLiteral: out += "%" + t.strings[x.text]; return;
    case ExprKind::kLogical: out += x.integer == 0 ? "FALSE" : x.integer == 1 ? "TRUE" : "UNKNOWN"; return;
    case ExprKind::kConstE: out += "CONST_E"; return;
    case ExprKind::kPi: out += "PI"; return;
    case ExprKind::kIndeterminate: out += "?"; return;
    case ExprKind::kSelf: out += "SELF"; return;
    // Names come out as first spelt in the tree, so letter case may differ from the spelling at
    // this use.
    case ExprKind::kName: out += t.Name(x.name); return;
    case ExprKind::kUnary:
      out += "(" + std::string(OpText(x.op)) + " ";
      AppendExpr(t, x.a, out);
      out += ")";
      return;
    case ExprKind::kBinary:
      out += "(" + std::string(OpText(x.op)) + " ";
      AppendExpr(t, x.a, out);
      out += " ";
      AppendExpr(t, x.b, out);
      out += ")";
      return;
    case ExprKind::kCall:
      out += "(" + t.Name(x.name);
      AppendList(t, x.list, out, AppendExpr);
      out += ")";
      return;
    case ExprKind::kAttribute: case ExprKind::kGroup:
      out += x.kind == ExprKind::kAttribute ? "(. " : "(\\ ";
      AppendExpr(t, x.a, out);
      out += " " + t.Name(x.name) + ")";
      return;
    case ExprKind::kIndex: case ExprKind::kSlice:
      out += x.kind == ExprKind::kIndex ? "([] " : "([:] ";
      AppendExpr(t, x.a, out);
      out += " ";
      AppendExpr(t, x.b, out);
      if (x.kind == ExprKind::kSlice) {
        out += " ";
        AppendExpr(t, x.c, out);
      }
      out += ")";
      return;
    // The operators stay between the operands here because there are two of them: {1 <= x < 5}
    // prints as ({} 1 <= x < 5).
    case ExprKind::kInterval:
      out += "({} ";
      AppendExpr(t, x.a, out);
      out += " " + std::string(OpText(x.op)) + " ";
      AppendExpr(t, x.b, out);
      out += " " + std::string(OpText(x.op2)) + " ";
      AppendExpr(t, x.c, out);
      out += ")";
      return;
    // Separates items itself instead of using AppendList, which would leave a space after the
    // bracket: [1, 2] prints as [1 2].
    case ExprKind::kAggregate:
      out += "[";
      for (uint32_t i = 0; i < x.list.count; ++i) {
        if (i) out += " ";
        AppendExpr(t, t.lists[x.list.first + i], out);
      }
      out += "]";
      return;
    case ExprKind::kRepeated:
      out += "(: ";
      AppendExpr(t, x.a, out);
      out += " ";
      AppendExpr(t, x.b, out);
      out += ")";
      return;
    case ExprKind::kQuery:
      out += "(QUERY " + t.Name(x.name) + " ";
      AppendExpr(t, x.a, out);
      out += " ";
      AppendExpr(t, x.b, out);
      out += ")";
      return;
    case ExprKind::kOneOf:
      out += "(ONEOF";
      AppendList(t, x.list, out, AppendExpr);
      out += ")";
      return;
  }
}

void AppendBody(const Tree& t, const char* head, Range body, std::string& out) {
  out += std::string(" (") + head;
  AppendList(t, body, out, AppendStmt);
  out += ")";
}

// Unlike AppendExpr this has no check for kNoId, so a caller with an optional statement must test
// the id first, as the OTHERWISE branch and StmtText do.
void AppendStmt(const Tree& t, Id id, std::string& out) {
  const Stmt& s = t.stmts[id];
  switch (s.kind) {
    case StmtKind::kNull: out += "(NULL)"; return;
    case StmtKind::kEscape: out += "(ESCAPE)"; return;
    case StmtKind::kSkip: out += "(SKIP)"; return;
    case StmtKind::kAlias:
      out += "(ALIAS " + t.Name(s.name) + " ";
      AppendExpr(t, s.a, out);
      AppendList(t, s.body, out, AppendStmt);
      out += ")";
      return;
    case StmtKind::kAssign:
      out += "(:= ";
      AppendExpr(t, s.a, out);
      out += " ";
      AppendExpr(t, s.b, out);
      out += ")";
      return;
    case StmtKind::kCase:
      out += "(CASE ";
      AppendExpr(t, s.a, out);
      for (uint32_t i = 0; i < s.list.count; ++i) {
        // Two steps of indexing: the list entry selects a case action, whose labels are in turn a
        // range of expression ids in the same lists vector. CASE x OF 1, 2 : a := 3 gives (CASE x
        // (1 2 -> (:= a 3))).
        const CaseAction& a = t.caseActions[t.lists[s.list.first + i]];
        out += " (";
        for (uint32_t k = 0; k < a.labels.count; ++k) {
          if (k) out += " ";
          AppendExpr(t, t.lists[a.labels.first + k], out);
        }
        out += " -> ";
        AppendStmt(t, a.stmt, out);
        out += ")";
      }
      if (s.b != kNoId) {
        out += " (OTHERWISE ";
        AppendStmt(t, s.b, out);
        out += ")";
      }
      out += ")";
      return;
    case StmtKind::kCompound:
      out += "(BEGIN";
      AppendList(t, s.body, out, AppendStmt);
      out += ")";
      return;
    case StmtKind::kIf:
      out += "(IF ";
      AppendExpr(t, s.a, out);
      AppendBody(t, "THEN", s.body, out);
      if (s.alt.count) AppendBody(t, "ELSE", s.alt, out);
      out += ")";
      return;
    case StmtKind::kCall:
      out += "(CALL " + t.Name(s.name);
      AppendList(t, s.list, out, AppendExpr);
      out += ")";
      return;
    case StmtKind::kRepeat:
      out += "(REPEAT";
      // Without a control variable the three bounds are left out altogether; with one, a missing
      // bound prints as an underscore. WHILE and UNTIL are tagged, so either can be absent without
      // ambiguity.
      if (s.name != kNoSymbol) {
        out += " " + t.Name(s.name) + " ";
        AppendExpr(t, s.a, out);
        out += " ";
        AppendExpr(t, s.b, out);
        out += " ";
        AppendExpr(t, s.c, out);
      }
      if (s.d != kNoId) {
        out += " (WHILE ";
        AppendExpr(t, s.d, out);
        out += ")";
      }
      if (s.e != kNoId) {
        out += " (UNTIL ";
        AppendExpr(t, s.e, out);
        out += ")";
      }
      AppendList(t, s.body, out, AppendStmt);
      out += ")";
      return;
    case StmtKind::kReturn:
      out += "(RETURN";
      if (s.a != kNoId) {
        out += " ";
        AppendExpr(t, s.a, out);
      }
      out += ")";
      return;
  }
}

}  // namespace

std::string ExprText(const Tree& tree, Id expr) {
  std::string out;
  AppendExpr(tree, expr, out);
  return out;
}

// kNoId gives an empty string here, whereas ExprText gives an underscore.
std::string StmtText(const Tree& tree, Id stmt) {
  std::string out;
  if (stmt != kNoId) AppendStmt(tree, stmt, out);
  return out;
}

}  // namespace express
