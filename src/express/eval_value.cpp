#include "express/eval_value.h"

#include <cstdio>

#include "platform/sdai/model.h"

namespace express {

namespace {
int InstanceNumber(const DXSdaiAppInstance* i) { return i->GetId(); }
}  // namespace

std::string ValueText(const Value& v, const Tree* tree) {
  switch (v.kind) {
    case ValueKind::kIndeterminate: return "?";
    case ValueKind::kInteger: return std::to_string(v.integer);
    case ValueKind::kReal: {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.15g", v.real);
      std::string s = buf;
      if (s.find_first_of(".eni") == std::string::npos) s += ".";
      return s;
    }
    case ValueKind::kLogical:
      return v.logical == Logical::kTrue ? "TRUE" : v.logical == Logical::kFalse ? "FALSE" : "UNKNOWN";
    case ValueKind::kString: return "'" + v.text + "'";
    case ValueKind::kBinary: return "%" + v.text;
    case ValueKind::kEnum: return "." + v.text + ".";
    case ValueKind::kAggregate: {
      std::string s = "[";
      for (size_t i = 0; i < v.items->size(); ++i) {
        if (i) s += ", ";
        s += ValueText((*v.items)[i], tree);
      }
      return s + "]";
    }
    case ValueKind::kInstance: return "#" + std::to_string(InstanceNumber(v.instance));
    case ValueKind::kEntity: {
      std::string s;
      for (const EntityPart& part : *v.parts) {
        if (!s.empty()) s += " || ";
        if (tree) {
          for (char c : tree->Name(tree->entities[part.entity].name)) s += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        } else {
          s += "#" + std::to_string(part.entity);
        }
        s += "(";
        for (size_t i = 0; i < part.values.size(); ++i) s += (i ? ", " : "") + ValueText(part.values[i], tree);
        s += ")";
      }
      return s;
    }
  }
  return "?";
}

}  // namespace express
