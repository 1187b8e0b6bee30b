// The indexed spammer-list pass against the pass as written: every entry in
// file order, and for each entry the length check, xLine4, From1 to From18
// and To2.  Lists and jobs are generated from a small alphabet so that
// entries match fields often and in many ways.
#include "checks/header/spam_index.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "checks/header/sender_compare.h"
#include "support/test_site.h"

namespace kelvar {
namespace {

using testing::TestSite;

// ---------------------------------------------------------------- the pass as written

struct Outcome {
  enum Kind { End, Blank, Length, Hit } kind = End;
  std::size_t entry = 0;
  int field = 0;  // 0 xLine4, 1..18 From n, 19 To2
};

bool usable(const Job& job) { return job.xLine4 != "none" && job.xLine4 != "invalid"; }

bool addressMatch(const std::string& field, const std::string& entry) {
  if (entry.find('@') != std::string::npos) return field == entry;
  return field.find(entry) != std::string::npos;
}

// Matches of one entry, blanks and the length check left aside.
std::optional<int> literalFieldMatch(const Job& job, const std::string& e) {
  if (usable(job) && addressMatch(job.xLine4, e)) return 0;
  for (int n = 1; n <= 18; ++n)
    if (job.From[n].size() >= 2 && addressMatch(job.From[n], e)) return n;
  if (job.To[2].size() >= 2 && job.To[2].find(e) != std::string::npos) return 19;
  return std::nullopt;
}

Outcome literalPass(const std::vector<std::string>& list, const Job& job, bool compare) {
  const std::string& sender = usable(job) ? job.xLine4 : job.From[1];
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string& e = list[i];
    if (e.empty()) return {Outcome::Blank, i, 0};
    if (compare && sender.size() > 80) return {Outcome::Length, i, 0};
    if (auto f = literalFieldMatch(job, e)) return {Outcome::Hit, i, *f};
  }
  return {};
}

// ---------------------------------------------------------------- generated lists and jobs

class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return pick(100) < percent; }

  std::string text(int maxLength) {
    static const char alphabet[] = "ab.@c";
    std::string s;
    const int len = pick(maxLength + 1);
    for (int i = 0; i < len; ++i) s += chance(3) ? ' ' : alphabet[pick(5)];
    return s;
  }

  std::string entry() {
    if (chance(2)) return "";
    std::string e = text(chance(10) ? 9 : 4);
    return e.empty() ? "a" : e;
  }

  std::vector<std::string> list() {
    std::vector<std::string> l;
    const int n = chance(5) ? 0 : 1 + pick(chance(20) ? 60 : 12);
    for (int i = 0; i < n; ++i) l.push_back(entry());
    return l;
  }

  Job job(const TestSite& site) {
    Job j = site.job("A1");
    const int kind = pick(10);
    j.xLine4 = kind == 0 ? "none" : kind == 1 ? "invalid" : text(10);
    for (int n = 1; n <= 18; ++n) j.From[n] = chance(40) ? text(10) : "";
    if (chance(10)) j.From[1] = chance(50) ? "none" : "invalid";
    j.To[2] = chance(70) ? text(14) : "";
    if (chance(4)) (usable(j) ? j.xLine4 : j.From[1]) = std::string(79 + pick(4), 'b');
    return j;
  }

 private:
  std::mt19937 rng_;
};

// ---------------------------------------------------------------- the index alone

TEST(SpamIndexAgainstLiteral, FirstMatchAndFirstBlankThroughAppendsAndEdits) {
  Generator gen(20261222);
  TestSite site;  // only for making jobs
  for (int round = 0; round < 150; ++round) {
    SpamListIndex index;
    StringList held;  // the list as the index reads it
    std::vector<std::string> list = gen.list();
    std::uint64_t epoch = 1;
    for (int change = 0; change < 12; ++change) {
      index.sync(held = StringList(list), epoch);
      ASSERT_EQ(index.size(), list.size());
      std::optional<std::size_t> blank;
      for (std::size_t i = 0; i < list.size() && !blank; ++i)
        if (list[i].empty()) blank = i;
      ASSERT_EQ(index.firstBlank(), blank);

      for (int j = 0; j < 25; ++j) {
        const Job job = gen.job(site);
        std::optional<SpamListHit> expected;
        for (std::size_t i = 0; i < list.size() && !expected; ++i)
          if (!list[i].empty())
            if (auto f = literalFieldMatch(job, list[i])) expected = SpamListHit{i, *f};
        const auto got = firstSpamListMatch(index, job);
        ASSERT_EQ(got.has_value(), expected.has_value())
            << "round " << round << " change " << change;
        if (got) {
          ASSERT_EQ(got->entry, expected->entry) << "round " << round << " change " << change;
          ASSERT_EQ(got->field, expected->field) << "round " << round << " change " << change;
        }
      }

      // The list changes as it does during a run (appends: the same epoch)
      // or by hand (a new epoch).
      switch (gen.pick(5)) {
        case 0:
        case 1:
          for (int k = 1 + gen.pick(3); k > 0; --k) list.push_back(gen.entry());
          break;
        case 2:
          if (!list.empty()) list[gen.pick(static_cast<int>(list.size()))] = gen.entry();
          ++epoch;
          break;
        case 3:
          if (!list.empty()) list.erase(list.begin() + gen.pick(static_cast<int>(list.size())));
          ++epoch;
          break;
        default:
          break;  // unchanged
      }
    }
  }
}

TEST(SpamIndexAgainstLiteral, DuplicateEntriesKeepTheFirstLine) {
  SpamListIndex index;
  StringList held;  // the list as the index reads it
  std::vector<std::string> list = {"x.example", "joe@x.example", "x.example", "joe@x.example"};
  index.sync(held = StringList(list), 1);
  Job job;
  job.xLine4 = "joe@x.example";
  auto hit = firstSpamListMatch(index, job);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->entry, 0u);
  list[0] = "y.example";
  index.sync(held = StringList(list), 2);
  hit = firstSpamListMatch(index, job);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->entry, 1u);
}

// A long run learns more spammers than the small matcher of appended lines
// holds: they move into the main one, and every entry is still found in its
// place.
TEST(SpamIndexAgainstLiteral, ManyAppendsOneByOne) {
  Generator gen(7);
  TestSite site;
  std::vector<std::string> list = {"a.b", "x@a.b", "", "ca"};
  SpamListIndex index;
  StringList held;  // the list as the index reads it
  index.sync(held = StringList(list), 1);
  for (int k = 0; k < 2500; ++k) {
    list.push_back(k % 7 == 0 ? "u" + std::to_string(k) + "@l.example"
                              : "l" + std::to_string(k) + ".example");
    index.sync(held = StringList(list), 1);
    if (k % 97 != 0 && k < 2490) continue;
    for (int j = 0; j < 40; ++j) {
      Job job = gen.job(site);
      // Fields that hold an entry learned a while ago, the newest one, or an early one.
      const std::size_t learned = 4 + gen.pick(k + 1);
      if (gen.chance(50)) job.From[1 + gen.pick(18)] = list[learned];
      if (gen.chance(30)) job.To[2] = "to" + list.back() + "x";
      std::optional<SpamListHit> expected;
      for (std::size_t i = 0; i < list.size() && !expected; ++i)
        if (!list[i].empty())
          if (auto f = literalFieldMatch(job, list[i])) expected = SpamListHit{i, *f};
      const auto got = firstSpamListMatch(index, job);
      ASSERT_EQ(got.has_value(), expected.has_value()) << "append " << k;
      if (got) {
        ASSERT_EQ(got->entry, expected->entry) << "append " << k;
        ASSERT_EQ(got->field, expected->field) << "append " << k;
      }
    }
  }
  EXPECT_EQ(index.firstBlank(), std::optional<std::size_t>(2));
}

// A long header line is looked at once, not once for every length of entry.
TEST(SpamIndexAgainstLiteral, LongFieldsWithEntriesOfManyLengths) {
  std::vector<std::string> list;
  for (int n = 1; n <= 300; ++n) list.push_back(std::string(n, 'a') + "q");
  list.push_back(std::string(500, 'a'));
  SpamListIndex index;
  StringList held;  // the list as the index reads it
  index.sync(held = StringList(list), 1);
  Job job;
  job.xLine4 = "joe@isp.example";
  for (int n = 1; n <= 18; ++n) job.From[n] = std::string(200000, 'b');
  job.From[9] = std::string(200000, 'a') + "q";
  const auto hit = firstSpamListMatch(index, job);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->entry, 0u);
  EXPECT_EQ(hit->field, 9);
  job.From[9] = std::string(200000, 'a');
  const auto later = firstSpamListMatch(index, job);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->entry, 300u);
}

// ---------------------------------------------------------------- the whole pass

std::string expectedLine(const Outcome& o, const std::vector<std::string>& list, const Job& job) {
  const std::string head = " SPAM! " + job.name;
  switch (o.kind) {
    case Outcome::Length:
      return usable(job) ? head + " length" + num(static_cast<double>(job.xLine4.size())) +
                               "sender - xLine4$(from): '" + job.xLine4 + "'"
                         : head + " length" + num(static_cast<double>(job.From[1].size())) +
                               "sender - From1$(from): '" + job.From[1] + "'";
    case Outcome::Hit:
      if (o.field == 0) return head + " sender (spam.cfg) - xLine4$(from): '" + list[o.entry] + "'";
      if (o.field == 19)
        return head + " recipient (spam.cfg) - To2$: '" + list[o.entry] + "' '" + job.To[2] + "'";
      return head + " sender (spam.cfg) - From" + std::to_string(o.field) + "$: '" + list[o.entry] +
             "'";
    case Outcome::Blank:
      return " The 'spam.cfg' cannot have any blank lines.";
    case Outcome::End:
      break;
  }
  return " Finished reading list (line 4), " + job.xLine4 + " not in spammers list.";
}

TEST(SpamListPassAgainstLiteral, SameVerdictAndLinesOnGeneratedJobs) {
  Generator gen(1999);
  int seen[4] = {0, 0, 0, 0};    // End, Blank, Length, Hit: the jobs must cover every ending
  int seenField[3] = {0, 0, 0};  // xLine4, a From field, To2
  for (int round = 0; round < 120; ++round) {
    TestSite site;
    const bool compare = gen.chance(75);
    site.run.cfg.Compare = compare ? "compare" : "nocompare";
    std::vector<std::string> list = gen.list();
    std::string text;
    for (const auto& e : list) text += e + "\r\n";
    site.write("spam.cfg", text);

    for (int j = 0; j < 20; ++j) {
      Job job = gen.job(site);
      const Outcome want = literalPass(list, job, compare);
      ++seen[want.kind];
      if (want.kind == Outcome::Hit) ++seenField[want.field == 0 ? 0 : want.field == 19 ? 2 : 1];
      const std::size_t before = site.logLines().size();
      Next next = Next::Continue;
      bool stopped = false;
      try {
        next = ReadFile6(job, site.run);
      } catch (const FatalStop&) {
        stopped = true;
      }
      const auto log = site.logLines();
      ASSERT_GE(log.size(), before + 2) << "round " << round;
      const std::string& line = log[before + 1];
      ASSERT_EQ(line, expectedLine(want, list, job)) << "round " << round << " job " << j;
      ASSERT_EQ(stopped, want.kind == Outcome::Blank);
      if (!stopped) {
        const bool spam = want.kind == Outcome::Length || want.kind == Outcome::Hit;
        ASSERT_EQ(next, spam ? Next::Verdict : Next::Continue);
        ASSERT_EQ(job.SpammerCount, spam ? 1 : 0);
      }
      // Now and then the learning appends a line; the next job must see it.
      if (gen.chance(20)) {
        std::string e = gen.entry();
        if (e.empty()) e = "ab";
        ASSERT_TRUE(site.run.SpamFile.append(e));
        list.push_back(e);
      }
    }
  }
  for (int n : seen) EXPECT_GT(n, 0);
  for (int n : seenField) EXPECT_GT(n, 0);
}

}  // namespace
}  // namespace kelvar
