// Instance creation (first pass) and instance selection (second pass).
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/sdai/worker_store.h"
#include "reader/data_actions.h"
#include "reader/data_internal.h"
#include "reader/parameter_order.h"
#include "reader/report_listener.h"
#include "reader/reporter_internal.h"
#include "reader/step_read_context.h"
#include "reader/thread_state.h"
#include "shortnames/short_names.h"

namespace {


// After an instance was created or selected: code 39 asks the reader to stop
// before the next simple record; any other code is an error of its own.
void CheckInstanceError() {
  int code = DXSdaiErrorEvent::ErrorQuery();
  if (code == 0 && ReadContext().sdaiErrorCode == 0) return;
  StepReadContext& ctx = ReadContext();
  ctx.sdaiErrorCode = code;
  if (code == sdaiMX_STOP) ctx.sdaiStopPending = 1;
  else if (code != 0) KIVDXSDMStepPrintError(DXSDAI_ERROR_MSG, nullptr);
}

DXSdaiEntity* LookUpEntity(const char* name) {
  StepReadContext& ctx = ReadContext();
  DXSdaiEntity* e = ctx.model ? ctx.model->GetEntityDefinition(name) : nullptr;
  if (!e && ctx.shortNames) e = ctx.shortNames->GetFromShorty(DXSdaiString(name));
  return e;
}

// Names already resolved in this read, as written in the file, so that
// records of alternating entities do not look their names up again: a
// direct-mapped table, a slot per cheap hash of the name. Only found
// entities are kept: a name that failed may resolve later (a complex entity
// added meanwhile), and what was found stays found.
class ResolvedNames {
 public:
  DXSdaiEntity* Resolve(const char* name) {
    StepReadContext& ctx = ReadContext();
    if (ctx.model != model_ || ctx.shortNames != shortNames_) {
      Clear();
      model_ = ctx.model;
      shortNames_ = ctx.shortNames;
    }
    const size_t length = std::strlen(name);
    Slot& slot = slots_[SlotIndex(name, length)];
    if (slot.entity && slot.name.size() == length && std::memcmp(slot.name.data(), name, length) == 0)
      return slot.entity;
    DXSdaiEntity* e = LookUpEntity(name);
    if (e) {
      slot.name.assign(name, length);
      slot.entity = e;
    }
    return e;
  }
  void Clear() {
    for (Slot& slot : slots_) {
      slot.entity = nullptr;
      slot.name.clear();
      slot.name.shrink_to_fit();
    }
    model_ = nullptr;
    shortNames_ = nullptr;
  }

 private:
  static constexpr size_t kSlots = 512;
  struct Slot {
    std::string name;
    DXSdaiEntity* entity = nullptr;
  };
  static size_t SlotIndex(const char* name, size_t length) {
    if (length == 0) return 0;
    size_t h = length * 131 + static_cast<unsigned char>(name[0]) * 31 + static_cast<unsigned char>(name[length - 1]) * 7 +
               static_cast<unsigned char>(name[length / 2]) * 3 + static_cast<unsigned char>(name[length / 3]);
    return (h ^ (h >> 9)) & (kSlots - 1);
  }

  Slot slots_[kSlots];
  DXSdaiModel* model_ = nullptr;
  KIVDXSDMStepShortNames* shortNames_ = nullptr;
};

StepThreadState<ResolvedNames> resolvedNames;

DXSdaiEntity* ResolveEntity(const char* name) { return resolvedNames->Resolve(name); }

void DiscardComplexRecord() {
  StepReadContext& ctx = ReadContext();
  delete ctx.complexName;
  ctx.complexName = nullptr;
  ctx.complexComponents.RemoveAll();
}

void DropOwnedAttributeList() {
  StepReadContext& ctx = ReadContext();
  if (!ctx.attributeListBorrowed) delete ctx.attributeList;
  ctx.attributeList = nullptr;
  ctx.attributeListEntity = nullptr;
  ctx.attributeListBorrowed = 0;
  ctx.attributeCount = 0;
  ctx.attributeDomains = nullptr;
}

// The domains of attributes in instances of entity, into domains; left
// empty when every attribute keeps its own. Returns what attributeDomains
// is to point at.
const DXSdaiBaseType* const* CollectDomains(const DXSdaiEntity* entity, const KIVListPtrDXSdaiAttr& attributes,
                                            std::vector<const DXSdaiBaseType*>& domains) {
  domains.clear();
  if (!entity || !entity->RedeclaresDomains()) return nullptr;
  bool changed = false;
  for (const DXSdaiAttr* a : attributes) {
    const DXSdaiBaseType* d = a ? entity->DomainOf(a).get() : nullptr;
    changed = changed || (a && d != a->Domain().get());
    domains.push_back(d);
  }
  if (!changed) domains.clear();
  return domains.empty() ? nullptr : domains.data();
}

// The entity "A+B+..." of a complex record whose name the schema lacks,
// with its leaf components as supertypes, added to the schema. Null when a
// component is unknown or there is no schema to add it to.
DXSdaiEntity* BuildComplexEntity(const std::string& name) {
  StepReadContext& ctx = ReadContext();
  DXSdaiEntity* e = DXSdaiEntity::Create(name.c_str());
  if (!e) return nullptr;

  // The schema makes it the complex entity of its components when it adds
  // it (leaf components as supertypes); here every component must be known.
  const KIVListValKIVUnicodeString& components = ctx.complexComponents;
  for (int i = 1; i <= components.Size(); ++i) {
    if (!ctx.model->GetEntityDefinition(components[i].ConvertToChar())) {
      delete e;
      return nullptr;
    }
  }

  KIVDXSDMStepBanner(COMPLEX_ENTITY_ADDED_MSG, kStepNotice, name.c_str(),
                     "\n#############################\n   WARNING\n"
                     "   The following complex entity is not declared in your .cplx file and will be added\n"
                     "      " + name + "\n#############################\n");

  DXSdaiSchema* schema = ctx.schema;
  if (!schema) {
    delete e;
    return nullptr;
  }
  schema->LocalUnlock();
  // Add resolves the components, sets the complex flags and the position,
  // and only then indexes the entity: from then on other threads may look
  // it up, so nothing of it is changed after. A rebuild of the whole index
  // here would make a file of many new combinations quadratic; other
  // entities neither move nor change.
  if (schema->Add(e) != 0) e->SetComplex(true, true);  // kept but not indexed: this read's alone
  schema->LocalLock();
  return e;
}

// The name cache holds names up to lastEntityNameLength characters; a longer
// name clears it, so that it can neither overflow nor match falsely.
bool NameIsCached(const char* name) {
  StepReadContext& ctx = ReadContext();
  return ctx.lastEntityName && ctx.lastEntityName[0] != 0 && std::strcmp(ctx.lastEntityName, name) == 0;
}

void CacheName(const char* name) {
  StepReadContext& ctx = ReadContext();
  if (!ctx.lastEntityName) return;
  size_t n = std::strlen(name);
  if (n > static_cast<size_t>(lastEntityNameLength)) {
    ctx.lastEntityName[0] = 0;
    return;
  }
  std::memcpy(ctx.lastEntityName, name, n + 1);
}

// A number that an earlier record of this read already took: by its
// instance, or by a record that made none.
bool NumberTaken(int32_t number) {
  StepReadContext& ctx = ReadContext();
  // Numbers mostly rise from record to record: one above every number
  // entered so far is free.
  if (number > ctx.highestInstanceId && ctx.numbersWithoutInstance.empty()) return false;
  if (ctx.instanceMap.Find(number)) return true;
  return !ctx.numbersWithoutInstance.empty() && ctx.numbersWithoutInstance.count(number) != 0;
}

// The first record of a number keeps it: a later one is reported and makes
// no instance, and the second pass skips its parameters.
void SkipReusedNumber(int32_t number, const char* name) {
  StepReadContext& ctx = ReadContext();
  DiscardComplexRecord();
  if (ctx.instanceMap.Find(number)) ctx.reusedNumbers.emplace(number, false);
  ++ctx.reusedNumberErrors;
  KIVDXSDMStepPrintError(DUPLICATE_INSTANCE_MSG, name);
}

// In the second pass: whether the record of number is one that the first
// pass skipped because an earlier record had taken its number.
bool SkippedInFirstPass(int32_t number) {
  StepReadContext& ctx = ReadContext();
  auto it = ctx.reusedNumbers.find(number);
  if (it == ctx.reusedNumbers.end()) return false;
  if (!it->second) {
    it->second = true;  // the record that holds the instance
    return false;
  }
  return true;
}

void NoInstanceFor(int32_t number) {
  StepReadContext& ctx = ReadContext();
  if (ctx.model) ctx.numbersWithoutInstance.insert(number);
}

void DefineInstanceFirstPass(const char* givenName, int32_t number) {
  StepReadContext& ctx = ReadContext();
  // A complex record's name lives in complexName, which is dropped below.
  std::string complexText;
  bool complex = false;
  const char* name = givenName;
  if (!name && ctx.complexName) {
    complexText = ctx.complexName->Utf8();
    name = complexText.c_str();
    complex = true;
  }
  if (!name) name = "";

  if (ctx.replayNumber != 0 && number == ctx.replayNumber) {
    // A worker made this record's instance; the record is read again here
    // for the state it leaves to the records after it.
    ctx.replayNumber = 0;
    if (DXSdaiAppInstance* made = ctx.instanceMap.Find(number)) {
      CacheName(name);
      DiscardComplexRecord();
      ctx.currentEntity = made->GetEntity();
      ctx.currentInstance = made;
      return;
    }
  }

  if (ctx.verbose == 1) std::cout << " <<<< Creating instance #" << number << " of type " << name << " >>>>" << std::endl;

  if (number < 1) KIVDXSDMStepPrintError(INVALID_DIESELE_MSG, nullptr);

  if (ctx.model && NumberTaken(number)) {
    SkipReusedNumber(number, name);
    return;
  }

  if (!NameIsCached(name)) {
    if (!ctx.model) {
      ctx.currentEntity = nullptr;
      DiscardComplexRecord();
      return;
    }
    ctx.currentEntity = ResolveEntity(name);
    // A worker leaves the schema as it is: the reading thread adds the
    // complex entity when it reads the record again.
    if (!ctx.currentEntity && complex && ctx.worker) {
      ctx.refused = true;
      DiscardComplexRecord();
      // The cached name goes with the entity found for it, which is none now.
      if (ctx.lastEntityName) ctx.lastEntityName[0] = 0;
      return;
    }
    if (!ctx.currentEntity && complex) ctx.currentEntity = BuildComplexEntity(complexText);
  }
  CacheName(name);
  DiscardComplexRecord();

  if (!ctx.currentEntity) {
    NoInstanceFor(number);
    KIVDXSDMStepPrintWarning(INVALID_ENTITY_MSG, name);
    return;
  }
  if (ctx.worker) {
    // Numbered as the reading thread will number it; entered there.
    DXSdaiAppInstance* made = KIVDXSdaiWorkerStore::CreateInstance(ctx.currentEntity, ctx.model, *ctx.workerArena, number);
    ctx.currentInstance = made;
    ctx.created->push_back({number, static_cast<uint32_t>(ctx.recordLines), made, ctx.recordOffset});
    return;
  }
  DXSdaiAppInstance* instance = ctx.currentEntity->CreateEntityInstance(ctx.model);
  ctx.currentInstance = instance;
  if (!instance) {
    NoInstanceFor(number);
    // At the model's limit the runtime asks to stop (code 39); the grammar
    // then ends the parse before the next simple record.
    int code = DXSdaiErrorEvent::ErrorQuery();
    ctx.sdaiErrorCode = code;
    if (code == sdaiMX_STOP) {
      ctx.sdaiStopPending = 1;
      return;
    }
    KIVDXSDMStepPrintWarning(INVALID_ENTITY_MSG, name);
    return;
  }
  ctx.instanceMap.Insert(number, instance);
  if (number > ctx.highestInstanceId) ctx.highestInstanceId = number;
  if (ctx.useFileNumbers == 1) {
    if (instance->GetId() != number) instance->TakeFileNumber(number);
    if (number > ctx.highestFileNumber) ctx.highestFileNumber = number;
  }
  CheckInstanceError();
}

// The parameter orders collected in this read, kept by entity address in
// sets of two slots (two entities whose addresses share a set, as records
// of both alternate, keep both), so that records of alternating entities do
// not walk the supertypes again.
class CollectedOrders {
 public:
  struct Slot {
    const DXSdaiEntity* entity = nullptr;
    std::vector<DXSdaiAttr*> attributes;
    std::vector<const DXSdaiBaseType*> domains;  // as attributeDomains
  };
  const Slot* Find(const DXSdaiEntity* entity) {
    const size_t set = SetIndex(entity);
    for (size_t way = 0; way < 2; ++way) {
      Slot& slot = slots_[2 * set + way];
      if (slot.entity == entity) {
        older_[set] = static_cast<uint8_t>(1 - way);
        return &slot;
      }
    }
    return nullptr;
  }
  // The slot now holding entity's order; attributeDomains may point into
  // it until the slot is kept for another entity.
  Slot& Keep(const DXSdaiEntity* entity, const KIVListPtrDXSdaiAttr& attributes) {
    const size_t set = SetIndex(entity);
    const size_t way = older_[set];
    older_[set] = static_cast<uint8_t>(1 - way);
    Slot& slot = slots_[2 * set + way];
    slot.entity = entity;
    slot.attributes.assign(attributes.begin(), attributes.end());
    return slot;
  }
  void Clear() {
    for (Slot& slot : slots_) {
      slot.entity = nullptr;
      slot.attributes.clear();
      slot.attributes.shrink_to_fit();
      slot.domains.clear();
      slot.domains.shrink_to_fit();
    }
    for (uint8_t& o : older_) o = 0;
  }

 private:
  static constexpr size_t kSets = 256;
  static size_t SetIndex(const DXSdaiEntity* entity) {
    uintptr_t a = reinterpret_cast<uintptr_t>(entity);
    // Multiplied, so that addresses a fixed stride apart (objects of one
    // size laid out one after another) spread over every set.
    return static_cast<size_t>((static_cast<uint64_t>(a) * 0x9E3779B97F4A7C15ull) >> (64 - 8));
  }
  Slot slots_[2 * kSets];
  uint8_t older_[kSets] = {};  // the way to give up next in each set
};

StepThreadState<CollectedOrders> collectedOrders;
StepThreadState<KIVListPtrDXSdaiEntity> visitedEntities;

// The parameter order of entity, collected into the owned list (the list
// object is reused from one entity to the next).
void CollectOwnedAttributeList(DXSdaiEntity* entity) {
  StepReadContext& ctx = ReadContext();
  KIVListPtrDXSdaiEntity& visited = *visitedEntities;
  if (ctx.attributeListBorrowed || !ctx.attributeList) {
    ctx.attributeList = new KIVListPtrDXSdaiAttr();
    ctx.attributeListBorrowed = 0;
  } else {
    ctx.attributeList->RemoveAll();
  }
  if (const CollectedOrders::Slot* known = collectedOrders->Find(entity)) {
    ctx.attributeList->Reserve(static_cast<int>(known->attributes.size()));
    for (DXSdaiAttr* a : known->attributes) ctx.attributeList->Append(a);
    ctx.attributeDomains = known->domains.empty() ? nullptr : known->domains.data();
  } else {
    visited.RemoveAll();
    CollectAttributes(entity, ctx.attributeList, &visited);
    visited.RemoveAll();
    CollectedOrders::Slot& slot = collectedOrders->Keep(entity, *ctx.attributeList);
    ctx.attributeDomains = CollectDomains(entity, *ctx.attributeList, slot.domains);
  }
  ctx.attributeListEntity = entity;
  ctx.attributeCount = ctx.attributeList->Size();
}

void DefineInstanceSecondPass(int32_t number, bool complexEnd) {
  StepReadContext& ctx = ReadContext();
  ctx.parameterCount = 0;
  if (complexEnd && !ctx.currentInstance) {
    // The end of a complex record that the first pass skipped.
    DropOwnedAttributeList();
    return;
  }
  const bool skipped = !complexEnd && !ctx.reusedNumbers.empty() && SkippedInFirstPass(number);
  ctx.currentInstance = skipped ? nullptr : FindInstance(number);
  if (!ctx.currentInstance) {
    // The record failed in the first pass: its parameters must meet no
    // attribute list, neither for storing nor for the count check.
    DropOwnedAttributeList();
    return;
  }
  ctx.currentEntity = ctx.currentInstance->GetEntity();
  if (ctx.verbose == 1)
    std::cout << " <<<< Reading attr of instance #" << number << " of type " << ctx.currentEntity->Name() << " >>>>"
              << std::endl;
  if (!ctx.currentEntity->Complex()) {
    if (ctx.currentEntity != ctx.attributeListEntity || !ctx.attributeList) CollectOwnedAttributeList(ctx.currentEntity);
    ctx.attributeIndex = 1;
    ctx.currentAttribute = nullptr;
  } else {
    DropOwnedAttributeList();
  }
  CheckInstanceError();
}

}  // namespace

void DefineInstance(const char* name, int32_t number) {
  StepReadContext& ctx = ReadContext();
  ctx.currentInstanceId = number;
  ctx.attributeIndex = 1;
  if (ctx.pass == 1) {
    DefineInstanceFirstPass(name, number);
  } else if (ctx.pass == 2 && ctx.model) {
    DefineInstanceSecondPass(number, name == nullptr);
  } else {
    CheckInstanceError();
  }
}

bool OpenComplexInstance(int32_t number) {
  StepReadContext& ctx = ReadContext();
  if (ctx.pass == 2 && ctx.model) {
    ctx.currentInstanceId = number;
    if (!ctx.reusedNumbers.empty() && SkippedInFirstPass(number)) {
      // Its values are not read: they find no current instance.
      ctx.currentInstance = nullptr;
      return true;
    }
    ctx.currentInstance = FindInstance(number);
    if (!ctx.currentInstance) return false;
    ctx.currentEntity = ctx.currentInstance->GetEntity();
    return true;
  }
  // A complex record starts afresh, whatever an abandoned one left.
  if (ctx.pass == 1) DiscardComplexRecord();
  ctx.attributeIndex = 1;
  ctx.currentInstanceId = number;
  return true;
}

void AddComplexComponent(const char* name) {
  StepReadContext& ctx = ReadContext();
  if (!name) name = "";
  if (ctx.pass == 1) {
    if (ctx.complexName) ctx.complexName->Append("+");
    else ctx.complexName = new DXSdaiString("");
    DXSdaiEntity* e = ctx.shortNames ? ctx.shortNames->GetFromShorty(DXSdaiString(name)) : nullptr;
    if (e) {
      ctx.complexName->Append(e->Name().Utf8());
      ctx.complexComponents.Append(KIVUnicodeString(e->Name().Utf8()));
    } else {
      ctx.complexName->Append(name);
      ctx.complexComponents.Append(KIVUnicodeString(name));
    }
  } else if (ctx.pass == 2 && ctx.model) {
    DXSdaiEntity* e = ResolveEntity(name);
    if (e && e->TestAttributes()) {
      if (!ctx.attributeListBorrowed) delete ctx.attributeList;
      ctx.attributeList = e->Attributes();
      ctx.attributeListBorrowed = 1;
      ctx.attributeListEntity = nullptr;
      ctx.attributeCount = ctx.attributeList->Size();
      // A component's attributes take the domains of the complex entity.
      ctx.attributeDomains =
          CollectDomains(ctx.currentInstance ? ctx.currentEntity : nullptr, *ctx.attributeList, ctx.componentDomains);
    } else {
      DropOwnedAttributeList();
    }
  }
  ctx.attributeIndex = 1;
}

DXSdaiAppInstance* FindInstance(int32_t number) { return ReadContext().Instances().Find(number); }

bool EnterWorkerInstance(const StepCreatedInstance& made, size_t pending) {
  StepReadContext& ctx = ReadContext();
  const int32_t number = made.number;
  if (NumberTaken(number)) return false;
  DXSdaiModelContents& contents = *ctx.model->Contents();
  if (static_cast<size_t>(contents.InstanceCount()) + pending >= ctx.model->MaxInstances()) return false;
  ctx.instanceMap.Insert(number, made.instance);
  if (number > ctx.highestInstanceId) ctx.highestInstanceId = number;
  // The identifiers move as the one-thread read moves them: the next one
  // given, then the file's number taken.
  KIVDXSdaiIdentifiers& ids = *contents.Identifiers();
  ids.Next();
  ids.TakeHighestIdentifier(number);
  if (number > ctx.highestFileNumber) ctx.highestFileNumber = number;
  return true;
}

void ForgetResolvedNames() {
  resolvedNames->Clear();
  collectedOrders->Clear();
}
