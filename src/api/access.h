// Reading and writing attribute values by name, checked against the schema.
#pragma once

#include <string_view>
#include <vector>

#include "dxsdmstep/status.h"
#include "dxsdmstep/value.h"
#include "dxsdmstep/platform/export.h"
#include "dxsdmstep/platform/sdai/model.h"

namespace dxsdm {

// The value of attribute (any case; inherited and complex-component
// attributes included). An unknown name gives a value of kind kError with
// Code::kUnknownAttribute: an error is never an unset value, and every
// accessor of an error value is empty, so a misspelt name cannot read as
// data. No allocation for a stored value; an INVERSE attribute is answered
// through the model's reverse index; a DERIVE attribute, and an unset one
// the instance's entity redeclares as derived, give the value of the
// expression, evaluated on the schema's syntax tree and kept per instance
// while the model is unchanged (derived values and inverses share the
// restriction: one thread at a time per model); kDerived when the schema
// keeps no EXPRESS text or the expression cannot be evaluated.
DXSDMSTEP_API Value Get(const DXSdaiAppInstance& instance, std::string_view attribute);
// The same for an attribute already looked up (a checker walking every
// attribute of an entity): an attribute that is not one of the instance's
// gives Code::kUnknownAttribute.
DXSDMSTEP_API Value Get(const DXSdaiAppInstance& instance, const DXSdaiAttr& attribute);

// Stores value into attribute after checking it against the attribute's
// domain: the simple kind, the enumeration's items, the referenced entity
// (through selects and subtypes), the aggregate's bounds and members, a
// STRING's width, a REAL being finite. Nothing is stored when the status is
// not ok. Not checked: the uniqueness of SET members, WHERE rules.
DXSDMSTEP_API Status Put(DXSdaiAppInstance& instance, std::string_view attribute, const Value& value);

// The instance attribute refers to, through typed or untyped selects; null
// when it is no reference (or the name is unknown: ask Get for the reason).
DXSDMSTEP_API DXSdaiAppInstance* Ref(const DXSdaiAppInstance& instance, std::string_view attribute);

// The REAL members of an aggregate attribute (typed REAL selects too);
// empty when the attribute is no aggregate of reals.
DXSDMSTEP_API std::vector<double> Reals(const DXSdaiAppInstance& instance, std::string_view attribute);

// The attribute of entity named name (any case): an explicit one with its
// slot in instances of entity, else a derived or inverse one with slot -1;
// attribute null when there is none.
struct AttributeSlot {
  const DXSdaiAttr* attribute = nullptr;
  int slot = -1;
};
DXSDMSTEP_API AttributeSlot FindAttribute(const DXSdaiEntity& entity, std::string_view name);

}  // namespace dxsdm
