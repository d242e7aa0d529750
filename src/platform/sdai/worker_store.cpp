/*
 * Builds instances in an arena given by the caller and joins them to a model in separate steps.
 * CreateInstance leaves the model's list alone; instances enter it through AppendInstances, or
 * through entries from GrowInstances that the caller fills and trims with ShrinkInstances.
 * AdoptArena hands the memory behind them to the model.
 */
#include "platform/sdai/worker_store.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

DXSdaiAppInstance* KIVDXSdaiWorkerStore::CreateInstance(const DXSdaiEntity* entity, DXSdaiModel* model,
                                                        KIVDXSdaiArena& arena, int id) {
  const std::vector<DXSdaiAttr*>& slots = entity->SlotAttributes();
  const uint32_t n = static_cast<uint32_t>(slots.size());
  // One block holds the object, n slots and n tag bytes rounded up to a multiple of 8: 3
  // attributes take 8 tag bytes, 9 take 16.
  const size_t bytes = sizeof(DXSdaiAppInstance) + n * sizeof(DXSdaiSlot) + ((n + 7) & ~7u);
  void* mem = arena.Allocate(bytes, 8);
  auto* inst = new (mem) DXSdaiAppInstance(const_cast<DXSdaiEntity*>(entity), model, id, n);
  // Zero tags mark every attribute as unset, whatever its slot holds.
  std::memset(inst->tags(), 0, n);
  return inst;
}

void KIVDXSdaiWorkerStore::AppendInstances(DXSdaiModel* model, DXSdaiAppInstance* const* instances, size_t count) {
  if (count == 0) return;
  DXSdaiModelContents& contents = *model->Contents();
  contents.instances_.insert(contents.instances_.end(), instances, instances + count);
  contents.extents_valid_ = false;
  // The table of numbers may not hold the numbers the caller gives.
  if (contents.by_id_count_ != 0) contents.by_id_stale_ = true;
  model->NoteChange();
}

DXSdaiAppInstance** KIVDXSdaiWorkerStore::GrowInstances(DXSdaiModel* model, size_t count) {
  DXSdaiModelContents& contents = *model->Contents();
  const size_t at = contents.instances_.size();
  contents.instances_.resize(at + count, nullptr);
  contents.extents_valid_ = false;
  if (contents.by_id_count_ != 0) contents.by_id_stale_ = true;
  model->NoteChange();
  // The new entries are null until the caller fills them, and the pointer is valid only until the
  // list next reallocates.
  return contents.instances_.data() + at;
}

void KIVDXSdaiWorkerStore::ReserveInstances(DXSdaiModel* model, size_t count) {
  std::vector<DXSdaiAppInstance*>& list = model->Contents()->instances_;
  list.reserve(list.size() + count);
}

void KIVDXSdaiWorkerStore::ShrinkInstances(DXSdaiModel* model, size_t count) {
  DXSdaiModelContents& contents = *model->Contents();
  // Drops entries from the end without freeing instances; a count above the size empties the list.
  contents.instances_.resize(contents.instances_.size() - std::min(count, contents.instances_.size()));
}

void KIVDXSdaiWorkerStore::UnsetValues(DXSdaiAppInstance* instance) {
  // Clearing the tags is enough to unset the values; arena data they referred to is not released.
  std::memset(instance->tags(), 0, instance->nslots_);
  if (instance->model_) instance->model_->NoteChange();
}

void KIVDXSdaiWorkerStore::AdoptArena(DXSdaiModel* model, std::unique_ptr<KIVDXSdaiArena> arena) {
  if (!arena) return;
  // Room is made first, so push_back cannot fail and destroy the arena after it has been linked to
  // the model's own.
  model->adopted_.reserve(model->adopted_.size() + 1);
  arena->ForwardChanges(&model->arena_);
  model->adopted_.push_back(std::move(arena));
  model->NoteChange();
}

KIVDXSdaiStoreArenaScope::KIVDXSdaiStoreArenaScope(const DXSdaiModel* model, KIVDXSdaiArena* arena) {
  kivStoreModel = model;
  kivStoreArena = arena;
}

// Clears the pair instead of restoring an earlier one, so scopes must not be nested.
KIVDXSdaiStoreArenaScope::~KIVDXSdaiStoreArenaScope() {
  kivStoreModel = nullptr;
  kivStoreArena = nullptr;
}
