// Schema dictionaries from EXPRESS (ISO 10303-11) texts. The EXPRESS front
// end (src/express/) builds them, from its parser's reading of the
// declarations (src/express/loader.cpp).
//
// KIVLoadExpressSchemaFile(path, error, schemaName)
// KIVLoadExpressSchemaText(text, error, schemaName, sourceName)
//   Read every SCHEMA ... END_SCHEMA of the text and return a new dictionary
//   for one of them: the schema named schemaName (any case) or, when
//   schemaName is null, the file's main schema: the first schema that no
//   other schema of the file interfaces with USE FROM or REFERENCE FROM.
//   The caller owns the result, and the result owns everything it refers to:
//   declarations that the schema takes from other schemas of the same text
//   (USE FROM / REFERENCE FROM, with or without an item list and AS) are
//   copied into it, and so is every declaration those need in turn.
//   Version and release of the new schema are 0.
//
//   What is read: TYPE (simple types, NUMBER as REAL, STRING/BINARY with
//   width and FIXED, named types, ARRAY/LIST/BAG/SET with OPTIONAL/UNIQUE
//   and nested, bounds that are integers, `?` or expressions; expressions
//   give an open bound: lower 0, upper kDXSdaiUnboundedUpper), ENUMERATION
//   OF, SELECT, and the extensible forms (EXTENSIBLE, GENERIC_ENTITY,
//   BASED_ON ... WITH); ENTITY with ABSTRACT, SUBTYPE OF in its order,
//   explicit attributes (OPTIONAL, several names on one line), DERIVE and
//   INVERSE attributes (with the attribute FOR names, see
//   DXSdaiAttr::Inverted), and SUPERTYPE OF expressions as trees
//   (DXSdaiEntity::SupertypeExpression; subtypes the schema does not hold
//   are left out). WHERE, UNIQUE, FUNCTION, PROCEDURE, RULE,
//   SUBTYPE_CONSTRAINT and CONSTANT are consumed and dropped.
//   A declaration may use names declared further down.
//
//   Attributes: explicit ones take part in the parameter list; DERIVE and
//   INVERSE ones are added with kDerived and kInverse and do not. A
//   redeclaration `SELF\base.attr : T;` adds nothing: the inherited attribute
//   keeps its position. A redeclaration in DERIVE of an inherited explicit
//   attribute keeps its position too and is recorded with
//   DXSdaiEntity::AddDerivedRedeclaration (see KIVDerivedRedeclarations).
//
//   Extensible types: the items of `TYPE t = ... BASED_ON b WITH (...)` are
//   the items of b (and of b's own base, up the chain) followed by its own;
//   and each extension's own items also join the list of every type it is
//   based on, directly or through other extensions, since a value of an
//   extension is a value of its base. Extensions of a sibling are not
//   members: b WITH (x) and b WITH (y) give b (.., x, y), the first (.., x)
//   and the second (.., y).
//
//   Interfaces are followed through chains and rings of any length: a
//   schema of a ring of whole-schema interfaces sees what every schema of
//   the ring declares. Chains of named types, BASED_ON chains and SUBTYPE OF
//   graphs may be as deep as the text makes them; cycles in any of them are
//   faults. The items that extensible types inherit along BASED_ON add up
//   to at most 2^20 over the schema (an extension's items join every type
//   it is based on, so a chain of n extensions holds n^2 / 2 of them); a
//   schema past that is refused.
//
//   On failure: null, and *error (when error is not null) holds
//   "file:line:column: expected ..., found ..." (columns count characters);
//   nothing partly built is handed out. On success *error is cleared.
//
// KIVDerivedRedeclarations(schema)
//   Every (entity, attribute name) pair recorded as a derived redeclaration,
//   for the entity that redeclares the attribute and for every subtype of it
//   in the schema, so that a host can register each pair for a model:
//     for (auto& [entity, attr] : KIVDerivedRedeclarations(*schema))
//       KIVDXSDMStepAddDerivedAttr(model, entity->Name(), attr);
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dxsdmstep/platform/export.h"
#include "dxsdmstep/platform/sdai/dictionary.h"
#include "dxsdmstep/platform/sdai/string.h"

DXSDMSTEP_API std::unique_ptr<DXSdaiSchema> KIVLoadExpressSchemaFile(const char* path, std::string* error,
                                                                     const char* schemaName = nullptr);

DXSDMSTEP_API std::unique_ptr<DXSdaiSchema> KIVLoadExpressSchemaText(std::string_view text, std::string* error,
                                                                     const char* schemaName = nullptr,
                                                                     const char* sourceName = "<text>");

DXSDMSTEP_API std::vector<std::pair<const DXSdaiEntity*, DXSdaiString>> KIVDerivedRedeclarations(
    const DXSdaiSchema& schema);
