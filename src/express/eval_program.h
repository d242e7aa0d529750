// What the evaluator works out once per tree, before it evaluates anything:
// the value of each expression that depends on the schema alone (literal
// strings, constants, enumeration items, and operators, aggregates and
// calls over those), with the steps and the nesting its evaluation takes,
// so that a folded value costs the budget what its evaluation would; and
// the functions whose result depends on their arguments alone (no SELF, no
// population, no variable of an enclosing algorithm, no call of one that
// has any), whose results an evaluation may keep.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "express/eval_value.h"
#include "express/syntax_tree.h"

namespace express {

struct Program {
  struct Folded {
    Value value;
    uint64_t steps = 0;  // the steps its evaluation counts
    int depth = 0;       // the nesting its evaluation reaches, below the expression's own level
  };
  std::vector<uint32_t> folded;  // per expression: its entry in values, or kNoId
  std::vector<Folded> values;
  std::vector<uint8_t> pure;     // per algorithm: 1 when its result depends on its arguments alone
  // Per algorithm: the parameter that is a visited set, or kNoId. A pure
  // function's aggregate parameter is one when all its code does with it,
  // and with the locals made from it by v := p + e, is test membership
  // (x IN p) and hand it on in the same place of a call of itself: the
  // walks over a graph that carry the nodes already seen. Such a call's
  // result holds for another set as well when the instances the tests
  // asked about are members of both sets or of neither.
  std::vector<uint32_t> visited;
  std::vector<uint8_t> visitTest;  // per expression: 1 for the membership tests of a visited set
  // Per algorithm, per slot of its frame: 1 for a variable declared a SET,
  // which holds each member once.
  std::vector<std::vector<uint8_t>> setSlots;
  // Per expression: the number of a place where an evaluator keeps what it
  // found the first time (sites in all), or kNoId. The places are the calls
  // of USEDIN with a folded role, and the tests 'S.E' IN TYPEOF(x) with a
  // folded 'S.E'.
  std::vector<uint32_t> site;
  uint32_t sites = 0;
  // Per expression: its entry in memos, or kNoId. A QUERY, a call of USEDIN
  // or ROLESOF or an inverse or derived attribute, in a pure function that
  // reads only some of the function's keyed parameters (no local variable,
  // none the code assigns)
  // gives the same value for the same values of those, whatever the others:
  // calls with other values of them evaluate it once per value of the ones
  // it reads.
  struct Memo {
    Id algorithm = kNoId;
    std::vector<uint32_t> slots;  // the frame slots of the parameters it reads
  };
  std::vector<uint32_t> memo;
  std::vector<Memo> memos;
  // Per algorithm: the last statements of a pure function's body (from
  // start on) when they read no parameter and loop: what they RETURN
  // depends on the values of the variables they read alone (slots; the
  // loop, QUERY and ALIAS variables they bind left out), which calls with
  // other arguments often share. start is kNoId for none.
  struct Tail {
    uint32_t start = kNoId;
    std::vector<uint32_t> slots;
  };
  std::vector<Tail> tails;
  // Per expression, what Eval looks at first: its entry in values, or
  // kMemoBase + its entry in memos, or kNoId for neither.
  static constexpr uint32_t kMemoBase = 0x80000000u;
  std::vector<uint32_t> special;
};

// The program of the tree, compiled on the first call (once per tree, under
// a lock) and kept in Tree::program.
std::shared_ptr<const Program> ProgramOf(const Tree& tree);

}  // namespace express
