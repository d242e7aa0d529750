// Instance creation in the first pass and selection in the second: numbers,
// complex records, short names, the name cache and the runtime's stop.
#include <memory>
#include <string>

#include "data_test_support.h"
#include "exchange/exchange_structure.h"
#include "reader/data_actions.h"
#include "shortnames/short_names.h"

namespace {

using data_test::DataReadTest;
using data_test::ExchangeText;
using data_test::FixturePath;
using data_test::TempFile;
using data_test::Value;
using data_test::ValueText;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Printed to standard output when an entity is built for a new combination of components. The
// tests capture the output and count this text to learn how many such entities were built.
const char kBanner[] = "The following complex entity is not declared in your .cplx file and will be added";

// Counts matches that may overlap, because the search resumes one character after the last hit:
// "aa" occurs twice in "aaa".
int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

TEST_F(DataReadTest, OneInstancePerRecordUnderItsFileNumber) {
  EXPECT_EQ(Read("#10=POINT(1.,2.);\n#20=ONE_INT(3);\n#7=POINT(3.,4.);"), 0);
  EXPECT_EQ(InstanceCount(), 3);
  EXPECT_EQ(Text(10, "y"), "2.");
  EXPECT_EQ(Text(20, "v"), "3");
  EXPECT_EQ(Text(7, "x"), "3.");
  EXPECT_EQ(Instance(20)->GetEntity()->Name(), "ONE_INT");
  EXPECT_EQ(log_.Summary(), "");
}

// A number given twice: the first record keeps it, its instance and its
// values; a later record of that number is an error, makes no instance and
// has its parameters ignored; references go to the first.
struct ReusedNumberCase {
  // Serves as the suffix of the test's name too, so it must be unique and hold only letters,
  // digits and underscores. The test body also compares it with "complex_first".
  const char* name;
  const char* records;
  // The complete summary in the order of reporting, including what the added record #6 causes.
  const char* reports;
  // Instances made by these records alone; the test adds one for #6.
  int instances;
  const char* entity5;  // the entity of #5, "" for no instance
  // Not looked at when entity5 is empty, since the test returns before reading the attribute.
  const char* attribute5;
  const char* value5;
};

// Lets a failing test print the name of its case and not the bytes of the struct.
std::ostream& operator<<(std::ostream& os, const ReusedNumberCase& c) { return os << c.name; }

class ReusedNumberTest : public DataReadTest, public ::testing::WithParamInterface<ReusedNumberCase> {};

TEST_P(ReusedNumberTest, TheFirstRecordKeepsTheNumber) {
  const ReusedNumberCase& c = GetParam();
  CaptureStdout();
  // Record #6 is added to each case for two reasons: its values show that the second pass ran, and
  // its last parameter shows which instance #5 leads to. Code 1 means that errors were reported
  // though the read went to its end.
  EXPECT_EQ(Read(std::string(c.records) + "\n#6=SCALARS(1,2.,.T.,.T.,'a',\"0\",.RED.,#5);"), 1);
  const std::string out = GetCapturedStdout();
  EXPECT_EQ(log_.Summary(), c.reports);
  EXPECT_EQ(InstanceCount(), c.instances + 1);
  DXSdaiAppInstance* five = Instance(5);
  EXPECT_EQ(five ? five->GetEntity()->Name().Utf8() : std::string(), c.entity5);
  // The second pass ran: the record after the reused number has its values.
  EXPECT_EQ(Text(6, "i"), "1");
  // Without an instance under #5 there is nothing more to compare; the warning for the reference
  // from #6 is already part of the expected summary.
  if (!five) return;
  EXPECT_EQ(Text(5, c.attribute5), c.value5);
  // Compared by address, so a second instance of the same entity would not pass.
  EXPECT_EQ(Value(Instance(6), "ref").GetInstance(), five);
  // A skipped complex record builds no entity of its own.
  EXPECT_EQ(Occurrences(out, kBanner), std::string(c.name) == "complex_first" ? 1 : 0) << out;
}

// The instance counts follow from the rule that later records make none: far_apart has four
// records but three instances, #5, #7 and #8. In complex_first the kept record is the complex one,
// so its volume of 2. must survive the later ONE_INT.
const ReusedNumberCase kReusedNumberCases[] = {
    {"simple_twice", "#5=ONE_INT(3);\n#5=POINT(1.,2.);", "E:Instance number defined twice", 1, "ONE_INT", "v", "3"},
    {"three_times", "#5=ONE_INT(3);\n#5=ONE_INT(4);\n#5=ONE_INT(5);",
     "E:Instance number defined twice; E:Instance number defined twice", 1, "ONE_INT", "v", "3"},
    {"complex_second", "#5=ONE_INT(3);\n#5=(PART('a')SOLID_PART(2.));", "E:Instance number defined twice", 1, "ONE_INT",
     "v", "3"},
    {"complex_first", "#5=(PART('a')SOLID_PART(2.));\n#5=ONE_INT(3);", "E:Instance number defined twice", 1,
     "PART+SOLID_PART", "volume", "2."},
    {"far_apart", "#5=ONE_INT(3);\n#7=POINT(0.,0.);\n#5=POINT(1.,2.);\n#8=POINT(0.,0.);",
     "E:Instance number defined twice", 3, "ONE_INT", "v", "3"},
    // The first record made no instance: neither does the second.
    {"first_unknown", "#5=NOPE(3);\n#5=ONE_INT(4);",
     "W:Entity not defined in the current schema; E:Instance number defined twice; "
     "W:Reference to an undefined entity",
     0, "", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Records, ReusedNumberTest, ::testing::ValuesIn(kReusedNumberCases),
                         [](const testing::TestParamInfo<ReusedNumberCase>& info) { return std::string(info.param.name); });

TEST_F(DataReadTest, AReusedNumberIsReportedAtItsRecord) {
  EXPECT_EQ(Read("#5=ONE_INT(3);\n\n#5=POINT(1.,2.);"), 1);
  ASSERT_EQ(log_.Summary(), "E:Instance number defined twice");
  // Line feeds before the record: the header's six lines, DATA and two.
  EXPECT_EQ(log_.reports[0].line, 9);
  // The report must name both the number and the entity of the rejected record, POINT, not the
  // ONE_INT that holds the number.
  EXPECT_NE(log_.reports[0].text.find("#5"), std::string::npos) << log_.reports[0].text;
  EXPECT_NE(log_.reports[0].text.find("POINT"), std::string::npos) << log_.reports[0].text;
}

TEST_F(DataReadTest, AReusedNumberBesideAnotherErrorOfTheFirstPass) {
  // Code 1 comes back here just as it does when the second pass runs, so the code alone cannot
  // tell the two apart; the unset value of #5 below does.
  EXPECT_EQ(Read("#0=POINT(1.,2.);\n#5=ONE_INT(3);\n#5=POINT(1.,2.);"), 1);
  EXPECT_EQ(log_.Summary(), "E:Invalid instance number; E:Instance number defined twice");
  // Any other error of the first pass still keeps the second from running.
  EXPECT_EQ(Text(5, "v"), "$");
}

// A record number that names no record stops the parse (code 2) with an
// error at its line.
TEST_F(DataReadTest, ARecordNumberBeyondTheIntegerRangeStopsWithAReport) {
  // 4294967297 is 2^32 + 1 and would turn into 1, the number of the record before it, if it were
  // cut to 32 bits. 2147483648 is one more than the largest 32-bit signed integer, and -4 is
  // negative.
  for (const char* number : {"4294967297", "2147483648", "-4"}) {
    SCOPED_TRACE(number);
    // Record #3 stands behind the faulty one and is not reached, which is why a single error is
    // expected.
    EXPECT_EQ(Read(std::string("#1=POINT(1.,2.);\n\n#") + number + "=POINT(1.,2.);\n#3=POINT(1.,2.);"), 2);
    ASSERT_EQ(log_.Summary(), "E:Invalid instance number");
    EXPECT_EQ(log_.reports[0].line, 9);
    EXPECT_NE(log_.reports[0].text.find(number), std::string::npos) << log_.reports[0].text;
    EXPECT_EQ(theStepReadContext.errorCount, 1);
  }
}

TEST_F(DataReadTest, NumberZeroIsAnErrorOfTheFirstPass) {
  EXPECT_EQ(Read("#0=POINT(1.,2.);\n#1=POINT(3.,4.);"), 1);
  EXPECT_EQ(log_.Summary(), "E:Invalid instance number");
  // Unlike a reused number, number zero still makes its instance, so both records count.
  EXPECT_EQ(InstanceCount(), 2);
  // No second pass: nothing is stored.
  EXPECT_EQ(Text(1, "x"), "$");
}

TEST_F(DataReadTest, UnknownEntitiesAreWarnedEveryTime) {
  // Two records in a row with the same unknown name must give two warnings, so remembering the
  // last name may not silence the second. Warnings alone leave the result at 0.
  EXPECT_EQ(Read("#1=NOPE(1);\n#2=NOPE(2);\n#3=SCALARS(1,2.,.T.,.T.,'a',\"0\",.RED.,#1);"), 0);
  EXPECT_EQ(log_.Summary(),
            "W:Entity not defined in the current schema; W:Entity not defined in the current schema; "
            "W:Reference to an undefined entity");
  EXPECT_EQ(InstanceCount(), 1);
  EXPECT_NE(log_.reports[1].text.find("NOPE"), std::string::npos);
}

TEST_F(DataReadTest, ARecordWithoutInstanceLeavesNoAttributeListBehind) {
  // The parameters of #2 must meet neither POINT's attributes nor its count.
  EXPECT_EQ(Read("#1=POINT(1.,2.);\n#2=NOPE(1);\n#3=POINT(3.,4.);"), 0);
  EXPECT_EQ(log_.Summary(), "W:Entity not defined in the current schema");
  EXPECT_EQ(Text(3, "y"), "4.");
}

TEST_F(DataReadTest, RecordsOfOneEntityInARowShareTheLookupAndTheList) {
  // #1 and #2 form a run of one entity; #3 interrupts it, so #4 has to find POINT and its
  // attributes again. The values of #2 and #4 would be wrong if a list or position were carried
  // over.
  EXPECT_EQ(Read("#1=POINT(1.,2.);\n#2=POINT(3.,4.);\n#3=ONE_INT(5);\n#4=POINT(6.,7.);"), 0);
  for (int id : {1, 2, 4}) EXPECT_EQ(Instance(id)->GetEntity()->Name(), "POINT");
  EXPECT_EQ(Text(2, "x"), "3.");
  EXPECT_EQ(Text(4, "y"), "7.");
}

TEST_F(DataReadTest, ComplexRecordBuildsItsEntityOnce) {
  CaptureStdout();
  // #8 repeats the name just before it, while #9 separates #10 from the others. So #10 checks that
  // the built entity is found again in the schema when the last name no longer matches.
  int code = Read(
      "#7=(PART('a')SOLID_PART(2.)COLOURED_PART(.RED.));\n"
      "#8=(PART('b')SOLID_PART(3.)COLOURED_PART(.BLUE.));\n"
      "#9=POINT(0.,0.);\n"
      "#10=(PART('c')SOLID_PART(4.)COLOURED_PART(.GREEN.));");
  std::string out = GetCapturedStdout();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Occurrences(out, kBanner), 1) << out;
  EXPECT_NE(out.find("      PART+SOLID_PART+COLOURED_PART\n"), std::string::npos) << out;
  EXPECT_EQ(log_.Summary(), "");

  DXSdaiEntity* complex = schema_->EntityDefinition("PART+SOLID_PART+COLOURED_PART");
  ASSERT_TRUE(complex);
  EXPECT_TRUE(complex->Complex());
  EXPECT_TRUE(complex->ComplexSecond());
  EXPECT_EQ(complex->Schema(), schema_.get());
  // The new entity is entered in the schema's own list, and its stored position must be its index
  // there.
  EXPECT_EQ(schema_->Entities()[complex->SchemaPosition()], complex);
  // PART is a supertype of the other two: only the leaves become supertypes.
  ASSERT_EQ(complex->Supertypes().size(), 2u);
  EXPECT_EQ(complex->Supertypes()[0]->Name(), "SOLID_PART");
  EXPECT_EQ(complex->Supertypes()[1]->Name(), "COLOURED_PART");

  // All three records must share one entity object, not three objects of equal name.
  for (int id : {7, 8, 10}) EXPECT_EQ(Instance(id)->GetEntity(), complex);
  EXPECT_EQ(Text(7, "name"), "'a'");
  EXPECT_EQ(Text(7, "volume"), "2.");
  EXPECT_EQ(Text(7, "hue"), ".RED.");
  EXPECT_EQ(Text(10, "hue"), ".GREEN.");
}

TEST_F(DataReadTest, ComplexRecordWithAnUnknownComponent) {
  CaptureStdout();
  // NOPE is the one component the schema lacks, yet the whole record makes no instance. #8 is
  // still created, because the first pass goes on after the warning.
  int code = Read("#7=(PART('a')SOLID_PART(2.)NOPE(1));\n#8=POINT(1.,2.);");
  std::string out = GetCapturedStdout();
  // Only a warning in the first pass; the second stops at the missing instance.
  EXPECT_EQ(code, 2);
  EXPECT_EQ(Occurrences(out, kBanner), 0);
  ASSERT_EQ(log_.Summary(), "W:Entity not defined in the current schema");
  // The warning carries the joined name of all components, not just the unknown one.
  EXPECT_NE(log_.reports[0].text.find("PART+SOLID_PART+NOPE"), std::string::npos) << log_.reports[0].text;
  EXPECT_EQ(InstanceCount(), 1);
  // The failed combination must not stay behind in the schema, where a later record could find it.
  EXPECT_FALSE(schema_->EntityDefinition("PART+SOLID_PART+NOPE"));
}

TEST_F(DataReadTest, ComplexRecordOfAnEntityTheSchemaHas) {
  // A component list naming one simple entity finds it by name.
  CaptureStdout();
  // With a single component the joined name is just POINT, which the schema already defines, so
  // nothing is built and no banner appears.
  int code = Read("#1=(POINT(1.,2.));");
  std::string out = GetCapturedStdout();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Occurrences(out, kBanner), 0);
  EXPECT_EQ(Instance(1)->GetEntity()->Name(), "POINT");
}

TEST_F(DataReadTest, ShortNamesInSimpleAndComplexRecords) {
  KIVDXSDMStepShortNames names(FixturePath("data_test.snm").c_str(), schema_.get());
  TempFile file(ExchangeText("DATA_TEST",
                             "#1=PNT(1.,2.);\n"
                             "#2=(PRT('a')SLD(2.)CPT(.BLUE.));\n"
                             "#3=(PART('b')SOLID_PART(3.)COLOURED_PART(.RED.));"));
  DXSDMStepExchangeStructure exchange(model_.get());
  // The table has to be attached before the read, as names are looked up while records are parsed.
  // The exchange object is used directly here because the table is set on it.
  exchange.SetShortNameFile(&names);
  CaptureStdout();
  log_.ExpectRestartedCounters();
  int code = exchange.ReadExchangeStructure(file.Path().c_str(), 0);
  std::string out = GetCapturedStdout();
  // The context is global while the table is a local of this test; clearing the pointer keeps
  // later tests from using a destroyed table.
  theStepReadContext.shortNames = nullptr;
  EXPECT_EQ(code, 0) << log_.Summary();
  EXPECT_EQ(log_.Summary(), "");
  EXPECT_EQ(Instance(1)->GetEntity()->Name(), "POINT");
  EXPECT_EQ(Text(1, "y"), "2.");
  // The complex name is made of the full names: both records share it.
  EXPECT_EQ(Occurrences(out, kBanner), 1) << out;
  // PRT, SLD and CPT must expand before the name is joined. If the short forms were joined, #2 and
  // #3 would get two entities and two banners.
  EXPECT_EQ(Instance(2)->GetEntity()->Name(), "PART+SOLID_PART+COLOURED_PART");
  EXPECT_EQ(Instance(3)->GetEntity(), Instance(2)->GetEntity());
  EXPECT_EQ(Text(2, "hue"), ".BLUE.");
  EXPECT_EQ(Text(2, "volume"), "2.");
}

TEST_F(DataReadTest, FileNumbersBecomeIdentifiersOfAnEmptyModel) {
  // The higher number comes first on purpose: the next identifier must follow the maximum, 40, and
  // not the last record read, 3.
  EXPECT_EQ(Read("#40=POINT(1.,2.);\n#3=POINT(3.,4.);"), 0);
  ASSERT_TRUE(Instance(40));
  ASSERT_TRUE(Instance(3));
  // Instances made after the read continue above the highest file number.
  DXSdaiAppInstance* later = schema_->EntityDefinition("POINT")->CreateEntityInstance(model_.get());
  ASSERT_TRUE(later);
  EXPECT_GT(later->GetId(), 40);
}

TEST_F(DataReadTest, AModelWithInstancesKeepsItsOwnIdentifiers) {
  DXSdaiAppInstance* first = schema_->EntityDefinition("POINT")->CreateEntityInstance(model_.get());
  ASSERT_TRUE(first);
  EXPECT_EQ(Read("#40=POINT(1.,2.);"), 0);
  ASSERT_EQ(InstanceCount(), 2);
  // Fetched by position, the second in creation order, because the file number 40 is not its
  // identifier. File numbers are taken over only when the model starts empty.
  DXSdaiAppInstance* read = model_->Contents()->Instances()[1];
  EXPECT_NE(read->GetId(), 40);
  // The second pass still finds the instance through its file number, so its values are stored
  // although its identifier differs.
  EXPECT_EQ(ValueText(read, "y"), "2.");
}

TEST_F(DataReadTest, TheRuntimeStopsTheReadAtTheModelsLimit) {
  // Two instances are allowed, so #3 is the first to fail. The read stops there with code 2, and
  // #4 and #5 add no further errors.
  model_->SetMaxInstances(2);
  EXPECT_EQ(Read("#1=POINT(1.,2.);\n#2=POINT(3.,4.);\n#3=POINT(5.,6.);\n#4=POINT(7.,8.);\n#5=POINT(9.,9.);"), 2);
  EXPECT_EQ(log_.Summary(), "E:DXSDAI error");
  EXPECT_EQ(InstanceCount(), 2);
  // The runtime's own code is kept in the context, since the report only says that there was an
  // error.
  EXPECT_EQ(theStepReadContext.sdaiErrorCode, sdaiMX_STOP);
}

TEST_F(DataReadTest, TraceOfComplexRecordsWithoutModel) {
  TempFile file(ExchangeText("DATA_TEST", "#1=(PART('a')SOLID_PART(2.));\n#2=(POINT(1.,2.));"));
  CaptureStdout();
  // Without a model the records are only traced. The names in the trace come from the text itself,
  // components joined by "+", and no entity is built, hence no banner.
  int code = ReadDXSDMStepFile(nullptr, KIVUnicodeString(file.Path().c_str()), 1);
  std::string out = GetCapturedStdout();
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find(" <<<< Creating instance #1 of type PART+SOLID_PART >>>>"), std::string::npos) << out;
  EXPECT_NE(out.find(" <<<< Creating instance #2 of type POINT >>>>"), std::string::npos) << out;
  EXPECT_EQ(Occurrences(out, kBanner), 0);
}

// --- the name cache and names longer than it holds ---

std::string Repeat(char c, size_t n) { return std::string(n, c); }

TEST(DataLongNamesTest, NamesBeyondTheCacheNeverMatchFalsely) {
  // "P+Q" is 351 characters; its first 300 are those of "P+R", R being the
  // first 149 characters of Q. A cache that cut names would give #2 the
  // entity of #1.
  const std::string p = Repeat('P', 150), q = Repeat('Q', 200), r = Repeat('Q', 149);
  std::unique_ptr<DXSdaiSchema> schema = data_test::LoadSchemaText(
      "SCHEMA long_names;\nENTITY " + p + "; a : INTEGER; END_ENTITY;\nENTITY " + q + "; b : INTEGER; END_ENTITY;\nENTITY " +
      r + "; c : INTEGER; END_ENTITY;\nEND_SCHEMA;\n");
  ASSERT_TRUE(schema);
  DXSdaiModel model("long", schema.get());
  data_test::ReportLog log;
  CaptureStdout();
  // The order matters: #2 follows a name that shares its first 300 characters, #3 returns to the
  // first name after another one, and #4 repeats the name directly before it.
  int code = data_test::ReadRecords(&model,
                                    "#1=(" + p + "(1)" + q + "(2));\n#2=(" + p + "(3)" + r + "(4));\n#3=(" + p + "(5)" + q +
                                        "(6));\n#4=(" + p + "(7)" + q + "(8));",
                                    log);
  std::string out = GetCapturedStdout();
  EXPECT_EQ(code, 0) << log.Summary();
  EXPECT_EQ(log.Summary(), "");
  // One banner for each distinct combination, P+Q and P+R; #3 and #4 reuse the first.
  EXPECT_EQ(Occurrences(out, kBanner), 2);
  DXSdaiAppInstance* i1 = data_test::InstanceById(model, 1);
  DXSdaiAppInstance* i2 = data_test::InstanceById(model, 2);
  ASSERT_TRUE(i1 && i2);
  EXPECT_EQ(i1->GetEntity()->Name().Utf8(), p + "+" + q);
  EXPECT_EQ(i2->GetEntity()->Name().Utf8(), p + "+" + r);
  EXPECT_EQ(data_test::InstanceById(model, 3)->GetEntity(), i1->GetEntity());
  EXPECT_EQ(data_test::InstanceById(model, 4)->GetEntity(), i1->GetEntity());
  // Attribute c exists in R and not in Q, so its value also proves that #2 got the right entity.
  EXPECT_EQ(data_test::ValueText(i2, "c"), "4");
  EXPECT_EQ(data_test::ValueText(data_test::InstanceById(model, 4), "b"), "8");
}

// --- actions called directly ---

class DataInstanceActionsTest : public DataReadTest {
 protected:
  // These tests call the actions without a parser, so the state they read from the global context
  // is set by hand: first pass, empty instance map, no highest number yet and file numbers used as
  // identifiers.
  void SetUp() override {
    DataReadTest::SetUp();
    StepReadContext& ctx = theStepReadContext;
    ctx.model = model_.get();
    ctx.schema = schema_.get();
    ctx.pass = 1;
    ctx.instanceMap.Clear();
    ctx.highestInstanceId = 0;
    ctx.useFileNumbers = 1;
    ctx.lastEntityName = buffer_;
    // An empty name matches no entity, so the first lookup of each test cannot hit a leftover.
    buffer_[0] = 0;
    ctx.shortNames = nullptr;
  }
  // The context outlives the fixture, so each pointer into the model, the schema or the buffer is
  // cleared here and the next test starts without them.
  void TearDown() override {
    StepReadContext& ctx = theStepReadContext;
    ReleasePendingAggregates();
    // A borrowed list belongs to its entity and must not be deleted here; one collected for a run
    // of records belongs to the context. Deleting a null list does nothing.
    if (!ctx.attributeListBorrowed) delete ctx.attributeList;
    ctx.attributeList = nullptr;
    ctx.attributeListEntity = nullptr;
    ctx.lastEntityName = nullptr;
    ctx.instanceMap.Clear();
    ctx.model = nullptr;
    ctx.schema = nullptr;
    ctx.currentInstance = nullptr;
    ctx.currentEntity = nullptr;
  }
  // The context's lastEntityName points here and names are written into it, so it must live as
  // long as the actions are called. There is room for 301 characters and the terminating zero.
  char buffer_[302];
};

TEST_F(DataInstanceActionsTest, FirstPassEntersInstancesAndTheHighestNumber) {
  DefineInstance("POINT", 12);
  // A lower number after a higher one must leave both maxima at 12.
  DefineInstance("POINT", 4);
  StepReadContext& ctx = theStepReadContext;
  EXPECT_EQ(ctx.highestInstanceId, 12);
  EXPECT_EQ(ctx.highestFileNumber, 12);
  ASSERT_TRUE(FindInstance(12));
  EXPECT_EQ(FindInstance(12)->GetId(), 12);
  EXPECT_EQ(FindInstance(4)->GetId(), 4);
  EXPECT_FALSE(FindInstance(5));
  EXPECT_STREQ(ctx.lastEntityName, "POINT");
}

TEST_F(DataInstanceActionsTest, ReferencesOutsideTheNumbersOfTheFile) {
  DefineInstance("POINT", 3);
  DefineInstance("POINT", 5);
  data_test::ReportLog log;
  EXPECT_EQ(ConvertSimpleValue("3", sdaiINSTANCE).GetInstance(), FindInstance(3));
  // The highest number is 5, so 6 lies outside the range, as does 0. Both give an error and no
  // value at all, whereas 4 below lies in a gap and gives an instance value that is null.
  EXPECT_FALSE(ConvertSimpleValue("6", sdaiINSTANCE).exists());
  EXPECT_FALSE(ConvertSimpleValue("0", sdaiINSTANCE).exists());
  EXPECT_EQ(log.Summary(), "E:Invalid instance number; E:Invalid instance number");
  EXPECT_NE(log.reports[0].text.find('6'), std::string::npos) << log.reports[0].text;
  // Inside the range but absent: no instance (the callers check references
  // before converting them).
  EXPECT_FALSE(FindInstance(4));
  EXPECT_EQ(ConvertSimpleValue("4", sdaiINSTANCE).GetInstance(), nullptr);
  EXPECT_STREQ(theStepReadContext.lastValueText, "4");
}

TEST_F(DataInstanceActionsTest, AnAbandonedComplexRecordLeavesNothingBehind) {
  OpenComplexInstance(3);
  AddComplexComponent("PART");
  AddComplexComponent("SOLID_PART");
  // The record breaks off; the next complex record starts afresh.
  OpenComplexInstance(4);
  AddComplexComponent("POINT");
  StepReadContext& ctx = theStepReadContext;
  ASSERT_TRUE(ctx.complexName);
  EXPECT_EQ(ctx.complexName->Utf8(), "POINT");
  EXPECT_EQ(ctx.complexComponents.Size(), 1);
  // A null name tells the action to use the name gathered from the components. It also uses them
  // up: name and component list are empty afterwards.
  DefineInstance(nullptr, 4);
  EXPECT_FALSE(ctx.complexName);
  EXPECT_EQ(ctx.complexComponents.Size(), 0);
  ASSERT_TRUE(FindInstance(4));
  EXPECT_EQ(FindInstance(4)->GetEntity()->Name(), "POINT");
}

TEST_F(DataInstanceActionsTest, SecondPassCollectsTheParameterOrderOncePerRun) {
  DefineInstance("SOLID_PART", 1);
  DefineInstance("SOLID_PART", 2);
  StepReadContext& ctx = theStepReadContext;
  // From here the same call no longer creates an instance; it selects the one already entered and
  // prepares its attribute list.
  ctx.pass = 2;
  DefineInstance("SOLID_PART", 1);
  ASSERT_TRUE(ctx.attributeList);
  KIVListPtrDXSdaiAttr* list = ctx.attributeList;
  EXPECT_EQ(ctx.attributeCount, 2);
  // The list counts from 1 and puts the inherited NAME before SOLID_PART's own VOLUME, the order
  // in which a simple record gives its parameters.
  EXPECT_EQ((*list)[1]->Name(), "NAME");
  EXPECT_EQ((*list)[2]->Name(), "VOLUME");
  EXPECT_EQ(ctx.attributeListEntity, schema_->EntityDefinition("SOLID_PART"));
  EXPECT_EQ(ctx.attributeListBorrowed, 0);
  DefineInstance("SOLID_PART", 2);
  // Same entity, so the same list object is kept, but the position goes back to the first
  // attribute and the parameter count to zero.
  EXPECT_EQ(ctx.attributeList, list);
  EXPECT_EQ(ctx.attributeIndex, 1);
  EXPECT_EQ(ctx.parameterCount, 0);
  // A missing instance drops the list.
  DefineInstance("SOLID_PART", 3);
  EXPECT_FALSE(ctx.attributeList);
  // A complex component borrows its entity's own attribute list.
  ctx.currentInstance = FindInstance(1);
  AddComplexComponent("SOLID_PART");
  EXPECT_EQ(ctx.attributeList, schema_->EntityDefinition("SOLID_PART")->Attributes());
  EXPECT_EQ(ctx.attributeListBorrowed, 1);
  // One attribute and not two: in a complex record each component brings only its own parameters,
  // and NAME would come with PART.
  EXPECT_EQ(ctx.attributeCount, 1);
  AddComplexComponent("MARKER");
  // The list borrowed for SOLID_PART must be gone, or parameters of MARKER would be matched
  // against its attributes.
  EXPECT_FALSE(ctx.attributeList);
}

}  // namespace
