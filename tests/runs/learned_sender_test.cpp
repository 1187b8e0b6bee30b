// Whole runs of the real program where one job's outcome feeds the next:
// a sender learned from one spam job makes a later job spam, and the run
// summary and the incoming.log record must count each job where it ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/line_checks.h"
#include "support/test_site.h"

namespace kelvar {
namespace {

namespace fs = std::filesystem;
using testing::hasLine;
using testing::readFile;
using testing::TestSite;

// Cuts one job's stretch out of the run log, both marker lines included. The markers are compared
// as whole lines, letter for letter. If the first is absent the result is empty, so a later
// hasLine on it fails; if the last is absent the slice runs to the end of the log and may take in
// later jobs.
std::vector<std::string> between(const std::vector<std::string>& log, const std::string& from,
                                 const std::string& to) {
  auto b = std::find(log.begin(), log.end(), from);
  auto e = std::find(b, log.end(), to);
  return {b, e == log.end() ? e : e + 1};
}

// All four jobs carry this same text and so the same sender. That shared sender is what lets an
// address learned from A2 turn up again when A3 and A4 are judged.
const char* kMessage =
    "From sender@remote.example Tue Dec 22 14:05:09 2026\n"
    "From: sender@remote.example\n"
    "Subject: hello there friend\n"
    "Message-ID: <1@remote.example>\n"
    "\n"
    "body\n";

// The recipients go on one "C rmail" line, separated by spaces, so the number of words in rcpts is
// the number of recipients the job has.
void addJob(TestSite& site, const std::string& name, const std::string& rcpts) {
  site.write("spool/" + name + ".X", "U uucp remote\nF D." + name + "\nI D." + name +
                                         "\nR sender@remote.example\nC rmail " + rcpts + "\n");
  site.write("spool/" + name + ".D", kMessage);
}

// The expectations depend on the jobs being taken in name order: A2 has to teach the sender before
// A3 and A4 are looked at, and A1 has to come before that, or it would no longer end as merely
// questionable.
TEST(LearnedSenderRun, LearnedSenderAndUnknownRecipientAreCountedWhereTheyEnd) {
  TestSite site;
  testing::writeSite(site.root);
  addJob(site, "A1", "alice@example.org carol@example.org");               // questionable
  addJob(site, "A2", "dave@x.org bob@example.org erin@y.org");             // too many: spam, learned
  addJob(site, "A3", "gone@example.org");                                  // rejected: old sender
  addJob(site, "A4", "alice");                                             // unknown, then known spammer
  ASSERT_EQ(testing::runKelvar(site.root).exitCode, 0);
  const auto log = testing::runLogOf(site.root);

  const auto a2 = between(log, " Start reading new message: A2", " System cleanup.  Finished proceesing A2");
  EXPECT_TRUE(hasLine(a2, " UnknownUser! Error# 1 A2' xLine5$(to): 'dave@x.org, erin@y.org'"));
  EXPECT_TRUE(hasLine(a2, "   unknown receivers: 2  Receiver(s)(xLine5$): dave@x.org, erin@y.org"));
  EXPECT_TRUE(hasLine(a2, " Delete SPAM from c:\\spool\\"));
  EXPECT_TRUE(hasLine(a2, " adding to list xLine4$: sender@remote.example"));

  const auto a3 = between(log, " Start reading new message: A3", " System cleanup.  Finished proceesing A3");
  EXPECT_TRUE(hasLine(a3, " SPAM! A3 RejectAddress - xLine5$(to): 'gone@example.org'"));
  // Neither the list server test nor the single address test may appear in A3's slice: the reject
  // list has settled the job.
  EXPECT_FALSE(std::any_of(a3.begin(), a3.end(), [](const std::string& l) {
    return l.find("ListServTest") != std::string::npos || l.find("Start single address") != std::string::npos;
  }));

  // A4 is still flagged unknown when the spammer list finds it: deleted as
  // unknown, with no subject record and nothing learned.
  const auto a4 = between(log, " Start reading new message: A4", " System cleanup.  Finished proceesing A4");
  EXPECT_TRUE(hasLine(a4, " SPAM! A4 sender (spam.cfg) - xLine4$(from): 'sender@remote.example'"));
  EXPECT_TRUE(hasLine(a4, " Delete Unknown from c:\\spool\\"));
  EXPECT_FALSE(std::any_of(a4.begin(), a4.end(), [](const std::string& l) {
    return l.find("already on list") != std::string::npos || l.find("adding to") != std::string::npos;
  }));

  // The figures have to add up: 1 questionable and 3 spam make the 4 jobs, and the three indented
  // lines, 1 + 1 + 1, make the 3 spam.
  const auto summary = between(log, " 4  = total number of messages processed.",
                               " Finished KELVAR deleting spam messages.");
  EXPECT_EQ(summary, (std::vector<std::string>{
                         " 4  = total number of messages processed.",
                         " 1  = number of questionable messages processed.",
                         " 3  = number of spam messages processed.",
                         "   1  = number of spam messages from old senders already on spammers list.",
                         "   1  = number of spam messages from new senders added to the spammers list.",
                         "   1  = number of spam senders without valid return address.",
                         " Finished KELVAR deleting spam messages.",
                     }));
  const auto incoming = testing::splitLines(readFile(site.root / "incoming.log"));
  ASSERT_FALSE(incoming.empty());
  EXPECT_TRUE(incoming.back().ends_with(" 4 total 0 valid 1 unknown 3 spam 0 ListServ 0 FileGate 0 Bounces"))
      << incoming.back();

  EXPECT_EQ(site.files("spool"), (std::vector<std::string>{"A1.D", "A1.X"}));
  EXPECT_TRUE(site.files("work").empty());
  const std::string spam = readFile(site.root / "spam.cfg");
  // Counts the address anywhere in spam.cfg, stepping one character past each hit. Three spam jobs
  // share the sender, yet it may be written once.
  size_t learned = 0;
  for (size_t p = spam.find("sender@remote.example"); p != std::string::npos;
       p = spam.find("sender@remote.example", p + 1))
    ++learned;
  EXPECT_EQ(learned, 1u);
}

}  // namespace
}  // namespace kelvar
