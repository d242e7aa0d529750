// Aggregate parameters: lists, sets and arrays, two levels of nesting,
// references inside aggregates and the filling of arrays.
#include <string>

#include "data_test_support.h"
#include "reader/data_actions.h"
#include "reader/data_internal.h"

namespace {

using data_test::DataReadTest;
using data_test::ReportLog;
using data_test::Value;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

struct AggregateCase {
  const char* record;     // record #10; #1 and #2 are POINTs
  const char* attribute;  // of #10
  const char* stored;
  const char* reports;
};

std::ostream& operator<<(std::ostream& os, const AggregateCase& c) { return os << c.record; }

class DataAggregateTest : public DataReadTest, public ::testing::WithParamInterface<AggregateCase> {};

TEST_P(DataAggregateTest, StoresTheAggregate) {
  const AggregateCase& c = GetParam();
  int code = Read(std::string("#1=POINT(0.,0.);\n#2=POINT(1.,1.);\n") + c.record);
  EXPECT_EQ(code, std::string(c.reports).find("E:") == std::string::npos ? 0 : 1);
  EXPECT_EQ(Text(10, c.attribute), c.stored);
  EXPECT_EQ(log_.Summary(), c.reports);
}

const AggregateCase kAggregateCases[] = {
    {"#10=LISTS((1,2,3),$,$);", "ints", "(1,2,3)", ""},
    {"#10=LISTS((),$,$);", "ints", "()", ""},
    // "$" has a place only in arrays.
    {"#10=LISTS((1,$,3),$,$);", "ints", "(1,3)", ""},
    // Elements are converted to the declared type; one of another kind is
    // reported as a simple parameter is.
    {"#10=LISTS((1,2.5),$,$);", "ints", "(1,2)", "W:Invalid argument type"},
    {"#10=LISTS($,((1.,2.),(3.)),$);", "reals", "((1.,2.),(3.))", ""},
    // An inner aggregate takes the kind of its first element; its elements
    // are checked against the type it declares.
    {"#10=LISTS($,((1,2.5)),$);", "reals", "((1,2))", "W:Invalid argument type"},
    {"#10=LISTS($,(((1))),$);", "reals", "((1))", "W:Invalid argument type; E:Not yet implemented"},
    {"#10=LISTS($,(()),$);", "reals", "()", "E:Not yet implemented"},
    {"#10=LISTS($,((1,*)),$);", "reals", "((1,0))", "W:Invalid argument type"},
    // "*" first leaves the inner aggregate without kind: no aggregate.
    {"#10=LISTS($,((*,1)),$);", "reals", "()",
     "E:Unknown DXSDAI type; W:Invalid argument type; E:Unknown DXSDAI type"},
    {"#10=LISTS($,((1.,'a'),(2.,#1)),$);", "reals", "((1.,0.),(2.,1.))",
     "W:Invalid argument type; W:Invalid argument type"},
    {"#10=LISTS($,(1.),$);", "reals", "()", "W:Invalid argument type; E:Not yet implemented"},
    // The number 2 still names #2.
    {"#10=LISTS($,$,(#1,'a',2));", "refs", "(#1,#2)",
     "W:Invalid argument type; W:Reference to an undefined entity; W:Invalid argument type"},
    {"#10=LISTS($,$,(#1,#99,#2));", "refs", "(#1,#2)", "W:Reference to an undefined entity"},
    {"#10=LISTS($,$,(#11,#1));\n#11=POINT(2.,2.);", "refs", "(#11,#1)", ""},
    {"#10=LISTS($,$,$);", "refs", "$", ""},
    {"#10=TEXTS(('a',#1,'b'));", "items", "('a','','b')", "W:Invalid argument type"},
    // An aggregate where a simple value belongs is one fault, an error as
    // it is not stored; its members are not reported one by one.
    {"#10=ONE_INT((1,2));", "v", "0", "E:Invalid argument type"},
    {"#10=LISTS(((1,2),(3,4,5)),$,$);", "ints", "()", "E:Invalid argument type; E:Invalid argument type"},
    {"#10=LISTS((1,(2,3),4),$,$);", "ints", "(1,4)", "E:Invalid argument type"},
    // A select that has no aggregate among its types: the first member says
    // that the aggregate has no place.
    {"#10=CHOOSER((1.,2.,3.),$,$,$,$,$);", "m", "$", "E:Unknown attribute in current instance"},
    {"#10=ARRAYS((1,$,3),$,$,$);", "ints", "(1,$,3)", ""},
    {"#10=ARRAYS((1,2),$,$,$);", "ints", "(1,2,$)", ""},
    {"#10=ARRAYS($,(.RED.,$,.BLUE.),$,$);", "colours", "(.RED.,$,.BLUE.)", ""},
    // An item the type does not list: nothing stored, a warning.
    {"#10=ARRAYS($,(.RED.,.PURPLE.,.BLUE.),$,$);", "colours", "(.RED.,.BLUE.,$)", "W:Invalid enumeration value"},
    {"#10=ARRAYS($,(.RED.,'RED',.BLUE.),$,$);", "colours", "(.RED.,.BLUE.,$)", "W:Invalid argument type"},
    {"#10=ARRAYS($,$,(LENGTH_MEASURE(1.5),LABEL('x')),$);", "measures", "(LENGTH_MEASURE(1.5),LABEL('x'))", ""},
    {"#10=ARRAYS($,$,($,'y'),$);", "measures", "($,'y')", ""},
    {"#10=ARRAYS($,$,$,(#1,$,#2));", "refs", "(#1,$,#2)", ""},
    {"#10=SETS((.RED.,.PURPLE.,.BLUE.),$,$);", "colours", "(.RED.,.BLUE.)", "W:Invalid enumeration value"},
    // The select element keeps its place, without a value.
    {"#10=SETS($,(LENGTH_MEASURE(2.),.RED.),$);", "measures", "(LENGTH_MEASURE(2.),$)", "W:Invalid enumeration value"},
    {"#10=SETS($,(LENGTH_MEASURE(2.),LABEL('a'),3.,'b'),$);", "measures", "(LENGTH_MEASURE(2.),LABEL('a'),3.,'b')", ""},
    // An inner array that starts with "$" takes its declared element kind.
    {"#10=SETS($,$,((1,$),($,2)));", "grid", "((1,$),($,2))", ""},
    {"#10=SETS($,$,(($,$)));", "grid", "(($,$))", ""},
};

INSTANTIATE_TEST_SUITE_P(Aggregates, DataAggregateTest, ::testing::ValuesIn(kAggregateCases));

TEST_F(DataReadTest, InnerAggregatesKeepTheirKindAndClass) {
  EXPECT_EQ(Read("#10=LISTS($,((1.,2.),(3,4)),$);"), 0);
  DXSdaiAggrInstance* outer = Value(Instance(10), "reals").GetAggr();
  ASSERT_TRUE(outer);
  ASSERT_EQ(outer->GetMemberCount(), 2);
  EXPECT_EQ(outer->GetAggrTypeName(), std::string("LIST"));
  DXSdaiAggrInstance* first = outer->IndexedGet(1).GetAggr();
  DXSdaiAggrInstance* second = outer->IndexedGet(2).GetAggr();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->GetAggrElementsType(), sdaiREAL);
  EXPECT_EQ(second->GetAggrElementsType(), sdaiINTEGER);
  EXPECT_EQ(second->IndexedGet(2).GetInteger(), 4);
}

TEST_F(DataReadTest, TraceOfAReferenceArray) {
  CaptureStdout();
  int code = Read("#1=POINT(0.,0.);\n#2=POINT(1.,1.);\n#10=ARRAYS($,$,$,(#2,$,#1));", 1);
  std::string out = GetCapturedStdout();
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find("      for attribute REFS\n      value = (#2,$,#1)\n\n"), std::string::npos) << out;
}

TEST_F(DataReadTest, TraceOfAReferenceList) {
  CaptureStdout();
  int code = Read("#1=POINT(0.,0.);\n#2=POINT(1.,1.);\n#10=LISTS($,$,(#2,#1));", 1);
  std::string out = GetCapturedStdout();
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find("      value = (#2,#1)\n\n"), std::string::npos) << out;
}

// --- the building blocks, called directly ---

class DataAggregateActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    schema_ = data_test::LoadSchemaFile(data_test::FixturePath("data_test.exp"));
    ASSERT_TRUE(schema_);
  }
  void TearDown() override { ReleasePendingAggregates(); }

  // A pending list of values (owned by the pending pool).
  KIVListPtrDXSdaiPrimitiveH* List(std::initializer_list<const DXSdaiPrimitiveH*> values) {
    KIVListPtrDXSdaiPrimitiveH* list = NewPendingList();
    for (const DXSdaiPrimitiveH* v : values) list->Append(v ? AcquirePendingValue(*v) : nullptr);
    return list;
  }
  const DXSdaiEnumerationType* Colour() {
    return schema_->GetDefinedType("COLOUR")->GetFinalType()->AsEnumeration();
  }

  std::unique_ptr<DXSdaiSchema> schema_;
};

TEST_F(DataAggregateActionsTest, CreateAggregateByKindAndElement) {
  DXSdaiListType list(nullptr, 0, kDXSdaiUnboundedUpper, false);
  DXSdaiArrayType array(nullptr, 2, 4, true, false);
  DXSdaiSetType set(nullptr, 0, kDXSdaiUnboundedUpper);
  DXSdaiBagType bag(nullptr, 0, kDXSdaiUnboundedUpper);
  struct Case {
    const DXSdaiAggrType* type;
    int kind;
    const char* name;
  } cases[] = {{&list, 1, "LIST"}, {&array, 2, "ARRAY"}, {&set, 5, "SET"},  {&bag, 9, "BAG"},
               {&list, 4, "LIST"}, {&list, 7, "LIST"},   {&array, 0, "ARRAY"}};
  for (const Case& c : cases) {
    DXSdaiAggrInstance* a = CreateAggregate(c.type, c.kind, 2, 3);
    ASSERT_TRUE(a) << c.name << c.kind;
    EXPECT_EQ(a->GetAggrTypeName(), std::string(c.name));
    EXPECT_EQ(a->GetAggrElementsType(), c.kind);
    EXPECT_EQ(a->GetMemberCount(), c.type == &array ? 3 : 0);
    DXSdaiAggrInstance::DeleteAggr(a);
  }
  for (int kind : {8, 10, 11}) EXPECT_FALSE(CreateAggregate(&list, kind, 0, 0)) << kind;
  EXPECT_FALSE(CreateAggregate(nullptr, 1, 0, 0));
}

TEST_F(DataAggregateActionsTest, FillArrayStoresEveryKindAtItsIndex) {
  ReportLog log;
  DXSdaiArrayType type(nullptr, 1, 3, true, false);
  DXSdaiPrimitiveH red = MakeEnumValue(Colour(), 0), blue = MakeEnumValue(Colour(), 2);
  KIVListPtrDXSdaiPrimitiveH* enums = List({&red, nullptr, &blue});
  DXSdaiAggrInstance* a = CreateAggregate(&type, sdaiENUMERATION, 1, 3);
  FillAggregate(enums, a);
  EXPECT_EQ(log.Summary(), "");
  EXPECT_TRUE(a->IndexedTest(1));
  EXPECT_FALSE(a->IndexedTest(2));
  ASSERT_TRUE(a->IndexedGet(3).GetEnumItem());
  EXPECT_EQ(a->IndexedGet(3).GetEnumItem()->name, "BLUE");
  DXSdaiAggrInstance::DeleteAggr(a);

  const DXSdaiSelectType* measure = schema_->GetDefinedType("MEASURE_SELECT")->GetFinalType()->AsSelect();
  DXSdaiSelectH handle(measure);
  handle.set(DXSdaiPrimitiveH(2.5));
  handle.SetUnderlyingType(schema_->GetDefinedType("LENGTH_MEASURE"));
  DXSdaiPrimitiveH select(handle);
  KIVListPtrDXSdaiPrimitiveH* selects = List({nullptr, &select});
  DXSdaiAggrInstance* s = CreateAggregate(&type, 0, 1, 2);
  FillArray(selects, s);
  EXPECT_EQ(log.Summary(), "");
  EXPECT_FALSE(s->IndexedTest(1));
  ASSERT_EQ(s->IndexedGet(2).Type(), sdaiSELECT);
  EXPECT_EQ(s->IndexedGet(2).SelectValue().GetReal(), 2.5);
  DXSdaiAggrInstance::DeleteAggr(s);
  DeletePendingList(enums);
  DeletePendingList(selects);
}

TEST_F(DataAggregateActionsTest, PendingValuesAreRecycled) {
  DXSdaiPrimitiveH one(1);
  KIVListPtrDXSdaiPrimitiveH* list = List({&one, &one});
  const DXSdaiPrimitiveH* first = (*list)[1];
  const DXSdaiPrimitiveH* second = (*list)[2];
  EmptyPendingList(list);
  EXPECT_EQ(list->Size(), 0);
  // A released value serves again, with its new value.
  DXSdaiPrimitiveH* again = AcquirePendingValue(DXSdaiPrimitiveH(2));
  EXPECT_TRUE(again == first || again == second);
  EXPECT_EQ(again->GetInteger(), 2);
  list->Append(again);
  DeletePendingList(list);
  EXPECT_FALSE(list);
  // So does a released list.
  KIVListPtrDXSdaiPrimitiveH* other = NewPendingList();
  EXPECT_EQ(other->Size(), 0);
  DeletePendingList(other);
}

TEST_F(DataAggregateActionsTest, ReleasingAValueDeletesTheAggregateItCarries) {
  DXSdaiListType type(nullptr, 0, kDXSdaiUnboundedUpper, false);
  DXSdaiAggrInstance* inner = CreateAggregate(&type, sdaiINTEGER, 0, 0);
  inner->AddMember(DXSdaiPrimitiveH(7));
  const DXSdaiSelectType* choice = schema_->GetDefinedType("LIST_OR_LABEL")->GetFinalType()->AsSelect();
  DXSdaiSelectH handle(choice);
  handle.set(DXSdaiPrimitiveH(inner));
  DXSdaiPrimitiveH select(handle);
  EXPECT_EQ(CarriedAggregate(select), inner);
  EXPECT_EQ(CarriedAggregate(DXSdaiPrimitiveH(3)), nullptr);
  KIVListPtrDXSdaiPrimitiveH* list = List({&select});
  // The list owns the inner aggregate now; releasing it frees it (the leak
  // check of the sanitizer build would catch a miss).
  DeletePendingList(list);
}

}  // namespace
