// Process1: the job list, the work copies, and every listed job taken down
// its road in list order.
#include "driver/job_loop.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "message/x_file.h"
#include "platform/failures.h"
#include "support/line_checks.h"
#include "support/test_site.h"

namespace kelvar {
namespace {

using Lines = std::vector<std::string>;
using testing::countLine;
using testing::expectInOrder;
using testing::TestSite;

const std::string kStandardX =
    "U uucp remote\nF D.remoteA1\nI D.remoteA1\nR s@remote.example\nC rmail alice@example.org\n";
const std::string kSursumX =
    "# sursum\nU uucp node1\nZ\nF D.node1D4\nI D.node1D4\nC rmail alice@example.org\n";
const std::string kD = "From s@remote.example Mon Dec 22 10:00:00 2026\nSubject: hi\n\nbody\n";

TEST(JobLoop, ListsCopiesAndTakesTheJobsInOrder) {
  TestSite site;
  site.write("spool/D4.X", kSursumX);
  site.write("spool/D4.D", kD);
  site.write("spool/A1.X", kStandardX);
  site.write("spool/A1.D", kD);
  site.write("spool/B2.X", kStandardX);  // its D. file is missing
  site.write("spool/C3.X", "U news remote\nC rnews\n");
  site.write("spool/C3.D", "#! rnews 10\n");
  site.write("spool/E5.D", kD);                   // no X. file: no job
  site.write("spool/toolongname.x", kStandardX);  // not an 8.3 name: invisible

  Process1(site.run);

  EXPECT_EQ(site.read("spool/x2files.txt"), "A1\r\nB2\r\nC3\r\nD4\r\n");
  EXPECT_FALSE(site.exists("work/toolongname.x"));
  EXPECT_TRUE(site.run.jobList);  // the end of the run closes it
  const Lines log = site.logLines();
  expectInOrder(
      log,
      {" Looking for files to processes.", " dir c:\\spool\\*.x > c:\\spool\\x1files.txt",
       " Finished reading/creating xFiles (list of file names).", " c:\\work\\A1.d exists.",
       " Start reading new message: A1", "UUCP format used: 'uunet'",
       " log incoming message to incoming.log", " c:\\work\\B2.d is missing.",
       " Missing! c:\\work\\B2.d is missing.", " c:\\work\\C3.d exists.",
       " Start reading new message: C3",
       " NewsGroup! C3 is a newsgroup, therefore, this will not be processed.",
       " c:\\work\\D4.d exists.", " Start reading new message: D4", "UUCP format used: 'sursum'",
       " No sender address on xLine4$.", " log incoming message to incoming.log"});
  EXPECT_EQ(countLine(log, "UUCP format used: 'uunet'"), 2);  // A1 and C3
  EXPECT_EQ(site.run.count.NewsGroup, 1);
  EXPECT_EQ(site.run.count.Total, 2);
  // The news job and the one without its D. file stay in the spool.
  EXPECT_TRUE(site.exists("spool/C3.X"));
  EXPECT_TRUE(site.exists("spool/B2.X"));
  // The work copies were converted, the originals are as they came.
  EXPECT_EQ(site.read("spool/C3.X"), "U news remote\nC rnews\n");
  // A copy that no job takes is gone when the loop ends: the work folder is
  // empty after the run, and the spool keeps the file as it came.
  EXPECT_FALSE(site.exists("work/E5.D"));
  EXPECT_TRUE(std::filesystem::is_empty(site.path("work")));
  EXPECT_EQ(site.read("spool/E5.D"), kD);
}

TEST(JobLoop, ReadXFindsTheWorkCopiesInDosForm) {
  TestSite site;
  site.setParanoid(true);
  site.write("spool/A1.X", kStandardX);
  site.write("spool/A1.D", kD);
  Process1(site.run);
  // The conversion lines stand as ever, and the job is read and cleaned up.
  expectInOrder(site.logLines(),
                {" copy c:\\spool\\*.? c:\\work", " unix2dos.com c:\\work\\A1.x",
                 " unix2dos.com c:\\work\\A1.d", " Start reading new message: A1"});
  EXPECT_EQ(site.run.count.Total, 1);
  EXPECT_FALSE(site.exists("work/A1.D"));
  EXPECT_FALSE(site.exists("work/A1.X"));
}

TEST(JobLoop, NamesInEveryShapeAndCase) {
  TestSite site;
  for (const char* n : {"abcdefgh", "A", "x-1_2", "Mixed9"}) {
    site.write(std::string("spool/") + n + ".x", kStandardX);
    site.write(std::string("spool/") + n + ".d", kD);
  }
  Process1(site.run);
  EXPECT_EQ(site.read("spool/x2files.txt"), "A\r\nABCDEFGH\r\nMIXED9\r\nX-1_2\r\n");
  EXPECT_EQ(site.run.count.Total, 4);
  expectInOrder(site.logLines(), {" c:\\work\\A.d exists.", " c:\\work\\ABCDEFGH.d exists.",
                                  " c:\\work\\MIXED9.d exists.", " c:\\work\\X-1_2.d exists."});
}

TEST(JobLoop, AnEmptySpool) {
  TestSite site;
  Process1(site.run);
  EXPECT_EQ(site.read("spool/x2files.txt"), "");
  EXPECT_EQ(site.run.count.Total, 0);
  EXPECT_EQ(site.logLines(), (Lines{" Looking for files to processes.",
                                    " dir c:\\spool\\*.x > c:\\spool\\x1files.txt",
                                    " Finished reading/creating xFiles (list of file names)."}));
  EXPECT_EQ(site.console.lines, (Lines{" Finished reading/creating xFiles (list of file names)."}));
}

TEST(JobLoop, ParanoidLinesBeforeTheFirstJob) {
  TestSite site;
  site.setParanoid(true);
  Process1(site.run);
  EXPECT_EQ(
      site.logLines(),
      (Lines{"Process1: create file of list of *.X files in directory.",
             " Looking for files to processes.", " dir c:\\spool\\*.x > c:\\spool\\x1files.txt",
             "OPEN #1: c:\\spool\\x1files.txt for input as #1 - create raw listing of directory.",
             "OPEN #2: c:\\spool\\x2files.txt for output as #2 - listing of xFiles in directory "
             "(garbage removed)",
             " Finished reading/creating xFiles (list of file names).",
             "CLOSE #2: c:\\spool\\x2files.txt for output as #2",
             "CLOSE #1: c:\\spool\\x1files.txt for input as #1",
             "OPEN #1: c:\\spool\\x2files.txt for input as #1 - read listing of .X files in "
             "directory.",
             " copy c:\\spool\\*.? c:\\work"}));
}

// A screen that fails while a job is judged: at B2's From2Test line it is
// out of memory, at C3's a stage throws.
class FailingConsole : public testing::FakeConsole {
 public:
  void line(std::string_view text) override {
    FakeConsole::line(text);
    if (text.find("From2Test: B2 ") != std::string_view::npos) throw std::bad_alloc();
    if (text.find("From2Test: C3 ") != std::string_view::npos)
      throw std::runtime_error("a stage gave up");
  }
};

TEST(JobLoop, AJobMetByAnInternalErrorStaysInTheSpoolAndTheRunGoesOn) {
  TestSite site;
  FailingConsole console;
  site.run.console = &console;
  resetFailures();
  for (const char* n : {"A1", "B2", "C3", "D4"}) {
    site.write(std::string("spool/") + n + ".X", kStandardX);
    site.write(std::string("spool/") + n + ".D", kD);
  }
  Process1(site.run);

  const Lines log = site.logLines();
  const std::string outOfMemory =
      " c:\\spool\\B2 met an internal error (out of memory): not screened, left in c:\\spool\\";
  const std::string gaveUp =
      " c:\\spool\\C3 met an internal error (a stage gave up): not screened, left in c:\\spool\\";
  EXPECT_EQ(countLine(log, outOfMemory), 1);
  EXPECT_EQ(countLine(log, gaveUp), 1);
  expectInOrder(log, {" Start reading new message: A1", " Start reading new message: B2",
                      outOfMemory, " Start reading new message: C3", gaveUp,
                      " Start reading new message: D4"});
  EXPECT_EQ(countLine(console.lines, outOfMemory), 1);  // the screen shows it too
  // Both are where they came, as they came; the jobs around them were judged.
  for (const char* n : {"B2", "C3"}) {
    EXPECT_EQ(site.read(std::string("spool/") + n + ".X"), kStandardX) << n;
    EXPECT_EQ(site.read(std::string("spool/") + n + ".D"), kD) << n;
  }
  EXPECT_EQ(site.run.count.Total, 2);
  EXPECT_TRUE(std::filesystem::is_empty(site.path("work")));
  EXPECT_EQ(failureCount(Failure::InternalError), 2);
  const std::string verdicts = site.read("verdict.log");
  for (const char* n : {"\tB2\tunjudged\t", "\tC3\tunjudged\t", "\tA1\tspam\t", "\tD4\tspam\t"})
    EXPECT_NE(verdicts.find(n), std::string::npos) << n;
  resetFailures();
}

}  // namespace
}  // namespace kelvar
