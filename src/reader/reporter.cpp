#include "reader/reporter_internal.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/sdai/sdai.h"
#include "platform/sys/collections.h"
#include "platform/sys/fatal.h"
#include "platform/sys/msg_catalog.h"
#include "reader/parameter_order.h"
#include "reader/report_listener.h"
#include "reader/record_fast_path.h"
#include "reader/step_read_context.h"
#include "shortnames/short_names.h"

KIVDXSDMStepUserFuncType KIVDXSDMStepUserFunc = nullptr;

char* const OPEN_FILE_MSG = const_cast<char*>("Could not open STEP21 file");
char* const INVALID_SCHEMA_MSG = const_cast<char*>("Model schema and STEP21 file schema : name mismatch");
char* const INVALID_SCHEMA_VERSION_MSG = const_cast<char*>("Model schema and STEP file schema : version mismatch");
char* const INVALID_ENTITY_MSG = const_cast<char*>("Entity not defined in the current schema");
char* const INVALID_DIESELE_MSG = const_cast<char*>("Invalid instance number");
char* const UNKNOWN_AGGR_MSG = const_cast<char*>("Invalid aggregate value");
char* const NOT_IMPLEMENTED_MSG = const_cast<char*>("Not yet implemented");
char* const UNKNOWN_TYPE_MSG = const_cast<char*>("Unknown DXSDAI type");
char* const UNKNOWN_ATTR_MSG = const_cast<char*>("Unknown attribute in current instance");
char* const DXSDAI_ERROR_MSG = const_cast<char*>("DXSDAI error");
char* const INVALID_FORMAT_MSG = const_cast<char*>("Invalid STEP21 file format");
char* const INVALID_ATTR_MSG = const_cast<char*>("Invalid attribute in STEP21 file");
char* const EXTD_SCHEMA_MSG = const_cast<char*>("Extended Schema");
char* const UNDEF_ENTITY_REF_MSG = const_cast<char*>("Reference to an undefined entity");
char* const WRONG_NUM_ARG_MSG = const_cast<char*>("Wrong number of arguments");
char* const INVALID_ARG_TYP_MSG = const_cast<char*>("Invalid argument type");
char* const LEXER_FATAL_MSG = const_cast<char*>("STEP21 lexer fatal error : %s");
char* const INVALID_ENUM_VALUE_MSG = const_cast<char*>("Invalid enumeration value");
char* const DUPLICATE_INSTANCE_MSG = const_cast<char*>("Instance number defined twice");
char* const SYNTAX_ERROR_MSG = const_cast<char*>("Syntax error");
char* const COMPLEX_ENTITY_ADDED_MSG = const_cast<char*>("Complex entity added to the schema");
char* const MODEL_DELETED_MSG = const_cast<char*>("Model deleted during the read");

const char* invalidAttributeFormat =
    " Invalid attribute in STEP21 file at line %d near '%s' when parsing attribute %s of %s";

namespace {

const char* const kCatalogName = "KIVDXSDMStepVerboseErrorMsg";

void AppendKey(KIVUnicodeString& text, const KIVMsgCatalog& catalog, const char* key) {
  text.Append(catalog.GetCatalogMsg(key).BuildMessage());
}

// Where a catalog text meets a detail. A catalog text that leads to a name
// or a number ends in the blank before it: the detail runs on. A detail that
// is a phrase of its own is set off by ": " (one blank after a colon the
// catalog ends with). Without a detail the blank goes, so that no blank
// stands before the closing text.
void TrimTrailingBlanks(KIVUnicodeString& text) {
  if (text.IsEmpty() || text.Chars().back() != U' ') return;
  std::u32string& chars = text.MutableChars();
  while (!chars.empty() && chars.back() == U' ') chars.pop_back();
}

void AppendDetail(KIVUnicodeString& text, const char* detail) {
  if (detail && *detail) text.Append(detail);
  else TrimTrailingBlanks(text);
}

void AppendPhrase(KIVUnicodeString& text, const char* detail) {
  TrimTrailingBlanks(text);
  if (!detail || !*detail) return;
  text.Append(!text.IsEmpty() && text.Chars().back() == U':' ? " " : ": ");
  text.Append(detail);
}

// The closing text, unless the text already ends with it (a detail that is
// a sentence brings its own full stop).
void AppendEnd(KIVUnicodeString& text, const KIVMsgCatalog& catalog) {
  const KIVUnicodeString end = catalog.GetCatalogMsg("ErrorMsg.End").BuildMessage();
  const std::u32string& have = text.Chars();
  const std::u32string& tail = end.Chars();
  if (!tail.empty() && have.size() >= tail.size() && have.compare(have.size() - tail.size(), tail.size(), tail) == 0)
    return;
  text.Append(end);
}

bool Same(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// Where a value stands: entity, parameter, element (position, and inner
// within it when both are given) and attribute.
struct ValuePlace {
  std::string entity;
  int parameter = 0;
  int position = 0;
  int inner = 0;
  std::string attribute;
};

// The place of the header value being reported, for the report's facts;
// null at any other time.
const ValuePlace* headerValuePlace = nullptr;

KIVUnicodeString EntityName(const DXSdaiEntity* entity) {
  return entity ? entity->Name().ToUnicode() : KIVUnicodeString();
}

// Fills format with the already formatted arguments, in order: every "%d" or
// "%s" takes the next one and "%%" gives one "%". The format is never handed
// to the C library, so that neither the format nor an argument can make the
// output overflow or read arguments that are not there; a conversion without
// an argument left, or any other "%" sequence, is copied as it stands.
std::string FillFormat(const char* format, const std::string* args, size_t count) {
  std::string out;
  size_t next = 0;
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == '%') {
      out.push_back('%');
      ++p;
    } else if (p[0] == '%' && (p[1] == 'd' || p[1] == 's') && next < count) {
      out += args[next++];
      ++p;
    } else {
      out.push_back(*p);
    }
  }
  return out;
}

// The sentence naming the attribute at which a first-pass parameter failed.
void AppendInvalidAttributeSentence(KIVUnicodeString& text, const char* detail) {
  StepReadContext& ctx = ReadContext();
  KIVUnicodeString entityName = EntityName(ctx.currentEntity);
  if (ctx.attributeList != nullptr) {
    KIVFatalError("AssertionFailed:Attr_list_ref==0", nullptr, nullptr, nullptr, "KIVDXSDMStepReadData", 478);
    text.Append(detail);
    return;
  }
  KIVListPtrDXSdaiAttr attributes;
  KIVListPtrDXSdaiEntity visited;
  CollectAttributes(ctx.currentEntity, &attributes, &visited);
  if (ctx.attributeIndex >= 1 && ctx.attributeIndex <= attributes.Size()) {
    ctx.currentAttribute = attributes[ctx.attributeIndex];
  } else {
    if (!ctx.complexComponents.IsEmpty()) entityName = ctx.complexComponents[ctx.complexComponents.Size()];
    const std::string name = entityName.ToUtf8();
    DXSdaiEntity* entity = ctx.model ? ctx.model->GetEntityDefinition(name.c_str()) : nullptr;
    if (!entity && ctx.shortNames) entity = ctx.shortNames->GetFromShorty(DXSdaiString(name));
    if (entity && entity->TestAttributes() && ctx.attributeIndex >= 1 &&
        entity->Attributes()->Size() >= ctx.attributeIndex)
      ctx.currentAttribute = (*entity->Attributes())[ctx.attributeIndex];
  }
  const std::string args[4] = {
      std::to_string(ctx.lineNumber + 1),
      ctx.tokenText ? std::string(ctx.tokenText) : std::string(),
      ctx.currentAttribute ? ctx.currentAttribute->Name().Utf8() : std::string("?"),
      entityName.ToUtf8(),
  };
  const std::string sentence = FillFormat(invalidAttributeFormat, args, 4);
  // The sentence brings its own blank.
  if (!sentence.empty() && sentence.front() == ' ') TrimTrailingBlanks(text);
  text.Append(KIVUnicodeString(sentence));
}

// The number lastValueText starts with, as atoi reads it, without atoi's
// undefined overflow: a value outside int range cannot name an instance.
long LeadingNumber(const char* text) {
  errno = 0;
  long v = std::strtol(text, nullptr, 10);
  if (errno == ERANGE) return v < 0 ? -1 : 1;
  return v;
}

void AppendDxsdaiError(KIVUnicodeString& text, const KIVMsgCatalog& catalog) {
  StepReadContext& ctx = ReadContext();
  AppendKey(text, catalog, "ErrorMsg.DXSDAI_ERROR_MSG.Diagnostic");
  text.Append(DXSdaiErrorEvent::GetDXSdaiErrorMsg(ctx.sdaiErrorCode).ToUnicode());
  text.Append(ctx.messageDetail);
  ctx.messageDetail = KIVUnicodeString();
  text.Append("\nElement No:\t");
  if (ctx.lastValueText) {
    long number = LeadingNumber(ctx.lastValueText);
    bool known = number >= INT32_MIN && number <= INT32_MAX &&
                 ctx.instanceMap.Find(static_cast<int32_t>(number)) != nullptr;
    if (number != 0 && !known) text.Append(ctx.lastValueText);
  }
}

StepReportListener listener;

// A worker of a read on several threads delivers nothing: it gives the
// record back to the reading thread, which reads it and reports in order.
bool WorkerRefuses() {
  StepReadContext& ctx = ReadContext();
  if (!ctx.worker) return false;
  ctx.refused = true;
  return true;
}

// The name of the parameter'th attribute of entity in record order, for a
// report raised where the reader did not look the attribute up (first pass).
std::string AttributeAt(DXSdaiEntity* entity, int parameter) {
  if (!entity || parameter < 1 || entity->Complex()) return std::string();
  KIVListPtrDXSdaiAttr attributes;
  KIVListPtrDXSdaiEntity visited;
  CollectAttributes(entity, &attributes, &visited);
  if (parameter > attributes.Size() || !attributes[parameter]) return std::string();
  return attributes[parameter]->Name().Utf8();
}

StepReportFacts BuildFacts(int severity, char* const message, const char* detail) {
  const StepReadContext& ctx = ReadContext();
  StepReportFacts facts;
  facts.severity = severity;
  facts.message = message;
  facts.detail = detail;
  facts.line = ctx.lineNumber + 1;
  if (headerValuePlace && !ctx.inDataSection) {
    facts.entity = headerValuePlace->entity;
    facts.parameter = headerValuePlace->parameter;
    facts.attribute = headerValuePlace->attribute;
    return facts;
  }
  if (!ctx.inDataSection || ctx.currentInstanceId == 0) return facts;
  facts.instance = ctx.currentInstanceId;
  // These name the record's entity in their detail; the current entity may
  // still be the previous record's.
  const bool named = Same(message, INVALID_ENTITY_MSG) || Same(message, COMPLEX_ENTITY_ADDED_MSG) ||
                     Same(message, DUPLICATE_INSTANCE_MSG);
  if (named && detail) facts.entity = detail;
  else if (ctx.pass == 1 && ctx.complexName) facts.entity = ctx.complexName->Utf8();
  else if (ctx.currentEntity) facts.entity = ctx.currentEntity->Name().Utf8();
  // Record-level reports name no parameter.
  if (named || Same(message, WRONG_NUM_ARG_MSG) || ctx.attributeIndex < 2) return facts;
  facts.parameter = ctx.attributeIndex - 1;
  if (ctx.pass == 2) {
    if (ctx.currentAttribute) facts.attribute = ctx.currentAttribute->Name().Utf8();
  } else if (!ctx.complexName) {
    facts.attribute = AttributeAt(ctx.currentEntity, facts.parameter);
  }
  return facts;
}

// A salvaging read's second pass meets again what the first reported
// outside the values of the DATA section (header, syntax, lexer).
bool RepeatedBySalvage(const char* message) {
  const StepReadContext& ctx = ReadContext();
  return ctx.salvage && ctx.pass == 2 && (!ctx.inDataSection || Same(message, LEXER_FATAL_MSG));
}

void Notify(int severity, char* const message, const char* detail) {
  listener.take(listener.user, BuildFacts(severity, message, detail));
}

// Raises one counted report; false when a listener took it and nothing
// more is to be done.
bool Raise(int severity, char* const message, const char* detail) {
  if (listener.take) {
    Notify(severity, message, detail);
    if (!listener.echoReports) return false;
    KIVUnicodeString text = KIVDXSDMStepBuildMessage(message, detail);
    KIVDXSDMStepDefaultPrinter(message, text.ConvertToChar(), ReadContext().lineNumber);
    return false;
  }
  return true;
}

std::string BuiltInText(const StepReportFacts& facts) {
  const StepReadContext& ctx = ReadContext();
  const bool hasDetail = facts.detail && *facts.detail && facts.detail != invalidAttributeFormat;
  std::string text;
  if (Same(facts.message, LEXER_FATAL_MSG)) {
    const std::string arg = hasDetail ? facts.detail : "";
    text = FillFormat(facts.message, &arg, 1);
  } else {
    text = facts.message ? facts.message : "";
    if (Same(facts.message, UNDEF_ENTITY_REF_MSG) && ctx.lastValueText) text += std::string(": #") + ctx.lastValueText;
    else if (hasDetail && facts.entity != facts.detail) text += std::string(": ") + facts.detail;
  }
  if (facts.instance != 0) text += " in instance #" + std::to_string(static_cast<uint32_t>(facts.instance));
  if (!facts.entity.empty()) text += ", entity " + facts.entity;
  if (facts.parameter > 0) text += ", parameter " + std::to_string(facts.parameter);
  if (!facts.attribute.empty()) text += " (attribute " + facts.attribute + ")";
  text += ", at line " + std::to_string(facts.line);
  return text;
}

// Reports a parameter check (a warning unless error): with the detail built
// from the catalog, or, without a catalog, twice (no detail, then the empty
// detail); a listener takes it once.
void ReportCheck(char* const message, const KIVMsgCatalog& catalog, const KIVUnicodeString& detail,
                 bool error = false) {
  void (*const print)(char* const, const char*) = error ? &KIVDXSDMStepPrintError : &KIVDXSDMStepPrintWarning;
  if (!catalog.IsLoaded() && listener.take) {
    print(message, detail.ConvertToChar());
    return;
  }
  if (!catalog.IsLoaded()) {
    print(message, nullptr);
    print(message, "");
    return;
  }
  print(message, detail.ConvertToChar());
}

}  // namespace

void KIVDXSDMStepPrintError(char* const message, const char* detail) {
  if (WorkerRefuses()) return;
  if (listener.take && RepeatedBySalvage(message)) return;
  ++ReadContext().errorCount;
  if (!Raise(kStepError, message, detail)) return;
  KIVUnicodeString text = KIVDXSDMStepBuildMessage(message, detail);
  KIVDXSDMStepDeliver(message, text.ConvertToChar(), ReadContext().lineNumber);
}

void KIVDXSDMStepPrintWarning(char* const message, const char* detail) {
  if (WorkerRefuses()) return;
  if (listener.take && RepeatedBySalvage(message)) return;
  ++ReadContext().warningCount;
  if (!Raise(kStepWarning, message, detail)) return;
  KIVUnicodeString text = KIVDXSDMStepBuildMessage(message, detail);
  KIVDXSDMStepDeliver(message, text.ConvertToChar(), ReadContext().lineNumber);
}

KIVUnicodeString KIVDXSDMStepBuildMessage(const char* message, const char* detail) {
  StepReadContext& ctx = ReadContext();
  KIVUnicodeString text;
  KIVMsgCatalog catalog;
  if (!catalog.LoadMsgCatalog(kCatalogName)) return detail ? KIVUnicodeString(detail) : KIVUnicodeString();
  AppendKey(text, catalog, "ErrorMsg.Header");
  if (Same(message, EXTD_SCHEMA_MSG)) {
    AppendKey(text, catalog, "ErrorMsg.EXTD_SCHEMA_MSG.Name");
    AppendDetail(text, detail);
    AppendKey(text, catalog, "ErrorMsg.EXTD_SCHEMA_MSG.Warning");
    AppendEnd(text, catalog);
    return text;
  }
  if (!ctx.currentInstance) return detail ? KIVUnicodeString(detail) : text;
  AppendKey(text, catalog, "ErrorMsg.InstanceNo");
  text.Append("#");
  text.Append(std::to_string(static_cast<uint32_t>(ctx.currentInstanceId)).c_str());

  if (Same(message, OPEN_FILE_MSG)) {
    AppendKey(text, catalog, "ErrorMsg.OPEN_FILE_MSG.Diagnostic");
    AppendPhrase(text, detail);
  } else if (Same(message, INVALID_SCHEMA_MSG)) {
    AppendKey(text, catalog, "ErrorMsg.INVALID_SCHEMA_MSG.Diagnostic");
    AppendPhrase(text, detail);
  } else if (Same(message, INVALID_SCHEMA_VERSION_MSG)) {
    AppendKey(text, catalog, "ErrorMsg.INVALID_SCHEMA_VERSION_MSG.Diagnostic");
    AppendPhrase(text, detail);
  } else if (Same(message, INVALID_ENTITY_MSG)) {
    AppendKey(text, catalog, "ErrorMsg.INVALID_ENTITY_MSG.Diagnostic");
    AppendKey(text, catalog, "ErrorMsg.INVALID_ENTITY_MSG.Name");
    AppendDetail(text, detail);
  } else if (Same(message, INVALID_DIESELE_MSG)) {
    AppendKey(text, catalog, "ErrorMsg.INVALID_DIESELE_MSG.Diagnostic");
    AppendDetail(text, detail);
  } else if (Same(message, UNKNOWN_AGGR_MSG)) {
    AppendKey(text, catalog, "ErrorMsg.UNKNOWN_AGGR_MSG.Diagnostic");
    AppendKey(text, catalog, "ErrorMsg.UNKNOWN_AGGR_MSG.Message");
    AppendDetail(text, detail);
  } else if (Same(message, NOT_IMPLEMENTED_MSG)) {
    AppendKey(text, catalog, "ErrorMsg.NOT_IMPLEMENTED_MSG.Diagnostic");
    AppendPhrase(text, detail);
  } else if (Same(message, UNKNOWN_TYPE_MSG)) {
    AppendKey(text, catalog, "ErrorMsg.UNKNOWN_TYPE_MSG.Diagnostic");
    AppendPhrase(text, detail);
  } else if (Same(message, UNKNOWN_ATTR_MSG)) {
    AppendKey(text, catalog, "ErrorMsg.UNKNOWN_ATTR_MSG.Diagnostic");
    AppendPhrase(text, detail);
  } else if (Same(message, DXSDAI_ERROR_MSG)) {
    AppendDxsdaiError(text, catalog);
  } else if (Same(message, INVALID_FORMAT_MSG)) {
    AppendKey(text, catalog, "ErrorMsg.INVALID_FORMAT.Diagnostic");
    AppendPhrase(text, detail);
  } else if (Same(message, INVALID_ATTR_MSG)) {
    AppendKey(text, catalog, "ErrorMsg.INVALID_FORMAT.Diagnostic");
    if (detail && Same(detail, invalidAttributeFormat)) AppendInvalidAttributeSentence(text, detail);
    else AppendPhrase(text, detail);
  } else if (Same(message, UNDEF_ENTITY_REF_MSG)) {
    AppendKey(text, catalog, "ErrorMsg.UNDEF_ENTITY_REF.Diagnostic");
    AppendKey(text, catalog, "ErrorMsg.UNDEF_ENTITY_REF.ElemNo");
    if (ctx.lastValueText) text.Append(ctx.lastValueText);
    AppendKey(text, catalog, "ErrorMsg.UNDEF_ENTITY_REF.Message");
  } else if (Same(message, WRONG_NUM_ARG_MSG) || Same(message, INVALID_ARG_TYP_MSG) ||
             Same(message, INVALID_ENUM_VALUE_MSG)) {
    AppendDetail(text, detail);
  } else if (Same(message, DUPLICATE_INSTANCE_MSG)) {
    AppendKey(text, catalog, "ErrorMsg.DUPLICATE_INSTANCE_MSG.Diagnostic");
    AppendDetail(text, detail);
  }
  AppendEnd(text, catalog);
  return text;
}

void KIVDXSDMStepDefaultPrinter(const char* message, const char* text, int line) {
  std::ostream& err = std::cerr;
  err << "****** STEP FILE PART 21 READING : ERROR *********" << std::endl;
  if (message) err << message;
  if (ReadContext().currentInstanceId != 0)
    err << " in instance #" << static_cast<uint32_t>(ReadContext().currentInstanceId);
  if (line > 0) err << " at line " << line;
  err << std::endl;
  if (text) err << " ->    " << text << std::endl;
  err << "***************************************************" << std::endl;
  err << std::endl;
}

void KIVDXSDMStepDeliver(const char* message, const char* text, int line) {
  if (WorkerRefuses()) return;
  if (listener.take) {
    // Only errors are delivered built (the header's runtime error).
    if (RepeatedBySalvage(message)) return;
    Notify(kStepError, const_cast<char*>(message), nullptr);
    if (listener.echoReports) KIVDXSDMStepDefaultPrinter(message, text, line);
    return;
  }
  if (KIVDXSDMStepUserFunc) KIVDXSDMStepUserFunc(message, text, line);
  else KIVDXSDMStepDefaultPrinter(message, text, line);
  // The callback deleted the model: whatever the action that reported was
  // about to do, it would do it to freed memory.
  if (ReadContext().modelGone && ReadContext().parsing) throw StepParseStop();
}

KIVUnicodeString PrimitiveTypeName(int code) {
  static const char* const names[] = {"",       "INTEGER", "REAL",        "BOOLEAN", "LOGICAL", "STRING",
                                      "BINARY", "ENUMERATION", "SELECT", "INSTANCE", "AGGREGATE"};
  if (code < 1 || code > 10) return KIVUnicodeString();
  return KIVUnicodeString(names[code]);
}

namespace {

// The place of the value just read.
ValuePlace DataValuePlace(int position, int inner) {
  const StepReadContext& ctx = ReadContext();
  ValuePlace place;
  place.entity = EntityName(ctx.currentEntity).ToUtf8();
  place.parameter = ctx.attributeIndex - 1;
  place.position = position;
  place.inner = inner;
  if (ctx.currentAttribute) place.attribute = ctx.currentAttribute->Name().Utf8();
  return place;
}

// The place in the catalog's words, up to the attribute's name.
void AppendValuePlace(KIVUnicodeString& detail, const KIVMsgCatalog& catalog, const ValuePlace& place) {
  AppendKey(detail, catalog, "ErrorMsg.EntityName");
  detail.Append(KIVUnicodeString(place.entity));
  AppendKey(detail, catalog, "ErrorMsg.AttributeIndex");
  detail.Append(std::to_string(place.parameter).c_str());
  if (place.position > 0) {
    AppendKey(detail, catalog, "ErrorMsg.ElementIndex");
    detail.Append(std::to_string(place.position).c_str());
    if (place.inner > 0) {
      detail.Append(".");
      detail.Append(std::to_string(place.inner).c_str());
    }
  }
  AppendKey(detail, catalog, "ErrorMsg.AttributeName");
  detail.Append(KIVUnicodeString(place.attribute));
}

bool KindFits(int givenKind, int requiredType) {
  if (requiredType == sdaiSELECT) return true;
  if ((givenKind == sdaiLOGICAL && requiredType == sdaiBOOLEAN) ||
      (givenKind == sdaiBOOLEAN && requiredType == sdaiLOGICAL))
    return true;
  return givenKind == requiredType;
}

// The detail of a value whose kind does not fit; opening (null for none) is
// the catalog key it starts with.
KIVUnicodeString KindDetail(const KIVMsgCatalog& catalog, const ValuePlace& place, int givenKind, int requiredType,
                            const char* opening) {
  KIVUnicodeString detail;
  if (catalog.IsLoaded()) {
    if (opening) AppendKey(detail, catalog, opening);
    AppendValuePlace(detail, catalog, place);
    AppendKey(detail, catalog, "ErrorMsg.RequiredArgType");
    detail.Append(PrimitiveTypeName(requiredType));
    AppendKey(detail, catalog, "ErrorMsg.GivenArgType");
    detail.Append(PrimitiveTypeName(givenKind));
    AppendKey(detail, catalog, "ErrorMsg.INVALID_ARG_TYP.Name");
  } else if (listener.take) {
    detail = KIVUnicodeString(("expected " + PrimitiveTypeName(requiredType).ToUtf8() + ", found " +
                               PrimitiveTypeName(givenKind).ToUtf8())
                                  .c_str());
  }
  return detail;
}

// The report of a value whose kind does not fit: a warning, as the value is
// stored all the same, except for an aggregate where a simple value
// belongs, which is not (its members have nowhere to go).
void ReportKind(int givenKind, int requiredType, int position, int inner) {
  if (WorkerRefuses()) return;
  KIVMsgCatalog catalog;
  catalog.LoadMsgCatalog(kCatalogName);
  const KIVUnicodeString detail = KindDetail(catalog, DataValuePlace(position, inner), givenKind, requiredType, nullptr);
  ReportCheck(INVALID_ARG_TYP_MSG, catalog, detail, givenKind == sdaiAGGR);
}

}  // namespace

void CheckArgumentType(int givenKind, int requiredType) {
  if (!KindFits(givenKind, requiredType)) ReportKind(givenKind, requiredType, 0, 0);
}

void CheckElementType(int givenKind, int requiredType, int position, int inner) {
  if (!KindFits(givenKind, requiredType)) ReportKind(givenKind, requiredType, position, inner);
}

void ReportUnplacedAggregateMember() {
  const StepReadContext& ctx = ReadContext();
  if (ctx.inNestedAggregate) {
    // The place the inner aggregate stands in: the attribute, or the
    // element of the attribute's aggregate.
    const int place = ctx.attributeType == sdaiAGGR ? ctx.elementTypeCode : ctx.attributeType;
    // A place of a simple type: the aggregate's own kind check names the
    // fault when it closes. Any other: its first member does.
    const bool checkedAsAWhole = place != 0 && place != sdaiSELECT && place != sdaiAGGR;
    if (checkedAsAWhole || ctx.nestedElementPosition > 1) return;
  }
  KIVDXSDMStepPrintError(UNKNOWN_ATTR_MSG, "a member of an aggregate where the attribute takes none");
}

void ReportHeaderValueKind(const char* entity, int parameter, const char* attribute, int element, int givenKind) {
  ValuePlace place;
  place.entity = entity;
  place.parameter = parameter;
  place.position = element;
  place.attribute = attribute;
  KIVMsgCatalog catalog;
  KIVUnicodeString detail;
  if (catalog.LoadMsgCatalog(kCatalogName)) {
    // No instance to name: the detail is the whole text.
    detail = KindDetail(catalog, place, givenKind, sdaiSTRING, "ErrorMsg.Header");
    AppendEnd(detail, catalog);
  } else {
    detail = KindDetail(catalog, place, givenKind, sdaiSTRING, nullptr);
  }
  headerValuePlace = &place;
  ReportCheck(INVALID_ARG_TYP_MSG, catalog, detail);
  headerValuePlace = nullptr;
}

void ReportInvalidEnumItem(const char* item, const char* typeName, int position, int inner) {
  if (WorkerRefuses()) return;
  KIVMsgCatalog catalog;
  KIVUnicodeString detail;
  const bool loaded = catalog.LoadMsgCatalog(kCatalogName);
  if (loaded) {
    AppendValuePlace(detail, catalog, DataValuePlace(position, inner));
    AppendKey(detail, catalog, "ErrorMsg.INVALID_ENUM_VALUE.Item");
    detail.Append(item ? item : "");
    AppendKey(detail, catalog, "ErrorMsg.INVALID_ENUM_VALUE.Type");
    detail.Append(typeName ? typeName : "");
    AppendKey(detail, catalog, "ErrorMsg.INVALID_ENUM_VALUE.Name");
  }
  KIVDXSDMStepPrintWarning(INVALID_ENUM_VALUE_MSG, loaded ? detail.ConvertToChar() : item);
}

void CheckArgumentCount() {
  const StepReadContext& ctx = ReadContext();
  if (ctx.pass != 2 || !ctx.attributeList) return;
  const int required = ctx.attributeList->Size();
  if (static_cast<unsigned>(ctx.parameterCount) >= static_cast<unsigned>(required)) return;
  if (WorkerRefuses()) return;
  KIVMsgCatalog catalog;
  KIVUnicodeString detail;
  if (catalog.LoadMsgCatalog(kCatalogName)) {
    AppendKey(detail, catalog, "ErrorMsg.EntityName");
    detail.Append(EntityName(ctx.currentEntity));
    AppendKey(detail, catalog, "ErrorMsg.RequiredArg");
    detail.Append(std::to_string(required).c_str());
    AppendKey(detail, catalog, "ErrorMsg.GivenArg");
    detail.Append(std::to_string(static_cast<unsigned>(ctx.parameterCount)).c_str());
    AppendKey(detail, catalog, "ErrorMsg.WRONG_NUM_ARG.Name");
  } else if (listener.take) {
    detail = KIVUnicodeString(("expected " + std::to_string(required) + " parameters, found " +
                               std::to_string(static_cast<unsigned>(ctx.parameterCount)))
                                  .c_str());
  }
  ReportCheck(WRONG_NUM_ARG_MSG, catalog, detail);
}

void SetStepReportListener(const StepReportListener& given) { listener = given.take ? given : StepReportListener(); }

std::string StepReportText(const StepReportFacts& facts) {
  KIVMsgCatalog catalog;
  const bool catalogText = !Same(facts.message, SYNTAX_ERROR_MSG) && !Same(facts.message, COMPLEX_ENTITY_ADDED_MSG);
  if (catalogText && catalog.LoadMsgCatalog(kCatalogName)) {
    std::string text = KIVDXSDMStepBuildMessage(facts.message, facts.detail).ToUtf8();
    if (!text.empty()) return text;
  }
  return BuiltInText(facts);
}

void KIVDXSDMStepBanner(char* const message, int severity, const char* detail, const std::string& text) {
  if (WorkerRefuses()) return;
  if (listener.take) {
    if (RepeatedBySalvage(message)) return;
    Notify(severity, message, detail);
    if (!listener.echoBanners) return;
  }
  std::cout << text << std::flush;
}
