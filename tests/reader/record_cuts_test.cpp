// Record cuts: no cut inside a string or a comment, and the parallel scan
// finds exactly the cuts one scan from the start finds, wherever the chunk
// boundaries fall.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "reader/data_test_support.h"
#include "reader/record_cuts.h"

namespace {

struct Case {
  const char* text;
  std::vector<size_t> cuts;  // with one byte per chunk: every record end
};

TEST(RecordCuts, NoCutInsideStringsOrComments) {
  const Case cases[] = {
      {"#1=A('a;b');#2=B();", {12, 19}},
      {"/* ';' */#1=A();", {16}},
      {"#1=A('it''s;');", {15}},
      // "\S\" protects the apostrophe after it: the string goes on.
      {"#1=A('\\S\\';x');", {15}},
      // "\S\" then a protected '\' : the next apostrophe closes.
      {"'\\S\\\\';", {7}},
      {"'\\S\\'';x';", {10}},
      // "/*" inside a comment takes its '*': "/*/" closes nothing.
      {"/* a /*/ ; */;", {14}},
      {"/*/;*/;", {7}},
      {"/**/;/ *;", {5, 9}},
      {"**/;'*/';", {4, 9}},
      // A '\' alone, or "\S" without its second '\', protects nothing.
      {"'\\';'\\S';", {4, 9}},
      {"'\\S\\\n';", {7}},
      {"", {}},
      {";;", {1, 2}},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    EXPECT_EQ(FindRecordCutsInOrder(text.data(), text.size(), 1), c.cuts) << text;
    for (unsigned threads : {1u, 4u})
      EXPECT_EQ(FindRecordCuts(text.data(), text.size(), 1, threads), c.cuts) << text << " threads " << threads;
  }
}

TEST(RecordCuts, FirstCutOfEachChunk) {
  const std::string text = "#1=A();#2=B('x;y');#3=C();";
  //                        0      7           19     26
  EXPECT_EQ(FindRecordCuts(text.data(), text.size(), 10, 2), (std::vector<size_t>{7, 19, 26}));
  EXPECT_EQ(FindRecordCuts(text.data(), text.size(), 13, 2), (std::vector<size_t>{7, 19}));
  EXPECT_EQ(FindRecordCuts(text.data(), text.size(), 0, 2), (std::vector<size_t>{7}));
  // Started inside a string, the first ';' is text.
  EXPECT_EQ(FindRecordCuts(text.data(), text.size(), 1, 2, kCutString), (std::vector<size_t>{15}));
}

std::string RandomText(std::mt19937& random, size_t length) {
  static const char alphabet[] = "';/*\\S\na#=(),";
  std::uniform_int_distribution<size_t> pick(0, sizeof(alphabet) - 2);
  std::string text(length, ' ');
  for (char& c : text) c = alphabet[pick(random)];
  return text;
}

TEST(RecordCuts, ParallelScanMatchesOneScanEverywhere) {
  std::mt19937 random(19);
  for (int round = 0; round < 400; ++round) {
    const std::string text = RandomText(random, 1 + round % 300);
    for (size_t chunk : {1u, 2u, 3u, 5u, 8u, 64u, 65u, 200u}) {
      const std::vector<size_t> expected = FindRecordCutsInOrder(text.data(), text.size(), chunk);
      for (unsigned threads : {1u, 3u, 8u})
        ASSERT_EQ(FindRecordCuts(text.data(), text.size(), chunk, threads), expected)
            << "chunk " << chunk << " threads " << threads << " text " << text;
    }
  }
}

TEST(RecordCuts, CorpusFiles) {
  if (!data_test::CorpusPresent()) GTEST_SKIP() << "no corpus";
  size_t files = 0;
  for (const char* folder : {"cad", "ifc"}) {
  for (const auto& entry : std::filesystem::directory_iterator(data_test::CorpusPath(folder))) {
    const std::string name = entry.path().string();
    std::ifstream in(name, std::ios::binary);
    ASSERT_TRUE(in) << name;
    ++files;
    std::ostringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    for (size_t chunk : {size_t{97}, size_t{4096}, size_t{1} << 20}) {
      const std::vector<size_t> cuts = FindRecordCuts(text.data(), text.size(), chunk, 8);
      EXPECT_EQ(cuts, FindRecordCutsInOrder(text.data(), text.size(), chunk)) << name << " chunk " << chunk;
      for (size_t at : cuts) EXPECT_EQ(text[at - 1], ';') << name;
    }
  }
  }
  EXPECT_GT(files, 0u);
}

}  // namespace
