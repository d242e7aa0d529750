// Finding instances in a model: by entity (with or without subtypes), by
// number, and the subtype test.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "dxsdmstep/status.h"
#include "dxsdmstep/platform/export.h"
#include "dxsdmstep/platform/sdai/model.h"

namespace dxsdm {

enum class Subtypes : uint8_t {
  kIncluded,  // the entity, its subtypes and complex instances that have it
  kExcluded,  // instances of that entity only
};

// The instances InstancesOf found, in creation order. An unknown entity
// name gives an empty range whose status() says so: the range is usable in
// a range-for either way, and the host that needs to tell "none" from
// "no such entity" asks ok(). A range over one entity views the model's
// extent (no copy) and is valid until an instance is created; one over
// several holds its own list.
class DXSDMSTEP_API InstanceRange {
 public:
  using iterator = DXSdaiAppInstance* const*;
  iterator begin() const { return first_; }
  iterator end() const { return last_; }
  size_t size() const { return static_cast<size_t>(last_ - first_); }
  bool empty() const { return first_ == last_; }
  DXSdaiAppInstance* operator[](size_t i) const { return first_[i]; }
  bool ok() const { return code_ == Code::kOk; }
  Code status() const { return code_; }

  InstanceRange() = default;
  InstanceRange(const InstanceRange& o) { *this = o; }
  InstanceRange& operator=(const InstanceRange& o);
  InstanceRange(InstanceRange&& o) noexcept { *this = o; }
  InstanceRange& operator=(InstanceRange&& o) noexcept { return *this = static_cast<const InstanceRange&>(o); }

 private:
  friend DXSDMSTEP_API InstanceRange InstancesOf(const DXSdaiModel&, std::string_view, Subtypes);
  // The model's own extent is borrowed; a merge of several is held here.
  std::vector<DXSdaiAppInstance*> owned_;
  iterator first_ = nullptr;
  iterator last_ = nullptr;
  Code code_ = Code::kOk;
  bool borrowed_ = true;
};

DXSDMSTEP_API InstanceRange InstancesOf(const DXSdaiModel& model, std::string_view entity,
                                        Subtypes subtypes = Subtypes::kIncluded);

// The instance numbered number (#number), or null. Constant time: the
// model's table of numbers is made on first use.
DXSDMSTEP_API DXSdaiAppInstance* FindInstance(const DXSdaiModel& model, int number);

// Whether instance is of entity, a subtype of it or a complex instance that
// has it as (or above) a component. False for an unknown name.
DXSDMSTEP_API bool IsKindOf(const DXSdaiAppInstance& instance, std::string_view entity);

// The entity named name (any case) in the model's schema, or null.
DXSDMSTEP_API DXSdaiEntity* FindEntity(const DXSdaiModel& model, std::string_view name);

}  // namespace dxsdm
