// The syntax tree the EXPRESS loader builds before it fills a dictionary:
// only what a dictionary holds (types, entities, attributes, interfaces);
// rules, functions and expressions are consumed and dropped by the parser;
// SUPERTYPE OF expressions are kept as small trees.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Internal to the library: nothing here, nor any template made of it, is exported.
namespace dxexpress __attribute__((visibility("hidden"))) {

// A name as written, upper-cased, and where it was written.
struct NameRef {
  std::string upper;
  uint32_t offset = 0;
};

// One node of a type expression. Nodes live in ParsedFile::nodes and refer
// to their element by index.
struct TypeNode {
  enum Kind : uint8_t { kSimple, kNamed, kArray, kList, kBag, kSet };
  Kind kind = kSimple;
  int code = 0;        // simple types: the primitive type code
  int width = -1;      // STRING/BINARY width, -1 when none
  bool fixed = false;  // STRING/BINARY ... FIXED
  bool optional = false;  // ARRAY OF OPTIONAL
  bool unique = false;    // OF UNIQUE
  int lower = 0;
  int upper = 0;
  int element = -1;  // aggregates: the node of the element type
  NameRef name;      // named types
};

struct TypeDecl {
  enum Form : uint8_t { kPlain, kEnumeration, kSelect };
  NameRef name;
  Form form = kPlain;
  int underlying = -1;  // kPlain: the node of the underlying type
  bool extensible = false;
  bool genericEntity = false;
  bool basedOn = false;
  NameRef base;                // BASED_ON name
  std::vector<NameRef> items;  // enumeration items or selected types, own only
};

struct AttrDecl {
  enum Kind : uint8_t { kExplicit, kDerived, kInverse };
  Kind kind = kExplicit;
  NameRef name;           // the attribute's own name (RENAMED name, or the redeclared one)
  bool redeclared = false;
  NameRef redeclaredBase;  // SELF\base.attr: base and attr
  NameRef redeclaredAttr;
  bool optional = false;
  int type = -1;  // node of the declared type
  // INVERSE ... FOR [entity.]attr: the attribute and, when written, its entity.
  NameRef inverseEntity;
  NameRef inverseAttr;
};

// One node of a SUPERTYPE OF expression; nodes live in EntityDecl::supertypeExpr,
// the root first, and refer to their operands by index.
struct SupertypeNode {
  enum Op : uint8_t { kSubtype, kOneOf, kAnd, kAndOr };
  Op op = kSubtype;
  NameRef name;               // kSubtype: the subtype
  std::vector<int> operands;  // the others
};

struct EntityDecl {
  NameRef name;
  bool abstract = false;
  std::vector<NameRef> supertypes;  // SUBTYPE OF, in order
  std::vector<AttrDecl> attributes;
  std::vector<SupertypeNode> supertypeExpr;  // empty when there is no SUPERTYPE OF
};

struct InterfaceItem {
  NameRef name;
  NameRef alias;  // empty upper when there is no AS
};

struct InterfaceDecl {
  bool use = true;  // USE FROM, else REFERENCE FROM
  NameRef schema;
  bool all = true;  // no item list: every declaration of the schema
  std::vector<InterfaceItem> items;
};

// What a name of a schema denotes.
struct DeclRef {
  enum Kind : uint8_t { kType, kEntity, kOther };
  Kind kind = kOther;
  int index = -1;  // into types or entities
};

struct SchemaDecl {
  NameRef name;
  std::vector<InterfaceDecl> interfaces;
  std::vector<TypeDecl> types;
  std::vector<EntityDecl> entities;
  // Every name the schema declares itself: types, entities, and the
  // functions, procedures, rules and constants the parser skips (so that an
  // interface naming them finds them).
  std::unordered_map<std::string, DeclRef> names;
};

struct ParsedFile {
  std::vector<SchemaDecl> schemas;
  std::vector<TypeNode> nodes;
};

// A fault of the text: where, and the message after "file:line:column: ".
struct ParseFault {
  uint32_t offset = 0;
  std::string message;
};

// Parses every schema of text into out. False on the first fault.
bool ParseExpress(std::string_view text, ParsedFile& out, ParseFault& fault);

// Line and column (from 1) of a byte offset; columns count characters.
void LineColumnOf(std::string_view text, uint32_t offset, int* line, int* column);

}  // namespace dxexpress
