// Hash structures of the system services.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "dxsdmstep/platform/export.h"
#include "dxsdmstep/platform/sys/unicode_string.h"

// Text key to pointer. The first insertion of a key wins.
template <typename T>
class KIVHashDico {
 public:
  explicit KIVHashDico(int expected = 0) {
    if (expected > 0) map_.reserve(static_cast<size_t>(expected));
  }
  // Returns 0 when inserted, 1 when the key was already present.
  int Insert(const KIVUnicodeString& key, T* value) {
    return map_.emplace(key.ToUtf8(), value).second ? 0 : 1;
  }
  T* Locate(const KIVUnicodeString& key) const {
    auto it = map_.find(key.ToUtf8());
    return it == map_.end() ? nullptr : it->second;
  }
  int Size() const { return static_cast<int>(map_.size()); }

 private:
  std::unordered_map<std::string, T*> map_;
};

// Unsigned key to objects, with the caller's hash and compare functions.
// The table holds pointers; ApplyDelete releases them.
template <typename T>
class KIVHashTable {
 public:
  using HashFn = uint32_t (*)(const T*);
  using CompareFn = int (*)(const T*, const T*);

  KIVHashTable(int expected, HashFn hash, CompareFn compare) : hash_(hash), compare_(compare) {
    if (expected > 0) map_.reserve(static_cast<size_t>(expected));
  }
  // Returns 0 when inserted, 1 when an equal object was already present (not inserted).
  int Insert(T* item) {
    uint32_t key = hash_(item);
    auto range = map_.equal_range(key);
    for (auto it = range.first; it != range.second; ++it)
      if (compare_(it->second, item) == 0) return 1;
    map_.emplace(key, item);
    return 0;
  }
  // First object stored under key, or null.
  T* KeyLocate(uint32_t key) const {
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : it->second;
  }
  // The stored object equal to probe (compare function), or null: unlike
  // KeyLocate it looks past other objects that share probe's key.
  T* Locate(const T* probe) const {
    auto range = map_.equal_range(hash_(probe));
    for (auto it = range.first; it != range.second; ++it)
      if (compare_(it->second, probe) == 0) return it->second;
    return nullptr;
  }
  void ApplyDelete() {
    for (auto& kv : map_) delete kv.second;
    map_.clear();
  }
  int Size() const { return static_cast<int>(map_.size()); }

 private:
  HashFn hash_;
  CompareFn compare_;
  std::unordered_multimap<uint32_t, T*> map_;
};
