// Shared between the data-section action modules (instances, values,
// aggregates, selects); not part of the grammar's interface.
#pragma once

#include <cstdint>
#include <ostream>

#include "platform/sdai/sdai.h"
#include "platform/sys/collections.h"

// Reads the runtime's error state into sdaiErrorCode and reports a non-zero
// code as "DXSDAI error". Returns the code.
int ReportSdaiError();

// The reference check: "#n" must name an instance of instanceMap. Sets
// lastValueText; an undefined reference is reported and gives false.
bool CheckReference(const char* text);

struct StepCreatedInstance;
// Enters an instance a worker of the first pass made (its record is next in
// file order) into the instance map and the model's identifiers, as the
// one-thread read enters the one it makes; pending instances were entered
// before it and wait to join the model's list. False when the record must
// be read on this thread instead: its number is taken, or the model is full.
bool EnterWorkerInstance(const StepCreatedInstance& made, size_t pending);

// Drops the names resolved and the parameter orders collected during the
// read (end of a read).
void ForgetResolvedNames();

// What the reader asks of a type, found once per type and read: the type
// code (DXSdaiBaseTypeH::Type) and, through defined types, the final
// aggregate, enumeration or select type. No virtual call on a hit.
struct TypeFacts {
  const DXSdaiBaseType* type = nullptr;
  int code = 0;
  const DXSdaiAggrType* aggregate = nullptr;
  const DXSdaiEnumerationType* enumeration = nullptr;
  const DXSdaiSelectType* select = nullptr;
};
const TypeFacts& FactsOf(const DXSdaiBaseType* type);
inline const TypeFacts& FactsOf(const DXSdaiBaseTypeH& type) { return FactsOf(type.get()); }
void ForgetTypeFacts();

// Pending aggregate values. Entries of the pending lists are heap values that
// the list owns; they come from a pool that the read keeps, so that steady
// reading allocates nothing per element.
DXSdaiPrimitiveH* AcquirePendingValue(const DXSdaiPrimitiveH& value);
DXSdaiPrimitiveH* AcquirePendingValue(DXSdaiPrimitiveH&& value);
// Returns a value to the pool, deleting first the free-standing aggregate it
// carries (directly or inside selects).
void ReleasePendingValue(DXSdaiPrimitiveH* value);
// An empty pending list (recycled when possible).
KIVListPtrDXSdaiPrimitiveH* NewPendingList();
// Releases every value of the list and empties it; the list stays.
void EmptyPendingList(KIVListPtrDXSdaiPrimitiveH* list);
// Releases every value, then the list; the pointer is set to null.
void DeletePendingList(KIVListPtrDXSdaiPrimitiveH*& list);

// The free-standing aggregate a value carries (directly or inside selects),
// or null.
DXSdaiAggrInstance* CarriedAggregate(const DXSdaiPrimitiveH& value);

// Deletes, when it goes out of scope, the free-standing aggregate that value
// carries, unless Keep() said it was handed on: memory running out (or a
// stopped parse) between building such a value and handing it over must not
// strand the aggregate.
class CarriedAggregateOwner {
 public:
  explicit CarriedAggregateOwner(const DXSdaiPrimitiveH& value) : value_(&value) {}
  ~CarriedAggregateOwner() {
    if (!value_) return;
    if (DXSdaiAggrInstance* carried = CarriedAggregate(*value_)) DXSdaiAggrInstance::DeleteAggr(carried);
  }
  CarriedAggregateOwner(const CarriedAggregateOwner&) = delete;
  CarriedAggregateOwner& operator=(const CarriedAggregateOwner&) = delete;
  void Keep() { value_ = nullptr; }

 private:
  const DXSdaiPrimitiveH* value_;
};

// Aggregates. AppendElement takes over the aggregate the value carries: the
// pending entry carries it, or it is deleted when the entry cannot be made.
void AppendElement(KIVListPtrDXSdaiPrimitiveH* list, const DXSdaiPrimitiveH& value);
void AppendElement(KIVListPtrDXSdaiPrimitiveH* list, DXSdaiPrimitiveH&& value);
DXSdaiAggrInstance* CreateAggregate(const DXSdaiAggrType* aggregateType, int elementKind, int lower, int count);
void FillAggregate(KIVListPtrDXSdaiPrimitiveH* list, DXSdaiAggrInstance* aggregate);
void FillArray(KIVListPtrDXSdaiPrimitiveH* list, DXSdaiAggrInstance* array);
void TraceReferenceAggregate(DXSdaiAggrInstance* aggregate, std::ostream& stream);
// An inner aggregate built from nestedElements for nestedAggregateType with
// the kind of its first element; null when no type was chosen.
DXSdaiAggrInstance* BuildNestedAggregate();

// Selects.
DXSdaiPrimitiveH BuildSelectValue(const DXSdaiSelectType* selectType, const DXSdaiNamedType*& underlying,
                                  const char* text, int kind, const char* typedPath, int typedPathLength);
const DXSdaiAggrType* FindAggregateAlternative(const DXSdaiSelectType* selectType, int elementKind);

// Warns of an enumeration item that type (an enumeration or a select) does
// not list; position and inner as for CheckElementType.
void WarnUnlistedItem(const char* item, const DXSdaiBaseTypeH& type, int position, int inner);

// The enumeration value of item index of type (no value when index < 0).
DXSdaiPrimitiveH MakeEnumValue(const DXSdaiEnumerationType* type, int index);

// True when the aggregate actions work: second pass, a model, a current
// instance inside the DATA section, not a user-defined header instance.
bool DataValuesActive();
