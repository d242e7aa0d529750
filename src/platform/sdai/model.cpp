/*
 * Stores the attribute values of application instances and answers lookups over a model's
 * instances. Values reach an instance's slot and tag arrays through PutSlot or CreateAggr, and a
 * tag of 0 marks an unset slot whatever bits the slot still holds. Extents, the number table and
 * the reverse index are caches derived from the instance list and built on demand, so a const
 * lookup may still write. Changes made within a model are counted, and ReverseIndex compares that
 * count with the one it was built at to decide whether to rebuild.
 */
#include "platform/sdai/model.h"

#include <atomic>

#include "platform/sdai/error.h"
#include "platform/sdai/model_lifetime.h"

#include <charconv>

#include "platform/sdai/error.h"
#include "platform/sdai/reverse_index.h"
#include "platform/sdai/storage.h"
#include "platform/sdai/worker_store.h"

// --- instances ---

bool DXSdaiAppInstance::SetId(int id) {
  if (id == id_) return true;
  if (!model_) {
    id_ = id;
    return true;
  }
  DXSdaiModelContents& contents = *model_->Contents();
  // FindById first brings the number table up to date, so the erase and insert below work on
  // current entries.
  DXSdaiAppInstance* holder = contents.FindById(id);
  if (holder && holder != this) {
    DXSdaiErrorEvent::Raise(sdaiIX_NVLD, "Another instance of the model has this number");
    return false;
  }
  // After TakeFileNumber two instances may share a number and the table then names the later one.
  // If both have 7 and the earlier is renumbered, the entry for 7 belongs to the other and must
  // stay.
  auto old = contents.by_id_.find(id_);
  if (old != contents.by_id_.end() && old->second == this) contents.by_id_.erase(old);
  contents.by_id_[id] = this;
  id_ = id;
  contents.Identifiers()->TakeHighestIdentifier(id);
  model_->NoteChange();
  return true;
}

void DXSdaiAppInstance::TakeFileNumber(int id) {
  id_ = id;
  if (!model_) return;
  DXSdaiModelContents& contents = *model_->Contents();
  contents.Identifiers()->TakeHighestIdentifier(id);
  // With nothing entered yet there is nothing to discard: the first CatchUpIds will read the new
  // number anyway.
  if (contents.by_id_count_ != 0) contents.by_id_stale_ = true;
  model_->NoteChange();
}

DXSdaiString DXSdaiAppInstance::Name() const {
  // The longest result, "#-2147483648", takes 12 characters; no terminator is written, so the
  // length is passed along.
  char buf[16];
  buf[0] = '#';
  auto r = std::to_chars(buf + 1, buf + sizeof buf, id_);
  return DXSdaiString(buf, static_cast<size_t>(r.ptr - buf));
}

bool DXSdaiAppInstance::PutSlot(int slot, const DXSdaiPrimitiveH& value) {
  // Also catches the negative slot that SlotOf gives for an attribute the entity does not store.
  if (slot < 0 || static_cast<uint32_t>(slot) >= nslots_) {
    DXSdaiErrorEvent::Raise(sdaiAT_NDEF, "Attribute not defined for the instance");
    return false;
  }
  if (!value.exists()) {
    tags()[slot] = 0;
    // Counted where this thread's stores go (a worker of a read counts in
    // its own arena, which the model takes over).
    KIVDXSdaiStoreArena(model_).NoteChange();
    return true;
  }
  KIVDXSdaiArena& arena = KIVDXSdaiStoreArena(model_);
  arena.NoteChange();
  slots()[slot] = KIVDXSdaiStoreValue(arena, value, &tags()[slot]);
  return true;
}

bool DXSdaiAppInstance::PutAttr(const DXSdaiAttr* attr, const DXSdaiPrimitiveH& value) {
  return PutSlot(entity_->SlotOf(attr), value);
}

bool DXSdaiAppInstance::PutAttr(const DXSdaiAttr* attr, int, const DXSdaiPrimitiveH& value) {
  return PutSlot(entity_->SlotOf(attr), value);
}

DXSdaiPrimitiveH DXSdaiAppInstance::GetAttr(const DXSdaiAttr* attr) const {
  int s = entity_->SlotOf(attr);
  if (s < 0) {
    // An inverse attribute has no slot; its value is worked out from the references other
    // instances hold, which takes a model.
    if (attr && attr->AttrKind() == DXSdaiAttr::kInverse && model_) return model_->ReverseIndex().InverseValue(*this, attr);
    return DXSdaiPrimitiveH();
  }
  return DXSdaiPrimitiveH::FromSlot(tags()[s], slots()[s]);
}

// False for an attribute without a slot, even an inverse one for which GetAttr finds a value.
bool DXSdaiAppInstance::TestAttr(const DXSdaiAttr* attr) const {
  int s = entity_->SlotOf(attr);
  return s >= 0 && tags()[s] != 0;
}

void DXSdaiAppInstance::UnsetAttr(const DXSdaiAttr* attr) {
  int s = entity_->SlotOf(attr);
  if (s < 0) return;
  tags()[s] = 0;
  if (model_) model_->NoteChange();
}

namespace {
int ElementKindOf(const DXSdaiBaseTypeH& element) {
  int code = element.Type();
  // A select element may hold values of different types, so 0 is passed instead of one type code.
  if (code == sdaiSELECT) return 0;
  return code;
}
}  // namespace

DXSdaiAggrInstance* DXSdaiAppInstance::CreateAggr(const DXSdaiAttr* attr) {
  int s = entity_->SlotOf(attr);
  if (s < 0) {
    DXSdaiErrorEvent::Raise(sdaiAT_NDEF, "Attribute not defined for the instance");
    return nullptr;
  }
  const DXSdaiBaseType* final = entity_->DomainOf(attr).FinalType().get();
  const DXSdaiAggrType* type = final ? final->AsAggregate() : nullptr;
  if (!type) {
    DXSdaiErrorEvent::Raise(sdaiVT_NVLD, "The attribute is not of an aggregate type");
    return nullptr;
  }
  int count = 0;
  // Only an array with a known upper bound starts with its members in place: [1:3] gives 3 - 1 + 1
  // = 3. The sum is done in long long because extreme bounds would overflow int; an empty range or
  // more than 1048576 members leaves count at 0.
  if (type->AggrKind() == DXSdaiAggrType::kArray && type->Upper() != kDXSdaiUnboundedUpper) {
    long long n = static_cast<long long>(type->Upper()) - type->Lower() + 1;
    if (n > 0 && n <= (1 << 20)) count = static_cast<int>(n);
  }
  KIVDXSdaiArena& arena = KIVDXSdaiStoreArena(model_);
  auto* aggr = arena.New<DXSdaiAggrInstance>(static_cast<DXSdaiAggrInstance::Kind>(type->AggrKind()),
                                             ElementKindOf(type->Element_type()), type->Lower(), count, &arena);
  // For an aggregate of aggregates, the outer one is told the kind and element code of its inner
  // ones.
  const DXSdaiBaseType* elemFinal = type->Element_type().FinalType().get();
  if (const DXSdaiAggrType* inner = elemFinal ? elemFinal->AsAggregate() : nullptr)
    aggr->SetNestedDefaults(static_cast<DXSdaiAggrInstance::Kind>(inner->AggrKind()), ElementKindOf(inner->Element_type()));
  DXSdaiSlot v;
  v.p = aggr;
  slots()[s] = v;
  tags()[s] = sdaiAGGR;
  arena.NoteChange();
  return aggr;
}

// --- contents ---

void DXSdaiModelContents::BuildExtents() const {
  extents_.clear();
  extent_order_.clear();
  for (DXSdaiAppInstance* inst : instances_) {
    auto& slot = extents_[inst->GetEntity()];
    if (!slot) {
      slot = std::make_unique<DXSdaiEntityExtents>(inst->GetEntity());
      // The map owns each extent through a unique_ptr, so this pointer stays good when the map
      // rehashes.
      extent_order_.push_back(slot.get());
    }
    slot->instances_.push_back(inst);
  }
  extents_valid_ = true;
}

const DXSdaiEntityExtents* DXSdaiModelContents::Extent(const DXSdaiEntity* e) const {
  if (!extents_valid_) BuildExtents();
  auto it = extents_.find(e);
  return it == extents_.end() ? nullptr : it->second.get();
}

const std::vector<const DXSdaiEntityExtents*>& DXSdaiModelContents::Extents() const {
  if (!extents_valid_) BuildExtents();
  return extent_order_;
}

// Enters only the instances added since the last call: with 5 entered and 8 in the list, indexes 5
// to 7 are read. A stale table is refilled from the start, since any entry may carry an old
// number. by_id_count_ counts instances, not entries, because duplicates share an entry.
void DXSdaiModelContents::CatchUpIds() const {
  if (by_id_stale_) {
    by_id_.clear();
    by_id_count_ = 0;
    by_id_stale_ = false;
  }
  if (by_id_count_ == instances_.size()) return;
  if (by_id_count_ == 0) by_id_.reserve(instances_.size());
  for (size_t i = by_id_count_; i < instances_.size(); ++i) by_id_[instances_[i]->GetId()] = instances_[i];
  by_id_count_ = instances_.size();
}

DXSdaiAppInstance* DXSdaiModelContents::FindById(int id) const {
  CatchUpIds();
  auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : it->second;
}

// --- models ---

DXSdaiModel::DXSdaiModel(const char* name, DXSdaiSchema* schema) : name_(name ? name : ""), schema_(schema), contents_(this) {}

namespace {
// Atomic, so that it can be set on one thread while a model is destroyed on another.
std::atomic<DXSdaiModelGoneObserver> modelGoneObserver{nullptr};
}  // namespace

void DXSdaiSetModelGoneObserver(DXSdaiModelGoneObserver observer) { modelGoneObserver = observer; }

DXSdaiModel::~DXSdaiModel() {
  // A read of this model may be running (the host deletes the model from
  // the report callback): the reader must hear of it before the contents go.
  if (DXSdaiModelGoneObserver observer = modelGoneObserver.load()) {
    // The guard covers just the observer call. Members are destroyed after the destructor body, so
    // the observer still finds the model whole.
    DXSdaiTRSGuard guard;
    observer(this);
  }
}

const KIVDXSdaiReverseIndex& DXSdaiModel::ReverseIndex() const {
  if (!reverse_ || reverse_changes_ != Changes()) {
    // Frees the old index before building its successor, so both are not held at once; a reference
    // returned earlier is dead from here on.
    reverse_.reset();
    reverse_ = std::make_unique<KIVDXSdaiReverseIndex>(*this);
    reverse_changes_ = Changes();
  }
  return *reverse_;
}

const DXSdaiString& DXSdaiModel::SchemaName() const {
  // Returns a reference, hence a static null string rather than a temporary.
  return schema_ ? schema_->Name() : KIVDXSdaiStaticGlobalData::TheNULL_DXSDAI_STRING();
}

DXSdaiEntity* DXSdaiModel::GetEntityDefinition(const char* name) const {
  return schema_ ? schema_->EntityDefinition(name) : nullptr;
}

void DXSdaiModel::acceptModelVisitor(DXSdaiModelVisitor* visitor) {
  if (!visitor) return;
  // Walks the live list, so a visitor must not add instances during the visit; the result of
  // VisitInstance is ignored.
  for (DXSdaiAppInstance* inst : contents_.Instances()) visitor->VisitInstance(inst);
}

// Counts reserved rather than used bytes, and leaves out the extents, the number table and the
// reverse index.
size_t DXSdaiModel::MemoryBytes() const {
  size_t bytes = arena_.Reserved() + contents_.Instances().capacity() * sizeof(void*);
  for (const auto& arena : adopted_) bytes += arena->Reserved();
  return bytes;
}
