// The values the evaluator computes with: EXPRESS's simple values, the
// indeterminate value ?, enumeration items, aggregates and entity values
// (built by entity constructors and ||, one part per entity with that
// entity's own explicit attributes). LOGICAL holds
// the three truth values; BOOLEAN values are LOGICAL ones that are never
// UNKNOWN.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dxsdmstep/express/syntax_tree.h"
#include "dxsdmstep/platform/export.h"

namespace express {

// kInstance: an instance of a model, whose attributes are read through the
// host API when the evaluation asks for them.
enum class ValueKind : uint8_t { kIndeterminate, kInteger, kReal, kLogical, kString, kBinary, kEnum, kAggregate, kEntity, kInstance };

struct EntityPart;

}  // namespace express

class DXSdaiAppInstance;

namespace express {

// Truth values in the order EXPRESS compares them: FALSE < UNKNOWN < TRUE.
enum class Logical : uint8_t { kFalse = 0, kUnknown = 1, kTrue = 2 };

struct Value {
  ValueKind kind = ValueKind::kIndeterminate;
  int64_t integer = 0;  // INTEGER; enumeration item position
  double real = 0;
  Logical logical = Logical::kUnknown;
  std::string text;     // STRING; BINARY digits; enumeration item name
  Id type = kNoId;      // the enumeration's type declaration; the defined type of a typed select value
  // An aggregate read from an attribute: the type node of its declared
  // ARRAY, LIST, BAG or SET, whose bounds are worked out with SELF the
  // instance that holds it (kept in instance).
  Id declared = kNoId;
  std::shared_ptr<const std::vector<Value>> items;  // aggregate members
  std::shared_ptr<const std::vector<EntityPart>> parts;  // entity value
  const DXSdaiAppInstance* instance = nullptr;            // model instance; the holder of a declared aggregate

  static Value Integer(int64_t v) { Value x; x.kind = ValueKind::kInteger; x.integer = v; return x; }
  static Value Real(double v) { Value x; x.kind = ValueKind::kReal; x.real = v; return x; }
  static Value Truth(Logical v) { Value x; x.kind = ValueKind::kLogical; x.logical = v; return x; }
  static Value Truth(bool v) { return Truth(v ? Logical::kTrue : Logical::kFalse); }
  static Value String(std::string v) { Value x; x.kind = ValueKind::kString; x.text = std::move(v); return x; }
  static Value Instance(const DXSdaiAppInstance* i) {
    Value x;
    if (i) {
      x.kind = ValueKind::kInstance;
      x.instance = i;
    }
    return x;
  }
  static Value Aggregate(std::vector<Value> v) {
    Value x;
    x.kind = ValueKind::kAggregate;
    // Made non-const: an assignment x := x + e may append to the members
    // in place when x holds the only reference (Evaluator::AppendInPlace).
    x.items = std::make_shared<std::vector<Value>>(std::move(v));
    return x;
  }
  bool Indeterminate() const { return kind == ValueKind::kIndeterminate; }
  bool Numeric() const { return kind == ValueKind::kInteger || kind == ValueKind::kReal; }
  double AsReal() const { return kind == ValueKind::kInteger ? static_cast<double>(integer) : real; }
};

struct EntityPart {
  Id entity = kNoId;
  std::vector<Value> values;  // the entity's explicit attributes in declaration order
};

// The value as EXPRESS writes it: ?, 3, 2.5, 'text', TRUE, .RED., [1, 2],
// and entity values as their constructors, POINT(1, 2) || LABEL('a') (with
// the entity's number in the tree when no tree is given).
DXSDMSTEP_API std::string ValueText(const Value& v, const Tree* tree = nullptr);

}  // namespace express
