// step21 schema: what an EXPRESS file loads to, and one entity's parameters
// in the order a record lists them.
#include <iostream>
#include <string>
#include <unordered_set>

#include "dxsdmstep/express/schema_tree.h"
#include "dxsdmstep/parameter_order.h"
#include "dxsdmstep/platform/sdai/express_loader.h"
#include "dxsdmstep/platform/sdai/sdai.h"
#include "step21.h"

namespace step21 {
namespace {

// TypeText comes here last, after the named, aggregate, enumeration and select types; any code not
// listed reads GENERIC.
const char* SimpleTypeName(int code) {
  switch (code) {
    case sdaiINTEGER: return "INTEGER";
    case sdaiREAL: return "REAL";
    case sdaiBOOLEAN: return "BOOLEAN";
    case sdaiLOGICAL: return "LOGICAL";
    case sdaiSTRING: return "STRING";
    case sdaiBINARY: return "BINARY";
    default: return "GENERIC";
  }
}

// An open upper bound is written "?", as in EXPRESS, so bounds of 1 and unbounded give [1:?].
std::string Bound(int value) { return value == kDXSdaiUnboundedUpper ? "?" : std::to_string(value); }

// The type as EXPRESS writes it: named types by name, aggregates spelt out.
std::string TypeText(const DXSdaiBaseType* type) {
  if (!type) return "?";
  // Each As... call gives null when the type is of another kind. Entities and defined types return
  // by name before their structure is looked at, so a defined type over a list shows its own name
  // and the recursion does not follow references between entities.
  if (const DXSdaiEntity* entity = type->AsEntity()) return entity->Name().Utf8();
  if (const DXSdaiDefinedType* defined = type->AsDefined()) return defined->Name().Utf8();
  if (const DXSdaiAggrType* aggregate = type->AsAggregate()) {
    std::string text = aggregate->KindName();
    text += " [" + Bound(aggregate->Lower()) + ":" + Bound(aggregate->Upper()) + "] OF ";
    if (aggregate->OptionalElements()) text += "OPTIONAL ";
    // The members of a SET are unique by definition, so the word is left out there.
    if (aggregate->Unique() && aggregate->AggrKind() != DXSdaiAggrType::kSet) text += "UNIQUE ";
    // Nested aggregates are spelt from the outside in, such as LIST [2:?] OF LIST [3:3] OF REAL.
    return text + TypeText(aggregate->Element_type().get());
  }
  if (type->AsEnumeration()) return "ENUMERATION";
  if (type->AsSelect()) return "SELECT";
  return SimpleTypeName(type->Type());
}

}  // namespace

// Without an entity name it prints the schema's counts, with one the entity's parameters. A schema
// that does not load ends both forms with kExitSchema.
int RunSchema(const std::string& path, const std::string& entityName, bool json) {
  std::string error;
  std::unique_ptr<DXSdaiSchema> schema = KIVLoadExpressSchemaFile(path.c_str(), &error);
  if (!schema) return Failure("schema", "the schema does not load: " + error, kExitSchema, json);

  if (entityName.empty()) {
    // The summary counts the algorithms and rules too, from the full parse.
    const express::ParseResult parsed = express::AttachSyntaxTree(*schema, path.c_str());
    if (!parsed.ok())
      return Failure("schema", "the schema's algorithms and rules do not parse: " + parsed.FirstError(), kExitSchema,
                     json);
    // The tree is the one AttachSyntaxTree has just tied to the schema, so this must follow the
    // parse and its check.
    const express::DeclarationCounts c = express::CountDeclarations(*express::SyntaxTreeOf(*schema));
    const int entities = schema->Entities().Size();
    const int types = schema->DefinedTypes().Size();
    if (json) {
      PrintJson(Json{{"name", schema->Name().Utf8()}, {"entities", entities}, {"types", types},
                     {"functions", c.functions}, {"procedures", c.procedures}, {"rules", c.rules},
                     {"where_rules", c.whereRules}, {"unique_rules", c.uniqueRules}, {"derived", c.derived}});
    } else {
      std::cout << schema->Name() << ": " << entities << " entities, " << types << " types\n"
                << "  " << c.functions << " functions, " << c.procedures << " procedures, " << c.rules << " rules, "
                << c.whereRules << " where rules, " << c.uniqueRules << " unique rules, " << c.derived << " derived\n";
    }
    return 0;
  }

  DXSdaiEntity* entity = schema->EntityDefinition(entityName.c_str());
  // The schema itself loaded, so an unknown name counts as a usage error and not as a schema
  // error.
  if (!entity)
    return Failure("schema", schema->Name().Utf8() + " has no entity " + entityName, kExitUsage, json);
  // The entity's derived names, looked up once per parameter: a deep entity
  // lists as many parameters as it has ancestors.
  std::unordered_set<std::string> derivedNames;
  for (const auto& [owner, name] : KIVDerivedRedeclarations(*schema))
    if (owner == entity) derivedNames.insert(KIVDXSdaiUpperName(name.Utf8().c_str()));
  auto derived = [&](const DXSdaiAttr* attr) {
    return derivedNames.count(KIVDXSdaiUpperName(attr->Name().Utf8().c_str())) != 0;
  };

  Json list = Json::array();
  // Text lines are printed as the loop goes, while JSON entries are collected, because the output
  // must be one object.
  for (const DXSdaiAttr* attr : dxsdm::ParameterOrder(entity)) {
    const std::string type = TypeText(attr->Domain().get());
    const bool isDerived = derived(attr);
    if (json) {
      list.push_back(Json{{"name", attr->Name().Utf8()}, {"type", type}, {"derived", isDerived}});
    } else {
      // The star is what a Part 21 record holds in place of a derived value.
      std::cout << attr->Name() << " : " << type << (isDerived ? " *" : "") << '\n';
    }
  }
  if (json) PrintJson(Json{{"entity", entity->Name().Utf8()}, {"parameters", std::move(list)}});
  return 0;
}

}  // namespace step21
