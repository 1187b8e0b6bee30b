// The special senders, the spammer list and the provider rows on the road of
// real jobs: the real program on a small site.  An abuse desk and a typical
// delivery report stay for delivery; a listed sender and a provider mismatch
// are spam; a sender learned from one job fails the next job at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/line_checks.h"
#include "support/test_site.h"

namespace kelvar {
namespace {

using testing::hasLine;
using testing::hasPrefix;
using testing::TestSite;

std::string dFile(const std::string& sender, const std::string& subject,
                  const std::string& messageId) {
  return "From " + sender +
         " Tue Dec 22 14:05:09 2026\n"
         "Received: from relay.remote.example by mail.fernhill.example; Tue, 22 Dec 2026\n"
         "From: " +
         sender +
         "\n"
         "To: alice@example.org\n"
         "Subject: " +
         subject +
         "\n"
         "Message-ID: " +
         messageId +
         "\n"
         "\n"
         "Some words.\n";
}

void addJob(TestSite& site, const std::string& name, const std::string& sender,
            const std::string& subject, const std::string& messageId) {
  site.write("spool/" + name + ".X", "U uucp remote\nF D." + name + "\nI D." + name + "\nR " +
                                         sender + "\nC rmail alice@example.org\n");
  site.write("spool/" + name + ".D", dFile(sender, subject, messageId));
}

TEST(SpecialSendersRun, SpecialSendersSpammerListAndProviders) {
  TestSite site;
  testing::writeSite(site.root);
  addJob(site, "J0001", "abuse@remote.example", "your customer", "<1@remote.example>");
  addJob(site, "J0002", "mailer-daemon@remote.example", "returned mail: see transcript",
         "<2@remote.example>");
  addJob(site, "J0003", "known@spammer.example", "hello", "<3@spammer.example>");
  addJob(site, "J0004", "joe@hotmail.com", "hello", "<4@relay.remote.example>");
  addJob(site, "J0005", "joe@hotmail.com", "hello again", "<5@hotmail.com>");
  addJob(site, "J0006", "user6@remote.example", "lunch", "<6@remote.example>");

  const testing::KelvarResult r = testing::runKelvar(site.root);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> log = testing::runLogOf(site.root);

  EXPECT_TRUE(hasPrefix(
      log, " Abuse! J0001 sender - xLine4$(from): 'abuse@remote.example'  xLine5$(to): "));
  EXPECT_TRUE(hasLine(log, " OK.  Typical PostMaster subject line."));
  EXPECT_TRUE(hasLine(log, " Admin details: J0002"));
  EXPECT_TRUE(
      hasLine(log, " SPAM! J0003 sender (spam.cfg) - xLine4$(from): 'known@spammer.example'"));
  EXPECT_TRUE(
      hasPrefix(log,
                " Spam! J0004 Message-ID MisMatch$: 'hotmail.com' xLine4$(from): joe@hotmail.com "
                "MessageID$: "));
  // J0004's sender was learned: the next job from it fails the list.
  EXPECT_TRUE(hasLine(log, " SPAM! J0005 sender (spam.cfg) - xLine4$(from): 'joe@hotmail.com'"));
  EXPECT_TRUE(
      hasLine(log, " Finished reading list (line 4), user6@remote.example not in spammers list."));

  const auto spool = site.files("spool");
  for (const char* kept : {"J0001.X", "J0001.D", "J0002.X", "J0002.D", "J0006.X", "J0006.D"})
    EXPECT_NE(std::find(spool.begin(), spool.end(), kept), spool.end()) << kept;
  for (const char* gone : {"J0003.X", "J0004.X", "J0005.X"})
    EXPECT_EQ(std::find(spool.begin(), spool.end(), gone), spool.end()) << gone;
}

TEST(SpecialSendersRun, ABlankLineInTheSpammerListStopsTheRun) {
  TestSite site;
  testing::writeSite(site.root);
  site.write("spam.cfg", "nobody@spam-placeholder.invalid\r\n\r\nknown@spammer.example\r\n");
  addJob(site, "J0001", "user1@remote.example", "lunch", "<1@remote.example>");

  const testing::KelvarResult r = testing::runKelvar(site.root);
  EXPECT_EQ(r.exitCode, 2);
  const auto out = r.outLines();
  EXPECT_NE(std::find(out.begin(), out.end(), " The 'spam.cfg' cannot have any blank lines."),
            out.end());
  const std::vector<std::string> log = testing::runLogOf(site.root);
  EXPECT_TRUE(hasLine(
      log, " Remove any blank lines from the 'spam.cfg' and try to run this program again."));
  // The job is still in the spool for the next run; the work copies are gone.
  const auto spool = site.files("spool");
  EXPECT_NE(std::find(spool.begin(), spool.end(), "J0001.X"), spool.end());
  EXPECT_NE(std::find(spool.begin(), spool.end(), "J0001.D"), spool.end());
  EXPECT_TRUE(site.files("work").empty());
}

}  // namespace
}  // namespace kelvar
