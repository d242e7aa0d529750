// Derived attributes evaluated: the expression of the DERIVE clause, from
// the syntax tree of the schema's EXPRESS file, with SELF the instance.
#include <cctype>
#include <string>

#include <dxsdmstep/access.h>
#include <dxsdmstep/express/eval_value.h>
#include <dxsdmstep/express/evaluator.h>
#include <dxsdmstep/express/schema_tree.h>
#include <dxsdmstep/platform/sdai/dictionary.h>

#include "binding.h"

namespace dxsdmpy {

namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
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
    case express::ValueKind::kString: return py::str(v.text());
    case express::ValueKind::kBinary: return py::str(v.text());
    case express::ValueKind::kEnum: return py::str(Upper(v.text()));
    case express::ValueKind::kAggregate: {
      py::list out;
      for (const express::Value& m : v.items()) out.append(Convert(m, tree, session, depth + 1));
      return py::tuple(out);
    }
    case express::ValueKind::kInstance:
      return py::cast(Instance{session, const_cast<DXSdaiAppInstance*>(v.instance)});
    case express::ValueKind::kEntity: {
      // An entity value an expression built: its type and its explicit
      // attributes by name, as get_info gives an instance's.
      py::dict out;
      std::string type;
      for (const express::EntityPart& part : v.parts()) {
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
  // dxsdm::Get evaluated the attribute already and gave kDerived: a fault, or
  // a value it has no kind for (an entity built by the expression, as
  // IfcSIUnit.Dimensions), which Python gets as a dict.
  const DXSdaiAttr* attr = dxsdm::FindAttribute(*instance.GetEntity(), attribute).attribute;
  const express::Tree* tree = attr ? express::EnsureSyntaxTree(*session->schema->schema, nullptr) : nullptr;
  if (!tree) return DerivedMarker();
  const express::Symbol name = tree->Find(attr->Name().Utf8());
  express::Evaluator evaluator(*tree);
  express::Value value;
  if (name == express::kNoSymbol || !evaluator.AttributeValue(instance, name, &value, nullptr)) return DerivedMarker();
  return Convert(value, *tree, session, 0);
}

}  // namespace dxsdmpy
