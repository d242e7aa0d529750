// Every published schema of the corpus parses and resolves, and the counts
// of its declarations equal those of an independent scan of the text.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "express/parse_support.h"

namespace {

// The environment variable is read at run time and wins over the macro of the same name, which the
// build must define as a string. A variable that is set but empty counts as unset.
std::string CorpusDir() {
  const char* env = std::getenv("DXSDMSTEP_CORPUS");
  return env && *env ? env : DXSDMSTEP_CORPUS;
}

// `name` may carry a subdirectory, as the "small/..." cases do.
std::string SchemaPath(const std::string& name) { return CorpusDir() + "/schemas/" + name; }

// A file that cannot be opened gives an empty string, not an error, and the tests take an empty
// text to mean that the corpus is absent. Binary mode keeps the bytes, line ends included, as they
// are on disk.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A scan that shares nothing with the front end: remarks and string
// literals dropped, words upper-cased, ":=" told from ":=:", brackets
// counted; then the declarations are counted by their keywords.
struct Scan {
  // Words are held in upper case and each string literal as a lone quote. Other characters stand
  // alone, so "<=" makes two tokens and "80" makes two digits.
  std::vector<std::string> tokens;

  explicit Scan(const std::string& text) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
      const char c = text[i];
      if (c == '(' && i + 1 < n && text[i + 1] == '*') {
        // Remarks nest, so the depth is counted: in "(* a (* b *) c *)" it runs 1, 2, 1, 0. The
        // test stands at the end of the loop because the depth is still 0 until the first "(*" is
        // taken. An unclosed remark runs to the end of the text.
        int depth = 0;
        do {
          if (text.compare(i, 2, "(*") == 0) { ++depth; i += 2; }
          else if (text.compare(i, 2, "*)") == 0) { --depth; i += 2; }
          else ++i;
        } while (depth > 0 && i < n);
      } else if (c == '-' && i + 1 < n && text[i + 1] == '-') {
        while (i < n && text[i] != '\n') ++i;
      } else if (c == '\'') {
        // Past the opening quote, a doubled quote is part of the literal and is stepped over in
        // twos, so 'it''s' is one literal. The loop stops on the closing quote or at the end of
        // the text, and the step after it passes the quote.
        ++i;
        while (i < n && !(text[i] == '\'' && (i + 1 >= n || text[i + 1] != '\''))) i += text[i] == '\'' ? 2 : 1;
        ++i;
        // The literal's words must not reach the list, or a string that holds "; WHERE" could
        // count as a clause. The placeholder still separates the tokens on either side.
        tokens.push_back("'");
      } else if (std::isalpha(static_cast<unsigned char>(c))) {
        std::string w;
        // Underscores belong to the word, so END_ENTITY is one token and can never match the
        // keyword ENTITY.
        while (i < n && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
          w += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i++])));
        tokens.push_back(w);
      } else if (text.compare(i, 3, ":=:") == 0) {
        // The longer operator is tried first. Otherwise an instance comparison `a :=: b` would
        // yield ":=" and count as one more derived attribute.
        tokens.push_back(":=:");
        i += 3;
      } else if (text.compare(i, 2, ":=") == 0) {
        tokens.push_back(":=");
        i += 2;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++i;
      } else {
        tokens.push_back(std::string(1, c));
        ++i;
      }
    }
  }

  // A keyword that opens a declaration follows ';' (or starts the text).
  int Declarations(const char* keyword) const {
    // The `i == 0` test comes first because it guards the look back at `tokens[i - 1]`. Functions
    // nested in other declarations count too, since their keyword also follows a ';'.
    int count = 0;
    for (size_t i = 0; i < tokens.size(); ++i)
      if (tokens[i] == keyword && (i == 0 || tokens[i - 1] == ";")) ++count;
    return count;
  }

  // The ';'-ended items (or the ":=" of each, for DERIVE) of every clause that
  // opens with `keyword` inside an ENTITY (or a TYPE), up to the next clause.
  int ClauseItems(const std::string& keyword, bool typesToo, const std::string& item, const std::vector<std::string>& ends) const {
    // The outer loop finds where a clause opens and the inner one counts its items. The outer loop
    // then goes on from the keyword, not from the clause's end, so later clauses are still met.
    int count = 0;
    std::string block;  // ENTITY, TYPE or RULE, the innermost open
    for (size_t i = 0; i < tokens.size(); ++i) {
      const std::string& w = tokens[i];
      const bool declStart = i == 0 || tokens[i - 1] == ";";
      // The last declaration keyword decides whose clause this is, so the WHERE of a RULE is
      // passed over. FUNCTION and PROCEDURE replace the block for the same reason; their end words
      // need no handling, as the next ENTITY or TYPE sets it anew.
      if (declStart && (w == "ENTITY" || w == "TYPE" || w == "RULE" || w == "FUNCTION" || w == "PROCEDURE")) block = w;
      if (w == "END_ENTITY" || w == "END_TYPE" || w == "END_RULE") block.clear();
      // UNIQUE is also a word inside aggregate types, as in `LIST [0:?] OF UNIQUE t`. Only after a
      // ';' does it open a clause.
      if (w != keyword || !declStart) continue;
      if (!(block == "ENTITY" || (typesToo && block == "TYPE"))) continue;
      // Only items outside round and square brackets count, so a ';' or ":=" within an argument
      // list or index adds nothing.
      int depth = 0;
      for (size_t k = i + 1; k < tokens.size(); ++k) {
        const std::string& t = tokens[k];
        if (t == "(" || t == "[") ++depth;
        if (t == ")" || t == "]") --depth;
        bool end = false;
        // An end word counts only after a ';', so the UNIQUE in `DERIVE a : LIST OF UNIQUE t :=
        // b;` does not cut the clause short. `k` starts at 1 or more, which keeps `k - 1` in
        // range.
        for (const std::string& e : ends) end = end || (t == e && tokens[k - 1] == ";");
        if (end) break;
        // The clause `WHERE WR1 : a > 0; WR2 : b > 0; END_ENTITY` gives two for the item ";", the
        // second counted just before the end word stops the loop.
        if (depth == 0 && t == item) ++count;
      }
    }
    return count;
  }
};

// The path is relative to the corpus's schemas directory and also serves as the file name in
// diagnostics.
struct SchemaCase {
  const char* file;
};

class CorpusSchema : public ::testing::TestWithParam<SchemaCase> {};

TEST_P(CorpusSchema, ParsesResolvesAndCountsAsTheTextSays) {
  const std::string path = SchemaPath(GetParam().file);
  const std::string text = ReadText(path);
  if (text.empty()) GTEST_SKIP() << "no corpus at " << path;
  const express::ParseResult r = express::ParseSchemaText(text, GetParam().file);
  // The tree is dereferenced below, so a failed parse has to end the test here; the message then
  // shows every diagnostic text the helper returns.
  ASSERT_TRUE(r.ok()) << express_test::Diagnostics(r);

  const Scan scan(text);
  const express::DeclarationCounts c = express::CountDeclarations(*r.tree);
  EXPECT_EQ(c.functions, scan.Declarations("FUNCTION"));
  EXPECT_EQ(c.procedures, scan.Declarations("PROCEDURE"));
  EXPECT_EQ(c.rules, scan.Declarations("RULE"));
  // Types have WHERE clauses as well as entities, hence `true`. The clauses of a RULE are left out
  // on both sides of the comparison.
  EXPECT_EQ(c.whereRules, scan.ClauseItems("WHERE", true, ";", {"END_ENTITY", "END_TYPE"}));
  EXPECT_EQ(c.uniqueRules, scan.ClauseItems("UNIQUE", false, ";", {"WHERE", "END_ENTITY"}));
  // The end words are the clauses that may follow DERIVE in an entity, in the order the language
  // fixes. A derived attribute has one ":=" outside brackets, so that marks the item.
  EXPECT_EQ(c.derived, scan.ClauseItems("DERIVE", false, ":=", {"INVERSE", "UNIQUE", "WHERE", "END_ENTITY"}));
  // The figures go into the XML report of the test run and take no part in passing or failing.
  RecordProperty("counts", std::to_string(c.functions) + " functions, " + std::to_string(c.procedures) +
                               " procedures, " + std::to_string(c.rules) + " rules, " + std::to_string(c.whereRules) +
                               " where rules, " + std::to_string(c.uniqueRules) + " unique rules, " +
                               std::to_string(c.derived) + " derived");
}

// Without a name generator googletest numbers the cases by position, so a schema inserted in the
// middle renumbers those after it; a test filter by number would then pick another schema.
INSTANTIATE_TEST_SUITE_P(
    Published, CorpusSchema,
    ::testing::Values(SchemaCase{"ap203_config_control_design.exp"}, SchemaCase{"ap203e2_mim_lf.exp"},
                      SchemaCase{"ap214e3_automotive_design.exp"}, SchemaCase{"ap242_mim_lf_n8324.exp"},
                      SchemaCase{"ifc2x3_tc1.exp"}, SchemaCase{"ifc4_add2_tc1.exp"}, SchemaCase{"ifc4x1.exp"},
                      SchemaCase{"ifc4x3_add1.exp"}, SchemaCase{"ifc4x3_add2.exp"}, SchemaCase{"ifc4x3_rc4.exp"},
                      SchemaCase{"pdm_schema_1_2.exp"}));

INSTANTIATE_TEST_SUITE_P(
    Small, CorpusSchema,
    ::testing::Values(SchemaCase{"small/aggregate_index_attr.exp"}, SchemaCase{"small/array_bounds_expr.exp"},
                      SchemaCase{"small/derived_attribute.exp"}, SchemaCase{"small/diamond_inheritance.exp"},
                      SchemaCase{"small/entity_where_rule.exp"}, SchemaCase{"small/enum_entity_name.exp"},
                      SchemaCase{"small/example.exp"}, SchemaCase{"small/inherit_inverse.exp"},
                      SchemaCase{"small/inverse_attr.exp"}, SchemaCase{"small/multiple_array.exp"},
                      SchemaCase{"small/multiple_inheritance.exp"}, SchemaCase{"small/named_type.exp"},
                      SchemaCase{"small/select.exp"}, SchemaCase{"small/select_data_type.exp"},
                      SchemaCase{"small/select_segfault_2.exp"}, SchemaCase{"small/select_segfault_210e3.exp"},
                      SchemaCase{"small/spaces_in_fct.exp"}));

// The small schemas that are wrong: each fault found where it is.
TEST(CorpusSchemaFaults, AreReportedWhereTheyAre) {
  // `diagnostics` is the whole expected text, so an extra diagnostic fails the test just as a
  // missing one does.
  struct Fault {
    const char* file;
    const char* diagnostics;
  };
  // Each expected line reads file:line:column: message, and ends with a newline that is part of
  // the comparison.
  const Fault faults[] = {
      {"small/fail_missing_semicolon.exp",
       "small/fail_missing_semicolon.exp:7:5: expected ABSTRACT, SUPERTYPE, SUBTYPE or ';' in the header of entity "
       "IFCREINFORCEMENTBARPROPERTIES, found 'BarCount'\n"},
      {"small/bad_line_nums.exp", "small/bad_line_nums.exp:3:27: no entity named 'conic'\n"},
      // An item its comment says is missing from the type.
      {"small/select_lookup_enum.exp",
       "small/select_lookup_enum.exp:103:14: no entity has an attribute named 'polygon'\n"},
  };
  for (const Fault& f : faults) {
    const std::string text = ReadText(SchemaPath(f.file));
    // The skip returns from the whole test, so the first absent file also ends the loop.
    if (text.empty()) GTEST_SKIP() << "no corpus at " << SchemaPath(f.file);
    // The relative name is passed, not the full path, so the expected texts hold wherever the
    // corpus lies.
    const express::ParseResult r = express::ParseSchemaText(text, f.file);
    EXPECT_EQ(express_test::Diagnostics(r), f.diagnostics);
  }
}

}  // namespace
