// From-line and special-sender stages: the invalid-character check of the
// "From " line, abuse desks, the site's own gateway, and delivery reports.
#include "checks/header/from_line.h"

#include <gtest/gtest.h>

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

// ---------------------------------------------------------------- From1InvalidCharacterCheck

struct CharCase {
  // Identifies the row twice: PrintTo shows it on failure, and NameBy takes the test name from it.
  const char* what;
  // Decides whether From1 is examined. The rows with "none" or "invalid" fall back to From1; a
  // usable address here keeps it out of the check.
  const char* xLine4;
  // Goes into the site's configuration: "nocompare" turns the check off, even for a From1 with a
  // bad character.
  const char* compare;
  const char* From1;
  const char* bad;  // nullptr: no problem
};
// How a failing row is shown.
void PrintTo(const CharCase& c, std::ostream* os) { *os << c.what; }

// Runs one row per test, so a failing sender does not hide the results of the rows after it.
class FromLineCharacter : public ::testing::TestWithParam<CharCase> {};

// At most one character is reported per sender. The search goes through the table and asks whether
// each entry occurs in From1, so an early entry wins over one that stands further left in the
// address.
TEST_P(FromLineCharacter, FindsTheFirstCharacterOfTheTable) {
  const CharCase& c = GetParam();
  TestSite site;
  site.run.cfg.Compare = c.compare;
  Job job = site.job("A1");
  job.xLine4 = c.xLine4;
  job.From[1] = c.From1;
  // Plays no part in the decision; it is there because the message quotes the recipient.
  job.xLine5 = "joe@mail.fernhill.example";

  // Expected for good and bad senders alike: a bad character adds a problem but does not end the
  // checks.
  EXPECT_EQ(From1InvalidCharacterCheck(job, site.run), Next::Continue);

  if (!c.bad) {
    EXPECT_EQ(job.ProblemCount, 0);
    EXPECT_TRUE(site.console.lines.empty());
    return;
  }
  EXPECT_EQ(job.ProblemCount, 1);
  EXPECT_EQ(job.BadCharacter, c.bad);
  // Screen and log share this text and differ in the prefix: the log adds two more blanks and the
  // error number.
  const std::string text = "From1InvalidCharacterCheck: A1 sender (invalid character) From1$: '" +
                           std::string(c.bad) + "' From1$(from): '" + c.From1 +
                           "'  xLine5$(to): 'joe@mail.fernhill.example'";
  EXPECT_EQ(site.console.lines, std::vector<std::string>{" Compare! " + text});
  EXPECT_TRUE(hasLine(site.logLines(), "   Compare! Error# 1 " + text));
}

INSTANTIATE_TEST_SUITE_P(
    Senders, FromLineCharacter,
    ::testing::Values(
        CharCase{"usable xLine4: From1 not looked at", "joe@x.example", "compare", "a~b!c@x",
                 nullptr},
        CharCase{"bang path", "none", "compare", "uunet!spam!joe", "!"},
        CharCase{"table order, not position", "invalid", "compare", "a,b~c@x.example", "~"},
        CharCase{"Compare off", "none", "nocompare", "uunet!joe", nullptr},
        CharCase{"clean address", "none", "compare", "joe@x.example", nullptr},
        CharCase{"vertical bar, last of the table", "none", "compare", "joe|x@x.example", "|"}),
    testing::NameBy<&CharCase::what>());

// A hit gives three lines: the trace at the start, the same trace again just before the message,
// then the message. Dropping either trace changes the count.
TEST(FromLineCharacterDiag, TracedWhenTheCheckRunsAndBeforeItsMessage) {
  TestSite site;
  site.setParanoid(true);
  Job job = site.job("A1");
  job.xLine4 = "none";
  job.From[1] = "a!b";
  From1InvalidCharacterCheck(job, site.run);
  const auto log = site.logLines();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "From1InvalidCharacterCheck:");
  EXPECT_EQ(log[1], "From1InvalidCharacterCheck:");
  // rfind with position 0 can match nowhere but at the start, so this is a prefix test.
  EXPECT_EQ(log[2].rfind("   Compare! Error# 1 From1InvalidCharacterCheck:", 0), 0u);
}

// ---------------------------------------------------------------- AbuseTest

struct AbuseCase {
  const char* xLine4;
  const char* From1;
  // The full screen line. The log line is built from it by adding the recipient and the subject,
  // so a change to this text affects both checks.
  const char* screen;  // nullptr: not an abuse sender
};
// How a failing row is shown.
void PrintTo(const AbuseCase& c, std::ostream* os) {
  *os << std::string(c.xLine4) + " from " + c.From1;
}

class FromLineAbuse : public ::testing::TestWithParam<AbuseCase> {};

// A match in either address field is enough, and it ends the checks with CleanUp whatever the
// problem count. The message names the field that matched.
TEST_P(FromLineAbuse, LetsAbuseDesksThrough) {
  const AbuseCase& c = GetParam();
  TestSite site;
  Job job = site.job("A1");
  job.xLine4 = c.xLine4;
  job.From[1] = c.From1;
  job.xLine5 = "joe@mail.fernhill.example";
  job.Subject = "re: complaint";
  job.ProblemCount = 2;  // passes whatever it did so far

  const Next next = AbuseTest(job, site.run);
  // The non-matching rows stop here; they must leave the Valid counter and the screen untouched.
  if (!c.screen) {
    EXPECT_EQ(next, Next::Continue);
    EXPECT_EQ(site.run.count.Valid, 0);
    EXPECT_TRUE(site.console.lines.empty());
    return;
  }
  EXPECT_EQ(next, Next::CleanUp);
  EXPECT_EQ(site.run.count.Valid, 1);
  EXPECT_EQ(site.console.lines, std::vector<std::string>{c.screen});
  EXPECT_TRUE(
      hasLine(site.logLines(),
              std::string(c.screen) +
                  "  xLine5$(to): 'joe@mail.fernhill.example' NewSubject$: 're: complaint'"));
}

// The label tells three situations apart: xLine4 is the abuse address; xLine4 is a marker and
// From1 stands in for it, "From1$(from)"; or xLine4 is an ordinary address and From1 alone
// matches, plain "From1$".
INSTANTIATE_TEST_SUITE_P(
    Senders, FromLineAbuse,
    ::testing::Values(AbuseCase{"abuse@isp.example", "abuse@isp.example",
                                " Abuse! A1 sender - xLine4$(from): 'abuse@isp.example'"},
                      AbuseCase{"none", "abuse@isp.example",
                                " Abuse! A1 sender - From1$(from): 'abuse@isp.example'"},
                      AbuseCase{"joe@isp.example", "abuse@isp.example",
                                " Abuse! A1 sender - From1$: 'abuse@isp.example'"},
                      AbuseCase{"joe@isp.example", "joe@isp.example", nullptr},
                      AbuseCase{"invalid", "joe@isp.example", nullptr}),
    [](const auto& info) {
      return testing::caseName(std::string(info.param.xLine4) + " from " + info.param.From1);
    });

// ---------------------------------------------------------------- FileGateListserv

struct GateCase {
  const char* subject;
  bool valid;
  // Holds the line up to the opening quote; the test adds the subject and the closing quote.
  const char* extraLine;  // a reason line in the run log, or nullptr
};
// How a failing row is shown.
void PrintTo(const GateCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(std::string(c.subject));
}

class FromLineGateway : public ::testing::TestWithParam<GateCase> {};

// Mail to the gateway ends in one of two ways. A valid command is counted under FileGate and
// leaves with CleanUp; anything else gets one problem and goes on to the later stages.
TEST_P(FromLineGateway, AcceptsOnlyGatewayCommands) {
  const GateCase& c = GetParam();
  TestSite site;
  Job job = site.job("A1");
  job.xLine4 = "joe@isp.example";
  // Takes the first address from the site table, so the table must have at least one entry for
  // this test.
  job.xLine5 = site.run.site.gateway[0];
  job.Subject = c.subject;

  const Next next = FileGateListserv(job, site.run);
  const auto log = site.logLines();
  const std::string to = " Receiver(xLine5$): " + job.xLine5;
  // Depends on the recipient alone, so it is Yes for rejected subjects too; FileGateCommand is
  // what separates the two outcomes.
  EXPECT_EQ(job.FileGateRecipient, YesNo::Yes);
  if (c.valid) {
    EXPECT_EQ(next, Next::CleanUp);
    EXPECT_EQ(job.FileGateCommand, YesNo::Yes);
    EXPECT_EQ(job.ProblemCount, 0);
    EXPECT_EQ(site.run.count.FileGate, 1);
    // The accepted form has no quotes around the subject, whereas the rejected form below does.
    const std::string line = "   Valid FileGateListServ:! A1" + to + " Subject$: " + c.subject;
    EXPECT_EQ(site.console.lines, std::vector<std::string>{line});
    EXPECT_TRUE(hasLine(log, line));
    EXPECT_TRUE(hasLine(log, " FileGateListServ details: A1"));
  } else {
    EXPECT_EQ(next, Next::Continue);
    EXPECT_EQ(job.FileGateCommand, YesNo::No);
    EXPECT_EQ(job.ProblemCount, 1);
    EXPECT_EQ(site.run.count.FileGate, 0);
    const std::string text =
        "Invalid FileGateListServ:! A1" + to + " Subject$: '" + c.subject + "'";
    // Exactly one screen line, even for rows with a reason line, so the reason goes to the log
    // alone.
    EXPECT_EQ(site.console.lines, std::vector<std::string>{"   " + text});
    EXPECT_TRUE(hasLine(log, "   Error# 1 " + text));
  }
  // Checked before use, since building a std::string from a null pointer is undefined.
  if (c.extraLine) {
    EXPECT_TRUE(hasLine(log, std::string(c.extraLine) + c.subject + "'"));
  }
}

// These three end with an open quote on purpose, as extraLine expects.
constexpr const char* kMissingExtension =
    "   Invalid FileGateListServ:! missing file extension in Subject$: '";
constexpr const char* kReceiversName =
    "   Invalid FileGateListServ:! receivers name in Subject$: '";
constexpr const char* kSpammerPhrase =
    "   Invalid FileGateListServ:! common spammer phase in Subject$: '";

// Neighbouring rows mark the limits. "help" passes as the whole subject but not with words after
// it, and "take file" needs an extension. "subscribe" alone is valid, yet "subscribe listserv" is
// turned down for holding the receiver's name. The autoreply rows differ by one character: 30
// pass, 31 do not.
INSTANTIATE_TEST_SUITE_P(
    Subjects, FromLineGateway,
    ::testing::Values(
        GateCase{"help", true, nullptr}, GateCase{"help me please", false, nullptr},
        GateCase{"info", true, nullptr}, GateCase{"information", false, kSpammerPhrase},
        GateCase{"take file.zip", true, nullptr}, GateCase{"take file", false, kMissingExtension},
        GateCase{"give rules.txt", true, nullptr}, GateCase{"subscribe", true, nullptr},
        GateCase{"unsubscribe rime", true, nullptr},
        // archive comes earlier in the keyword table and stands in the middle
        GateCase{"review archive", false, nullptr}, GateCase{"please subscribe", false, nullptr},
        GateCase{"re: out of office", true, nullptr}, GateCase{"daily rime", true, nullptr},
        GateCase{"subscribe listserv", false, kReceiversName},
        GateCase{"autoreply: back on the 4th.abc", true, nullptr},    // 30 characters
        GateCase{"autoreply: back on the 4th.abcd", false, nullptr},  // 31 characters
        GateCase{"", false, nullptr}, GateCase{"make money fast", false, nullptr}),
    testing::NameBy<&GateCase::subject>());

// "information" would cost a problem at the gateway, as the table above shows, so a count of 0
// here proves that the recipient is tested before the subject.
TEST(FromLineGatewayRecipient, OtherRecipientsAreNotLookedAt) {
  TestSite site;
  Job job = site.job("A1");
  job.xLine5 = "joe@mail.fernhill.example";
  job.Subject = "information";
  EXPECT_EQ(FileGateListserv(job, site.run), Next::Continue);
  EXPECT_EQ(job.FileGateRecipient, YesNo::No);
  EXPECT_EQ(job.ProblemCount, 0);
  EXPECT_TRUE(site.logLines().empty());
  EXPECT_TRUE(site.console.lines.empty());
}

TEST(FromLineGatewayRecipient, TheAddressesComeFromTheSiteTable) {
  TestSite site;
  // Replaces the whole list instead of adding to it, which is what the second half of the test
  // depends on.
  site.run.site.gateway = {"files@bbs.example"};
  Job job = site.job("A1");
  job.xLine5 = "files@bbs.example";
  job.Subject = "help";
  EXPECT_EQ(FileGateListserv(job, site.run), Next::CleanUp);
  // A new job clears the Yes that the first call left in FileGateRecipient; otherwise the last
  // check would see the old value.
  job = site.job("A2");
  job.xLine5 = "listserv@mail.fernhill.example";  // a built-in address, replaced
  job.Subject = "help";
  EXPECT_EQ(FileGateListserv(job, site.run), Next::Continue);
  EXPECT_EQ(job.FileGateRecipient, YesNo::No);
}

// ---------------------------------------------------------------- PostMasterSubjectTest

struct AdminCase {
  const char* what;
  const char* xLine4;
  const char* subject;
  const char* messageId;
  // Changes the verdict as well as the total: a typical report passes from 0 but becomes
  // Questionable if there is already a problem.
  long earlierProblems;
  Next next;
  long problemsAfter;
  // Null stands for a sender that is not administrative, for which the stage must write nothing,
  // not even its heading.
  const char* lastLine;  // the stage's last own run-log line, nullptr: no line at all
};
// How a failing row is shown.
void PrintTo(const AdminCase& c, std::ostream* os) { *os << c.what; }

class FromLineAdmin : public ::testing::TestWithParam<AdminCase> {};

// Three questions are settled in turn: is the sender administrative, is the subject typical of a
// delivery report, and do the Message-ID and the earlier problems fit a real one. The Next value
// shows where a row dropped out.
TEST_P(FromLineAdmin, JudgesDeliveryReports) {
  const AdminCase& c = GetParam();
  TestSite site;
  Job job = site.job("A1");
  job.xLine4 = c.xLine4;
  // The text that the Message-ID has to contain.
  job.Domain = "isp.example";
  job.Subject = c.subject;
  job.MessageID = c.messageId;
  job.ProblemCount = c.earlierProblems;

  EXPECT_EQ(PostMasterSubjectTest(job, site.run), c.next);
  EXPECT_EQ(job.ProblemCount, c.problemsAfter);
  // Stays No in all rows, including those whose sender is treated as administrative, so it cannot
  // be used to tell that the stage recognised one.
  EXPECT_EQ(job.AdminSender, YesNo::No);
  const auto log = site.logLines();
  if (!c.lastLine) {
    EXPECT_TRUE(log.empty());
    return;
  }
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), " PostMasterSubjectTest: (and message ID test).");
  EXPECT_TRUE(hasLine(log, c.lastLine));
  // A bounce is counted for accepted reports alone; a Questionable one leaves the counter at 0.
  EXPECT_EQ(site.run.count.Bounce, c.next == Next::CleanUp ? 1 : 0);
  if (c.next == Next::CleanUp) {
    EXPECT_TRUE(hasLine(log, " Admin details: A1"));
  }
}

// Containing the domain is enough: "mx.isp.example" satisfies "isp.example". The two Questionable
// rows both end at 1 by different routes: one arrives with its problem and gains none, while the
// other starts at 0 and gains one for its foreign Message-ID. An untypical subject also adds one
// but returns Continue, so the later stages still judge the mail.
INSTANTIATE_TEST_SUITE_P(
    Reports, FromLineAdmin,
    ::testing::Values(AdminCase{"typical report passes", "mailer-daemon@isp.example",
                                "returned mail: user unknown", "<199901@mx.isp.example>", 0,
                                Next::CleanUp, 0, " OK.  Typical PostMaster subject line."},
                      AdminCase{"report with an earlier problem", "postmaster@isp.example",
                                "undeliverable: hello", "<1@isp.example>", 1, Next::Questionable, 1,
                                "   Bounce of forged original sender."},
                      AdminCase{"report whose Message-ID lacks the domain", "uucp@isp.example",
                                "failure notice", "<1@elsewhere.example>", 0, Next::Questionable, 1,
                                "   Bounce of forged original sender."},
                      AdminCase{"ordinary subject", "admin@isp.example", "cheap toner",
                                "<1@isp.example>", 0, Next::Continue, 1,
                                "   Compare! Error# 1 Non-typical PostMaster subject line."},
                      AdminCase{"empty subject", "postmaster@isp.example", "", "<1@isp.example>", 0,
                                Next::Continue, 1,
                                "   Compare! Error# 1 Non-typical PostMaster subject line."},
                      AdminCase{"not an administrative sender", "joe@isp.example", "returned mail",
                                "<1@x>", 0, Next::Continue, 0, nullptr},
                      AdminCase{"marker is no administrator", "none", "returned mail", "<1@x>", 0,
                                Next::Continue, 0, nullptr}),
    testing::NameBy<&AdminCase::what>());

// The Message-ID is the foreign one that makes a report Questionable in the table. With no domain
// set there is nothing to compare it with, so the report passes.
TEST(FromLineAdminDomain, AnEmptyDomainSkipsTheMessageIdTest) {
  TestSite site;
  Job job = site.job("A1");
  job.xLine4 = "mailer-daemon@isp.example";
  job.Subject = "delivery status notification";
  job.MessageID = "<1@elsewhere.example>";
  EXPECT_EQ(PostMasterSubjectTest(job, site.run), Next::CleanUp);
  const auto log = site.logLines();
  // Makes the indexed reads below valid. The skip note must come between the heading and the final
  // OK line.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[1], "IF Domain$ = '' THEN Skip This Test.");
  EXPECT_EQ(log[2], " OK.  Typical PostMaster subject line.");
}

}  // namespace
}  // namespace kelvar
