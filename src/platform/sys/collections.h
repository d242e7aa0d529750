// Collections of the system services. Positions count from 1.
#pragma once

#include <algorithm>
#include <cstddef>
#include <set>
#include <vector>

#include "dxsdmstep/platform/export.h"
#include "dxsdmstep/platform/sys/unicode_string.h"

// A collection of untyped pointers. Derived lists give it a type.
class DXSDMSTEP_API KIVRawCollPV {
 public:
  explicit KIVRawCollPV(int initialCapacity = 0) {
    if (initialCapacity > 0) items_.reserve(static_cast<size_t>(initialCapacity));
  }
  virtual ~KIVRawCollPV() = default;
  KIVRawCollPV(const KIVRawCollPV&) = default;
  KIVRawCollPV& operator=(const KIVRawCollPV&) = default;

  int Size() const { return static_cast<int>(items_.size()); }
  int size() const { return Size(); }
  int GetMemberCount() const { return Size(); }
  void AppendRaw(void* p) { items_.push_back(p); }
  // Stores p at position (from 1), growing the collection when needed.
  void InsertAtRaw(int position, void* p) {
    if (position < 1) return;
    if (static_cast<size_t>(position) > items_.size()) items_.resize(static_cast<size_t>(position), nullptr);
    items_[static_cast<size_t>(position) - 1] = p;
  }
  void* AtRaw(int position) const {
    if (position < 1 || static_cast<size_t>(position) > items_.size()) return nullptr;
    return items_[static_cast<size_t>(position) - 1];
  }
  // Position of p (from 1), or 0.
  int LocateRaw(const void* p) const {
    auto it = std::find(items_.begin(), items_.end(), p);
    return it == items_.end() ? 0 : static_cast<int>(it - items_.begin()) + 1;
  }
  void RemoveAll() { items_.clear(); }
  void Reserve(int n) { if (n > 0) items_.reserve(static_cast<size_t>(n)); }

 protected:
  std::vector<void*> items_;
};

// A list of pointers to T; it does not own them.
template <typename T>
class KIVListPtr : public KIVRawCollPV {
 public:
  using KIVRawCollPV::KIVRawCollPV;
  void Append(T* p) { AppendRaw(p); }
  void InsertAt(int position, T* p) { InsertAtRaw(position, p); }
  int Locate(const T* p) const { return LocateRaw(p); }
  T* operator[](int position) const { return static_cast<T*>(AtRaw(position)); }
  T* Get(int position) const { return static_cast<T*>(AtRaw(position)); }
  // Raw view for loops that want no bound checks.
  T* const* begin() const { return reinterpret_cast<T* const*>(items_.data()); }
  T* const* end() const { return reinterpret_cast<T* const*>(items_.data() + items_.size()); }
};

class DXSdaiAttr;
class DXSdaiEntity;
class DXSdaiPrimitiveH;
using KIVListPtrDXSdaiAttr = KIVListPtr<DXSdaiAttr>;
using KIVListPtrDXSdaiEntity = KIVListPtr<DXSdaiEntity>;
using KIVListPtrDXSdaiPrimitiveH = KIVListPtr<DXSdaiPrimitiveH>;

// A list of Unicode strings held by value.
class DXSDMSTEP_API KIVListValKIVUnicodeString {
 public:
  void Append(const KIVUnicodeString& s) { items_.push_back(s); }
  int Size() const { return static_cast<int>(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }
  // Position from 1; out-of-range positions give an empty string.
  const KIVUnicodeString& operator[](int position) const {
    static const KIVUnicodeString empty;
    if (position < 1 || static_cast<size_t>(position) > items_.size()) return empty;
    return items_[static_cast<size_t>(position) - 1];
  }
  // Removes the first element equal to s; true when one was removed.
  bool RemoveValue(const KIVUnicodeString& s) {
    auto it = std::find(items_.begin(), items_.end(), s);
    if (it == items_.end()) return false;
    items_.erase(it);
    return true;
  }
  void RemoveAll() { items_.clear(); }

 private:
  std::vector<KIVUnicodeString> items_;
};

// A set of Unicode strings held by value.
class DXSDMSTEP_API KIVSetValKIVUnicodeString {
 public:
  void Add(const KIVUnicodeString& s) { items_.insert(s); }
  // Non-zero when s is in the set.
  int Locate(const KIVUnicodeString& s) const { return items_.count(s) ? 1 : 0; }
  int Size() const { return static_cast<int>(items_.size()); }
  void RemoveAll() { items_.clear(); }

 private:
  std::set<KIVUnicodeString> items_;
};
