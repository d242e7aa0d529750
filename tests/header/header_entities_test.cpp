// The header entities, their container and their copies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/exchange_structure.h"
#include "header/time_stamp.h"
#include "platform/sdai/sdai.h"

namespace {

// These two return the library's shared boolean objects by reference. The Test... methods of the
// entities return the same type, a DXSdaiBoolean reference and not a bool, so the checks compare
// them with EXPECT_EQ instead of using EXPECT_TRUE.
const DXSdaiBoolean& True() { return KIVDXSdaiStaticGlobalData::THEsdaiTRUE(); }
const DXSdaiBoolean& False() { return KIVDXSdaiStaticGlobalData::THEsdaiFALSE(); }

// Copies an SDAI list into a vector so that one EXPECT_EQ compares a whole list and prints it on
// failure. Members are numbered from 1 to GetMemberCount(), hence the loop bounds. An empty list
// gives an empty vector; a null list is not allowed, as it is dereferenced at once.
std::vector<std::string> Strings(const DXSdaiListClassOfDXSdaiString* list) {
  std::vector<std::string> out;
  for (int i = 1; i <= list->GetMemberCount(); ++i) out.push_back(list->GetString(i).Utf8());
  return out;
}

// The caller owns the returned list and releases it with DXSdaiAggrInstance::DeleteAggr. The
// bounds run from 0 to unbounded, so the list itself sets no limit on the strings appended.
DXSdaiListClassOfDXSdaiString* NewList(std::initializer_list<const char*> items) {
  auto* list = new DXSdaiListClassOfDXSdaiString(0, kDXSdaiUnboundedUpper);
  for (const char* s : items) list->Append(DXSdaiString(s));
  return list;
}

// Seconds between a time stamp "YYYY-MM-DDThh:mm:ss+00:00" and now.
long SecondsFromNow(const DXSdaiString& stamp) {
  // Zeroed first because strptime fills in only what its format names. The format ends before the
  // "+00:00", which stays unread; timegm then takes the fields as UTC, which agrees with that zero
  // offset. mktime would shift the result by the local time zone.
  std::tm tm{};
  EXPECT_NE(strptime(stamp.c_str(), "%Y-%m-%dT%H:%M:%S", &tm), nullptr) << stamp.Utf8();
  // Positive for a stamp in the past and negative for one in the future, so callers take std::labs
  // before they compare it with a tolerance.
  return static_cast<long>(std::time(nullptr) - timegm(&tm));
}

// The schema must come before the model: members are built in declaration order and the model
// receives the schema's address. They are destroyed in reverse, so the model goes while its schema
// still exists. Version 7 and release 3 differ from each other, so a mix-up of the two shows.
struct SchemaModel {
  DXSdaiSchema schema{"S", 7, 3};
  DXSdaiModel model{"m", &schema};
};

// A header over a model takes the schema's name, version and release from it and starts with a
// level and a current time stamp. The other attributes report False from their Test methods, yet
// their getters still work: Description(), for example, gives an empty list and not a null
// pointer.
TEST(HeaderEntities, NewHeaderOverAModel) {
  SchemaModel sm;
  DXSDMStepExchangeStructure es(&sm.model);

  DXSDMStepFileDescription* fd = es.FileDescription();
  EXPECT_EQ(fd->TestDescription(), False());
  EXPECT_EQ(fd->Description()->GetMemberCount(), 0);
  EXPECT_EQ(fd->FileDescription()->implementationLevel, "2;1");
  EXPECT_EQ(fd->UserInstance(), 0);

  DXSDMStepFileName* fn = es.FileName();
  EXPECT_EQ(fn->Name(), DXSdaiString());
  EXPECT_EQ(fn->TestName(), False());
  EXPECT_EQ(fn->TestAuthor(), False());
  EXPECT_EQ(fn->TestOrganization(), False());
  EXPECT_EQ(fn->TestPreprocessorVersion(), False());
  EXPECT_EQ(fn->TestOriginatingSystem(), False());
  EXPECT_EQ(fn->TestAuthorisation(), False());
  EXPECT_EQ(fn->UserInstance(), 0);
  const DXSdaiString& stamp = fn->FileName()->timeStamp;
  // regex_match has to cover the whole string, so extra characters before or after the stamp fail
  // too. The range of the fields is not checked here; the comparison with the clock on the next
  // line does that.
  EXPECT_TRUE(std::regex_match(stamp.Utf8(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00)"))) << stamp.Utf8();
  EXPECT_LE(std::labs(SecondsFromNow(stamp)), 5);

  EXPECT_EQ(Strings(es.FileSchema()->GetListName()), std::vector<std::string>{"S"});
  EXPECT_EQ(es.FileSchema()->UserInstance(), 0);

  EXPECT_EQ(es.FileSchemaVersion()->GetVersion(), 7);
  EXPECT_EQ(es.FileSchemaVersion()->GetRelease(), 3);
  // The version record is the odd one out: its user instance is 1, while the other three entities
  // report 0.
  EXPECT_EQ(es.FileSchemaVersion()->UserInstance(), 1);
}

// With no model there is no schema to read, so version and release are 0 and the schema identifier
// is unset. The header still holds its four entities, because the container does not depend on a
// schema.
TEST(HeaderEntities, HeaderWithoutSchemaHasVersionZero) {
  DXSDMStepExchangeStructure es;
  EXPECT_EQ(es.FileSchemaVersion()->GetVersion(), 0);
  EXPECT_EQ(es.FileSchemaVersion()->GetRelease(), 0);
  EXPECT_EQ(es.FileSchema()->FileSchema()->TestSchemaIdentifier(), 0);
  KIVDXSDMStepFileHeader* h = es.ExchangeStructure()->Header()->FileHeader();
  // An ASSERT, because the indexing below needs all four members. The index starts at 1, and the
  // pointers must be the very objects that the exchange structure hands out, in this order.
  ASSERT_EQ(h->Size(), 4);
  EXPECT_EQ((*h)[1], es.FileDescription());
  EXPECT_EQ((*h)[2], es.FileName());
  EXPECT_EQ((*h)[3], es.FileSchema());
  EXPECT_EQ((*h)[4], es.FileSchemaVersion());
}

// 1684314271 seconds are 19494 full days, which lead to 2023-05-17, and 32671 seconds: 9 hours, 4
// minutes and 31 seconds. The size of 25 is 10 characters of date, the T, 8 of time and 6 of
// offset.
TEST(HeaderEntities, TimeStampFormat) {
  EXPECT_EQ(KIVDXSDMStepFormatTimeStamp(0), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(KIVDXSDMStepFormatTimeStamp(1684314271), "2023-05-17T09:04:31+00:00");
  EXPECT_EQ(KIVDXSDMStepCurrentTimeStamp().Size(), 25u);
}

TEST(HeaderEntities, UnsetDescriptionKeepsTheListObject) {
  DXSDMStepExchangeStructure es;
  DXSDMStepFileDescription* fd = es.FileDescription();
  DXSdaiListClassOfDXSdaiString* lines = NewList({"one", "two"});
  fd->Description(lines);
  // Deleting the argument before reading the entity shows that the setter made a copy; with a kept
  // pointer the checks below would read freed memory.
  DXSdaiAggrInstance::DeleteAggr(lines);
  EXPECT_EQ(fd->TestDescription(), True());
  EXPECT_EQ(Strings(fd->Description()), (std::vector<std::string>{"one", "two"}));
  // Kept across the unset so that the last check compares the object's identity and not its
  // contents. Code that holds this pointer relies on the entity not swapping its list.
  DXSdaiListClassOfDXSdaiString* before = fd->Description();
  fd->UnsetDescription();
  EXPECT_EQ(fd->TestDescription(), False());
  EXPECT_EQ(fd->Description(), before);
}

// The list grows by "bob" after both setters have run. Neither attribute may show the new name, so
// each setter must copy the members during the call and not keep the pointer.
TEST(HeaderEntities, ListSettersCopyTheirArgument) {
  DXSDMStepExchangeStructure es;
  DXSDMStepFileName* fn = es.FileName();
  DXSdaiListClassOfDXSdaiString* list = NewList({"ann"});
  fn->Author(list);
  fn->Organization(list);
  list->Append(DXSdaiString("bob"));
  EXPECT_NE(fn->Author(), list);
  EXPECT_EQ(Strings(fn->Author()), std::vector<std::string>{"ann"});
  EXPECT_EQ(Strings(fn->Organization()), std::vector<std::string>{"ann"});
  DXSdaiAggrInstance::DeleteAggr(list);

  // Handing an entity its own list leaves the list as it was.
  fn->Author(fn->Author());
  EXPECT_EQ(Strings(fn->Author()), std::vector<std::string>{"ann"});
  fn->UnsetAuthor();
  EXPECT_EQ(fn->TestAuthor(), False());
  // Both attributes were filled from the same argument, so this shows that unsetting one does not
  // reach the other.
  EXPECT_EQ(fn->TestOrganization(), True());
  fn->UnsetOrganization();
  EXPECT_EQ(fn->TestOrganization(), False());
}

TEST(HeaderEntities, FileNameStringsSetTestAndUnset) {
  using Set = void (DXSDMStepFileName::*)(const DXSdaiString&);
  using Get = const DXSdaiString& (DXSDMStepFileName::*)() const;
  using Test = const DXSdaiBoolean& (DXSDMStepFileName::*)() const;
  using Unset = void (DXSDMStepFileName::*)();
  struct Case {
    const char* what;
    Set set;
    Get get;
    Test test;
    Unset unset;
  };
  // The types of the Case fields choose the overload: &DXSDMStepFileName::Name stands for the
  // setter in the first place and for the getter in the second. A new string attribute needs just
  // one more row.
  const Case cases[] = {
      {"name", &DXSDMStepFileName::Name, &DXSDMStepFileName::Name, &DXSDMStepFileName::TestName,
       &DXSDMStepFileName::UnsetName},
      {"preprocessor", &DXSDMStepFileName::PreprocessorVersion, &DXSDMStepFileName::PreprocessorVersion,
       &DXSDMStepFileName::TestPreprocessorVersion, &DXSDMStepFileName::UnsetPreprocessorVersion},
      {"system", &DXSDMStepFileName::OriginatingSystem, &DXSDMStepFileName::OriginatingSystem,
       &DXSDMStepFileName::TestOriginatingSystem, &DXSDMStepFileName::UnsetOriginatingSystem},
      {"authorisation", &DXSDMStepFileName::Authorisation, &DXSDMStepFileName::Authorisation,
       &DXSDMStepFileName::TestAuthorisation, &DXSDMStepFileName::UnsetAuthorisation},
  };
  DXSDMStepExchangeStructure es;
  DXSDMStepFileName* fn = es.FileName();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    (fn->*c.set)(DXSdaiString(c.what));
    EXPECT_EQ((fn->*c.get)(), c.what);
    EXPECT_EQ((fn->*c.test)(), True());
    // An empty string is a value.
    (fn->*c.set)(DXSdaiString(""));
    EXPECT_EQ((fn->*c.test)(), True());
    (fn->*c.unset)();
    EXPECT_EQ((fn->*c.test)(), False());
    // Test and getter must agree after an unset: the first reports False and the second gives a
    // null string.
    EXPECT_TRUE((fn->*c.get)().IsNull());
  }
}

TEST(HeaderEntities, SchemaIdentifierAppends) {
  DXSDMStepExchangeStructure es;
  DXSDMStepFileSchema* fs = es.FileSchema();
  // Without a name the result is the library's null string object itself, so the addresses are
  // compared and not the texts.
  EXPECT_EQ(&fs->GetName(), &KIVDXSdaiStaticGlobalData::TheNULL_DXSDAI_STRING());

  DXSdaiListClassOfDXSdaiString* one = NewList({"FIRST"});
  fs->FileSchema()->SchemaIdentifier(one);
  DXSdaiAggrInstance::DeleteAggr(one);
  DXSdaiListClassOfDXSdaiString* other = NewList({"SECOND"});
  // The second call adds to the names already held. GetName() still gives the first of them, so
  // the order of the calls matters to a reader of the schema name.
  fs->FileSchema()->SchemaIdentifier(other);
  DXSdaiAggrInstance::DeleteAggr(other);

  EXPECT_EQ(fs->FileSchema()->TestSchemaIdentifier(), 1);
  EXPECT_EQ(Strings(fs->GetListName()), (std::vector<std::string>{"FIRST", "SECOND"}));
  EXPECT_EQ(fs->GetName(), "FIRST");

  // The result is one shared string: the next call on any FILE_SCHEMA
  // changes what an earlier reference shows.
  DXSDMStepExchangeStructure es2;
  es2.FileSchema()->GetListName()->Append(DXSdaiString("OTHER"));
  const DXSdaiString& first = fs->GetName();
  // Both entities return the same address, so the second call has overwritten what the first
  // returned. A caller who needs the name for longer must copy it before the next GetName().
  EXPECT_EQ(&es2.FileSchema()->GetName(), &first);
  EXPECT_EQ(first, "OTHER");

  // Appending a list to itself doubles it once.
  fs->FileSchema()->SchemaIdentifier(fs->GetListName());
  // Here the list is both source and target. The number of members has to be fixed before the
  // first append, since a loop that tests the growing count would not end. Two names become four.
  EXPECT_EQ(Strings(fs->GetListName()), (std::vector<std::string>{"FIRST", "SECOND", "FIRST", "SECOND"}));
}

// An anchor holds names and values in two parallel lists, where equal positions belong together.
// It is not valid while it has no pair and becomes valid with the first one.
TEST(HeaderEntities, Anchor) {
  DXSDMStepExchangeStructure es;
  es.CreateAnchor();
  DXSDMStepFileAnchor* anchor = es.Anchor();
  ASSERT_NE(anchor, nullptr);
  EXPECT_FALSE(anchor->AnchorValidity());

  anchor->AddAnchorElement(DXSdaiString("P"), DXSdaiString("12"));
  EXPECT_TRUE(anchor->AnchorValidity());

  DXSdaiListClassOfDXSdaiString* two = NewList({"A", "B"});
  DXSdaiListClassOfDXSdaiString* three = NewList({"1", "2", "3"});
  // Both calls must leave the anchor unchanged: the first has two names for three values, the
  // second has no names at all. The pair P and 12 from above is therefore still there.
  anchor->SetAnchor(two, three);
  anchor->SetAnchor(nullptr, three);
  DXSdaiListClassOfDXSdaiString* names = nullptr;
  DXSdaiListClassOfDXSdaiString* values = nullptr;
  anchor->Anchor(names, values);
  EXPECT_EQ(Strings(names), std::vector<std::string>{"P"});
  EXPECT_EQ(Strings(values), std::vector<std::string>{"12"});

  DXSdaiListClassOfDXSdaiString* twoValues = NewList({"1", "2"});
  // Two names and two values fit together, so this call is accepted. It replaces the earlier pair
  // and does not add to it, and the anchor keeps lists of its own.
  anchor->SetAnchor(two, twoValues);
  anchor->Anchor(names, values);
  EXPECT_NE(names, two);
  EXPECT_EQ(Strings(names), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(Strings(values), (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(anchor->AnchorValidity());

  // The implementation object copies and assigns deeply.
  KIVDXSDMStepFileAnchor copy(*anchor->FileAnchor());
  // Different pointers with equal strings: with a shared list, a change through one object would
  // show in the other.
  EXPECT_NE(copy.anchorNames, anchor->FileAnchor()->anchorNames);
  EXPECT_EQ(Strings(copy.anchorNames), (std::vector<std::string>{"A", "B"}));
  KIVDXSDMStepFileAnchor assigned;
  assigned = copy;
  EXPECT_NE(assigned.anchorValues, copy.anchorValues);
  EXPECT_EQ(Strings(assigned.anchorValues), (std::vector<std::string>{"1", "2"}));

  for (auto* l : {two, three, twoValues}) DXSdaiAggrInstance::DeleteAggr(l);
  delete anchor;
}

TEST(HeaderEntities, CopiedHeaderHasTheSourceValuesAndANewTimeStamp) {
  SchemaModel sm;
  DXSDMStepExchangeStructure source(&sm.model);
  DXSdaiListClassOfDXSdaiString* lines = NewList({"a description"});
  source.FileDescription()->Description(lines);
  source.FileName()->Author(lines);
  DXSdaiAggrInstance::DeleteAggr(lines);
  source.FileDescription()->FileDescription()->implementationLevel = "3;1";
  source.FileName()->Name(DXSdaiString("n.stp"));
  source.FileName()->OriginatingSystem(DXSdaiString("sys"));
  // A stamp far in the past. If the copy took it over, the check against the clock below would
  // miss by years and not by seconds.
  source.FileName()->FileName()->timeStamp = "2000-01-01T00:00:00+00:00";

  DXSDMStepExchangeStructure copy(source);
  DXSDMStepExchangeStructure* es = &copy;
  EXPECT_NE(es->FileDescription(), source.FileDescription());
  EXPECT_NE(es->FileDescription()->Description(), source.FileDescription()->Description());
  EXPECT_EQ(Strings(es->FileDescription()->Description()), std::vector<std::string>{"a description"});
  EXPECT_EQ(es->FileDescription()->FileDescription()->implementationLevel, "3;1");
  EXPECT_EQ(es->FileName()->Name(), "n.stp");
  EXPECT_EQ(es->FileName()->OriginatingSystem(), "sys");
  EXPECT_EQ(Strings(es->FileName()->Author()), std::vector<std::string>{"a description"});
  EXPECT_EQ(Strings(es->FileSchema()->GetListName()), std::vector<std::string>{"S"});
  EXPECT_EQ(es->FileSchemaVersion()->GetVersion(), 7);
  EXPECT_EQ(es->FileSchemaVersion()->UserInstance(), 1);
  EXPECT_LE(std::labs(SecondsFromNow(es->FileName()->FileName()->timeStamp)), 5);

  // Assignment of the implementation objects: the same values, a new time
  // stamp, lists kept as own objects.
  KIVDXSDMStepFileName assigned;
  // The target starts as a default object that already has its own lists. Assignment has to fill
  // those with the source's strings and not take over the source's pointers.
  assigned = *source.FileName()->FileName();
  EXPECT_EQ(assigned.name, "n.stp");
  EXPECT_NE(assigned.author, source.FileName()->Author());
  EXPECT_EQ(Strings(assigned.author), std::vector<std::string>{"a description"});
  EXPECT_NE(assigned.timeStamp, "2000-01-01T00:00:00+00:00");
}

}  // namespace
