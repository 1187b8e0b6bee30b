// The word matcher against "for each word: is it contained?", on chosen and
// generated lists.
#include "text/word_match.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "text/text.h"

namespace kelvar {
namespace {

std::vector<std::size_t> literalWords(const std::vector<std::string>& words,
                                      const std::string& text) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < words.size(); ++i)
    if (contains(text, words[i])) out.push_back(i);
  return out;
}

TEST(WordMatcher, ChosenCases) {
  const std::vector<std::string> words = {"he", "she", "his", "hers", "", "he", "\xe9t\xe9", "s"};
  const WordMatcher m(words);
  EXPECT_EQ(m.size(), words.size());
  for (const std::string text : {"ushers", "", "h", "this is his", "\xe9t\xe9", "hehe", "x"}) {
    std::vector<std::size_t> got;
    m.findAll(text, got);
    EXPECT_EQ(got, literalWords(words, text)) << text;
    EXPECT_EQ(m.containsAny(text), !literalWords(words, text).empty()) << text;
  }
  const WordMatcher none(std::vector<std::string>{});
  std::vector<std::size_t> got;
  none.findAll("anything", got);
  EXPECT_TRUE(got.empty());
  EXPECT_FALSE(none.containsAny("anything"));
}

TEST(WordMatcher, SameAsTheLiteralSearchOnGeneratedLists) {
  std::mt19937 rng(4242);
  // A few letters and short lists; then more letters and longer lists, so
  // that nodes with many children (kept as full rows) are exercised too.
  struct Shape {
    std::string alphabet;
    int maxWords, maxWordLength, maxTextLength;
  };
  const std::vector<Shape> shapes = {{std::string("abc@.") + '\0' + "\xff", 30, 5, 40},
                                     {"abcdefghijkl\x80", 400, 4, 80}};
  for (const Shape& shape : shapes) {
    std::uniform_int_distribution<std::size_t> letter(0, shape.alphabet.size() - 1);
    auto randomText = [&](int maxLength) {
      std::string s(std::uniform_int_distribution<int>(0, maxLength)(rng), ' ');
      for (char& c : s) c = shape.alphabet[letter(rng)];
      return s;
    };
    for (int list = 0; list < 100; ++list) {
      std::vector<std::string> words(std::uniform_int_distribution<int>(0, shape.maxWords)(rng));
      for (auto& w : words) w = randomText(shape.maxWordLength);
      const WordMatcher m(words);
      for (int t = 0; t < 40; ++t) {
        const std::string text = randomText(shape.maxTextLength);
        std::vector<std::size_t> got = {999};  // appended to, never cleared
        m.findAll(text, got);
        std::vector<std::size_t> want = literalWords(words, text);
        want.insert(want.begin(), 999);
        ASSERT_EQ(got, want) << "list " << list << " text " << t;
        ASSERT_EQ(m.containsAny(text), want.size() > 1);
      }
    }
  }
}

TEST(WordMatcher, SameAsTheLiteralSearchWhereNodesHaveNoFullRow) {
  // One word holding every byte makes the rows wide, so that only the first
  // thousand or so nodes get a full row; the many words over four letters
  // then lead deep into nodes whose children are looked up one by one.
  std::mt19937 rng(77);
  std::string everyByte;
  for (int c = 255; c >= 0; --c) everyByte += static_cast<char>(c);
  const std::string alphabet = "abcd";
  std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
  auto randomText = [&](int minLength, int maxLength) {
    std::string s(std::uniform_int_distribution<int>(minLength, maxLength)(rng), ' ');
    for (char& c : s) c = alphabet[letter(rng)];
    return s;
  };
  std::vector<std::string> words = {everyByte};
  for (int i = 0; i < 800; ++i) words.push_back(randomText(4, 10));
  words.push_back("abcd" + everyByte.substr(100, 20));
  const WordMatcher m(words);
  for (int t = 0; t < 400; ++t) {
    std::string text = randomText(0, 120);
    if (t % 10 == 0) text += everyByte;
    if (t % 10 == 1) text.insert(text.size() / 2, "abcd" + everyByte.substr(100, 20));
    std::vector<std::size_t> got;
    m.findAll(text, got);
    ASSERT_EQ(got, literalWords(words, text)) << "text " << t;
    ASSERT_EQ(m.containsAny(text), !got.empty()) << "text " << t;
  }
}

TEST(WordMatcher, SameAsTheLiteralSearchForWordsAlikeInTheirFirstHundredsOfBytes) {
  // Words that differ only past their first 300 bytes are all filed under a
  // piece of that common beginning, at many offsets, so that the words filed
  // under one piece of the text stand at every distance before it; a repeated
  // one and short words beside them.
  std::mt19937 rng(99);
  const std::string common(300, 'a');
  std::vector<std::string> words;
  for (int i = 0; i < 40; ++i) words.push_back(common + "b" + std::to_string(i));
  for (int i = 0; i < 40; ++i) words.push_back(std::string(static_cast<std::size_t>(i * 9), 'a') + "ab");
  words.push_back(common + "b7");
  words.push_back("ab");
  words.push_back("b");
  const WordMatcher m(words);
  std::uniform_int_distribution<int> pick(0, 1000);
  for (int t = 0; t < 300; ++t) {
    std::string text(static_cast<std::size_t>(pick(rng) % 400), 'a');
    if (t % 3 == 0) text += "b" + std::to_string(pick(rng) % 50);
    if (t % 5 == 0) text.insert(0, "ba");
    std::vector<std::size_t> got;
    m.findAll(text, got);
    ASSERT_EQ(got, literalWords(words, text)) << "text " << t;
    ASSERT_EQ(m.containsAny(text), !got.empty()) << "text " << t;
  }
}

}  // namespace
}  // namespace kelvar
