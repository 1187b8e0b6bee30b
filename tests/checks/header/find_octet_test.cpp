// The one-pass searches of the body scan against the literal searches they
// stand in for: the partial IP test against the a/b loop over every pattern
// pair, and the word matcher against "for each word: is it contained?".
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "checks/header/body_index.h"
#include "checks/header/find_octet.h"
#include "text/word_match.h"
#include "config/spam_list_index.h"
#include "text/text.h"

namespace kelvar {
namespace {

// ---------------------------------------------------------------- FindOctet

struct Literal {
  std::string pattern;
  bool secondForm = false;
};

// For a from 1 to 255 and b from 0 to 255: "/a.b." then ".a.b/"; the first
// found is the answer.
class LiteralOctetLoop {
 public:
  LiteralOctetLoop() {
    for (int a = 1; a <= 255; ++a)
      for (int b = 0; b <= 255; ++b) {
        const std::string pair = std::to_string(a) + "." + std::to_string(b);
        patterns_.push_back("/" + pair + ".");
        patterns_.push_back("." + pair + "/");
      }
  }
  std::optional<Literal> find(const std::string& line) const {
    for (std::size_t i = 0; i < patterns_.size(); ++i)
      if (contains(line, patterns_[i])) return Literal{patterns_[i], i % 2 == 1};
    return std::nullopt;
  }

 private:
  std::vector<std::string> patterns_;
};

const LiteralOctetLoop& literalLoop() {
  static const LiteralOctetLoop loop;
  return loop;
}

void expectSame(const std::string& line) {
  const std::optional<Literal> want = literalLoop().find(line);
  const std::optional<OctetPattern> got = findOctetPattern(line);
  ASSERT_EQ(got.has_value(), want.has_value()) << "'" << line << "'";
  if (want) {
    EXPECT_EQ(got->text, want->pattern) << "'" << line << "'";
    EXPECT_EQ(got->secondForm, want->secondForm) << "'" << line << "'";
  }
}

TEST(FindOctet, ChosenCases) {
  struct Case {
    std::string line;
    const char* pattern;  // nullptr: none
  };
  for (const Case& c : std::vector<Case>{
           {"http://12.34.56.78/x", "/12.34."},
           {"/1.2.", "/1.2."},
           {"/01.2.", nullptr},  // a leading zero is another number
           {"/1.02.", nullptr},
           {"/1.0.", "/1.0."},
           {"/0.1.", nullptr},  // a starts at 1
           {"/1.00.", nullptr},
           {"/255.255.", "/255.255."},
           {"/256.1.", nullptr},
           {"/1.256.", nullptr},
           {"/1.2", nullptr},
           {"/12.34.56.78", "/12.34."},
           {"x.3.4/", ".3.4/"},
           {"/2.1.1/", ".1.1/"},      // the smaller a wins whatever the form
           {"/5.6.x.5.6/", "/5.6."},  // same pair: the first form
           {"x.5.6/ /5.6.", "/5.6."},
           {"/1.5. .1.2/", ".1.2/"},  // within one a, the smaller b whatever the form
           {".1.2/ /1.5.", ".1.2/"},
           {"/1.2.3/", "/1.2."},
           {"/9.9./1.1.", "/1.1."},
           {"/10.0.0.1/", "/10.0."},
           {"/1111.2.", nullptr},
           {"/1.2222.", nullptr},
           {".1.2./", nullptr},
           {"", nullptr},
       }) {
    const auto got = findOctetPattern(c.line);
    if (!c.pattern) {
      EXPECT_FALSE(got.has_value()) << c.line;
    } else {
      ASSERT_TRUE(got.has_value()) << c.line;
      EXPECT_EQ(got->text, c.pattern) << c.line;
    }
    expectSame(c.line);
  }
}

TEST(FindOctet, SameAsTheLiteralLoopOnGeneratedLines) {
  // Wide numbers (the edges 0, 255, 256, leading zeros) and, separately, a
  // few small ones, so that one line often holds several candidates.
  const std::vector<std::vector<std::string>> tokenSets = {
      {"/",   "/",   ".",   ".",   ".",    "0",   "00",    "01",  "001", "1",
       "2",   "9",   "10",  "25",  "99",   "100", "199",   "200", "249", "250",
       "255", "256", "300", "999", "1000", "x",   "http:", "-",   "%"},
      {"/", "/", ".", ".", ".", "/", ".", "0", "1", "2", "01", "255", "256", " "},
  };
  std::mt19937 rng(20261222);
  for (const auto& tokens : tokenSets) {
    std::uniform_int_distribution<std::size_t> pick(0, tokens.size() - 1);
    std::uniform_int_distribution<int> length(1, 14);
    for (int n = 0; n < 800; ++n) {
      std::string line;
      const int parts = length(rng);
      for (int i = 0; i < parts; ++i) line += tokens[pick(rng)];
      expectSame(line);
    }
  }
}

// ---------------------------------------------------------------- WordMatcher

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

// ---------------------------------------------------------------- SpamAddressIndex

// What the body scan searches for one spam.cfg entry, decided literally.
std::string literalSearched(const std::string& entry, const std::vector<std::string>& accept,
                            const std::vector<std::string>& reject) {
  if (!contains(entry, "@"))
    return "We will not look for this name in the message body, as any valid e-mail address "
           "must include an '@' symbol.";
  std::string r = entry;
  for (const auto& a : accept)
    if (contains(r, a)) r = "valid user name.";
  for (const auto& j : reject)
    if (contains(r, j)) r = "invalid user name.";
  return r;
}

void expectSameAsLiteral(const SpamAddressIndex& index, const std::vector<std::string>& lines,
                         const std::vector<std::string>& accept,
                         const std::vector<std::string>& reject,
                         const std::vector<std::string>& texts) {
  for (const auto& text : texts) {
    std::vector<std::size_t> want, got;
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (contains(text, literalSearched(lines[i], accept, reject))) want.push_back(i);
    index.find(text, got);
    ASSERT_EQ(got, want) << text;
    for (std::size_t i : got)
      ASSERT_EQ(index.searched(i), literalSearched(lines[i], accept, reject));
  }
}

TEST(SpamAddressIndex, AppendsAndChangesGiveTheLiteralAnswer) {
  const std::vector<std::string> accept = {"ann", "bo"};
  const std::vector<std::string> reject = {"gone", "x@"};
  std::vector<std::string> lines = {"spam@a.example", "ann@a.example", "nobody",        "",
                                    "gone@b.example", "ax@b.example",  "spam@a.example"};
  SpamListIndex list;
  SpamAddressIndex index;
  index.useLists(accept, reject);
  std::uint64_t epoch = 1;
  list.sync(lines, epoch);
  index.sync(list);
  const std::vector<std::string> texts = {"from spam@a.example",
                                          "an invalid user name. @",
                                          "bo@c.example",
                                          "n1@d.example n1500@d.example",
                                          "",
                                          "plain"};
  expectSameAsLiteral(index, lines, accept, reject, texts);

  // Learned spammers are appended one at a time, past the point where the
  // appended entries are taken into the large matcher again.
  for (int i = 0; i < 1500; ++i) {
    lines.push_back("n" + std::to_string(i) + "@d.example");
    list.sync(lines, epoch);  // appended: the same epoch
    index.sync(list);
    if (i == 3 || i == 1100) expectSameAsLiteral(index, lines, accept, reject, texts);
  }
  expectSameAsLiteral(index, lines, accept, reject, texts);

  // Any other change is read afresh.
  lines[0] = "other@a.example";
  lines.erase(lines.begin() + 2);
  list.sync(lines, ++epoch);
  index.sync(list);
  expectSameAsLiteral(index, lines, accept, reject, {"from spam@a.example", "other@a.example"});

  // New accept and reject lists decide every entry again.
  index.useLists({"spam"}, {"user"});
  index.sync(list);
  expectSameAsLiteral(index, lines, {"spam"}, {"user"}, {"spam@a.example invalid user name."});
}

// Generated lists, accept and reject lists and lines, where entries hold
// local and refused names and lines hold the fixed texts now and then: the
// same positions and texts as deciding every entry literally, through
// appends and edits, whichever question comes first after a change.
TEST(SpamAddressIndex, SameAsTheLiteralSearchOnGeneratedLists) {
  std::mt19937 rng(1213);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  auto text = [&](int maxLength) {
    static const char alphabet[] = "ab@.n";
    std::string t(static_cast<std::size_t>(pick(maxLength + 1)), ' ');
    for (char& c : t) c = alphabet[pick(5)];
    return t;
  };
  const std::vector<std::string> fixedTexts = {
      "valid user name.", "invalid user name.",
      "We will not look for this name in the message body, as any valid e-mail address must "
      "include an '@' symbol."};
  auto line = [&] {
    std::string l = text(30);
    if (pick(4) == 0) l.insert(static_cast<std::size_t>(pick(static_cast<int>(l.size()) + 1)),
                               fixedTexts[static_cast<std::size_t>(pick(3))]);
    return l;
  };
  for (int round = 0; round < 60; ++round) {
    std::vector<std::string> accept, reject, lines;
    for (int n = pick(3); n > 0; --n) accept.push_back(text(3));
    for (int n = pick(3); n > 0; --n) reject.push_back(pick(6) == 0 ? "user" : text(3));
    for (int n = pick(30); n > 0; --n) lines.push_back(text(8));
    SpamListIndex list;
    SpamAddressIndex index;
    index.useLists(accept, reject);
    std::uint64_t epoch = 1;
    for (int change = 0; change < 8; ++change) {
      list.sync(lines, epoch);
      index.sync(list);
      std::vector<std::string> texts;
      for (int t = 0; t < 12; ++t) texts.push_back(line());
      ASSERT_NO_FATAL_FAILURE(expectSameAsLiteral(index, lines, accept, reject, texts))
          << "round " << round << " change " << change;
      if (pick(3) == 0) {
        if (!lines.empty()) lines[static_cast<std::size_t>(pick(static_cast<int>(lines.size())))] = text(8);
        ++epoch;
      } else {
        for (int k = 1 + pick(3); k > 0; --k) lines.push_back(text(8));
      }
    }
  }
}

}  // namespace
}  // namespace kelvar
