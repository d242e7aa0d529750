// Write: a valid header without the host filling it, derived attributes
// written `*` without registration, the target whole or untouched.
#include <sys/stat.h>

#include <regex>

#include "api/api.h"
#include "api_test_support.h"

namespace {

using dxsdm::Code;
using dxsdm::Value;

struct Built : ::testing::Test {
  std::unique_ptr<DXSdaiSchema> schema = api_test::LoadSchema();
  DXSdaiModel model{"m", schema.get()};
  void SetUp() override {
    DXSdaiAppInstance* w = dxsdm::CreateInstance(model, "widget").instance;
    DXSdaiAppInstance* d = dxsdm::CreateInstance(model, "derived_gadget").instance;
    ASSERT_TRUE(w && d);
    ASSERT_TRUE(dxsdm::Put(*w, "ratio", Value::Real(0.1)));
    ASSERT_TRUE(dxsdm::Put(*d, "target", Value::Instance(w)));
    ASSERT_TRUE(dxsdm::CreateComplexInstance(model, {"si_unit", "length_unit"}));
  }
};

TEST_F(Built, TheHeaderIsValidAndDerivedAttributesAreStars) {
  api_test::TempFile file;
  const dxsdm::Status s = dxsdm::Write(model, file.path);
  ASSERT_TRUE(s.ok()) << s.message;
  const std::string text = api_test::ReadText(file.path);
  const std::string base = file.path.substr(file.path.rfind('/') + 1);
  EXPECT_NE(text.find("FILE_DESCRIPTION((''),'2;1');"), std::string::npos) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("FILE_NAME\\('" + base +
                                                 "','[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}[^']*',\\(''\\),\\(''\\),'','',''\\);")))
      << text;
  EXPECT_NE(text.find("FILE_SCHEMA(('HOST_TEST'));"), std::string::npos) << text;
  EXPECT_NE(text.find("#2=DERIVED_GADGET(*,#1,$) ;"), std::string::npos) << text;
  EXPECT_NE(text.find("#3=(LENGTH_UNIT()NAMED_UNIT()SI_UNIT($)UNIT($)) ;"), std::string::npos) << text;

  std::unique_ptr<DXSdaiSchema> schema2 = api_test::LoadSchema();
  DXSdaiModel back("back", schema2.get());
  ASSERT_TRUE(api_test::ReadInto(back, file.path));
  EXPECT_EQ(back.Contents()->InstanceCount(), 3);
}

TEST_F(Built, RealsAreLosslessOnRequest) {
  api_test::TempFile standard, lossless;
  dxsdm::WriteOptions options;
  options.losslessReals = true;
  options.author = {"A. Host"};
  ASSERT_TRUE(dxsdm::Write(model, standard.path));
  ASSERT_TRUE(dxsdm::Write(model, lossless.path, options));
  EXPECT_NE(api_test::ReadText(standard.path).find("0.100000000000"), std::string::npos);
  const std::string text = api_test::ReadText(lossless.path);
  EXPECT_NE(text.find(",0.1,"), std::string::npos) << text;
  EXPECT_NE(text.find("('A. Host')"), std::string::npos);
  EXPECT_FALSE(KIVDXSdaiRuntimeSettings::LosslessReals());
}

TEST_F(Built, AFailedWriteLeavesTheTargetAsItWas) {
  api_test::TempFile target("old text\n");
  // A record that cannot be written: an entity named "A+B" whose
  // components the schema never resolved.
  DXSdaiEntity* broken = DXSdaiEntity::Create("LENGTH_UNIT+NO_SUCH");
  schema->Add(broken);
  ASSERT_FALSE(broken->Complex());
  ASSERT_NE(broken->CreateEntityInstance(&model), nullptr);
  const dxsdm::Status s = dxsdm::Write(model, target.path);
  EXPECT_EQ(s.code, Code::kInvalidRecord);
  EXPECT_NE(s.message.find("LENGTH_UNIT+NO_SUCH"), std::string::npos) << s.message;
  EXPECT_EQ(api_test::ReadText(target.path), "old text\n");

  EXPECT_EQ(dxsdm::Write(model, "/nonexistent-dir/x.stp").code, Code::kInvalidRecord);
}

TEST(Write, OverTheFileItWasReadFromAndIntoNowhere) {
  std::unique_ptr<DXSdaiSchema> schema = api_test::LoadSchema();
  DXSdaiModel model("m", schema.get());
  api_test::TempFile file(api_test::kDataText);
  ASSERT_TRUE(api_test::ReadInto(model, file.path));
  ASSERT_TRUE(dxsdm::Write(model, file.path));
  std::unique_ptr<DXSdaiSchema> schema2 = api_test::LoadSchema();
  DXSdaiModel back("back", schema2.get());
  ASSERT_TRUE(api_test::ReadInto(back, file.path));
  EXPECT_EQ(back.Contents()->InstanceCount(), 6);
  EXPECT_EQ(dxsdm::Get(*dxsdm::FindInstance(back, 1), "size").Selected().AsReal(), 3.5);

  const std::string before = api_test::ReadText(file.path);
  const dxsdm::Status missing = dxsdm::Write(model, "/nonexistent-dir/x.stp");
  EXPECT_EQ(missing.code, Code::kWriteFailed);
  EXPECT_FALSE(missing.message.empty());
  EXPECT_EQ(dxsdm::Write(model, std::string("bad\xff.stp")).code, Code::kWriteFailed);
  EXPECT_EQ(api_test::ReadText(file.path), before);
}

}  // namespace
