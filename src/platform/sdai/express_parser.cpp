/*
 * Reads EXPRESS text by recursive descent with one token of lookahead and fills a ParsedFile.
 * ParseExpress runs a Parser over the text; its methods take tokens from the lexer through
 * Advance, and each schema is gathered in a local SchemaDecl that joins the output only after its
 * END_SCHEMA. Type expressions go into one node list for the whole file, and declarations refer to
 * them by index. Names of types, supertypes, bases and interfaced schemas are recorded with their
 * offsets and not looked up here, so a declaration may precede what it names. The first fault ends
 * the parse as an exception, and LineColumnOf turns its offset into a position for people.
 */
#include "platform/sdai/express_parser.h"

#include <climits>
#include <unordered_set>
#include <utility>

#include "platform/sdai/dictionary.h"
#include "platform/sdai/express_lexer.h"

namespace dxexpress {

namespace {

// Thrown inside the parser only; ParseExpress turns it into a ParseFault.
struct Fault {
  // Byte offset into the parsed text, not a line or column; LineColumnOf does that conversion.
  uint32_t offset;
  std::string message;
};

// Aggregates nest through recursion; a garbage text must not be able to
// exhaust the stack.
constexpr int kMaxTypeDepth = 64;

// SkipAlgorithm passes the end keyword of its innermost open block, so the fault names the block
// that was left unclosed.
const char* KeywordText(Kw k) {
  switch (k) {
    case Kw::kEndFunction: return "END_FUNCTION";
    case Kw::kEndProcedure: return "END_PROCEDURE";
    case Kw::kEndRule: return "END_RULE";
    case Kw::kEndConstant: return "END_CONSTANT";
    case Kw::kEndSubtypeConstraint: return "END_SUBTYPE_CONSTRAINT";
    case Kw::kEndEntity: return "END_ENTITY";
    case Kw::kEndType: return "END_TYPE";
    default: return "the end of the block";
  }
}

// Between calls tok_ is the first token not yet consumed. A Parse method starts with tok_ on its
// own first token and returns with tok_ just past its last one, while SkipExpressionTo and
// SkipToKeyword leave their stop token for the caller. A change that consumes one token too many
// or too few shows up as a fault in the next method.
class Parser {
 public:
  Parser(std::string_view text, ParsedFile& out) : lex_(text.data(), text.size()), out_(out) {}

  void ParseFile() {
    // Loads the first token, since every test below reads tok_. An empty text then fails with
    // "expected SCHEMA, found end of file" instead of giving a file without schemas.
    Advance();
    if (tok_.kind == Tok::kEnd) Expected("SCHEMA");
    while (tok_.kind != Tok::kEnd) {
      if (!IsKw(Kw::kSchema)) Expected("SCHEMA");
      ParseSchema();
    }
  }

 private:
  // --- tokens ---

  void Advance() {
    // The lexer reports its own offset and message here, because after a failed Next there is no
    // token for Describe to quote.
    if (!lex_.Next(tok_)) throw Fault{lex_.fault().offset, lex_.fault().what};
  }
  bool IsKw(Kw k) const { return tok_.kind == Tok::kWord && tok_.kw == k; }
  bool IsPunct(uint8_t c) const { return tok_.kind == Tok::kPunct && tok_.punct == c; }
  // Keywords are excluded, so a reserved word cannot name a schema, type, entity or attribute.
  bool IsName() const { return tok_.kind == Tok::kWord && tok_.kw == Kw::kNone; }

  std::string Describe() const {
    switch (tok_.kind) {
      case Tok::kEnd: return "end of file";
      case Tok::kString: return "a string literal";
      case Tok::kBinary: return "a binary literal";
      default: break;
    }
    std::string_view s = lex_.TextOf(tok_);
    // Quotes at most 40 bytes of the token, to keep the message short for a very long name or
    // number.
    if (s.size() > 40) return "'" + std::string(s.substr(0, 40)) + "...'";
    return "'" + std::string(s) + "'";
  }

  // Being noreturn lets callers end a value-returning method or a switch case with this call, as
  // ParseTypeExpr and ParseAttrName do.
  [[noreturn]] void Expected(const std::string& what) const {
    throw Fault{tok_.offset, "expected " + what + ", found " + Describe()};
  }
  [[noreturn]] void FaultAt(uint32_t offset, const std::string& message) const { throw Fault{offset, message}; }

  void ExpectPunct(uint8_t c, const char* what) {
    if (!IsPunct(c)) Expected(what);
    Advance();
  }
  void ExpectKw(Kw k, const char* what) {
    if (!IsKw(k)) Expected(what);
    Advance();
  }
  NameRef ExpectName(const char* what) {
    if (!IsName()) Expected(what);
    // The name is taken before Advance, which overwrites tok_. The offset stays with it so that a
    // later fault about the name can still point at its place.
    NameRef n{UpperName(lex_.TextOf(tok_)), tok_.offset};
    Advance();
    return n;
  }
  // Enumeration items are not names of the schema's scope; any word will do.
  NameRef ExpectWord(const char* what) {
    if (tok_.kind != Tok::kWord) Expected(what);
    NameRef n{UpperName(lex_.TextOf(tok_)), tok_.offset};
    Advance();
    return n;
  }

  // Skips an expression up to a symbol `stop` at nesting level 0 (not
  // consumed). A keyword that can only begin a new section means the
  // expression was not closed.
  void SkipExpressionTo(uint8_t stop, const char* what) {
    int depth = 0;
    for (;;) {
      if (tok_.kind == Tok::kEnd) Expected(what);
      if (tok_.kind == Tok::kPunct) {
        const uint8_t c = tok_.punct;
        // The stop test comes before the bracket and ';' tests, because the stop may itself be
        // ')', ']' or ';'. With stop ')' and the rest of a width "f(3)+1)", the first ')' only
        // brings depth from 1 back to 0, and the second one, met at depth 0, ends the skip.
        if (depth == 0 && c == stop) return;
        if (c == '(' || c == '[' || c == '{') ++depth;
        else if (c == ')' || c == ']' || c == '}') {
          // A closing bracket at level 0 that is not the stop belongs to something outside the
          // expression, so the stop was left out.
          if (depth == 0) Expected(what);
          --depth;
        } else if (c == ';' && depth == 0) {
          Expected(what);
        }
      } else if (tok_.kind == Tok::kWord) {
        switch (tok_.kw) {
          // Tested at any depth, so an unclosed '(' is reported at the next section and not at the
          // end of the file.
          case Kw::kEndEntity: case Kw::kEndType: case Kw::kEndSchema: case Kw::kEntity: case Kw::kType:
          case Kw::kDerive: case Kw::kInverse: case Kw::kWhere:
            Expected(what);
          default: break;
        }
      }
      Advance();
    }
  }

  // Skips tokens up to one of the keywords a and b (not consumed); the
  // keywords that open another declaration mean the end was lost.
  void SkipToKeyword(Kw a, Kw b, const char* what) {
    // Only word tokens are compared, so an end keyword spelled inside a string literal does not
    // stop the skip. A caller with a single stop passes it as both a and b.
    for (;;) {
      if (tok_.kind == Tok::kEnd) Expected(what);
      if (tok_.kind == Tok::kWord) {
        const Kw k = tok_.kw;
        if (k == a || k == b) return;
        if (k == Kw::kEndSchema || k == Kw::kEntity || k == Kw::kType || k == Kw::kEndEntity || k == Kw::kEndType ||
            k == Kw::kFunction || k == Kw::kRule || k == Kw::kProcedure || k == Kw::kSchema)
          Expected(what);
      }
      Advance();
    }
  }

  // Expects tok_ to be an integer token, as it treats every character as a digit. The value
  // saturates at INT_MAX and sets *overflow; testing after each digit keeps the long long itself
  // from overflowing. The sign is applied last, so with a 32-bit int -2147483648 counts as an
  // overflow while -2147483647 does not.
  int ParseIntegerText(bool negative, bool* overflow) const {
    long long v = 0;
    *overflow = false;
    for (char c : lex_.TextOf(tok_)) {
      v = v * 10 + (c - '0');
      if (v > INT_MAX) {
        *overflow = true;
        v = INT_MAX;
        break;
      }
    }
    return static_cast<int>(negative ? -v : v);
  }

  // --- schemas ---

  void ParseSchema() {
    Advance();  // SCHEMA
    SchemaDecl schema;
    schema.name = ExpectName("a schema name");
    if (!schemaNames_.insert(schema.name.upper).second)
      FaultAt(schema.name.offset, "expected a schema name not used before in this file, found '" +
                                      schema.name.upper + "' again");
    if (tok_.kind == Tok::kString) Advance();  // schema version id
    ExpectPunct(';', "';' after the schema name");
    // Declare and the methods below add to the schema through this pointer to a local. It is
    // cleared before the schema is moved out, and a fault unwinds the whole parser, so nothing
    // uses it afterwards.
    schema_ = &schema;
    for (;;) {
      if (tok_.kind == Tok::kWord) {
        switch (tok_.kw) {
          case Kw::kUse: ParseInterface(true); continue;
          case Kw::kReference: ParseInterface(false); continue;
          case Kw::kType: ParseType(); continue;
          case Kw::kEntity: ParseEntity(); continue;
          case Kw::kFunction: case Kw::kProcedure: case Kw::kRule: case Kw::kSubtypeConstraint:
            SkipAlgorithm();
            continue;
          case Kw::kConstant: SkipConstants(); continue;
          case Kw::kEndSchema:
            Advance();
            ExpectPunct(';', "';' after END_SCHEMA");
            schema_ = nullptr;
            out_.schemas.push_back(std::move(schema));
            return;
          default: break;
        }
      }
      Expected("TYPE, ENTITY, FUNCTION, PROCEDURE, RULE, CONSTANT, USE, REFERENCE or END_SCHEMA");
    }
  }

  // Enters a name in the schema's table. The index is a position in schema_->types or
  // schema_->entities, or -1 for kOther, which stands for algorithms and constants. Two types or
  // entities of one name are a fault, while a repeated kOther name is accepted and changes
  // nothing.
  void Declare(const NameRef& name, DeclRef::Kind kind, int index) {
    auto it = schema_->names.find(name.upper);
    if (it != schema_->names.end()) {
      if (kind == DeclRef::kOther) return;  // an algorithm never hides a type
      if (it->second.kind != DeclRef::kOther)
        FaultAt(name.offset, "expected a name not declared before in schema " + schema_->name.upper + ", found '" +
                                 name.upper + "' again");
      // A type or entity takes over the entry of an earlier algorithm or constant: after FUNCTION
      // foo, a TYPE foo turns the entry from kOther with -1 into kType with its own index. The
      // result is the same in either order of declaration.
      it->second = DeclRef{kind, index};
      return;
    }
    schema_->names.emplace(name.upper, DeclRef{kind, index});
  }

  void ParseInterface(bool use) {
    Advance();  // USE / REFERENCE
    ExpectKw(Kw::kFrom, use ? "FROM after USE" : "FROM after REFERENCE");
    InterfaceDecl decl;
    decl.use = use;
    decl.schema = ExpectName("a schema name");
    if (IsPunct('(')) {
      Advance();
      decl.all = false;
      for (;;) {
        InterfaceItem item;
        // A name is required after '(' and after each ',', so an empty list or a trailing comma is
        // a fault.
        item.name = ExpectName("the name of an interfaced declaration");
        if (IsKw(Kw::kAs)) {
          Advance();
          item.alias = ExpectName("a name after AS");
        }
        decl.items.push_back(std::move(item));
        if (IsPunct(',')) {
          Advance();
          continue;
        }
        ExpectPunct(')', "',' or ')' in the interface list");
        break;
      }
    }
    ExpectPunct(';', "';' ending the USE or REFERENCE clause");
    schema_->interfaces.push_back(std::move(decl));
  }

  // FUNCTION, PROCEDURE, RULE and SUBTYPE_CONSTRAINT blocks, nested
  // algorithms and all, are consumed whole.
  void SkipAlgorithm() {
    // The end keywords still owed, innermost last. Kept in a string: its
    // code is the standard library's own, so no template made of our enum
    // lands in the exported symbols.
    std::string ends;
    // The default covers SUBTYPE_CONSTRAINT, the one other keyword that ParseSchema sends here;
    // nested blocks add only FUNCTION and PROCEDURE.
    auto endOf = [](Kw k) {
      switch (k) {
        case Kw::kFunction: return Kw::kEndFunction;
        case Kw::kProcedure: return Kw::kEndProcedure;
        case Kw::kRule: return Kw::kEndRule;
        default: return Kw::kEndSubtypeConstraint;
      }
    };
    // Going through unsigned char undoes the narrowing done by push_back, also where char is
    // signed. It works as long as the values of Kw fit in one byte.
    auto owed = [&ends]() { return static_cast<Kw>(static_cast<unsigned char>(ends.back())); };
    ends.push_back(static_cast<char>(endOf(tok_.kw)));
    Advance();
    // Only the outermost block's name is entered; functions and procedures nested in it are local
    // to it.
    if (IsName()) Declare(NameRef{UpperName(lex_.TextOf(tok_)), tok_.offset}, DeclRef::kOther, -1);
    while (!ends.empty()) {
      if (tok_.kind == Tok::kEnd) Expected(KeywordText(owed()));
      if (tok_.kind == Tok::kWord) {
        switch (tok_.kw) {
          case Kw::kFunction: case Kw::kProcedure: ends.push_back(static_cast<char>(endOf(tok_.kw))); break;
          case Kw::kEndFunction: case Kw::kEndProcedure: case Kw::kEndRule: case Kw::kEndSubtypeConstraint:
            // An end must match the innermost open block. For FUNCTION, PROCEDURE, END_PROCEDURE,
            // END_FUNCTION the string grows to two entries and shrinks to none; the Advance at the
            // foot of the loop then steps past END_FUNCTION, leaving the ';' for the check after
            // it.
            if (tok_.kw != owed()) Expected(KeywordText(owed()));
            ends.pop_back();
            break;
          // These cannot occur inside an algorithm, so the end was lost. ENTITY and TYPE are let
          // through, as EXPRESS allows local declarations of them in an algorithm.
          case Kw::kEndSchema: case Kw::kSchema: case Kw::kRule: case Kw::kSubtypeConstraint:
            Expected(KeywordText(owed()));
          default: break;
        }
      }
      Advance();
    }
    ExpectPunct(';', "';' after the end of the block");
  }

  void SkipConstants() {
    Advance();  // CONSTANT
    int depth = 0;
    bool atStart = true;
    for (;;) {
      if (tok_.kind == Tok::kEnd) Expected("END_CONSTANT");
      if (IsKw(Kw::kEndConstant)) break;
      if (tok_.kind == Tok::kWord && (tok_.kw == Kw::kEndSchema || tok_.kw == Kw::kEntity || tok_.kw == Kw::kType))
        Expected("END_CONSTANT");
      // The word that opens a constant is its name: in "a : REAL := 1; b : ..." a is entered
      // first, and b once the ';' sets atStart again.
      if (atStart && depth == 0 && IsName()) Declare(NameRef{UpperName(lex_.TextOf(tok_)), tok_.offset}, DeclRef::kOther, -1);
      // Cleared before the punctuation test, so that a ';' in this same step can set it again for
      // the next constant.
      atStart = false;
      if (tok_.kind == Tok::kPunct) {
        // An unmatched closing bracket leaves depth at 0. Below 0, no later ';' would be seen as
        // the end of a constant and the names after it would be missed.
        if (tok_.punct == '(' || tok_.punct == '[' || tok_.punct == '{') ++depth;
        else if ((tok_.punct == ')' || tok_.punct == ']' || tok_.punct == '}') && depth > 0) --depth;
        else if (tok_.punct == ';' && depth == 0) atStart = true;
      }
      Advance();
    }
    Advance();
    ExpectPunct(';', "';' after END_CONSTANT");
  }

  // --- types ---

  int NewNode(TypeNode node) {
    // Nodes are named by index because the list grows as parsing goes on, which would invalidate
    // pointers into it.
    out_.nodes.push_back(std::move(node));
    return static_cast<int>(out_.nodes.size()) - 1;
  }

  // Appends to items without clearing them and needs at least one name; a trailing comma is a
  // fault. anyWord admits keywords too, which enumeration items may be.
  void ParseNameList(std::vector<NameRef>& items, bool anyWord, const char* what, const char* sep) {
    ExpectPunct('(', what);
    for (;;) {
      items.push_back(anyWord ? ExpectWord("a name") : ExpectName("a name"));
      if (IsPunct(',')) {
        Advance();
        continue;
      }
      ExpectPunct(')', sep);
      return;
    }
  }

  void ParseType() {
    Advance();  // TYPE
    TypeDecl decl;
    decl.name = ExpectName("a type name");
    ExpectPunct('=', "'=' after the type name");
    if (IsKw(Kw::kExtensible)) {
      decl.extensible = true;
      Advance();
      if (IsKw(Kw::kGenericEntity)) {
        decl.genericEntity = true;
        Advance();
        // GENERIC_ENTITY qualifies a select only, so an enumeration after it is refused.
        if (!IsKw(Kw::kSelect)) Expected("SELECT after GENERIC_ENTITY");
      }
      if (!IsKw(Kw::kSelect) && !IsKw(Kw::kEnumeration)) Expected("SELECT or ENUMERATION after EXTENSIBLE");
    }
    if (IsKw(Kw::kSelect)) {
      decl.form = TypeDecl::kSelect;
      Advance();
      if (IsPunct('(')) {
        ParseNameList(decl.items, false, "'('", "',' or ')' in the select list");
      } else if (IsKw(Kw::kBasedOn)) {
        ParseExtension(decl, false);
      } else if (!decl.extensible) {
        // A select without items or a base is accepted only when extensible, since extensions can
        // supply its members later. The enumeration branch follows the same rule.
        Expected("'(' or BASED_ON after SELECT");
      }
    } else if (IsKw(Kw::kEnumeration)) {
      decl.form = TypeDecl::kEnumeration;
      Advance();
      if (IsKw(Kw::kOf)) {
        Advance();
        ParseNameList(decl.items, true, "'(' after ENUMERATION OF", "',' or ')' in the enumeration list");
      } else if (IsKw(Kw::kBasedOn)) {
        ParseExtension(decl, true);
      } else if (!decl.extensible) {
        Expected("OF or BASED_ON after ENUMERATION");
      }
    } else {
      decl.underlying = ParseTypeExpr(0, "a type");
    }
    ExpectPunct(';', "';' after the underlying type");
    if (IsKw(Kw::kWhere)) SkipToKeyword(Kw::kEndType, Kw::kEndType, "END_TYPE");
    ExpectKw(Kw::kEndType, "END_TYPE");
    ExpectPunct(';', "';' after END_TYPE");
    // Comes before the push_back: the current size is the index the declaration will get, and
    // decl.name is still intact before the move.
    Declare(decl.name, DeclRef::kType, static_cast<int>(schema_->types.size()));
    schema_->types.push_back(std::move(decl));
  }

  void ParseExtension(TypeDecl& decl, bool enumeration) {
    Advance();  // BASED_ON
    // Only the base's name and the items written after WITH are kept here; the inherited items are
    // not merged in. Without WITH the list of own items stays empty.
    decl.basedOn = true;
    decl.base = ExpectName("a type name after BASED_ON");
    if (IsKw(Kw::kWith)) {
      Advance();
      if (enumeration)
        ParseNameList(decl.items, true, "'(' after WITH", "',' or ')' in the enumeration list");
      else
        ParseNameList(decl.items, false, "'(' after WITH", "',' or ')' in the select list");
    }
  }

  // The width of STRING or BINARY; -1 when it is not a plain integer.
  int ParseWidth() {
    Advance();  // (
    int width = -1;
    if (tok_.kind == Tok::kInteger) {
      bool overflow = false;
      width = ParseIntegerText(false, &overflow);
      Advance();
      // The number counts only when ')' follows at once. In "(10+2)" the 10 is read, '+' follows,
      // the width goes back to -1 and the rest is skipped; a number too large for int gives -1 as
      // well.
      if (IsPunct(')')) {
        Advance();
        return overflow ? -1 : width;
      }
      width = -1;
    }
    SkipExpressionTo(')', "')' closing the width");
    Advance();
    return width;
  }

  // One bound; open bounds (`?` and expressions) give openValue.
  int ParseBound(uint8_t stop, int openValue, const char* what) {
    if (IsPunct('?')) {
      Advance();
      return openValue;
    }
    bool negative = false;
    if (IsPunct('-') || IsPunct('+')) {
      negative = IsPunct('-');
      Advance();
    }
    if (tok_.kind == Tok::kInteger) {
      bool overflow = false;
      int v = ParseIntegerText(negative, &overflow);
      Advance();
      // A number is a bound only if the stop follows directly. For "[2*3:5]" the 2 is followed by
      // '*', so the text up to ':' is skipped and the lower bound is 0, while the upper one is 5;
      // "[1:?]" gives 1 and kDXSdaiUnboundedUpper.
      if (IsPunct(stop)) return overflow ? openValue : v;
    }
    SkipExpressionTo(stop, what);
    return openValue;
  }

  void ParseBounds(TypeNode& node) {
    Advance();  // [
    node.lower = ParseBound(':', 0, "':' between the bounds");
    ExpectPunct(':', "':' between the bounds");
    node.upper = ParseBound(']', kDXSdaiUnboundedUpper, "']' closing the bounds");
    ExpectPunct(']', "']' closing the bounds");
  }

  int ParseTypeExpr(int depth, const char* what) {
    // The outermost type has depth 0, so 64 aggregates around a plain type pass, with that type at
    // depth 64, and a 65th aggregate fails when its element is reached at depth 65.
    if (depth > kMaxTypeDepth) FaultAt(tok_.offset, "expected at most 64 nested aggregate types, found more");
    TypeNode node;
    if (tok_.kind == Tok::kWord) {
      switch (tok_.kw) {
        case Kw::kInteger: node.code = sdaiINTEGER; Advance(); return NewNode(node);
        case Kw::kNumber: node.code = sdaiREAL; Advance(); return NewNode(node);
        case Kw::kBoolean: node.code = sdaiBOOLEAN; Advance(); return NewNode(node);
        case Kw::kLogical: node.code = sdaiLOGICAL; Advance(); return NewNode(node);
        case Kw::kReal:
          node.code = sdaiREAL;
          Advance();
          if (IsPunct('(')) ParseWidth();  // precision: nothing a dictionary keeps
          return NewNode(node);
        case Kw::kString: case Kw::kBinary:
          node.code = tok_.kw == Kw::kString ? sdaiSTRING : sdaiBINARY;
          Advance();
          if (IsPunct('(')) {
            node.width = ParseWidth();
            if (IsKw(Kw::kFixed)) {
              node.fixed = true;
              Advance();
            }
          }
          return NewNode(node);
        case Kw::kArray: case Kw::kList: case Kw::kBag: case Kw::kSet: {
          const Kw k = tok_.kw;
          node.kind = k == Kw::kArray ? TypeNode::kArray
                      : k == Kw::kList ? TypeNode::kList
                      : k == Kw::kBag  ? TypeNode::kBag
                                       : TypeNode::kSet;
          // Set before the optional brackets, so that LIST, BAG or SET without bounds has an open
          // upper bound. ARRAY has no such form and must state its bounds.
          node.upper = kDXSdaiUnboundedUpper;
          Advance();
          if (IsPunct('[')) ParseBounds(node);
          else if (k == Kw::kArray) Expected("'[' after ARRAY");
          ExpectKw(Kw::kOf, "OF after the aggregate bounds");
          // OPTIONAL must come before UNIQUE. Where a modifier is not allowed, as in SET OF
          // UNIQUE, it is left in place and the element type call faults on it.
          if (k == Kw::kArray && IsKw(Kw::kOptional)) {
            node.optional = true;
            Advance();
          }
          if ((k == Kw::kArray || k == Kw::kList) && IsKw(Kw::kUnique)) {
            node.unique = true;
            Advance();
          }
          // The element is stored before the aggregate that holds it, so an element's index is
          // smaller than its aggregate's.
          node.element = ParseTypeExpr(depth + 1, "an element type");
          return NewNode(std::move(node));
        }
        case Kw::kNone:
          node.kind = TypeNode::kNamed;
          node.name = NameRef{UpperName(lex_.TextOf(tok_)), tok_.offset};
          Advance();
          return NewNode(std::move(node));
        default: break;
      }
    }
    Expected(what);
  }

  // --- entities ---

  void ParseEntity() {
    Advance();  // ENTITY
    EntityDecl decl;
    decl.name = ExpectName("an entity name");
    for (;;) {
      if (IsKw(Kw::kAbstract)) {
        decl.abstract = true;
        Advance();
        if (IsKw(Kw::kSupertype)) {
          Advance();
          if (IsKw(Kw::kOf)) {
            Advance();
            // The '(' is only checked here; ParseSupertypeClause consumes it.
            if (!IsPunct('(')) Expected("'(' after SUPERTYPE OF");
            ParseSupertypeClause(decl);
          }
        }
      } else if (IsKw(Kw::kSupertype)) {
        Advance();
        ExpectKw(Kw::kOf, "OF after SUPERTYPE");
        if (!IsPunct('(')) Expected("'(' after SUPERTYPE OF");
        ParseSupertypeClause(decl);
      } else if (IsKw(Kw::kSubtype)) {
        Advance();
        ExpectKw(Kw::kOf, "OF after SUBTYPE");
        ParseNameList(decl.supertypes, false, "'(' after SUBTYPE OF", "',' or ')' in the supertype list");
      } else if (IsPunct(';')) {
        Advance();
        break;
      } else {
        Expected("ABSTRACT, SUPERTYPE, SUBTYPE or ';' in the header of entity " + decl.name.upper);
      }
    }

    // Sections may only move forward, from explicit to DERIVE to INVERSE, and either may be left
    // out. The section decides which method reads the next attribute.
    AttrDecl::Kind section = AttrDecl::kExplicit;
    for (;;) {
      if (tok_.kind == Tok::kWord) {
        switch (tok_.kw) {
          case Kw::kDerive:
            if (section != AttrDecl::kExplicit) Expected("INVERSE, UNIQUE, WHERE or END_ENTITY");
            section = AttrDecl::kDerived;
            Advance();
            continue;
          case Kw::kInverse:
            if (section == AttrDecl::kInverse) Expected("UNIQUE, WHERE or END_ENTITY");
            section = AttrDecl::kInverse;
            Advance();
            continue;
          case Kw::kUnique:
            Advance();
            SkipToKeyword(Kw::kWhere, Kw::kEndEntity, "END_ENTITY");
            continue;
          case Kw::kWhere:
            Advance();
            SkipToKeyword(Kw::kEndEntity, Kw::kEndEntity, "END_ENTITY");
            continue;
          case Kw::kEndEntity:
            Advance();
            ExpectPunct(';', "';' after END_ENTITY");
            Declare(decl.name, DeclRef::kEntity, static_cast<int>(schema_->entities.size()));
            schema_->entities.push_back(std::move(decl));
            return;
          default: break;
        }
      }
      // Words not handled above arrive here, SELF among them, which opens a redeclaration.
      // Anything that cannot start an attribute is refused in ParseAttrName.
      if (section == AttrDecl::kExplicit) ParseExplicit(decl);
      else if (section == AttrDecl::kDerived) ParseDerived(decl);
      else ParseInverse(decl);
    }
  }

  // SUPERTYPE OF ( expression ): ANDOR binds loosest, then AND; ONEOF and
  // parentheses group.
  void ParseSupertypeClause(EntityDecl& decl) {
    decl.supertypeExpr.clear();
    decl.supertypeExpr.emplace_back();  // the root, filled below
    Advance();  // (
    const int root = ParseSupertypeExpr(decl, 0);
    // The root has to sit at index 0, but its operands are stored before it, so slot 0 is reserved
    // and filled by copy. For "(a ANDOR b)" a is 1, b is 2 and the operator 3; slot 0 then holds
    // the operator with operands 1 and 2, and nothing refers to slot 3.
    decl.supertypeExpr[0] = decl.supertypeExpr[static_cast<size_t>(root)];
    ExpectPunct(')', "')' closing SUPERTYPE OF");
  }

  // AND, ANDOR and ONEOF are recognised by spelling, and only inside supertype expressions, so
  // they have to arrive from the lexer as plain names.
  bool IsWord(const char* upper) const {
    return IsName() && UpperName(lex_.TextOf(tok_)) == upper;
  }

  int AddSupertypeNode(EntityDecl& decl, SupertypeNode node) {
    decl.supertypeExpr.push_back(std::move(node));
    return static_cast<int>(decl.supertypeExpr.size()) - 1;
  }

  // Operands joined by one operator fold into a single node of it.
  int ParseSupertypeExpr(EntityDecl& decl, int depth) {
    // Operands come from the tighter level, which gives AND its precedence: in "a ANDOR b AND c"
    // the AND node takes b and c first, and ANDOR then joins a with that node. A single operand is
    // returned as it is, without an operator node around it.
    const int first = ParseSupertypeFactor(decl, depth);
    if (!IsWord("ANDOR")) return first;
    SupertypeNode node;
    node.op = SupertypeNode::kAndOr;
    node.operands.push_back(first);
    while (IsWord("ANDOR")) {
      Advance();
      node.operands.push_back(ParseSupertypeFactor(decl, depth));
    }
    return AddSupertypeNode(decl, std::move(node));
  }

  int ParseSupertypeFactor(EntityDecl& decl, int depth) {
    const int first = ParseSupertypeTerm(decl, depth);
    if (!IsWord("AND")) return first;
    SupertypeNode node;
    node.op = SupertypeNode::kAnd;
    node.operands.push_back(first);
    while (IsWord("AND")) {
      Advance();
      node.operands.push_back(ParseSupertypeTerm(decl, depth));
    }
    return AddSupertypeNode(decl, std::move(node));
  }

  int ParseSupertypeTerm(EntityDecl& decl, int depth) {
    // Parentheses and ONEOF raise the depth; a long chain of AND or ANDOR is a loop and does not.
    if (depth > kMaxTypeDepth) FaultAt(tok_.offset, "expected at most 64 nested supertype expressions, found more");
    if (IsPunct('(')) {
      Advance();
      const int inner = ParseSupertypeExpr(decl, depth + 1);
      ExpectPunct(')', "')' closing the supertype expression");
      // Parentheses add no node, but they do keep grouping: "(a ANDOR b) ANDOR c" gives an ANDOR
      // whose first operand is another ANDOR.
      return inner;
    }
    if (IsWord("ONEOF")) {
      Advance();
      ExpectPunct('(', "'(' after ONEOF");
      SupertypeNode node;
      node.op = SupertypeNode::kOneOf;
      for (;;) {
        node.operands.push_back(ParseSupertypeExpr(decl, depth + 1));
        if (IsPunct(',')) {
          Advance();
          continue;
        }
        ExpectPunct(')', "',' or ')' in ONEOF");
        break;
      }
      return AddSupertypeNode(decl, std::move(node));
    }
    SupertypeNode leaf;
    leaf.name = ExpectName("a subtype, ONEOF or '(' in the supertype expression");
    return AddSupertypeNode(decl, std::move(leaf));
  }

  AttrDecl ParseAttrName(AttrDecl::Kind kind) {
    AttrDecl a;
    a.kind = kind;
    if (IsKw(Kw::kSelf)) {
      Advance();
      ExpectPunct('\\', "'\\' after SELF");
      a.redeclared = true;
      a.redeclaredBase = ExpectName("an entity name after SELF\\");
      ExpectPunct('.', "'.' after the entity of a redeclared attribute");
      a.redeclaredAttr = ExpectName("an attribute name");
      // The attribute goes by its inherited name unless RENAMED follows: SELF\base.x RENAMED y has
      // the name Y and the redeclared attribute X.
      a.name = a.redeclaredAttr;
      if (IsKw(Kw::kRenamed)) {
        Advance();
        a.name = ExpectName("a name after RENAMED");
      }
      return a;
    }
    if (!IsName()) {
      // Each section lists what may still follow in it. Every case throws, so none runs into the
      // next.
      switch (kind) {
        case AttrDecl::kExplicit: Expected("an attribute name, DERIVE, INVERSE, UNIQUE, WHERE or END_ENTITY");
        case AttrDecl::kDerived: Expected("a derived attribute, INVERSE, UNIQUE, WHERE or END_ENTITY");
        default: Expected("an inverse attribute, UNIQUE, WHERE or END_ENTITY");
      }
    }
    a.name = NameRef{UpperName(lex_.TextOf(tok_)), tok_.offset};
    Advance();
    return a;
  }

  void ParseExplicit(EntityDecl& decl) {
    const size_t first = decl.attributes.size();
    for (;;) {
      decl.attributes.push_back(ParseAttrName(AttrDecl::kExplicit));
      if (!IsPunct(',')) break;
      Advance();
    }
    ExpectPunct(':', "',' or ':' after the attribute name");
    bool optional = false;
    if (IsKw(Kw::kOptional)) {
      optional = true;
      Advance();
    }
    const int type = ParseTypeExpr(0, "an attribute type");
    ExpectPunct(';', "';' after the attribute type");
    // The type is known only after the whole name list, so it is filled in afterwards. In "a, b :
    // REAL;" both attributes hold the index of one shared node, and a change to that node affects
    // both.
    for (size_t i = first; i < decl.attributes.size(); ++i) {
      decl.attributes[i].optional = optional;
      decl.attributes[i].type = type;
    }
  }

  void ParseDerived(EntityDecl& decl) {
    AttrDecl a = ParseAttrName(AttrDecl::kDerived);
    ExpectPunct(':', "':' after the derived attribute name");
    a.type = ParseTypeExpr(0, "an attribute type");
    // The symbol ':=' is a single token, distinct from ':'. A derived attribute must have it, also
    // when it redeclares an inherited one.
    if (!IsPunct(kAssign)) Expected("':=' after the derived attribute type");
    Advance();
    // The expression is checked only for its brackets and its end; its value is not kept.
    SkipExpressionTo(';', "';' ending the derived attribute");
    Advance();
    decl.attributes.push_back(std::move(a));
  }

  void ParseInverse(EntityDecl& decl) {
    AttrDecl a = ParseAttrName(AttrDecl::kInverse);
    ExpectPunct(':', "':' after the inverse attribute name");
    TypeNode agg;
    bool aggregate = false;
    if (IsKw(Kw::kSet) || IsKw(Kw::kBag)) {
      aggregate = true;
      agg.kind = IsKw(Kw::kSet) ? TypeNode::kSet : TypeNode::kBag;
      agg.upper = kDXSdaiUnboundedUpper;
      Advance();
      if (IsPunct('[')) ParseBounds(agg);
      ExpectKw(Kw::kOf, "OF after the aggregate bounds");
    }
    TypeNode target;
    target.kind = TypeNode::kNamed;
    target.name = ExpectName("the entity of the inverse attribute");
    // The target entity gets its own node first, so that a SET or BAG can refer to it as its
    // element. Without an aggregate the attribute's type is that node itself.
    a.type = NewNode(std::move(target));
    if (aggregate) {
      agg.element = a.type;
      a.type = NewNode(std::move(agg));
    }
    ExpectKw(Kw::kFor, "FOR after the inverse attribute's entity");
    a.inverseAttr = ExpectName("an attribute name after FOR");
    if (IsPunct('.')) {
      Advance();
      // Whether the first name after FOR is the entity or the attribute shows only at the '.', so
      // it is read as the attribute and moved: "FOR e.x" ends with entity E and attribute X.
      a.inverseEntity = a.inverseAttr;
      a.inverseAttr = ExpectName("an attribute name");
    }
    ExpectPunct(';', "';' after the inverse attribute");
    decl.attributes.push_back(std::move(a));
  }

  Lexer lex_;
  ParsedFile& out_;
  Token tok_;
  SchemaDecl* schema_ = nullptr;
  std::unordered_set<std::string> schemaNames_;  // of the schemas parsed so far
};

}  // namespace

bool ParseExpress(std::string_view text, ParsedFile& out, ParseFault& fault) {
  // Token offsets are 32-bit, so larger texts are refused before any token is read; the largest
  // accepted size is 2147483646 bytes.
  if (text.size() >= 0x7fffffffu) {
    fault.offset = 0;
    fault.message = "expected a text smaller than 2 GiB";
    return false;
  }
  // Only Fault is turned into a false result; other exceptions, such as a failed allocation, pass
  // to the caller. After false, out may still hold nodes and the schemas completed before the
  // fault, so it must not be taken as a whole file.
  try {
    Parser parser(text, out);
    parser.ParseFile();
    return true;
  } catch (Fault& f) {
    fault.offset = f.offset;
    fault.message = std::move(f.message);
    return false;
  }
}

void LineColumnOf(std::string_view text, uint32_t offset, int* line, int* column) {
  // An offset past the end is treated as the end, which gives the position just after the last
  // character.
  size_t end = offset < text.size() ? offset : text.size();
  size_t i = 0;
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
      static_cast<unsigned char>(text[2]) == 0xBF)
    i = end >= 3 ? 3 : end;
  int l = 1, c = 1;
  for (; i < end; ++i) {
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    if (ch == '\n') {
      ++l;
      c = 1;
    } else if ((ch & 0xC0) != 0x80) {
      ++c;
    }
  }
  *line = l;
  *column = c;
}

}  // namespace dxexpress
