// Instance lines of the data section.
#include <gtest/gtest.h>

#include <string>

#include "shortnames/short_names.h"
#include "writer/writer_schema.h"

namespace {

using writer_test::Data;

DXSdaiPrimitiveH Str(const char* s) { return DXSdaiPrimitiveH(DXSdaiString(s)); }
DXSdaiPrimitiveH Int(int v) { return DXSdaiPrimitiveH(v); }

TEST(InstanceOutput, ExampleLines) {
  Data d;
  DXSdaiAppInstance* seven = d.New(d.b, 7);
  d.Put(seven, "A1", Str("x"));
  // Registration goes by entity name and attribute name. It turns the unset B2 from "$" into "*",
  // while B1, unset but not registered, stays "$".
  KIVDXSDMStepAddDerivedAttr(&d.model, DXSdaiString("B"), DXSdaiString("B2"));
  DXSdaiAppInstance* eight = d.New(d.ac, 8);
  d.Put(eight, "A1", Str("x"));
  d.Put(eight, "C1", Int(1));
  // The simple instance writes the inherited A1 ahead of its own attributes. In the complex one
  // each component writes only what it declares itself, A1 under A and C1 under C.
  EXPECT_EQ(d.DataLines(),
            "#7=B('x',$,*) ;\n"
            "#8=(A('x')C(1)) ;\n");
}

TEST(InstanceOutput, EntityWithoutParameters) {
  Data d;
  d.New(d.e, 1);
  EXPECT_EQ(d.DataLines(), "#1=E() ;\n");
}

TEST(InstanceOutput, AttributesOutsideTheParameterListAreNeitherWrittenNorCounted) {
  Data d;
  DXSdaiAppInstance* i = d.New(d.f, 3);
  d.Put(i, "F1", Int(4));
  d.Put(i, "F2", DXSdaiPrimitiveH(2.5));
  // Left without values to show how many parameters an F has in the file: two, with no placeholder
  // for its other attributes.
  DXSdaiAppInstance* unset = d.New(d.f, 4);
  (void)unset;
  EXPECT_EQ(d.DataLines(),
            "#3=F(4,2.50000000000) ;\n"
            "#4=F($,$) ;\n");
}

TEST(InstanceOutput, DerivedMarkerOnlyForTheInstancesOwnEntity) {
  Data d;
  // Registered for the supertype A only: an unset A1 of a B is still "$".
  KIVDXSDMStepAddDerivedAttr(&d.model, DXSdaiString("A"), DXSdaiString("A1"));
  d.New(d.b, 1);
  d.New(d.a, 2);
  DXSdaiAppInstance* set = d.New(d.b, 3);
  d.Put(set, "B1", Str("kept"));
  // The registration for A reaches #2 alone. In #1 and #3 the inherited A1 stays "$", because the
  // lookup goes by the entity of the instance and not by the one that declares the attribute.
  EXPECT_EQ(d.DataLines(),
            "#1=B($,$,$) ;\n"
            "#2=A(*) ;\n"
            "#3=B($,'kept',$) ;\n");

  // Registered for B, the attribute that A declares is "*" in every B.
  KIVDXSDMStepAddDerivedAttr(&d.model, DXSdaiString("B"), DXSdaiString("A1"));
  // From here on #1 writes "*" for A1 and B1. #3 has a value in B1 and shows that the marker
  // replaces only unset attributes.
  KIVDXSDMStepAddDerivedAttr(&d.model, DXSdaiString("B"), DXSdaiString("B1"));
  // A set attribute registered as derived still writes its value.
  EXPECT_EQ(d.DataLines(),
            "#1=B(*,*,$) ;\n"
            "#2=A(*) ;\n"
            "#3=B(*,'kept',$) ;\n");
}

TEST(InstanceOutput, ComplexComponentsHaveNoCommasBetweenThem) {
  Data d;
  DXSdaiAppInstance* i = d.New(d.ceg, 5);
  d.Put(i, "C1", Int(1));
  d.Put(i, "G1", Int(2));
  d.Put(i, "G2", Str("g"));
  d.New(d.ceg, 6);
  // The derived set of the complex entity applies to its components.
  KIVDXSDMStepAddDerivedAttr(&d.model, DXSdaiString("C+E+G"), DXSdaiString("G2"));
  // G2 is registered under the joined name of the complex entity. #5 has it set and writes 'g', #6
  // does not and writes "*"; C1 and G1 of #6 are not registered and stay "$".
  EXPECT_EQ(d.DataLines(),
            "#5=(C(1)E()G(2,'g')) ;\n"
            "#6=(C($)E()G($,*)) ;\n");
}

TEST(InstanceOutput, StringAndIntegerValues) {
  Data d;
  DXSdaiAppInstance* target = d.New(d.c, 10);
  DXSdaiAppInstance* i = d.New(d.g, 11);
  d.Put(i, "G1", Int(-3));
  d.Put(i, "G2", Str("it's \xC3\xA9"));
  d.Put(target, "C1", DXSdaiPrimitiveH(2147483647));
  EXPECT_EQ(d.DataLines(),
            "#10=C(2147483647) ;\n"
            "#11=G(-3,'it''s \\X2\\00E9\\X0\\') ;\n");
}

TEST(InstanceOutput, ShortNamesInSimpleAndComplexInstances) {
  Data d;
  KIVDXSDMStepShortNames table(DXSDMSTEP_FIXTURES "/writer/short_names.txt", &d.schema);
  // The table applies to simple instances and to each component of a complex one, so A and C
  // become AA and CC inside #8.
  d.es.SetShortNameFile(&table);
  DXSdaiAppInstance* seven = d.New(d.b, 7);
  d.Put(seven, "A1", Str("x"));
  DXSdaiAppInstance* eight = d.New(d.ac, 8);
  d.Put(eight, "A1", Str("x"));
  d.Put(eight, "C1", Int(1));
  // G has no short name: it keeps its own.
  d.New(d.g, 9);
  EXPECT_EQ(d.DataLines(),
            "#7=BB('x',$,$) ;\n"
            "#8=(AA('x')CC(1)) ;\n"
            "#9=G($,$) ;\n");
}

TEST(InstanceOutput, InstancesInCreationOrder) {
  Data d;
  d.New(d.e, 30);
  d.New(d.c, 2);
  d.New(d.e, 1);
  // The numbers 30, 2, 1 are neither ascending nor grouped by entity, so sorting of either kind
  // would show here.
  EXPECT_EQ(d.DataLines(), "#30=E() ;\n#2=C($) ;\n#1=E() ;\n");
}

}  // namespace
