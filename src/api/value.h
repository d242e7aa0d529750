// A checked attribute value. What Get gives views the model it came from
// (strings, aggregates and selects are not copied) and stays valid while
// the model holds the value; a value built by the host owns what it holds.
// Every accessor answers for its own kind only: an INTEGER is no REAL, an
// unset value no empty string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dxsdmstep/status.h"
#include "dxsdmstep/platform/export.h"
#include "dxsdmstep/platform/sdai/primitive_type.h"

class DXSdaiAppInstance;

namespace dxsdm {

enum class Kind : uint8_t {
  kError,  // Get failed: see Value::error()
  kUnset,
  kDerived,  // `*`: the attribute is derived for the instance's entity
  kInteger,
  kReal,
  kBoolean,
  kLogical,
  kString,
  kBinary,
  kEnumeration,
  kInstance,
  kAggregate,
  kSelect,  // a typed select value: TypeNames() then Selected()
};

enum class Logical : uint8_t { kFalse = 0, kTrue = 1, kUnknown = 2 };

class DXSDMSTEP_API Value {
 public:
  Value() = default;  // unset

  // Values a host builds, for Put.
  static Value Unset() { return Value(); }
  static Value Integer(int64_t v);
  static Value Real(double v);
  static Value Boolean(bool v);
  static Value LogicalValue(Logical v);
  static Value String(std::string utf8);
  static Value Binary(std::string bytes);
  static Value Enumeration(std::string item);  // the item's name, any case
  static Value Instance(DXSdaiAppInstance* instance);  // null: an unset value
  static Value Aggregate(std::vector<Value> members);
  // A typed select value: the defined type's name, then the value, as in
  // IFCLABEL('x'): Typed({"IFCLABEL"}, Value::String("x")).
  static Value Typed(std::vector<std::string> typeNames, Value selected);
  static Value Error(Code code);
  static Value Derived();

  // A view of a stored value (the tag and slot of an instance or aggregate).
  static Value FromStored(uint8_t tag, DXSdaiSlot slot);

  Kind kind() const { return kind_; }
  bool ok() const { return kind_ != Kind::kError; }
  // kOk unless kind() is kError.
  Code error() const { return code_; }
  // A value of its own (not unset, not derived, not an error).
  bool has_value() const { return kind_ > Kind::kDerived; }

  std::optional<int64_t> AsInteger() const;
  std::optional<double> AsReal() const;
  std::optional<bool> AsBoolean() const;
  std::optional<Logical> AsLogical() const;
  // UTF-8 text, a view.
  std::optional<std::string_view> AsString() const;
  // The bytes of a BINARY, a view.
  std::optional<std::string_view> AsBinary() const;
  // The item's name in upper case.
  std::optional<std::string_view> AsEnumeration() const;
  std::optional<DXSdaiAppInstance*> AsInstance() const;

  // Aggregates: the member count (0 for any other kind) and the members,
  // nested aggregates as Values of kind kAggregate. An index past the end
  // gives an error value (kOutOfBounds); of another kind, kWrongKind.
  size_t size() const;
  Value operator[](size_t index) const;
  std::optional<std::vector<Value>> AsAggregate() const;

  // Typed selects: the type names from the outside in, and the value
  // inside them. Selected() of any other kind is an error value.
  std::vector<std::string_view> TypeNames() const;
  Value Selected() const;

 private:
  struct Owned;
  Kind kind_ = Kind::kUnset;
  Code code_ = Code::kOk;
  uint8_t tag_ = 0;  // views: the stored tag
  DXSdaiSlot v_{0};
  size_t n_ = 0;  // STRING, BINARY, ENUMERATION: byte count of the view
  std::shared_ptr<const Owned> owned_;
};

}  // namespace dxsdm
