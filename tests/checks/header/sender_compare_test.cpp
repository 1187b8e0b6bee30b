// The spammer-list pass (ReadFile6) over spam.cfg and the provider
// comparison (MisMatch1 .. DoneMatch).
#include "checks/header/sender_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/line_checks.h"
#include "support/test_site.h"

namespace kelvar {
namespace {

using testing::hasLine;
using testing::TestSite;

// Puts one entry on each CRLF-ended line. An empty string in entries therefore becomes a blank
// line in the file, which the blank-line tests rely on, and an empty vector writes an empty file
// rather than none.
void writeSpamList(TestSite& site, const std::vector<std::string>& entries) {
  std::string text;
  for (const auto& e : entries) text += e + "\r\n";
  site.write("spam.cfg", text);
}

// ReadFile6 logs this line before it looks at an entry, so it heads the log on a pass, a hit and a
// fatal stop alike. With the paranoid trace on, two other lines come before it.
constexpr const char* kStart = " Start single address compare (sender/receiver) routines.";

// ---------------------------------------------------------------- ReadFile6

struct ListCase {
  const char* what;
  std::vector<std::string> entries;
  // Runs on the job from plainJob, so a row sets just the fields that matter to it and inherits
  // the rest.
  std::function<void(Job&)> setup;
  std::string hit;  // the SPAM! line, empty when the job passes the list
};
// How a failing row is shown.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.what; }

// The baseline that rows and tests change. None of its addresses is marked or too long, so it
// passes a list that names neither isp.example nor fernhill.example. An entry isp.example would
// match xLine4, From1 and From2 at once, and the hit names xLine4 because that field is compared
// first.
Job plainJob(TestSite& site) {
  Job job = site.job("A1");
  job.xLine4 = "joe@isp.example";
  job.From[1] = "joe@isp.example";
  job.From[2] = "joe@isp.example";
  job.To[2] = "ann@mail.fernhill.example";
  return job;
}

class SpamListPass : public ::testing::TestWithParam<ListCase> {};

// Each row gets its own site and a single call of ReadFile6. The whole log is compared, not
// searched, so an extra or repeated line fails the row too. A hit must give the same text in the
// log and on the console, while a pass must leave the console silent.
TEST_P(SpamListPass, ReportsTheFirstMatch) {
  const ListCase& c = GetParam();
  TestSite site;
  writeSpamList(site, c.entries);
  Job job = plainJob(site);
  c.setup(job);

  const Next next = ReadFile6(job, site.run);
  const auto log = site.logLines();
  // ASSERT, not EXPECT: front() on an empty vector is undefined, so the test has to end here when
  // nothing was logged.
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), kStart);
  if (c.hit.empty()) {
    EXPECT_EQ(next, Next::Continue);
    EXPECT_EQ(job.SpammerCount, 0);
    // The closing line quotes xLine4 as it stands, even when it holds a marker such as 'none', and
    // it is written for an empty list too.
    EXPECT_EQ(log, (std::vector<std::string>{kStart, " Finished reading list (line 4), " +
                                                         job.xLine4 + " not in spammers list."}));
    EXPECT_TRUE(site.console.lines.empty());
  } else {
    EXPECT_EQ(next, Next::Verdict);
    // The pass ends at its first match, so the count is 1 even in the row where one entry matches
    // three fields.
    EXPECT_EQ(job.SpammerCount, 1);
    EXPECT_EQ(log, (std::vector<std::string>{kStart, c.hit}));
    EXPECT_EQ(site.console.lines, std::vector<std::string>{c.hit});
  }
}

// The tail '@isp.example.x' has 14 characters, so 66 + 14 = 80, the longest sender that still
// passes.
const std::string kLong80 = std::string(66, 'a') + "@isp.example.x";  // 80 characters
// 67 + 14 = 81, the shortest sender that fails. The check is made while an entry is being handled,
// which is why the row with an empty list passes even this address.
const std::string kLong81 = std::string(67, 'a') + "@isp.example.x";  // 81 characters

INSTANTIATE_TEST_SUITE_P(
    Fields, SpamListPass,
    ::testing::Values(
        ListCase{"full address equal to From2",
                 {"bulk@spam.example"},
                 [](Job& j) { j.From[2] = "bulk@spam.example"; },
                 " SPAM! A1 sender (spam.cfg) - From2$: 'bulk@spam.example'"},
        ListCase{"full address inside a longer From2",
                 {"bulk@spam.example"},
                 [](Job& j) { j.From[2] = "xbulk@spam.example"; },
                 ""},
        ListCase{"domain inside From2",
                 {"spam.example"},
                 [](Job& j) { j.From[2] = "bulk@spam.example"; },
                 " SPAM! A1 sender (spam.cfg) - From2$: 'spam.example'"},
        ListCase{
            "full address inside To2: no exact rule there",
            {"bulk@spam.example"},
            [](Job& j) { j.To[2] = "bulk@spam.example.net"; },
            " SPAM! A1 recipient (spam.cfg) - To2$: 'bulk@spam.example' 'bulk@spam.example.net'"},
        ListCase{"xLine4",
                 {"isp.example"},
                 [](Job&) {},
                 " SPAM! A1 sender (spam.cfg) - xLine4$(from): 'isp.example'"},
        ListCase{"xLine4 exactly",
                 {"joe@isp.example"},
                 [](Job&) {},
                 " SPAM! A1 sender (spam.cfg) - xLine4$(from): 'joe@isp.example'"},
        ListCase{"From7 named without blanks",
                 {"bounces.spam.example"},
                 [](Job& j) { j.From[7] = "x@bounces.spam.example"; },
                 " SPAM! A1 sender (spam.cfg) - From7$: 'bounces.spam.example'"},
        ListCase{"From18, the last field",
                 {"complaints.spam.example"},
                 [](Job& j) { j.From[18] = "abuse@complaints.spam.example"; },
                 " SPAM! A1 sender (spam.cfg) - From18$: 'complaints.spam.example'"},
        ListCase{"a one-character From field is not compared",
                 {"q"},
                 [](Job& j) { j.From[3] = "q"; },
                 ""},
        ListCase{"a one-character To2 is not compared", {"q"}, [](Job& j) { j.To[2] = "q"; }, ""},
        ListCase{"the marker in xLine4 is not compared",
                 {"none"},
                 [](Job& j) {
                   // The entry is the very text of the marker, so comparing xLine4 here would be a
                   // hit. The expected pass shows that a marker is left out of the comparison.
                   j.xLine4 = "none";
                   j.From[1] = "";
                 },
                 ""},
        ListCase{"a blank-only line is an entry",
                 {" "},
                 [](Job& j) { j.From[2] = "joe smith@isp.example"; },
                 " SPAM! A1 sender (spam.cfg) - From2$: ' '"},
        ListCase{"the earliest field of one entry is named",
                 {"spam.example"},
                 [](Job& j) {
                   // Assigned out of order on purpose: one entry matches all three fields, and the
                   // hit must follow the order of comparison, From3 before From5 before To2, not
                   // the order of assignment.
                   j.From[5] = "err@spam.example";
                   j.From[3] = "snd@spam.example";
                   j.To[2] = "x@spam.example";
                 },
                 " SPAM! A1 sender (spam.cfg) - From3$: 'spam.example'"},
        ListCase{"the earlier entry wins over an earlier field",
                 {"tospam.example", "fromspam.example"},
                 [](Job& j) {
                   // The second entry matches From2 and the first matches To2, the last field
                   // compared. The hit on To2 shows that all fields are tried for one entry before
                   // the next entry is read; looping over fields first would report From2.
                   j.From[2] = "a@fromspam.example";
                   j.To[2] = "b@tospam.example";
                 },
                 " SPAM! A1 recipient (spam.cfg) - To2$: 'tospam.example' 'b@tospam.example'"},
        ListCase{"a sender of 80 characters passes",
                 {"nothing.example"},
                 [](Job& j) { j.xLine4 = kLong80; },
                 ""},
        ListCase{"a sender of 81 characters fails",
                 {"nothing.example"},
                 [](Job& j) { j.xLine4 = kLong81; },
                 " SPAM! A1 length 81 sender - xLine4$(from): '" + kLong81 + "'"},
        ListCase{"the length check comes before the entry",
                 {"isp.example"},
                 [](Job& j) { j.xLine4 = kLong81; },
                 " SPAM! A1 length 81 sender - xLine4$(from): '" + kLong81 + "'"},
        ListCase{"with a marker the length check measures From1",
                 {"nothing.example"},
                 [](Job& j) {
                   // With a marker in xLine4 the length is taken from From1 instead, and the hit
                   // line names From1$ and quotes its value.
                   j.xLine4 = "invalid";
                   j.From[1] = kLong81;
                 },
                 " SPAM! A1 length 81 sender - From1$(from): '" + kLong81 + "'"},
        ListCase{
            "an empty list makes no length check", {}, [](Job& j) { j.xLine4 = kLong81; }, ""}),
    testing::NameBy<&ListCase::what>());

TEST(SpamListPassCompare, OtherThanCompareSkipsOnlyTheLengthCheck) {
  TestSite site;
  // Any hit on the length now has to disappear, while the entries must still be compared; the two
  // calls below check one half each.
  site.run.cfg.Compare = "nocompare";
  writeSpamList(site, {"nothing.example", "spam.example"});
  Job job = plainJob(site);
  // The same job would fail at the first entry if the length were checked. Neither entry occurs in
  // this address, so it reaches the end of the list.
  job.xLine4 = kLong81;
  EXPECT_EQ(ReadFile6(job, site.run), Next::Continue);
  // Starts again from the baseline, so the long sender is gone and From4 is the one field that can
  // match. The match is with the second entry, after the first has been passed.
  job = plainJob(site);
  job.From[4] = "r@spam.example";
  EXPECT_EQ(ReadFile6(job, site.run), Next::Verdict);
  EXPECT_TRUE(hasLine(site.logLines(), " SPAM! A1 sender (spam.cfg) - From4$: 'spam.example'"));
}

// Two jobs run against one site, so the expected log holds both passes in sequence. The first
// reaches the end of the list and adds the 'Finished' lines; the second stops at From9, whose
// label comes just before the hit. The list is closed in both, but after a hit no 'Finished
// comparing' line follows.
TEST(SpamListPassDiag, LinesInTheirOrder) {
  TestSite site;
  site.setParanoid(true);
  writeSpamList(site, {"other.example"});
  Job job = plainJob(site);
  ReadFile6(job, site.run);
  job = plainJob(site);
  job.From[9] = "x@other.example";
  ReadFile6(job, site.run);
  // The OPEN and CLOSE lines share this text. Both passes must trace the pair, although the list
  // did not change between them.
  const std::string open = "spam.cfg for input as #4 - read prior spammer addresses.";
  EXPECT_EQ(site.logLines(),
            (std::vector<std::string>{
                "ReadFile6: read dFile lines to compare with prior spammers addresses.",
                " Compare senders addresses (From?$), to previous senders of spam.",
                kStart,
                "Process0: comparing lines in dFile against prior spammers list.",
                "OPEN #4: " + open,
                " Finished reading list (line 4), joe@isp.example not in spammers list.",
                "CLOSE #4: " + open,
                " Finished comparing sending address against known spammers.",
                "ReadFile6: read dFile lines to compare with prior spammers addresses.",
                " Compare senders addresses (From?$), to previous senders of spam.",
                kStart,
                "Process0: comparing lines in dFile against prior spammers list.",
                "OPEN #4: " + open,
                "SkipFrom9:",
                " SPAM! A1 sender (spam.cfg) - From9$: 'other.example'",
                "CLOSE #4: " + open,
            }));
}

// Looks just at the label and the line after it, since the order of the other trace lines is
// covered by the test above.
TEST(SpamListPassDiag, LengthHitIsTraced) {
  TestSite site;
  site.setParanoid(true);
  writeSpamList(site, {"x.example"});
  Job job = plainJob(site);
  job.xLine4 = kLong81;
  ReadFile6(job, site.run);
  const auto log = site.logLines();
  auto at = std::find(log.begin(), log.end(), "CheckSenderAddressLength:");
  // find returns end() when the label is missing, so the test must stop before at + 1 is used.
  ASSERT_NE(at, log.end());
  EXPECT_EQ(*(at + 1), " SPAM! A1 length 81 sender - xLine4$(from): '" + kLong81 + "'");
}

TEST(SpamListPassLearning, ALineAppendedDuringTheRunCountsForTheNextJob) {
  TestSite site;
  writeSpamList(site, {"first.example"});
  Job job = plainJob(site);
  job.From[2] = "a@later.example";
  // Passes because later.example is not listed yet. The same From2 is used for all three calls, so
  // the change of result comes from the list alone.
  EXPECT_EQ(ReadFile6(job, site.run), Next::Continue);
  // Appends through the run's own SpamFile, without a new site or run, so the next ReadFile6 has
  // to pick up the line in mid-run.
  ASSERT_TRUE(site.run.SpamFile.append("later.example"));
  job = plainJob(site);
  job.From[2] = "a@later.example";
  EXPECT_EQ(ReadFile6(job, site.run), Next::Verdict);
  // An edit by hand (a line taken out) is seen too.
  writeSpamList(site, {"first.example"});
  // The rewrite bypassed run.SpamFile and made the list shorter. An entry held over from the
  // previous call would still match From2 and give a Verdict here.
  job = plainJob(site);
  job.From[2] = "a@later.example";
  EXPECT_EQ(ReadFile6(job, site.run), Next::Continue);
}

// The entry matches the baseline's xLine4, so the first call proves the list was in use. After the
// removal an identical job must pass: neither an error nor entries remembered from the deleted
// file are accepted.
TEST(SpamListPassLearning, AVanishedListReadsAsEmpty) {
  TestSite site;
  writeSpamList(site, {"isp.example"});
  Job job = plainJob(site);
  EXPECT_EQ(ReadFile6(job, site.run), Next::Verdict);
  std::filesystem::remove(site.path("spam.cfg"));
  job = plainJob(site);
  EXPECT_EQ(ReadFile6(job, site.run), Next::Continue);
}

// ---------------------------------------------------------------- the blank-line stop

class SpamListBlank : public ::testing::Test {
 protected:
  // Lays out two jobs in work, one in the spool and the two listing files. The fatal stop removes
  // some of these and keeps others, so each kind must exist beforehand for the checks to mean
  // anything. The contents do not matter.
  void SetUp() override {
    for (const char* f : {"work/A1.d", "work/A1.x", "work/B2.d", "work/B2.x", "spool/A1.d",
                          "spool/A1.x", "spool/x1files.txt", "spool/x2files.txt"})
      site.write(f, "x\r\n");
  }
  // GoogleTest builds a new fixture object for each test, so every test starts with its own
  // TestSite.
  TestSite site;
};

TEST_F(SpamListBlank, ReachedStopsTheRun) {
  writeSpamList(site, {"good.example", "", "later.example"});
  Job job = plainJob(site);
  // Would match the third entry. The blank line stands before it, so the stop has to come first
  // and the match is never reported.
  job.From[2] = "a@later.example";
  EXPECT_THROW(ReadFile6(job, site.run), FatalStop);
  const std::string l1 = " The 'spam.cfg' cannot have any blank lines.";
  const std::string l2 =
      " Remove any blank lines from the 'spam.cfg' and try to run this program again.";
  // The console gets five lines, the log just the two explanations after the start line: the empty
  // lines and the closing 'fatal problem' line are not logged.
  EXPECT_EQ(site.console.lines,
            (std::vector<std::string>{
                "", l1, l2, "", " There is a fatal problem with the configuration files! ? "}));
  EXPECT_EQ(site.logLines(), (std::vector<std::string>{kStart, l1, l2}));
  EXPECT_TRUE(site.files("work").empty());
  // The spool keeps its jobs; only the listing files go.
  EXPECT_EQ(site.files("spool"), (std::vector<std::string>{"A1.d", "A1.x"}));
  EXPECT_EQ(job.SpammerCount, 0);
}

// The blank line is the last one in the file and still counts as an entry. A job that matches
// nothing earlier gets that far.
TEST_F(SpamListBlank, ReachedByAJobWithoutAnyMatch) {
  writeSpamList(site, {"good.example", ""});
  Job job = plainJob(site);
  EXPECT_THROW(ReadFile6(job, site.run), FatalStop);
}

// Both conditions hold at the first entry: it is blank and the sender has 81 characters. The throw
// shows which is tested first; the other order would return a Verdict.
TEST_F(SpamListBlank, AFirstBlankLineComesBeforeTheLengthCheck) {
  writeSpamList(site, {"", "good.example"});
  Job job = plainJob(site);
  job.xLine4 = kLong81;
  EXPECT_THROW(ReadFile6(job, site.run), FatalStop);
}

// Entries are judged as they are reached, not checked in advance. The hit on the first line ends
// the pass, so the blank second line does no harm and the files from SetUp stay: two for A1 and
// two for B2 in work.
TEST_F(SpamListBlank, NotReachedWhenAnEarlierEntryFailsTheJob) {
  writeSpamList(site, {"good.example", "", "later.example"});
  Job job = plainJob(site);
  job.From[2] = "a@good.example";
  EXPECT_EQ(ReadFile6(job, site.run), Next::Verdict);
  EXPECT_EQ(site.files("work").size(), 4u);
  EXPECT_TRUE(site.exists("spool/x2files.txt"));
}

// The length is already checked at the first, non-blank entry, so the job fails there and the
// blank line behind it is not reached.
TEST_F(SpamListBlank, NotReachedWhenTheLengthCheckFailsTheJob) {
  writeSpamList(site, {"good.example", ""});
  Job job = plainJob(site);
  job.xLine4 = kLong81;
  EXPECT_EQ(ReadFile6(job, site.run), Next::Verdict);
}

// ---------------------------------------------------------------- MisMatch1 .. DoneMatch

struct ProviderCase {
  const char* what;
  const char* Domain;
  const char* xLine4;
  // Takes the place of the sender when xLine4 holds a marker; the Spam! line then says From1$
  // instead of xLine4$.
  const char* From1;
  const char* MessageID;
  std::string spam;  // the Spam! line, empty when the job passes
};
// How a failing row is shown.
void PrintTo(const ProviderCase& c, std::ostream* os) { *os << c.what; }

class ProviderCompare : public ::testing::TestWithParam<ProviderCase> {};

// A provider row applies when its trigger occurs in Domain. It then looks for one text in the
// Message-ID and one in the sender. Both found ends the comparison with a pass, neither moves on
// to the next row, and exactly one fails the job.
TEST_P(ProviderCompare, NeedsTheProvidersMarkInBothOrNeither) {
  const ProviderCase& c = GetParam();
  TestSite site;
  Job job = site.job("A1");
  job.Domain = c.Domain;
  job.xLine4 = c.xLine4;
  job.From[1] = c.From1;
  job.MessageID = c.MessageID;
  const Next next = MisMatch1(job, site.run);
  if (c.spam.empty()) {
    EXPECT_EQ(next, Next::Continue);
    EXPECT_EQ(job.SpammerCount, 0);
    // 'no' means that no row found a mismatch. When one does, the field holds that row's mark
    // instead, such as '@yahoo.com'.
    EXPECT_EQ(job.MisMatch, "no");
    // Unlike ReadFile6, a passing comparison logs nothing unless the paranoid trace is on.
    EXPECT_TRUE(site.logLines().empty());
  } else {
    EXPECT_EQ(next, Next::Verdict);
    EXPECT_EQ(job.SpammerCount, 1);
    EXPECT_EQ(site.logLines(), std::vector<std::string>{c.spam});
    EXPECT_EQ(site.console.lines, std::vector<std::string>{c.spam});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ProviderCompare,
    ::testing::Values(
        ProviderCase{"mark missing from the Message-ID", "hotmail.com", "joe@hotmail.com", "",
                     "<1@bulk.example>",
                     " Spam! A1 Message-ID MisMatch$: 'hotmail.com' xLine4$(from): joe@hotmail.com "
                     "MessageID$: "
                     "<1@bulk.example>"},
        ProviderCase{"mark in both", "hotmail.com", "joe@hotmail.com", "", "<1@hotmail.com>", ""},
        // row 1 decides with both found: row 4 would fail the job
        ProviderCase{"both found ends the comparison", "hotmail.com.excite.com",
                     "joe@hotmail.com.excite.com", "", "<1@hotmail.com>", ""},
        ProviderCase{"the same sender when row 1 does not decide", "excite.com",
                     "joe@hotmail.com.excite.com", "", "<1@hotmail.com>",
                     " Spam! A1 Message-ID MisMatch$: 'excite.com' xLine4$(from): "
                     "joe@hotmail.com.excite.com "
                     "MessageID$: <1@hotmail.com>"},
        ProviderCase{
            "neither found: later rows are tried", "hotmail.com.juno.com", "joe@juno.com", "",
            "<1@bulk.example>",
            " Spam! A1 Message-ID MisMatch$: 'juno.com' xLine4$(from): joe@juno.com MessageID$: "
            "<1@bulk.example>"},
        ProviderCase{"sender forged, From1 form", "hotmail.com", "invalid", "joe@bulk.example",
                     "<1@hotmail.com>",
                     " Spam! A1 Message-ID MisMatch$: 'hotmail.com' From1$(from): joe@bulk.example "
                     "MessageID$: "
                     "<1@hotmail.com>"},
        ProviderCase{
            "row 2 looks for the at-sign", "yahoo.com", "joe@yahoo.com", "", "<1@web.yahoo.com>",
            " Spam! A1 Message-ID MisMatch$: '@yahoo.com' xLine4$(from): joe@yahoo.com MessageID$: "
            "<1@web.yahoo.com>"},
        ProviderCase{"row 3's mailing list: its own Seek4", "returns.groups.aol.com",
                     "owner-x@returns.groups.aol.com", "", "<1@groups.aol.com>", ""},
        ProviderCase{"row 3's mailing list: the provider's domain is not enough",
                     "returns.groups.aol.com", "owner-x@returns.groups.aol.com", "", "<1@aol.com>",
                     " Spam! A1 Message-ID MisMatch$: 'returns.groups.aol.com' xLine4$(from): "
                     "owner-x@returns.groups.aol.com MessageID$: <1@aol.com>"},
        ProviderCase{"row 3 otherwise", "aol.com", "joe@aol.com", "", "<1@aol.com>", ""},
        ProviderCase{"row 10: a second domain of the provider", "msn.com", "joe@msn.com", "",
                     "<1@hotmail.com>", ""},
        ProviderCase{"no row applies", "isp.example", "joe@isp.example", "", "<1@bulk.example>",
                     ""},
        ProviderCase{"empty Domain", "", "none", "joe@hotmail.com", "<1@bulk.example>", ""}),
    testing::NameBy<&ProviderCase::what>());

TEST(ProviderCompareRows, Row2IsSkippedForRow8sTrigger) {
  TestSite site;
  // The test sets both rows itself so that it does not depend on the site's table. The three texts
  // are the trigger sought in Domain, the mark for the Message-ID and the mark for the sender.
  site.run.site.mismatch[2] = {"yahoo.com", "@yahoo.com", "@yahoo.com"};
  // This trigger contains row 2's, so a rocketmail Domain would set off both. Row 8 finds
  // yahoo.com in the Message-ID and rocketmail.yahoo.com in the sender, so the job passes,
  // provided row 2 has not failed it first.
  site.run.site.mismatch[8] = {"rocketmail.yahoo.com", "yahoo.com", "rocketmail.yahoo.com"};
  Job job = site.job("A1");
  job.xLine4 = "joe@rocketmail.yahoo.com";
  job.MessageID = "<1@yahoo.com>";  // row 2 would find only this one
  job.Domain = "rocketmail.yahoo.com";
  EXPECT_EQ(MisMatch1(job, site.run), Next::Continue);
  EXPECT_EQ(job.SpammerCount, 0);
  // Without row 8's trigger the same Message-ID fails row 2.
  job = site.job("A2");
  job.xLine4 = "joe@mail.yahoo.com";
  job.MessageID = "<1@yahoo.com>";
  job.Domain = "mail.yahoo.com";
  EXPECT_EQ(MisMatch1(job, site.run), Next::Verdict);
  EXPECT_EQ(job.MisMatch, "@yahoo.com");
}

// Uses the same values as the first ProviderCase row, which fails the job, so the Compare setting
// alone accounts for the pass.
TEST(ProviderCompareRows, OtherThanCompareMakesNoComparison) {
  TestSite site;
  site.run.cfg.Compare = "nocompare";
  Job job = site.job("A1");
  job.Domain = "hotmail.com";
  job.xLine4 = "joe@hotmail.com";
  job.MessageID = "<1@bulk.example>";
  EXPECT_EQ(MisMatch1(job, site.run), Next::Continue);
  EXPECT_EQ(job.SpammerCount, 0);
}

// Domain triggers the hotmail.com row too, but that row finds nothing and leaves no trace; just
// the deciding row is shown. fPos1 is the place in the Message-ID, 0 for not found. fPos2 is the
// place in the sender, counted from 1: 'joe@' takes four characters, so juno.com starts at 5.
TEST(ProviderCompareDiag, MisMatchTestAndDoneMatchLines) {
  TestSite site;
  site.setParanoid(true);
  Job job = site.job("A1");
  job.Domain = "hotmail.com.juno.com";
  job.xLine4 = "joe@juno.com";
  job.MessageID = "<1@bulk.example>";
  MisMatch1(job, site.run);
  EXPECT_EQ(site.logLines(), (std::vector<std::string>{
                                 "start MisMatch compare: no",
                                 " xLine4$: joe@juno.com MessageID$: <1@bulk.example>",
                                 "MisMatchTest:",
                                 " Seek4$: juno.com Look4$: juno.com",
                                 " fPos1: 0 fPos2: 5 ",
                                 "MisMatch compare: juno.com-yes juno.com",
                                 "finish MisMatch compare: juno.com",
                                 " MisMatch$: juno.com",
                                 " Spam! A1 Message-ID MisMatch$: 'juno.com' xLine4$(from): "
                                 "joe@juno.com MessageID$: <1@bulk.example>",
                             }));
}

TEST(ProviderCompareDiag, NoRowDecides) {
  TestSite site;
  site.setParanoid(true);
  Job job = site.job("A1");
  job.Domain = "isp.example";
  // The marker makes the second trace line show From1$ in place of xLine4$.
  job.xLine4 = "invalid";
  job.From[1] = "joe@isp.example";
  job.MessageID = "<1@isp.example>";
  EXPECT_EQ(MisMatch1(job, site.run), Next::Continue);
  EXPECT_EQ(site.logLines(),
            (std::vector<std::string>{"start MisMatch compare: no",
                                      " From1$: joe@isp.example MessageID$: <1@isp.example>",
                                      "finish MisMatch compare: no"}));
  // No trigger occurs in isp.example, so no row's texts were put into the job and both fields stay
  // empty.
  EXPECT_TRUE(job.Seek4.empty());
  EXPECT_TRUE(job.Look4.empty());
}

}  // namespace
}  // namespace kelvar
