#include "api/create.h"

#include <algorithm>
#include <string>

#include "api/navigation.h"
#include "platform/sdai/error.h"

namespace dxsdm {

namespace {

Created Make(DXSdaiModel& model, const DXSdaiEntity* entity) {
  Created c;
  c.instance = entity->CreateEntityInstance(&model);
  if (!c.instance) {
    DXSdaiErrorEvent::ErrorQuery();  // the status below carries it
    c.status = Status::Error(Code::kLimit, "the model holds its maximum number of instances");
  }
  return c;
}

// Whether a and b share a supertype (or one is above the other).
bool Related(const DXSdaiEntity* a, const DXSdaiEntity* b) {
  if (a->IsKindOf(b) || b->IsKindOf(a)) return true;
  for (const DXSdaiEntity* s : a->All_supertypes())
    if (b->IsKindOf(s)) return true;
  return false;
}

}  // namespace

Created CreateInstance(DXSdaiModel& model, std::string_view name) {
  Created c;
  if (!model.Underlying_schema()) {
    c.status = Status::Error(Code::kNoSchema, "the model has no schema");
    return c;
  }
  const DXSdaiEntity* entity = FindEntity(model, name);
  if (!entity) {
    c.status = Status::Error(Code::kUnknownEntity, "no entity " + std::string(name) + " in the schema");
    return c;
  }
  if (entity->Complex()) {
    c.status = Status::Error(Code::kNotCombinable, entity->Name().Utf8() + " is complex: make it with CreateComplexInstance");
    return c;
  }
  if (entity->Abstract()) {
    c.status = Status::Error(Code::kNotCombinable, entity->Name().Utf8() + " is abstract");
    return c;
  }
  return Make(model, entity);
}

DXSdaiEntity* ComplexEntity(DXSdaiModel& model, const std::vector<std::string_view>& components, Status* status) {
  auto fail = [&](Code code, std::string message) -> DXSdaiEntity* {
    if (status) *status = Status::Error(code, std::move(message));
    return nullptr;
  };
  DXSdaiSchema* schema = model.Underlying_schema();
  if (!schema) return fail(Code::kNoSchema, "the model has no schema");
  std::vector<DXSdaiEntity*> entities;
  for (std::string_view name : components) {
    DXSdaiEntity* e = FindEntity(model, name);
    if (!e) return fail(Code::kUnknownEntity, "no entity " + std::string(name) + " in the schema");
    if (e->Complex()) return fail(Code::kNotCombinable, e->Name().Utf8() + " is itself complex");
    if (std::find(entities.begin(), entities.end(), e) != entities.end())
      return fail(Code::kNotCombinable, e->Name().Utf8() + " is given twice");
    entities.push_back(e);
  }
  size_t leaves = 0;
  for (const DXSdaiEntity* e : entities) {
    bool implied = false;
    for (const DXSdaiEntity* o : entities) implied = implied || (o != e && o->IsKindOf(e));
    if (!implied) ++leaves;
  }
  // One instance is one supertype graph: every component is reached from
  // the first through components that share a supertype.
  std::vector<bool> reached(entities.size(), false);
  std::vector<size_t> queue;
  if (!entities.empty()) {
    reached[0] = true;
    queue.push_back(0);
  }
  for (size_t q = 0; q < queue.size(); ++q)
    for (size_t j = 0; j < entities.size(); ++j)
      if (!reached[j] && Related(entities[queue[q]], entities[j])) {
        reached[j] = true;
        queue.push_back(j);
      }
  for (size_t j = 0; j < entities.size(); ++j)
    if (!reached[j])
      return fail(Code::kNotCombinable, entities[j]->Name().Utf8() + " shares no supertype with " +
                                            entities[0]->Name().Utf8() + " or the components related to it");
  if (leaves < 2) return fail(Code::kNotCombinable, "the components are one entity and its supertypes: make a simple instance");
  // The external mapping writes a record for every entity of the instance,
  // so the supertypes the host left out are components too.
  const size_t given = entities.size();
  for (size_t i = 0; i < given; ++i)
    for (DXSdaiEntity* s : entities[i]->All_supertypes())
      if (s && std::find(entities.begin(), entities.end(), s) == entities.end()) entities.push_back(s);
  std::sort(entities.begin(), entities.end(),
            [](const DXSdaiEntity* a, const DXSdaiEntity* b) { return a->Name().Utf8() < b->Name().Utf8(); });
  std::string name;
  for (const DXSdaiEntity* e : entities) {
    if (!name.empty()) name += '+';
    name += e->Name().Utf8();
  }
  if (DXSdaiEntity* known = schema->EntityDefinition(name.c_str())) {
    if (!known->Complex()) known->ResolveComponents(schema);
    if (known->Complex()) return known;
    return fail(Code::kNotCombinable, name + " is in the schema but is not complex");
  }
  DXSdaiEntity* e = DXSdaiEntity::Create(name.c_str());
  {
    // Schemas grow under the runtime's guard, as in a read, so that a walk
    // of Entities() under the guard never meets a list that grows.
    DXSdaiTRSGuard guard;
    schema->LocalUnlock();
    // Another thread may have added the same combination since the lookup.
    if (schema->Add(e) != 0) e = schema->EntityDefinition(name.c_str());
    schema->LocalLock();
  }
  if (!e || !e->Complex()) return fail(Code::kNotCombinable, name + " could not be made complex");
  return e;
}

Created CreateComplexInstance(DXSdaiModel& model, const std::vector<std::string_view>& components) {
  Created c;
  const DXSdaiEntity* entity = ComplexEntity(model, components, &c.status);
  if (!entity) return c;
  return Make(model, entity);
}

Created CreateComplexInstance(DXSdaiModel& model, std::initializer_list<std::string_view> components) {
  return CreateComplexInstance(model, std::vector<std::string_view>(components));
}

Status SetNumber(DXSdaiAppInstance& instance, int number) {
  if (number < 1) return Status::Error(Code::kOutOfBounds, "#" + std::to_string(number) + ": instance numbers start at 1");
  if (instance.SetId(number)) return Status::Ok();
  DXSdaiErrorEvent::ErrorQuery();
  return Status::Error(Code::kNumberInUse, "#" + std::to_string(number) + " is in use");
}

}  // namespace dxsdm
