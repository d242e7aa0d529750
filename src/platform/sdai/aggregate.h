// Aggregate values: ARRAY, LIST, BAG and SET of any element kind.
//
// Positions of every indexed operation count from 1 (the first member), for
// arrays too; Lower() gives an array's declared lower index. An aggregate
// owned by a model lives in the model's arena; a free-standing one (made with
// new) owns its storage and is released with DeleteAggr.
#pragma once

#include <cstdint>
#include <memory>

#include "dxsdmstep/platform/export.h"
#include "dxsdmstep/platform/sdai/arena.h"
#include "dxsdmstep/platform/sdai/dictionary.h"
#include "dxsdmstep/platform/sdai/primitive_type.h"
#include "dxsdmstep/platform/sdai/values.h"
#include "dxsdmstep/platform/sys/collections.h"

class DXSdaiIterInstance;

class DXSDMSTEP_API DXSdaiAggrInstance {
 public:
  enum Kind : uint8_t { kArray = 1, kList = 2, kBag = 3, kSet = 4 };
  // elementKind: a DXSdaiPrimitiveType code, or 0 for values of any kind.
  // Arrays get count unset positions; other kinds start empty.
  DXSdaiAggrInstance(Kind kind, int elementKind, int lower = 0, int count = 0);
  // A model-owned aggregate in arena.
  DXSdaiAggrInstance(Kind kind, int elementKind, int lower, int count, KIVDXSdaiArena* arena);
  DXSdaiAggrInstance(const DXSdaiAggrInstance& other);
  // Replaces the members by copies of other's.
  DXSdaiAggrInstance& operator=(const DXSdaiAggrInstance& other);
  virtual ~DXSdaiAggrInstance();

  static void DeleteAggr(DXSdaiAggrInstance* aggr);

  Kind AggrKind() const { return kind_; }
  // "ARRAY", "LIST", "BAG" or "SET".
  const char* GetAggrTypeName() const;
  static const char* GetAggrTypeName(const DXSdaiAggrInstance* a) { return a ? a->GetAggrTypeName() : ""; }
  int GetAggrElementsType() const { return elem_kind_; }
  int GetMemberCount() const { return static_cast<int>(size_); }
  int Lower() const { return lower_; }
  // The first position of the indexed operations.
  int GetIndexMin() const { return 1; }

  virtual void Empty();
  // Appends a copy of value (any kind; converted to the element kind when
  // the aggregate is typed and the value is of a compatible kind).
  void AddMember(const DXSdaiPrimitiveH& value);
  void AddMember(const DXSdaiString& value) { AddMember(DXSdaiPrimitiveH(value)); }
  void Append(const DXSdaiPrimitiveH& value) { AddMember(value); }
  void Append(const DXSdaiString& value) { AddMember(DXSdaiPrimitiveH(value)); }
  void AppendSlot(uint8_t tag, DXSdaiSlot slot);
  // Makes room for count more members, so that appending them allocates once.
  void ReserveMembers(int count) {
    if (count > 0) Reserve(size_ + static_cast<uint32_t>(count));
  }
  // The member at position as a string (null string when it is none).
  DXSdaiString GetString(int position) const;
  // Position from 1; a position past the end grows an array with unset members.
  void IndexedPut(int position, const DXSdaiPrimitiveH& value);
  bool IndexedTest(int position) const;
  DXSdaiPrimitiveH IndexedGet(int position) const;
  void IndexedUnset(int position);
  // A nested aggregate at the iterator's position (or appended when the
  // iterator is past the end); owned by this aggregate.
  DXSdaiAggrInstance* CreateNestedAggrInstance(DXSdaiIterInstance& at, Kind kind, int elementKind, int lower = 0, int count = 0);
  DXSdaiAggrInstance* CreateNestedAggrInstance(DXSdaiIterInstance& at);
  DXSdaiAggrInstance* IndexedCreateNestedAggrInstance(int position, Kind kind, int elementKind, int lower = 0, int count = 0);
  DXSdaiAggrInstance* IndexedCreateNestedAggrInstance(int position);

  // Raw members for the runtime's storage and writers.
  uint8_t TagAt(int i) const { return tags()[i]; }
  DXSdaiSlot SlotAt(int i) const { return data_[i]; }

  std::ostream& Dump(std::ostream& os) const;
  void Dump(KIVDXSdaiTextSink& sink) const;

  // Kind and element kind a nested aggregate gets when none is given.
  void SetNestedDefaults(Kind kind, int elementKind) { nested_kind_ = kind; nested_elem_ = static_cast<uint8_t>(elementKind); }

 protected:
  KIVDXSdaiArena* Arena();
  // Counts a store in the arena the members live in (see KIVDXSdaiArena::Changes).
  void NoteChange();
  uint8_t* tags() const { return reinterpret_cast<uint8_t*>(data_ + cap_); }
  void Reserve(uint32_t cap);
  void StoreAt(uint32_t i, const DXSdaiPrimitiveH& value);

  DXSdaiSlot* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t cap_ = 0;
  int32_t lower_ = 0;
  Kind kind_;
  uint8_t elem_kind_;
  Kind nested_kind_ = kList;
  uint8_t nested_elem_ = 0;
  KIVDXSdaiArena* arena_ = nullptr;   // where members live
  bool owns_arena_ = false;
};

// Adds every entry of list to aggregate in order (null entries skipped).
DXSDMSTEP_API void DXSdaiAggrAddMembers(const KIVListPtrDXSdaiPrimitiveH* list, DXSdaiAggrInstance* aggregate);

// Typed aggregate classes. LIST, BAG and SET are constructed with bounds
// (ignored but kept for the caller's form), ARRAY with (lower, count).
#define DXSDAI_DECLARE_AGGR(Class, KIND, ELEM)                                                     \
  class DXSDMSTEP_API Class : public DXSdaiAggrInstance {                                           \
   public:                                                                                          \
    Class(int a = 0, int b = 0) : DXSdaiAggrInstance(KIND, ELEM, (KIND) == kArray ? a : 0, (KIND) == kArray ? b : 0) {} \
    Class(const Class& o) = default;                                                                \
    Class& operator=(const Class& o) { DXSdaiAggrInstance::operator=(o); return *this; }            \
  };

#define DXSDAI_DECLARE_AGGR_FAMILY(Elem, ELEM)                                          \
  DXSDAI_DECLARE_AGGR(DXSdaiArrayClassOf##Elem, DXSdaiAggrInstance::kArray, ELEM)        \
  DXSDAI_DECLARE_AGGR(DXSdaiListClassOf##Elem, DXSdaiAggrInstance::kList, ELEM)          \
  DXSDAI_DECLARE_AGGR(DXSdaiBagClassOf##Elem, DXSdaiAggrInstance::kBag, ELEM)            \
  DXSDAI_DECLARE_AGGR(DXSdaiSetClassOf##Elem, DXSdaiAggrInstance::kSet, ELEM)

DXSDAI_DECLARE_AGGR_FAMILY(DXSdaiPrimitiveH, 0)
DXSDAI_DECLARE_AGGR_FAMILY(DXSdaiInteger, sdaiINTEGER)
DXSDAI_DECLARE_AGGR_FAMILY(DXSdaiReal, sdaiREAL)
DXSDAI_DECLARE_AGGR_FAMILY(DXSdaiBoolean, sdaiBOOLEAN)
DXSDAI_DECLARE_AGGR_FAMILY(DXSdaiLogical, sdaiLOGICAL)
DXSDAI_DECLARE_AGGR_FAMILY(DXSdaiString, sdaiSTRING)
DXSDAI_DECLARE_AGGR_FAMILY(DXSdaiBinary, sdaiBINARY)
DXSDAI_DECLARE_AGGR_FAMILY(DXSdaiEnum, sdaiENUMERATION)
DXSDAI_DECLARE_AGGR_FAMILY(DXSdaiEntityInstanceH, sdaiINSTANCE)
DXSDAI_DECLARE_AGGR_FAMILY(DXSdaiAggrInstanceH, sdaiAGGR)

// Lists used by the runtime's interfaces with their typed operations.
using DXSdaiOrderedCollectionClassOfDXSdaiInteger = DXSdaiAggrInstance;
using DXSdaiOrderedCollectionClassOfDXSdaiAggrInstanceH = DXSdaiAggrInstance;

// A set of defined types (select alternatives), not a stored value.
class DXSDMSTEP_API DXSdaiSetClassOfDXSdaiDefinedTypeH : public DXSdaiAggrInstance {
 public:
  DXSdaiSetClassOfDXSdaiDefinedTypeH(int = 0, int = 0) : DXSdaiAggrInstance(kSet, 0) {}
  void Add(const DXSdaiDefinedType* t);
  const DXSdaiDefinedType* Get(int position) const;
};

// An iterator over one aggregate. Position 0 is before the first member.
class DXSDMSTEP_API DXSdaiIterInstance {
 public:
  DXSdaiIterInstance() = default;
  explicit DXSdaiIterInstance(DXSdaiAggrInstance* subject) : subject_(subject) {}
  void Subject(DXSdaiAggrInstance* subject) { subject_ = subject; pos_ = 0; }
  DXSdaiAggrInstance* Subject() const { return subject_; }
  void Beginning() { pos_ = 0; }
  // Moves to the next member; false past the end.
  bool Next() {
    if (!subject_ || pos_ >= subject_->GetMemberCount()) { pos_ = subject_ ? subject_->GetMemberCount() + 1 : 0; return false; }
    ++pos_;
    return true;
  }
  // 1-based position of the current member; 0 before the first.
  int Position() const { return pos_; }
  void Position(int p) { pos_ = p; }
  DXSdaiPrimitiveH GetCurrentValue() const { return subject_ ? subject_->IndexedGet(pos_) : DXSdaiPrimitiveH(); }

 private:
  DXSdaiAggrInstance* subject_ = nullptr;
  int pos_ = 0;
};
