// The dictionary keeps the full parse of the file it was loaded from.
#include <gtest/gtest.h>

#include "express/schema_tree.h"
#include "platform/sdai/express_loader.h"

namespace {

// Checks when a schema comes to own the syntax tree of its EXPRESS file. Loading alone leaves the
// tree unset; a separate attach call parses the file by path and sets the tree only if that parse
// succeeds. The parse result and the schema then share one tree.
TEST(SchemaTree, AttachedAfterALoadAndKeptByTheSchema) {
  const std::string path = std::string(DXSDMSTEP_EXAMPLES) + "/shapes.exp";
  std::string error;
  std::unique_ptr<DXSdaiSchema> schema = KIVLoadExpressSchemaFile(path.c_str(), &error);
  ASSERT_TRUE(schema) << error;
  EXPECT_EQ(express::SyntaxTreeOf(*schema), nullptr);
  express::ParseResult parsed = express::AttachSyntaxTree(*schema, path.c_str());
  ASSERT_TRUE(parsed.ok()) << parsed.FirstError();
  const express::Tree* tree = express::SyntaxTreeOf(*schema);
  // The addresses match, so the schema shares the result's tree and holds no copy.
  ASSERT_EQ(tree, parsed.tree.get());
  // The schema holds the tree on its own once the parse result is gone.
  const std::weak_ptr<const express::Tree> watch = parsed.tree;
  { const express::ParseResult gone = std::move(parsed); }
  ASSERT_FALSE(watch.expired());
  EXPECT_EQ(express::CountDeclarations(*express::SyntaxTreeOf(*schema)).derived, 2);
  // A weak pointer owns nothing, so expiry here shows the schema was the last owner; `tree`
  // dangles from now on.
  schema.reset();
  EXPECT_TRUE(watch.expired());
}

TEST(SchemaTree, NotAttachedWhenTheFileDoesNotResolve) {
  const std::string path = std::string(DXSDMSTEP_FIXTURES) + "/tool/unresolved_rule.exp";
  std::string error;
  std::unique_ptr<DXSdaiSchema> schema = KIVLoadExpressSchemaFile(path.c_str(), &error);
  ASSERT_TRUE(schema) << error;
  const express::ParseResult parsed = express::AttachSyntaxTree(*schema, path.c_str());
  EXPECT_FALSE(parsed.ok());
  // The loader accepts this file, but attaching also resolves names, so only this step fails.
  EXPECT_EQ(parsed.FirstError(), path + ":5:14: no declaration of 'diameter' is visible here");
  EXPECT_EQ(express::SyntaxTreeOf(*schema), nullptr);
}

TEST(SchemaTree, AMissingFileIsAnError) {
  DXSdaiSchema schema("S");
  const express::ParseResult parsed = express::AttachSyntaxTree(schema, "/nonexistent/s.exp");
  EXPECT_FALSE(parsed.ok());
  // No text was read, so line and column are both 0.
  EXPECT_EQ(parsed.FirstError(), "/nonexistent/s.exp:0:0: cannot open the file");
}

}  // namespace
