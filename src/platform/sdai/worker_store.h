// Instances and values made for a model on threads other than the one that
// owns it (a read on several threads). Each such thread allocates from an
// arena of its own, which the model adopts once the threads are done; the
// instances enter the model's list on the owning thread, in order.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/sdai/arena.h"
#include "platform/sdai/model.h"

class KIVDXSdaiWorkerStore {
 public:
  // An instance of entity for model, allocated in arena and numbered id,
  // in no list of the model yet; its values are unset.
  static DXSdaiAppInstance* CreateInstance(const DXSdaiEntity* entity, DXSdaiModel* model, KIVDXSdaiArena& arena,
                                           int id);
  // Enters instances made by CreateInstance for model at the end of its
  // list, in the order given. The identifiers are the caller's to take.
  static void AppendInstances(DXSdaiModel* model, DXSdaiAppInstance* const* instances, size_t count);
  // The same for count instances that other threads write into the slots
  // returned, each slot once, before the model is used again.
  static DXSdaiAppInstance** GrowInstances(DXSdaiModel* model, size_t count);
  // Room for count more instances in the model's list without moving it.
  static void ReserveInstances(DXSdaiModel* model, size_t count);
  // Drops the last count slots that GrowInstances gave and no thread wrote.
  static void ShrinkInstances(DXSdaiModel* model, size_t count);
  // Unsets every value of instance (values another thread stored ahead of
  // the reading thread, which it does not reach).
  static void UnsetValues(DXSdaiAppInstance* instance);
  // The model owns arena from now on, and counts the changes made there.
  static void AdoptArena(DXSdaiModel* model, std::unique_ptr<KIVDXSdaiArena> arena);
};

// While it lives, the values this thread stores into instances of model
// (strings, binaries, selects, aggregates) are allocated in arena instead of
// the model's own arena.
class KIVDXSdaiStoreArenaScope {
 public:
  KIVDXSdaiStoreArenaScope(const DXSdaiModel* model, KIVDXSdaiArena* arena);
  ~KIVDXSdaiStoreArenaScope();
  KIVDXSdaiStoreArenaScope(const KIVDXSdaiStoreArenaScope&) = delete;
  KIVDXSdaiStoreArenaScope& operator=(const KIVDXSdaiStoreArenaScope&) = delete;
};

// Where this thread's stores go while a KIVDXSdaiStoreArenaScope lives.
// Pointers only: the library may be loaded into a process that has little
// static thread-local room left.
inline thread_local const DXSdaiModel* kivStoreModel __attribute__((tls_model("initial-exec"))) = nullptr;
inline thread_local KIVDXSdaiArena* kivStoreArena __attribute__((tls_model("initial-exec"))) = nullptr;

// The arena a store into an instance of model allocates from on this thread.
inline KIVDXSdaiArena& KIVDXSdaiStoreArena(DXSdaiModel* model) {
  KIVDXSdaiArena* own = kivStoreArena;
  return own && kivStoreModel == model ? *own : model->Arena();
}
