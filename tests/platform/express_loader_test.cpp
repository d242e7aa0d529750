// Schema dictionaries loaded from EXPRESS texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sdai/express_loader.h"

namespace {

// --- rendering a dictionary as text, so that tables can state what a load gives ---

std::string TypeText(const DXSdaiBaseType* t) {
  // A defined type or an entity is printed by name and not followed further, so the recursion runs
  // through unnamed aggregates only. This keeps the text finite for an entity with an attribute of
  // its own type, such as "y : a" in entity a.
  if (!t) return "null";
  if (const DXSdaiDefinedType* d = t->AsDefined()) return d->Name().Utf8();
  if (const DXSdaiEntity* e = t->AsEntity()) return e->Name().Utf8();
  if (const DXSdaiEnumerationType* en = t->AsEnumeration()) {
    std::string s = "ENUMERATION(";
    for (size_t i = 0; i < en->Elements().size(); ++i) s += (i ? "," : "") + en->Elements()[i]->Utf8();
    return s + ")";
  }
  if (const DXSdaiSelectType* sel = t->AsSelect()) {
    std::string s = "SELECT(";
    for (size_t i = 0; i < sel->Selections().size(); ++i) s += (i ? "," : "") + sel->Selections()[i]->Name().Utf8();
    return s + ")";
  }
  if (const DXSdaiAggrType* a = t->AsAggregate()) {
    // A bound that is not a plain number is held at its widest: LIST [1:count(SELF) * 2] prints as
    // LIST[1:?] and SET [lo + 1 : 5] as SET[0:5]. An aggregate without bounds prints as [0:?].
    std::string s = std::string(a->KindName()) + "[" + std::to_string(a->Lower()) + ":" +
                    (a->Upper() == kDXSdaiUnboundedUpper ? std::string("?") : std::to_string(a->Upper())) + "] OF ";
    if (a->OptionalElements()) s += "OPTIONAL ";
    // Asked of arrays and lists only, since these are the aggregates where EXPRESS lets UNIQUE be
    // written. The elements of a set are unique by definition, so printing the word there would
    // add nothing.
    if (a->Unique() && (a->AggrKind() == DXSdaiAggrType::kArray || a->AggrKind() == DXSdaiAggrType::kList))
      s += "UNIQUE ";
    return s + TypeText(a->Element_type().get());
  }
  // Indexed by Type(), for which the values 1 to 6 have a name; others print as "?". NUMBER has no
  // entry because the loader holds it as REAL, so "TYPE n = NUMBER" prints as "N = REAL".
  static const char* const kSimple[] = {"?", "INTEGER", "REAL", "BOOLEAN", "LOGICAL", "STRING", "BINARY"};
  // The cast holds because the branches above have returned for defined types, entities,
  // enumerations, selects and aggregates, which leaves the simple types.
  auto* simple = static_cast<const DXSdaiSimpleType*>(t);
  std::string s = simple->Type() >= 1 && simple->Type() <= 6 ? kSimple[simple->Type()] : "?";
  // A negative width means that none is known. That covers plain STRING as well as STRING(max_len
  // + 1), whose width is an expression. FIXED is tested on its own and follows the width.
  if (simple->Width() >= 0) s += "(" + std::to_string(simple->Width()) + ")";
  if (simple->Fixed()) s += " FIXED";
  return s;
}

// The separator goes before each element but the first, so an empty vector gives an empty string
// and one element stands without a separator.
std::string Join(const std::vector<std::string>& v, const char* sep = ",") {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) s += (i ? sep : "") + v[i];
  return s;
}

// The slot attributes are the parameters of an instance in file order: those of the supertypes
// first, then the entity's own. Derived and inverse attributes have no slot. In a diamond, d
// SUBTYPE OF (b, c) with both under a, the order is A1,B1,C1,D1: a is reached twice but gives its
// attribute once.
std::vector<std::string> ParameterNames(const DXSdaiEntity* e) {
  std::vector<std::string> out;
  for (const DXSdaiAttr* a : e->SlotAttributes()) out.push_back(a->Name().Utf8());
  return out;
}

// "ABSTRACT E<A,B> {a:REAL; b?:X; derived c:REAL; inverse d:SET[0:?] OF F} (a,b) *(x)"
std::string EntityText(const DXSdaiEntity* e) {
  // Supertypes and redeclarations are left out when there are none, while the braces and
  // parentheses stay, so an entity with no content prints as "X {} ()". An expected text in the
  // tables must follow this exactly.
  std::string s = e->Abstract() ? "ABSTRACT " : "";
  s += e->Name().Utf8();
  std::vector<std::string> supers;
  for (const DXSdaiEntity* p : e->Supertypes()) supers.push_back(p->Name().Utf8());
  if (!supers.empty()) s += "<" + Join(supers) + ">";
  std::vector<std::string> own;
  // Attributes() can be null, so it is tested before the loop. It covers the entity's own
  // declarations only; inherited ones show up in the parameter list at the end.
  if (e->Attributes())
    for (const DXSdaiAttr* a : *e->Attributes()) {
      std::string kind = a->AttrKind() == DXSdaiAttr::kDerived   ? "derived "
                         : a->AttrKind() == DXSdaiAttr::kInverse ? "inverse "
                                                                 : "";
      own.push_back(kind + a->Name().Utf8() + (a->Optional() ? "?" : "") + ":" + TypeText(a->Domain().get()));
    }
  s += " {" + Join(own, "; ") + "} (" + Join(ParameterNames(e)) + ")";
  // These are the entity's own derived redeclarations. In the table, b derives SELF\a.y and prints
  // *(Y), whereas its subtype c prints nothing of the kind. KIVDerivedRedeclarations, tested
  // further down, also gives the inherited ones.
  std::vector<std::string> redecl;
  for (const DXSdaiString& n : e->DerivedRedeclarations()) redecl.push_back(n.Utf8());
  if (!redecl.empty()) s += " *(" + Join(redecl) + ")";
  return s;
}

// An entity or, failing that, a defined type of the schema, as text.
std::string Describe(const DXSdaiSchema& schema, const char* name) {
  // Trying entities first hides no type, since the loader refuses a name declared twice in a
  // schema. An unknown name gives a text such as "no x", which shows up in the failure message
  // where a null pointer would crash the test.
  if (const DXSdaiEntity* e = schema.EntityDefinition(name)) return EntityText(e);
  if (const DXSdaiDefinedType* t = schema.GetDefinedType(name)) return t->Name().Utf8() + " = " + TypeText(t->Domain().get());
  return std::string("no ") + name;
}

// The fixed label "t.exp" takes the place of a file name at the start of error messages, so the
// tables can state them in full. Without a schema name the loader chooses the main schema itself.
std::unique_ptr<DXSdaiSchema> Load(const std::string& text, std::string* error, const char* schemaName = nullptr) {
  return KIVLoadExpressSchemaText(text, error, schemaName, "t.exp");
}

// --- constructs ---

struct ConstructCase {
  const char* label;
  const char* text;
  std::vector<std::pair<const char*, const char*>> expect;  // name, Describe()
};

// Items of an extensible enumeration travel up the BASED_ON chain, not sideways. The type base
// starts with A and B, gets C from mid, D from leaf through mid, and E from sibling, hence
// A,B,C,D,E. The type sibling has A, B and its own E, but neither C nor D. A repeated item is kept
// once, at its first place. Rows about named types use them before their declaration on purpose,
// as EXPRESS allows any order.
const ConstructCase kConstructs[] = {
    {"simple types",
     "SCHEMA s; TYPE i = INTEGER; END_TYPE; TYPE r = REAL(6); END_TYPE; TYPE n = NUMBER; END_TYPE;\n"
     "TYPE b = BOOLEAN; END_TYPE; TYPE l = LOGICAL; END_TYPE; TYPE st = STRING; END_TYPE;\n"
     "TYPE w = STRING(22) FIXED; END_TYPE; TYPE v = STRING(80); END_TYPE; TYPE bi = BINARY(8) FIXED; END_TYPE;\n"
     "TYPE bx = BINARY; END_TYPE; TYPE we = STRING(max_len + 1); END_TYPE; END_SCHEMA;",
     {{"i", "I = INTEGER"}, {"r", "R = REAL"}, {"n", "N = REAL"}, {"b", "B = BOOLEAN"}, {"l", "L = LOGICAL"},
      {"st", "ST = STRING"}, {"w", "W = STRING(22) FIXED"}, {"v", "V = STRING(80)"}, {"bi", "BI = BINARY(8) FIXED"},
      {"bx", "BX = BINARY"}, {"we", "WE = STRING"}}},
    {"named types declared further down",
     "SCHEMA s; TYPE a = b; END_TYPE; TYPE b = c; END_TYPE; TYPE c = REAL; END_TYPE; END_SCHEMA;",
     {{"a", "A = B"}, {"b", "B = C"}, {"c", "C = REAL"}}},
    {"aggregates and bounds",
     "SCHEMA s;\n"
     "TYPE a1 = ARRAY [1:3] OF OPTIONAL UNIQUE INTEGER; END_TYPE;\n"
     "TYPE a2 = ARRAY [-2:2] OF ARRAY [0:1] OF REAL; END_TYPE;\n"
     "TYPE l1 = LIST OF REAL; END_TYPE;\n"
     "TYPE l2 = LIST [2:?] OF UNIQUE lbl; END_TYPE;\n"
     "TYPE b1 = BAG [1:5] OF LIST [1:?] OF BINARY; END_TYPE;\n"
     "TYPE s1 = SET OF e; END_TYPE;\n"
     "TYPE x1 = LIST [1:count(SELF) * 2] OF REAL; END_TYPE;\n"
     "TYPE x2 = SET [lo + 1 : 5] OF REAL; END_TYPE;\n"
     "TYPE lbl = STRING; END_TYPE; ENTITY e; END_ENTITY; END_SCHEMA;",
     {{"a1", "A1 = ARRAY[1:3] OF OPTIONAL UNIQUE INTEGER"},
      {"a2", "A2 = ARRAY[-2:2] OF ARRAY[0:1] OF REAL"},
      {"l1", "L1 = LIST[0:?] OF REAL"},
      {"l2", "L2 = LIST[2:?] OF UNIQUE LBL"},
      {"b1", "B1 = BAG[1:5] OF LIST[1:?] OF BINARY"},
      {"s1", "S1 = SET[0:?] OF E"},
      {"x1", "X1 = LIST[1:?] OF REAL"},
      {"x2", "X2 = SET[0:5] OF REAL"}}},
    {"enumerations and selects",
     "SCHEMA s; TYPE c = ENUMERATION OF (red, Green, BLUE, red); END_TYPE;\n"
     "TYPE k = ENUMERATION OF (entity_like, end_word); END_TYPE;\n"
     "TYPE sel = SELECT (e, lbl, c); END_TYPE; TYPE lbl = STRING; END_TYPE; ENTITY e; END_ENTITY; END_SCHEMA;",
     {{"c", "C = ENUMERATION(RED,GREEN,BLUE)"}, {"k", "K = ENUMERATION(ENTITY_LIKE,END_WORD)"},
      {"sel", "SEL = SELECT(E,LBL,C)"}}},
    {"extensible enumerations: items join every type they are based on",
     "SCHEMA s;\n"
     "TYPE base = EXTENSIBLE ENUMERATION OF (a, b); END_TYPE;\n"
     "TYPE mid = EXTENSIBLE ENUMERATION BASED_ON base WITH (c); END_TYPE;\n"
     "TYPE leaf = ENUMERATION BASED_ON mid WITH (d); END_TYPE;\n"
     "TYPE sibling = ENUMERATION BASED_ON base WITH (e, a); END_TYPE;\n"
     "TYPE empty = EXTENSIBLE ENUMERATION; END_TYPE;\n"
     "TYPE filled = ENUMERATION BASED_ON empty WITH (x); END_TYPE;\n"
     "TYPE plain = ENUMERATION BASED_ON base; END_TYPE;\n"
     "END_SCHEMA;",
     {{"base", "BASE = ENUMERATION(A,B,C,D,E)"},
      {"mid", "MID = ENUMERATION(A,B,C,D)"},
      {"leaf", "LEAF = ENUMERATION(A,B,C,D)"},
      {"sibling", "SIBLING = ENUMERATION(A,B,E)"},
      {"empty", "EMPTY = ENUMERATION(X)"},
      {"filled", "FILLED = ENUMERATION(X)"},
      {"plain", "PLAIN = ENUMERATION(A,B)"}}},
    {"extensible selects, a base declared further down",
     "SCHEMA s;\n"
     "TYPE more = SELECT BASED_ON any_item WITH (f); END_TYPE;\n"
     "TYPE any_item = EXTENSIBLE GENERIC_ENTITY SELECT; END_TYPE;\n"
     "TYPE known = EXTENSIBLE SELECT (e); END_TYPE;\n"
     "TYPE known2 = SELECT BASED_ON known WITH (f, e); END_TYPE;\n"
     "ENTITY e; END_ENTITY; ENTITY f; END_ENTITY; END_SCHEMA;",
     {{"any_item", "ANY_ITEM = SELECT(F)"}, {"more", "MORE = SELECT(F)"}, {"known", "KNOWN = SELECT(E,F)"},
      {"known2", "KNOWN2 = SELECT(E,F)"}}},
    {"entity header: ABSTRACT, SUPERTYPE OF skipped, SUBTYPE OF in its order",
     "SCHEMA s;\n"
     "ENTITY d SUBTYPE OF (c, b); dd : INTEGER; END_ENTITY;\n"
     "ENTITY a ABSTRACT SUPERTYPE OF (ONEOF (b, c) ANDOR zz); aa : REAL; END_ENTITY;\n"
     "ENTITY b SUPERTYPE OF (d) SUBTYPE OF (a); bb : REAL; END_ENTITY;\n"
     "ENTITY c ABSTRACT SUBTYPE OF (a); cc : REAL; END_ENTITY;\n"
     "ENTITY x ABSTRACT; END_ENTITY;\n"
     "END_SCHEMA;",
     {{"a", "ABSTRACT A {AA:REAL} (AA)"},
      {"c", "ABSTRACT C<A> {CC:REAL} (AA,CC)"},
      {"d", "D<C,B> {DD:INTEGER} (AA,CC,BB,DD)"},
      {"x", "ABSTRACT X {} ()"}}},
    {"explicit attributes: several names on a line, OPTIONAL, keywords of other contexts as names",
     "SCHEMA s; ENTITY p; x, y, z : OPTIONAL REAL; on, using : LIST [1:?] OF p; w : STRING(3); END_ENTITY;\n"
     "END_SCHEMA;",
     {{"p", "P {X?:REAL; Y?:REAL; Z?:REAL; ON:LIST[1:?] OF P; USING:LIST[1:?] OF P; W:STRING(3)} "
            "(X,Y,Z,ON,USING,W)"}}},
    {"DERIVE and INVERSE attributes take no parameter",
     "SCHEMA s;\n"
     "ENTITY c; r : REAL; o : owner;\n"
     "DERIVE area : REAL := PI * r ** 2; half : LIST [1:?] OF REAL := [r / 2, (r + 1) / 2];\n"
     "INVERSE owners : SET [1:?] OF owner FOR o; first : owner FOR owner.o;\n"
     "END_ENTITY;\n"
     "ENTITY owner; o : c; END_ENTITY; END_SCHEMA;",
     {{"c", "C {R:REAL; O:OWNER; derived AREA:REAL; derived HALF:LIST[1:?] OF REAL; "
            "inverse OWNERS:SET[1:?] OF OWNER; inverse FIRST:OWNER} (R,O)"}}},
    {"redeclared explicit attributes add no parameter",
     "SCHEMA s;\n"
     "ENTITY a; x : REAL; y : a; END_ENTITY;\n"
     "ENTITY b SUBTYPE OF (a); SELF\\a.y : b; z : INTEGER; END_ENTITY;\n"
     "ENTITY c SUBTYPE OF (b); SELF\\a.x RENAMED xx : REAL; END_ENTITY;\n"
     "END_SCHEMA;",
     {{"b", "B<A> {Z:INTEGER} (X,Y,Z)"}, {"c", "C<B> {} (X,Y,Z)"}}},
    {"a derived redeclaration keeps the parameter and is recorded",
     "SCHEMA s;\n"
     "ENTITY a; x : REAL; y : REAL; DERIVE d : REAL := x; END_ENTITY;\n"
     "ENTITY b SUBTYPE OF (a);\n"
     "DERIVE SELF\\a.y : REAL := 2 * x; SELF\\a.d : REAL := 0.0;\n"
     "END_ENTITY;\n"
     "ENTITY c SUBTYPE OF (b); w : REAL; END_ENTITY;\n"
     "END_SCHEMA;",
     {{"b", "B<A> {} (X,Y) *(Y)"}, {"c", "C<B> {W:REAL} (X,Y,W)"}}},
    {"UNIQUE and WHERE clauses, remarks and letter case",
     "(* a (* nested *) remark *) schema S; -- tail remark\n"
     "entity E(*between*)ABSTRACT; a : Real; b : integer;\n"
     "unique ur1 : a; ur2 : SELF\\e.b, a;\n"
     "where wr1 : a > 0; wr2 : EXISTS(b) AND (SIZEOF(QUERY(q <* [1,2] | q > 1)) = 1);\n"
     "end_entity;\n"
     "type T = real; where wr1 : SELF > 0; end_type; end_schema;",
     {{"e", "ABSTRACT E {A:REAL; B:INTEGER} (A,B)"}, {"t", "T = REAL"}}},
    {"FUNCTION, PROCEDURE, RULE, SUBTYPE_CONSTRAINT and CONSTANT blocks are skipped",
     "SCHEMA s;\n"
     "CONSTANT k : INTEGER := 3; names : LIST OF STRING := ['END_CONSTANT', 'x']; END_CONSTANT;\n"
     "FUNCTION f (a : REAL) : REAL;\n"
     "  FUNCTION g : INTEGER; RETURN (1); END_FUNCTION;\n"
     "  PROCEDURE p (VAR b : REAL); b := 'END_FUNCTION'; END_PROCEDURE;\n"
     "  LOCAL t : STRING := 'it''s END_FUNCTION;'; END_LOCAL;\n"
     "  RETURN (a * g());\n"
     "END_FUNCTION;\n"
     "PROCEDURE q; END_PROCEDURE;\n"
     "RULE r FOR (e); LOCAL n : INTEGER; END_LOCAL; WHERE wr1 : SIZEOF(e) > 0; END_RULE;\n"
     "SUBTYPE_CONSTRAINT sc FOR e; ABSTRACT SUPERTYPE; END_SUBTYPE_CONSTRAINT;\n"
     "ENTITY e; a : REAL; END_ENTITY;\n"
     "END_SCHEMA;",
     {{"e", "E {A:REAL} (A)"}}},
    {"diamond inheritance: each supertype once, depth first",
     "SCHEMA s; ENTITY a; a1 : REAL; END_ENTITY; ENTITY b SUBTYPE OF (a); b1 : REAL; END_ENTITY;\n"
     "ENTITY c SUBTYPE OF (a); c1 : REAL; END_ENTITY; ENTITY d SUBTYPE OF (b, c); d1 : REAL; END_ENTITY;\n"
     "ENTITY g SUBTYPE OF (d, c); g1 : REAL; END_ENTITY; END_SCHEMA;",
     {{"d", "D<B,C> {D1:REAL} (A1,B1,C1,D1)"}, {"g", "G<D,C> {G1:REAL} (A1,B1,C1,D1,G1)"}}},
};

// A failed load ends the whole test, because Describe needs a schema; a wrong description only
// marks its row, and the trace label tells which one. The error string must stay empty after a
// successful load.
TEST(ExpressLoader, ConstructsTable) {
  for (const ConstructCase& c : kConstructs) {
    SCOPED_TRACE(c.label);
    std::string error;
    auto schema = Load(c.text, &error);
    ASSERT_TRUE(schema) << error;
    EXPECT_TRUE(error.empty());
    for (const auto& [name, expected] : c.expect) EXPECT_EQ(Describe(*schema, name), expected) << name;
  }
}

// --- malformed texts ---

struct MalformedCase {
  const char* label;
  const char* text;
  // The complete message with label, line, column, what was expected and what was found. It is
  // compared as a whole, so new wording in the loader has to be repeated here.
  const char* error;
};

// Line and column count from 1 and usually point at the token that did not fit: in "SCHEMA ;" the
// semicolon is at column 8. An unclosed remark or string is reported where it starts, since the
// end of the file would tell nothing; with nested remarks that is the outer one, at column 11.
// Cycles are reported at the name of a declaration that takes part in them, so in "SCHEMA s; TYPE
// a = b;" at column 16.
const MalformedCase kMalformed[] = {
    {"empty text", "", "t.exp:1:1: expected SCHEMA, found end of file"},
    {"only a remark", "(* nothing *) -- here\n", "t.exp:2:1: expected SCHEMA, found end of file"},
    {"not EXPRESS", "hello world", "t.exp:1:1: expected SCHEMA, found 'hello'"},
    {"binary garbage", "SCHEMA s;\n\x01\x02", "t.exp:2:1: expected an EXPRESS token, found a character that cannot start one"},
    {"schema without a name", "SCHEMA ;", "t.exp:1:8: expected a schema name, found ';'"},
    {"truncated after the schema header", "SCHEMA s;\nTYPE a = REAL; END_TYPE;\n",
     "t.exp:3:1: expected TYPE, ENTITY, FUNCTION, PROCEDURE, RULE, CONSTANT, USE, REFERENCE or END_SCHEMA, found end of file"},
    {"END_SCHEMA without ';'", "SCHEMA s; END_SCHEMA", "t.exp:1:21: expected ';' after END_SCHEMA, found end of file"},
    {"unclosed remark", "SCHEMA s;\n  (* never closed\nEND_SCHEMA;",
     "t.exp:2:3: expected '*)' closing the remark that starts here, found end of file"},
    {"unclosed nested remark", "SCHEMA s; (* a (* b *) END_SCHEMA;",
     "t.exp:1:11: expected '*)' closing the remark that starts here, found end of file"},
    {"unclosed string", "SCHEMA s; CONSTANT c : STRING := 'abc; END_CONSTANT; END_SCHEMA;",
     "t.exp:1:34: expected ' closing the string that starts here, found end of file"},
    {"missing ';' after the entity name", "SCHEMA s;\nENTITY e\n  a : REAL;\nEND_ENTITY; END_SCHEMA;",
     "t.exp:3:3: expected ABSTRACT, SUPERTYPE, SUBTYPE or ';' in the header of entity E, found 'a'"},
    {"missing ';' after an attribute", "SCHEMA s; ENTITY e; a : REAL b : REAL; END_ENTITY; END_SCHEMA;",
     "t.exp:1:30: expected ';' after the attribute type, found 'b'"},
    {"missing attribute type", "SCHEMA s; ENTITY e; a : ; END_ENTITY; END_SCHEMA;",
     "t.exp:1:25: expected an attribute type, found ';'"},
    {"GENERIC outside an algorithm", "SCHEMA s; ENTITY e; a : GENERIC; END_ENTITY; END_SCHEMA;",
     "t.exp:1:25: expected an attribute type, found 'GENERIC'"},
    {"END_ENTITY lost", "SCHEMA s; ENTITY e; a : REAL; ENTITY f; END_ENTITY; END_SCHEMA;",
     "t.exp:1:31: expected an attribute name, DERIVE, INVERSE, UNIQUE, WHERE or END_ENTITY, found 'ENTITY'"},
    {"END_ENTITY lost in WHERE", "SCHEMA s; ENTITY e; WHERE wr1 : TRUE; END_SCHEMA;",
     "t.exp:1:39: expected END_ENTITY, found 'END_SCHEMA'"},
    {"END_TYPE missing", "SCHEMA s; TYPE t = REAL; ENTITY e; END_ENTITY; END_SCHEMA;",
     "t.exp:1:26: expected END_TYPE, found 'ENTITY'"},
    {"ARRAY without bounds", "SCHEMA s; TYPE t = ARRAY OF REAL; END_TYPE; END_SCHEMA;",
     "t.exp:1:26: expected '[' after ARRAY, found 'OF'"},
    {"bounds not closed", "SCHEMA s; TYPE t = LIST [1:3 OF REAL; END_TYPE; END_SCHEMA;",
     "t.exp:1:37: expected ']' closing the bounds, found ';'"},
    {"derived attribute without ':='", "SCHEMA s; ENTITY e; DERIVE d : REAL; END_ENTITY; END_SCHEMA;",
     "t.exp:1:36: expected ':=' after the derived attribute type, found ';'"},
    {"derived expression not ended", "SCHEMA s; ENTITY e; DERIVE d : REAL := 1 + 2\nEND_ENTITY; END_SCHEMA;",
     "t.exp:2:1: expected ';' ending the derived attribute, found 'END_ENTITY'"},
    {"inverse without FOR", "SCHEMA s; ENTITY e; INVERSE i : SET OF e; END_ENTITY; END_SCHEMA;",
     "t.exp:1:41: expected FOR after the inverse attribute's entity, found ';'"},
    {"enumeration list not closed", "SCHEMA s; TYPE t = ENUMERATION OF (a, b; END_TYPE; END_SCHEMA;",
     "t.exp:1:40: expected ',' or ')' in the enumeration list, found ';'"},
    {"FUNCTION without END_FUNCTION", "SCHEMA s;\nFUNCTION f : REAL; RETURN (1.0);\nEND_SCHEMA;",
     "t.exp:3:1: expected END_FUNCTION, found 'END_SCHEMA'"},
    {"mismatched end of a nested algorithm", "SCHEMA s; FUNCTION f : REAL; PROCEDURE p; END_FUNCTION; END_SCHEMA;",
     "t.exp:1:43: expected END_PROCEDURE, found 'END_FUNCTION'"},
    {"truncated inside a rule", "SCHEMA s; RULE r FOR (e); WHERE wr1 : TRUE;",
     "t.exp:1:44: expected END_RULE, found end of file"},
    {"undeclared attribute type", "SCHEMA s;\nENTITY e;\n  a : missing_type;\nEND_ENTITY; END_SCHEMA;",
     "t.exp:3:7: expected a type or entity declared in the schema, found undeclared 'MISSING_TYPE'"},
    {"undeclared supertype", "SCHEMA s; ENTITY circle SUBTYPE OF (conic); END_ENTITY; END_SCHEMA;",
     "t.exp:1:37: expected an entity in the SUBTYPE OF list, found undeclared 'CONIC'"},
    {"a type as supertype", "SCHEMA s; TYPE t = REAL; END_TYPE; ENTITY e SUBTYPE OF (t); END_ENTITY; END_SCHEMA;",
     "t.exp:1:57: expected an entity in the SUBTYPE OF list, found the type 'T'"},
    {"undeclared select item", "SCHEMA s; TYPE t = SELECT (a, b); END_TYPE; ENTITY a; END_ENTITY; END_SCHEMA;",
     "t.exp:1:31: expected a type or entity in the select list, found undeclared 'B'"},
    {"a name declared twice", "SCHEMA s; ENTITY e; END_ENTITY; TYPE E = REAL; END_TYPE; END_SCHEMA;",
     "t.exp:1:38: expected a name not declared before in schema S, found 'E' again"},
    {"a schema declared twice", "SCHEMA s; END_SCHEMA; SCHEMA S; END_SCHEMA;",
     "t.exp:1:30: expected a schema name not used before in this file, found 'S' again"},
    {"BASED_ON a select from an enumeration",
     "SCHEMA s; TYPE a = SELECT (e); END_TYPE; TYPE b = ENUMERATION BASED_ON a WITH (x); END_TYPE;\n"
     "ENTITY e; END_ENTITY; END_SCHEMA;",
     "t.exp:1:72: expected an enumeration type after BASED_ON, found 'A'"},
    {"BASED_ON cycle",
     "SCHEMA s; TYPE a = ENUMERATION BASED_ON b WITH (x); END_TYPE;\n"
     "TYPE b = ENUMERATION BASED_ON a WITH (y); END_TYPE; END_SCHEMA;",
     "t.exp:1:16: expected a BASED_ON chain that does not lead back to A, found a cycle"},
    {"defined type cycle", "SCHEMA s; TYPE a = b; END_TYPE; TYPE b = a; END_TYPE; END_SCHEMA;",
     "t.exp:1:16: expected an underlying type of A that does not lead back to it, found a cycle"},
    {"supertype cycle",
     "SCHEMA s; ENTITY a SUBTYPE OF (b); END_ENTITY; ENTITY b SUBTYPE OF (a); END_ENTITY; END_SCHEMA;",
     "t.exp:1:18: expected a supertype graph without cycles, found A among its own supertypes"},
    {"redeclaration through the entity itself",
     "SCHEMA s; ENTITY a; x : REAL; SELF\\a.x : INTEGER; END_ENTITY; END_SCHEMA;",
     "t.exp:1:36: expected a supertype of A after SELF\\, found 'A'"},
    {"redeclaration of an entity that is no supertype",
     "SCHEMA s; ENTITY a; x : REAL; END_ENTITY; ENTITY b; SELF\\a.x : REAL; END_ENTITY; END_SCHEMA;",
     "t.exp:1:58: expected a supertype of B after SELF\\, found 'A'"},
    {"redeclaration of a missing attribute",
     "SCHEMA s; ENTITY a; x : REAL; END_ENTITY;\nENTITY b SUBTYPE OF (a); DERIVE SELF\\a.y : REAL := 1.0; END_ENTITY;\n"
     "END_SCHEMA;",
     "t.exp:2:40: expected an attribute of A, found 'Y'"},
    {"interface without ';'", "SCHEMA s; USE FROM b (x) END_SCHEMA; SCHEMA b; END_SCHEMA;",
     "t.exp:1:26: expected ';' ending the USE or REFERENCE clause, found 'END_SCHEMA'"},
    {"USE FROM a schema the file lacks", "SCHEMA s; USE FROM elsewhere; END_SCHEMA;",
     "t.exp:1:20: expected a schema named ELSEWHERE (USE FROM in schema S) in this file, found none"},
    {"REFERENCE FROM a declaration the schema lacks",
     "SCHEMA s; REFERENCE FROM lib (missing AS m); END_SCHEMA; SCHEMA lib; END_SCHEMA;",
     "t.exp:1:31: expected a declaration named MISSING in schema LIB, found none"},
};

TEST(ExpressLoader, MalformedTable) {
  for (const MalformedCase& c : kMalformed) {
    SCOPED_TRACE(c.label);
    // Filled beforehand so that a loader that appends to the string, or leaves it alone on
    // failure, does not pass the exact comparison below.
    std::string error = "untouched";
    auto schema = Load(c.text, &error);
    EXPECT_FALSE(schema);
    EXPECT_EQ(error, c.error);
  }
}

TEST(ExpressLoader, ColumnsCountCharactersAndNullErrorIsAllowed) {
  std::string error;
  // The two accented letters take two bytes each but one column. The schema header takes 10
  // columns, the remark with its space 10, the entity header 10 and "a : " 4, so nope starts at
  // column 35. Counted in bytes it would be 37.
  EXPECT_FALSE(Load("SCHEMA s; (* \xc3\xa9t\xc3\xa9 *) ENTITY e; a : nope; END_ENTITY; END_SCHEMA;", &error));
  EXPECT_EQ(error, "t.exp:1:35: expected a type or entity declared in the schema, found undeclared 'NOPE'");
  // With a null error pointer the failure still shows in the null result; just the message is
  // lost.
  EXPECT_FALSE(Load("SCHEMA", nullptr));
  // A byte order mark is not a character of the first line.
  EXPECT_FALSE(Load("\xef\xbb\xbfSCHEMA ;", &error));
  // The same column as for this text without the mark, in the table of malformed texts.
  EXPECT_EQ(error, "t.exp:1:8: expected a schema name, found ';'");
}

// --- files, schema choice and interfaces ---

std::string Fixture(const char* name) { return std::string(DXSDMSTEP_FIXTURES) + "/express/" + name; }

// Loads through the file entry point, where the other construct tests pass a text. It checks that
// the declarations work together in one schema, among them types whose items are extended by other
// types.
TEST(ExpressLoader, LoadsTheConstructsFixtureFromAFile) {
  std::string error;
  auto schema = KIVLoadExpressSchemaFile(Fixture("constructs.exp").c_str(), &error);
  ASSERT_TRUE(schema) << error;
  EXPECT_EQ(schema->Name().Utf8(), "CONSTRUCT_SAMPLER");
  // A schema loaded from EXPRESS text gets version and release 0. A header over a model of such a
  // schema would therefore show the same numbers as a header without any schema.
  EXPECT_EQ(schema->Version(), 0);
  EXPECT_EQ(schema->Release(), 0);
  // The lookups below can only find what they ask for; the two counts also catch declarations that
  // should not have come in.
  EXPECT_EQ(schema->Entities().Size(), 4);
  EXPECT_EQ(schema->DefinedTypes().Size(), 14);
  EXPECT_EQ(Describe(*schema, "code"), "CODE = STRING(8) FIXED");
  EXPECT_EQ(Describe(*schema, "matrix"), "MATRIX = ARRAY[1:3] OF ARRAY[1:3] OF OPTIONAL REAL");
  EXPECT_EQ(Describe(*schema, "flexible"), "FLEXIBLE = LIST[0:?] OF REAL");
  EXPECT_EQ(Describe(*schema, "shape_kind"), "SHAPE_KIND = ENUMERATION(ROUND,SQUARE,OVAL)");
  EXPECT_EQ(Describe(*schema, "more_shapes"), "MORE_SHAPES = ENUMERATION(ROUND,SQUARE,OVAL)");
  EXPECT_EQ(Describe(*schema, "open_select"), "OPEN_SELECT = SELECT(PART,ASSEMBLY)");
  EXPECT_EQ(Describe(*schema, "thing"), "ABSTRACT THING {NAME:LABEL; DESCRIPTION?:STRING} (NAME,DESCRIPTION)");
  EXPECT_EQ(Describe(*schema, "part"),
            "PART<THING> {WIDTH:REAL; HEIGHT:REAL; KIND:SHAPE_KIND; USES:SET[0:?] OF ASSEMBLY; derived AREA:REAL; "
            "inverse USED_IN:BAG[0:?] OF ASSEMBLY} (NAME,DESCRIPTION,WIDTH,HEIGHT,KIND,USES)");
  // The entity adds no attribute and derives DESCRIPTION, which it inherits from THING through
  // PART. The parameter stays in its place, so the list is the same as that of PART.
  EXPECT_EQ(Describe(*schema, "sized_part"),
            "SIZED_PART<PART> {} (NAME,DESCRIPTION,WIDTH,HEIGHT,KIND,USES) *(DESCRIPTION)");
  // Declarations that are not types or entities are not in the dictionary.
  EXPECT_FALSE(schema->EntityDefinition("double_of"));
  EXPECT_FALSE(schema->GetDefinedType("max_count"));
}

TEST(ExpressLoader, MissingFileGivesAnError) {
  std::string error;
  // A file that cannot be read has no position, so the message holds the path alone, without line
  // and column. A null path is refused in the same way, by a null result.
  EXPECT_FALSE(KIVLoadExpressSchemaFile("/nonexistent/dir/x.exp", &error));
  EXPECT_EQ(error, "/nonexistent/dir/x.exp: expected a readable EXPRESS file, found none");
  EXPECT_FALSE(KIVLoadExpressSchemaFile(nullptr, &error));
}

// Built so that each way into the loaded schema occurs once. The entity circle is asked for by
// name, point comes in renamed, and hidden_base, label and length are there only because the
// others refer to them. The type unused is needed by nothing. The function area may be referenced
// although functions are not kept in the dictionary.
const char kTwoSchemas[] =
    "SCHEMA geometry;\n"
    "  TYPE length = REAL; END_TYPE;\n"
    "  TYPE unused = INTEGER; END_TYPE;\n"
    "  ENTITY point; x, y : length; END_ENTITY;\n"
    "  ENTITY hidden_base; tag : label; END_ENTITY;\n"
    "  ENTITY circle SUBTYPE OF (hidden_base); centre : point; r : length; END_ENTITY;\n"
    "  TYPE label = STRING; END_TYPE;\n"
    "  FUNCTION area (c : circle) : REAL; RETURN (0.0); END_FUNCTION;\n"
    "END_SCHEMA;\n"
    "SCHEMA drawing;\n"
    "  USE FROM geometry (circle, point AS spot);\n"
    "  REFERENCE FROM geometry (area);\n"
    "  ENTITY sketch; items : LIST [1:?] OF circle; anchor : spot; END_ENTITY;\n"
    "END_SCHEMA;\n";

// The schema drawing is chosen although it stands second in the text. What it interfaces is copied
// into it together with whatever those declarations refer to, so that the result does not depend
// on a second schema object.
TEST(ExpressLoader, InterfacedDeclarationsAreCopiedWithWhatTheyNeed) {
  std::string error;
  // drawing is the main schema: geometry is interfaced by it.
  auto schema = Load(kTwoSchemas, &error);
  ASSERT_TRUE(schema) << error;
  EXPECT_EQ(schema->Name().Utf8(), "DRAWING");
  EXPECT_EQ(Describe(*schema, "sketch"), "SKETCH {ITEMS:LIST[1:?] OF CIRCLE; ANCHOR:SPOT} (ITEMS,ANCHOR)");
  EXPECT_EQ(Describe(*schema, "spot"), "SPOT {X:LENGTH; Y:LENGTH} (X,Y)");
  // In the text centre is a point. It prints as SPOT because the new name from the USE clause also
  // applies to references inside the copied declarations; otherwise this one would point at an
  // entity that the schema lacks.
  EXPECT_EQ(Describe(*schema, "circle"), "CIRCLE<HIDDEN_BASE> {CENTRE:SPOT; R:LENGTH} (TAG,CENTRE,R)");
  // Taken in because circle needs them, under their own names.
  EXPECT_EQ(Describe(*schema, "hidden_base"), "HIDDEN_BASE {TAG:LABEL} (TAG)");
  EXPECT_EQ(Describe(*schema, "length"), "LENGTH = REAL");
  EXPECT_EQ(Describe(*schema, "label"), "LABEL = STRING");
  // Not needed, not interfaced: left out.
  EXPECT_FALSE(schema->GetDefinedType("unused"));
  EXPECT_FALSE(schema->EntityDefinition("point"));
  // These are sketch, circle, spot and hidden_base.
  EXPECT_EQ(schema->Entities().Size(), 4);
  // Everything the schema refers to is its own.
  for (const DXSdaiEntity* e : schema->Entities()) {
    // A pointer left on geometry's own objects would dangle, as the caller gets and owns one
    // schema only.
    EXPECT_EQ(e->Schema(), schema.get());
    for (const DXSdaiEntity* s : e->Supertypes()) EXPECT_EQ(s->Schema(), schema.get());
  }
  for (const DXSdaiDefinedType* t : schema->DefinedTypes()) EXPECT_EQ(t->Schema(), schema.get());

  // The name is matched without regard to letter case. Loaded by itself, geometry keeps all it
  // declares under the original names: point, hidden_base and circle, and the types length, unused
  // and label.
  auto geometry = Load(kTwoSchemas, &error, "Geometry");
  ASSERT_TRUE(geometry) << error;
  EXPECT_EQ(geometry->Name().Utf8(), "GEOMETRY");
  EXPECT_EQ(geometry->Entities().Size(), 3);
  EXPECT_EQ(geometry->DefinedTypes().Size(), 3);

  EXPECT_FALSE(Load(kTwoSchemas, &error, "nowhere"));
  // The message lists the schemas in the order of the text. No token is at fault, so the position
  // is the start of the file.
  EXPECT_EQ(error, "t.exp:1:1: expected a schema named NOWHERE, found GEOMETRY, DRAWING");
}

TEST(ExpressLoader, UseFromAWholeSchemaAndThroughAnotherSchema) {
  // The schema top names only middle, and middle takes b and val from base_schema. A whole-schema
  // USE passes on what the used schema has itself taken in, so top can declare a subtype of b.
  const char* text =
      "SCHEMA top; USE FROM middle; ENTITY t SUBTYPE OF (b); END_ENTITY; END_SCHEMA;\n"
      "SCHEMA middle; USE FROM base_schema; ENTITY m; v : val; END_ENTITY; END_SCHEMA;\n"
      "SCHEMA base_schema; TYPE val = ENUMERATION OF (p, q); END_TYPE; ENTITY b; f : val; END_ENTITY; END_SCHEMA;\n";
  std::string error;
  auto schema = Load(text, &error);
  ASSERT_TRUE(schema) << error;
  EXPECT_EQ(schema->Name().Utf8(), "TOP");
  EXPECT_EQ(Describe(*schema, "t"), "T<B> {} (F)");
  EXPECT_EQ(Describe(*schema, "m"), "M {V:VAL} (V)");
  EXPECT_EQ(Describe(*schema, "val"), "VAL = ENUMERATION(P,Q)");
  // These are t, m and b. The enumeration val is a defined type and does not count, and b must not
  // come in twice although two schemas refer to it.
  EXPECT_EQ(schema->Entities().Size(), 3);

  // The schemas interface each other: the first is the main one.
  auto cyclic = Load("SCHEMA a; USE FROM b; ENTITY x; y : y; END_ENTITY; END_SCHEMA;\n"
                     "SCHEMA b; USE FROM a; ENTITY y; x : x; END_ENTITY; END_SCHEMA;",
                     &error);
  // Following the interfaces leads from a to b and back to a, so the loader has to notice schemas
  // it has already visited. The entity y comes into a, and its attribute x refers to the x of that
  // same schema.
  ASSERT_TRUE(cyclic) << error;
  EXPECT_EQ(cyclic->Name().Utf8(), "A");
  EXPECT_EQ(Describe(*cyclic, "y"), "Y {X:X} (X)");
}

TEST(ExpressLoader, NeededDeclarationsWhoseNamesClashAreAnError) {
  std::string error;
  EXPECT_FALSE(Load("SCHEMA a; USE FROM b (e); TYPE lbl = INTEGER; END_TYPE; END_SCHEMA;\n"
                    "SCHEMA b; TYPE lbl = STRING; END_TYPE; ENTITY e; n : lbl; END_ENTITY; END_SCHEMA;",
                    &error));
  EXPECT_EQ(error, "t.exp:2:16: expected one declaration named LBL in schema A, found one in schema A and one in "
                   "schema B");
}

TEST(ExpressLoader, DerivedRedeclarationsCoverSubtypes) {
  std::string error;
  auto schema = Load("SCHEMA s;\n"
                     "ENTITY a; x : REAL; y : REAL; END_ENTITY;\n"
                     "ENTITY b SUBTYPE OF (a); DERIVE SELF\\a.x : REAL := y; END_ENTITY;\n"
                     "ENTITY c SUBTYPE OF (b); DERIVE SELF\\a.y : REAL := 0.0; END_ENTITY;\n"
                     "ENTITY d SUBTYPE OF (c, b); END_ENTITY;\n"
                     "END_SCHEMA;",
                     &error);
  ASSERT_TRUE(schema) << error;
  std::vector<std::string> pairs;
  // Each pair is an entity and an attribute that is derived for it, whether by its own declaration
  // or by that of a supertype. So c has Y from itself and X from b. The entity d declares nothing
  // and reaches b twice, through c and directly, yet gets X once.
  for (const auto& [entity, attr] : KIVDerivedRedeclarations(*schema))
    pairs.push_back(entity->Name().Utf8() + "." + attr.Utf8());
  // Sorted because the order of the pairs is not what this test is about.
  std::sort(pairs.begin(), pairs.end());
  EXPECT_EQ(Join(pairs), "B.X,C.X,C.Y,D.X,D.Y");
  // The redeclared attributes keep their parameters.
  EXPECT_EQ(Join(ParameterNames(schema->EntityDefinition("d"))), "X,Y");
}

// A subtype may narrow the type of an inherited attribute. The attribute object stays that of the
// supertype, and DomainOf answers which type it has for a given entity, so code that checks a
// value must ask the entity and not the attribute.
TEST(ExpressLoader, ExplicitRedeclarationsGiveTheirDomainDownwards) {
  std::string error;
  auto schema = Load("SCHEMA s;\n"
                     "ENTITY num; the_value : NUMBER; END_ENTITY;\n"
                     "ENTITY int_num SUBTYPE OF (num); SELF\\num.the_value : INTEGER; END_ENTITY;\n"
                     "ENTITY item; name : STRING; END_ENTITY;\n"
                     "ENTITY int_item SUBTYPE OF (item, int_num); END_ENTITY;\n"
                     "ENTITY small_int SUBTYPE OF (int_item); SELF\\num.the_value : count; END_ENTITY;\n"
                     "ENTITY bag_of; members : BAG OF num; END_ENTITY;\n"
                     "ENTITY list_of SUBTYPE OF (bag_of); SELF\\bag_of.members : LIST [1:?] OF int_num; END_ENTITY;\n"
                     "TYPE count = INTEGER; END_TYPE;\n"
                     "END_SCHEMA;",
                     &error);
  ASSERT_TRUE(schema) << error;
  // One attribute object serves num and the subtypes that are asked about it. In the table
  // int_item redeclares nothing and gets INTEGER from int_num, its second supertype; small_int
  // then narrows that to COUNT, and the nearest redeclaration wins.
  const DXSdaiAttr* value = schema->EntityDefinition("num")->FindAttribute("the_value");
  const DXSdaiAttr* members = schema->EntityDefinition("bag_of")->FindAttribute("members");
  ASSERT_TRUE(value && members);
  struct Case {
    const char* entity;
    const DXSdaiAttr* attr;
    const char* domain;
  };
  const Case cases[] = {
      {"num", value, "REAL"},  // NUMBER is held as REAL
      {"int_num", value, "INTEGER"},
      {"int_item", value, "INTEGER"},
      {"small_int", value, "COUNT"},
      {"bag_of", members, "BAG[0:?] OF NUM"},
      {"list_of", members, "LIST[1:?] OF INT_NUM"},
  };
  for (const Case& c : cases) {
    const DXSdaiEntity* e = schema->EntityDefinition(c.entity);
    ASSERT_TRUE(e) << c.entity;
    EXPECT_EQ(TypeText(e->DomainOf(c.attr).get()), c.domain) << c.entity;
  }
  // The attribute itself and the parameter order stay those of the supertype.
  EXPECT_EQ(TypeText(value->Domain().get()), "REAL");
  // NAME comes first because item stands before int_num in the supertype list of int_item. The
  // redeclaration in small_int adds no parameter of its own.
  EXPECT_EQ(Join(ParameterNames(schema->EntityDefinition("small_int"))), "NAME,THE_VALUE");
  EXPECT_FALSE(schema->EntityDefinition("item")->RedeclaresDomains());
  // True although int_item itself redeclares nothing: the answer includes what an entity inherits.
  EXPECT_TRUE(schema->EntityDefinition("int_item")->RedeclaresDomains());
}

// --- robustness ---

std::string ReadFile(const std::string& path) {
  // Opened in binary mode so that the text has the file's exact bytes. A missing file gives an
  // empty string and no error, so callers have to check the size before they rely on the content.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ExpressLoader, EveryTruncationOfAFixtureFailsCleanly) {
  const std::string text = ReadFile(Fixture("constructs.exp"));
  // Without the fixture the text would be empty; this stops the test before it works with nothing.
  ASSERT_GT(text.size(), 1000u);
  const size_t end = text.rfind("END_SCHEMA;");
  ASSERT_NE(end, std::string::npos);
  // "END_SCHEMA;" has 11 characters. The longest prefix tried, of end + 9 bytes, cuts the word to
  // "END_SCHEM"; the load after the loop takes all 11 and must succeed. That last load shows that
  // the failures come from the cut and not from the fixture.
  for (size_t n = 0; n < end + 10; ++n) {
    std::string error;
    auto schema = Load(text.substr(0, n), &error);
    ASSERT_FALSE(schema) << "prefix of " << n << " bytes loaded";
    // The wording depends on where the cut falls, so only the frame of the message is checked: the
    // label at the start and the word "expected" after the position.
    ASSERT_EQ(error.rfind("t.exp:", 0), 0u) << error;
    ASSERT_NE(error.find(": expected "), std::string::npos) << error;
  }
  std::string error;
  EXPECT_TRUE(Load(text.substr(0, end + 11), &error)) << error;
}

TEST(ExpressLoader, RandomDamageGivesAnErrorOrASchemaNeverACrash) {
  const std::string base = ReadFile(Fixture("constructs.exp"));
  // A fixed seed, and the generator's sequence is laid down by the C++ standard. Reducing it with
  // % rather than with a library distribution keeps the 400 damaged texts the same on each
  // platform, so a failure can be repeated.
  std::mt19937 rng(12345);
  int failures = 0;
  for (int round = 0; round < 400; ++round) {
    std::string text = base;
    // Overwrite a few bytes with random ones, mostly from EXPRESS's symbols.
    static const char kPool[] = "();:,[]?\\.'*-=()ab \n\x80\xff";
    // From one to five bytes are overwritten, as round % 5 runs from 0 to 4. The same place can be
    // hit twice, and a byte can be replaced by an equal one.
    for (int k = 0; k < 1 + round % 5; ++k) {
      size_t at = rng() % text.size();
      // The pool is a string literal, and its size includes the closing zero byte; the minus one
      // keeps that byte out of the draw.
      text[at] = kPool[rng() % (sizeof kPool - 1)];
    }
    std::string error;
    auto schema = Load(text, &error);
    // Both outcomes are allowed here. A failed load must still give a message with the label, and
    // a loaded schema is not looked at further.
    if (!schema) {
      ++failures;
      EXPECT_EQ(error.rfind("t.exp:", 0), 0u) << error;
    }
  }
  // Most changes break the text; a few land in remarks or strings.
  EXPECT_GT(failures, 200);
}

TEST(ExpressLoader, AggregateNestingIsBounded) {
  std::string text = "SCHEMA s; TYPE t = ";
  // Copied before the first loop, so that it holds only the opening 19 characters and not the 64
  // levels as well.
  std::string deep = text;
  for (int i = 0; i < 64; ++i) text += "LIST OF ";
  // Far more levels than the limit. The loader has to stop counting at the limit and not go down
  // the whole chain, since one call per level could use up the stack.
  for (int i = 0; i < 100000; ++i) deep += "LIST OF ";
  std::string error;
  auto schema = Load(text + "REAL; END_TYPE; END_SCHEMA;", &error);
  ASSERT_TRUE(schema) << error;
  EXPECT_FALSE(Load(deep + "REAL; END_TYPE; END_SCHEMA;", &error));
  // The 66th type of the chain is one too many: 19 + 65 * 8 characters in.
  EXPECT_EQ(error, "t.exp:1:540: expected at most 64 nested aggregate types, found more");
}

TEST(ExpressLoader, DeepParenthesesInSkippedTextAreFine) {
  // Expressions are passed over and not evaluated, so their nesting has no limit like that of
  // aggregates. The loader must find the closing ";" however deep the parentheses go, without a
  // nested call for each of them.
  std::string deep(100000, '(');
  deep += std::string(100000, ')');
  std::string error;
  auto schema = Load("SCHEMA s; ENTITY e; a : REAL; DERIVE d : REAL := " + deep + "; END_ENTITY; END_SCHEMA;", &error);
  EXPECT_TRUE(schema) << error;
  std::string open(100000, '(');
  // The parentheses never close, so the skip runs to the end of the text and has to report that.
  EXPECT_FALSE(Load("SCHEMA s; ENTITY e; DERIVE d : REAL := " + open, &error));
  // Cuts off the label and the position, which end at the first ": ". What remains is the wording
  // alone, so the test does not depend on the column behind 100000 characters.
  EXPECT_EQ(error.substr(error.find(": ") + 2), "expected ';' ending the derived attribute, found end of file");
}

// --- the corpus ---

std::string CorpusDir() {
  // The environment variable goes before the path set at build time, so another corpus can be used
  // without a new build. A variable that is set but empty counts as not set.
  const char* env = std::getenv("DXSDMSTEP_CORPUS");
  return env && *env ? env : DXSDMSTEP_CORPUS;
}

// Returns bare file names; callers put the directory in front. A directory that cannot be opened
// gives an empty vector, which the corpus tests take as a reason to skip.
std::vector<std::string> ExpFiles(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      // The length test keeps the compare position from wrapping below zero for short names, and
      // it leaves out a file called just ".exp".
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".exp") == 0) out.push_back(n);
    }
    closedir(d);
  }
  // readdir gives no fixed order; sorting makes the order of the loads the same on each machine.
  std::sort(out.begin(), out.end());
  return out;
}

// Counts the words ENTITY and TYPE outside remarks and string literals: a
// scan that shares nothing with the loader.
void CountDeclarations(const std::string& t, int* entities, int* types) {
  *entities = *types = 0;
  size_t i = 0;
  const size_t n = t.size();
  // The cast is needed because isalnum is undefined for negative char values, which bytes above
  // 127 can be. The underscore counts as part of a word, so END_ENTITY is read as one word and not
  // counted as ENTITY.
  auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  while (i < n) {
    if (t.compare(i, 2, "(*") == 0) {
      // Remarks nest in EXPRESS, so the depth is counted. The first pass always meets the opening
      // mark, which is why the test stands at the end of the loop. A remark that never closes ends
      // with the text.
      int depth = 0;
      do {
        if (t.compare(i, 2, "(*") == 0) { ++depth; i += 2; }
        else if (t.compare(i, 2, "*)") == 0) { --depth; i += 2; }
        else ++i;
      } while (depth > 0 && i < n);
    } else if (t.compare(i, 2, "--") == 0) {
      // Stops on the line break, which the next pass steps over as an ordinary character. A tail
      // remark on the last line has no break and ends the scan.
      i = t.find('\n', i);
      if (i == std::string::npos) i = n;
    } else if (t[i] == '\'') {
      i = t.find('\'', i + 1);
      i = i == std::string::npos ? n : i + 1;  // '' is two literals back to back: the same count
    } else if (isWord(t[i])) {
      size_t j = i;
      while (j < n && isWord(t[j])) ++j;
      // The whole word is taken before it is compared, so SUBTYPE and END_TYPE do not count as
      // TYPE. Upper case is needed because EXPRESS keywords may be written in either case.
      std::string w = t.substr(i, j - i);
      for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (w == "ENTITY") ++*entities;
      if (w == "TYPE") ++*types;
      i = j;
    } else {
      ++i;
    }
  }
}

TEST(ExpressCorpus, EverySchemaLoadsWithAllItsEntitiesAndTypes) {
  const std::string dir = CorpusDir() + "/schemas";
  // The subdirectory with the small schemas is not included, because ExpFiles does not go down
  // into directories.
  const std::vector<std::string> files = ExpFiles(dir);
  if (files.empty()) GTEST_SKIP() << "no corpus at " << dir;
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    const std::string path = dir + "/" + f;
    std::string error;
    auto schema = KIVLoadExpressSchemaFile(path.c_str(), &error);
    ASSERT_TRUE(schema) << error;
    int entities = 0, types = 0;
    CountDeclarations(ReadFile(path), &entities, &types);
    // Guards the comparison below: if the scan and the loader both found next to nothing, equal
    // counts would say little.
    EXPECT_GT(entities, 100);
    // The scan knows nothing of interfaces or of which schema is the main one. The equality
    // therefore holds for files whose declarations all end up in the loaded schema.
    EXPECT_EQ(schema->Entities().Size(), entities);
    EXPECT_EQ(schema->DefinedTypes().Size(), types);
    // A domain left null would mean that the loader accepted a reference without resolving it.
    for (const DXSdaiDefinedType* t : schema->DefinedTypes()) EXPECT_TRUE(t->Domain()) << t->Name().Utf8();
    for (const DXSdaiEntity* e : schema->Entities()) {
      if (!e->Attributes()) continue;
      for (const DXSdaiAttr* a : *e->Attributes()) EXPECT_TRUE(a->Domain()) << e->Name() << "." << a->Name();
    }
  }
}

TEST(ExpressCorpus, TruncatedRealSchemaFailsCleanly) {
  const std::string path = CorpusDir() + "/schemas/ap214e3_automotive_design.exp";
  const std::string text = ReadFile(path);
  if (text.empty()) GTEST_SKIP() << "no corpus at " << path;
  for (int k = 1; k < 16; ++k) {
    // Cuts at one to fifteen sixteenths of the text. Multiplying before dividing keeps the cuts
    // evenly spread, where dividing first would lose the remainder.
    const size_t n = text.size() * static_cast<size_t>(k) / 16;
    std::string error;
    // Cutting the view does not copy the text, which would cost time with a schema of this size.
    // The label "ap214" takes the place of the file name in the message.
    EXPECT_FALSE(KIVLoadExpressSchemaText(std::string_view(text).substr(0, n), &error, nullptr, "ap214"));
    EXPECT_EQ(error.rfind("ap214:", 0), 0u) << error;
    // A cut word ("EN" of END_ENTITY) is met before the end of the text.
    EXPECT_NE(error.find(": expected "), std::string::npos) << error;
  }
}

TEST(ExpressCorpus, SmallSchemasLoadUnlessMarkedMalformed) {
  const std::string dir = CorpusDir() + "/schemas/small";
  const std::vector<std::string> files = ExpFiles(dir);
  if (files.empty()) GTEST_SKIP() << "no corpus at " << dir;
  // INDEX.md marks the malformed ones in their row of the schema table.
  std::set<std::string> malformed;
  std::ifstream index(CorpusDir() + "/INDEX.md");
  for (std::string line; std::getline(index, line);) {
    const std::string prefix = "| schemas/small/";
    // Takes only table rows that start with the path prefix and carry the marker. The file name is
    // what follows the prefix up to the next space, so a row "| schemas/small/x.exp | MALFORMED"
    // gives x.exp.
    if (line.rfind(prefix, 0) != 0 || line.find("MALFORMED") == std::string::npos) continue;
    malformed.insert(line.substr(prefix.size(), line.find(' ', prefix.size()) - prefix.size()));
  }
  // If the index is missing or its table changes form, nothing is collected; this check then fails
  // here and names the cause before the files are loaded against a wrong list.
  EXPECT_EQ(malformed.size(), 2u);
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    const std::string path = dir + "/" + f;
    std::string error;
    auto schema = KIVLoadExpressSchemaFile(path.c_str(), &error);
    if (malformed.count(f)) {
      EXPECT_FALSE(schema);
      // The file entry point uses the path it was given as the label of its messages, so the error
      // starts with exactly that path.
      EXPECT_EQ(error.rfind(path + ":", 0), 0u) << error;
    } else {
      EXPECT_TRUE(schema) << error;
    }
  }
  std::string error;
  // Both files are also checked for the full message, with positions in real files and not in
  // texts made for the purpose.
  EXPECT_FALSE(KIVLoadExpressSchemaFile((dir + "/fail_missing_semicolon.exp").c_str(), &error));
  EXPECT_EQ(error, dir + "/fail_missing_semicolon.exp:7:5: expected ABSTRACT, SUPERTYPE, SUBTYPE or ';' in the "
                         "header of entity IFCREINFORCEMENTBARPROPERTIES, found 'BarCount'");
  EXPECT_FALSE(KIVLoadExpressSchemaFile((dir + "/bad_line_nums.exp").c_str(), &error));
  EXPECT_EQ(error, dir + "/bad_line_nums.exp:3:27: expected an entity in the SUBTYPE OF list, found undeclared 'CONIC'");
}

class ExpressCorpusSchema : public ::testing::Test {
 protected:
  // A null result has two causes. A missing file gives null without a failure, so that the test
  // can skip. A file that does not load has already recorded a failure at the EXPECT, and
  // GoogleTest still counts the test as failed when it is skipped afterwards.
  std::unique_ptr<DXSdaiSchema> Schema(const char* file) {
    const std::string path = CorpusDir() + "/schemas/" + file;
    if (!std::ifstream(path)) return nullptr;
    std::string error;
    auto schema = KIVLoadExpressSchemaFile(path.c_str(), &error);
    EXPECT_TRUE(schema) << error;
    return schema;
  }
  // An unknown entity gives a text such as "no x", which fails the comparison with a clear message
  // and does not dereference null.
  static std::string Params(const DXSdaiSchema& s, const char* entity) {
    const DXSdaiEntity* e = s.EntityDefinition(entity);
    return e ? Join(ParameterNames(e)) : std::string("no ") + entity;
  }
  static std::string Redeclared(const DXSdaiSchema& s, const char* entity) {
    std::vector<std::string> names;
    // The function returns the pairs for the whole schema, so they are filtered by entity here.
    // The dictionary holds names in upper case, hence the conversion. The order of the pairs is
    // kept, and the callers compare against it.
    for (const auto& [e, attr] : KIVDerivedRedeclarations(s))
      if (e->Name() == KIVDXSdaiUpperName(entity).c_str()) names.push_back(attr.Utf8());
    return Join(names);
  }
};

TEST_F(ExpressCorpusSchema, ParameterOrderInAutomotiveDesign) {
  auto s = Schema("ap214e3_automotive_design.exp");
  if (!s) GTEST_SKIP() << "corpus absent";
  // The parameter order decides which value of an instance in an exchange file belongs to which
  // attribute. These lists are the check of the slot rules on full-size schemas, with inheritance
  // over several levels.
  EXPECT_EQ(Params(*s, "cartesian_point"), "NAME,COORDINATES");
  EXPECT_EQ(Params(*s, "advanced_face"), "NAME,BOUNDS,FACE_GEOMETRY,SAME_SENSE");
  EXPECT_EQ(Params(*s, "b_spline_curve_with_knots"),
            "NAME,DEGREE,CONTROL_POINTS_LIST,CURVE_FORM,CLOSED_CURVE,SELF_INTERSECT,KNOT_MULTIPLICITIES,KNOTS,"
            "KNOT_SPEC");
  EXPECT_EQ(Params(*s, "oriented_edge"), "NAME,EDGE_START,EDGE_END,EDGE_ELEMENT,ORIENTATION");
  // The second and third parameters are the derived redeclarations.
  const DXSdaiEntity* oe = s->EntityDefinition("oriented_edge");
  ASSERT_TRUE(oe);
  EXPECT_EQ(Redeclared(*s, "oriented_edge"), "EDGE_START,EDGE_END");
  // SlotAttributes() counts from 0, with NAME in the first slot, so indices 1 and 2 are the second
  // and third parameters.
  EXPECT_EQ(oe->SlotAttributes()[1]->Name().Utf8(), "EDGE_START");
  EXPECT_EQ(oe->SlotAttributes()[2]->Name().Utf8(), "EDGE_END");
  // The slot still holds the attribute as declared in edge. The redeclaration in oriented_edge is
  // recorded separately and does not put an attribute of its own into the slot.
  EXPECT_EQ(oe->SlotAttributes()[1]->Owner(), s->EntityDefinition("edge"));
}

TEST_F(ExpressCorpusSchema, ParameterOrderInIfc) {
  auto ifc2x3 = Schema("ifc2x3_tc1.exp");
  auto ifc4 = Schema("ifc4_add2_tc1.exp");
  if (!ifc2x3 || !ifc4) GTEST_SKIP() << "corpus absent";
  EXPECT_EQ(Params(*ifc2x3, "IfcWall"), "GLOBALID,OWNERHISTORY,NAME,DESCRIPTION,OBJECTTYPE,OBJECTPLACEMENT,REPRESENTATION,TAG");
  // The newer schema adds PREDEFINEDTYPE to the wall itself. An entity's own attributes follow the
  // inherited ones, so it comes last and the first eight positions are the same in both.
  EXPECT_EQ(Params(*ifc4, "IfcWall"),
            "GLOBALID,OWNERHISTORY,NAME,DESCRIPTION,OBJECTTYPE,OBJECTPLACEMENT,REPRESENTATION,TAG,PREDEFINEDTYPE");
  for (const DXSdaiSchema* s : {ifc2x3.get(), ifc4.get()}) {
    SCOPED_TRACE(s->Name().Utf8());
    // DIMENSIONS is derived for this entity but keeps the first of the four positions. Code that
    // left it out would read each following value one place too early.
    EXPECT_EQ(Params(*s, "IfcSIUnit"), "DIMENSIONS,UNITTYPE,PREFIX,NAME");
    EXPECT_EQ(Redeclared(*s, "IfcSIUnit"), "DIMENSIONS");
  }
  EXPECT_EQ(Describe(*ifc4, "IfcGloballyUniqueId"), "IFCGLOBALLYUNIQUEID = STRING(22) FIXED");
}

}  // namespace
