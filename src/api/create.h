// Making instances, simple and complex, in a model.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "dxsdmstep/status.h"
#include "dxsdmstep/platform/export.h"
#include "dxsdmstep/platform/sdai/model.h"

namespace dxsdm {

// The instance made, or null and why not.
struct DXSDMSTEP_API Created {
  DXSdaiAppInstance* instance = nullptr;
  Status status;
  explicit operator bool() const { return instance != nullptr; }
};

// A new instance of entity (any case). An unknown, abstract or complex
// entity name is an error: a complex instance is made from its components.
DXSDMSTEP_API Created CreateInstance(DXSdaiModel& model, std::string_view entity);

// A new complex instance of the given components, in any order; their
// supertypes are components too. The complex entity is the one a read
// makes of the same components (its name the component names in
// alphabetical order, joined by "+", as the external mapping orders the
// records), reused when the schema has it. Unknown names, a name given twice, or components that
// make no complex instance (fewer than two of them left once supertypes of
// another are dropped, or without a common supertype) are an error.
DXSDMSTEP_API Created CreateComplexInstance(DXSdaiModel& model, const std::vector<std::string_view>& components);
DXSDMSTEP_API Created CreateComplexInstance(DXSdaiModel& model, std::initializer_list<std::string_view> components);

// The complex entity of the components, made and added to the model's
// schema when it is missing; null and the reason in *status otherwise.
DXSDMSTEP_API DXSdaiEntity* ComplexEntity(DXSdaiModel& model, const std::vector<std::string_view>& components,
                                          Status* status);

// Renumbers instance; an error when another instance has the number or it
// is below 1.
DXSDMSTEP_API Status SetNumber(DXSdaiAppInstance& instance, int number);

}  // namespace dxsdm
