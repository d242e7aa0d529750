// Attribute values of the second pass: positioning on the attribute of each
// parameter, converting simple parameters and storing them in the instance.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "codec/step_string_codec.h"
#include "reader/data_actions.h"
#include "reader/data_internal.h"
#include "reader/reporter_internal.h"
#include "reader/step_read_context.h"
#include "reader/thread_state.h"

namespace {


inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The start of a decimal number for from_chars ("+" is not its syntax), or
// null when the text does not begin with one.
inline const char* DecimalStart(const char* text) {
  if (*text == '+') return IsDigit(text[1]) ? text + 1 : nullptr;
  if (*text == '-') return IsDigit(text[1]) ? text : nullptr;
  return IsDigit(*text) ? text : nullptr;
}

// atol for every text. A number beyond the range of a long, whose atol
// result the C library leaves undefined, sets *outOfRange instead.
long TextToLong(const char* text, bool* outOfRange) {
  *outOfRange = false;
  const char* p = DecimalStart(text);
  if (!p) return std::atol(text);
  {
    // Up to 18 digits cannot overflow: the common case, without a scan for
    // the end of the text.
    const bool negative = *p == '-';
    const char* q = p + negative;
    long v = 0;
    int n = 0;
    while (n < 18 && IsDigit(q[n])) v = v * 10 + (q[n++] - '0');
    if (!IsDigit(q[n])) return negative ? -v : v;
  }
  long v = 0;
  const std::errc ec = std::from_chars(p, p + std::strlen(p), v).ec;
  if (ec == std::errc::result_out_of_range) {
    *outOfRange = true;
    return 0;
  }
  if (ec != std::errc()) return std::atol(text);
  return v;
}

// atoi for every text (reference numbers). Beyond the range of an int atoi
// would wrap (4294967297 to 1, a reference to #1): such a number gives -1,
// an invalid instance number.
int TextToInt(const char* text) {
  const char* p = DecimalStart(text);
  if (!p) return std::atoi(text);
  {
    const bool negative = *p == '-';
    const char* q = p + negative;
    int v = 0;
    int n = 0;
    while (n < 9 && IsDigit(q[n])) v = v * 10 + (q[n++] - '0');
    if (!IsDigit(q[n])) return negative ? -v : v;
  }
  int v = 0;
  const std::errc ec = std::from_chars(p, p + std::strlen(p), v).ec;
  if (ec == std::errc::result_out_of_range) return -1;
  if (ec != std::errc()) return std::atoi(text);
  return v;
}

// atof for every text. Decimal texts go through from_chars, which rounds
// correctly like strtod; hexadecimal and special forms, and results out of
// range (where strtod gives HUGE_VAL, a denormal or 0), go to strtod.
// Decimal texts whose digits fit a double exactly and whose power of ten is
// exact too (the common reals of exchange files) convert with one
// multiplication or division, which rounds correctly; false for any other
// text, and for a text with anything after the number.
bool ExactlyRepresentedDecimal(const char* p, double* value) {
  static const double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  uint64_t digits = 0;
  int significant = 0;
  int scale = 0;
  for (; IsDigit(*p); ++p) {
    if (significant || *p != '0') ++significant;
    digits = digits * 10 + static_cast<uint64_t>(*p - '0');
    if (significant > 15) return false;
  }
  if (*p == '.') {
    for (++p; IsDigit(*p); ++p) {
      if (significant || *p != '0') ++significant;
      digits = digits * 10 + static_cast<uint64_t>(*p - '0');
      --scale;
      if (significant > 15) return false;
    }
  }
  if (*p == 'E' || *p == 'e') {
    const char* e = p + 1;
    bool negative = false;
    if (*e == '+' || *e == '-') negative = *e++ == '-';
    if (!IsDigit(*e)) return false;
    int x = 0;
    for (int n = 0; IsDigit(*e); ++e)
      if (++n > 3) return false;
      else x = x * 10 + (*e - '0');
    scale += negative ? -x : x;
    p = e;
  }
  if (*p != 0) return false;
  const double d = static_cast<double>(digits);
  if (digits == 0) {
    *value = 0.0;
  } else if (scale >= 0) {
    if (scale > 22) return false;
    *value = d * kPowers[scale];
  } else {
    if (scale < -22) return false;
    *value = d / kPowers[-scale];
  }
  return true;
}

double TextToDouble(const char* text) {
  const char* p = text;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!IsDigit(*p) || (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))) return std::atof(text);
  double v = 0;
  if (ExactlyRepresentedDecimal(p, &v)) return negative ? -v : v;
  std::from_chars_result r = std::from_chars(p, p + std::strlen(p), v, std::chars_format::general);
  if (r.ec != std::errc()) return std::strtod(text, nullptr);
  return negative ? -v : v;
}

// The common string literal (ASCII or valid UTF-8, no backslash, no line
// end): its inner text, and whether it holds doubled apostrophes; false for
// anything else, which goes to the full decoder.
bool PlainStringInner(const char* text, const char** inner, size_t* size, bool* apostrophe) {
  size_t n = std::strlen(text);
  if (n < 2 || text[0] != '\'' || text[n - 1] != '\'') return false;
  *inner = text + 1;
  *size = n - 2;
  bool high = false;
  bool doubled = false;
  for (size_t i = 0; i < *size; ++i) {
    const unsigned char c = static_cast<unsigned char>((*inner)[i]);
    if (c == '\\' || c == '\r' || c == '\n') return false;
    high |= c >= 0x80;
    doubled |= c == '\'';
  }
  if (high && !kiv_utf8::IsValid(*inner, *size)) return false;
  *apostrophe = doubled;
  return true;
}

// Copies the inner text with doubled apostrophes collapsed; returns the
// length written.
size_t CollapseApostrophes(const char* inner, size_t m, char* out) {
  size_t k = 0;
  for (size_t i = 0; i < m; ++i) {
    out[k++] = inner[i];
    if (inner[i] == '\'' && i + 1 < m && inner[i + 1] == '\'') ++i;
  }
  return k;
}

// The common string literal decodes to its text with doubled apostrophes
// collapsed.
bool DecodePlainString(const char* text, DXSdaiString& out) {
  const char* inner;
  size_t m;
  bool apostrophe;
  if (!PlainStringInner(text, &inner, &m, &apostrophe)) return false;
  std::string& s = out.MutableUtf8();
  if (!apostrophe) {
    s.assign(inner, m);
  } else {
    s.resize(m);
    s.resize(CollapseApostrophes(inner, m, &s[0]));
  }
  out.SetRaw(false);
  return true;
}

// The same into the buffer that the STRING values of attributes are stored
// from (no heap block per value).
StepThreadState<KIVDXSdaiStringBuffer> plainStrings;

// Literals up to this size go through the buffer, which the process keeps;
// longer ones are decoded into a string of their own.
constexpr size_t kBufferedStringSize = 1 << 16;

bool DecodePlainString(const char* text, KIVDXSdaiStringBuffer& out) {
  const char* inner;
  size_t m;
  bool apostrophe;
  if (!PlainStringInner(text, &inner, &m, &apostrophe) || m > kBufferedStringSize) return false;
  char* to = out.Prepare(m);
  if (!apostrophe) {
    std::memcpy(to, inner, m);
  } else {
    m = CollapseApostrophes(inner, m, to);
  }
  out.Commit(m, false);
  return true;
}

inline int HexValue(char c) { return c < 'A' ? c - '0' : c - 55; }

// The slot of the current attribute in the current instance. For a simple
// entity the parameter order is the slot order, so the parameter's position
// is tried first.
inline int CurrentSlot() {
  StepReadContext& ctx = ReadContext();
  return ctx.currentInstance->GetEntity()->SlotOf(ctx.currentAttribute, ctx.attributeIndex - 2);
}

inline void Store(const DXSdaiPrimitiveH& value) { ReadContext().currentInstance->PutSlot(CurrentSlot(), value); }

void TraceValue(const DXSdaiPrimitiveH& value) {
  std::cout << "      value = ";
  value.DumpPrimitiveH(std::cout);
  std::cout << std::endl << std::endl;
}

void TraceEnum(const char* text) { std::cout << "      value = ." << text << "." << std::endl << std::endl; }

void TraceSelect(const DXSdaiPrimitiveH& inner, const DXSdaiPrimitiveH& stored, const char* text) {
  StepReadContext& ctx = ReadContext();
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
  StepReadContext& ctx = ReadContext();
  if (kind == kValueReference && !CheckReference(text)) return;
  const DXSdaiSelectType* selectType = FactsOf(ctx.attributeDomain).select;
  const DXSdaiNamedType* underlying = nullptr;
  DXSdaiPrimitiveH value = BuildSelectValue(selectType, underlying, text, kind, typedPath, typedPathLength);
  {
    // The model holds its own copy of an aggregate built for the select.
    CarriedAggregateOwner owner(value);
    if (kind == kValueEnumeration && !value.exists()) WarnUnlistedItem(text, ctx.attributeDomain, 0, 0);
    if (selectType) {
      DXSdaiSelectH handle(selectType);
      handle.set(value);
      if (underlying) handle.SetUnderlyingType(underlying);
      DXSdaiPrimitiveH stored(handle);
      Store(stored);
      if (ctx.verbose == 1) TraceSelect(value, stored, text);
    }
  }
  ReportSdaiError();
}

void PutAggregate() {
  StepReadContext& ctx = ReadContext();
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
    // Multiplied, so that addresses a fixed stride apart (objects of one
    // size laid out one after another) spread over every slot.
    return static_cast<size_t>((static_cast<uint64_t>(a) * 0x9E3779B97F4A7C15ull) >> (64 - 10));
  }
  TypeFacts slots_[kSlots];
  TypeFacts none_;
};

StepThreadState<TypeFactsCache> typeFacts;

}  // namespace

const TypeFacts& FactsOf(const DXSdaiBaseType* type) { return typeFacts->Find(type); }

void ForgetTypeFacts() { typeFacts->Clear(); }

int ReportSdaiError() {
  int code = DXSdaiErrorEvent::ErrorQuery();
  if (code != 0) {
    StepReadContext& ctx = ReadContext();
    ctx.sdaiErrorCode = code;
    KIVDXSDMStepPrintError(DXSDAI_ERROR_MSG, nullptr);
  }
  return code;
}

bool CheckReference(const char* text) {
  StepReadContext& ctx = ReadContext();
  if (!text) text = "";
  ctx.lastValueText = text;
  if (ctx.Instances().Find(TextToInt(text))) return true;
  KIVDXSDMStepPrintWarning(UNDEF_ENTITY_REF_MSG, nullptr);
  return false;
}

void WarnUnlistedItem(const char* item, const DXSdaiBaseTypeH& type, int position, int inner) {
  const DXSdaiDefinedType* defined = type._DXSdaiDefinedTypeH();
  const std::string name = defined ? defined->Name().Utf8() : PrimitiveTypeName(type.Type()).ToUtf8();
  ReportInvalidEnumItem(item, name.c_str(), position, inner);
}

DXSdaiPrimitiveH MakeEnumValue(const DXSdaiEnumerationType* type, int index) {
  DXSdaiEnum value(type);
  if (index < 0 || !value.set(index)) return DXSdaiPrimitiveH();
  return DXSdaiPrimitiveH(value);
}

void NextAttribute() {
  StepReadContext& ctx = ReadContext();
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
  ctx.attributeDomain = ctx.attributeDomains ? DXSdaiBaseTypeH(ctx.attributeDomains[ctx.attributeIndex - 2]) : attr->Domain();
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
  StepReadContext& ctx = ReadContext();
  if (ctx.pass != 2 || !ctx.currentInstance || !ctx.model) return;
  if (!text) text = "";
  if (!ctx.currentAttribute) {
    KIVDXSDMStepPrintError(UNKNOWN_ATTR_MSG, text);
    return;
  }
  CheckArgumentType(kind, ctx.attributeType);
  switch (ctx.attributeType) {
    case sdaiSTRING:
      // The common literal is stored from the reader's buffer; as
      // ConvertSimpleValue it sets lastValueText first.
      ctx.lastValueText = text;
      if (DecodePlainString(text, *plainStrings)) {
        const DXSdaiPrimitiveH value = plainStrings->View();
        Store(value);
        if (ctx.verbose == 1) TraceValue(value);
        break;
      }
      [[fallthrough]];
    case sdaiINTEGER:
    case sdaiREAL:
    case sdaiBOOLEAN:
    case sdaiLOGICAL:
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
      else if (kind == kValueEnumeration) WarnUnlistedItem(text, ctx.attributeDomain, 0, 0);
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
  StepReadContext& ctx = ReadContext();
  if (ctx.pass == 2 && ctx.model && ctx.verbose == 1) std::cout << "      unset value" << std::endl << std::endl;
}

DXSdaiPrimitiveH ConvertSimpleValue(const char* text, int typeCode) {
  StepReadContext& ctx = ReadContext();
  ctx.lastValueText = text;
  if (!text) return DXSdaiPrimitiveH();
  switch (typeCode) {
    case sdaiINTEGER: {
      bool outOfRange = false;
      const long v = TextToLong(text, &outOfRange);
      if (!outOfRange) return DXSdaiPrimitiveH(v);
      KIVDXSDMStepPrintError(UNKNOWN_TYPE_MSG, "Integer beyond the range of an INTEGER value");
      return KIVDXSdaiStaticGlobalData::TheNO_VALUE();
    }
    case sdaiREAL: {
      // Beyond the range of a double the value would be infinite, which no
      // exchange file can hold: the writer could not put it out again.
      const double v = TextToDouble(text);
      if (std::isfinite(v)) return DXSdaiPrimitiveH(v);
      KIVDXSDMStepPrintError(UNKNOWN_TYPE_MSG, "Real beyond the range of a REAL value");
      return KIVDXSdaiStaticGlobalData::TheNO_VALUE();
    }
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
