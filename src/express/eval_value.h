// The values the evaluator computes with: EXPRESS's simple values, the
// indeterminate value ?, enumeration items, aggregates and entity values
// (built by entity constructors and ||, one part per entity with that
// entity's own explicit attributes). LOGICAL holds
// the three truth values; BOOLEAN values are LOGICAL ones that are never
// UNKNOWN.
//
// A value is four words: what it is, and either its number or instance, or
// the text, members or parts it shares with its copies. The evaluation
// copies values at every step, so a copy is a count on the shared part,
// kept without atomics: a value and its copies stay on one thread. Each
// evaluator has its own copy of what its program folded (DeepCopy), and the
// values it gives may share parts with those it keeps: a value for another
// thread is a DeepCopy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dxsdmstep/express/syntax_tree.h"
#include "dxsdmstep/platform/export.h"

namespace express {

// kInstance: an instance of a model, whose attributes are read through the
// host API when the evaluation asks for them.
enum class ValueKind : uint8_t { kIndeterminate, kInteger, kReal, kLogical, kString, kBinary, kEnum, kAggregate, kEntity, kInstance };

struct EntityPart;
struct Value;

}  // namespace express

class DXSdaiAppInstance;

namespace express {

// Truth values in the order EXPRESS compares them: FALSE < UNKNOWN < TRUE.
enum class Logical : uint8_t { kFalse = 0, kUnknown = 1, kTrue = 2 };

// The part of a value its copies share: a text, the members of an
// aggregate or the parts of an entity value.
class DXSDMSTEP_API Shared {
 public:
  enum class Holds : uint8_t { kText, kItems, kParts };

  Shared() = default;
  Shared(const Shared& o) noexcept : box_(o.box_) { Retain(); }
  Shared(Shared&& o) noexcept : box_(o.box_) { o.box_ = nullptr; }
  Shared& operator=(const Shared& o) noexcept {
    Shared copy(o);
    std::swap(box_, copy.box_);
    return *this;
  }
  Shared& operator=(Shared&& o) noexcept {
    std::swap(box_, o.box_);
    return *this;
  }
  ~Shared() { Release(); }

  static Shared Text(std::string text);
  static Shared Items(std::vector<Value> items);
  static Shared Parts(std::vector<EntityPart> parts);

  explicit operator bool() const { return box_ != nullptr; }
  bool operator==(const Shared& o) const { return box_ == o.box_; }
  bool operator!=(const Shared& o) const { return box_ != o.box_; }
  // The one holder of a part may change it.
  bool Unique() const { return box_ && box_->refs == 1; }
  const void* Address() const { return box_; }

  // What a part of another kind, or none, reads as: nothing.
  inline const std::string& text() const;
  inline const std::vector<Value>& items() const;
  inline const std::vector<EntityPart>& parts() const;
  // Unique() only.
  inline std::vector<Value>& MutableItems();


 private:
  struct Box {
    uint32_t refs = 1;
    Holds holds;
    explicit Box(Holds h) : holds(h) {}
  };
  struct TextBox;
  struct ItemsBox;
  struct PartsBox;
  static const std::string kNoText;
  static const std::vector<Value> kNoItems;
  static const std::vector<EntityPart> kNoParts;
  explicit Shared(Box* box) : box_(box) {}
  void Retain() const {
    if (box_) ++box_->refs;
  }
  void Release() {
    if (box_ && --box_->refs == 0) Destroy(box_);
    box_ = nullptr;
  }
  static void Destroy(Box* box);

  Box* box_ = nullptr;
};

struct DXSDMSTEP_API Value {
  ValueKind kind = ValueKind::kIndeterminate;
  Logical logical = Logical::kUnknown;
  Id type = kNoId;      // the enumeration's type declaration; the defined type of a typed select value
  // An aggregate read from an attribute: the type node of its declared
  // ARRAY, LIST, BAG or SET, whose bounds are worked out with SELF the
  // instance that holds it (kept in instance).
  Id declared = kNoId;
  union {
    int64_t integer = 0;                   // INTEGER; enumeration item position
    double real;                           // REAL
    const DXSdaiAppInstance* instance;     // model instance; the holder of a declared aggregate
  };
  // STRING; BINARY digits; enumeration item name; aggregate members; entity value parts.
  Shared shared;

  static Value Integer(int64_t v) { Value x; x.kind = ValueKind::kInteger; x.integer = v; return x; }
  static Value Real(double v) { Value x; x.kind = ValueKind::kReal; x.real = v; return x; }
  static Value Truth(Logical v) { Value x; x.kind = ValueKind::kLogical; x.logical = v; return x; }
  static Value Truth(bool v) { return Truth(v ? Logical::kTrue : Logical::kFalse); }
  static Value String(std::string v) { return WithText(ValueKind::kString, std::move(v)); }
  static Value Binary(std::string digits) { return WithText(ValueKind::kBinary, std::move(digits)); }
  // An item of the enumeration type (kNoId for one read from a model,
  // known by its name alone) at position.
  static Value Enum(Id type, int64_t position, std::string name) {
    Value x = WithText(ValueKind::kEnum, std::move(name));
    x.type = type;
    x.integer = position;
    return x;
  }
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
    x.shared = Shared::Items(std::move(v));
    return x;
  }
  static Value Entity(std::vector<EntityPart> parts);

  bool Indeterminate() const { return kind == ValueKind::kIndeterminate; }
  bool Numeric() const { return kind == ValueKind::kInteger || kind == ValueKind::kReal; }
  double AsReal() const { return kind == ValueKind::kInteger ? static_cast<double>(integer) : real; }
  // The text of a STRING, BINARY or enumeration item; empty for others.
  const std::string& text() const { return shared.text(); }
  // The members of an aggregate (kAggregate only).
  const std::vector<Value>& items() const { return shared.items(); }
  // The parts of an entity value (kEntity only).
  const std::vector<EntityPart>& parts() const { return shared.parts(); }

 private:
  static Value WithText(ValueKind kind, std::string text) {
    Value x;
    x.kind = kind;
    x.shared = Shared::Text(std::move(text));
    return x;
  }
};

struct EntityPart {
  Id entity = kNoId;
  std::vector<Value> values;  // the entity's explicit attributes in declaration order
};

struct Shared::TextBox : Box {
  std::string text;
  explicit TextBox(std::string t) : Box(Holds::kText), text(std::move(t)) {}
};
struct Shared::ItemsBox : Box {
  std::vector<Value> items;
  explicit ItemsBox(std::vector<Value> v) : Box(Holds::kItems), items(std::move(v)) {}
};
struct Shared::PartsBox : Box {
  std::vector<EntityPart> parts;
  explicit PartsBox(std::vector<EntityPart> p) : Box(Holds::kParts), parts(std::move(p)) {}
};

inline const std::string& Shared::text() const {
  return box_ && box_->holds == Holds::kText ? static_cast<const TextBox*>(box_)->text : kNoText;
}
inline const std::vector<Value>& Shared::items() const {
  return box_ && box_->holds == Holds::kItems ? static_cast<const ItemsBox*>(box_)->items : kNoItems;
}
inline const std::vector<EntityPart>& Shared::parts() const {
  return box_ && box_->holds == Holds::kParts ? static_cast<const PartsBox*>(box_)->parts : kNoParts;
}
inline std::vector<Value>& Shared::MutableItems() { return static_cast<ItemsBox*>(box_)->items; }

inline Value Value::Entity(std::vector<EntityPart> parts) {
  Value x;
  x.kind = ValueKind::kEntity;
  x.shared = Shared::Parts(std::move(parts));
  return x;
}

// v with parts of its own, shared with no other value: for a value handed
// to another thread.
DXSDMSTEP_API Value DeepCopy(const Value& v);

// The value as EXPRESS writes it: ?, 3, 2.5, 'text', TRUE, .RED., [1, 2],
// and entity values as their constructors, POINT(1, 2) || LABEL('a') (with
// the entity's number in the tree when no tree is given).
DXSDMSTEP_API std::string ValueText(const Value& v, const Tree* tree = nullptr);

}  // namespace express
