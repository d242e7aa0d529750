// Attribute values of the second pass: positioning on the attribute of each
// parameter, converting simple parameters and storing them in the instance.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "codec/step_string_codec.h"
#include "reader/data_actions.h"
#include "reader/data_internal.h"
#include "reader/reporter.h"
#include "reader/step_read_context.h"

namespace {

StepReadContext& ctx = theStepReadContext;

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The start of a decimal number for from_chars ("+" is not its syntax), or
// null when the text does not begin with one.
inline const char* DecimalStart(const char* text) {
  if (*text == '+') return IsDigit(text[1]) ? text + 1 : nullptr;
  if (*text == '-') return IsDigit(text[1]) ? text : nullptr;
  return IsDigit(*text) ? text : nullptr;
}

// atol for every text; out of range, the C library clamps.
long TextToLong(const char* text) {
  const char* p = DecimalStart(text);
  if (!p) return std::atol(text);
  long v = 0;
  if (std::from_chars(p, p + std::strlen(p), v).ec != std::errc()) return std::atol(text);
  return v;
}

// atoi for every text (reference numbers).
int TextToInt(const char* text) {
  const char* p = DecimalStart(text);
  if (!p) return std::atoi(text);
  int v = 0;
  if (std::from_chars(p, p + std::strlen(p), v).ec != std::errc()) return std::atoi(text);
  return v;
}

// atof for every text. Decimal texts go through from_chars, which rounds
// correctly like strtod; hexadecimal and special forms, and results out of
// range (where strtod gives HUGE_VAL, a denormal or 0), go to strtod.
double TextToDouble(const char* text) {
  const char* p = text;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!IsDigit(*p) || (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))) return std::atof(text);
  double v = 0;
  std::from_chars_result r = std::from_chars(p, p + std::strlen(p), v, std::chars_format::general);
  if (r.ec != std::errc()) return std::strtod(text, nullptr);
  return negative ? -v : v;
}

// The common string literal (ASCII or valid UTF-8, no backslash, no line
// end) decodes to its text with doubled apostrophes collapsed; anything else
// goes to the full decoder.
bool DecodePlainString(const char* text, DXSdaiString& out) {
  size_t n = std::strlen(text);
  if (n < 2 || text[0] != '\'' || text[n - 1] != '\'') return false;
  const char* inner = text + 1;
  const size_t m = n - 2;
  bool high = false;
  bool apostrophe = false;
  for (size_t i = 0; i < m; ++i) {
    const unsigned char c = static_cast<unsigned char>(inner[i]);
    if (c == '\\' || c == '\r' || c == '\n') return false;
    high |= c >= 0x80;
    apostrophe |= c == '\'';
  }
  if (high && !kiv_utf8::IsValid(inner, m)) return false;
  std::string& s = out.MutableUtf8();
  if (!apostrophe) {
    s.assign(inner, m);
  } else {
    s.clear();
    s.reserve(m);
    size_t from = 0;
    for (size_t i = 0; i < m; ++i) {
      if (inner[i] == '\'' && i + 1 < m && inner[i + 1] == '\'') {
        s.append(inner + from, i + 1 - from);
        from = ++i + 1;
      }
    }
    s.append(inner + from, m - from);
  }
  out.SetRaw(false);
  return true;
}

inline int HexValue(char c) { return c < 'A' ? c - '0' : c - 55; }

// The slot of the current attribute in the current instance. For a simple
// entity the parameter order is the slot order, so the parameter's position
// is tried first.
inline int CurrentSlot() {
  return ctx.currentInstance->GetEntity()->SlotOf(ctx.currentAttribute, ctx.attributeIndex - 2);
}

inline void Store(const DXSdaiPrimitiveH& value) { ctx.currentInstance->PutSlot(CurrentSlot(), value); }

void TraceValue(const DXSdaiPrimitiveH& value) {
  std::cout << "      value = ";
  value.DumpPrimitiveH(std::cout);
  std::cout << std::endl << std::endl;
}

void TraceEnum(const char* text) { std::cout << "      value = ." << text << "." << std::endl << std::endl; }

void TraceSelect(const DXSdaiPrimitiveH& inner, const DXSdaiPrimitiveH& stored, const char* text) {
  switch (inner.Type()) {
    case sdaiINSTANCE: {
      DXSdaiAppInstance* target = inner.GetInstance();
      std::cout << "      value = #" << (target ? ctx.instanceMap.NumberOf(target) : 0) << std::endl << std::endl;
      break;
    }
    case sdaiENUMERATION:
      TraceEnum(text);
      break;
    case sdaiAGGR:
      std::cout << "      value = ";
      if (ctx.nestedElementKind == kValueReference) TraceReferenceAggregate(inner.GetAggr(), std::cout);
      else std::cout << static_cast<const void*>(ctx.nestedElements);
      std::cout << std::endl << std::endl;
      break;
    default:
      std::cout << "      valeur = ";
      stored.DumpPrimitiveH(std::cout);
      std::cout << std::endl << std::endl;
      break;
  }
}

void PutSelect(const char* text, int kind, const char* typedPath, int typedPathLength) {
  if (kind == kValueReference && !CheckReference(text)) return;
  const DXSdaiSelectType* selectType = FactsOf(ctx.attributeDomain).select;
  const DXSdaiNamedType* underlying = nullptr;
  DXSdaiPrimitiveH value = BuildSelectValue(selectType, underlying, text, kind, typedPath, typedPathLength);
  if (selectType) {
    DXSdaiSelectH handle(selectType);
    handle.set(value);
    if (underlying) handle.SetUnderlyingType(underlying);
    DXSdaiPrimitiveH stored(handle);
    Store(stored);
    if (ctx.verbose == 1) TraceSelect(value, stored, text);
  }
  // The model holds its own copy of an aggregate built for the select.
  if (DXSdaiAggrInstance* carried = CarriedAggregate(value)) DXSdaiAggrInstance::DeleteAggr(carried);
  ReportSdaiError();
}

void PutAggregate() {
  DXSdaiAggrInstance* aggregate = ctx.currentInstance->CreateAggr(ctx.currentAttribute);
  if (!aggregate) {
    ctx.sdaiErrorCode = DXSdaiErrorEvent::ErrorQuery();
    return;
  }
  if (!ctx.aggregateElements) {
    KIVDXSDMStepPrintError(UNKNOWN_AGGR_MSG, ctx.currentAttribute->Name().c_str());
    return;
  }
  FillAggregate(ctx.aggregateElements, aggregate);
  if (ctx.verbose == 1) {
    std::cout << "      value = ";
    if (ctx.elementTypeCode == sdaiINSTANCE) TraceReferenceAggregate(aggregate, std::cout);
    else std::cout << static_cast<const void*>(aggregate);
    std::cout << std::endl << std::endl;
  }
  EmptyPendingList(ctx.aggregateElements);
  ReportSdaiError();
}

class TypeFactsCache {
 public:
  const TypeFacts& Find(const DXSdaiBaseType* type) {
    if (!type) return none_;
    TypeFacts& slot = slots_[SlotIndex(type)];
    if (slot.type == type) return slot;
    DXSdaiBaseTypeH handle(type);
    DXSdaiBaseTypeH final = handle.FinalType();
    slot.type = type;
    slot.code = handle.Type();
    slot.aggregate = final._DXSdaiAggrTypeH();
    slot.enumeration = final._DXSdaiEnumerationTypeH();
    slot.select = final._DXSdaiSelectTypeH();
    return slot;
  }
  void Clear() {
    for (TypeFacts& slot : slots_) slot = TypeFacts();
  }

 private:
  static constexpr size_t kSlots = 1024;
  static size_t SlotIndex(const DXSdaiBaseType* type) {
    uintptr_t a = reinterpret_cast<uintptr_t>(type);
    return ((a >> 4) ^ (a >> 14)) & (kSlots - 1);
  }
  TypeFacts slots_[kSlots];
  TypeFacts none_;
};

TypeFactsCache typeFacts;

}  // namespace

const TypeFacts& FactsOf(const DXSdaiBaseType* type) { return typeFacts.Find(type); }

void ForgetTypeFacts() { typeFacts.Clear(); }

int ReportSdaiError() {
  int code = DXSdaiErrorEvent::ErrorQuery();
  if (code != 0) {
    ctx.sdaiErrorCode = code;
    KIVDXSDMStepPrintError(DXSDAI_ERROR_MSG, nullptr);
  }
  return code;
}

bool CheckReference(const char* text) {
  if (!text) text = "";
  ctx.lastValueText = text;
  if (ctx.instanceMap.Find(TextToInt(text))) return true;
  KIVDXSDMStepPrintWarning(UNDEF_ENTITY_REF_MSG, nullptr);
  return false;
}

DXSdaiPrimitiveH MakeEnumValue(const DXSdaiEnumerationType* type, int index) {
  DXSdaiEnum value(type);
  if (index < 0 || !value.set(index)) return DXSdaiPrimitiveH();
  return DXSdaiPrimitiveH(value);
}

void NextAttribute() {
  if (ctx.pass != 2 || !ctx.model) {
    ++ctx.attributeIndex;
    ctx.currentAttribute = nullptr;
    return;
  }
  ++ctx.parameterCount;
  ctx.currentAttribute = nullptr;
  if (!ctx.attributeList) return;
  if (ctx.attributeIndex <= ctx.attributeCount) ctx.currentAttribute = (*ctx.attributeList)[ctx.attributeIndex];
  ++ctx.attributeIndex;
  DXSdaiAttr* attr = ctx.currentAttribute;
  if (ctx.verbose == 1 && attr) std::cout << "      for attribute " << attr->Name() << std::endl;
  if (!attr) {
    ctx.attributeDomain = DXSdaiBaseTypeH();
    ctx.aggregateType = nullptr;
    ctx.nestedAggregateType = nullptr;
    return;
  }
  ctx.attributeDomain = attr->Domain();
  const TypeFacts& facts = FactsOf(ctx.attributeDomain);
  ctx.attributeType = facts.code;
  ctx.aggregateType = nullptr;
  ctx.nestedAggregateType = nullptr;
  if (ctx.nestedElements) DeletePendingList(ctx.nestedElements);
  ctx.inNestedAggregate = 0;
  if (ctx.attributeType == sdaiAGGR) {
    ctx.aggregateType = facts.aggregate;
    ctx.elementDomain = DXSdaiAggrType::Element_type(ctx.aggregateType);
    ctx.elementTypeCode = FactsOf(ctx.elementDomain).code;
    if (ctx.aggregateElements) DeletePendingList(ctx.aggregateElements);
  }
  ReportSdaiError();
}

void PutAttributeValue(const char* text, int kind, const char* typedPath, int typedPathLength) {
  if (ctx.pass != 2 || !ctx.currentInstance || !ctx.model) return;
  if (!text) text = "";
  if (!ctx.currentAttribute) {
    KIVDXSDMStepPrintError(UNKNOWN_ATTR_MSG, text);
    return;
  }
  CheckArgumentType(kind, ctx.attributeType);
  switch (ctx.attributeType) {
    case sdaiINTEGER:
    case sdaiREAL:
    case sdaiBOOLEAN:
    case sdaiLOGICAL:
    case sdaiSTRING:
    case sdaiBINARY: {
      DXSdaiPrimitiveH value = ConvertSimpleValue(text, ctx.attributeType);
      Store(value);
      if (ctx.verbose == 1) TraceValue(value);
      break;
    }
    case sdaiENUMERATION: {
      const DXSdaiEnumerationType* type = FactsOf(ctx.attributeDomain).enumeration;
      int index = FindEnumIndex(type, text);
      if (index >= 0) Store(MakeEnumValue(type, index));
      if (ctx.verbose == 1) TraceEnum(text);
      break;
    }
    case sdaiSELECT:
      PutSelect(text, kind, typedPath, typedPathLength);
      return;
    case sdaiINSTANCE: {
      if (!CheckReference(text)) return;
      DXSdaiPrimitiveH value = ConvertSimpleValue(text, sdaiINSTANCE);
      if (value.exists()) Store(value);
      if (ctx.verbose == 1) std::cout << "      value = #" << text << std::endl << std::endl;
      break;
    }
    case sdaiAGGR:
      PutAggregate();
      return;
    default:
      KIVDXSDMStepPrintError(UNKNOWN_TYPE_MSG, nullptr);
      break;
  }
  ReportSdaiError();
}

void UnsetValue() {
  if (ctx.pass == 2 && ctx.model && ctx.verbose == 1) std::cout << "      unset value" << std::endl << std::endl;
}

DXSdaiPrimitiveH ConvertSimpleValue(const char* text, int typeCode) {
  ctx.lastValueText = text;
  if (!text) return DXSdaiPrimitiveH();
  switch (typeCode) {
    case sdaiINTEGER:
      return DXSdaiPrimitiveH(TextToLong(text));
    case sdaiREAL:
      return DXSdaiPrimitiveH(TextToDouble(text));
    case sdaiBOOLEAN:
      return DXSdaiPrimitiveH(DXSdaiBoolean(std::strcmp(text, ".T.") == 0));
    case sdaiLOGICAL: {
      int v = std::strcmp(text, ".T.") == 0 ? 1 : std::strcmp(text, ".U.") == 0 ? 2 : 0;
      return DXSdaiPrimitiveH(DXSdaiLogical(v));
    }
    case sdaiSTRING: {
      DXSdaiString s("");
      if (!DecodePlainString(text, s)) DecodeDXSDMStepString(const_cast<char*>(text), s, 0, nullptr);
      return DXSdaiPrimitiveH(std::move(s));
    }
    case sdaiBINARY:
      return DXSdaiPrimitiveH(DecodeBinary(text));
    case sdaiINSTANCE: {
      int n = TextToInt(text);
      if (n < 1 || n > ctx.highestInstanceId) {
        KIVDXSDMStepPrintError(INVALID_DIESELE_MSG, text);
        return KIVDXSdaiStaticGlobalData::TheNO_VALUE();
      }
      return DXSdaiPrimitiveH(FindInstance(n));
    }
    default:
      return DXSdaiPrimitiveH();
  }
}

DXSdaiBinary DecodeBinary(const char* text) {
  if (!text) return DXSdaiBinary();
  if (std::strcmp(text, "0") == 0) return DXSdaiBinary();
  size_t length = std::strlen(text);
  size_t count = length / 2;
  if (text[0] != '0') KIVDXSDMStepPrintError(UNKNOWN_TYPE_MSG, "Binary does not start with 0");
  if (count == 0) return DXSdaiBinary();
  unsigned char small[64];
  std::string large;
  unsigned char* bytes = small;
  if (count > sizeof small) {
    large.resize(count);
    bytes = reinterpret_cast<unsigned char*>(&large[0]);
  }
  // Pairs of digits after the first; a lone last digit is the high half of
  // a last byte.
  size_t k = 0;
  for (size_t i = 1; i < length; i += 2) {
    int high = HexValue(text[i]);
    int low = i + 1 < length ? HexValue(text[i + 1]) : 0;
    bytes[k++] = static_cast<unsigned char>((16 * high + low) & 0xFF);
  }
  return DXSdaiBinary(bytes, count);
}

int FindEnumIndex(const DXSdaiEnumerationType* enumerationType, const char* text) {
  if (!enumerationType || !text) return -1;
  return enumerationType->Find(text);
}
