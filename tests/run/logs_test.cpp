// The cumulative logs: exact records of incoming.log, analyze.log, ip.log,
// mailer.log, message.log and subject.log, and their run-log lines.
#include "run/logs.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "message/header_reader.h"
#include "platform/failures.h"
#include "support/test_site.h"

namespace kelvar {
namespace {

using Lines = std::vector<std::string>;
using testing::TestSite;

Lines fileLines(TestSite& site, const std::string& name) {
  return testing::splitLines(site.read(name));
}

// The constructor opens both cumulative logs, so a test that starts with a Logs object can write
// records at once. A constructor cannot hold an ASSERT, so a failed open is reported and the test
// runs on.
struct Logs {
  TestSite site;
  Logs() { EXPECT_TRUE(openCumulativeLogs(site.run)); }
  std::string head() const { return " ------------------------------- " + site.run.Banner; }
};

// A job as the readers leave it.
Job fullJob(TestSite& site) {
  Job job = site.job("A1");
  job.xLine4 = "sender@remote.example";
  job.xLine5 = "alice@example.org";
  job.To[1] = "alice@example.org";
  // At six characters this address stays out of analyze.log at the default level and appears with
  // its length at the paranoid one; From[2], one character longer, is written at both.
  job.To[2] = "a@b.cd";  // six characters
  job.From[1] = "sender@remote.example";
  job.From[2] = "s@x.org";  // seven
  // The index does not set the order of writing: From[12] goes out first, as Comment, then
  // From[11], as Delivered-To. In the same way Received[0] follows Received[1].
  job.From[11] = "d@x.org";
  job.From[12] = "c@x.org";
  job.Received[1] = "from relay";
  job.Received[0] = "tenth";
  job.Received[11] = "ing-ip: [1.2.3.4]";
  job.Warning = "x";  // one character: never written
  job.Encoder = "7bit";
  job.Content = "text/plain";
  job.Mailer = "foo";
  job.MessageID = "m@x.org";
  job.Subject = "hello";
  job.SubjectLength = 5;
  return job;
}

TEST(CumulativeLogs, OpenAppendsToWhatIsThere) {
  TestSite site;
  // Written without a line end on purpose: \r\n has to go in before the first appended line, or
  // old line and new line would run together as one record.
  site.write("incoming.log", "old line");
  ASSERT_TRUE(openCumulativeLogs(site.run));
  EXPECT_EQ(site.logLines(),
            (Lines{"OPEN #8: incoming.log FOR APPEND AS #8 - log of all incoming messages",
                   "OPEN #6: analyze.log FOR APPEND AS #6 - record contents of header"}));
  site.run.incomingLog->line("new line");
  site.run.incomingLog->flush();
  EXPECT_EQ(site.read("incoming.log"), "old line\r\nnew line\r\n");
  EXPECT_TRUE(site.exists("analyze.log"));
}

TEST(CumulativeLogs, OpenFailsWhenALogCannotBeWritten) {
  TestSite site;
  // A folder of that name cannot be opened for appending. incoming.log can still be opened, so one
  // unusable log out of the two is enough to fail the call.
  std::filesystem::create_directory(site.path("analyze.log"));
  EXPECT_FALSE(openCumulativeLogs(site.run));
}

// Empty fields and the six-character To[2] leave no line at this level. The test does not flush
// before it reads, so writeJobRecords must bring its lines to the files before it returns.
TEST(CumulativeLogs, JobRecordsAtTheDefaultLevel) {
  Logs l;
  Job job = fullJob(l.site);
  writeJobRecords(job, l.site.run);
  EXPECT_EQ(
      fileLines(l.site, "analyze.log"),
      (Lines{l.head(), " message name: A1", " 17  ---recipient: alice@example.org",
             " 17         for  alice@example.org", " 21  ---sender: sender@remote.example",
             " 21          From  sender@remote.example", " 7          From: s@x.org",
             " 7       Comment: c@x.org", " 7  Delivered-To: d@x.org", " 10  Received1: from relay",
             " 5  Received0: tenth", " 17  Received11(Originating-IP): ing-ip: [1.2.3.4]",
             " 4 Content-Transfer-Encoding: 7bit", " 10 Content-Type: text/plain",
             " 3    X-Mailer: foo", " 7  Message-ID: m@x.org", " 5  Subject$: 'hello'"}));
  EXPECT_EQ(fileLines(l.site, "incoming.log"),
            (Lines{" message name: A1  recipient: 'alice@example.org'  sender: "
                   "'sender@remote.example' 5  Subject$: 'hello'."}));
}

TEST(CumulativeLogs, JobRecordsAtTheParanoidLevel) {
  Logs l;
  l.site.setParanoid(true);
  Job job = fullJob(l.site);
  // An emptied Received slot leaves no line even at this level, unlike an empty To or From, which
  // is written with a length of 0.
  job.Received[1].clear();
  writeJobRecords(job, l.site.run);
  const Lines a = fileLines(l.site, "analyze.log");
  EXPECT_EQ(a, (Lines{l.head(),
                      " message name: A1",
                      " 17  ---recipient: alice@example.org",
                      " 17         for  alice@example.org",
                      " 6          To: a@b.cd",
                      " 0  Deliver-To: ",
                      " 0    ????\?-To: ",
                      " 0  Receipt-To: ",
                      " 21  ---sender: sender@remote.example",
                      " 21          From  sender@remote.example",
                      " 7          From: s@x.org",
                      " 0        Sender: ",
                      " 0      Reply-To: ",
                      " 0     Errors-To: ",
                      " 0    other-From: ",
                      " 0   Return-Path: ",
                      " 0   X-BeenThere: ",
                      " 0   X-MDRcpt-To: ",
                      " 0      Comments: ",
                      " 7       Comment: c@x.org",
                      " 7  Delivered-To: d@x.org",
                      " 0 Complaints-To: ",
                      " 0   Unsubscribe: ",
                      " 0        X-Loop: ",
                      " 0  Auto-Forward: ",
                      " 0   X-Sent-From: ",
                      " 0   Complain-To: ",
                      " 5  Received0: tenth",
                      " 17  Received11(Originating-IP): ing-ip: [1.2.3.4]",
                      " 4 Content-Transfer-Encoding: 7bit",
                      " 10 Content-Type: text/plain",
                      " 3    X-Mailer: foo",
                      " 7  Message-ID: m@x.org",
                      " 5  Subject$: 'hello'"}));
}

TEST(CumulativeLogs, AnEmptyJobWritesTheFixedLinesOnly) {
  Logs l;
  Job job = l.site.job("E5");
  // The two logs treat this marker differently: analyze.log prints none with its length, 4, while
  // incoming.log turns to From[1], which is empty here, and prints an empty sender.
  job.xLine4 = "none";
  job.xLine5 = "a@b.org";
  writeJobRecords(job, l.site.run);
  EXPECT_EQ(fileLines(l.site, "analyze.log"),
            (Lines{l.head(), " message name: E5", " 7  ---recipient: a@b.org",
                   " 4  ---sender: none", " 0  Subject$: ''"}));
  EXPECT_EQ(fileLines(l.site, "incoming.log"),
            (Lines{" message name: E5  recipient: 'a@b.org'  sender: '' 0  Subject$: ''."}));
}

TEST(CumulativeLogs, IncomingNamesFrom1ForAnUnusableSender) {
  // For either marker in xLine4 incoming.log names From[1] instead. Each pass has its own Logs, so
  // its incoming.log holds just the one expected line.
  for (const char* marker : {"none", "invalid"}) {
    Logs l;
    Job job = l.site.job("A1");
    job.xLine4 = marker;
    job.xLine5 = "a@b.org";
    job.From[1] = "env@x.org";
    writeJobRecords(job, l.site.run);
    EXPECT_EQ(
        fileLines(l.site, "incoming.log"),
        (Lines{" message name: A1  recipient: 'a@b.org'  sender: 'env@x.org' 0  Subject$: ''."}));
  }
}

struct IpCase {
  std::string line;
  Lines ip;
};

TEST(CumulativeLogs, IpLogTakesOnlyAWellFormedAddress) {
  const std::vector<IpCase> cases = {
      {"received: from a ([10.1.2.3]) by b", {"10.1.2.3"}},
      {"received: from a (b [1.2.3.4] [5.6.7.8])", {"1.2.3.4"}},
      {"received: from a (b)", {}},
      {"received: from a []", {}},
      {"received: from a ] x [1.2", {}},
      {"received: from a [1.2.3.4", {}},
      {"x-originating-ip: [192.0.2.7]", {"192.0.2.7"}},
  };
  for (const IpCase& c : cases) {
    SCOPED_TRACE(c.line);
    TestSite site;
    Job job = site.job();
    std::string line = c.line;
    FoundFrom(job, site.run, line);
    // The address is held in memory until this call, so ip.log must not be checked before it.
    appendHeldJobLines(site.run);
    EXPECT_EQ(fileLines(site, "ip.log"), c.ip);
  }
}

// Three records give nine run-log lines: each has its own OPEN, value and CLOSE line, even though
// both mailer lines are held and then appended by the same call.
TEST(CumulativeLogs, IpAndMailerRecordsWithTheirParanoidLines) {
  TestSite site;
  site.setParanoid(true);
  recordIP(site.run, "10.0.0.1");
  recordMailer(site.run, "foo 1.0");
  // An empty name is recorded too: it adds a bare \r\n to mailer.log and shows as '' in the run
  // log.
  recordMailer(site.run, "");
  appendHeldJobLines(site.run);
  EXPECT_EQ(site.read("ip.log"), "10.0.0.1\r\n");
  EXPECT_EQ(site.read("mailer.log"), "foo 1.0\r\n\r\n");
  EXPECT_EQ(
      site.logLines(),
      (Lines{"OPEN #5: ip.log FOR APPEND AS #5 - record IP address", " IP address: 10.0.0.1",
             "CLOSE #5: ip.log FOR APPEND AS #5 - record IP address",
             "OPEN #5: mailer.log FOR APPEND AS #5 - record Mailer programs.", " Mailer: 'foo 1.0'",
             "CLOSE #5: mailer.log FOR APPEND AS #5 - record Mailer programs.",
             "OPEN #5: mailer.log FOR APPEND AS #5 - record Mailer programs.", " Mailer: ''",
             "CLOSE #5: mailer.log FOR APPEND AS #5 - record Mailer programs."}));
}

// A job's ip.log lines are appended in one write.  When the disk (here a
// file size limit) refuses it, the file ends as if each line had been
// appended as it came: the lines that fit stay, in order, whole, and the
// same failures are counted.
TEST(CumulativeLogs, HeldIpLinesMeetAFullDiskAsLineByLine) {
  struct Case {
    const char* what;
    std::string before;
    long limit;
  };
  const Lines ips = {"10.20.30.40", "10.20.30.41", "1.2.3.4"};
  // With its \r\n each of the first two addresses takes 13 bytes and the third 9. After the 5
  // bytes of old\r\n, a limit of 8 leaves 3 and nothing fits; 5 + 13 + 5 takes the first and
  // leaves too little for the others; 5 + 13 + 9 refuses the second but takes the third. In the
  // last row 2 bytes go to the line end that old lacks, and again just the first address fits.
  const std::vector<Case> cases = {
      {"room for all", "old\r\n", 4096},
      {"room for none", "old\r\n", 8},
      {"room for the first", "old\r\n", 5 + 13 + 5},
      {"room for the first and the short third", "old\r\n", 5 + 13 + 9},
      {"after a line without its end", "old", 3 + 2 + 13 + 5},
  };
  ::signal(SIGXFSZ, SIG_IGN);
  // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the test
  // process. The limit holds for the whole process, so its old value is kept here and put back
  // after each run.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct Outcome {
      std::string file;
      long writes, full;
    };
    // Runs one case on a new site. With held false each address is appended before the next is
    // recorded, which sets the standard; with held true all three wait for the append after the
    // loop.
    auto run = [&](bool held) {
      TestSite site;
      site.write("ip.log", c.before);
      resetFailures();
      struct rlimit lim = saved;
      // Just the soft limit goes down. The hard limit keeps its value, so the process can raise
      // the soft one again without special rights.
      lim.rlim_cur = static_cast<rlim_t>(c.limit);
      EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
      for (const std::string& ip : ips) {
        recordIP(site.run, ip);
        if (!held) appendHeldJobLines(site.run);
      }
      appendHeldJobLines(site.run);
      EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
      Outcome o{site.read("ip.log"), failureCount(Failure::Write), failureCount(Failure::DiskFull)};
      resetFailures();
      return o;
    };
    const Outcome lineByLine = run(false), held = run(true);
    EXPECT_EQ(held.file, lineByLine.file);
    EXPECT_EQ(held.writes, lineByLine.writes);
    EXPECT_EQ(held.full, lineByLine.full);
    // A refused line leaves no part of itself behind: the file is as it was or ends with a whole
    // line.
    EXPECT_TRUE(held.file == c.before || held.file.ends_with("\r\n")) << held.file;
  }
  ::signal(SIGXFSZ, SIG_DFL);
}

// The held lines reach the file when the header has been read, before the
// job's analyze.log and incoming.log records, and a log that stands as a
// link is not followed: each line counts as a failed append, as it did
// when each line was appended on its own.
TEST(CumulativeLogs, HeldLinesReachTheirLogsWithTheJobRecords) {
  Logs logs;
  TestSite& site = logs.site;
  Job job = fullJob(site);
  recordIP(site.run, "10.0.0.1");
  recordIP(site.run, "10.0.0.2");
  recordMailer(site.run, "foo");
  EXPECT_EQ(site.read("ip.log"), "");
  // writeJobRecords appends the held lines itself, so no appendHeldJobLines call comes before it.
  writeJobRecords(job, site.run);
  EXPECT_EQ(site.read("ip.log"), "10.0.0.1\r\n10.0.0.2\r\n");
  EXPECT_EQ(site.read("mailer.log"), "foo\r\n");

  site.write("elsewhere.log", "outside\r\n");
  std::filesystem::remove(site.path("ip.log"));
  std::filesystem::create_symlink(site.path("elsewhere.log"), site.path("ip.log"));
  // Cleared after the setup, so the 2 failures expected below are the two addresses meant for the
  // link; the job's own records still go out and add none.
  resetFailures();
  recordIP(site.run, "10.0.0.3");
  recordIP(site.run, "10.0.0.4");
  writeJobRecords(job, site.run);
  EXPECT_EQ(site.read("elsewhere.log"), "outside\r\n");
  EXPECT_EQ(failureCount(Failure::Write), 2);
  resetFailures();
}

// A log kept open between records meets every change another program
// makes to it as a log opened for each record does: a line of theirs
// without its end, the file rewritten in place to the length our last line
// ended at, replaced, removed, a link in its place (never followed), a file
// in capitals.
TEST(CumulativeLogs, AKeptLogMeetsEveryOutsideChangeAsBefore) {
  TestSite site;
  site.write("elsewhere.log", "outside\r\n");
  // Held lines and single lines go the same way.
  bool held = false;
  auto record = [&](const std::string& line) {
    // Flips on each call: m0 takes the held path, m1 goes through appendLogLine, m2 is held again,
    // and so on to m7. Both paths thus have to notice outside changes to the same log.
    held = !held;
    if (!held) return appendLogLine(site.run, "mailer.log", line);
    recordMailer(site.run, line);
    appendHeldJobLines(site.run);
  };
  auto inPlace = [&](const std::string& text) {
    std::fstream f(site.path("mailer.log"), std::ios::in | std::ios::out | std::ios::binary);
    f << text;
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    const char* file;  // the log as the step's record leaves it
    std::string want;
  };
  // Each step starts from the log that the one before left. In the third the new text has 4 + 4 +
  // 8 + 4 = 20 bytes, exactly as many as the text it overwrites, so the size cannot show the
  // change; the end of the file has to be looked at to see that m3 needs a \r\n before it.
  const std::vector<Step> steps = {
      {"nothing", [] {}, "mailer.log", "m0\r\nm1\r\n"},
      {"a line without its end", [&] {
         std::ofstream(site.path("mailer.log"), std::ios::app | std::ios::binary) << "theirs";
       }, "mailer.log", "m0\r\nm1\r\ntheirs\r\nm2\r\n"},
      {"rewritten in place, no line end", [&] { inPlace("m0\r\nm1\r\ntheirs\r\nm2zz"); },
       "mailer.log", "m0\r\nm1\r\ntheirs\r\nm2zz\r\nm3\r\n"},
      {"replaced", [&] {
         site.write("new.tmp", "new\r\n");
         // The rename puts another file under the name, while a handle opened earlier still refers
         // to the old one; m4 has to land in the new file.
         std::filesystem::rename(site.path("new.tmp"), site.path("mailer.log"));
       }, "mailer.log", "new\r\nm4\r\n"},
      {"removed", [&] { std::filesystem::remove(site.path("mailer.log")); }, "mailer.log",
       "m5\r\n"},
      {"a link", [&] {
         std::filesystem::remove(site.path("mailer.log"));
         std::filesystem::create_symlink(site.path("elsewhere.log"), site.path("mailer.log"));
       }, "elsewhere.log", "outside\r\n"},
      {"a file in capitals", [&] {
         // This removes the link and not its target. MAILER.LOG then has to be taken as the log,
         // with no second file made in small letters.
         std::filesystem::remove(site.path("mailer.log"));
         site.write("MAILER.LOG", "caps\r\n");
       }, "MAILER.LOG", "caps\r\nm7\r\n"},
  };
  record("m0");
  // m0 is already used, so the number of each line is the place of its step in the list. The link
  // step records m6, which is lost and counted as the one failure.
  int n = 1;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    resetFailures();
    record("m" + std::to_string(n++));
    EXPECT_EQ(site.read(step.file), step.want);
    EXPECT_EQ(failureCount(Failure::Write), std::string(step.file) == "elsewhere.log" ? 1 : 0);
  }
  resetFailures();
}

TEST(CumulativeLogs, AnXMailerLineReachesMailerLog) {
  TestSite site;
  // All three lines share one job, because what it has found so far decides the outcome: the empty
  // name is logged and does not block bulk 2.0, but after a real name the later line adds nothing.
  Job job = site.job();
  for (std::string line : {"x-mailer: ", "X-Mailer: Bulk 2.0", "x-mailer: later"}) {
    // FoundFrom gets the line already in lower case, which is why the log holds bulk 2.0.
    lowerInPlace(line);
    FoundFrom(job, site.run, line);
  }
  appendHeldJobLines(site.run);
  EXPECT_EQ(site.read("mailer.log"), "\r\nbulk 2.0\r\n");
}

TEST(CumulativeLogs, MessageLogHoldsAHeadingAndEachLineWithItsNumberAndLength) {
  TestSite site;
  site.setParanoid(true);
  Job job = site.job("A1");
  auto log = openMessageLog(job, site.run);
  ASSERT_TRUE(log);
  // The 12 is passed in, while 16 is the length of the text: 5 + 1 + 2 + 1 for "write to " and 7
  // for the address.
  messageLogLine(*log, 12, "write to x@y.org");
  // The move hands the log over to be closed, so it must not be used after this line.
  closeMessageLog(site.run, std::move(log));
  EXPECT_EQ(fileLines(site, "message.log"),
            (Lines{"-------------------- 12-22-2026 14:05:09 A1.d --------------------",
                   "line number - line length - line", " 12 ' 16 'write to x@y.org"}));
  EXPECT_EQ(
      site.logLines(),
      (Lines{"OPEN #3: message.log FOR APPEND AS #3 - write lines from message body with @",
             "CLOSE #3: message.log FOR APPEND AS #3 - write lines from message body with @"}));
}

TEST(CumulativeLogs, SummaryLineAndClosing) {
  Logs l;
  l.site.setParanoid(true);
  Counters& c = l.site.run.count;
  // The parts add up to the total, 2 + 1 + 3 + 1 = 7. Questionable is the one printed as unknown.
  c.Total = 7;
  c.Valid = 2;
  c.Questionable = 1;
  c.Spam = 3;
  c.ListServ = 1;
  c.FileGate = 0;
  c.Bounce = 0;
  writeIncomingSummaryAndClose(l.site.run);
  EXPECT_EQ(fileLines(l.site, "incoming.log"),
            (Lines{"  12-22-2026 14:05:09   7 total 2 valid 1 unknown 3 spam 1 ListServ 0 FileGate "
                   "0 Bounces"}));
  const Lines log = l.site.logLines();
  // Only the end of the run log is compared, so the opening lines do not matter here. The
  // analyze2.log line belongs to the paranoid level.
  EXPECT_EQ(Lines(log.end() - 3, log.end()),
            (Lines{"CLOSE #8: incoming.log FOR APPEND AS #8",
                   "CLOSE #6: analyze.log FOR APPEND AS #6", "CLOSE #7: analyze2.log"}));
  EXPECT_FALSE(l.site.run.incomingLog);
  EXPECT_FALSE(l.site.run.analyzeLog);
}

TEST(CumulativeLogs, NoSummaryWithoutAJobAndNoAnalyze2LineBelowParanoid) {
  Logs l;
  // The counters are untouched, so no summary is written, yet both logs are still closed.
  writeIncomingSummaryAndClose(l.site.run);
  EXPECT_EQ(l.site.read("incoming.log"), "");
  const Lines log = l.site.logLines();
  EXPECT_EQ(Lines(log.end() - 2, log.end()), (Lines{"CLOSE #8: incoming.log FOR APPEND AS #8",
                                                    "CLOSE #6: analyze.log FOR APPEND AS #6"}));
}

// --- subject.log ---

Job spamJob(TestSite& site, const std::string& subject) {
  Job job = site.job("A1");
  job.Subject = subject;
  job.SubjectLength = static_cast<long>(subject.size());
  return job;
}

TEST(SubjectLog, WithoutAFileTheSubjectIsNewAndWriteSubjectCreatesIt) {
  TestSite site;
  Job job = spamJob(site, "make money fast");
  SubjectLog(job, site.run);
  // No means looked up and not found, and a missing file counts as that. WriteSubject then appends
  // the subject and sets the mark back to Missing.
  EXPECT_EQ(job.SubjectSeen, SubjectOnLog::No);
  WriteSubject(job, site.run);
  EXPECT_EQ(job.SubjectSeen, SubjectOnLog::Missing);
  EXPECT_EQ(site.read("subject.log"), "make money fast\r\n");
  EXPECT_EQ(site.logLines(),
            (Lines{" SubjectLogFile is missing: subject.log therefore, this is a new subject line.",
                   " adding to 'subject.log' Subject$:  make money fast"}));
}

TEST(SubjectLog, TheSecondArrivalIsFound) {
  TestSite site;
  site.write("subject.log", "older one\r\n");
  Job first = spamJob(site, "make money fast");
  SubjectLog(first, site.run);
  EXPECT_EQ(first.SubjectSeen, SubjectOnLog::No);
  WriteSubject(first, site.run);

  Job second = spamJob(site, "make money fast");
  SubjectLog(second, site.run);
  EXPECT_EQ(second.SubjectSeen, SubjectOnLog::Yes);
  EXPECT_EQ(second.ProblemCount, 1);
  EXPECT_EQ(second.SubjectLogLine, 2);
  writeSubjectAlreadyOnList(second, site.run);
  const Lines log = site.logLines();
  EXPECT_EQ(Lines(log.end() - 2, log.end()),
            (Lines{"   2 OldSubject$:' 15 'OldSubject$: = NewSubject$: 'make money fast'",
                   " 2 NewSubject$ already on list:  make money fast"}));
  // Looked up once per job.
  SubjectLog(second, site.run);
  EXPECT_EQ(second.ProblemCount, 1);
}

TEST(SubjectLog, FindsASubjectLoggedInCapitals) {
  TestSite site;
  // Mixed case and a bare \n, against a subject in lower case: neither difference keeps the two
  // from matching.
  site.write("subject.log", "Make Money FAST\n");
  Job job = spamJob(site, "make money fast");
  SubjectLog(job, site.run);
  EXPECT_EQ(job.SubjectSeen, SubjectOnLog::Yes);
  EXPECT_EQ(job.SubjectLogLine, 1);
}

TEST(SubjectLog, AnEmptyLineEndsTheList) {
  TestSite site;
  site.setParanoid(true);
  site.write("subject.log", "one\r\n\r\nmake money fast\r\n");
  Job job = spamJob(site, "make money fast");
  SubjectLog(job, site.run);
  EXPECT_EQ(job.SubjectSeen, SubjectOnLog::No);
  EXPECT_EQ(job.ProblemCount, 0);
  const Lines log = site.logLines();
  EXPECT_EQ(Lines(log.end() - 2, log.end()),
            (Lines{"CLOSE #5: subject.log FOR INPUT AS #5 - subject line",
                   " Problem with subject.log."}));
  // So the subject is appended again, and still not found the next time.
  WriteSubject(job, site.run);
  Job again = spamJob(site, "make money fast");
  SubjectLog(again, site.run);
  EXPECT_EQ(again.SubjectSeen, SubjectOnLog::No);
}

TEST(SubjectLog, AnEmptySubjectIsNotLookedUp) {
  TestSite site;
  site.write("subject.log", "x\r\n");
  Job job = spamJob(site, "");
  SubjectLog(job, site.run);
  EXPECT_EQ(job.SubjectSeen, SubjectOnLog::Missing);
  EXPECT_EQ(site.logLines(), (Lines{" No subject. Skip test subject line."}));
}

TEST(SubjectLog, SeesTheFileAsItIsNow) {
  TestSite site;
  site.write("subject.log", "first\r\n");
  // All three jobs carry the same subject and just the file changes between them, so a result kept
  // from an earlier lookup would give a wrong answer.
  Job a = spamJob(site, "second");
  SubjectLog(a, site.run);
  EXPECT_EQ(a.SubjectSeen, SubjectOnLog::No);
  // Changed behind our back: the next lookup reads the new content.
  site.write("subject.log", "zero\r\nsecond\r\n");
  Job b = spamJob(site, "second");
  SubjectLog(b, site.run);
  EXPECT_EQ(b.SubjectSeen, SubjectOnLog::Yes);
  EXPECT_EQ(b.SubjectLogLine, 2);
  std::filesystem::remove(site.path("subject.log"));
  Job c = spamJob(site, "second");
  SubjectLog(c, site.run);
  EXPECT_EQ(c.SubjectSeen, SubjectOnLog::No);
}

TEST(SubjectLog, ParanoidLinesOfALookupToTheEnd) {
  TestSite site;
  site.setParanoid(true);
  site.write("subject.log", "other\r\n");
  Job job = spamJob(site, "hello");
  SubjectLog(job, site.run);
  // The file is opened twice, first to check it for invalid lines and then to compare subjects.
  // The 5 is the length of hello.
  EXPECT_EQ(site.logLines(),
            (Lines{"SubjectLog: (complete) subject line testing.",
                   " Compare complete NewSubject to complete OldSubject (in log file): ' 5 hello'",
                   "OPEN #5: subject.log FOR INPUT AS #5 - testing subject line.",
                   " subject.log does exists.  Now testing for invalid lines in file.",
                   "CLOSE #5: subject.log FOR INPUT AS #5 - testing subject line.",
                   "OPEN #5: subject.log FOR INPUT AS #5. - subject line",
                   "CLOSE #5: subject.log FOR INPUT AS #5 - testing subject line.",
                   " SubjectLog: Finished testing subject line and subject file."}));
}

}  // namespace
}  // namespace kelvar
