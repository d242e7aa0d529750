#include "express/eval_value.h"

#include <cstdio>
#include <cstring>

#include "platform/sdai/model.h"

namespace express {

namespace {
int InstanceNumber(const DXSdaiAppInstance* i) { return i->GetId(); }
}  // namespace

const std::string Shared::kNoText;
const std::vector<Value> Shared::kNoItems;
const std::vector<EntityPart> Shared::kNoParts;

Shared Shared::Text(std::string text) { return Shared(new TextBox(std::move(text))); }
Shared Shared::Items(std::vector<Value> items) { return Shared(new ItemsBox(std::move(items))); }
Shared Shared::Parts(std::vector<EntityPart> parts) { return Shared(new PartsBox(std::move(parts))); }

void Shared::Destroy(Box* box) {
  switch (box->holds) {
    case Holds::kText: delete static_cast<TextBox*>(box); return;
    case Holds::kItems: delete static_cast<ItemsBox*>(box); return;
    case Holds::kParts: delete static_cast<PartsBox*>(box); return;
  }
}

// Reads v alone: its count is not touched, as v may be another thread's.
Value DeepCopy(const Value& v) {
  Value copy;
  copy.kind = v.kind;
  copy.logical = v.logical;
  copy.type = v.type;
  copy.declared = v.declared;
  std::memcpy(static_cast<void*>(&copy.integer), static_cast<const void*>(&v.integer), sizeof copy.integer);
  switch (v.shared ? v.kind : ValueKind::kIndeterminate) {
    case ValueKind::kString: case ValueKind::kBinary: case ValueKind::kEnum:
      copy.shared = Shared::Text(v.text());
      break;
    case ValueKind::kAggregate: {
      std::vector<Value> items;
      items.reserve(v.items().size());
      for (const Value& m : v.items()) items.push_back(DeepCopy(m));
      copy.shared = Shared::Items(std::move(items));
      break;
    }
    case ValueKind::kEntity: {
      std::vector<EntityPart> parts;
      for (const EntityPart& p : v.parts()) {
        parts.push_back(EntityPart{p.entity, {}});
        for (const Value& m : p.values) parts.back().values.push_back(DeepCopy(m));
      }
      copy.shared = Shared::Parts(std::move(parts));
      break;
    }
    default: break;
  }
  return copy;
}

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
    case ValueKind::kString: return "'" + v.text() + "'";
    case ValueKind::kBinary: return "%" + v.text();
    case ValueKind::kEnum: return "." + v.text() + ".";
    case ValueKind::kAggregate: {
      std::string s = "[";
      for (size_t i = 0; i < v.items().size(); ++i) {
        if (i) s += ", ";
        s += ValueText(v.items()[i], tree);
      }
      return s + "]";
    }
    case ValueKind::kInstance: return "#" + std::to_string(InstanceNumber(v.instance));
    case ValueKind::kEntity: {
      std::string s;
      for (const EntityPart& part : v.parts()) {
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
