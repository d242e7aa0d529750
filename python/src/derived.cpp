// Derived attributes evaluated: the expression of the DERIVE clause, from
// the syntax tree of the schema's EXPRESS file, with SELF the instance.
#include <algorithm>
#include <cctype>
#include <string>
#include <unordered_map>

#include <dxsdmstep/express/eval_value.h>
#include <dxsdmstep/express/evaluator.h>
#include <dxsdmstep/express/schema_tree.h>
#include <dxsdmstep/platform/sdai/dictionary.h>

#include "binding.h"

namespace dxsdmpy {

// The tree of a schema and its entities by upper-case name; no tree when
// the EXPRESS file does not parse and resolve whole.
struct DerivedAttributes {
  const express::Tree* tree = nullptr;
  std::unordered_map<std::string, const express::Entity*> entities;
};

namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

const DerivedAttributes& TreeOf(Schema& schema) {
  if (schema.derived) return *schema.derived;
  auto d = std::make_shared<DerivedAttributes>();
  d->tree = express::SyntaxTreeOf(*schema.schema);
  if (!d->tree && !schema.path.empty()) {
    const express::ParseResult parsed = express::AttachSyntaxTree(*schema.schema, schema.path.c_str());
    if (parsed.ok()) d->tree = express::SyntaxTreeOf(*schema.schema);
  }
  if (d->tree)
    for (const express::Entity& e : d->tree->entities) d->entities.emplace(Upper(d->tree->Name(e.name)), &e);
  schema.derived = d;
  return *d;
}

// The DERIVE attribute named name of entity or of its nearest supertype
// that declares one (a redeclaration in a subtype wins).
const express::Attribute* DerivedAttribute(const DerivedAttributes& d, const DXSdaiEntity& entity, std::string_view name) {
  std::vector<const DXSdaiEntity*> chain{&entity};
  const KIVListPtrDXSdaiEntity& supers = entity.All_supertypes();
  // Ancestors come before their descendants: the nearest are last.
  for (auto it = supers.end(); it != supers.begin();) chain.push_back(*--it);
  const std::string wanted = Upper(name);
  for (const DXSdaiEntity* e : chain) {
    auto found = d.entities.find(Upper(e->Name().Utf8()));
    if (found == d.entities.end()) continue;
    const express::Entity& te = *found->second;
    for (uint32_t i = 0; i < te.attributes.count; ++i) {
      const express::Attribute& a = d.tree->attributes[te.attributes.first + i];
      if (a.kind == express::AttrKind::kDerived && a.expr != express::kNoId && Upper(d.tree->Name(a.name)) == wanted)
        return &a;
    }
  }
  return nullptr;
}

py::object Convert(const express::Value& v, const express::Tree& tree, const std::shared_ptr<Session>& session,
                   int depth) {
  if (depth > 64) return DerivedMarker();
  switch (v.kind) {
    case express::ValueKind::kIndeterminate: return py::none();
    case express::ValueKind::kInteger: return py::int_(v.integer);
    case express::ValueKind::kReal: return py::float_(v.real);
    case express::ValueKind::kLogical:
      if (v.logical == express::Logical::kUnknown) return UnknownMarker();
      return py::bool_(v.logical == express::Logical::kTrue);
    case express::ValueKind::kString: return py::str(v.text);
    case express::ValueKind::kBinary: return py::str(v.text);
    case express::ValueKind::kEnum: return py::str(Upper(v.text));
    case express::ValueKind::kAggregate: {
      py::list out;
      if (v.items)
        for (const express::Value& m : *v.items) out.append(Convert(m, tree, session, depth + 1));
      return py::tuple(out);
    }
    case express::ValueKind::kInstance:
      return py::cast(Instance{session, const_cast<DXSdaiAppInstance*>(v.instance)});
    case express::ValueKind::kEntity: {
      // An entity value an expression built: its type and its explicit
      // attributes by name, as get_info gives an instance's.
      py::dict out;
      std::string type;
      if (v.parts)
        for (const express::EntityPart& part : *v.parts) {
          if (part.entity == express::kNoId) continue;
          const express::Entity& e = tree.entities[part.entity];
          type += (type.empty() ? "" : "+") + Upper(tree.Name(e.name));
          size_t k = 0;
          for (uint32_t i = 0; i < e.attributes.count && k < part.values.size(); ++i) {
            const express::Attribute& a = tree.attributes[e.attributes.first + i];
            if (a.kind != express::AttrKind::kExplicit) continue;
            out[py::str(Upper(tree.Name(a.name)))] = Convert(part.values[k++], tree, session, depth + 1);
          }
        }
      py::dict typed;
      typed["type"] = type;
      for (const auto& item : out) typed[item.first] = item.second;
      return std::move(typed);
    }
  }
  return DerivedMarker();
}

}  // namespace

py::object DerivedValue(const std::shared_ptr<Session>& session, const DXSdaiAppInstance& instance,
                        std::string_view attribute) {
  const DerivedAttributes& d = TreeOf(*session->schema);
  if (!d.tree) return DerivedMarker();
  const express::Attribute* a = DerivedAttribute(d, *instance.GetEntity(), attribute);
  if (!a) return DerivedMarker();
  express::Evaluator evaluator(*d.tree);
  evaluator.SetSelf(express::Value::Instance(&instance));
  const uint32_t frameSize = a->owner != express::kNoId ? d.tree->entities[a->owner].frameSize : 0;
  std::vector<express::Value> frame(std::max<uint32_t>(frameSize, 8));
  express::Value value;
  express::Diagnostic error;
  if (!evaluator.Evaluate(a->expr, frame, &value, &error)) return DerivedMarker();
  return Convert(value, *d.tree, session, 0);
}

}  // namespace dxsdmpy
