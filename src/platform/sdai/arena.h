// A bump allocator for values that live as long as their owner (a model or
// a free-standing aggregate). Nothing is freed one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "dxsdmstep/platform/export.h"

class DXSDMSTEP_API KIVDXSdaiArena {
 public:
  explicit KIVDXSdaiArena(size_t firstBlock = 4096, size_t maxBlock = 1 << 20)
      : next_block_(firstBlock), max_block_(maxBlock) {}
  ~KIVDXSdaiArena() {
    for (void* b : blocks_) std::free(b);
  }
  KIVDXSdaiArena(const KIVDXSdaiArena&) = delete;
  KIVDXSdaiArena& operator=(const KIVDXSdaiArena&) = delete;

  void* Allocate(size_t size, size_t align = 8) {
    uintptr_t p = (reinterpret_cast<uintptr_t>(cur_) + (align - 1)) & ~static_cast<uintptr_t>(align - 1);
    if (p + size > reinterpret_cast<uintptr_t>(end_) || cur_ == nullptr) return AllocateSlow(size, align);
    cur_ = reinterpret_cast<char*>(p + size);
    used_ += size;
    return reinterpret_cast<void*>(p);
  }
  template <typename T, typename... Args>
  T* New(Args&&... args) {
    return new (Allocate(sizeof(T), alignof(T))) T(static_cast<Args&&>(args)...);
  }
  // Bytes reserved from the system.
  size_t Reserved() const { return reserved_; }
  size_t Used() const { return used_; }
  // A count of the stores into the values that live here. Every value a
  // model holds, aggregates nested at any depth included, reaches the
  // model's arena, so this is the one signal that indexes over the model
  // compare to know they are out of date.
  void NoteChange() {
    if (forward_) forward_->NoteChange();
    else ++changes_;
  }
  uint64_t Changes() const { return forward_ ? forward_->Changes() : changes_; }
  // From now on the stores counted here count in owner's arena: the arena
  // was filled on another thread and its owner took it over.
  void ForwardChanges(KIVDXSdaiArena* owner) { forward_ = owner; }

 private:
  void* AllocateSlow(size_t size, size_t align) {
    size_t want = size + align;
    size_t block = next_block_;
    if (block < want) block = want;
    // Room for the block's entry first: a block that could not be entered
    // (memory running out) would never be freed.
    if (blocks_.size() == blocks_.capacity()) blocks_.reserve(blocks_.size() * 2 + 4);
    char* b = static_cast<char*>(std::malloc(block));
    if (!b) throw std::bad_alloc();
    blocks_.push_back(b);
    reserved_ += block;
    if (next_block_ < max_block_) next_block_ *= 2;
    cur_ = b;
    end_ = b + block;
    return Allocate(size, align);
  }

  char* cur_ = nullptr;
  char* end_ = nullptr;
  size_t next_block_;
  size_t max_block_;
  size_t reserved_ = 0;
  size_t used_ = 0;
  uint64_t changes_ = 0;
  KIVDXSdaiArena* forward_ = nullptr;
  std::vector<void*> blocks_;
};
