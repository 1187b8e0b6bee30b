// The shared text rules: the number format, position search (and the
// phrases searched for in every body line), lower-casing, rounding and the
// character ranges.
#include "text/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "text/phrase.h"

namespace kelvar {
namespace {

TEST(Num, WritesNumbersAsTheScreenAndLogLinesShowThem) {
  struct Case {
    double value;
    const char* text;
  };
  const std::vector<Case> cases = {
      {2, " 2 "},
      {-3, "-3 "},
      {0, " 0 "},
      {-0.0, " 0 "},
      {0.5, " .5 "},
      {-0.5, "-.5 "},
      {1.5, " 1.5 "},
      {100, " 100 "},
      {125.4, " 125.4 "},
      {1234567, " 1234567 "},
      {9999999, " 9999999 "},
      {-9999999, "-9999999 "},
      {12345678, " 1.234568E+07 "},
      {10000000, " 1E+07 "},
      {-12345678, "-1.234568E+07 "},
      {3.14159265, " 3.141593 "},
      {0.1, " .1 "},
      {0.05, " .05 "},
      {1.0 / 3, " .3333333 "},
      {0.012345678, " 1.234568E-02 "},  // more than seven digits after the point
      {0.0125, " .0125 "},
      {0.0000001, " .0000001 "},
      {2.5e-8, " 2.5E-08 "},
      {1234567.4, " 1234567 "},  // seven significant digits
      {123456.78, " 123456.8 "},
      {1e20, " 1E+20 "},
  };
  for (const auto& c : cases) EXPECT_EQ(num(c.value), c.text) << c.value;
}

// Whole numbers past seven digits (line counts of a message of lone CRs)
// take seven significant digits as printf rounds them: to nearest, a tie
// to even, and 9999999.5 units up to the next power of ten.
TEST(Num, LargeWholeNumbersRoundAsPrintfDoes) {
  auto printfForm = [](double value) {
    const float f = static_cast<float>(value);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6E", static_cast<double>(std::fabs(f)));
    std::string m(buf, std::strchr(buf, 'E'));
    while (m.back() == '0') m.pop_back();
    if (m.back() == '.') m.pop_back();
    return std::string(f < 0 ? "-" : " ") + m + std::strchr(buf, 'E') + " ";
  };
  std::vector<double> values = {10000000,  10000001,  12345675, 12345685, 99999995,
                                99999985,  16777216,  16777217, 123456750, 1e15,
                                999999950, 999999949, -33554431, 4.5e17};
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i)
    values.push_back(std::ldexp(static_cast<double>(rng() % (1u << 24)), static_cast<int>(rng() % 36)));
  for (double v : values) {
    const float f = static_cast<float>(v);
    if (std::fabs(f) <= 9999999.0f || std::fabs(f) >= 1e18f) continue;
    ASSERT_EQ(num(v), printfForm(v)) << std::fixed << v;
  }
}

// A line number counted up one at a time shows what num() shows at every
// count: through each carry, across seven digits, and where one text of
// seven significant digits stands for a run of counts (around float steps
// of 1, 2, 4 and 8, and the powers of ten).
TEST(CountText, ShowsWhatNumShowsAtEveryCount) {
  std::vector<long> starts = {-12,       0,         99990,     9999900,   16777000,
                              33554000,  67108000,  99999000,  123456000, 999990000,
                              52000000,  134217000, 4294967000L};
  std::mt19937_64 rng(11);
  for (int i = 0; i < 20; ++i) starts.push_back(static_cast<long>(rng() % 2000000000000L));
  for (long start : starts) {
    CountText text(start);
    for (long c = start; c < start + (start == 0 ? 1200000 : 3000); ++c, text.next()) {
      ASSERT_EQ(text.count(), c);
      ASSERT_EQ(text.view(), num(static_cast<double>(c))) << c;
    }
  }
}

TEST(Num, JoinsIntoLinesWithNothingBetween) {
  EXPECT_EQ(" DupeCount" + num(2), " DupeCount 2 ");
  EXPECT_EQ("Error#" + num(1) + "InvalidSender2: ", "Error# 1 InvalidSender2: ");
}

TEST(Instr, FindsTheFirstPositionWithTheTwoRules) {
  struct Case {
    std::size_t start;
    const char* hay;
    const char* needle;
    std::size_t pos;
  };
  const std::vector<Case> cases = {
      {1, "abcabc", "b", 2},   {1, "abcabc", "abc", 1},
      {2, "abcabc", "abc", 4}, {5, "abcabc", "abc", 0},
      {1, "abc", "d", 0},      {1, "abc", "abcd", 0},
      {1, "abc", "", 1},  // an empty pattern is found in any non-empty text
      {3, "abc", "", 3},       {4, "abc", "", 0},
      {1, "", "", 0},  // an empty text holds nothing
      {1, "", "a", 0},         {0, "abc", "a", 1},
      {1, "a.b@c", "@", 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(instr(c.start, c.hay, c.needle), c.pos)
        << c.start << " '" << c.hay << "' '" << c.needle << "'";
    if (c.start == 1) {
      EXPECT_EQ(instr(c.hay, c.needle), c.pos);
      EXPECT_EQ(contains(c.hay, c.needle), c.pos > 0);
    }
  }
}

TEST(Instr, WorksOnBytes) {
  const std::string hay("a\0b\xff", 4);
  EXPECT_EQ(instr(hay, std::string("\0b", 2)), 2u);
  EXPECT_EQ(instr(hay, "\xff"), 4u);
}

// A phrase answers as contains() does, wherever the phrase stands, however
// its bytes repeat, and for bytes past 127.
TEST(Phrase, AnswersAsContainsDoes) {
  struct Case {
    std::string line, phrase;
    bool in;
  };
  const std::vector<Case> cases = {
      {"this is a test", "this is a ", true},
      {"so this is a ", "this is a ", true},   // at the very end
      {"this is a", "this is a ", false},      // one byte short
      {"aaab", "aab", true},                   // a repeated start
      {"abababc", "ababc", true},
      {"abcabd", "abd", true},
      {"", "a", false},                        // an empty line holds nothing
      {"x", "", true},                         // an empty phrase stands in any other
      {"", "", false},
      {std::string("\xe9t\xe9\xff!", 5), std::string("\xe9\xff", 2), true},
      {std::string("a\0b", 3), std::string("\0b", 2), true},
  };
  for (const Case& c : cases) {
    const Phrase phrase(c.phrase);
    EXPECT_EQ(phrase.in(c.line), c.in) << "'" << c.line << "' '" << c.phrase << "'";
    EXPECT_EQ(contains(c.line, c.phrase), c.in);
  }
  // Random lines of few letters, where phrases nearly match at every turn.
  std::mt19937 random(7);
  auto text = [&](std::size_t most) {
    std::string t(random() % (most + 1), 'a');
    for (char& ch : t) ch = "ab\xe9"[random() % 3];
    return t;
  };
  for (int k = 0; k < 2000; ++k) {
    const Phrase phrase(text(6));
    const std::string line = text(30);
    ASSERT_EQ(phrase.in(line), contains(line, phrase.text())) << line << " / " << phrase.text();
  }
}

TEST(JoinInto, MakesThePartsInOneBufferUsedAgain) {
  std::string buffer;
  EXPECT_EQ(joinInto(buffer, {" line #", num(12), "Compare! Error#", num(3)}),
            " line # 12 Compare! Error# 3 ");
  EXPECT_EQ(joinInto(buffer, {"a", "", "b"}), "ab");
  EXPECT_EQ(joinInto(buffer, {}), "");
}

TEST(Lower, ChangesAToZOnly) {
  EXPECT_EQ(lower("Hello@EXAMPLE.Org"), "hello@example.org");
  EXPECT_EQ(lower("\xc4\xd6\xdc[\\]@`{"), "\xc4\xd6\xdc[\\]@`{");
  EXPECT_EQ(upper("abz\xe4{`"), "ABZ\xe4{`");
  std::string s = "MiXeD";
  lowerInPlace(s);
  EXPECT_EQ(s, "mixed");
}

TEST(Mid, TakesFromAPositionCountedFromOne) {
  EXPECT_EQ(mid("hello", 2, 3), "ell");
  EXPECT_EQ(mid("hello", 2), "ello");
  EXPECT_EQ(mid("hello", 5, 10), "o");
  EXPECT_EQ(mid("hello", 6), "");
  EXPECT_EQ(mid("hello", 0, 2), "he");
  EXPECT_EQ(mid("", 1), "");
}

TEST(RoundHalfEven, SendsAHalfToTheEvenNeighbour) {
  struct Case {
    double value, rounded;
  };
  const std::vector<Case> cases = {
      {0.5, 0},         {1.5, 2},   {2.5, 2}, {3.5, 4},         {150.0 / 100, 2}, {250.0 / 100, 2},
      {251.0 / 100, 3}, {2.49, 2},  {0.4, 0}, {59.5, 60},       {-0.5, 0},        {-1.5, -2},
      {-2.5, -2},       {-2.6, -3}, {7, 7},   {1e7 + 0.5, 1e7},
  };
  for (const auto& c : cases) EXPECT_EQ(roundHalfEven(c.value), c.rounded) << c.value;
}

TEST(CharacterRanges, FindEachCodeOnce) {
  std::string text = std::string("\x00\x01\x01\x09\x0a\x1f\x20~\x7f\x91\x92\x93\xff\xff", 14);
  using U = std::vector<unsigned char>;
  EXPECT_EQ(controlCharactersIn(text), (U{1, 10, 31}));
  EXPECT_EQ(highCharactersIn(text), (U{127, 145, 147, 255}));
  EXPECT_EQ(rangeCharactersIn(text), (U{1, 10, 31, 127, 145, 147, 255}));
  EXPECT_EQ(rangeCharactersIn("plain text\t"), U{});
  EXPECT_EQ(rangeCharactersIn(std::string("\x92\x09\x00", 3)), U{});
}

}  // namespace
}  // namespace kelvar
