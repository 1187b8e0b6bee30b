// The shared index of spam.cfg against the questions asked literally, entry
// by entry, through appends (the same epoch) and edits (a new one).  Lists
// and texts come from a small alphabet with many at-signs, so that entries
// share the bytes around their at-sign, stand inside each other and inside
// texts several times.
#include "config/spam_list_index.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kelvar {
namespace {

constexpr std::uint32_t kNone = SpamListIndex::kNone;

bool atSign(const std::string& s) { return s.find('@') != std::string::npos; }
bool inside(const std::string& text, const std::string& entry) {
  return !entry.empty() && text.find(entry) != std::string::npos;
}

std::uint32_t literalFirst(const std::vector<std::string>& list, auto&& fits) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (fits(list[i])) return static_cast<std::uint32_t>(i);
  return kNone;
}

std::optional<std::size_t> literalFirstShorter(const std::vector<std::string>& list,
                                               std::size_t length) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].size() < length) return i;
  return std::nullopt;
}

void expectLiteralAnswers(const SpamListIndex& index, const std::vector<std::string>& list,
                          const std::vector<std::string>& texts, const std::string& where) {
  ASSERT_EQ(index.size(), list.size()) << where;
  ASSERT_EQ(index.firstBlank(), literalFirstShorter(list, 1)) << where;
  ASSERT_EQ(index.firstShort(), literalFirstShorter(list, 2)) << where;
  for (const std::string& t : texts) {
    ASSERT_EQ(index.firstAddressEqual(t),
              literalFirst(list, [&](const std::string& e) { return atSign(e) && e == t; }))
        << where << " text '" << t << "'";
    ASSERT_EQ(index.firstBareIn(t),
              literalFirst(list, [&](const std::string& e) { return !atSign(e) && inside(t, e); }))
        << where << " text '" << t << "'";
    ASSERT_EQ(index.firstAddressIn(t),
              literalFirst(list, [&](const std::string& e) { return atSign(e) && inside(t, e); }))
        << where << " text '" << t << "'";
    std::vector<std::uint32_t> want = {7};  // appended to, never cleared
    for (std::size_t i = 0; i < list.size(); ++i)
      if (atSign(list[i]) && inside(t, list[i])) want.push_back(static_cast<std::uint32_t>(i));
    std::vector<std::uint32_t> got = {7};
    index.addressesIn(t, got);
    ASSERT_EQ(got, want) << where << " text '" << t << "'";
  }
}

class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return pick(100) < percent; }
  std::string text(int maxLength, const char* alphabet = "ab@.") {
    const std::string letters(alphabet);
    std::string s(static_cast<std::size_t>(pick(maxLength + 1)), ' ');
    for (char& c : s) c = letters[static_cast<std::size_t>(pick(static_cast<int>(letters.size())))];
    return s;
  }
  // Mostly short entries; some longer than the bytes hashed around the
  // at-sign, so that entries alike there differ further out.
  std::string entry() { return chance(3) ? "" : text(chance(15) ? 18 : 6); }

 private:
  std::mt19937 rng_;
};

TEST(SpamListIndex, SameAnswersAsTheLiteralSearchThroughAppendsAndEdits) {
  Generator gen(20261222);
  for (int round = 0; round < 150; ++round) {
    SpamListIndex index;
    StringList held;  // the list as the index reads it
    std::vector<std::string> list;
    for (int n = gen.chance(5) ? 0 : gen.pick(40); n > 0; --n) list.push_back(gen.entry());
    std::uint64_t epoch = 100 + static_cast<std::uint64_t>(round);
    for (int change = 0; change < 10; ++change) {
      index.sync(held = StringList(list), epoch);
      std::vector<std::string> texts;
      for (int t = 0; t < 20; ++t) texts.push_back(gen.text(gen.chance(20) ? 60 : 14));
      for (int t = 0; t < 5 && !list.empty(); ++t)
        texts.push_back(list[static_cast<std::size_t>(gen.pick(static_cast<int>(list.size())))]);
      expectLiteralAnswers(index, list, texts,
                           "round " + std::to_string(round) + " change " + std::to_string(change));
      switch (gen.pick(4)) {
        case 0:
        case 1:  // learned lines: the same epoch
          for (int k = 1 + gen.pick(4); k > 0; --k) list.push_back(gen.entry());
          break;
        case 2:  // edited by hand
          if (!list.empty())
            list[static_cast<std::size_t>(gen.pick(static_cast<int>(list.size())))] = gen.entry();
          ++epoch;
          break;
        default:  // a line taken out
          if (!list.empty()) list.erase(list.begin() + gen.pick(static_cast<int>(list.size())));
          ++epoch;
          break;
      }
    }
  }
}

// A long run appends thousands of lines one by one: the tables grow many
// times and the bare entries outgrow their small matcher; every entry is
// still found in its place, and lines of the list as first indexed too.
TEST(SpamListIndex, ThousandsOfAppendsOneByOne) {
  Generator gen(7);
  std::vector<std::string> list = {"a.b", "x@a.b", "ca", "@a.b", "x@"};
  SpamListIndex index;
  StringList held;  // the list as the index reads it
  index.sync(held = StringList(list), 1);
  for (int k = 0; k < 3000; ++k) {
    list.push_back(k % 3 == 0 ? "u" + std::to_string(k) + "@l.example"
                              : "l" + std::to_string(k) + ".example");
    index.sync(held = StringList(list), 1);
    if (k % 250 != 0 && k != 2999) continue;
    std::vector<std::string> texts = {"to x@a.b", "ca", "xx@a.bb", "x@", ""};
    for (int t = 0; t < 10; ++t) {
      const std::string& e = list[static_cast<std::size_t>(gen.pick(static_cast<int>(list.size())))];
      texts.push_back(e);
      texts.push_back("<" + e + "> and " + list.back() + "@x");
    }
    expectLiteralAnswers(index, list, texts, "append " + std::to_string(k));
  }
}

TEST(SpamListIndex, ANewEpochIsIndexedAfresh) {
  std::vector<std::string> list = {"joe@a.example", "b.example", ""};
  SpamListIndex index;
  StringList held;  // the list as the index reads it
  index.sync(held = StringList(list), 1);
  EXPECT_EQ(index.firstAddressEqual("joe@a.example"), 0u);
  // The same number of lines, other texts: only the epoch tells.
  list = {"b.example", "joe@a.example", "x"};
  index.sync(held = StringList(list), 2);
  expectLiteralAnswers(index, list, {"joe@a.example", "mail from b.example", "joe@a.example b"},
                       "edited");
  // Fewer lines with the same epoch cannot come from appends: afresh too.
  list = {"ann@c.example"};
  index.sync(held = StringList(list), 2);
  expectLiteralAnswers(index, list, {"joe@a.example", "ann@c.example"}, "shorter");
}

// Addresses alike in the bytes around their at-sign, and an at-sign in the
// text that many entries could stand on.
TEST(SpamListIndex, ManyEntriesAroundTheSameAtSign) {
  std::vector<std::string> list;
  for (int i = 0; i < 500; ++i) list.push_back("user@mail.example." + std::to_string(i));
  for (int i = 0; i < 500; ++i) list.push_back(std::to_string(i) + ".user@mail.example");
  list.push_back("user@mail.example");
  list.push_back("@");
  SpamListIndex index;
  StringList held;  // the list as the index reads it
  index.sync(held = StringList(list), 1);
  expectLiteralAnswers(index, list,
                       {"user@mail.example.42 and 7.user@mail.example", "@", "user@mail.example",
                        "a@b", "user@mail.example.4999"},
                       "alike");
}

}  // namespace
}  // namespace kelvar
