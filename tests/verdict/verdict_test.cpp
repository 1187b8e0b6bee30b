// The verdict stages and the disposal of a job: where its files are
// afterwards, the counters, and the run-log and screen lines.
#include "verdict/verdict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/failures.h"
#include "run/details.h"
#include "support/line_checks.h"
#include "support/test_site.h"

namespace kelvar {
namespace {

using testing::TestSite;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;
using testing::expectInOrder;
using testing::hasLine;

// Both texts are compared byte for byte with what is later found in the spool and save folders, so
// a copy cut short or swapped with its partner would show.
const std::string kX =
    "U uucp remote\nF D.A1\nI D.A1\nR sender@remote.example\nC rmail alice@example.org\n";
const std::string kD =
    "From sender@remote.example Tue Dec 22 14:05:09 2026\nSubject: hello\n\nbody\n";

// Job A1 (or `name`) in the spool with its work copies, named as the
// listing names it.
Job placeJob(TestSite& s, const std::string& name = "A1") {
  // Writing both pairs lets a test tell which one a stage removed: disposal takes the spool files,
  // CleanUp the work copies.
  s.write("spool/" + name + ".X", kX);
  s.write("spool/" + name + ".D", kD);
  s.write("work/" + name + ".X", kX);
  s.write("work/" + name + ".D", kD);
  Job job = s.job(name);
  // These values stand for what earlier stages would have found. detailsOf spells out the same
  // sender, receiver and subject, so a change here needs the same change there.
  job.xLine4 = "sender@remote.example";
  job.xLine5 = "alice@example.org";
  job.ReceiverText = "alice@example.org";
  job.TotalReceivers = 1;
  job.From[1] = "sender@remote.example";
  job.Subject = "hello";
  job.SubjectLength = 5;
  return job;
}

// Holds one site with job A1 placed in it. Tests that loop over cases make a TestSite for each
// case instead, as files, log lines and counters would otherwise carry over to the next.
class Verdict : public ::testing::Test {
 protected:
  TestSite site;
  Job job;
  void SetUp() override { job = placeJob(site); }
  Lines log() { return site.logLines(); }
  Lines spool() const { return site.files("spool"); }
  Lines saved() const { return site.files("save"); }
  Lines unknown() const { return site.files("unknown"); }
  Lines work() const { return site.files("work"); }
};

const Lines kBoth = {"A1.D", "A1.X"};

// The block that Details writes for a job as placeJob makes it. The length 21 is 6 for sender, 1
// for the @ and 14 for remote.example. The line for valid receivers appears even at 0, those for
// invalid and unknown ones do not.
Lines detailsOf(const std::string& title) {
  return {
      title + "A1", "   Sender address length: 21  Sender (xLine4$): sender@remote.example",
      "   Total # receivers: 1  Receiver(s)(xLine5$): alice@example.org",
      "   # valid receivers: 0  Receiver(s)(xLine5$): ", "   Subject Length: 5  Subject$: 'hello'"};
}

// SpammerCount is still 0, and so Process3 passes the job on. Even at the paranoid level it logs
// only its opening line and leaves the spool alone.
TEST_F(Verdict, Process3LetsACleanJobGoOn) {
  site.setParanoid(true);
  EXPECT_EQ(Process3(job, site.run), Next::Continue);
  EXPECT_EQ(log(), (Lines{"Process3: save or delete spam."}));
  EXPECT_EQ(site.run.count.Spam, 0);
  EXPECT_EQ(spool(), kBoth);
}

TEST_F(Verdict, SpamIsDeletedOrSaved) {
  struct Case {
    SpamAction action;
    Lines spoolAfter, saveAfter;
    Lines lines;
  };
  const std::vector<Case> cases = {
      {SpamAction::Delete, {}, {}, {"GOSUB DeleteSpam", " Delete SPAM from c:\\spool\\"}},
      {SpamAction::Save,
       {},
       kBoth,
       {"GOSUB SaveSpam", " Save SPAM to c:\\save\\", " Delete SPAM from c:\\spool\\"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text(c.action));
    TestSite s;
    Job j = placeJob(s);
    s.run.cfg.spamAction = c.action;
    j.SpammerCount = 1;
    EXPECT_EQ(Process3(j, s.run), Next::CleanUp);
    // Saved jobs keep their spool files until the copies are synced, so they have to be released
    // before the spool is listed. After Delete the files are gone already.
    releaseHeldSpoolFiles(s.run);
    EXPECT_EQ(s.run.count.Spam, 1);
    EXPECT_EQ(s.files("spool"), c.spoolAfter);
    EXPECT_EQ(s.files("save"), c.saveAfter);
    EXPECT_EQ(s.files("unknown"), Lines{});
    EXPECT_EQ(s.files("work"), kBoth) << "the work copies go at CleanUp";
    Lines lines = s.logLines();
    Lines want = detailsOf(" spam details: ");
    want.insert(want.end(), c.lines.begin(), c.lines.end());
    expectInOrder(lines, want);
    EXPECT_FALSE(hasLine(lines, " Delete Unknown from c:\\spool\\"));
    if (c.action == SpamAction::Save) {
      EXPECT_EQ(s.read("save/A1.X"), kX);
      EXPECT_EQ(s.read("save/A1.D"), kD);
    }
  }
}

TEST_F(Verdict, SaveSpamEchoesItsCommandsAtTheParanoidLevel) {
  site.setParanoid(true);
  site.run.cfg.spamAction = SpamAction::Save;
  job.SpammerCount = 1;
  Process3(job, site.run);
  // Both copies come before the first deletion, so the spool still has the whole job while it is
  // being saved. Senders are learned last, after the disposal.
  expectInOrder(log(),
                {"Process3: save or delete spam.", " spam details: A1", "GOSUB SaveSpam",
                 "SaveSpam: save incoming suspected spam message.", " Save SPAM to c:\\save\\",
                 " copy c:\\spool\\A1.x c:\\save", " copy c:\\spool\\A1.d c:\\save",
                 "DeleteSpam: Delete incoming suspected spam.", " Delete SPAM from c:\\spool\\",
                 " del c:\\spool\\A1.x", " del c:\\spool\\A1.d", "RETURN from Save/DeleteUnknown:",
                 "AddToSpamSendersList: add senders addresses to SPAM.CFG.", "GOSUB dFileSpam",
                 "RETURN from Save/DeleteSpam:"});
}

TEST_F(Verdict, SpamStillFlaggedUnknownIsNeitherRecordedNorLearned) {
  site.setParanoid(true);
  job.SpammerCount = 1;
  // With the flag still set, Process3 starts at DeleteSpam but goes on in DeleteUnknown, which
  // ends without learning senders; the job leaves the spool all the same. FinishCompare clears the
  // flag when it finds spam, so a job coming from there does not take this way.
  job.UnknownUser = YesNo::Yes;
  Process3(job, site.run);
  Lines lines = log();
  expectInOrder(lines, {"GOSUB DeleteSpam", "DeleteUnknown: Delete incoming unknown message.",
                        " Delete Unknown from c:\\spool\\", " del c:\\spool\\A1.x",
                        " del c:\\spool\\A1.d", "RETURN from Save/DeleteUnknown:"});
  EXPECT_FALSE(hasLine(lines, "GOSUB dFileSpam"));
  EXPECT_FALSE(hasLine(lines, "RETURN from Save/DeleteSpam:"));
  EXPECT_EQ(spool(), Lines{});
}

// FinishCompare's five steps: answer, counters, flag and where the job is.
struct FinishCase {
  std::string what;
  std::function<void(Job&, kelvar::Run&)> setup;
  Next next;
  long spammer, valid, questionable;
  std::string unknownUser;
  Lines spoolAfter, unknownAfter;
  Lines log, screen;  // exact when `exact`, else in order
  bool exact = true;
};

TEST_F(Verdict, FinishCompareDecidesByTheProblemCount) {
  // Returns a setup with n copied into it, since the parameter is gone by the time the setup runs.
  // kelvar::Run is spelled out because inside a TEST_F body plain Run would find a member function
  // of ::testing::Test.
  auto problems = [](long n) { return [n](Job& j, kelvar::Run&) { j.ProblemCount = n; }; };
  auto reject = [](kelvar::Run& r) { r.cfg.unknownMail = UnknownMail::Reject; };
  Lines ok = {" OK! A1 xLine4$(from): 'sender@remote.example'"};
  Lines okLog = ok;
  for (auto& l : detailsOf(" OK details: ")) okLog.push_back(l);
  // Belongs to the cases set up with two problems, so the number here and in those setups must
  // change together. The blank after the number is part of the line.
  Lines problem2 = {" Problem! A1 ProblemCount: 2 "};
  for (auto& l : detailsOf(" problem details: ")) problem2.push_back(l);
  Lines acceptLog = problem2;
  acceptLog.push_back("GOTO CleanUp");
  Lines rejectLog = problem2;
  rejectLog.insert(rejectLog.end(), {"GOSUB SaveUnknown", " Save Unknown to c:\\unknown\\",
                                     " Delete Unknown from c:\\spool\\"});
  // For unknown recipients without problems the order is the other way round: the details first,
  // then the line with the flag and the count.
  Lines step5 = detailsOf(" problem details: ");
  step5.push_back(" A1 UnknownUser$: yes ProblemCount: 0 ");
  // Copied before GOTO CleanUp is added to step5, because with Reject that line has to follow the
  // save and delete lines.
  Lines step5Reject = step5;
  step5Reject.insert(step5Reject.end(), {"GOSUB SaveUnknown", " Save Unknown to c:\\unknown\\",
                                         " Delete Unknown from c:\\spool\\", "GOTO CleanUp"});
  step5.push_back("GOTO CleanUp");

  // The cases stand on both sides of the limit: 2 problems are questionable and 3 are already
  // spam, so reaching it is enough. Next::Verdict sends the job back to Process3, which disposes
  // of it; that is why the spam cases still have both files in the spool.
  const std::vector<FinishCase> cases = {
      {"clean", [](Job&, kelvar::Run&) {}, Next::CleanUp, 0, 1, 0, "no", kBoth, {}, okLog, ok},
      {"clean, no envelope sender: the From1 form",
       [](Job& j, kelvar::Run&) {
         // The word none in place of an envelope sender switches the lines to From1. Its length 14
         // is 1, the @ and 12 for from.example.
         j.xLine4 = "none";
         j.From[1] = "f@from.example";
       },
       Next::CleanUp,
       0,
       1,
       0,
       "no",
       kBoth,
       {},
       {" OK! A1 From1$(from): 'f@from.example'", " OK details: A1",
        "   Sender address length: 14 Sender (From1$): f@from.example",
        "   Total # receivers: 1  Receiver(s)(xLine5$): alice@example.org",
        "   # valid receivers: 0  Receiver(s)(xLine5$): ",
        "   Subject Length: 5  Subject$: 'hello'"},
       {" OK! A1 From1$(from): 'f@from.example'"}},
      {"problems at the limit: spam, back to Process3",
       problems(3),
       Next::Verdict,
       1,
       0,
       0,
       "no",
       kBoth,
       {},
       {" SPAM! A1 ProblemCount: 3 problem limit exceeded. xLine4$: sender@remote.example"},
       {" SPAM! A1 ProblemCount: 3 limit exceeded. xLine4$: sender@remote.example"}},
      {"over the limit while flagged unknown: the flag is cleared",
       [](Job& j, kelvar::Run&) {
         j.ProblemCount = 5;
         // The flag starts as Yes and has to come back as no, since Process3 would otherwise
         // dispose of the spam as unknown mail and learn no sender from it.
         j.UnknownUser = YesNo::Yes;
         j.xLine4 = "invalid";
         j.From[1] = "f@from.example";
       },
       Next::Verdict,
       1,
       0,
       0,
       "no",
       kBoth,
       {},
       {" SPAM! A1 ProblemCount: 5 problem limit exceeded. From1$: f@from.example"},
       {" SPAM! A1 ProblemCount: 5 limit exceeded. From1$: f@from.example"}},
      {"a definite finding of the body scan",
       [](Job& j, kelvar::Run&) { j.SpammerCount = 1; },
       Next::Verdict,
       1,
       0,
       0,
       "no",
       kBoth,
       {},
       {},
       {}},
      {"below the limit, Unknown accept: stays for delivery",
       problems(2),
       Next::CleanUp,
       0,
       0,
       1,
       "yes",
       kBoth,
       {},
       acceptLog,
       {}},
      {"below the limit, Unknown reject: moved",
       [&](Job& j, kelvar::Run& r) {
         j.ProblemCount = 2;
         reject(r);
       },
       Next::CleanUp,
       0,
       0,
       1,
       "yes",
       {},
       kBoth,
       rejectLog,
       {},
       false},
      {"unknown recipients with the problems taken back",
       [](Job& j, kelvar::Run&) { j.UnknownUser = YesNo::Yes; },
       Next::CleanUp,
       0,
       0,
       1,
       "yes",
       kBoth,
       {},
       step5,
       {}},
      {"unknown recipients, Unknown reject: moved",
       [&](Job& j, kelvar::Run& r) {
         // ProblemCount stays 0, so the flag alone keeps this job from being passed as valid.
         j.UnknownUser = YesNo::Yes;
         reject(r);
       },
       Next::CleanUp,
       0,
       0,
       1,
       "yes",
       {},
       kBoth,
       step5Reject,
       {},
       false},
      {"a count fallen below zero is still questionable by recipients",
       [](Job& j, kelvar::Run&) {
         j.UnknownUser = YesNo::Yes;
         // Even a count below zero must not make the job valid while the flag is set.
         j.ProblemCount = -1;
       },
       Next::CleanUp,
       0,
       0,
       1,
       "yes",
       kBoth,
       {},
       [] {
         Lines l = detailsOf(" problem details: ");
         // The minus takes the place of the blank in front of the number, which is why there is
         // none after the colon here, while a count of 0 is written with one.
         l.push_back(" A1 UnknownUser$: yes ProblemCount:-1 ");
         l.push_back("GOTO CleanUp");
         return l;
       }(),
       {}},
  };
  for (const FinishCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestSite s;
    Job j = placeJob(s);
    c.setup(j, s.run);
    EXPECT_EQ(FinishCompare(j, s.run), c.next);
    // Releases files that a save may have left held, so that the spool listing below is final.
    releaseHeldSpoolFiles(s.run);
    EXPECT_EQ(j.SpammerCount, c.spammer);
    EXPECT_EQ(s.run.count.Valid, c.valid);
    EXPECT_EQ(s.run.count.Questionable, c.questionable);
    EXPECT_EQ(s.run.count.Spam, 0) << "spam is counted by Process3";
    EXPECT_EQ(text(j.UnknownUser), c.unknownUser);
    EXPECT_EQ(s.files("spool"), c.spoolAfter);
    EXPECT_EQ(s.files("unknown"), c.unknownAfter);
    EXPECT_EQ(s.files("save"), Lines{});
    if (c.exact) {
      EXPECT_EQ(s.logLines(), c.log);
    } else {
      expectInOrder(s.logLines(), c.log);
    }
    // The screen is compared exactly in every case, also where exact is false and the log is only
    // checked for order.
    EXPECT_EQ(s.console.lines, c.screen);
  }
}

TEST_F(Verdict, SpamFromFinishCompareIsDisposedOfByProcess3) {
  job.ProblemCount = 3;
  site.run.cfg.spamAction = SpamAction::Save;
  // FinishCompare sets SpammerCount in the job and Process3 acts on it, so both calls need the
  // same Job. The run's Spam counter goes up in Process3 alone and ends at 1, not 2.
  ASSERT_EQ(FinishCompare(job, site.run), Next::Verdict);
  EXPECT_EQ(Process3(job, site.run), Next::CleanUp);
  releaseHeldSpoolFiles(site.run);
  EXPECT_EQ(site.run.count.Spam, 1);
  EXPECT_EQ(spool(), Lines{});
  EXPECT_EQ(saved(), kBoth);
  expectInOrder(log(), {" SPAM! A1 ProblemCount: 3 problem limit exceeded. xLine4$: "
                        "sender@remote.example",
                        " spam details: A1", "GOSUB SaveSpam", " Save SPAM to c:\\save\\",
                        " Delete SPAM from c:\\spool\\"});
}

TEST_F(Verdict, QuestionableUnknownRejectEchoesItsCommands) {
  site.setParanoid(true);
  site.run.cfg.unknownMail = UnknownMail::Reject;
  job.ProblemCount = 1;
  FinishCompare(job, site.run);
  Lines lines = log();
  expectInOrder(
      lines, {" Problem! A1 ProblemCount: 1 ", " problem details: A1", "GOSUB SaveUnknown",
              "SaveUnknown: save unknown message here.", " Save Unknown to c:\\unknown\\",
              " copy c:\\spool\\A1.x c:\\unknown", " copy c:\\spool\\A1.d c:\\unknown",
              "DeleteUnknown: Delete incoming unknown message.", " Delete Unknown from c:\\spool\\",
              " del c:\\spool\\A1.x", " del c:\\spool\\A1.d", "RETURN from Save/DeleteUnknown:"});
  EXPECT_FALSE(hasLine(lines, "GOSUB dFileSpam"));
  // This path logs no GOTO CleanUp after the move, unlike the reject case for unknown recipients
  // above, where that line follows the deletion.
  EXPECT_FALSE(hasLine(lines, "GOTO CleanUp"));
}

TEST_F(Verdict, QuestionableDeliveryReportSkipsTheLimit) {
  // PostMasterSubjectTest hands a report with problems straight to the questionable end.
  job.ProblemCount = 4;
  // FinishCompare would turn 4 problems into spam, as 3 are enough there. Entered here, the job
  // keeps SpammerCount at 0, gets the unknown flag and counts as questionable.
  EXPECT_EQ(FinishCompareQuestionable(job, site.run), Next::CleanUp);
  EXPECT_EQ(job.SpammerCount, 0);
  EXPECT_EQ(job.UnknownUser, YesNo::Yes);
  EXPECT_EQ(site.run.count.Questionable, 1);
  Lines want = {" Problem! A1 ProblemCount: 4 "};
  for (auto& l : detailsOf(" problem details: ")) want.push_back(l);
  want.push_back("GOTO CleanUp");
  EXPECT_EQ(log(), want);
  EXPECT_EQ(spool(), kBoth);
}

TEST_F(Verdict, DetailsNameTheSenderEachKindOfReceiverAndTheSubject) {
  job.xLine4 = "invalid";
  job.From[1] = "f@from.example";
  job.TotalReceivers = 4;
  job.ReceiverText = "alice@example.org gone@example.org x@example.org y@example.org";
  job.ValidReceivers = 1;
  // The trailing blank shows up in the expected line, as does the comma in UnknownNames: Details
  // prints the names as they are given. The three kinds add up to TotalReceivers, 1 + 1 + 2 = 4.
  job.ValidNames = "alice@example.org ";
  job.InvalidReceivers = 1;
  job.InvalidNames = "gone@example.org";
  job.UnknownReceivers = 2;
  job.UnknownNames = "x@example.org, y@example.org";
  Details(job, site.run, " spam details: ");
  EXPECT_EQ(
      log(),
      (Lines{" spam details: A1", "   Sender address length: 14 Sender (From1$): f@from.example",
             "   Total # receivers: 4  Receiver(s)(xLine5$): alice@example.org "
             "gone@example.org x@example.org y@example.org",
             "   # valid receivers: 1  Receiver(s)(xLine5$): alice@example.org ",
             "   # invalid receivers: 1  Receiver(s)(xLine5$): gone@example.org",
             "   unknown receivers: 2  Receiver(s)(xLine5$): x@example.org, y@example.org",
             "   Subject Length: 5  Subject$: 'hello'"}));
  EXPECT_TRUE(site.console.lines.empty());
}

TEST_F(Verdict, DetailsOfANeverFilledJob) {
  // No sender, receiver or subject is filled in. An empty xLine4 is not treated like none or
  // invalid, so the sender line keeps its xLine4 form, with length 0.
  Job bare = site.job("B2");
  Details(bare, site.run, " Admin details: ");
  EXPECT_EQ(log(), (Lines{" Admin details: B2", "   Sender address length: 0  Sender (xLine4$): ",
                          "   Total # receivers: 0  Receiver(s)(xLine5$): ",
                          "   # valid receivers: 0  Receiver(s)(xLine5$): ",
                          "   Subject Length: 0  Subject$: ''"}));
}

TEST_F(Verdict, CleanUpRemovesOnlyTheWorkCopies) {
  site.setParanoid(true);
  // Set so that the test can see CleanUp put it back to No. The spool files stay, because CleanUp
  // also ends jobs that are left there for delivery.
  job.UnknownUser = YesNo::Yes;
  EXPECT_EQ(CleanUp(job, site.run), Next::Continue);
  EXPECT_EQ(job.UnknownUser, YesNo::No);
  EXPECT_EQ(work(), Lines{});
  EXPECT_EQ(spool(), kBoth);
  EXPECT_EQ(log(), (Lines{"CleanUp: delete from work directory.", " System cleanup.",
                          " del c:\\work\\A1.d", " del c:\\work\\A1.x",
                          " System cleanup.  Finished proceesing A1"}));
}

TEST_F(Verdict, CleanUpOfAJobWithoutItsDFile) {
  // The X. copy must still go when its D. partner is missing. The paranoid level is off here, so
  // only the closing line is logged.
  fs::remove(site.path("work/A1.D"));
  CleanUp(job, site.run);
  EXPECT_EQ(work(), Lines{});
  EXPECT_EQ(log(), (Lines{" System cleanup.  Finished proceesing A1"}));
}

// A save whose target cannot take the files: nothing is deleted, bounced,
// recorded or learned, and the spool keeps the job.
struct BlockedCase {
  std::string what;
  bool spam;  // SaveSpam; else SaveUnknown
  std::function<void(TestSite&)> block;
  // Names expected in each folder afterwards, the obstacle included. An extra name would mean that
  // half of a job had been left behind.
  Lines savedAfter, unknownAfter;
};

TEST_F(Verdict, SaveFailedLeavesTheJobInTheSpool) {
  const std::vector<BlockedCase> cases = {
      {"save path runs through a regular file",
       true,
       [](TestSite& s) {
         s.write("save/blocker", "x");
         // blocker is a regular file, so nothing can be created beneath it. Path and prefix change
         // together because the log shows the first in its copy lines and the second, with the
         // closing backslash, in its Save line.
         s.run.cfg.SavePath = "c:\\save\\blocker";
         s.run.cfg.SavePrefix = "c:\\save\\blocker\\";
       },
       {"blocker"},
       {}},
      {"a directory stands where the D. copy would go; the X. copy is taken back",
       true,
       [](TestSite& s) { fs::create_directories(s.path("save/A1.D")); },
       {"A1.D"},
       {}},
      {"unknown path runs through a regular file",
       false,
       [](TestSite& s) {
         s.write("unknown/blocker", "x");
         s.run.cfg.UnknownPath = "c:\\unknown\\blocker";
         s.run.cfg.UnknownPrefix = "c:\\unknown\\blocker\\";
       },
       {},
       {"blocker"}},
      {"a directory stands where the X. copy would go",
       false,
       [](TestSite& s) { fs::create_directories(s.path("unknown/A1.X")); },
       {},
       {"A1.X"}},
  };
  for (const BlockedCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestSite s;
    s.setParanoid(true);
    Job j = placeJob(s);
    c.block(s);
    // Read after block has run, since two of the cases change the path.
    const std::string target = c.spam ? s.run.cfg.SavePath : s.run.cfg.UnknownPath;
    Lines want;
    if (c.spam) {
      s.run.cfg.spamAction = SpamAction::Save;
      j.SpammerCount = 1;
      EXPECT_EQ(Process3(j, s.run), Next::CleanUp);
      EXPECT_EQ(s.run.count.Spam, 1) << "the verdict's counters stand";
      want = {"GOSUB SaveSpam", "SaveSpam: save incoming suspected spam message.",
              " Save SPAM to " + s.run.cfg.SavePrefix};
    } else {
      s.run.cfg.unknownMail = UnknownMail::Reject;
      j.ProblemCount = 1;
      EXPECT_EQ(FinishCompare(j, s.run), Next::CleanUp);
      EXPECT_EQ(s.run.count.Questionable, 1);
      want = {"GOSUB SaveUnknown", "SaveUnknown: save unknown message here.",
              " Save Unknown to " + s.run.cfg.UnknownPrefix};
    }
    want.push_back(" copy c:\\spool\\A1.x " + target);
    // Both copy lines are expected even where the first copy already fails; the failure is told
    // once, after the two.
    want.push_back(" copy c:\\spool\\A1.d " + target);
    want.push_back(" Save failed: A1 left in c:\\spool\\");
    Lines lines = s.logLines();
    // The failure line follows the copy lines at once.
    auto at = std::find(lines.begin(), lines.end(), want[2]);
    ASSERT_NE(at, lines.end());
    // want has six lines and at points to the third, so the range begins two lines before it and
    // ends four after its start. Comparing the whole stretch shows that nothing else was logged in
    // between.
    EXPECT_EQ(Lines(at - 2, std::min(lines.end(), at + 4)), want);
    // Deleting after an incomplete copy would lose the mail, so neither the headings nor the del
    // commands may appear.
    for (const char* absent : {" Delete SPAM from c:\\spool\\", " Delete Unknown from c:\\spool\\",
                               " del c:\\spool\\A1.x", " del c:\\spool\\A1.d", "GOSUB dFileSpam"})
      EXPECT_FALSE(hasLine(lines, absent)) << absent;
    EXPECT_EQ(s.console.lines, Lines{" Save failed: A1 left in c:\\spool\\"});
    EXPECT_EQ(s.files("spool"), kBoth);
    EXPECT_EQ(s.read("spool/A1.X"), kX);
    EXPECT_EQ(s.read("spool/A1.D"), kD);
    EXPECT_EQ(s.files("save"), c.savedAfter);
    EXPECT_EQ(s.files("unknown"), c.unknownAfter);
    EXPECT_EQ(s.files("work"), kBoth);
  }
}

TEST_F(Verdict, TwoSavedJobsOfOneNameKeepTheLater) {
  site.run.cfg.spamAction = SpamAction::Save;
  // Only the D. name is taken beforehand. The save replaces that file and adds the X. file, so the
  // folder ends up with one matching pair.
  site.write("save/A1.D", "an earlier job\n");
  job.SpammerCount = 1;
  Process3(job, site.run);
  releaseHeldSpoolFiles(site.run);
  EXPECT_EQ(saved(), kBoth);
  EXPECT_EQ(site.read("save/A1.D"), kD);
  EXPECT_EQ(spool(), Lines{});
}

// With sync-saves (the default) a saved job's spool files stay until the
// group's copies are synced; the lines are the same either way.  A group is
// released when it is full, and always when asked.
TEST_F(Verdict, SavedSpoolFilesGoOnceTheCopiesAreOnDisk) {
  for (bool sync : {true, false}) {
    SCOPED_TRACE(sync ? "sync-saves yes" : "sync-saves no");
    TestSite s;
    s.setParanoid(true);
    s.run.site.syncSaves = sync;
    s.run.cfg.spamAction = SpamAction::Save;
    Job j = placeJob(s);
    j.SpammerCount = 1;
    Process3(j, s.run);
    EXPECT_EQ(s.files("save"), kBoth);
    EXPECT_EQ(s.files("spool"), sync ? kBoth : Lines{});
    // Process3 logs the del lines in both modes, even while the files are only held. A del line in
    // the log therefore does not prove that the file has gone yet.
    EXPECT_TRUE(hasLine(s.logLines(), " del c:\\spool\\A1.x"));
    EXPECT_TRUE(hasLine(s.logLines(), " del c:\\spool\\A1.d"));
    // With true, only a group that is full or old enough is released, and this one is neither. The
    // call further down, without it, lets go of whatever is held.
    releaseHeldSpoolFiles(s.run, true);  // one job, just now: it waits
    EXPECT_EQ(s.files("spool"), sync ? kBoth : Lines{});
    releaseHeldSpoolFiles(s.run);
    EXPECT_EQ(s.files("spool"), Lines{});
    EXPECT_EQ(s.files("save"), kBoth);
    EXPECT_EQ(s.read("save/A1.D"), kD);
    EXPECT_TRUE(s.run.heldSpoolFiles.empty());
  }
}

// A group that is full or old has its sync started while the jobs go on;
// its spool files go once it is synced (on the sync's thread, so at the
// latest when the next group is ready), and every held file goes when the
// loop ends, with no group left in flight.  A group still being gathered
// keeps its files.
TEST_F(Verdict, AGroupInFlightIsDeletedWhenTheNextIsReadyAndAllAtTheEnd) {
  TestSite s;
  s.run.cfg.spamAction = SpamAction::Save;
  const auto saveJob = [&](const std::string& name) {
    // This Job ends with the lambda while its files may still be held, so what the release needs
    // later must be kept in the run.
    Job j = placeJob(s, name);
    j.SpammerCount = 1;
    Process3(j, s.run);
  };
  // Puts the start of the current group back by twice kHeldTime, which makes it old at once
  // without any waiting.
  const auto makeOld = [&] { s.run.firstHeld -= 2 * kHeldTime; };
  const auto inSpool = [&](const std::string& file) {
    const Lines f = s.files("spool");
    return std::find(f.begin(), f.end(), file) != f.end();
  };
  saveJob("A1");
  makeOld();
  // Whether A1 is still in the spool after this depends on the sync's thread, so only the save
  // folder is checked here.
  releaseHeldSpoolFiles(s.run, true);  // A1's group is being synced
  EXPECT_EQ(s.files("save"), kBoth);
  saveJob("B1");
  releaseHeldSpoolFiles(s.run, true);  // B1's group is new: it keeps its files
  EXPECT_TRUE(inSpool("B1.D") && inSpool("B1.X"));
  makeOld();
  // Handing over B1's group waits for A1's sync to end, which makes the check for A1 certain. B1's
  // own files are not checked, as their sync may or may not be done.
  releaseHeldSpoolFiles(s.run, true);  // A1 is gone, B1's group is being synced
  EXPECT_FALSE(inSpool("A1.D") || inSpool("A1.X"));
  saveJob("C1");
  // Two groups are outstanding: B1's, handed over for syncing, and C1's, still being gathered.
  // Both have to be finished before this call returns.
  releaseHeldSpoolFiles(s.run);  // the end of the loop
  EXPECT_EQ(s.files("spool"), Lines{});
  EXPECT_EQ(s.files("save"), (Lines{"A1.D", "A1.X", "B1.D", "B1.X", "C1.D", "C1.X"}));
  EXPECT_EQ(s.read("save/C1.D"), kD);
  EXPECT_TRUE(s.run.heldSpoolFiles.empty());
  EXPECT_TRUE(s.run.syncingSpoolFiles.empty());
  EXPECT_TRUE(s.console.lines.empty());
}

// A folder that cannot be synced (here: no longer a folder of its own but a
// symbolic link, which is not followed) keeps the group's jobs in the spool,
// each with its line and a failed save, whether the group was in flight or
// synced at the end; the saved files get data of their own.
TEST_F(Verdict, AGroupThatCannotBeSyncedStaysInTheSpool) {
  for (bool inFlight : {true, false}) {
    SCOPED_TRACE(inFlight ? "synced while the jobs go on" : "synced at the end");
    TestSite s;
    s.run.cfg.spamAction = SpamAction::Save;
    Job j = placeJob(s);
    j.SpammerCount = 1;
    Process3(j, s.run);
    // The copies were made while save was a real folder. Putting a link in its place only now lets
    // the saving succeed and the syncing fail.
    fs::rename(s.path("save"), s.path("save.real"));
    fs::create_directory_symlink("save.real", s.path("save"));
    // failureCount takes no run, so failures from other tests may already be in it; what is
    // checked is the difference.
    const long failedBefore = failureCount(Failure::Save);
    if (inFlight) {
      s.run.firstHeld -= 2 * kHeldTime;
      releaseHeldSpoolFiles(s.run, true);
      // The outcome of a sync in flight is told when it is waited for.
      EXPECT_EQ(failureCount(Failure::Save), failedBefore);
    }
    releaseHeldSpoolFiles(s.run);
    const std::string line =
        " Save failed: A1 could not be written to disk in c:\\save, left in c:\\spool\\";
    EXPECT_EQ(s.console.lines, Lines{line});
    EXPECT_TRUE(hasLine(s.logLines(), line));
    // The failure is counted by job, not by file: two files stay behind, but there is one line and
    // the count rises by one.
    EXPECT_EQ(failureCount(Failure::Save), failedBefore + 1);
    EXPECT_EQ(s.files("spool"), kBoth);
    EXPECT_EQ(s.read("spool/A1.D"), kD);
    EXPECT_EQ(s.files("save.real"), kBoth);
    // A link count of 1 means that the spool file shares its data with no other name, so a later
    // write to it cannot change the saved copy.
    for (const char* f : {"spool/A1.X", "spool/A1.D"})
      EXPECT_EQ(fs::hard_link_count(s.path(f)), 1u) << f;
    EXPECT_TRUE(s.run.syncingSpoolFiles.empty());
  }
}

struct SummaryCase {
  std::string what;
  Counters count;
  Lines lines;
};

// Lets a case name only the counters it sets. The others keep the defaults of Counters, which the
// expected lines take to be 0.
Counters counters(std::initializer_list<std::pair<long Counters::*, long>> set) {
  Counters c;
  // field is a pointer to member, so c.*field is that counter inside c: the pair {&C::Total, 3}
  // sets c.Total to 3.
  for (auto [field, value] : set) c.*field = value;
  return c;
}

TEST(RunSummary, OneLineForEachCounterThatCountedThenTheFinishedLine) {
  using C = Counters;
  const std::string fin = " Finished KELVAR deleting spam messages.";
  // The number of senders without a valid return address is what is left of Spam: 7 less 1 old and
  // 2 new gives 4. With 2 spam, 1 old and 1 new it is 0, and the line is dropped, as the others
  // are at 0. The NewsGroup line comes even before the total.
  const std::vector<SummaryCase> cases = {
      {"nothing counted", {}, {fin}},
      {"three clean messages",
       counters({{&C::Total, 3}, {&C::Valid, 3}}),
       {" 3  = total number of messages processed.",
        " 3  = number of individual messages processed.", fin}},
      {"every counter, in order",
       counters({{&C::NewsGroup, 1},
                 {&C::Total, 20},
                 {&C::ListServ, 2},
                 {&C::FileGate, 3},
                 {&C::Bounce, 4},
                 {&C::Valid, 5},
                 {&C::Questionable, 6},
                 {&C::Spam, 7},
                 {&C::OldSender, 1},
                 {&C::NewSender, 2}}),
       {" 1  = total number of NewsGroups not processed.",
        " 20  = total number of messages processed.",
        " 2  = number of ListServ messages processed.",
        " 3  = number of FileGate messages processed.", " 4  = bounce messages processed.",
        " 5  = number of individual messages processed.",
        " 6  = number of questionable messages processed.",
        " 7  = number of spam messages processed.",
        "   1  = number of spam messages from old senders already on spammers list.",
        "   2  = number of spam messages from new senders added to the spammers list.",
        "   4  = number of spam senders without valid return address.", fin}},
      {"every spam sender old or new: no line about return addresses",
       counters({{&C::Total, 2}, {&C::Spam, 2}, {&C::OldSender, 1}, {&C::NewSender, 1}}),
       {" 2  = total number of messages processed.", " 2  = number of spam messages processed.",
        "   1  = number of spam messages from old senders already on spammers list.",
        "   1  = number of spam messages from new senders added to the spammers list.", fin}},
      {"spam without any sender learned",
       counters({{&C::Total, 1}, {&C::Spam, 1}}),
       {" 1  = total number of messages processed.", " 1  = number of spam messages processed.",
        "   1  = number of spam senders without valid return address.", fin}},
  };
  for (const SummaryCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestSite s;
    s.run.count = c.count;
    writeRunSummary(s.run);
    EXPECT_EQ(s.logLines(), c.lines);
    EXPECT_TRUE(s.console.lines.empty());
  }
}

}  // namespace
}  // namespace kelvar
