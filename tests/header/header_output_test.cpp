// The header section as written.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "exchange/exchange_structure.h"
#include "header/header_output.h"
#include "platform/sdai/sdai.h"

namespace {

// Schema, model and structure are built in this order because each takes the address of the one
// before. The constructor then overwrites the time stamp: a new header carries the current time,
// which no fixed expected text could match.
struct Fixture {
  DXSdaiSchema schema{"SCHEMA_NAME"};
  DXSdaiModel model{"m", &schema};
  DXSDMStepExchangeStructure es{&model};
  Fixture() { es.FileName()->FileName()->timeStamp = "2023-05-17T09:04:31+00:00"; }

  // Writes the section anew from the header's present state, so a test makes its changes first and
  // calls this afterwards.
  std::string Section() {
    std::ostringstream os;
    WriteHeaderSection(es.ExchangeStructure()->Header()->FileHeader(), os);
    return os.str();
  }
};

// The list lives on the stack, which is enough because the setter copies it before this function
// returns. The type of the parameter set picks the list setter from the overloads of that name.
void SetList(DXSDMStepFileName* fn, void (DXSDMStepFileName::*set)(DXSdaiListClassOfDXSdaiString*),
             std::initializer_list<const char*> items) {
  DXSdaiListClassOfDXSdaiString list(0, kDXSdaiUnboundedUpper);
  for (const char* s : items) list.Append(DXSdaiString(s));
  (fn->*set)(&list);
}

// A $ stands for each attribute without a value. The header holds four entities but three are
// written: the schema version record leaves no line, not even an empty one.
TEST(HeaderOutput, TheSectionOfANewHeaderWithANameAndATimeStamp) {
  Fixture f;
  f.es.FileName()->Name(DXSdaiString("part.stp"));
  EXPECT_EQ(f.Section(),
            "HEADER;\n"
            "FILE_DESCRIPTION($,'2;1');\n"
            "\n"
            "FILE_NAME('part.stp','2023-05-17T09:04:31+00:00',$,$,$,$,$);\n"
            "\n"
            "FILE_SCHEMA(('SCHEMA_NAME'));\n"
            "\n"
            "ENDSEC;\n");
}

// The apostrophe in "it's" comes out doubled, as a string in an exchange file requires.
TEST(HeaderOutput, EveryAttributeSet) {
  Fixture f;
  DXSDMStepFileName* fn = f.es.FileName();
  DXSdaiListClassOfDXSdaiString lines(0, kDXSdaiUnboundedUpper);
  lines.Append(DXSdaiString("first"));
  lines.Append(DXSdaiString("it's"));
  f.es.FileDescription()->Description(&lines);
  fn->Name(DXSdaiString("n"));
  SetList(fn, &DXSDMStepFileName::Author, {"ann", "bob"});
  SetList(fn, &DXSDMStepFileName::Organization, {"org"});
  fn->PreprocessorVersion(DXSdaiString("pre"));
  fn->OriginatingSystem(DXSdaiString("sys"));
  fn->Authorisation(DXSdaiString(""));
  f.es.FileSchema()->GetListName()->Append(DXSdaiString("SECOND"));
  EXPECT_EQ(f.Section(),
            "HEADER;\n"
            "FILE_DESCRIPTION(('first','it''s'),'2;1');\n\n"
            "FILE_NAME('n','2023-05-17T09:04:31+00:00',('ann','bob'),('org'),'pre','sys','');\n\n"
            "FILE_SCHEMA(('SCHEMA_NAME','SECOND'));\n\n"
            "ENDSEC;\n");
}

// An unset list, a null string and an emptied list all come out as $, so a reader of the file
// cannot tell them apart.
TEST(HeaderOutput, UnsetValuesAreWrittenAsDollar) {
  Fixture f;
  DXSDMStepFileName* fn = f.es.FileName();
  SetList(fn, &DXSDMStepFileName::Author, {"ann"});
  fn->UnsetAuthor();
  fn->FileName()->timeStamp = KIVDXSdaiStaticGlobalData::TheNULL_DXSDAI_STRING();
  f.es.FileDescription()->FileDescription()->implementationLevel = "";
  f.es.FileSchema()->GetListName()->Empty();
  EXPECT_EQ(f.Section(),
            "HEADER;\n"
            "FILE_DESCRIPTION($,$);\n\n"
            "FILE_NAME($,$,$,$,$,$,$);\n\n"
            "FILE_SCHEMA($);\n\n"
            "ENDSEC;\n");
}

// Once the C++ escapes are resolved, the raw name already has doubled backslashes and a doubled
// apostrophe. SetRaw(true) makes the writer copy it, where escaping would double them again. The
// originating system has a single backslash and is not raw, so the writer doubles it.
TEST(HeaderOutput, ARawNameIsWrittenAsItIsAndOtherStringsAreEscaped) {
  Fixture f;
  DXSdaiString raw("C:\\\\dir\\\\it''s.stp");
  raw.SetRaw(true);
  f.es.FileName()->Name(raw);
  f.es.FileName()->OriginatingSystem(DXSdaiString("C:\\dir"));
  const std::string text = f.Section();
  EXPECT_NE(text.find("FILE_NAME('C:\\\\dir\\\\it''s.stp',"), std::string::npos) << text;
  // The comma before and the unset authorisation after tie the match to the sixth attribute.
  EXPECT_NE(text.find(",'C:\\\\dir',$);"), std::string::npos) << text;
}

TEST(HeaderOutput, EntityLineThroughTheStreamOperator) {
  Fixture f;
  // Held through the base class, so the operator has to find the right entity's output at run
  // time. It ends the line with one newline; the empty line between entities comes from the
  // section writer.
  DXSDMStepFileEntityInstance* entity = f.es.FileSchema();
  std::ostringstream os;
  std::ostream& result = os << entity;
  EXPECT_EQ(&result, &os);
  EXPECT_EQ(os.str(), "FILE_SCHEMA(('SCHEMA_NAME'));\n");

  // The schema version record writes nothing, on its own either.
  DXSDMStepFileEntityInstance* version = f.es.FileSchemaVersion();
  std::ostringstream none;
  none << version;
  EXPECT_EQ(none.str(), "");

  std::ostringstream name;
  f.es.FileName()->DumpInstance(name);
  EXPECT_EQ(name.str(), "FILE_NAME($,'2023-05-17T09:04:31+00:00',$,$,$,$,$);\n");
}

TEST(HeaderOutput, ACopiedHeaderWritesTheSameLines) {
  Fixture f;
  f.es.FileName()->Name(DXSdaiString("part.stp"));
  DXSDMStepExchangeStructure copy(f.es);
  // Copying gives the new header a current time stamp, so the source's stamp is put back before
  // the texts are compared.
  copy.FileName()->FileName()->timeStamp = f.es.FileName()->FileName()->timeStamp;
  std::ostringstream a, b;
  WriteHeaderSection(f.es.ExchangeStructure()->Header()->FileHeader(), a);
  WriteHeaderSection(copy.ExchangeStructure()->Header()->FileHeader(), b);
  EXPECT_EQ(a.str(), b.str());
}

}  // namespace
