// The program of a tree: folded values and pure functions (eval_program.h).
#include <mutex>

#include "express/eval_internal.h"

namespace express {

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

  void ExprUses(Id id, Id self, Uses& u, std::vector<uint8_t>& seenConstants) {
    if (id == kNoId) return;
    const Expr& x = t.exprs[id];
    switch (x.kind) {
      case ExprKind::kSelf: u.impure = true; break;
      case ExprKind::kName:
        if (x.ref.kind == RefKind::kAttribute || x.ref.kind == RefKind::kPopulation) u.impure = true;
        if (x.ref.kind == RefKind::kVariable && x.ref.decl != self) u.impure = true;
        if (x.ref.kind == RefKind::kConstant && !seenConstants[x.ref.decl]) {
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
    if (s.kind == StmtKind::kCase) StmtUses(s.b, self, u, seenConstants);
    for (const Id* i = t.begin(s.body); i != t.end(s.body); ++i) StmtUses(*i, self, u, seenConstants);
    for (const Id* i = t.begin(s.alt); i != t.end(s.alt); ++i) StmtUses(*i, self, u, seenConstants);
    if (s.kind == StmtKind::kCase) {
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
      std::fill(seenConstants.begin(), seenConstants.end(), 0);
      Uses& u = uses[a];
      // A rule reads its populations; a nested algorithm may read its
      // enclosing one's variables.
      if (alg.kind == AlgorithmKind::kRule || alg.scope != kNoId) u.impure = true;
      for (uint32_t i = 0; i < alg.locals.count; ++i) ExprUses(t.variables[alg.locals.first + i].init, a, u, seenConstants);
      for (const Id* i = t.begin(alg.body); i != t.end(alg.body); ++i) StmtUses(*i, a, u, seenConstants);
    }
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
        if (x.ref.kind == RefKind::kFunction) return p.pure[x.ref.decl] && ListFoldable(x.list);
        if (x.ref.kind == RefKind::kEntity) return ListFoldable(x.list);
        if (x.ref.kind == RefKind::kBuiltinFunction) {
          const auto b = static_cast<Builtin>(x.ref.index);
          return b != Builtin::kUsedin && b != Builtin::kRolesof && ListFoldable(x.list);
        }
        return false;
      default:
        return false;
    }
  }

  void Fold() {
    exprState.assign(t.exprs.size(), kUnseen);
    constantState.assign(t.constants.size(), kUnseen);
    p.folded.assign(t.exprs.size(), kNoId);
    // The work of a folded expression is bounded: one that takes longer is
    // left to the evaluation, as is one that faults.
    Evaluator ev(t, 100000, Evaluator::NoProgram{});
    std::vector<Value> frame;
    for (Id id = 0; id < t.exprs.size(); ++id) {
      const ExprKind k = t.exprs[id].kind;
      // Numbers and truth values cost nothing to make again.
      if (k == ExprKind::kInteger || k == ExprKind::kReal || k == ExprKind::kLogical || k == ExprKind::kIndeterminate ||
          k == ExprKind::kRepeated || !Foldable(id))
        continue;
      Value v;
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
  std::lock_guard<std::mutex> hold(lock);
  if (!tree.program) {
    auto p = std::make_shared<Program>();
    ProgramBuilder b{tree, *p, {}, {}};
    b.Purity();
    b.Fold();
    tree.program = std::move(p);
  }
  return tree.program;
}

}  // namespace express
