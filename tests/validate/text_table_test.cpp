// The table of texts the findings keep: one number per distinct text, the
// same text given back for it however many were added since, whatever
// their lengths, and copies that stand on their own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "validate/text_table_internal.h"

namespace {

using dxsdm::validate_detail::TextTable;

TEST(TextTable, ATextAddedAgainKeepsItsFirstNumber) {
  TextTable t;
  EXPECT_EQ(t.Add(""), 0u);
  EXPECT_EQ(t.Text(0), "");
  const uint32_t rule = t.Add("IfcRoot.UR1");
  const uint32_t other = t.Add("IfcRoot.UR2");
  EXPECT_NE(rule, 0u);
  EXPECT_NE(rule, other);
  EXPECT_EQ(t.Add(std::string("IfcRoot.") + "UR1"), rule);
  EXPECT_EQ(t.Add("IfcRoot.UR"), t.Add("IfcRoot.UR"));
  EXPECT_NE(t.Add("IfcRoot.UR"), rule);  // a prefix is a text of its own
  EXPECT_EQ(t.Text(rule), "IfcRoot.UR1");
  EXPECT_EQ(t.Text(other), "IfcRoot.UR2");
  EXPECT_EQ(t.Size(), 4u);
}

// Enough texts for the slots to be made again several times and for many
// blocks, with texts longer than a block among them.
TEST(TextTable, ManyTextsOfAnyLengthComeBackWhole) {
  TextTable t;
  std::vector<std::string> texts;
  std::vector<uint32_t> numbers;
  for (int i = 0; i < 50000; ++i) {
    std::string s = "#" + std::to_string(i) + " has the same values";
    if (i % 10007 == 0) s += std::string(200000 + i, static_cast<char>('a' + i % 26));
    texts.push_back(s);
    numbers.push_back(t.Add(s));
  }
  EXPECT_EQ(t.Size(), texts.size() + 1);
  for (size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(t.Text(numbers[i]), texts[i]) << i;
    ASSERT_EQ(t.Add(texts[i]), numbers[i]) << i;
  }
  EXPECT_EQ(t.Size(), texts.size() + 1);
}

TEST(TextTable, ACopyHoldsTheSameTextsAndGrowsApart) {
  auto original = std::make_unique<TextTable>();
  const uint32_t a = original->Add("a value");
  const uint32_t b = original->Add(std::string(3000, 'b'));
  TextTable copy = *original;
  const uint32_t c = copy.Add("only in the copy");
  EXPECT_EQ(original->Add("only in the original"), c);
  original.reset();
  EXPECT_EQ(copy.Text(a), "a value");
  EXPECT_EQ(copy.Text(b), std::string(3000, 'b'));
  EXPECT_EQ(copy.Text(c), "only in the copy");
  EXPECT_EQ(copy.Add("a value"), a);
}

}  // namespace
