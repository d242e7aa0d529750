// Models, their contents and application instances.
#pragma once

#include <climits>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "dxsdmstep/platform/export.h"
#include "dxsdmstep/platform/sdai/aggregate.h"
#include "dxsdmstep/platform/sdai/arena.h"
#include "dxsdmstep/platform/sdai/dictionary.h"
#include "dxsdmstep/platform/sdai/values.h"

class DXSdaiModel;
class DXSdaiModelVisitor;
class KIVDXSdaiReverseIndex;

// An instance of an entity. Its attribute values live inline after the
// object: one eight-byte slot per attribute of the entity's slot layout
// (DXSdaiEntity::SlotAttributes), then one tag byte per slot.
class DXSDMSTEP_API DXSdaiAppInstance {
 public:
  DXSdaiEntity* GetEntity() const { return entity_; }
  DXSdaiEntity* GetInstanceType() const { return entity_; }
  int GetId() const { return id_; }
  // Gives the instance another number; false (and error code 25) when
  // another instance of the model has it.
  bool SetId(int id);
  // The reader's numbering: the read keeps its own map of numbers and
  // reports a number given twice, so the number is taken as it is.
  void TakeFileNumber(int id);
  DXSdaiModel* Model() const { return model_; }
  // The instance name: "#" and the identifier.
  DXSdaiString Name() const;

  int SlotCount() const { return static_cast<int>(nslots_); }
  uint8_t SlotTag(int slot) const { return tags()[slot]; }
  DXSdaiSlot SlotValue(int slot) const { return slots()[slot]; }

  // The attribute-put operation: stores value into attr (a copy; strings,
  // binaries, selects and aggregates are copied into the model). False when
  // attr is not an attribute of the instance.
  bool PutAttr(const DXSdaiAttr* attr, const DXSdaiPrimitiveH& value);
  // Stores a value of the given type code (references).
  bool PutAttr(const DXSdaiAttr* attr, int typeCode, const DXSdaiPrimitiveH& value);
  bool PutSlot(int slot, const DXSdaiPrimitiveH& value);
  // A view of the stored value; no value when unset. For an INVERSE
  // attribute, the instances that refer to this one through the inverse's
  // FOR attribute: an instance, or an aggregate of them (a view valid until
  // the model changes); no value when none does.
  DXSdaiPrimitiveH GetAttr(const DXSdaiAttr* attr) const;
  bool TestAttr(const DXSdaiAttr* attr) const;
  void UnsetAttr(const DXSdaiAttr* attr);
  // Creates the attribute's aggregate value, owned by the model, stores it
  // and returns it; null when attr has no aggregate domain.
  DXSdaiAggrInstance* CreateAggr(const DXSdaiAttr* attr);

 private:
  friend class DXSdaiEntity;
  friend class DXSdaiModelContents;
  friend class KIVDXSdaiWorkerStore;
  DXSdaiAppInstance(DXSdaiEntity* e, DXSdaiModel* m, int id, uint32_t n) : entity_(e), model_(m), id_(id), nslots_(n) {}
  DXSdaiSlot* slots() const { return reinterpret_cast<DXSdaiSlot*>(const_cast<DXSdaiAppInstance*>(this) + 1); }
  uint8_t* tags() const { return reinterpret_cast<uint8_t*>(slots() + nslots_); }

  DXSdaiEntity* entity_;
  DXSdaiModel* model_;
  int32_t id_;
  uint32_t nslots_;
};

// The instances of one entity in a model.
class DXSDMSTEP_API DXSdaiEntityExtents {
 public:
  explicit DXSdaiEntityExtents(const DXSdaiEntity* e) : entity_(e) {}
  const DXSdaiEntity* Entity() const { return entity_; }
  const std::vector<DXSdaiAppInstance*>& Instances() const { return instances_; }
  int GetMemberCount() const { return static_cast<int>(instances_.size()); }

 private:
  friend class DXSdaiModelContents;
  const DXSdaiEntity* entity_;
  std::vector<DXSdaiAppInstance*> instances_;
};

// The identifiers of a model's instances.
class DXSDMSTEP_API KIVDXSdaiIdentifiers {
 public:
  virtual ~KIVDXSdaiIdentifiers() = default;
  // Takes id as in use: later instances get larger identifiers.
  virtual void TakeHighestIdentifier(int id) { if (id > highest_) highest_ = id; }
  // The largest identifier is given again rather than overflowing: a file
  // may number an instance 2147483647.
  int Next() { return highest_ < INT_MAX ? ++highest_ : highest_; }
  int Highest() const { return highest_; }

 private:
  int highest_ = 0;
};

class DXSDMSTEP_API DXSdaiModelContents {
 public:
  explicit DXSdaiModelContents(DXSdaiModel* model) : model_(model) {}
  bool TestInstances() const { return !instances_.empty(); }
  // Every application instance in the order of creation.
  const std::vector<DXSdaiAppInstance*>& Instances() const { return instances_; }
  int InstanceCount() const { return static_cast<int>(instances_.size()); }
  KIVDXSdaiIdentifiers* Identifiers() { return &ids_; }
  // The extent of an entity (built on demand); null when it has no instance.
  const DXSdaiEntityExtents* Extent(const DXSdaiEntity* e) const;
  // Every extent, in the order of the first instance of each entity.
  const std::vector<const DXSdaiEntityExtents*>& Extents() const;
  // The instance numbered id, or null. The table of numbers is made on
  // first use and kept up to date after that.
  DXSdaiAppInstance* FindById(int id) const;

 private:
  friend class DXSdaiEntity;
  friend class DXSdaiAppInstance;
  friend class KIVDXSdaiWorkerStore;
  void BuildExtents() const;
  void CatchUpIds() const;

  DXSdaiModel* model_;
  std::vector<DXSdaiAppInstance*> instances_;
  KIVDXSdaiIdentifiers ids_;
  mutable bool extents_valid_ = false;
  mutable std::unordered_map<const DXSdaiEntity*, std::unique_ptr<DXSdaiEntityExtents>> extents_;
  mutable std::vector<const DXSdaiEntityExtents*> extent_order_;
  // Numbers of the first by_id_count_ instances; stale after the reader
  // renumbered an instance.
  mutable std::unordered_map<int, DXSdaiAppInstance*> by_id_;
  mutable size_t by_id_count_ = 0;
  mutable bool by_id_stale_ = false;
};

// Which implementation serves a model; there is one.
enum DXImplType { DXImplDefault = 0 };
class DXSDMSTEP_API KIVDXImplSelector {
 public:
  DXImplType getChosenImpl() const { return DXImplDefault; }
};

class DXSDMSTEP_API DXSdaiModelVisitor {
 public:
  DXSdaiModelVisitor() = default;
  virtual ~DXSdaiModelVisitor() = default;
  // Called once for each extent before its instances (the runtime's own).
  virtual int VisitExtent(DXSdaiEntityExtents*) { return 1; }
  virtual int VisitInstance(DXSdaiAppInstance* instance) = 0;
};

class DXSDMSTEP_API DXSdaiModel {
 public:
  DXSdaiModel(const char* name, DXSdaiSchema* schema);
  ~DXSdaiModel();
  DXSdaiModel(const DXSdaiModel&) = delete;
  DXSdaiModel& operator=(const DXSdaiModel&) = delete;

  const DXSdaiString& Name() const { return name_; }
  DXSdaiSchema* Underlying_schema() const { return schema_; }
  // The name of the underlying schema (the null string without schema).
  const DXSdaiString& SchemaName() const;
  // Null when the schema has no such entity (any case).
  DXSdaiEntity* GetEntityDefinition(const char* name) const;
  DXSdaiEntity* GetEntityDefinition(const DXSdaiString& name) const { return GetEntityDefinition(name.c_str()); }

  // True when the model holds instances.
  bool TestContents() const { return contents_.TestInstances(); }
  DXSdaiModelContents* Contents() { return &contents_; }
  const DXSdaiModelContents* Contents() const { return &contents_; }
  // Visits every application instance once, in the order of creation.
  void acceptModelVisitor(DXSdaiModelVisitor* visitor);

  KIVDXImplSelector* ImplSelector() { return &selector_; }
  // At most max instances; creating one more fails with error code 39.
  void SetMaxInstances(size_t max) { max_instances_ = max; }
  size_t MaxInstances() const { return max_instances_; }

  KIVDXSdaiArena& Arena() { return arena_; }
  // Bytes the model holds: arenas and instance list.
  size_t MemoryBytes() const;

  // Counts the changes of the model: an instance created, renumbered, a
  // value stored or unset at any depth. Equal counts mean equal contents.
  uint64_t Changes() const { return arena_.Changes(); }
  void NoteChange() { arena_.NoteChange(); }
  // Every reference between the model's instances, made on first use (one
  // pass over the model) and made again after the model changed. The model
  // owns it; it is not safe to ask for it from two threads at once.
  const KIVDXSdaiReverseIndex& ReverseIndex() const;
  // What the host API works out over the model and keeps while the model
  // is unchanged (derived attribute values); the API layer owns what it
  // holds. Not safe to use from two threads at once, like ReverseIndex.
  std::shared_ptr<void>& ApiCache() const { return api_cache_; }

 private:
  friend class DXSdaiEntity;
  friend class KIVDXSdaiWorkerStore;
  DXSdaiString name_;
  DXSdaiSchema* schema_;
  DXSdaiModelContents contents_;
  KIVDXImplSelector selector_;
  size_t max_instances_ = SIZE_MAX;
  KIVDXSdaiArena arena_{64 * 1024, 4 << 20};
  // Arenas that other threads filled for this model (a read on several
  // threads); their values live as long as the model.
  std::vector<std::unique_ptr<KIVDXSdaiArena>> adopted_;
  mutable std::unique_ptr<KIVDXSdaiReverseIndex> reverse_;
  mutable uint64_t reverse_changes_ = 0;
  mutable std::shared_ptr<void> api_cache_;
};
