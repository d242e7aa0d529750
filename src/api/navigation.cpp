/*
 * Finds entities by name and instances by entity or number. FindEntity folds the name to upper
 * case for the schema lookup, and InstancesOf and IsKindOf rest on it. InstancesOf borrows the
 * extent when just one matches and otherwise builds a list owned by the range.
 */
#include "api/navigation.h"

#include <string>

namespace dxsdm {

InstanceRange& InstanceRange::operator=(const InstanceRange& o) {
  if (this == &o) return *this;
  code_ = o.code_;
  borrowed_ = o.borrowed_;
  // A borrowed range can share the pointers, but an owned one must point into its own copy of the
  // list, or it would dangle once o is gone. Moves come through here too and copy.
  if (borrowed_) {
    owned_.clear();
    first_ = o.first_;
    last_ = o.last_;
  } else {
    owned_ = o.owned_;
    first_ = owned_.data();
    last_ = first_ + owned_.size();
  }
  return *this;
}

DXSdaiEntity* FindEntity(const DXSdaiModel& model, std::string_view name) {
  DXSdaiSchema* schema = model.Underlying_schema();
  if (!schema) return nullptr;
  // Names are short; IsKindOf in a host's loop should not allocate.
  char buffer[128];
  std::string longer;
  char* upper = buffer;
  // Up to 128 bytes fit the stack buffer. No terminator is needed, since the view passed on
  // carries the length.
  if (name.size() > sizeof buffer) {
    longer.resize(name.size());
    upper = &longer[0];
  }
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  }
  return schema->Implementation()->FindEntity(std::string_view(upper, name.size()));
}

InstanceRange InstancesOf(const DXSdaiModel& model, std::string_view entity, Subtypes subtypes) {
  InstanceRange r;
  const DXSdaiEntity* e = FindEntity(model, entity);
  if (!e) {
    r.code_ = model.Underlying_schema() ? Code::kUnknownEntity : Code::kNoSchema;
    return r;
  }
  const DXSdaiModelContents& contents = *model.Contents();
  const std::vector<const DXSdaiEntityExtents*>& extents = contents.Extents();
  const DXSdaiEntityExtents* only = nullptr;
  size_t matching = 0;
  for (const DXSdaiEntityExtents* x : extents) {
    const bool match = subtypes == Subtypes::kExcluded ? x->Entity() == e : x->Entity()->IsKindOf(e);
    if (!match) continue;
    only = x;
    ++matching;
  }
  if (matching == 0) return r;
  if (matching == 1) {
    const std::vector<DXSdaiAppInstance*>& v = only->Instances();
    r.first_ = v.data();
    r.last_ = v.data() + v.size();
    return r;
  }
  // Several extents: one walk of the model keeps the creation order.
  const DXSdaiEntity* last = nullptr;
  bool lastMatch = false;
  for (DXSdaiAppInstance* inst : contents.Instances()) {
    const DXSdaiEntity* ie = inst->GetEntity();
    // The subtype test runs again only when the entity changes from one instance to the next.
    if (ie != last) {
      last = ie;
      lastMatch = ie->IsKindOf(e);
    }
    if (lastMatch) r.owned_.push_back(inst);
  }
  r.borrowed_ = false;
  // The pointers are taken after the last push_back, because growth moves the storage.
  r.first_ = r.owned_.data();
  r.last_ = r.first_ + r.owned_.size();
  return r;
}

DXSdaiAppInstance* FindInstance(const DXSdaiModel& model, int number) { return model.Contents()->FindById(number); }

bool IsKindOf(const DXSdaiAppInstance& instance, std::string_view entity) {
  const DXSdaiModel* model = instance.Model();
  const DXSdaiEntity* e = model ? FindEntity(*model, entity) : nullptr;
  return e && instance.GetEntity()->IsKindOf(e);
}

}  // namespace dxsdm
