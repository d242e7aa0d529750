// Get of DERIVE attributes: the expression's value, worked out again after
// the model changes; kDerived when it cannot be evaluated.
#include <gtest/gtest.h>

#include <memory>

#include "api/api.h"
#include "platform/sdai/express_loader.h"

namespace {

using dxsdm::Kind;
using dxsdm::Value;

// b steers the results while a stays 1: b = 4 gives len 3, b = 11 gives len 10, and b = 1 makes
// the divisor of ratio zero.
const char* const kSchema = R"(
SCHEMA dtest;
ENTITY segment;
  a : REAL;
  b : REAL;
  points : LIST [0:?] OF REAL;
DERIVE
  len : REAL := b - a;
  count : INTEGER := SIZEOF(points);
  ratio : REAL := 1 / (b - a);
  names : LIST [0:?] OF STRING := ['x', 'y'];
END_ENTITY;
END_SCHEMA;
)";

struct Derived : ::testing::Test {
  void SetUp() override {
    std::string error;
    schema = KIVLoadExpressSchemaText(kSchema, &error);
    // A fatal failure in SetUp keeps the test body from running, so s is set whenever a test uses
    // it.
    ASSERT_TRUE(schema) << error;
    model = std::make_unique<DXSdaiModel>("m", schema.get());
    s = dxsdm::CreateInstance(*model, "segment").instance;
    ASSERT_TRUE(s);
    ASSERT_TRUE(dxsdm::Put(*s, "a", Value::Real(1)));
    ASSERT_TRUE(dxsdm::Put(*s, "b", Value::Real(4)));
    ASSERT_TRUE(dxsdm::Put(*s, "points", Value::Aggregate({Value::Real(1), Value::Real(2)})));
  }
  // Declared before model so that it is destroyed after it; the model holds a raw pointer to the
  // schema.
  std::unique_ptr<DXSdaiSchema> schema;
  std::unique_ptr<DXSdaiModel> model;
  DXSdaiAppInstance* s = nullptr;
};

TEST_F(Derived, GetEvaluatesTheExpression) {
  EXPECT_EQ(dxsdm::Get(*s, "len").AsReal(), 3.0);
  EXPECT_EQ(dxsdm::Get(*s, "COUNT").AsInteger(), 2);
  const Value names = dxsdm::Get(*s, "names");
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1].AsString(), "y");
}

TEST_F(Derived, AChangeOfTheModelIsSeen) {
  // This first Get matters: it has the value worked out once, so a result kept from then would
  // show as 3 instead of 10 after the Put.
  EXPECT_EQ(dxsdm::Get(*s, "len").AsReal(), 3.0);
  ASSERT_TRUE(dxsdm::Put(*s, "b", Value::Real(11)));
  EXPECT_EQ(dxsdm::Get(*s, "len").AsReal(), 10.0);
}

TEST_F(Derived, AFaultGivesTheDerivedMark) {
  ASSERT_TRUE(dxsdm::Put(*s, "b", Value::Real(1)));
  // Division by zero: no value to give.
  EXPECT_EQ(dxsdm::Get(*s, "ratio").kind(), Kind::kDerived);
  // Derived attributes still take no value.
  EXPECT_EQ(dxsdm::Put(*s, "len", Value::Real(2)).code, dxsdm::Code::kNotExplicit);
}

}  // namespace
