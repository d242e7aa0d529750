// The bytes a string was built from, which a file name must keep on its way
// to the system.
#include <gtest/gtest.h>

#include <string>

#include "platform/sys/unicode_string.h"

namespace {

TEST(UnicodeStringSystemBytes, KeptUntilTheStringChanges) {
  struct Case {
    const char* bytes;
    const char* system;
    const char* utf8;
  } cases[] = {
      {"plain.stp", "plain.stp", "plain.stp"},
      {"caf\xC3\xA9.stp", "caf\xC3\xA9.stp", "caf\xC3\xA9.stp"},
      {"caf\xE9.stp", "caf\xE9.stp", "caf\xC3\xA9.stp"},  // Latin-1: the characters, not the bytes, are é
      {"cut\xC3", "cut\xC3", "cut\xC3\x83"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const KIVUnicodeString s(c.bytes);
    EXPECT_EQ(std::string(s.SystemBytes()), c.system);
    EXPECT_EQ(std::string(s.ConvertToChar()), c.utf8);
    const KIVUnicodeString copy = s;
    EXPECT_EQ(std::string(copy.SystemBytes()), c.system);
    KIVUnicodeString assigned;
    assigned = c.bytes;
    EXPECT_EQ(std::string(assigned.SystemBytes()), c.system);
    KIVUnicodeString changed(c.bytes);
    changed.Append("x");
    EXPECT_EQ(std::string(changed.SystemBytes()), std::string(c.utf8) + "x");
  }
  const std::string withCount("a\xFF" "b", 3);
  EXPECT_EQ(std::string(KIVUnicodeString(withCount).SystemBytes()), withCount);
}

}  // namespace
