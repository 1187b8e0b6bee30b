// The body scan's index of spam.cfg against deciding every entry literally:
// which text is searched for each entry (the entry itself, or the fixed text
// that stands for an entry without an at-sign or with a local or refused
// name), through appends, edits and new accept and reject lists.
#include "checks/header/body_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "config/spam_list_index.h"
#include "text/text.h"

namespace kelvar {
namespace {

// The accept and reject lists as the run makes them into matchers.
ListWords wordsOf(const std::vector<std::string>& accept, const std::vector<std::string>& reject) {
  static std::uint64_t stamp = 0;
  ListWords w;
  w.made = true;
  w.accept = WordMatcher(accept);
  w.reject = WordMatcher(reject);
  w.acceptStamp = ++stamp;
  w.rejectStamp = ++stamp;
  return w;
}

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
  const ListWords words = wordsOf(accept, reject);
  index.useLists(words);
  std::uint64_t epoch = 1;
  StringList held;  // the lines as the index reads them
  list.sync(held = StringList(lines), epoch);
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
    list.sync(held = StringList(lines), epoch);  // appended: the same epoch
    index.sync(list);
    if (i == 3 || i == 1100) expectSameAsLiteral(index, lines, accept, reject, texts);
  }
  expectSameAsLiteral(index, lines, accept, reject, texts);

  // Any other change is read afresh.
  lines[0] = "other@a.example";
  lines.erase(lines.begin() + 2);
  list.sync(held = StringList(lines), ++epoch);
  index.sync(list);
  expectSameAsLiteral(index, lines, accept, reject, {"from spam@a.example", "other@a.example"});

  // New accept and reject lists decide every entry again.
  const ListWords other = wordsOf({"spam"}, {"user"});
  index.useLists(other);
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
    const ListWords words = wordsOf(accept, reject);
    index.useLists(words);
    std::uint64_t epoch = 1;
    StringList held;
    for (int change = 0; change < 8; ++change) {
      list.sync(held = StringList(lines), epoch);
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
