/*
 * Writes the header section as text. WriteHeaderSection() walks the header's entities and streams
 * each one through operator<<, which calls its DumpInstance(). For the entities with values, that
 * hands the record to WriteEntityLine(), where AttributesValues() fills a temporary list that is
 * then written between brackets. A value that is not set is put in the list as NO_VALUE, so it
 * still takes its place on the line.
 */
#include "header/header_output.h"

#include <memory>

#include "header/file_anchor.h"
#include "header/file_header.h"

namespace {

const DXSdaiString& NullString() { return KIVDXSdaiStaticGlobalData::TheNULL_DXSDAI_STRING(); }

// The caller decides whether s is set, because the records do not share one test for it.
void AppendString(DXSdaiListClassOfDXSdaiPrimitiveH* values, const DXSdaiString& s, bool set) {
  values->Append(set ? DXSdaiPrimitiveH(s) : KIVDXSdaiStaticGlobalData::TheNO_VALUE());
}

// A list without members is written the same way as a missing one.
void AppendList(DXSdaiListClassOfDXSdaiPrimitiveH* values, DXSdaiListClassOfDXSdaiString* list) {
  if (list && list->GetMemberCount() >= 1) values->Append(DXSdaiPrimitiveH(static_cast<DXSdaiAggrInstance*>(list)));
  else values->Append(KIVDXSdaiStaticGlobalData::TheNO_VALUE());
}

// keyword(v1,v2,...); and a line end.
template <typename Impl>
std::ostream& WriteEntityLine(std::ostream& os, const DXSdaiString& keyword, const Impl* impl) {
  // A value that cannot be formatted (memory running out) does not strand
  // the list.
  std::unique_ptr<DXSdaiListClassOfDXSdaiPrimitiveH, void (*)(DXSdaiListClassOfDXSdaiPrimitiveH*)> owner(
      new DXSdaiListClassOfDXSdaiPrimitiveH(0, kDXSdaiUnboundedUpper),
      [](DXSdaiListClassOfDXSdaiPrimitiveH* list) { DXSdaiAggrInstance::DeleteAggr(list); });
  DXSdaiListClassOfDXSdaiPrimitiveH* values = owner.get();
  impl->AttributesValues(values);
  os << keyword;
  os.put('(');
  const int n = values->GetMemberCount();
  // IndexedGet() counts from 1. Three values give two commas, and an empty list gives just
  // "keyword();".
  for (int i = 1; i <= n; ++i) {
    values->IndexedGet(i).DumpPrimitiveH(os);
    if (i < n) os.put(',');
  }
  owner.reset();
  os << ");" << std::endl;
  return os;
}

}  // namespace

void KIVDXSDMStepFileDescription::AttributesValues(DXSdaiListClassOfDXSdaiPrimitiveH*& values) const {
  AppendList(values, description);
  AppendString(values, implementationLevel, implementationLevel != "");
}

// The order of these calls is the order of the values on the line. A field that is not set must
// still be appended, or the values after it would move up a place.
void KIVDXSDMStepFileName::AttributesValues(DXSdaiListClassOfDXSdaiPrimitiveH*& values) const {
  AppendString(values, name, name != NullString());
  AppendString(values, timeStamp, timeStamp != NullString());
  AppendList(values, author);
  AppendList(values, organization);
  AppendString(values, preprocessorVersion, preprocessorVersion != NullString());
  AppendString(values, originatingSystem, originatingSystem != NullString());
  AppendString(values, authorisation, authorisation != NullString());
}

void KIVDXSDMStepFileSchema::AttributesValues(DXSdaiListClassOfDXSdaiPrimitiveH*& values) const {
  AppendList(values, schemaIdentifier);
}

void KIVDXSDMStepFileSchemaVersion::AttributesValues(DXSdaiListClassOfDXSdaiPrimitiveH*&) const {}

std::ostream& DXSDMStepFileDescription::DumpInstance(std::ostream& os) const {
  return WriteEntityLine(os, GetInstanceTypeName(), fileDescription);
}

std::ostream& DXSDMStepFileName::DumpInstance(std::ostream& os) const {
  return WriteEntityLine(os, GetInstanceTypeName(), fileName);
}

std::ostream& DXSDMStepFileSchema::DumpInstance(std::ostream& os) const {
  return WriteEntityLine(os, GetInstanceTypeName(), fileSchema);
}

std::ostream& DXSDMStepFileSchemaVersion::DumpInstance(std::ostream& os) const { return os; }

std::ostream& DXSDMStepFileAnchor::DumpInstance(std::ostream& os) const { return os << std::endl; }

// The parameter is a reference to a pointer, so this overload takes a pointer variable but not a
// temporary; streaming the result of a call directly would print an address instead.
std::ostream& operator<<(std::ostream& os, DXSDMStepFileEntityInstance*& entity) { return entity->DumpInstance(os); }

void WriteHeaderSection(KIVDXSDMStepFileHeader* header, std::ostream& os) {
  os << "HEADER;" << std::endl;
  const int n = header->Size();
  for (int i = 1; i <= n; ++i) {
    DXSDMStepFileEntityInstance* entity = (*header)[i];
    if (!entity || entity->UserInstance() != 0) continue;
    // DumpInstance() has already ended the entity's line, so this line end makes the empty line
    // after it.
    os << entity << std::endl;
  }
  os << "ENDSEC;" << std::endl;
}
