/*
 * Stores the members of an aggregate in one block: an array of slots followed by one tag byte for
 * each, where tag 0 means unset. Numbers and instances sit in the slot itself, while strings,
 * binaries, selects and nested aggregates are stored through the arena. A free-standing aggregate
 * allocates its block with malloc and makes its own arena when first needed; a model-owned one
 * takes both from the arena it was given. Changes to members also go to NoteChange(), which lets
 * indexes over a model see that they are out of date.
 */
#include "platform/sdai/aggregate.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/sdai/storage.h"
#include "platform/sdai/text_sink.h"

DXSdaiAggrInstance::DXSdaiAggrInstance(Kind kind, int elementKind, int lower, int count)
    : lower_(lower), kind_(kind), elem_kind_(static_cast<uint8_t>(elementKind)), owns_arena_(true) {
  if (kind == kArray && count > 0) {
    Reserve(static_cast<uint32_t>(count));
    // Clearing the tags is enough to make the positions unset; the slots stay uninitialised, so a
    // tag must be looked at before its slot.
    std::memset(tags(), 0, static_cast<size_t>(count));
    size_ = static_cast<uint32_t>(count);
  }
}

DXSdaiAggrInstance::DXSdaiAggrInstance(Kind kind, int elementKind, int lower, int count, KIVDXSdaiArena* arena)
    : lower_(lower), kind_(kind), elem_kind_(static_cast<uint8_t>(elementKind)), arena_(arena), owns_arena_(false) {
  if (kind == kArray && count > 0) {
    Reserve(static_cast<uint32_t>(count));
    std::memset(tags(), 0, static_cast<size_t>(count));
    size_ = static_cast<uint32_t>(count);
  }
}

DXSdaiAggrInstance::DXSdaiAggrInstance(const DXSdaiAggrInstance& o)
    : lower_(o.lower_), kind_(o.kind_), elem_kind_(o.elem_kind_), nested_kind_(o.nested_kind_),
      nested_elem_(o.nested_elem_), owns_arena_(true) {
  // A copy that cannot be finished (memory running out) releases what it
  // took: the destructor does not run for it.
  try {
    *this = o;
  } catch (...) {
    std::free(data_);
    delete arena_;
    throw;
  }
}

DXSdaiAggrInstance& DXSdaiAggrInstance::operator=(const DXSdaiAggrInstance& o) {
  // Without this test, setting size_ to 0 below would lose the members of an aggregate assigned to
  // itself.
  if (this == &o) return *this;
  NoteChange();
  // With no members counted, Reserve() does not carry the old ones into a larger block, and a copy
  // that fails half way leaves the aggregate empty rather than half filled.
  size_ = 0;
  kind_ = o.kind_;
  elem_kind_ = o.elem_kind_;
  lower_ = o.lower_;
  nested_kind_ = o.nested_kind_;
  nested_elem_ = o.nested_elem_;
  Reserve(o.size_);
  for (uint32_t i = 0; i < o.size_; ++i) {
    uint8_t t = o.tags()[i];
    if (t == 0) {
      tags()[i] = 0;
      data_[i].i = 0;
    } else if (t > sdaiAGGR) {
      // Tags above sdaiAGGR mark raw pointers, which are copied as they are.
      tags()[i] = t;
      data_[i] = o.data_[i];
    } else {
      // Stored anew through this aggregate's own arena, since the source's arena may be released
      // first.
      data_[i] = KIVDXSdaiStoreValue(*Arena(), DXSdaiPrimitiveH::FromSlot(t, o.data_[i]), &tags()[i]);
    }
  }
  size_ = o.size_;
  return *this;
}

DXSdaiAggrInstance::~DXSdaiAggrInstance() {
  // In a model-owned aggregate the block is part of the model's arena and goes when that arena
  // does.
  if (owns_arena_) {
    std::free(data_);
    delete arena_;
  }
}

void DXSdaiAggrInstance::DeleteAggr(DXSdaiAggrInstance* aggr) {
  if (!aggr) return;
  // A model-owned aggregate was not made with new, so it can be emptied but not deleted.
  if (aggr->owns_arena_) delete aggr;
  else aggr->Empty();
}

// The two kind enumerations share their values.
static_assert(static_cast<int>(DXSdaiAggrInstance::kSet) == static_cast<int>(DXSdaiAggrType::kSet),
              "aggregate kinds agree");

const char* DXSdaiAggrInstance::GetAggrTypeName() const {
  return DXSdaiAggrKindName(static_cast<int>(kind_));
}

KIVDXSdaiArena* DXSdaiAggrInstance::Arena() {
  if (!arena_ && owns_arena_) arena_ = new KIVDXSdaiArena(256, 64 * 1024);
  return arena_;
}

// Makes room for cap members and never shrinks. Appending one by one from empty gives the
// capacities 1, 2, 4 and 8; asking an empty aggregate for 10 takes exactly 10, and the next append
// doubles that to 20. Asking it for 100 doubles from 4 up to 128. If doubling would overflow, cap
// itself is taken.
void DXSdaiAggrInstance::Reserve(uint32_t cap) {
  if (cap <= cap_) return;
  uint32_t newCap = cap_ ? cap_ : 4;
  while (newCap < cap) newCap = newCap * 2 > newCap ? newCap * 2 : cap;
  if (cap_ == 0 && cap <= 64) newCap = cap;  // exact for small fills
  const size_t bytes = newCap * sizeof(DXSdaiSlot) + newCap;
  DXSdaiSlot* fresh;
  if (owns_arena_) {
    fresh = static_cast<DXSdaiSlot*>(std::malloc(bytes));
    if (!fresh) throw std::bad_alloc();
  } else {
    fresh = static_cast<DXSdaiSlot*>(arena_->Allocate(bytes, 8));
  }
  if (size_) {
    std::memcpy(fresh, data_, size_ * sizeof(DXSdaiSlot));
    // tags() finds the old tags by way of cap_, so they must be copied before cap_ changes.
    std::memcpy(reinterpret_cast<uint8_t*>(fresh + newCap), tags(), size_);
  }
  if (owns_arena_) std::free(data_);
  data_ = fresh;
  cap_ = newCap;
}

// Keeps the block for reuse. Values stored in the arena stay there until the arena is released.
void DXSdaiAggrInstance::Empty() {
  size_ = 0;
  NoteChange();
}

void DXSdaiAggrInstance::NoteChange() {
  if (arena_) arena_->NoteChange();
}

// The caller must have reserved room for index i. The size is left alone, so the callers update it
// themselves.
void DXSdaiAggrInstance::StoreAt(uint32_t i, const DXSdaiPrimitiveH& value) {
  NoteChange();
  switch (value.Tag()) {
    case 0:
      tags()[i] = 0;
      data_[i].i = 0;
      return;
    case sdaiSTRING:
    case sdaiBINARY:
    case sdaiSELECT:
    case sdaiAGGR:
      data_[i] = KIVDXSdaiStoreValue(*Arena(), value, &tags()[i]);
      return;
    default:
      // Numbers, logicals, enumeration items and instances live in the slot.
      tags()[i] = value.Tag();
      data_[i] = value.Slot();
      return;
  }
}

void DXSdaiAggrInstance::AddMember(const DXSdaiPrimitiveH& value) {
  if (size_ == cap_) Reserve(size_ + 1);
  // Stored before size_ is raised, so a store that throws leaves the member count as it was.
  StoreAt(size_, value);
  ++size_;
}

// Takes the slot without copying what it points to, so that memory must outlive the aggregate.
void DXSdaiAggrInstance::AppendSlot(uint8_t tag, DXSdaiSlot slot) {
  if (size_ == cap_) Reserve(size_ + 1);
  NoteChange();
  tags()[size_] = tag;
  data_[size_] = slot;
  ++size_;
}

DXSdaiString DXSdaiAggrInstance::GetString(int position) const { return IndexedGet(position).GetString(); }

void DXSdaiAggrInstance::IndexedPut(int position, const DXSdaiPrimitiveH& value) {
  if (position < 1) return;
  uint32_t i = static_cast<uint32_t>(position - 1);
  // Putting at position 5 of a two-member aggregate gives i = 4: positions 3 to 5 are first made
  // unset and size_ becomes 5, then the value is stored at 5.
  if (i >= size_) {
    Reserve(i + 1);
    for (uint32_t k = size_; k <= i; ++k) {
      tags()[k] = 0;
      data_[k].i = 0;
    }
    size_ = i + 1;
  }
  StoreAt(i, value);
}

bool DXSdaiAggrInstance::IndexedTest(int position) const {
  if (position < 1 || static_cast<uint32_t>(position) > size_) return false;
  return tags()[position - 1] != 0;
}

DXSdaiPrimitiveH DXSdaiAggrInstance::IndexedGet(int position) const {
  if (position < 1 || static_cast<uint32_t>(position) > size_) return DXSdaiPrimitiveH();
  return DXSdaiPrimitiveH::FromSlot(tags()[position - 1], data_[position - 1]);
}

void DXSdaiAggrInstance::IndexedUnset(int position) {
  if (position < 1 || static_cast<uint32_t>(position) > size_) return;
  NoteChange();
  // The position itself remains, so the members after it keep their numbers.
  tags()[position - 1] = 0;
}

DXSdaiAggrInstance* DXSdaiAggrInstance::IndexedCreateNestedAggrInstance(int position, Kind kind, int elementKind,
                                                                       int lower, int count) {
  // A position below 1 means append: with three members the nested aggregate goes to 4. A member
  // already at the given position is replaced, not moved along.
  if (position < 1) position = static_cast<int>(size_) + 1;
  KIVDXSdaiArena* a = Arena();
  a->NoteChange();
  // The nested aggregate shares this arena, so its members are released together with the outer
  // ones.
  auto* nested = a->New<DXSdaiAggrInstance>(kind, elementKind, lower, count, a);
  DXSdaiSlot s;
  s.p = nested;
  uint32_t i = static_cast<uint32_t>(position - 1);
  if (i >= size_) {
    Reserve(i + 1);
    for (uint32_t k = size_; k <= i; ++k) tags()[k] = 0;
    size_ = i + 1;
  }
  tags()[i] = sdaiAGGR;
  data_[i] = s;
  return nested;
}

DXSdaiAggrInstance* DXSdaiAggrInstance::IndexedCreateNestedAggrInstance(int position) {
  return IndexedCreateNestedAggrInstance(position, nested_kind_, nested_elem_);
}

DXSdaiAggrInstance* DXSdaiAggrInstance::CreateNestedAggrInstance(DXSdaiIterInstance& at, Kind kind, int elementKind,
                                                                int lower, int count) {
  // The nested aggregate goes after the iterator's current member.
  return IndexedCreateNestedAggrInstance(at.Position() + 1, kind, elementKind, lower, count);
}

DXSdaiAggrInstance* DXSdaiAggrInstance::CreateNestedAggrInstance(DXSdaiIterInstance& at) {
  return CreateNestedAggrInstance(at, nested_kind_, nested_elem_);
}

std::ostream& DXSdaiAggrInstance::Dump(std::ostream& os) const {
  KIVDXSdaiTextSink sink(os);
  Dump(sink);
  return os;
}

void DXSdaiAggrInstance::Dump(KIVDXSdaiTextSink& sink) const {
  sink.Put('(');
  for (uint32_t i = 0; i < size_; ++i) {
    if (i) sink.Put(',');
    uint8_t t = tags()[i];
    if (t == 0 || t > sdaiAGGR) sink.Put('$');
    else DXSdaiPrimitiveH::DumpSlot(sink, t, data_[i]);
  }
  sink.Put(')');
}

void DXSdaiAggrAddMembers(const KIVListPtrDXSdaiPrimitiveH* list, DXSdaiAggrInstance* aggregate) {
  if (!list || !aggregate) return;
  int n = 0;
  // Counted first, so that room for the whole list is made in one allocation.
  for (DXSdaiPrimitiveH* v : *list) n += v != nullptr;
  aggregate->ReserveMembers(n);
  for (DXSdaiPrimitiveH* v : *list)
    if (v) aggregate->AddMember(*v);
}

namespace {
// Must stay above sdaiAGGR: assignment and Dump() recognise raw pointers by that.
constexpr uint8_t kPointerTag = 0xFE;  // a dictionary object, not a value
}

void DXSdaiSetClassOfDXSdaiDefinedTypeH::Add(const DXSdaiDefinedType* t) {
  // Types are compared by address, and one already in the set is not added again.
  for (uint32_t i = 0; i < size_; ++i)
    if (data_[i].p == t) return;
  DXSdaiSlot s;
  s.p = t;
  AppendSlot(kPointerTag, s);
}

const DXSdaiDefinedType* DXSdaiSetClassOfDXSdaiDefinedTypeH::Get(int position) const {
  if (position < 1 || static_cast<uint32_t>(position) > size_) return nullptr;
  return static_cast<const DXSdaiDefinedType*>(data_[position - 1].p);
}
