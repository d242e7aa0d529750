// Values of SELECT types: typed parameters walked through the schema, plain
// parameters placed by their syntactic kind, and aggregate alternatives.
#include <string>
#include <vector>

#include "reader/data_actions.h"
#include "reader/data_internal.h"
#include "reader/step_read_context.h"
#include "reader/thread_state.h"

namespace {

// The type name of a typed parameter, kept from one to the next.
StepThreadState<std::string> typeNameText;


// Selects may name each other; the search of aggregate alternatives stops
// at this depth rather than loop.
constexpr int kMaxSelectDepth = 32;

// A value built here that is thrown away takes its inner aggregate with it.
void Discard(DXSdaiPrimitiveH& value) {
  if (DXSdaiAggrInstance* carried = CarriedAggregate(value)) DXSdaiAggrInstance::DeleteAggr(carried);
  value = DXSdaiPrimitiveH();
}

DXSdaiPrimitiveH ValueByKind(const DXSdaiSelectType* selectType, const char* text, int kind) {
  switch (kind) {
    case kValueEnumeration: {
      if (!selectType) return DXSdaiPrimitiveH();
      for (const DXSdaiNamedType* alternative : selectType->Selections()) {
        const TypeFacts& facts = FactsOf(alternative);
        if (!alternative || facts.code != sdaiENUMERATION) continue;
        const DXSdaiEnumerationType* enumeration = facts.enumeration;
        int index = FindEnumIndex(enumeration, text);
        if (index >= 0) return MakeEnumValue(enumeration, index);
      }
      return DXSdaiPrimitiveH();
    }
    case kValueAggregate: {
      DXSdaiAggrInstance* aggregate = BuildNestedAggregate();
      return aggregate ? DXSdaiPrimitiveH(aggregate) : DXSdaiPrimitiveH();
    }
    default:
      return ConvertSimpleValue(text, kind);
  }
}

const DXSdaiAggrType* FindAggregateAlternativeAt(const DXSdaiSelectType* selectType, int elementKind, int depth) {
  if (!selectType || depth > kMaxSelectDepth) return nullptr;
  std::vector<const DXSdaiDefinedType*> selects;
  for (const DXSdaiNamedType* alternative : selectType->Selections()) {
    const DXSdaiDefinedType* defined = alternative ? alternative->AsDefined() : nullptr;
    if (!defined) continue;
    const int code = defined->Type();
    if (code == sdaiAGGR) {
      const DXSdaiBaseType* final = defined->GetFinalType();
      const DXSdaiAggrType* aggregate = final ? final->AsAggregate() : nullptr;
      if (aggregate && aggregate->Element_type().Type() == elementKind) return aggregate;
    } else if (code == sdaiSELECT) {
      bool known = false;
      for (const DXSdaiDefinedType* s : selects) known = known || s == defined;
      if (!known) selects.push_back(defined);
    }
  }
  for (const DXSdaiDefinedType* s : selects) {
    const DXSdaiBaseType* final = s->GetFinalType();
    if (const DXSdaiAggrType* found = FindAggregateAlternativeAt(final ? final->AsSelect() : nullptr, elementKind, depth + 1))
      return found;
  }
  return nullptr;
}

}  // namespace

DXSdaiPrimitiveH BuildSelectValue(const DXSdaiSelectType* selectType, const DXSdaiNamedType*& underlying,
                                  const char* text, int kind, const char* typedPath, int typedPathLength) {
                                    StepReadContext& ctx = ReadContext();
  DXSdaiPrimitiveH result;
  // The value being wrapped: it may carry an inner aggregate that result
  // does not carry yet.
  DXSdaiPrimitiveH value;
  underlying = nullptr;
  try {
    // Without a recorded schema no type name can be looked up: the parameter
    // counts as untyped.
    if (typedPathLength >= 1 && typedPath && ctx.schema) {
      std::string& name = *typeNameText;
      int levels = 0;
      const char* p = typedPath;
      const char* end = typedPath + typedPathLength;
      while (p < end) {
        if (*p == '/') {
          ++p;
          continue;
        }
        const char* q = p;
        while (q < end && *q != '/') ++q;
        name.assign(p, static_cast<size_t>(q - p));
        p = q;
        const DXSdaiDefinedType* defined = DXSdaiSchema::GetDefinedType(ctx.schema, name.c_str());
        if (!defined) {
          Discard(result);
          underlying = nullptr;
          continue;
        }
        const DXSdaiSelectType* inner = defined->Domain()._DXSdaiSelectTypeH();
        if (!inner) {
          underlying = defined;
          continue;
        }
        ++levels;
        if (levels == 1) {
          const DXSdaiNamedType* unused = nullptr;
          value = BuildSelectValue(inner, unused, text, kind, nullptr, 0);
        } else {
          value = result;
        }
        if (value.exists()) {
          DXSdaiSelectH handle(inner);
          handle.set(value);
          if (underlying) handle.SetUnderlyingType(underlying);
          result = DXSdaiPrimitiveH(handle);
          underlying = nullptr;
        }
        value = DXSdaiPrimitiveH();
      }
    }
    if (!result.exists()) result = ValueByKind(selectType, text, kind);
    ReportSdaiError();
  } catch (...) {
    // Memory ran out or the parse stopped: the inner aggregate goes, once.
    DXSdaiAggrInstance* carried = CarriedAggregate(result);
    DXSdaiAggrInstance* wrapped = CarriedAggregate(value);
    if (carried) DXSdaiAggrInstance::DeleteAggr(carried);
    if (wrapped && wrapped != carried) DXSdaiAggrInstance::DeleteAggr(wrapped);
    throw;
  }
  return result;
}

const DXSdaiAggrType* FindAggregateAlternative(const DXSdaiSelectType* selectType, int elementKind) {
  return FindAggregateAlternativeAt(selectType, elementKind, 0);
}
