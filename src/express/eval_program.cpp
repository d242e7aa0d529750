// The program of a tree: folded values and pure functions (eval_program.h).
#include <algorithm>
#include <mutex>

#include "express/eval_internal.h"

namespace express {

// Works out, once per tree, what an evaluation may take as given: which algorithms are pure, which
// parameters are visited sets, which expressions have a value ahead of time, and which results may
// be kept and under which parameters or variables. Each pass walks the tree t by id and writes
// tables into the shared Program p, indexed by expression or by algorithm. The passes build on
// each other: the purity flags feed almost all later ones, the visited sets steer the choice of
// kept expressions and tails, and the folded values decide the sites. ProgramOf runs them in that
// order under a lock and publishes the Program only when it is complete.
struct ProgramBuilder {
  const Tree& t;
  Program& p;
  enum : uint8_t { kUnseen, kVisiting, kNo, kYes };
  std::vector<uint8_t> exprState;
  std::vector<uint8_t> constantState;

  // ---------------------------------------------------------------- purity

  // What an algorithm's code reads besides its own frame and arguments.
  struct Uses {
    bool impure = false;
    std::vector<Id> callees;
  };

  // Adds to u what the expression and its operands read or call. A variable's ref.decl is the
  // algorithm whose frame holds it, so any other value than self means a read outside that frame.
  // An attribute reached through an instance does not count, only a bare name resolved to one.
  // Callees are just listed here: their purity is not known until every algorithm has been walked.
  void ExprUses(Id id, Id self, Uses& u, std::vector<uint8_t>& seenConstants) {
    if (id == kNoId) return;
    const Expr& x = t.exprs[id];
    switch (x.kind) {
      case ExprKind::kSelf: u.impure = true; break;
      case ExprKind::kName:
        if (x.ref.kind == RefKind::kAttribute || x.ref.kind == RefKind::kPopulation) u.impure = true;
        if (x.ref.kind == RefKind::kVariable && x.ref.decl != self) u.impure = true;
        if (x.ref.kind == RefKind::kConstant && !seenConstants[x.ref.decl]) {
          // The mark is set before the descent, so constants defined through each other end the
          // recursion instead of running forever. It also keeps a constant named many times from
          // being walked again.
          seenConstants[x.ref.decl] = 1;
          ExprUses(t.constants[x.ref.decl].expr, self, u, seenConstants);
        }
        break;
      case ExprKind::kQuery:
        if (x.ref.decl != self) u.impure = true;
        break;
      case ExprKind::kCall:
        if (x.ref.kind == RefKind::kFunction || x.ref.kind == RefKind::kProcedure) u.callees.push_back(x.ref.decl);
        break;
      default: break;
    }
    ExprUses(x.a, self, u, seenConstants);
    ExprUses(x.b, self, u, seenConstants);
    ExprUses(x.c, self, u, seenConstants);
    if (x.kind == ExprKind::kCall || x.kind == ExprKind::kAggregate || x.kind == ExprKind::kOneOf)
      for (const Id* i = t.begin(x.list); i != t.end(x.list); ++i) ExprUses(*i, self, u, seenConstants);
  }

  void StmtUses(Id id, Id self, Uses& u, std::vector<uint8_t>& seenConstants) {
    if (id == kNoId) return;
    const Stmt& s = t.stmts[id];
    if ((s.kind == StmtKind::kAlias || s.kind == StmtKind::kRepeat) && s.name != kNoSymbol && s.ref.decl != self) u.impure = true;
    if (s.kind == StmtKind::kCall && s.ref.kind == RefKind::kProcedure) u.callees.push_back(s.ref.decl);
    for (Id e : {s.a, s.b, s.c, s.d, s.e})
      if (s.kind != StmtKind::kCase || e != s.b) ExprUses(e, self, u, seenConstants);
    // The b field of a CASE is a statement, unlike that of other kinds, so it goes through
    // StmtUses.
    if (s.kind == StmtKind::kCase) StmtUses(s.b, self, u, seenConstants);
    for (const Id* i = t.begin(s.body); i != t.end(s.body); ++i) StmtUses(*i, self, u, seenConstants);
    for (const Id* i = t.begin(s.alt); i != t.end(s.alt); ++i) StmtUses(*i, self, u, seenConstants);
    if (s.kind == StmtKind::kCase) {
      // The list of a CASE holds ids into t.caseActions; for the other kinds it holds expressions.
      // Reading one as the other would index the wrong table.
      for (const Id* i = t.begin(s.list); i != t.end(s.list); ++i) {
        const CaseAction& action = t.caseActions[*i];
        for (const Id* l = t.begin(action.labels); l != t.end(action.labels); ++l) ExprUses(*l, self, u, seenConstants);
        StmtUses(action.stmt, self, u, seenConstants);
      }
    } else {
      for (const Id* i = t.begin(s.list); i != t.end(s.list); ++i) ExprUses(*i, self, u, seenConstants);
    }
  }

  void Purity() {
    const size_t n = t.algorithms.size();
    std::vector<Uses> uses(n);
    std::vector<uint8_t> seenConstants(t.constants.size());
    for (Id a = 0; a < n; ++a) {
      const Algorithm& alg = t.algorithms[a];
      // The marks belong to one algorithm. Left over from the one before, they would hide an
      // impure constant: the second algorithm to name it would skip its expression and pass as
      // pure.
      std::fill(seenConstants.begin(), seenConstants.end(), 0);
      Uses& u = uses[a];
      // A rule reads its populations; a nested algorithm may read its
      // enclosing one's variables.
      if (alg.kind == AlgorithmKind::kRule || alg.scope != kNoId) u.impure = true;
      for (uint32_t i = 0; i < alg.locals.count; ++i) ExprUses(t.variables[alg.locals.first + i].init, a, u, seenConstants);
      for (const Id* i = t.begin(alg.body); i != t.end(alg.body); ++i) StmtUses(*i, a, u, seenConstants);
    }
    // Starts from "all pure" and only ever clears flags, so functions that call each other in a
    // circle stay pure unless something in the circle is impure by itself.
    p.pure.assign(n, 1);
    for (Id a = 0; a < n; ++a)
      if (uses[a].impure) p.pure[a] = 0;
    // A call of an impure algorithm makes the caller impure too.
    for (bool changed = true; changed;) {
      changed = false;
      for (Id a = 0; a < n; ++a) {
        if (!p.pure[a]) continue;
        for (Id c : uses[a].callees)
          if (c < n && !p.pure[c]) {
            p.pure[a] = 0;
            changed = true;
            break;
          }
      }
    }
  }

  // ---------------------------------------------------------- visited sets

  struct Walk {
    // The three vectors run in parallel: entry i of each describes the same occurrence. A parent
    // of kNoId means that a statement or an initialiser holds the name directly.
    std::vector<Id> names;  // kName expressions of variables, with what holds them
    std::vector<Id> parent;
    std::vector<int> argPosition;  // in a call of the algorithm itself, else -1
  };

  // Records each occurrence of a variable below id, in order and with repeats. The position is set
  // for an argument of any call, whichever algorithm it calls, so a user of argPosition must check
  // the parent's ref as well. An argument inside a larger expression gets -1: in f(x + 1), x has
  // the binary expression as its parent.
  void Collect(Id id, Id parent, int position, Walk& w) {
    if (id == kNoId) return;
    const Expr& x = t.exprs[id];
    if (x.kind == ExprKind::kName && x.ref.kind == RefKind::kVariable) {
      w.names.push_back(id);
      w.parent.push_back(parent);
      w.argPosition.push_back(position);
    }
    Collect(x.a, id, -1, w);
    Collect(x.b, id, -1, w);
    Collect(x.c, id, -1, w);
    if (x.kind == ExprKind::kCall || x.kind == ExprKind::kAggregate || x.kind == ExprKind::kOneOf)
      for (uint32_t i = 0; i < x.list.count; ++i) Collect(t.lists[x.list.first + i], id, x.kind == ExprKind::kCall ? static_cast<int>(i) : -1, w);
  }

  // Gathers the names of a whole statement tree together with its assignments. The target of an
  // assignment is collected like any other name, with no parent, so VisitedSets has to look into
  // assigns to tell it from a name that is read.
  void CollectStmt(Id id, Walk& w, std::vector<Id>& assigns) {
    if (id == kNoId) return;
    const Stmt& s = t.stmts[id];
    if (s.kind == StmtKind::kAssign) assigns.push_back(id);
    for (Id e : {s.a, s.b, s.c, s.d, s.e})
      if (s.kind != StmtKind::kCase || e != s.b) Collect(e, kNoId, -1, w);
    if (s.kind == StmtKind::kCase) CollectStmt(s.b, w, assigns);
    for (uint32_t i = 0; i < s.body.count; ++i) CollectStmt(t.lists[s.body.first + i], w, assigns);
    for (uint32_t i = 0; i < s.alt.count; ++i) CollectStmt(t.lists[s.alt.first + i], w, assigns);
    if (s.kind == StmtKind::kCase) {
      for (uint32_t i = 0; i < s.list.count; ++i) {
        const CaseAction& action = t.caseActions[t.lists[s.list.first + i]];
        for (uint32_t k = 0; k < action.labels.count; ++k) Collect(t.lists[action.labels.first + k], kNoId, -1, w);
        CollectStmt(action.stmt, w, assigns);
      }
    } else {
      for (uint32_t i = 0; i < s.list.count; ++i) Collect(t.lists[s.list.first + i], kNoId, -1, w);
    }
  }

  // Looks at the node itself and does not follow named types as IsSet does: a parameter declared
  // with a defined type is no candidate for a visited set.
  static bool Aggregate(const TypeNode& n) {
    return n.kind == TypeKind::kSet || n.kind == TypeKind::kBag || n.kind == TypeKind::kList || n.kind == TypeKind::kArray ||
           n.kind == TypeKind::kAggregate;
  }

  void VisitedSets() {
    p.visited.assign(t.algorithms.size(), kNoId);
    p.visitTest.assign(t.exprs.size(), 0);
    for (Id a = 0; a < t.algorithms.size(); ++a) {
      const Algorithm& alg = t.algorithms[a];
      // Purity also makes the slot comparisons below sound: a pure function names no variable of
      // another algorithm, so equal ref.index values mean the same frame.
      if (alg.kind != AlgorithmKind::kFunction || !p.pure[a]) continue;
      Walk w;
      std::vector<Id> assigns;
      bool initialised = false;
      for (uint32_t i = 0; i < alg.locals.count; ++i) {
        const Variable& v = t.variables[alg.locals.first + i];
        if (v.init != kNoId) initialised = true;
        Collect(v.init, kNoId, -1, w);
      }
      for (uint32_t i = 0; i < alg.body.count; ++i) CollectStmt(t.lists[alg.body.first + i], w, assigns);
      // One local with an initialiser rules the whole function out, whatever the initialiser
      // reads.
      if (initialised) continue;
      for (uint32_t k = 0; k < alg.parameters.count; ++k) {
        const Variable& param = t.variables[alg.parameters.first + k];
        if (param.type == kNoId || !Aggregate(t.typeNodes[param.type])) continue;
        // The slots that hold the set: the parameter's, and those of the
        // locals assigned v := s + e from one of them, each only so.
        std::vector<uint32_t> slots{param.slot};
        auto holds = [&](uint32_t slot) { return std::find(slots.begin(), slots.end(), slot) != slots.end(); };
        bool ok = true;
        // Grows slots to a fixed point, because an assignment may come before the one that makes
        // its source a holder. With b := a + x listed before a := p + y, the first round adds a,
        // the second adds b and the third adds nothing.
        for (bool grew = true; grew && ok;) {
          grew = false;
          for (Id st : assigns) {
            const Stmt& s = t.stmts[st];
            const Expr& target = t.exprs[s.a];
            const Expr& value = t.exprs[s.b];
            const bool made = value.kind == ExprKind::kBinary && value.op == Op::kAdd && t.exprs[value.a].kind == ExprKind::kName &&
                              t.exprs[value.a].ref.kind == RefKind::kVariable && holds(t.exprs[value.a].ref.index);
            if (target.kind == ExprKind::kName && target.ref.kind == RefKind::kVariable && made && !holds(target.ref.index)) {
              if (target.ref.index == param.slot) ok = false;
              slots.push_back(target.ref.index);
              grew = true;
            }
          }
        }
        std::vector<Id> tests;
        // Every occurrence of a holding slot must have one of the permitted forms; a single other
        // use rejects the parameter. A parameter the code never names passes too, with no tests.
        for (size_t i = 0; i < w.names.size() && ok; ++i) {
          const Expr& n = t.exprs[w.names[i]];
          if (!holds(n.ref.index)) continue;
          const Id parent = w.parent[i];
          if (parent == kNoId) {
            // The target of an assignment: only v := s + e.
            bool target = false;
            for (Id st : assigns) {
              const Stmt& s = t.stmts[st];
              if (s.a != w.names[i]) continue;
              const Expr& value = t.exprs[s.b];
              target = value.kind == ExprKind::kBinary && value.op == Op::kAdd && t.exprs[value.a].kind == ExprKind::kName &&
                       t.exprs[value.a].ref.kind == RefKind::kVariable && holds(t.exprs[value.a].ref.index);
            }
            ok = target;
            continue;
          }
          const Expr& up = t.exprs[parent];
          // Only the right operand of IN counts: x IN p is a test, while p IN q uses the set as a
          // member and is rejected further down.
          if (up.kind == ExprKind::kBinary && up.op == Op::kIn && up.b == w.names[i]) {
            tests.push_back(parent);
          } else if (up.kind == ExprKind::kBinary && up.op == Op::kAdd && up.a == w.names[i]) {
            // s + e: only as the value of an assignment to a slot of the set.
            bool made = false;
            // The sum has to be the whole value of an assignment to a holder. In RETURN(f(p +
            // [x])) the sum is an argument instead, so made stays false and p is rejected.
            for (Id st : assigns)
              if (t.stmts[st].b == parent && t.exprs[t.stmts[st].a].kind == ExprKind::kName && holds(t.exprs[t.stmts[st].a].ref.index))
                made = true;
            ok = made;
          } else if (up.kind == ExprKind::kCall && up.ref.kind == RefKind::kFunction && up.ref.decl == a && w.argPosition[i] == static_cast<int>(k)) {
          } else {
            // Reached by uses such as SIZEOF(p) or p[1], by handing the set to another function,
            // and by handing it on in another place: with p as parameter 1, the recursive call
            // f(p, x) ends here while f(x, p) does not.
            ok = false;
          }
        }
        if (!ok) continue;
        // Holds the parameter's position, not its slot. The first parameter that qualifies is
        // taken and the rest are not tried.
        p.visited[a] = k;
        // The tests are marked only after every use has passed, so a rejected parameter leaves no
        // marks behind.
        for (Id e : tests) p.visitTest[e] = 1;
        break;
      }
    }
  }

  // ------------------------------------------------------------------ sets

  bool IsSet(Id node) const {
    // Follows defined types to what they stand for. The limit of 64 nodes ends the walk when types
    // are defined through each other, and the answer is then false.
    for (int depth = 0; node != kNoId && depth < 64; ++depth) {
      const TypeNode& n = t.typeNodes[node];
      if (n.kind == TypeKind::kSet) return true;
      if (n.kind != TypeKind::kNamed || n.ref.kind != RefKind::kType) return false;
      node = t.types[n.ref.decl].type;
    }
    return false;
  }

  void SetSlots() {
    p.setSlots.resize(t.algorithms.size());
    for (Id a = 0; a < t.algorithms.size(); ++a) {
      const Algorithm& alg = t.algorithms[a];
      std::vector<uint8_t>& slots = p.setSlots[a];
      // Slots that belong to neither a parameter nor a local, such as those used by QUERY
      // variables alone, keep 0.
      slots.assign(alg.frameSize, 0);
      for (Range r : {alg.parameters, alg.locals})
        for (uint32_t i = 0; i < r.count; ++i) {
          const Variable& v = t.variables[r.first + i];
          if (v.slot < slots.size() && IsSet(v.type)) slots[v.slot] = 1;
        }
    }
  }

  // ---------------------------------------------------------------- folding

  bool Foldable(Id id) {
    if (id == kNoId) return true;
    uint8_t& state = exprState[id];
    if (state == kYes || state == kNo) return state == kYes;
    if (state == kVisiting) return false;
    state = kVisiting;
    const bool yes = FoldableNow(t.exprs[id]);
    exprState[id] = yes ? kYes : kNo;
    return yes;
  }

  bool ConstantFoldable(Id c) {
    uint8_t& state = constantState[c];
    if (state == kYes || state == kNo) return state == kYes;
    // A constant met while it is still being decided depends on itself and has no value to fold.
    // With A := B + 1 and B := A, asking for A comes back to A through B, gets false here, and
    // both settle on kNo.
    if (state == kVisiting) return false;
    state = kVisiting;
    const bool yes = t.constants[c].expr != kNoId && Foldable(t.constants[c].expr);
    constantState[c] = yes ? kYes : kNo;
    return yes;
  }

  bool ListFoldable(Range r) {
    for (const Id* i = t.begin(r); i != t.end(r); ++i)
      if (!Foldable(*i)) return false;
    return true;
  }

  bool FoldableNow(const Expr& x) {
    switch (x.kind) {
      case ExprKind::kInteger: case ExprKind::kReal: case ExprKind::kString: case ExprKind::kBinaryLiteral:
      case ExprKind::kLogical: case ExprKind::kConstE: case ExprKind::kPi: case ExprKind::kIndeterminate:
        return true;
      case ExprKind::kName:
        return x.ref.kind == RefKind::kEnumItem || (x.ref.kind == RefKind::kConstant && ConstantFoldable(x.ref.decl));
      case ExprKind::kAttribute:
        // An attribute reference qualifies only when it resolved to an enumeration item, as in
        // colour.red; one that reads an instance does not.
        return x.ref.kind == RefKind::kEnumItem;
      case ExprKind::kUnary: case ExprKind::kGroup:
        return Foldable(x.a);
      case ExprKind::kBinary: case ExprKind::kRepeated:
        return Foldable(x.a) && Foldable(x.b);
      case ExprKind::kInterval: case ExprKind::kIndex: case ExprKind::kSlice:
        return Foldable(x.a) && Foldable(x.b) && Foldable(x.c);
      case ExprKind::kAggregate:
        return ListFoldable(x.list);
      case ExprKind::kCall:
        // Needs the finished purity flags. The body of the function is not looked at here, because
        // a pure function with folded arguments can only give one result.
        if (x.ref.kind == RefKind::kFunction) return p.pure[x.ref.decl] && ListFoldable(x.list);
        if (x.ref.kind == RefKind::kEntity) return ListFoldable(x.list);
        if (x.ref.kind == RefKind::kBuiltinFunction) {
          const auto b = static_cast<Builtin>(x.ref.index);
          // USEDIN and ROLESOF look through the population for references to their argument, so
          // their results are not fixed by the schema even when the argument is.
          return b != Builtin::kUsedin && b != Builtin::kRolesof && ListFoldable(x.list);
        }
        return false;
      default:
        return false;
    }
  }

  void Sites() {
    p.site.assign(t.exprs.size(), kNoId);
    for (Id id = 0; id < t.exprs.size(); ++id) {
      const Expr& x = t.exprs[id];
      bool keeps = false;
      if (x.kind == ExprKind::kCall && x.ref.kind == RefKind::kBuiltinFunction && static_cast<Builtin>(x.ref.index) == Builtin::kUsedin &&
          x.list.count == 2)
        keeps = p.folded[t.lists[x.list.first + 1]] != kNoId;
      if (x.kind == ExprKind::kBinary && x.op == Op::kIn && x.a != kNoId) {
        const Expr& right = t.exprs[x.b];
        keeps = right.kind == ExprKind::kCall && right.ref.kind == RefKind::kBuiltinFunction &&
                static_cast<Builtin>(right.ref.index) == Builtin::kTypeof && p.folded[x.a] != kNoId;
      }
      // Numbers the places densely from 0, so that p.sites ends as the size a table of them needs.
      if (keeps) p.site[id] = p.sites++;
    }
  }

  // ---------------------------------------------------- kept subexpressions

  static constexpr uint32_t kOther = 64;  // a variable that is no keyed parameter

  // The parameters (bits by position) an expression reads, with the QUERY
  // variables bound inside it left out; whether it reads another variable;
  // whether it does work worth keeping (a QUERY, a call of a function or of
  // USEDIN or ROLESOF).
  struct Reads {
    uint64_t params = 0;
    bool other = false;
    bool costly = false;
  };

  // Fills reads[id] for the expression and for those below it. The name of a constant adds
  // nothing, because Purity has already followed its expression and a function that reaches this
  // point is pure.
  Reads MemoReads(Id id, Id a, const std::vector<uint32_t>& paramOfSlot, std::vector<uint32_t>& bound, std::vector<Reads>& reads) {
    Reads r;
    if (id == kNoId) return r;
    const Expr& x = t.exprs[id];
    auto add = [&](const Reads& c) {
      r.params |= c.params;
      r.other |= c.other;
      r.costly |= c.costly;
    };
    switch (x.kind) {
      case ExprKind::kSelf: r.other = true; break;
      case ExprKind::kName:
        if (x.ref.kind == RefKind::kVariable) {
          const bool isBound = std::find(bound.begin(), bound.end(), x.ref.index) != bound.end();
          if (!isBound) {
            // Turns a slot into a parameter position. With parameters 0 and 2 keyed, reading both
            // gives the bits 0b101; a local, an assigned parameter or a visited set maps to kOther
            // and disqualifies the expression.
            const uint32_t k = x.ref.decl == a && x.ref.index < paramOfSlot.size() ? paramOfSlot[x.ref.index] : kOther;
            if (k == kOther) r.other = true;
            else r.params |= uint64_t{1} << k;
          }
        } else if (x.ref.kind == RefKind::kAttribute || x.ref.kind == RefKind::kPopulation) {
          r.other = true;
        }
        break;
      case ExprKind::kQuery: r.costly = true; break;
      case ExprKind::kAttribute:
        // An inverse attribute is collected from the references, a derived
        // one worked out: both cost more than a look into the instance.
        if (x.ref.kind == RefKind::kAttribute && x.ref.index != kNoId && t.attributes[x.ref.index].kind != AttrKind::kExplicit)
          r.costly = true;
        break;
      case ExprKind::kCall:
        if (x.ref.kind == RefKind::kFunction) r.costly = true;
        if (x.ref.kind == RefKind::kBuiltinFunction) {
          const auto b = static_cast<Builtin>(x.ref.index);
          r.costly |= b == Builtin::kUsedin || b == Builtin::kRolesof;
        }
        break;
      default: break;
    }
    add(MemoReads(x.a, a, paramOfSlot, bound, reads));
    if (x.kind == ExprKind::kQuery) {
      bound.push_back(x.ref.index);
      add(MemoReads(x.b, a, paramOfSlot, bound, reads));
      bound.pop_back();
    } else {
      add(MemoReads(x.b, a, paramOfSlot, bound, reads));
    }
    add(MemoReads(x.c, a, paramOfSlot, bound, reads));
    if (x.kind == ExprKind::kCall || x.kind == ExprKind::kAggregate || x.kind == ExprKind::kOneOf)
      for (const Id* i = t.begin(x.list); i != t.end(x.list); ++i) add(MemoReads(*i, a, paramOfSlot, bound, reads));
    reads[id] = r;
    return r;
  }

  // Marks the largest expressions below id that qualify (Memos).
  void MemoMark(Id id, Id a, uint64_t keyed, const std::vector<Reads>& reads, std::vector<uint32_t>& slotOfParam) {
    if (id == kNoId) return;
    const Expr& x = t.exprs[id];
    const Reads& r = reads[id];
    // A call of a function keeps its result by its own arguments already.
    const bool root = x.kind == ExprKind::kQuery || x.kind == ExprKind::kAttribute ||
                      (x.kind == ExprKind::kCall && x.ref.kind == RefKind::kBuiltinFunction);
    // The parameters read must be some of the keyed ones but not all. With keyed at 0b111, a QUERY
    // that reads 0b101 is marked, with the slots of parameters 0 and 2; one that reads 0b111 would
    // change as often as the call's own arguments and gains nothing.
    if (root && !r.other && r.costly && r.params != 0 && (r.params & ~keyed) == 0 && r.params != keyed && p.folded[id] == kNoId) {
      Program::Memo m;
      m.algorithm = a;
      for (uint32_t k = 0; k < 64; ++k)
        if (r.params & (uint64_t{1} << k)) m.slots.push_back(slotOfParam[k]);
      p.memo[id] = static_cast<uint32_t>(p.memos.size());
      p.memos.push_back(std::move(m));
      return;
    }
    MemoMark(x.a, a, keyed, reads, slotOfParam);
    MemoMark(x.b, a, keyed, reads, slotOfParam);
    MemoMark(x.c, a, keyed, reads, slotOfParam);
    if (x.kind == ExprKind::kCall || x.kind == ExprKind::kAggregate || x.kind == ExprKind::kOneOf)
      for (const Id* i = t.begin(x.list); i != t.end(x.list); ++i) MemoMark(*i, a, keyed, reads, slotOfParam);
  }

  // The root expressions of statement id and those below it, and the
  // variables it assigns (slots).
  void StmtRoots(Id id, std::vector<Id>& roots, std::vector<uint32_t>& assigned) {
    if (id == kNoId) return;
    const Stmt& s = t.stmts[id];
    // Finds the variable at the root of a target: for a[i].x := 1 it steps from the attribute to
    // the index to a, and records the slot of a.
    auto rootVariable = [&](Id e) {
      while (e != kNoId && (t.exprs[e].kind == ExprKind::kIndex || t.exprs[e].kind == ExprKind::kAttribute ||
                            t.exprs[e].kind == ExprKind::kGroup))
        e = t.exprs[e].a;
      if (e != kNoId && t.exprs[e].kind == ExprKind::kName && t.exprs[e].ref.kind == RefKind::kVariable) assigned.push_back(t.exprs[e].ref.index);
    };
    if (s.kind == StmtKind::kAssign) rootVariable(s.a);
    // A procedure may assign any variable handed to it.
    if (s.kind == StmtKind::kCall)
      for (const Id* i = t.begin(s.list); i != t.end(s.list); ++i) rootVariable(*i);
    for (Id e : {s.a, s.b, s.c, s.d, s.e})
      if (s.kind != StmtKind::kCase || e != s.b) roots.push_back(e);
    if (s.kind == StmtKind::kCase) StmtRoots(s.b, roots, assigned);
    for (const Id* i = t.begin(s.body); i != t.end(s.body); ++i) StmtRoots(*i, roots, assigned);
    for (const Id* i = t.begin(s.alt); i != t.end(s.alt); ++i) StmtRoots(*i, roots, assigned);
    if (s.kind == StmtKind::kCase) {
      for (const Id* i = t.begin(s.list); i != t.end(s.list); ++i) {
        const CaseAction& action = t.caseActions[*i];
        for (const Id* l = t.begin(action.labels); l != t.end(action.labels); ++l) roots.push_back(*l);
        StmtRoots(action.stmt, roots, assigned);
      }
    } else {
      for (const Id* i = t.begin(s.list); i != t.end(s.list); ++i) roots.push_back(*i);
    }
  }

  void Memos() {
    p.memo.assign(t.exprs.size(), kNoId);
    std::vector<Reads> reads(t.exprs.size());
    for (Id a = 0; a < t.algorithms.size(); ++a) {
      const Algorithm& alg = t.algorithms[a];
      // The parameters read are kept as the bits of one 64-bit word, so a function with more than
      // 64 is left alone.
      if (alg.kind != AlgorithmKind::kFunction || !p.pure[a] || alg.parameters.count > 64) continue;
      // The keyed parameters: all but a visited set, and none the code assigns.
      std::vector<Id> roots;
      std::vector<uint32_t> assigned;
      for (uint32_t i = 0; i < alg.locals.count; ++i) roots.push_back(t.variables[alg.locals.first + i].init);
      for (const Id* i = t.begin(alg.body); i != t.end(alg.body); ++i) StmtRoots(*i, roots, assigned);
      std::vector<uint32_t> paramOfSlot(alg.frameSize, kOther), slotOfParam(alg.parameters.count, kNoId);
      uint64_t keyed = 0;
      for (uint32_t k = 0; k < alg.parameters.count; ++k) {
        const Variable& v = t.variables[alg.parameters.first + k];
        if (k == p.visited[a] || v.slot >= alg.frameSize) continue;
        if (std::find(assigned.begin(), assigned.end(), v.slot) != assigned.end()) continue;
        paramOfSlot[v.slot] = k;
        slotOfParam[k] = v.slot;
        keyed |= uint64_t{1} << k;
      }
      // Clearing the lowest bit leaves 0 when just one was set: 0b100 & 0b011 is 0 and skips the
      // function, while 0b101 & 0b100 is 0b100 and goes on. With a single keyed parameter no
      // expression could read some but not all.
      if (keyed == 0 || (keyed & (keyed - 1)) == 0) continue;  // at most one: the call's own key is as good
      std::vector<uint32_t> bound;
      for (Id e : roots) MemoReads(e, a, paramOfSlot, bound, reads);
      for (Id e : roots) MemoMark(e, a, keyed, reads, slotOfParam);
    }
  }

  // ------------------------------------------------------------ kept tails

  // Whether statement id is or holds a REPEAT; the slots bound inside it
  // (REPEAT and ALIAS variables) are added to binders.
  bool Loops(Id id, std::vector<uint32_t>& binders) {
    if (id == kNoId) return false;
    const Stmt& s = t.stmts[id];
    bool loops = s.kind == StmtKind::kRepeat;
    if ((s.kind == StmtKind::kRepeat || s.kind == StmtKind::kAlias) && s.name != kNoSymbol) binders.push_back(s.ref.index);
    if (s.kind == StmtKind::kCase) {
      loops |= Loops(s.b, binders);
      for (const Id* i = t.begin(s.list); i != t.end(s.list); ++i) loops |= Loops(t.caseActions[*i].stmt, binders);
    }
    // The |= always makes the call, where || would stop at the first REPEAT and lose the binders
    // of the statements after it.
    for (const Id* i = t.begin(s.body); i != t.end(s.body); ++i) loops |= Loops(*i, binders);
    for (const Id* i = t.begin(s.alt); i != t.end(s.alt); ++i) loops |= Loops(*i, binders);
    return loops;
  }

  void Tails() {
    p.tails.assign(t.algorithms.size(), Program::Tail{});
    // QUERY variables are bound by their QUERY as loop variables by their loop.
    std::vector<std::vector<uint32_t>> queryVariables(t.algorithms.size());
    // A QUERY outside any algorithm has no valid ref.decl to file it under and is left out.
    for (const Expr& x : t.exprs)
      if (x.kind == ExprKind::kQuery && x.ref.decl < t.algorithms.size()) queryVariables[x.ref.decl].push_back(x.ref.index);
    for (Id a = 0; a < t.algorithms.size(); ++a) {
      const Algorithm& alg = t.algorithms[a];
      // A visited set's function hands its tests on to the call it is in: its
      // tails are not kept.
      if (alg.kind != AlgorithmKind::kFunction || !p.pure[a] || p.visited[a] != kNoId || alg.body.count < 2) continue;
      std::vector<uint32_t> params, declared;
      for (uint32_t k = 0; k < alg.parameters.count; ++k) params.push_back(t.variables[alg.parameters.first + k].slot);
      declared = params;
      for (uint32_t k = 0; k < alg.locals.count; ++k) declared.push_back(t.variables[alg.locals.first + k].slot);
      // The variables each statement reads or assigns.
      std::vector<std::vector<uint32_t>> slots(alg.body.count);
      uint32_t start = 0;
      for (uint32_t i = 0; i < alg.body.count; ++i) {
        Walk w;
        std::vector<Id> assigns;
        CollectStmt(t.lists[alg.body.first + i], w, assigns);
        for (Id n : w.names) slots[i].push_back(t.exprs[n].ref.index);
        // Since i only rises, start ends just after the last statement that names a parameter. In
        // a body of five where statements 0 and 2 name one, the tail is statements 3 and 4; if the
        // last statement does, there is no tail.
        for (uint32_t s : slots[i])
          if (std::find(params.begin(), params.end(), s) != params.end()) start = i + 1;
      }
      if (start >= alg.body.count) continue;
      std::vector<uint32_t> binders, read;
      bool loops = false;
      for (uint32_t i = start; i < alg.body.count; ++i) {
        loops |= Loops(t.lists[alg.body.first + i], binders);
        read.insert(read.end(), slots[i].begin(), slots[i].end());
      }
      if (!loops) continue;
      binders.insert(binders.end(), queryVariables[a].begin(), queryVariables[a].end());
      Program::Tail tail;
      tail.start = start;
      std::sort(read.begin(), read.end());
      read.erase(std::unique(read.begin(), read.end()), read.end());
      // A slot that a loop or QUERY binds is dropped unless a parameter or local is declared in it
      // as well. In doubt it stays in the key, which costs shared results but never mixes up two
      // different ones.
      for (uint32_t s : read) {
        const bool bound = std::find(binders.begin(), binders.end(), s) != binders.end() &&
                           std::find(declared.begin(), declared.end(), s) == declared.end();
        if (!bound) tail.slots.push_back(s);
      }
      p.tails[a] = std::move(tail);
    }
  }

  void Fold() {
    exprState.assign(t.exprs.size(), kUnseen);
    constantState.assign(t.constants.size(), kUnseen);
    p.folded.assign(t.exprs.size(), kNoId);
    // The work of a folded expression is bounded: one that takes longer is
    // left to the evaluation, as is one that faults.
    Evaluator ev(t, 100000, Evaluator::NoProgram{});
    // It evaluates as the program says (SET variables, kept results), with
    // the values folded so far; the program is not yet shared.
    ev.program_ = std::shared_ptr<const Program>(std::shared_ptr<const Program>(), &p);
    // An empty frame is enough, because Foldable turns down every name that refers to a variable.
    std::vector<Value> frame;
    for (Id id = 0; id < t.exprs.size(); ++id) {
      const ExprKind k = t.exprs[id].kind;
      // Numbers and truth values cost nothing to make again.
      if (k == ExprKind::kInteger || k == ExprKind::kReal || k == ExprKind::kLogical || k == ExprKind::kIndeterminate ||
          k == ExprKind::kRepeated || !Foldable(id))
        continue;
      Value v;
      // On failure nothing is stored and p.folded[id] stays kNoId, so the fault shows up, if at
      // all, when the expression is really evaluated.
      if (!ev.Evaluate(id, frame, &v, nullptr)) continue;
      Program::Folded f;
      f.value = std::move(v);
      f.steps = ev.steps_;
      f.depth = ev.deepest_;
      p.folded[id] = static_cast<uint32_t>(p.values.size());
      p.values.push_back(std::move(f));
    }
  }
};

std::shared_ptr<const Program> ProgramOf(const Tree& tree) {
  static std::mutex lock;
  // One lock serves all trees, so compiling one holds up callers for the others. The mutex is not
  // recursive: nothing the passes run may call ProgramOf again on this thread.
  std::lock_guard<std::mutex> hold(lock);
  if (!tree.program) {
    auto p = std::make_shared<Program>();
    ProgramBuilder b{tree, *p, {}, {}};
    b.Purity();
    b.VisitedSets();
    b.SetSlots();
    b.Fold();
    b.Sites();
    b.Memos();
    b.Tails();
    // Both tables must be final here. The two kinds of entry never compete for an expression,
    // since MemoMark passes over folded ones. Entry 3 of memos becomes 0x80000003, which keeps it
    // apart from entry 3 of values.
    p->special = p->folded;
    for (size_t e = 0; e < p->memo.size(); ++e)
      if (p->memo[e] != kNoId) p->special[e] = Program::kMemoBase + p->memo[e];
    // Assigned last, so an exception in a pass leaves the tree without a program and the next call
    // starts over.
    tree.program = std::move(p);
  }
  return tree.program;
}

}  // namespace express
