// Token texts: made, shortened, joined from the right and released in any
// order, small and large, with the content and length of every live text
// intact and nothing left once all are released.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "reader/lexer.h"

namespace {

struct Live {
  char* text;
  std::string expected;
};

void ExpectIntact(const Live& l) {
  ASSERT_EQ(StepTextLength(l.text), l.expected.size());
  ASSERT_EQ(std::string(l.text, l.expected.size()), l.expected);
  ASSERT_EQ(l.text[l.expected.size()], 0);
}

TEST(TokenText, TextsOfEverySizeLiveAndGoInAnyOrder) {
  const size_t before = StepTextLiveCount();
  std::mt19937 random(7);
  std::vector<Live> live;
  for (int round = 0; round < 20000; ++round) {
    // Mostly short texts, some beyond what a chunk holds.
    const size_t size = random() % 50 == 0 ? 8000 + random() % 40000 : random() % 40;
    std::string s(size, static_cast<char>('a' + round % 26));
    if (size > 0) s[0] = '#';
    Live l{StepTextAlloc(s.data(), s.size()), s};
    live.push_back(l);
    ExpectIntact(live.back());
    // Release a random one now and then, keeping some alive for long.
    if (random() % 3 != 0 && !live.empty()) {
      const size_t i = random() % live.size();
      ExpectIntact(live[i]);
      StepTextFree(live[i].text);
      live[i] = live.back();
      live.pop_back();
    }
  }
  EXPECT_EQ(StepTextLiveCount(), before + live.size());
  for (const Live& l : live) ExpectIntact(l);
  for (Live& l : live) StepTextFree(l.text);
  EXPECT_EQ(StepTextLiveCount(), before);
}

TEST(TokenText, ShortenAndJoinFromTheRight) {
  const size_t before = StepTextLiveCount();
  char* a = StepTextAlloc("'abc'", 5);
  StepTextShorten(a, 3);
  EXPECT_STREQ(a, "'ab");
  EXPECT_EQ(StepTextLength(a), 3u);
  // 'x' 'y' 'z' ... joined right to left, as adjacent literals reduce.
  char* joined = StepTextAlloc("'9'", 3);
  std::string expected = "'9'";
  for (int i = 8; i >= 0; --i) {
    const std::string front = "'" + std::to_string(i) + "'";
    char* f = StepTextAlloc(front.data(), front.size());
    joined = StepTextPrepend(f, joined);
    StepTextFree(f);
    expected = front + expected;
    ASSERT_EQ(std::string(joined, StepTextLength(joined)), expected);
  }
  EXPECT_EQ(StepTextLiveCount(), before + 2);
  StepTextFree(joined);
  StepTextFree(a);
  EXPECT_EQ(StepTextLiveCount(), before);
}

TEST(TokenText, ReleaseAllTakesEveryLiveText) {
  const size_t before = StepTextLiveCount();
  ASSERT_EQ(before, 0u) << "texts left by an earlier test";
  std::vector<char*> texts;
  for (int i = 0; i < 5000; ++i) {
    const std::string s(static_cast<size_t>(i % 7 == 0 ? 20000 : i % 100), 'x');
    texts.push_back(StepTextAlloc(s.data(), s.size()));
  }
  StepTextReleaseAll();
  EXPECT_EQ(StepTextLiveCount(), 0u);
  // The texts made afterwards are sound.
  char* t = StepTextAlloc("after", 5);
  EXPECT_STREQ(t, "after");
  StepTextFree(t);
  EXPECT_EQ(StepTextLiveCount(), 0u);
}

}  // namespace
