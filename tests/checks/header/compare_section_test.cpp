// Cross-field and Message-ID stages of the Compare section, and the
// Message-ID domain test that the administrative-sender test also uses.
#include "checks/header/compare_section.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "driver/job_road.h"
#include "support/case_name.h"
#include "support/test_site.h"

namespace kelvar {
namespace {

using testing::TestSite;

// A job that every stage of the section lets pass.
Job cleanJob(const TestSite& site) {
  // Each field agrees with the one a stage compares it with. To2 is the address in xLine5, From1
  // equals From2, the sender xLine4 differs from To2, and Domain occurs in both xLine4 and
  // MessageID. A test breaks one of these agreements to make one stage react, so a change to any
  // value here can shift results in every table and test below.
  Job job = site.job("A1");
  job.xLine4 = "joe@isp.example";
  job.Domain = "isp.example";
  job.xLine5 = "ann@mail.fernhill.example";
  job.From[1] = "joe@isp.example";
  job.From[2] = "joe@isp.example";
  job.To[2] = "ann@mail.fernhill.example";
  job.MessageID = "<1@mx.isp.example>";
  return job;
}

// One row runs one stage on one job. The row states only how its job differs from the clean one
// and what the stage must leave behind.
struct StageCase {
  // Becomes part of the test name after the stage's label, so it has to be unique among the rows
  // of the same stage.
  const char* what;
  StageFn stage;
  // Applied to the clean job just before the stage runs. Rows that change nothing still pass an
  // empty lambda, because calling an empty std::function throws.
  std::function<void(Job&)> setup;
  long problems;                    // ProblemCount after the stage
  std::vector<std::string> screen;  // the screen lines
  std::vector<std::string> log;     // the run-log lines
};
// How a failing row is shown.
void PrintTo(const StageCase& c, std::ostream* os) { *os << c.what; }

// The stage's label in the road of a job, for the names of the rows.
std::string stageLabel(StageFn stage) {
  // Finds the stage by its function pointer, so a row need not repeat the label as text. A
  // function that is not in the road falls through to the fixed word below, and then only the
  // row's own text tells its name apart.
  for (const Stage& s : jobRoad())
    if (s.fn == stage) return std::string(s.label);
  return "stage";
}

// Has no members, since the test body builds a new site and job for each row and nothing carries
// over between rows.
class CompareSectionStages : public ::testing::TestWithParam<StageCase> {};

TEST_P(CompareSectionStages, CountAndWrite) {
  const StageCase& c = GetParam();
  TestSite site;
  Job job = cleanJob(site);
  c.setup(job);
  // Continue is expected from counting rows too: a stage that finds a problem adds to ProblemCount
  // and lets the job go on.
  EXPECT_EQ(c.stage(job, site.run), Next::Continue);
  EXPECT_EQ(job.ProblemCount, c.problems);
  // Whole lists are compared here and for the log, so an extra line, a missing line or a changed
  // order fails the row, as does any difference in blanks.
  EXPECT_EQ(site.console.lines, c.screen);
  EXPECT_EQ(site.logLines(), c.log);
}

// Ends just before the To2 value, so each row appends its own address. The prefix is left out
// because it varies: the counted log line carries "Error# 1", while the exempted forwarder's line
// has no number as nothing is counted.
const std::string kRX =
    "ReceiverX5Receiver2: A1 xLine5$(To:)/To2$(To:) - xLine5$(to): ann@mail.fernhill.example "
    "To2$: ";
// Goes to the run log only; the row that uses it expects an empty screen and no problem counted.
const std::string kBay =
    " eBayException: SenderX4Receiver2: sender=receiver, but this looks like a legitimate message "
    "from ebay.com";

INSTANTIATE_TEST_SUITE_P(
    Stages, CompareSectionStages,
    ::testing::Values(
        StageCase{"the section's label does nothing",
                  CompareSection,
                  [](Job& j) { j.To[2].clear(); },
                  0,
                  {},
                  {}},
        // MissingTo
        StageCase{
            "no To: line",
            MissingTo,
            [](Job& j) { j.To[2].clear(); },
            1,
            {" Compare! MissingTo: A1 'To:' length.  To2$: '' No internal addressee."},
            {"   Compare! Error# 1 MissingTo: A1 'To:' length.  To2$: '' No internal addressee."}},
        StageCase{"a To: line", MissingTo, [](Job&) {}, 0, {}, {}},
        // ReceiverX5Receiver2
        StageCase{"To2 in xLine5", ReceiverX5Receiver2, [](Job&) {}, 0, {}, {}},
        StageCase{"an empty To2 stands in any recipient",
                  ReceiverX5Receiver2,
                  [](Job& j) { j.To[2].clear(); },
                  0,
                  {},
                  {}},
        StageCase{"another addressee",
                  ReceiverX5Receiver2,
                  [](Job& j) { j.To[2] = "friends@list.example"; },
                  1,
                  {" Compare! " + kRX + "friends@list.example"},
                  {"   Compare! Error# 1 " + kRX + "friends@list.example"}},
        StageCase{"the forwarder is exempt",
                  ReceiverX5Receiver2,
                  [](Job& j) { j.To[2] = "ann@pobox.com"; },
                  0,
                  {" Compare! " + kRX + "ann@pobox.com", "  @pobox.com forwarder exemption"},
                  {"   Compare! " + kRX + "ann@pobox.com", "  @pobox.com forwarder exemption"}},
        // SenderX4Receiver2
        StageCase{
            "sender claims to be the addressee",
            SenderX4Receiver2,
            [](Job& j) { j.xLine4 = "ann@mail.fernhill.example"; },
            1,
            {" Compare! SenderX4Receiver2: A1 xLine4$(From:)/To2$(To:) - xLine4$(from): "
             "ann@mail.fernhill.example To2$: ann@mail.fernhill.example"},
            {"   Compare! Error# 1 SenderX4Receiver2: A1 xLine4$(From:)/To2$(To:) - xLine4$(from): "
             "ann@mail.fernhill.example To2$: ann@mail.fernhill.example"}},
        StageCase{
            "the same in the From1 form",
            SenderX4Receiver2,
            [](Job& j) {
              // With "none" in xLine4 the stage compares From1 with To2 instead, and its message
              // names From1$ rather than xLine4$.
              j.xLine4 = "none";
              j.From[1] = "ann@mail.fernhill.example";
            },
            1,
            {" Compare! SenderX4Receiver2: A1 From1$(From:)/To2$(To:) - From1$(from): "
             "ann@mail.fernhill.example To2$: ann@mail.fernhill.example"},
            {"   Compare! Error# 1 SenderX4Receiver2: A1 From1$(From:)/To2$(To:) - From1$(from): "
             "ann@mail.fernhill.example To2$: ann@mail.fernhill.example"}},
        StageCase{"the auction site's question is excused",
                  SenderX4Receiver2,
                  [](Job& j) {
                    // Sender now equals To2, which alone would count as 1. The subject and the
                    // ebay.com Message-ID together turn that into the exception line; the next row
                    // shows that the subject by itself is not enough.
                    j.xLine4 = "ann@mail.fernhill.example";
                    j.Subject = "question from ebay member";
                    j.MessageID = "<1@ebay.com>";
                  },
                  0,
                  {},
                  {kBay}},
        StageCase{
            "a question alone is not",
            SenderX4Receiver2,
            [](Job& j) {
              j.xLine4 = "ann@mail.fernhill.example";
              j.Subject = "question from ebay member";
            },
            1,
            {" Compare! SenderX4Receiver2: A1 xLine4$(From:)/To2$(To:) - xLine4$(from): "
             "ann@mail.fernhill.example To2$: ann@mail.fernhill.example"},
            {"   Compare! Error# 1 SenderX4Receiver2: A1 xLine4$(From:)/To2$(To:) - xLine4$(from): "
             "ann@mail.fernhill.example To2$: ann@mail.fernhill.example"}},
        StageCase{"no To: line is not compared",
                  SenderX4Receiver2,
                  [](Job& j) { j.To[2].clear(); },
                  0,
                  {},
                  {}},
        // Sender1Sender2
        StageCase{"the same sender", Sender1Sender2, [](Job&) {}, 0, {}, {}},
        StageCase{"another From: sender",
                  Sender1Sender2,
                  [](Job& j) { j.From[2] = "sales@bulk.example"; },
                  1,
                  {" Compare! Sender1Sender2: A1 From1$:/From2$: - From1$: joe@isp.example From2$: "
                   "sales@bulk.example"},
                  {"   Compare! Error# 1 Sender1Sender2: A1 From1$:/From2$: - From1$: "
                   "joe@isp.example From2$: "
                   "sales@bulk.example"}},
        StageCase{"no From line at all",
                  Sender1Sender2,
                  [](Job& j) {
                    // Two empty senders are equal, yet the stage counts a problem, so equality
                    // alone is not what lets a job pass.
                    j.From[1].clear();
                    j.From[2].clear();
                  },
                  1,
                  {" Compare! Sender1Sender2: A1 From1$:/From2$: - From1$:  From2$: "},
                  {"   Compare! Error# 1 Sender1Sender2: A1 From1$:/From2$: - From1$:  From2$: "}},
        // IncompleteMessageID
        StageCase{"no earlier problem: not looked at",
                  IncompleteMessageID,
                  [](Job& j) { j.MessageID = "12345"; },
                  0,
                  {},
                  {}},
        StageCase{"an earlier problem: no at-sign counts",
                  IncompleteMessageID,
                  [](Job& j) {
                    // This stage acts only when a problem has already been counted, so the row
                    // starts at 1 and the one new problem makes 2. The finding is written to the
                    // run log and not to the screen.
                    j.ProblemCount = 1;
                    j.MessageID = "12345";
                  },
                  2,
                  {},
                  {"   Compare! Error# 2 IncompleteMessageID: A1 Message-ID0: '@' missing "
                   "MessageID$: 12345"}},
        StageCase{
            "an empty Message-ID",
            IncompleteMessageID,
            [](Job& j) {
              // An empty Message-ID holds no at-sign and is counted like "12345"; the log line
              // then ends right after its "MessageID$: " label.
              j.ProblemCount = 1;
              j.MessageID.clear();
            },
            2,
            {},
            {"   Compare! Error# 2 IncompleteMessageID: A1 Message-ID0: '@' missing MessageID$: "}},
        StageCase{"an empty Domain",
                  IncompleteMessageID,
                  [](Job& j) {
                    // The earlier problem and the missing at-sign would make this 2, as two rows
                    // above, but an empty Domain keeps the stage from counting and the total stays
                    // at 1.
                    j.ProblemCount = 1;
                    j.Domain.clear();
                    j.MessageID = "12345";
                  },
                  1,
                  {},
                  {}},
        StageCase{"an at-sign", IncompleteMessageID, [](Job& j) { j.ProblemCount = 1; }, 1, {}, {}},
        // SpammerDomainMessageID
        StageCase{"place 1 counts twice and is named",
                  SpammerDomainMessageID,
                  [](Job& j) { j.MessageID = "<1@ns1.uplink.example.mail.ru>"; },
                  2,
                  {" Compare! SpammerDomainMessageID: A1 Message-ID2: - BadDomain$: "
                   "'ns1.uplink.example' MessageID$: "
                   "<1@ns1.uplink.example.mail.ru>"},
                  {"   Compare! A1 Message-ID2: - BadDomain$ 'ns1.uplink.example' (counts as 2) "
                   "MessageID$: "
                   "<1@ns1.uplink.example.mail.ru>",
                   " Compare! Error# 1 SpammerDomainMessageID:",
                   "   Compare! Error# 2 SpammerDomainMessageID: A1 Message-ID2: - BadDomain$: "
                   "'ns1.uplink.example' "
                   "MessageID$: <1@ns1.uplink.example.mail.ru>"}},
        StageCase{"a broken mailer's none",
                  SpammerDomainMessageID,
                  [](Job& j) { j.MessageID = "<none>"; },
                  1,
                  {" Compare! SpammerDomainMessageID: A1 Message-ID2: - BadDomain$: 'none' "
                   "MessageID$: <none>"},
                  {"   Compare! Error# 1 SpammerDomainMessageID: A1 Message-ID2: - BadDomain$: "
                   "'none' MessageID$: "
                   "<none>"}},
        StageCase{
            "the first later place found is named",
            SpammerDomainMessageID,
            [](Job& j) { j.MessageID = "<1@mail.ru.co.kr>"; },
            1,
            {" Compare! SpammerDomainMessageID: A1 Message-ID2: - BadDomain$: 'co.kr' MessageID$: "
             "<1@mail.ru.co.kr>"},
            {"   Compare! Error# 1 SpammerDomainMessageID: A1 Message-ID2: - BadDomain$: 'co.kr' "
             "MessageID$: "
             "<1@mail.ru.co.kr>"}},
        StageCase{"a clean Message-ID", SpammerDomainMessageID, [](Job&) {}, 0, {}, {}},
        StageCase{"an empty Message-ID",
                  SpammerDomainMessageID,
                  [](Job& j) { j.MessageID.clear(); },
                  0,
                  {},
                  {}}),
    [](const auto& info) {
      // The label has to be in the name because two stages have a row called "an empty
      // Message-ID", and gtest rejects duplicate names within a suite.
      return testing::caseName(stageLabel(info.param.stage) + " " + info.param.what);
    });

// ---------------------------------------------------------------- Compare switches stages off

TEST(CompareSectionSetting, OnlyTheMessageIdStagesRunWithoutCompare) {
  for (StageFn stage : {MissingTo, ReceiverX5Receiver2, SenderX4Receiver2, Sender1Sender2}) {
    // Site and job are rebuilt for each stage, so a count or log line from one cannot be blamed on
    // the next.
    TestSite site;
    site.run.cfg.Compare = "nocompare";
    Job job = cleanJob(site);
    // With the setting on, the empty To2 makes MissingTo count and the foreign From2 below makes
    // Sender1Sender2 count, so a zero here shows that the setting held them back.
    job.To[2].clear();
    job.From[2] = "x@y.example";
    job.xLine5 = "";
    EXPECT_EQ(stage(job, site.run), Next::Continue);
    EXPECT_EQ(job.ProblemCount, 0);
    EXPECT_TRUE(site.logLines().empty());
  }
}

// The section as the road runs it, switched by Compare and by earlier problems.
struct SectionCase {
  const char* what;
  const char* compare;
  // Seeds ProblemCount before the first stage, standing in for problems found earlier in the road.
  long earlierProblems;
  const char* To2;
  const char* MessageID;
  // The total including earlierProblems, so 1 before and 2 after means that the section added one.
  long problemsAfter;
};
// How a failing row is shown.
void PrintTo(const SectionCase& c, std::ostream* os) { *os << c.what; }

class CompareSectionRoad : public ::testing::TestWithParam<SectionCase> {};

TEST_P(CompareSectionRoad, EarlierStagesSwitchOnIncompleteMessageID) {
  const SectionCase& c = GetParam();
  TestSite site;
  site.run.cfg.Compare = c.compare;
  Job job = cleanJob(site);
  job.ProblemCount = c.earlierProblems;
  job.To[2] = c.To2;
  job.MessageID = c.MessageID;
  // All stages share one job, and their order matters because IncompleteMessageID looks at the
  // count left by those before it. With an empty To2 and "12345", MissingTo raises 0 to 1, the
  // next three add nothing, and IncompleteMessageID then makes it 2. Run first, it would see 0 and
  // stay idle.
  for (StageFn stage :
       {CompareSection, MissingTo, ReceiverX5Receiver2, SenderX4Receiver2, Sender1Sender2,
        IncompleteMessageID, DomainMessageID, SpammerDomainMessageID})
    EXPECT_EQ(stage(job, site.run), Next::Continue);
  EXPECT_EQ(job.ProblemCount, c.problemsAfter);
}

// The nocompare rows show which stages ignore the setting. MissingTo is off, so "12345" alone
// stays at 0, but a seeded problem still lets IncompleteMessageID count, and the spammer domain
// test still adds its 2.
INSTANTIATE_TEST_SUITE_P(
    Jobs, CompareSectionRoad,
    ::testing::Values(
        SectionCase{"clean", "compare", 0, "ann@mail.fernhill.example", "<1@isp.example>", 0},
        SectionCase{"no at-sign alone", "compare", 0, "ann@mail.fernhill.example", "12345", 0},
        SectionCase{"no at-sign after an earlier problem", "compare", 1,
                    "ann@mail.fernhill.example", "12345", 2},
        // MissingTo counts once and switches IncompleteMessageID on
        SectionCase{"no To: line and no at-sign", "compare", 0, "", "12345", 2},
        SectionCase{"the same without Compare", "nocompare", 0, "", "12345", 0},
        SectionCase{"without Compare an earlier problem still counts", "nocompare", 1, "", "12345",
                    2},
        SectionCase{"place 1 without Compare", "nocompare", 0, "ann@mail.fernhill.example",
                    "<1@ns1.uplink.example>", 2}),
    testing::NameBy<&SectionCase::what>());

TEST(CompareSectionDiag, IncompleteMessageIdLines) {
  TestSite site;
  // Adds the diagnostic lines to the log. The same input in the table above, without this call,
  // leaves only the Error# 2 line.
  site.setParanoid(true);
  Job job = cleanJob(site);
  job.ProblemCount = 1;
  job.MessageID = "12345";
  IncompleteMessageID(job, site.run);
  // Under this setting DomainMessageID and the stage after it each write one line even though they
  // find nothing, and the expected list follows the order of these calls.
  DomainMessageID(job, site.run);
  SpammerDomainMessageID(job, site.run);
  EXPECT_EQ(
      site.logLines(),
      (std::vector<std::string>{
          "IncompleteMessageID: aggressive message-id @ search",
          " xLine4$: joe@isp.example MessageID$: 12345",
          " fPos1: 0 fPos2 0 isp.example",
          "   Compare! Error# 2 IncompleteMessageID: A1 Message-ID0: '@' missing MessageID$: 12345",
          "DomainMessageID: aggressive domain messageID testing - DomainMessageID",
          "SpammerDomainMessageID: known spammer domains test.",
      }));
}

// ProblemCount is 0 here, so the stage must leave before its first diagnostic line and not merely
// skip the counting.
TEST(CompareSectionDiag, IncompleteMessageIdIsSilentWhenItDoesNotRun) {
  TestSite site;
  site.setParanoid(true);
  Job job = cleanJob(site);
  IncompleteMessageID(job, site.run);
  EXPECT_TRUE(site.logLines().empty());
}

// ---------------------------------------------------------------- MisMatchDomainMessageID

TEST(MessageIdDomain, ADomainMissingFromTheMessageIdCounts) {
  TestSite site;
  Job job = cleanJob(site);
  // The sender still contains isp.example; only the Message-ID lacks it, and that one miss is
  // enough to count.
  job.MessageID = "<1@bulk.example>";
  MisMatchDomainMessageID(job, site.run);
  EXPECT_EQ(job.ProblemCount, 1);
  // MisMatch receives the missing domain itself, not a yes or no; when the domain is found in both
  // places it holds "no".
  EXPECT_EQ(job.MisMatch, "isp.example");
  // Shared by screen and log, which differ only in what precedes it: the log indents further and
  // adds the error number.
  const std::string text =
      "MisMatchDomainMessageID: A1 Message-ID1: - Domain$: 'isp.example' MessageID$: "
      "<1@bulk.example>";
  EXPECT_EQ(site.console.lines, std::vector<std::string>{" Compare! " + text});
  EXPECT_EQ(site.logLines(), std::vector<std::string>{"   Compare! Error# 1 " + text});
}

TEST(MessageIdDomain, ADomainMissingFromTheSenderCounts) {
  TestSite site;
  Job job = cleanJob(site);
  // The value "invalid" makes the test read the sender from From1, as the From1$ label in the
  // expected log shows. From1 lies in another domain, so fPos2 is 0 while the Message-ID still
  // matches at 7.
  job.xLine4 = "invalid";
  job.From[1] = "joe@elsewhere.example";
  site.setParanoid(true);
  MisMatchDomainMessageID(job, site.run);
  EXPECT_EQ(job.ProblemCount, 1);
  EXPECT_EQ(site.logLines(), (std::vector<std::string>{
                                 " From1$: joe@elsewhere.example MessageID$: <1@mx.isp.example>",
                                 " fPos1: 7 fPos2 0 isp.example",
                                 " fPos1: 7 fPos2 0 ",
                                 "MisMatch compare: isp.example-yes isp.example",
                                 "   Compare! Error# 1 MisMatchDomainMessageID: A1 Message-ID1: - "
                                 "Domain$: 'isp.example' MessageID$: "
                                 "<1@mx.isp.example>",
                             }));
}

TEST(MessageIdDomain, TheDomainInBothPasses) {
  TestSite site;
  // Needed for the last assertion, since the "MisMatch compare" line is a diagnostic one, and
  // back() on an empty list would be undefined.
  site.setParanoid(true);
  Job job = cleanJob(site);
  MisMatchDomainMessageID(job, site.run);
  EXPECT_EQ(job.ProblemCount, 0);
  EXPECT_EQ(job.MisMatch, "no");
  EXPECT_EQ(job.fPos1, 7);
  EXPECT_EQ(job.fPos2, 5);
  EXPECT_TRUE(site.console.lines.empty());
  EXPECT_EQ(site.logLines().back(), "MisMatch compare: isp.example-no no");
}

TEST(MessageIdDomain, AnEmptyDomainIsSkipped) {
  TestSite site;
  Job job = cleanJob(site);
  // This Message-ID would count against isp.example, so the zero comes from the empty Domain. The
  // skip is logged even though the diagnostic setting is not turned on.
  job.Domain.clear();
  job.MessageID = "<1@bulk.example>";
  MisMatchDomainMessageID(job, site.run);
  EXPECT_EQ(job.ProblemCount, 0);
  EXPECT_EQ(site.logLines(), std::vector<std::string>{"IF Domain$ = '' THEN Skip This Test."});
}

}  // namespace
}  // namespace kelvar
