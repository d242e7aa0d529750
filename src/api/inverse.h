// Who refers to an instance: every referring (instance, attribute), and the
// INVERSE attributes of the schema. Both answer from the model's reverse
// index, made on first use in one pass and made again after a change.
#pragma once

#include <string_view>
#include <vector>

#include "dxsdmstep/status.h"
#include "dxsdmstep/platform/export.h"
#include "dxsdmstep/platform/sdai/model.h"
#include "dxsdmstep/platform/sdai/reverse_index.h"

namespace dxsdm {

using Reference = KIVDXSdaiReference;

// Every (instance, attribute) whose value refers to target, through
// aggregates and selects at any depth, in the creation order of the
// referring instances. A view into the index: valid until the model changes.
DXSDMSTEP_API KIVDXSdaiReverseIndex::Span UsedIn(const DXSdaiModel& model, const DXSdaiAppInstance& target);

// The instances that the INVERSE attribute inverseAttribute (any case,
// inherited ones included) of target gives, in creation order.
struct DXSDMSTEP_API InverseResult {
  std::vector<DXSdaiAppInstance*> instances;
  Code code = Code::kOk;
  bool ok() const { return code == Code::kOk; }
};
DXSDMSTEP_API InverseResult Inverse(const DXSdaiAppInstance& target, std::string_view inverseAttribute);

}  // namespace dxsdm
