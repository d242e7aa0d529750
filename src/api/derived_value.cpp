#include <memory>
#include <unordered_map>

#include "api/derived_internal.h"
#include "express/evaluator.h"
#include "express/schema_tree.h"

namespace dxsdm {

namespace {

struct Key {
  const DXSdaiAppInstance* instance;
  const DXSdaiAttr* attribute;
  bool operator==(const Key& o) const { return instance == o.instance && attribute == o.attribute; }
};
struct KeyHash {
  size_t operator()(const Key& k) const {
    return std::hash<const void*>()(k.instance) * 31 + std::hash<const void*>()(k.attribute);
  }
};

struct DerivedCache {
  uint64_t changes = 0;
  const express::Tree* tree = nullptr;
  std::unique_ptr<express::Evaluator> evaluator;
  std::unordered_map<Key, Value, KeyHash> values;
  bool busy = false;  // an expression that reads a derived value the tree does not know as one
};

Value ToHost(const express::Value& v) {
  switch (v.kind) {
    case express::ValueKind::kInteger: return Value::Integer(v.integer);
    case express::ValueKind::kReal: return Value::Real(v.real);
    case express::ValueKind::kLogical:
      return Value::LogicalValue(v.logical == express::Logical::kTrue    ? Logical::kTrue
                                 : v.logical == express::Logical::kFalse ? Logical::kFalse
                                                                         : Logical::kUnknown);
    case express::ValueKind::kString: return Value::String(v.text());
    case express::ValueKind::kBinary: {
      // The evaluator keeps the digits; the host the bytes, the first one
      // padded with leading zero bits.
      std::string bytes((v.text().size() + 7) / 8, '\0');
      const size_t pad = bytes.size() * 8 - v.text().size();
      for (size_t i = 0; i < v.text().size(); ++i)
        if (v.text()[i] == '1') bytes[(i + pad) / 8] = static_cast<char>(bytes[(i + pad) / 8] | (0x80 >> ((i + pad) % 8)));
      return Value::Binary(std::move(bytes));
    }
    case express::ValueKind::kEnum: return Value::Enumeration(v.text());
    case express::ValueKind::kInstance: return Value::Instance(const_cast<DXSdaiAppInstance*>(v.instance));
    case express::ValueKind::kAggregate: {
      std::vector<Value> members;
      members.reserve(v.items().size());
      for (const express::Value& m : v.items()) members.push_back(ToHost(m));
      return Value::Aggregate(std::move(members));
    }
    case express::ValueKind::kEntity: return Value::Derived();  // built by the expression, no instance of the model
    case express::ValueKind::kIndeterminate: break;
  }
  return Value();
}

}  // namespace

Value EvaluateDerived(const DXSdaiAppInstance& instance, const DXSdaiAttr& attribute) {
  DXSdaiModel* model = instance.Model();
  DXSdaiSchema* schema = model ? model->Underlying_schema() : nullptr;
  if (!schema) return Value::Derived();
  std::shared_ptr<void>& slot = model->ApiCache();
  if (!slot) slot = std::make_shared<DerivedCache>();
  DerivedCache& cache = *static_cast<DerivedCache*>(slot.get());
  if (cache.changes != model->Changes()) {
    cache.values.clear();
    cache.changes = model->Changes();
  }
  if (!cache.evaluator) {
    cache.tree = express::EnsureSyntaxTree(*schema, nullptr);
    if (!cache.tree) return Value::Derived();
    cache.evaluator = std::make_unique<express::Evaluator>(*cache.tree);
  }
  const Key key{&instance, &attribute};
  const auto found = cache.values.find(key);
  if (found != cache.values.end()) return found->second;
  if (cache.busy) return Value::Derived();
  const express::Symbol name = cache.tree->Find(attribute.Name().Utf8());
  express::Value v;
  Value result = Value::Derived();
  cache.busy = true;
  if (name != express::kNoSymbol && cache.evaluator->AttributeValue(instance, name, &v, nullptr)) result = ToHost(v);
  cache.busy = false;
  cache.values.emplace(key, result);
  return result;
}

}  // namespace dxsdm
