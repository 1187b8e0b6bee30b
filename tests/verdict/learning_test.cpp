// Learning spammer addresses from a spam job: what spam.cfg, message.log,
// the run log and the two sender counters show afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/test_site.h"
#include "verdict/learning.h"

namespace kelvar {
namespace {

using testing::TestSite;
using Lines = std::vector<std::string>;

// Header of 3 lines, then the body.
const std::string kD =
    "From spammer@spam.example Tue Dec 22 14:05:09 2026\r\n"
    "Reply-To: <orders@spam.example>\r\n"
    "\r\n"
    "Dear Friend,\r\n"
    "write to joe@fernhill.example, he is a local user\r\n"
    "no address in this line\r\n"
    "Order now from Sales@Spam.Example (24 hours)!\r\n"
    "or from known@listed.example\r\n";

// GoogleTest builds a new fixture for every TEST_F, so a test may change job or spam.cfg freely
// before it calls dFileSpam. SetUp describes a job already judged spam whose envelope sender is
// not yet on the list.
class Learning : public ::testing::Test {
 protected:
  TestSite site;
  Job job;
  void SetUp() override {
    site.write("spam.cfg", "known@listed.example\r\nother@listed.example\r\n");
    site.write("work/A1.D", kD);
    site.run.AcceptList = {"joe@fernhill.example", "ann@fernhill.example"};
    site.run.RejectList = {"former@fernhill.example"};
    job = site.job("A1");
    job.xLine4 = "spammer@spam.example";
    job.xLine4ShortName = "spammer";
    job.Domain = "spam.example";
    job.xLine5 = "joe@fernhill.example";
    job.xLine5Domain = "fernhill.example";
    // The same address as xLine4, so once xLine4 has been added the From1 lookup finds it. From[4]
    // differs and is learned as a second entry; tests that want a single address clear it.
    job.From[1] = "spammer@spam.example";
    job.From[4] = "orders@spam.example";
    job.MessageLineCount = 3;
    job.SpammerCount = 1;
  }
  Lines spamList() const { return testing::splitLines(site.read("spam.cfg")); }
  Lines log() { return site.logLines(); }
  bool logged(const std::string& line) {
    Lines l = log();
    return std::find(l.begin(), l.end(), line) != l.end();
  }
};

// One job learns two addresses here, yet NewSender goes up by 1 only: it counts the job's sender,
// not the lines appended.
TEST_F(Learning, NewSenderIsAppendedAsOneLineAndItsBodySearched) {
  dFileSpam(job, site.run);
  EXPECT_EQ(site.read("spam.cfg"),
            "known@listed.example\r\nother@listed.example\r\nspammer@spam.example\r\norders@spam.example\r\n");
  EXPECT_EQ(site.run.count.NewSender, 1);
  EXPECT_EQ(site.run.count.OldSender, 0);
  Lines l = log();
  const Lines want = {
      " adding to list xLine4$: spammer@spam.example",
      "DesperateNameSearch:",
      " 1 BodySearch$ already on list: known@listed.example",
      // From1 is the sender xLine4 has just added: the lookup finds it at line 3.
      " 3 From1$ already on list: spammer@spam.example",
      " adding to list From4$: orders@spam.example",
  };
  // at is the index of the next wanted line and moves only when that line turns up, so other log
  // lines may stand between. It reaches want.size(), here 5, only if all were seen in this order.
  std::size_t at = 0;
  for (const std::string& line : l)
    if (at < want.size() && line == want[at]) ++at;
  EXPECT_EQ(at, want.size()) << "missing in order: " << (at < want.size() ? want[at] : "");
}

TEST_F(Learning, MessageLogHoldsTheBodyLinesWithAnAddress) {
  dFileSpam(job, site.run);
  const Lines m = testing::splitLines(site.read("message.log"));
  const Lines want = {
      "-------------------- 12-22-2026 14:05:09 A1.d --------------------",
      "line number - line length - line",
      " 7 ' 45 'order now from sales@spam.example (24 hours)!",
      " 8 ' 28 'or from known@listed.example",
  };
  EXPECT_EQ(m, want);
  // Body addresses are looked up, never added.
  Lines list = spamList();
  EXPECT_EQ(std::count(list.begin(), list.end(), "sales@spam.example"), 0);
  EXPECT_EQ(job.ProblemCount, 0);
}

// A list entry need not be an address: a body line holding one is left
// out of message.log with or without an address of its own; a line without
// an address is left out whatever the lists hold.
TEST_F(Learning, ListEntriesWithoutAnAtKeepTheirLinesOutOfMessageLog) {
  site.run.AcceptList = {"fernhill"};
  site.run.RejectList = {"unsubscribe"};
  site.write("work/A1.D",
             "From spammer@spam.example\r\n\r\n"
             "mail fernhill now\r\n"
             "ask sales@fernhill.example\r\n"
             "to unsubscribe write to off@spam.example\r\n"
             "or write to sales@spam.example\r\n");
  job.MessageLineCount = 2;
  dFileSpam(job, site.run);
  const Lines m = testing::splitLines(site.read("message.log"));
  const Lines want = {
      "-------------------- 12-22-2026 14:05:09 A1.d --------------------",
      "line number - line length - line",
      " 6 ' 30 'or write to sales@spam.example",
  };
  EXPECT_EQ(m, want);
}

TEST_F(Learning, OverlongBodyLineIsAProblemThatChangesNothing) {
  // 4, 150 and 13 characters make a line of 167, so len below is that number between two blanks.
  const std::string longLine = "see " + std::string(150, 'x') + "@spam.example";
  site.write("work/A1.D", "From spammer@spam.example\r\n\r\n" + longLine + "\r\n");
  job.MessageLineCount = 2;
  dFileSpam(job, site.run);
  const std::string len = " " + std::to_string(longLine.size()) + " ";
  EXPECT_EQ(job.ProblemCount, 1);
  EXPECT_TRUE(logged("   Compare! Error# 1 DesperateNameSearch: A1 header LineLength problem." + len));
  const auto& screen = site.console.lines;
  EXPECT_NE(std::find(screen.begin(), screen.end(),
                      " Compare! DesperateNameSearch: A1 header LineLength problem." + len),
            screen.end());
}

TEST_F(Learning, OldSenderIsCountedAndNothingAdded) {
  site.write("spam.cfg", "known@listed.example\r\nspammer@spam.example\r\n");
  job.From[4].clear();
  dFileSpam(job, site.run);
  EXPECT_EQ(site.read("spam.cfg"), "known@listed.example\r\nspammer@spam.example\r\n");
  EXPECT_EQ(site.run.count.OldSender, 1);
  EXPECT_EQ(site.run.count.NewSender, 0);
  EXPECT_TRUE(logged(" 2 xLine4$ already on list: spammer@spam.example"));
  EXPECT_TRUE(logged(" 2 From1$ already on list: spammer@spam.example"));
  EXPECT_FALSE(logged("DesperateNameSearch:"));
  EXPECT_FALSE(site.exists("message.log"));
}

TEST_F(Learning, OnlyIdenticalEntriesWithAnAtSignMatch) {
  // A bare domain and a longer address never match; the first match wins.
  site.write("spam.cfg", "spam.example\r\nxspammer@spam.example\r\nspammer@spam.example\r\nspammer@spam.example\r\n");
  dFileSpam(job, site.run);
  EXPECT_TRUE(logged(" 3 xLine4$ already on list: spammer@spam.example"));
  EXPECT_EQ(site.run.count.OldSender, 1);
}

struct AdminCase {
  const char* address;
};
// How a failing row is shown.
void PrintTo(const AdminCase& c, std::ostream* os) { *os << c.address; }
// Learning already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class AdministrativeNames : public Learning, public ::testing::WithParamInterface<AdminCase> {};

TEST_P(AdministrativeNames, AreNeverAdded) {
  job.xLine4 = GetParam().address;
  // With From1 and From4 empty, the envelope sender is the only address that could be added, so an
  // unchanged file shows that this one was refused.
  job.From[1].clear();
  job.From[4].clear();
  const std::string before = site.read("spam.cfg");
  dFileSpam(job, site.run);
  EXPECT_EQ(site.read("spam.cfg"), before);
  EXPECT_EQ(site.run.count.NewSender, 0);
  EXPECT_TRUE(logged(std::string("  xLine4$ *NOT* added to list: ") + GetParam().address));
  EXPECT_FALSE(logged("DesperateNameSearch:"));
}

INSTANTIATE_TEST_SUITE_P(Learning, AdministrativeNames,
                         ::testing::Values(AdminCase{"abuse@spam.example"}, AdminCase{"admin@spam.example"},
                                           AdminCase{"mailer-daemon@spam.example"},
                                           AdminCase{"postmaster@spam.example"}, AdminCase{"root@spam.example"},
                                           AdminCase{"uucp@spam.example"}, AdminCase{"webmaster@spam.example"}),
    testing::NameBy<&AdminCase::address>());

TEST_F(Learning, ShortFirstLineEndsEveryLookup) {
  // The list ends before it begins: the sender is new again, and even an
  // administrative name is not recognised.
  site.write("spam.cfg", "\r\nspammer@spam.example\r\n");
  job.From[1] = "webmaster@spam.example";
  job.From[4].clear();
  dFileSpam(job, site.run);
  EXPECT_EQ(site.read("spam.cfg"), "\r\nspammer@spam.example\r\nspammer@spam.example\r\nwebmaster@spam.example\r\n");
  EXPECT_EQ(site.run.count.NewSender, 1);
  EXPECT_EQ(site.run.count.OldSender, 0);
}

TEST_F(Learning, ListEndsAtTheFirstShortLine) {
  site.write("spam.cfg", "known@listed.example\r\nx\r\nspammer@spam.example\r\n");
  job.From[4].clear();
  dFileSpam(job, site.run);
  EXPECT_EQ(site.run.count.NewSender, 1);
  EXPECT_TRUE(logged(" adding to list xLine4$: spammer@spam.example"));
  // Appended after the end of the list, so From1 does not find it either.
  EXPECT_TRUE(logged(" adding to list From1$: spammer@spam.example"));
}

// The domain after the @ equals xLine5Domain, so both additions are refused. Unlike an
// administrative name, such a sender still adds 1 to NewSender and still has the body searched.
TEST_F(Learning, SenderInTheRecipientsDomainIsRefusedYetCountsAsNew) {
  job.xLine4 = "boss@fernhill.example";
  job.From[1] = "boss@fernhill.example";
  job.From[4].clear();
  const std::string before = site.read("spam.cfg");
  dFileSpam(job, site.run);
  EXPECT_EQ(site.read("spam.cfg"), before);
  EXPECT_TRUE(logged(" Look4$: 'boss@fernhill.example' xLine5Domain$: 'fernhill.example'"));
  EXPECT_TRUE(logged(" Compare! *NOT* adding to list xLine4$ 'boss@fernhill.example' receivers domain in senders address."));
  EXPECT_TRUE(logged(" Compare! *NOT* adding to list From1$ 'boss@fernhill.example' receivers domain in senders address."));
  EXPECT_EQ(site.run.count.NewSender, 1);
  EXPECT_TRUE(logged("DesperateNameSearch:"));
}

TEST_F(Learning, AddressAddedByOneStepIsSeenByTheNext) {
  job.From[2] = "promo@spam.example";
  job.From[3] = "promo@spam.example";
  job.From[4].clear();
  dFileSpam(job, site.run);
  Lines list = spamList();
  EXPECT_EQ(std::count(list.begin(), list.end(), "promo@spam.example"), 1);
  EXPECT_TRUE(logged(" adding to list From2$: promo@spam.example"));
  EXPECT_TRUE(logged(" 4 From3$ already on list: promo@spam.example"));
}

TEST_F(Learning, LocalAndRejectedUsersAreNeverAdded) {
  job.From[2] = "ann@fernhill.example";
  job.From[3] = "former@fernhill.example";
  // Moves the recipient's domain out of the way, so that the refusal of both fernhill addresses
  // comes from the accept and reject lists and not from the domain rule.
  job.xLine5Domain = "elsewhere.example";
  dFileSpam(job, site.run);
  Lines list = spamList();
  EXPECT_EQ(std::count(list.begin(), list.end(), "ann@fernhill.example"), 0);
  EXPECT_EQ(std::count(list.begin(), list.end(), "former@fernhill.example"), 0);
  EXPECT_FALSE(logged(" adding to list From2$: ann@fernhill.example"));
}

TEST_F(Learning, WithoutAnEnvelopeSenderFromOneDecidesTheCount) {
  // With short name and domain empty, just the @ is left in the log line. From1 is not on the list
  // and makes the job count as new, but it is not added itself.
  job.xLine4 = "none";
  job.xLine4ShortName.clear();
  job.Domain.clear();
  job.From[4].clear();
  dFileSpam(job, site.run);
  EXPECT_EQ(site.run.count.NewSender, 1);
  EXPECT_TRUE(logged(" Compare!  No e-mail address.  *NOT* adding to list: '@'"));
  EXPECT_EQ(site.read("spam.cfg"), "known@listed.example\r\nother@listed.example\r\n");
  EXPECT_FALSE(logged("DesperateNameSearch:"));

  Job second = job;
  second.From[1] = "other@listed.example";
  dFileSpam(second, site.run);
  EXPECT_EQ(site.run.count.OldSender, 1);
  EXPECT_TRUE(logged(" 2 From1$ already on list: other@listed.example"));
}

// The logged address is put together from xLine4ShortName and Domain, as xLine4 holds only the
// word invalid. From1 and From4 are filled in but not learned either, and the job still counts as
// new.
TEST_F(Learning, InvalidEnvelopeSenderIsLoggedAndNothingLearned) {
  job.xLine4 = "invalid";
  job.xLine4ShortName = "spammer";
  job.Domain = "localhost";
  dFileSpam(job, site.run);
  EXPECT_TRUE(logged("spammer@localhost"));
  EXPECT_TRUE(logged(" Compare!  Invalid e-mail address.  *NOT* adding to list: 'spammer@localhost'"));
  EXPECT_EQ(site.read("spam.cfg"), "known@listed.example\r\nother@listed.example\r\n");
  EXPECT_EQ(site.run.count.NewSender, 1);
}

TEST_F(Learning, LookupsSeeTheFileAsItStandsAcrossJobs) {
  job.From[4].clear();
  dFileSpam(job, site.run);
  EXPECT_EQ(site.run.count.NewSender, 1);
  // The operator rewrites the list between jobs: the learned line is gone.
  site.write("spam.cfg", "first@listed.example\r\nsecond@listed.example\r\nthird@listed.example\r\n");
  // Copied after the first call, so it carries whatever that call changed in the job. The sender
  // must be new a second time, because the file decides; a remembered list would call it old.
  Job again = job;
  dFileSpam(again, site.run);
  EXPECT_EQ(site.run.count.NewSender, 2);
  site.write("spam.cfg", "first@listed.example\r\nspammer@spam.example\r\n");
  dFileSpam(again, site.run);
  EXPECT_EQ(site.run.count.OldSender, 1);
  EXPECT_TRUE(logged(" 2 xLine4$ already on list: spammer@spam.example"));
}

TEST_F(Learning, DiagnosticLinesNameEveryStep) {
  site.setParanoid(true);
  job.From[4].clear();
  site.write("spam.cfg", "known@listed.example\r\nspammer@spam.example\r\n");
  dFileSpam(job, site.run);
  Lines l = log();
  // The two CLOSE lines differ: the one ending in "(already on list)" follows a match, the other a
  // lookup that found nothing.
  const Lines want = {
      "dFileSpam: compare various spam senders addresses against SPAM.CFG and add if necessary.",
      "CompareSpam0:",
      " comparing xLine4$(from): spammer@spam.example",
      "OPEN #4: spam.cfg FOR INPUT AS #4 - ReadSpam:",
      " 2 xLine4$ already on list: spammer@spam.example",
      "CLOSE #4: spam.cfg FOR INPUT AS #4 - ReadSpam: (already on list)",
      "CompareSpam1:",
      " comparing From1$: spammer@spam.example",
      "CompareSpam2:",
      " comparing From2$: ",
      "OPEN #4: spam.cfg FOR INPUT AS #4 - ReadSpam:",
      "CLOSE #4: spam.cfg FOR INPUT AS #4 ReadSpam:",
      "CompareSpam18:",
      "CompareSpam19:",
      "RETURN from dFileSpam: finished reading secondary spammer addresses - CompareSpam10:",
  };
  std::size_t at = 0;
  for (const std::string& line : l)
    if (at < want.size() && line == want[at]) ++at;
  EXPECT_EQ(at, want.size()) << "missing in order: " << (at < want.size() ? want[at] : "");
}

}  // namespace
}  // namespace kelvar
