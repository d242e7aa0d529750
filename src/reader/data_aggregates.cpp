// Aggregate parameters: pending element lists, inner aggregates, filling the
// model's aggregates, and the trace of reference aggregates.
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "reader/data_actions.h"
#include "reader/data_internal.h"
#include "reader/reporter_internal.h"
#include "reader/step_read_context.h"
#include "reader/thread_state.h"

namespace {


// Recycled pending values and lists of the read in progress.
struct PendingPools {
  // Both pools own what they hold. A pooled value carries no aggregate and a pooled list has no
  // entries, because ReleasePendingValue and DeletePendingList see to that before they call
  // Recycle.
  std::vector<DXSdaiPrimitiveH*> values;
  std::vector<KIVListPtrDXSdaiPrimitiveH*> lists;
  void Clear() {
    for (DXSdaiPrimitiveH* v : values) delete v;
    values.clear();
    values.shrink_to_fit();
    for (KIVListPtrDXSdaiPrimitiveH* l : lists) delete l;
    lists.clear();
    lists.shrink_to_fit();
  }
  PendingPools() = default;
  // A copy would hold the same pointers and delete them a second time.
  PendingPools(const PendingPools&) = delete;
  PendingPools& operator=(const PendingPools&) = delete;
  ~PendingPools() { Clear(); }
};
StepThreadState<PendingPools> pools;
StepThreadState<DXSdaiIterInstance> nestedIterator;

template <class Array, class List, class Set, class Bag>
DXSdaiAggrInstance* MakeAggregate(DXSdaiAggrType::Kind kind, int lower, int count) {
  // Only an array is made with lower and count; the other kinds ignore both and start without an
  // upper bound.
  switch (kind) {
    case DXSdaiAggrType::kArray: return new Array(lower, count);
    case DXSdaiAggrType::kList: return new List(0, kDXSdaiUnboundedUpper);
    case DXSdaiAggrType::kSet: return new Set(0, kDXSdaiUnboundedUpper);
    case DXSdaiAggrType::kBag: return new Bag(0, kDXSdaiUnboundedUpper);
  }
  return nullptr;
}

#define DXSDM_AGGR_CLASSES(Elem) \
  DXSdaiArrayClassOf##Elem, DXSdaiListClassOf##Elem, DXSdaiSetClassOf##Elem, DXSdaiBagClassOf##Elem

// Moves a free-standing aggregate into the nested aggregate made for it in
// its container, and clears the pending entry that carried it.
void PlaceNested(DXSdaiAggrInstance* nested, DXSdaiPrimitiveH* entry, DXSdaiAggrInstance* source) {
  // The members go over by assignment, after which the source is no longer needed; it is deleted
  // even when no nested aggregate could be made. The entry must be reset as well: it stays in the
  // pending list, and releasing that list would otherwise delete the source again.
  if (nested) *nested = *source;
  DXSdaiAggrInstance::DeleteAggr(source);
  *entry = KIVDXSdaiStaticGlobalData::TheNO_VALUE();
}

int32_t NumberOfInstance(const DXSdaiPrimitiveH& member) {
  StepReadContext& ctx = ReadContext();
  DXSdaiAppInstance* instance = member.GetInstance();
  return instance ? ctx.instanceMap.NumberOf(instance) : 0;
}

}  // namespace

// Gate of the grammar actions below: OpenAggregate, CloseAggregate and AddAggregateElement return
// at once unless the second pass is running with an instance open, outside a user instance of the
// header.
bool DataValuesActive() {
  StepReadContext& ctx = ReadContext();
  return ctx.pass == 2 && ctx.model && ctx.currentInstance && ctx.currentInstanceId != 0 && !ctx.inHeaderUserInstance;
}

// --- pending values ---

DXSdaiAggrInstance* CarriedAggregate(const DXSdaiPrimitiveH& value) {
  // Looks through selects within selects by calling itself on the value inside. The caller gets a
  // plain pointer: finding the aggregate does not take it away from the value.
  switch (value.Type()) {
    case sdaiAGGR:
      return value.GetAggr();
    case sdaiSELECT: {
      const DXSdaiSelectH* select = value.OwnedSelect();
      return select ? CarriedAggregate(select->Value()) : nullptr;
    }
    default:
      return nullptr;
  }
}

DXSdaiPrimitiveH* AcquirePendingValue(const DXSdaiPrimitiveH& value) {
  std::vector<DXSdaiPrimitiveH*>& freeValues = pools->values;
  if (freeValues.empty()) return new DXSdaiPrimitiveH(value);
  DXSdaiPrimitiveH* p = freeValues.back();
  freeValues.pop_back();
  *p = value;
  return p;
}

DXSdaiPrimitiveH* AcquirePendingValue(DXSdaiPrimitiveH&& value) {
  std::vector<DXSdaiPrimitiveH*>& freeValues = pools->values;
  if (freeValues.empty()) return new DXSdaiPrimitiveH(std::move(value));
  DXSdaiPrimitiveH* p = freeValues.back();
  freeValues.pop_back();
  *p = std::move(value);
  return p;
}

namespace {
// Resetting the value matters as much as the deletion: a reused entry or a second release would
// otherwise reach the deleted aggregate.
void DropCarriedAggregate(DXSdaiPrimitiveH* value) {
  if (DXSdaiAggrInstance* carried = CarriedAggregate(*value)) {
    DXSdaiAggrInstance::DeleteAggr(carried);
    *value = KIVDXSdaiStaticGlobalData::TheNO_VALUE();
  }
}

// Keeps item for reuse, or deletes it when the pool cannot grow: returning
// a value must not throw, or the value would be owned twice (by the pool
// and by the list being emptied).
template <class T>
void Recycle(std::vector<T*>& pool, T* item) {
  // Growing the pool is the one step that can throw, so it is done ahead of push_back, which then
  // finds room. An empty pool asks for 16 places, one full at 16 asks for 48.
  if (pool.size() == pool.capacity()) {
    try {
      pool.reserve(pool.size() * 2 + 16);
    } catch (const std::bad_alloc&) {
      delete item;
      return;
    }
  }
  pool.push_back(item);
}

// Deletes the list and its values outright: the end of a read may be the
// unwinding of std::bad_alloc, when nothing may allocate.
void DestroyPendingList(KIVListPtrDXSdaiPrimitiveH*& list) {
  if (!list) return;
  for (DXSdaiPrimitiveH* v : *list) {
    // A null entry is an unset array element, put there by AddAggregateElement.
    if (!v) continue;
    DropCarriedAggregate(v);
    delete v;
  }
  delete list;
  list = nullptr;
}
}  // namespace

void ReleasePendingValue(DXSdaiPrimitiveH* value) {
  if (!value) return;
  DropCarriedAggregate(value);
  Recycle(pools->values, value);
}

KIVListPtrDXSdaiPrimitiveH* NewPendingList() {
  std::vector<KIVListPtrDXSdaiPrimitiveH*>& freeLists = pools->lists;
  if (freeLists.empty()) return new KIVListPtrDXSdaiPrimitiveH();
  // A pooled list was emptied before it was put back, so the caller can start appending at once,
  // as with a new one.
  KIVListPtrDXSdaiPrimitiveH* list = freeLists.back();
  freeLists.pop_back();
  return list;
}

void EmptyPendingList(KIVListPtrDXSdaiPrimitiveH* list) {
  if (!list) return;
  // The values must go back to the pool before the list forgets its pointers to them.
  // ReleasePendingValue passes over null entries.
  for (DXSdaiPrimitiveH* v : *list) ReleasePendingValue(v);
  list->RemoveAll();
}

// Takes the pointer by reference to set it to null: OpenAggregate and AddAggregateElement read a
// null list as one not yet begun, and a list left set would be in use and in the pool at once.
void DeletePendingList(KIVListPtrDXSdaiPrimitiveH*& list) {
  if (!list) return;
  EmptyPendingList(list);
  Recycle(pools->lists, list);
  list = nullptr;
}

void ReleasePendingAggregates() {
  StepReadContext& ctx = ReadContext();
  ForgetResolvedNames();
  ForgetTypeFacts();
  // The lists are destroyed directly instead of going through the pools, which may have to grow.
  // The state of the inner aggregate is reset with them, so that the next read does not take a
  // leftover type for an aggregate in progress.
  DestroyPendingList(ctx.nestedElements);
  DestroyPendingList(ctx.aggregateElements);
  ctx.inNestedAggregate = 0;
  ctx.nestedAggregateType = nullptr;
  pools->Clear();
}

// --- grammar actions ---

void OpenAggregate() {
  StepReadContext& ctx = ReadContext();
  if (!DataValuesActive()) return;
  ctx.nestedElementPosition = 0;
  // For an aggregate attribute holding ((1,2),(3)) the first parenthesis starts the outer list.
  // The second finds that list in place and only switches to inner mode; the inner list is made
  // when its first element arrives and shows the type. In a select attribute the first parenthesis
  // already takes the second branch, as there is no outer list.
  if (!ctx.aggregateElements && ctx.attributeType == sdaiAGGR) {
    ctx.aggregateElements = NewPendingList();
    ctx.elementPosition = 0;
  } else if (!ctx.nestedAggregateType) {
    ctx.inNestedAggregate = 1;
  } else {
    DeletePendingList(ctx.nestedElements);
    ctx.nestedElements = NewPendingList();
  }
  ReportSdaiError();
}

void CloseAggregate() {
  StepReadContext& ctx = ReadContext();
  if (!DataValuesActive()) return;
  // Only the mode ends here. The inner list and its type stay, because the inner aggregate is
  // built from them afterwards, when it is added as an element of the outer list. Closing the
  // outer aggregate finds the flag already 0.
  ctx.inNestedAggregate = 0;
}

namespace {

// The places of the element being read, for the reports: within the
// parameter's aggregate, and within the inner aggregate being read (an
// aggregate directly in a SELECT parameter has no outer place).
void ElementPlace(int* position, int* inner) {
  // The outer count moves only when a finished inner aggregate is added, hence the + 1. At the
  // last element of ((1,2),(3,4)) elementPosition is still 1 and nestedElementPosition is 2, so
  // the place is element 2, inner element 2.
  StepReadContext& ctx = ReadContext();
  if (!ctx.inNestedAggregate) {
    *position = ctx.elementPosition;
    *inner = 0;
  } else if (ctx.attributeType == sdaiAGGR) {
    *position = ctx.elementPosition + 1;
    *inner = ctx.nestedElementPosition;
  } else {
    *position = ctx.nestedElementPosition;
    *inner = 0;
  }
}

}  // namespace

void AddAggregateElement(const char* text, int kind, const char* typedPath, int typedPathLength) {
  StepReadContext& ctx = ReadContext();
  if (!DataValuesActive()) return;
  // Counted before any return below, so that elements which are dropped or unset still count and
  // reported places match the text.
  if (ctx.inNestedAggregate) ++ctx.nestedElementPosition;
  else ++ctx.elementPosition;

  // Without a matching type the inner list stays null, and the next element of the same inner
  // aggregate tries again.
  if (ctx.inNestedAggregate && !ctx.nestedElements) {
    // The first element of an inner aggregate decides its type.
    ctx.nestedElementKind = kind;
    if (ctx.attributeType == sdaiSELECT) {
      if (!ctx.attributeDomain) return;
      ctx.nestedAggregateType = FindAggregateAlternative(FactsOf(ctx.attributeDomain).select, kind);
    } else if (ctx.attributeType == sdaiAGGR && ctx.elementTypeCode == sdaiSELECT) {
      ctx.nestedAggregateType = FindAggregateAlternative(FactsOf(ctx.elementDomain).select, kind);
    } else if (ctx.attributeType == sdaiAGGR && ctx.elementTypeCode == sdaiAGGR) {
      ctx.nestedAggregateType = FactsOf(ctx.elementDomain).aggregate;
    }
    // 0 means that no declared type is known; it turns off the type check further down.
    ctx.nestedElementTypeCode = 0;
    if (ctx.nestedAggregateType) {
      ctx.nestedElementDomain = ctx.nestedAggregateType->Element_type();
      ctx.nestedElements = NewPendingList();
      const int declared = FactsOf(ctx.nestedElementDomain).code;
      ctx.nestedElementTypeCode = declared;
      // "$" carries no kind: an inner aggregate that starts with it takes
      // the kind of its declared simple element type.
      if (kind == kValueUnset && text && text[0] == '$' && text[1] == 0) {
        // In ($,1.5) with REAL elements the kind becomes sdaiREAL here, so that 1.5 is converted
        // as a real. Otherwise kValueUnset would remain the kind for the whole inner list.
        if (declared >= sdaiINTEGER && declared <= sdaiINSTANCE && declared != sdaiSELECT) ctx.nestedElementKind = declared;
      }
    }
    ReportSdaiError();
  }

  // "*" for an element of selects has no value either: taken as an element
  // it would be a hole, which only an array has (the writer puts it out as
  // "$", which a list then drops). It goes the way of "$".
  const bool unsetSelect = !ctx.inNestedAggregate && ctx.elementTypeCode == sdaiSELECT && kind == kValueUnset;
  // An array keeps a null entry, because the place in the list decides the index: in ($,5) the 5
  // must land on the second index. The other kinds have no holes, so there the element is dropped.
  if ((text && text[0] == '$' && text[1] == 0) || unsetSelect) {
    if (ctx.inNestedAggregate) {
      if (ctx.nestedElements && ctx.nestedAggregateType && ctx.nestedAggregateType->AggrKind() == DXSdaiAggrType::kArray)
        ctx.nestedElements->Append(nullptr);
    } else if (ctx.aggregateElements && ctx.aggregateType && ctx.aggregateType->AggrKind() == DXSdaiAggrType::kArray) {
      ctx.aggregateElements->Append(nullptr);
    }
    return;
  }

  int elementKind;
  DXSdaiBaseTypeH domain;
  KIVListPtrDXSdaiPrimitiveH* list;
  // Inner elements are converted by the kind of the first element, outer ones by the declared type
  // of the attribute's aggregate.
  if (ctx.inNestedAggregate) {
    elementKind = ctx.nestedElementKind;
    domain = ctx.nestedElementDomain;
    list = ctx.nestedElements;
  } else {
    elementKind = ctx.elementTypeCode;
    domain = ctx.elementDomain;
    list = ctx.aggregateElements;
  }
  if (!list) {
    ReportUnplacedAggregateMember();
    return;
  }
  // The element's kind against the type its aggregate declares, as a simple
  // parameter's against its attribute; what is stored does not change.
  const int declared = ctx.inNestedAggregate ? ctx.nestedElementTypeCode : ctx.elementTypeCode;
  int position = 0;
  int inner = 0;
  // This only reports; the element is still converted below. A declared select is passed over,
  // since its alternatives are resolved by BuildSelectValue.
  if (kind != declared && declared != 0 && declared != sdaiSELECT && kind != kValueUnset) {
    ElementPlace(&position, &inner);
    CheckElementType(kind, declared, position, inner);
  }

  switch (elementKind) {
    case sdaiINTEGER:
    case sdaiREAL:
    case sdaiBOOLEAN:
    case sdaiLOGICAL:
    case sdaiBINARY:
    case sdaiSTRING:
      if (text) AppendElement(list, ConvertSimpleValue(text, elementKind));
      break;
    case sdaiINSTANCE:
      // A reference that fails the check adds no element.
      if (!CheckReference(text)) return;
      if (text) AppendElement(list, ConvertSimpleValue(text, sdaiINSTANCE));
      break;
    case sdaiENUMERATION: {
      const DXSdaiEnumerationType* type = FactsOf(domain).enumeration;
      int index = FindEnumIndex(type, text);
      // A negative index means the text names no item of the type. Nothing is appended then, and
      // the warning is given only when the text really was an enumeration value.
      if (index >= 0) {
        AppendElement(list, MakeEnumValue(type, index));
      } else if (kind == kValueEnumeration) {
        ElementPlace(&position, &inner);
        WarnUnlistedItem(text, domain, position, inner);
      }
      break;
    }
    case sdaiSELECT: {
      if (kind == kValueReference && !CheckReference(text)) return;
      const DXSdaiSelectType* selectType = FactsOf(domain).select;
      const DXSdaiNamedType* underlying = nullptr;
      DXSdaiPrimitiveH value = BuildSelectValue(selectType, underlying, text, kind, typedPath, typedPathLength);
      // Without a select type the value goes, and its inner aggregate too.
      CarriedAggregateOwner owner(value);
      if (kind == kValueEnumeration && !value.exists()) {
        ElementPlace(&position, &inner);
        WarnUnlistedItem(text, domain, position, inner);
      }
      // Noted before the value is handed on, because the inner list has to be cleared below
      // whether or not a select type was there to take the value.
      bool holdsAggregate = value.UnderlyingTypeCode() == sdaiAGGR;
      if (selectType) {
        DXSdaiSelectH handle(selectType);
        handle.set(value);
        if (underlying) handle.SetUnderlyingType(underlying);
        DXSdaiPrimitiveH entry(handle);
        // The appended entry now carries the inner aggregate, if any.
        owner.Keep();
        AppendElement(list, std::move(entry));
      }
      if (holdsAggregate) {
        // The inner aggregate is used up. If its type stayed set, the next inner parenthesis would
        // make OpenAggregate skip switching to inner mode, and the following elements would be
        // taken for outer ones.
        DeletePendingList(ctx.nestedElements);
        ctx.nestedAggregateType = nullptr;
      }
      break;
    }
    case sdaiAGGR: {
      if (!ctx.nestedAggregateType || !ctx.nestedElements) {
        KIVDXSDMStepPrintError(NOT_IMPLEMENTED_MSG, "Nested Aggregates level 3 or more");
        return;
      }
      // AppendElement takes the inner aggregate over.
      if (DXSdaiAggrInstance* inner = BuildNestedAggregate()) AppendElement(list, DXSdaiPrimitiveH(inner));
      // The built aggregate has its own members by now, so the pending entries can be recycled.
      // Clearing list and type makes the next inner aggregate start afresh, as in the select case.
      DeletePendingList(ctx.nestedElements);
      ctx.nestedAggregateType = nullptr;
      break;
    }
    default:
      KIVDXSDMStepPrintError(UNKNOWN_TYPE_MSG, nullptr);
      break;
  }
  ReportSdaiError();
}

// --- building aggregates ---

namespace {
void CheckAppend(KIVListPtrDXSdaiPrimitiveH* list) {
  // Runs right after an append, so the size of the list is the rank of the element just added: 3
  // after the third. Without a list the rank is 0.
  int code = DXSdaiErrorEvent::ErrorQuery();
  if (code != 0) {
    StepReadContext& ctx = ReadContext();
    ctx.sdaiErrorCode = code;
    ctx.elementRank = list ? list->Size() : 0;
    ctx.messageDetail.Append("\nRank of the element in the list:\t");
    ctx.messageDetail.Append(std::to_string(ctx.elementRank).c_str());
    KIVDXSDMStepPrintError(DXSDAI_ERROR_MSG, nullptr);
  }
}
}  // namespace

namespace {
// The list takes the value, or the value goes back (with the aggregate it
// carries) when the list cannot grow.
void AppendPending(KIVListPtrDXSdaiPrimitiveH* list, DXSdaiPrimitiveH* value) {
  try {
    list->Append(value);
  } catch (...) {
    ReleasePendingValue(value);
    throw;
  }
}
}  // namespace

void AppendElement(KIVListPtrDXSdaiPrimitiveH* list, const DXSdaiPrimitiveH& value) {
  if (list) {
    CarriedAggregateOwner owner(value);
    DXSdaiPrimitiveH* entry = AcquirePendingValue(value);
    // Until here owner deletes the carried aggregate if no entry can be had. From now on the entry
    // answers for it, and AppendPending releases both if the list cannot grow; without Keep the
    // aggregate would be deleted twice.
    owner.Keep();
    AppendPending(list, entry);
  }
  CheckAppend(list);
}

void AppendElement(KIVListPtrDXSdaiPrimitiveH* list, DXSdaiPrimitiveH&& value) {
  if (list) {
    // The value is moved only once the entry exists.
    CarriedAggregateOwner owner(value);
    DXSdaiPrimitiveH* entry = AcquirePendingValue(std::move(value));
    owner.Keep();
    AppendPending(list, entry);
  }
  CheckAppend(list);
}

// elementKind picks the C++ element class and aggregateType the container. Kind 0 gives generic
// DXSdaiPrimitiveH elements. Selects and aggregates have no case of their own and yield null, so
// callers must be ready for a null result. The new aggregate belongs to the caller.
DXSdaiAggrInstance* CreateAggregate(const DXSdaiAggrType* aggregateType, int elementKind, int lower, int count) {
  if (!aggregateType) return nullptr;
  DXSdaiAggrType::Kind k = aggregateType->AggrKind();
  switch (elementKind) {
    case 0: return MakeAggregate<DXSDM_AGGR_CLASSES(DXSdaiPrimitiveH)>(k, lower, count);
    case sdaiINTEGER: return MakeAggregate<DXSDM_AGGR_CLASSES(DXSdaiInteger)>(k, lower, count);
    case sdaiREAL: return MakeAggregate<DXSDM_AGGR_CLASSES(DXSdaiReal)>(k, lower, count);
    case sdaiBOOLEAN: return MakeAggregate<DXSDM_AGGR_CLASSES(DXSdaiBoolean)>(k, lower, count);
    case sdaiLOGICAL: return MakeAggregate<DXSDM_AGGR_CLASSES(DXSdaiLogical)>(k, lower, count);
    case sdaiSTRING: return MakeAggregate<DXSDM_AGGR_CLASSES(DXSdaiString)>(k, lower, count);
    case sdaiBINARY: return MakeAggregate<DXSDM_AGGR_CLASSES(DXSdaiBinary)>(k, lower, count);
    case sdaiENUMERATION: return MakeAggregate<DXSDM_AGGR_CLASSES(DXSdaiEnum)>(k, lower, count);
    case sdaiINSTANCE: return MakeAggregate<DXSDM_AGGR_CLASSES(DXSdaiEntityInstanceH)>(k, lower, count);
    default: return nullptr;
  }
}

DXSdaiAggrInstance* BuildNestedAggregate() {
  StepReadContext& ctx = ReadContext();
  const DXSdaiAggrType* type = ctx.nestedAggregateType;
  if (!type) return nullptr;
  int lower = 0;
  int count = 0;
  // An array needs its size when it is made. Null entries count too, so (7,$,9) makes three places
  // and the middle one stays unset.
  if (type->AggrKind() == DXSdaiAggrType::kArray) {
    count = ctx.nestedElements ? ctx.nestedElements->Size() : 0;
    lower = DXSdaiAggrType::Lower(type);
  }
  DXSdaiAggrInstance* aggregate = CreateAggregate(type, ctx.nestedElementKind, lower, count);
  if (!aggregate) return nullptr;
  try {
    FillAggregate(ctx.nestedElements, aggregate);
  } catch (...) {
    // Nobody else knows the new aggregate yet, so it must be deleted here before the exception
    // goes on.
    DXSdaiAggrInstance::DeleteAggr(aggregate);
    throw;
  }
  return aggregate;
}

void FillAggregate(KIVListPtrDXSdaiPrimitiveH* list, DXSdaiAggrInstance* aggregate) {
  if (!aggregate) return;
  // There are three ways to fill: arrays by index, aggregates of aggregates by making each nested
  // one in place and copying into it, and the rest through DXSdaiAggrAddMembers. The caller keeps
  // the list; entries whose inner aggregate was moved are left without a value.
  if (aggregate->AggrKind() == DXSdaiAggrInstance::kArray) {
    FillArray(list, aggregate);
  } else if (aggregate->GetAggrElementsType() == sdaiAGGR) {
    DXSdaiIterInstance& iterator = *nestedIterator;
    iterator.Subject(aggregate);
    const int n = list ? list->Size() : 0;
    for (int i = 1; i <= n; ++i) {
      DXSdaiPrimitiveH* entry = (*list)[i];
      DXSdaiAggrInstance* source = entry ? entry->GetAggr() : nullptr;
      if (!source) continue;
      iterator.Position(i - 1);
      DXSdaiAggrInstance* nested = aggregate->CreateNestedAggrInstance(
          iterator, source->AggrKind(), source->GetAggrElementsType(), source->Lower(), 0);
      PlaceNested(nested, entry, source);
    }
    // The iterator outlives this call and is used again, so it must not keep pointing at an
    // aggregate that may be deleted meanwhile.
    iterator.Subject(nullptr);
  } else {
    DXSdaiAggrAddMembers(list, aggregate);
  }
  ReportSdaiError();
}

void FillArray(KIVListPtrDXSdaiPrimitiveH* list, DXSdaiAggrInstance* array) {
  if (!array) return;
  const int n = list ? list->Size() : 0;
  DXSdaiIterInstance iterator(array);
  iterator.Beginning();
  iterator.Next();
  int start = iterator.Position();
  if (start == 0) start = 1;
  const int kind = array->GetAggrElementsType();
  for (int k = 1; k <= n; ++k) {
    DXSdaiPrimitiveH* entry = (*list)[k];
    // An unset entry is skipped, but k still counts it, so the later ones keep their places. With
    // start 3, the list (a,$,c) puts a at 3 and c at 5.
    if (!entry || !entry->exists()) continue;
    const int index = start + k - 1;
    if (kind == sdaiAGGR) {
      DXSdaiAggrInstance* source = entry->GetAggr();
      if (!source) {
        KIVDXSDMStepPrintError(UNKNOWN_TYPE_MSG, nullptr);
        continue;
      }
      // The array makes its own nested aggregate at the index; PlaceNested then copies the members
      // over and deletes the free-standing one.
      DXSdaiAggrInstance* nested = array->IndexedCreateNestedAggrInstance(
          index, source->AggrKind(), source->GetAggrElementsType(), source->Lower(), 0);
      PlaceNested(nested, entry, source);
    } else if (kind >= 0 && kind < sdaiAGGR) {
      // Every simple kind, enumerations and selects included, goes in at its index.
      array->IndexedPut(index, *entry);
    } else {
      KIVDXSDMStepPrintError(UNKNOWN_TYPE_MSG, nullptr);
    }
  }
  ReportSdaiError();
}

void TraceReferenceAggregate(DXSdaiAggrInstance* aggregate, std::ostream& stream) {
  stream << "(";
  if (aggregate) {
    const int count = aggregate->GetMemberCount();
    if (aggregate->AggrKind() != DXSdaiAggrInstance::kArray) {
      // Lists, sets and bags are read by position from 1. A member that holds no instance is
      // written as #0.
      for (int i = 1; i <= count; ++i) {
        if (i > 1) stream << ",";
        stream << "#" << NumberOfInstance(aggregate->IndexedGet(i));
      }
    } else {
      // An array is read by its own indices, which need not begin at 1, and an unset place must be
      // tested for before it is read. Indices 0 to 2 with the middle one unset give a text such as
      // (#12,$,#15).
      const int first = aggregate->GetIndexMin();
      for (int i = first; i < first + count; ++i) {
        if (i > first) stream << ",";
        if (aggregate->IndexedTest(i)) stream << "#" << NumberOfInstance(aggregate->IndexedGet(i));
        else stream << "$";
      }
    }
  }
  stream << ")";
  ReportSdaiError();
}
