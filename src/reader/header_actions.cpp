/*
 * Builds the header part of the exchange structure while the header is parsed, and checks the
 * file's schema name against the model. StartHeaderReading makes a fresh structure; the elements
 * of each list are then collected as undecoded texts in headerStrings, and the setter at the end
 * of the list decodes and stores them. Since the lists share headerStrings, it has to be emptied
 * after each one, also when nothing is stored. The setters do nothing to the structure in pass
 * two, while CheckFileSchema works in either pass. A second piece of shared state, listBeingRead
 * with its element count, serves only the reports of misfit elements.
 */
#include "reader/header_actions.h"

#include <cstring>
#include <iostream>
#include <vector>

#include "codec/step_string_codec.h"
#include "exchange/exchange_structure.h"
#include "header/file_name_from_file.h"
#include "header/header_lists.h"
#include "platform/sdai/sdai.h"
#include "platform/sys/fatal.h"
#include "platform/sys/token.h"
#include "reader/reporter_internal.h"
#include "reader/step_read_context.h"

namespace {

// Cuts the first word of the file's schema identifier.
const KIVUnicodeString& SchemaNameSeparator() {
  static const KIVUnicodeString separator(" ");
  return separator;
}

bool InPassTwo() { return theStepReadContext.pass == 2; }

// The decoder wants a writable text; it does not change it.
void Decode(const char* text, DXSdaiString& result, unsigned char mode) {
  DecodeDXSDMStepString(const_cast<char*>(text), result, mode, nullptr);
}

// Matches the single character alone: "$" is an unset value, while a text such as "$A" is stored.
bool IsDollar(const char* text) { return text && text[0] == '$' && text[1] == 0; }

DXSDMStepFileName* ReadFileName() {
  DXSDMStepExchangeStructure* es = theStepReadContext.exchangeStructure;
  return es ? es->FileName() : nullptr;
}

// The common start of the FILE_NAME string setters: true when the text is
// to be stored.
bool StoreFileNameString(const char* text) {
  // A null text, "$" or a missing structure leaves the attribute as it is. Data-only reading also
  // drops the collected texts, since no list setter will use them.
  StepReadContext& ctx = theStepReadContext;
  if (InPassTwo()) return false;
  if (ctx.readMode == DataOnly) {
    ctx.headerStrings.RemoveAll();
    return false;
  }
  return text && !IsDollar(text) && ReadFileName();
}

// The common start of the list setters: the list of the collected texts, or
// null when nothing is to be stored (headerStrings is then emptied).
DXSdaiListClassOfDXSdaiString* ListToStore() {
  // The caller owns the list it gets. Pass two returns without emptying headerStrings, as
  // CollectHeaderValue adds nothing to it then.
  StepReadContext& ctx = theStepReadContext;
  if (InPassTwo()) return nullptr;
  if (ctx.readMode == DataOnly || !ctx.exchangeStructure) {
    ctx.headerStrings.RemoveAll();
    return nullptr;
  }
  return HeaderStringsToList();
}

// The header entity keeps a copy of the list; the collected texts go.
void DoneWithList() { theStepReadContext.headerStrings.RemoveAll(); }

// The header parameter whose list of strings is being read, for the report
// of an element that is no string: set by the action before the list.
struct HeaderList {
  const char* entity;
  int parameter;
  const char* attribute;
};
const HeaderList kDescription{"FILE_DESCRIPTION", 1, "DESCRIPTION"};
const HeaderList kAuthor{"FILE_NAME", 3, "AUTHOR"};
const HeaderList kOrganization{"FILE_NAME", 4, "ORGANIZATION"};

// Null while no list is under watch, which turns the misfit report off. Unlike the rest of the
// reader's state, these two live in this file and not in the context, so each action before or
// after a list has to set them through ReadingList.
const HeaderList* listBeingRead = nullptr;
int listElements = 0;

void ReadingList(const HeaderList* list) {
  listBeingRead = list;
  listElements = 0;
}

}  // namespace

// Decodes the texts in file order; the collection counts from 1. The owner holds the list while it
// is filled, and Release passes it to the caller, who has to destroy it.
DXSdaiListClassOfDXSdaiString* HeaderStringsToList() {
  const KIVListValKIVUnicodeString& strings = theStepReadContext.headerStrings;
  KIVDXSDMStepHeaderListOwner list(new DXSdaiListClassOfDXSdaiString(0, 2147483647));
  for (int i = 1; i <= strings.Size(); ++i) {
    DXSdaiString decoded;
    DecodeDXSDMStepString(strings[i], decoded, 0);
    list.Get()->Append(decoded);
  }
  return list.Release();
}

void DestroyExchangeStructureAndAnchor(DXSDMStepExchangeStructure* exchangeStructure) {
  if (!exchangeStructure) return;
  // The anchor is deleted on its own, and the structure's pointer to it is unset before the
  // structure goes, so that it never refers to a deleted anchor.
  delete exchangeStructure->Anchor();
  exchangeStructure->UnsetAnchor();
  delete exchangeStructure;
}

void StartHeaderReading() {
  StepReadContext& ctx = theStepReadContext;
  ReadingList(&kDescription);
  if (InPassTwo()) return;
  if (ctx.verbose == 1 && (ctx.readMode == HeaderAndData || ctx.readMode == HeaderOnly))
    std::cout << " <<<< Building DXSDMStepExchangeStructure for the file >>>>" << std::endl;
  DestroyExchangeStructureAndAnchor(ctx.exchangeStructure);
  // Cleared before the new structure is made: if its construction throws, the context does not
  // keep a pointer to the deleted one.
  ctx.exchangeStructure = nullptr;
  ctx.exchangeStructure = new DXSDMStepExchangeStructure();
  ctx.exchangeStructure->Data(ctx.model);
}

void CollectHeaderValue(const char* text, int kind) {
  StepReadContext& ctx = theStepReadContext;
  if (InPassTwo()) return;
  // Counted before any return for a missing text, so that reported positions match the file: in
  // ('a',(),5) the 5 is element 3.
  ++listElements;
  // Stored as an empty string (a nested list: as nothing), as a reader of
  // a damaged header would want, but not in silence. "$" is no value rather
  // than one of the wrong kind; a value that did not parse was reported.
  const bool misfit = kind != kValueString && kind != kValueUnset && kind != 0;
  // User-defined header instances are exempt, because the known lists and their attribute names do
  // not apply to them.
  if (misfit && listBeingRead && ctx.readMode != DataOnly && ctx.exchangeStructure && !ctx.inHeaderUserInstance)
    ReportHeaderValueKind(listBeingRead->entity, listBeingRead->parameter, listBeingRead->attribute, listElements, kind);
  // A nested list or an invalid value has no text and contributes nothing.
  if (!text) return;
  ctx.headerStrings.Append(KIVUnicodeString(text));
}

// The description list has ended here, so the watch is switched off before anything can return.
void SetFileDescription() {
  ReadingList(nullptr);
  KIVDXSDMStepHeaderListOwner list(ListToStore());
  // Null needs no cleanup here: ListToStore has already emptied the texts, or pass two collected
  // none.
  if (!list.Get()) return;
  theStepReadContext.exchangeStructure->FileDescription()->Description(list.Get());
  DoneWithList();
}

void SetFileNameAuthor() {
  // ORGANIZATION directly follows AUTHOR, so its watch and a count from 0 must start here, even if
  // the authors themselves are not stored.
  ReadingList(&kOrganization);
  KIVDXSDMStepHeaderListOwner list(ListToStore());
  if (!list.Get()) return;
  theStepReadContext.exchangeStructure->FileName()->Author(list.Get());
  DoneWithList();
}

void SetFileNameOrganization() {
  ReadingList(nullptr);
  KIVDXSDMStepHeaderListOwner list(ListToStore());
  if (!list.Get()) return;
  theStepReadContext.exchangeStructure->FileName()->Organization(list.Get());
  DoneWithList();
}

void SetFileNameName(const char* text) {
  if (!StoreFileNameString(text)) return;
  DXSdaiString value;
  // Decoded in mode 1, where the other setters pass 0, and stored through a helper instead of a
  // setter of the entity.
  Decode(text, value, 1);
  KIVDXSDMStepSetNameFromFile(*ReadFileName(), value);
}

void SetFileNameTimeStamp(const char* text) {
  // The author list comes next.
  ReadingList(&kAuthor);
  if (!StoreFileNameString(text)) return;
  DXSdaiString value;
  Decode(text, value, 0);
  ReadFileName()->FileName()->timeStamp = value;
}

void SetFileNamePreprocessorVersion(const char* text) {
  if (!StoreFileNameString(text)) return;
  DXSdaiString value;
  Decode(text, value, 0);
  ReadFileName()->PreprocessorVersion(value);
}

void SetFileNameOriginatingSystem(const char* text) {
  if (!StoreFileNameString(text)) return;
  DXSdaiString value;
  Decode(text, value, 0);
  ReadFileName()->OriginatingSystem(value);
}

void SetFileNameAuthorisation(const char* text) {
  if (!StoreFileNameString(text)) return;
  DXSdaiString value;
  Decode(text, value, 0);
  ReadFileName()->Authorisation(value);
}

void SetFileSchemaName(const char* text) {
  StepReadContext& ctx = theStepReadContext;
  if (InPassTwo()) return;
  if (ctx.readMode != DataOnly && ctx.exchangeStructure && text) {
    // The name joins whatever headerStrings already holds, and the whole collection becomes the
    // identifier list, replacing the former one.
    ctx.headerStrings.Append(KIVUnicodeString(text));
    KIVDXSDMStepHeaderListOwner list(HeaderStringsToList());
    KIVDXSDMStepFileSchema* fs = ctx.exchangeStructure->ExchangeStructure()->FileSchema()->FileSchema();
    if (fs) fs->SchemaIdentifier(list.Get());
  }
  // Runs on each path outside pass two, so that a name that was not stored cannot slip into a
  // later list.
  ctx.headerStrings.RemoveAll();
}

// Puts a name in front of those already stored: with B and C in the list, A gives A, B, C. It
// works on the stored list directly and leaves headerStrings alone.
void PrependFileSchemaName(const char* text) {
  StepReadContext& ctx = theStepReadContext;
  if (InPassTwo() || !ctx.exchangeStructure || !text) return;
  KIVDXSDMStepFileSchema* fs = ctx.exchangeStructure->ExchangeStructure()->FileSchema()->FileSchema();
  if (!fs) {
    KIVFatalError("AssertionFailed:fs!=0", nullptr, nullptr, nullptr, "KIVDXSDMStepReadData", 1213);
    return;
  }
  DXSdaiString name;
  Decode(text, name, 0);
  DXSdaiListClassOfDXSdaiString* ids = fs->SchemaIdentifier();
  if (ids->GetMemberCount() == 0) {
    ids->AddMember(name);
    return;
  }
  // Copies by value, because the list is emptied before the names are added again behind the new
  // one.
  std::vector<DXSdaiString> saved;
  saved.reserve(static_cast<size_t>(ids->GetMemberCount()));
  DXSdaiIterInstance it(ids);
  it.Beginning();
  while (it.Next()) saved.push_back(ids->GetString(it.Position()));
  ids->Empty();
  ids->AddMember(name);
  for (const DXSdaiString& s : saved) ids->AddMember(s);
}

void CheckFileSchema(const char* text) {
  StepReadContext& ctx = theStepReadContext;
  DXSdaiString identifier;
  if (text) Decode(text, identifier, 0);
  // Cleared before the model test, so that a read without a model does not keep the schema of an
  // earlier one.
  ctx.schema = nullptr;
  if (!ctx.model) return;
  const bool trace = ctx.verbose == 1;
  if (trace) std::cout << " <<<< Checking file schema = model schema >>>>" << std::endl;
  const DXSdaiString& modelName = ctx.model->SchemaName();
  KIVToken words(identifier.ToUnicode(), 0);
  // Only the first word counts: 'MY_SCHEMA { 1 2 3 }' is compared as MY_SCHEMA. A null text gives
  // an empty identifier.
  KIVUnicodeString fileName = words.GetNextToken(SchemaNameSeparator());
  if (trace) {
    std::cout << "      file schema id : " << identifier << std::endl;
    std::cout << "      file schema  : " << fileName.ConvertToChar() << std::endl;
    std::cout << "      model schema : " << modelName << std::endl;
    std::cout << std::endl;
  }
  // A mismatch is reported but does not end the function: the schema is taken from the model
  // either way. A nonzero noNameCheck silences the report.
  if (modelName.ToUnicode().Compare(fileName) == KIVUnicodeString::kDifferent && ctx.noNameCheck == 0)
    KIVDXSDMStepPrintError(INVALID_SCHEMA_MSG, nullptr);
  ctx.schema = ctx.model->Underlying_schema();
  // Overwrites any earlier code, with 0 when the schema query raised no error.
  ctx.sdaiErrorCode = DXSdaiErrorEvent::ErrorQuery();
  if (ctx.sdaiErrorCode != 0) {
    ++ctx.errorCount;
    KIVUnicodeString message = KIVDXSDMStepBuildMessage(DXSDAI_ERROR_MSG, nullptr);
    KIVDXSDMStepDeliver(DXSDAI_ERROR_MSG, message.ConvertToChar(), ctx.lineNumber);
  }
}

void StartUserHeaderInstance(const char*) {
  ReadingList(nullptr);
  theStepReadContext.inHeaderUserInstance = 1;
}

void EndUserHeaderInstance() {
  theStepReadContext.inHeaderUserInstance = 0;
  // Texts collected inside a user-defined instance belong to no known attribute; left here, they
  // would join the next list stored.
  if (!InPassTwo()) theStepReadContext.headerStrings.RemoveAll();
}

void StartAnchorSection() {
  if (theStepReadContext.exchangeStructure) theStepReadContext.exchangeStructure->CreateAnchor();
}

void AddAnchor(const char* name, const char* number) {
  if (InPassTwo() || !theStepReadContext.exchangeStructure) return;
  DXSDMStepFileAnchor* anchor = theStepReadContext.exchangeStructure->Anchor();
  if (!anchor) return;
  // Both texts are stored as they stand, without the string decoder; a null becomes an empty
  // string.
  anchor->AddAnchorElement(DXSdaiString(name ? name : ""), DXSdaiString(number ? number : ""));
}
