// What the declarations reading steps over: expressions, clauses and whole
// algorithms, lexeme by lexeme (neither located nor interned), checking only
// that each is closed where it must be. No recursion: the text decides how
// deep its parentheses go.
#include "express/parser_internal.h"

namespace express {

// Walks over constructs one raw lexeme at a time, tracking nesting with a bracket counter or a
// stack of owed end words. SkipExpressionTo and SkipToWord stop in front of their target and leave
// it for the caller, while SkipAlgorithm and SkipConstantBlock also consume the closing ';' and
// append records of the names they pass to tree_. A missing close shows up as the end of the
// tokens or as a keyword that cannot stand there. Both go to Expected, which throws, so cases
// ending in that call need no break.
void Parser::SkipExpressionTo(uint8_t stop, const char* what) {
  uint32_t depth = 0;
  for (;; Next()) {
    const Lexeme& l = toks_.Raw();
    if (l.kind == Tok::kEnd) Expected(what);
    if (l.kind == Tok::kPunct) {
      const uint8_t c = l.punct;
      // Tested before the brackets are counted, so that ')' or ']' can itself be the stop.
      // Skipping to ')' over "f(x) + 1)", the '(' raises depth to 1, the first ')' lowers it to 0
      // and the second one returns.
      if (depth == 0 && c == stop) return;
      if (c == '(' || c == '[' || c == '{') {
        ++depth;
      } else if (c == ')' || c == ']' || c == '}') {
        if (depth == 0) Expected(what);
        --depth;
      } else if (c == ';' && depth == 0) {
        Expected(what);
      }
    } else if (l.kind == Tok::kWord) {
      // These words are refused at any depth; otherwise an unclosed '(' would swallow the sections
      // after it.
      switch (l.word) {
        case Word::END_ENTITY: case Word::END_TYPE: case Word::END_SCHEMA: case Word::ENTITY: case Word::TYPE:
        case Word::DERIVE: case Word::INVERSE: case Word::WHERE:
          Expected(what);
        default: break;
      }
    }
  }
}

void Parser::SkipToWord(Word a, Word b, const char* what) {
  for (;; Next()) {
    const Lexeme& l = toks_.Raw();
    if (l.kind == Tok::kEnd) Expected(what);
    if (l.kind != Tok::kWord) continue;
    const Word w = l.word;
    // Compared before the switch, so a caller may stop at a word the switch would reject, such as
    // END_ENTITY.
    if (w == a || w == b) return;
    switch (w) {
      case Word::END_SCHEMA: case Word::ENTITY: case Word::TYPE: case Word::END_ENTITY: case Word::END_TYPE:
      case Word::FUNCTION: case Word::RULE: case Word::PROCEDURE: case Word::SCHEMA:
        Expected(what);
      default: break;
    }
  }
}

// Must be entered on one of the four opening words, since endOf turns any other word into
// END_SUBTYPE_CONSTRAINT.
void Parser::SkipAlgorithm() {
  auto endOf = [](Word w) {
    switch (w) {
      case Word::FUNCTION: return Word::END_FUNCTION;
      case Word::PROCEDURE: return Word::END_PROCEDURE;
      case Word::RULE: return Word::END_RULE;
      default: return Word::END_SUBTYPE_CONSTRAINT;
    }
  };
  const Location loc = Cur().loc;
  const Word first = toks_.Raw().word;
  // The end words still owed, innermost last. Kept in a string: its code is
  // the standard library's own, so no template made of Word lands in the
  // exported symbols.
  std::string ends(1, static_cast<char>(endOf(first)));
  // The cast through unsigned char undoes the sign a plain char may have. The round trip works
  // only while the END words have values below 256.
  auto owed = [&ends]() { return static_cast<Word>(static_cast<unsigned char>(ends.back())); };
  Next();
  Symbol name = kNoSymbol;
  const Lexeme& n = toks_.Raw();
  // The name is only looked at, not consumed. If a word that builds declarations follows instead,
  // the name stays kNoSymbol and the loop below still sees that word.
  if (n.kind == Tok::kWord && (n.word == Word::kCount || !BuildsDeclarations(n.word))) name = Cur().sym;
  if (first == Word::SUBTYPE_CONSTRAINT) {
    SubtypeConstraint c;
    c.name = name;
    c.loc = loc;
    c.schema = schema_;
    tree_.subtypeConstraints.push_back(c);
  } else {
    Algorithm a;
    a.kind = first == Word::FUNCTION ? AlgorithmKind::kFunction
             : first == Word::PROCEDURE ? AlgorithmKind::kProcedure
                                        : AlgorithmKind::kRule;
    a.name = name;
    a.loc = loc;
    a.schema = schema_;
    tree_.algorithms.push_back(a);
  }
  // For a FUNCTION holding one PROCEDURE, ends has length 1, then 2, then 1 at END_PROCEDURE and 0
  // at END_FUNCTION. Next() runs once more before the test fails, which consumes the last END word
  // and leaves ';' current.
  for (; !ends.empty(); Next()) {
    const Lexeme& l = toks_.Raw();
    if (l.kind == Tok::kEnd) Expected(WordText(owed()));
    if (l.kind != Tok::kWord) continue;
    switch (l.word) {
      case Word::FUNCTION: case Word::PROCEDURE:
        ends.push_back(static_cast<char>(endOf(l.word)));
        break;
      case Word::END_FUNCTION: case Word::END_PROCEDURE: case Word::END_RULE: case Word::END_SUBTYPE_CONSTRAINT:
        if (l.word != owed()) Expected(WordText(owed()));
        ends.pop_back();
        break;
      case Word::END_SCHEMA: case Word::SCHEMA: case Word::RULE: case Word::SUBTYPE_CONSTRAINT:
        Expected(WordText(owed()));
      default: break;
    }
  }
  Expect(';', "';' after the end of the block");
}

void Parser::SkipConstantBlock() {
  Next();  // CONSTANT
  uint32_t depth = 0;
  bool atStart = true;
  for (;; Next()) {
    const Lexeme& l = toks_.Raw();
    if (l.kind == Tok::kEnd) Expected("END_CONSTANT");
    if (l.kind == Tok::kWord) {
      if (l.word == Word::END_CONSTANT) break;
      if (l.word == Word::END_SCHEMA || l.word == Word::ENTITY || l.word == Word::TYPE) Expected("END_CONSTANT");
      // Only the first word after CONSTANT, or after a ';' outside brackets, is a constant's name;
      // atStart is cleared after each lexeme so that words in types and values are not recorded.
      if (atStart && depth == 0 && (l.word == Word::kCount || !BuildsDeclarations(l.word))) {
        Constant c;
        c.name = Cur().sym;
        c.loc = Cur().loc;
        c.schema = schema_;
        tree_.constants.push_back(c);
      }
    }
    atStart = false;
    if (l.kind == Tok::kPunct) {
      if (l.punct == '(' || l.punct == '[' || l.punct == '{') ++depth;
      else if ((l.punct == ')' || l.punct == ']' || l.punct == '}') && depth > 0) --depth;
      else if (l.punct == ';' && depth == 0) atStart = true;
    }
  }
  // The break left END_CONSTANT current, without the loop's Next().
  Next();
  Expect(';', "';' after END_CONSTANT");
}

}  // namespace express
