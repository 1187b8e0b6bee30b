// The end of a run on a test site: the end-of-run lines, the listings it
// deletes, and the elapsed time in its four forms.
#include "driver/end_of_run.h"

#include <gtest/gtest.h>

#include "support/test_site.h"

namespace kelvar {
namespace {

using testing::TestSite;

TEST(TotalRunningTime, FourFormsWithRoundedSeconds) {
  struct Case {
    double seconds;
    std::string text;
  };
  const std::string t = " Total running time: ";
  for (const Case& c : std::vector<Case>{
           {0, t + " 0  seconds."},
           {0.4, t + " 0  seconds."},
           {2.5, t + " 2  seconds."},  // a half goes to the even neighbour
           {3.5, t + " 4  seconds."},
           {59.4, t + " 59  seconds."},
           {59.5, t + " 60  seconds."},  // less than a minute: the seconds form
           {59.7, t + " 60  seconds."},
           {60.0, t + " 1  minutes. 0  seconds."},
           {119.4, t + " 1  minutes. 59  seconds."},
           {119.7, t + " 2  minutes. 0  seconds."},
           {125.4, t + " 2  minutes. 5  seconds."},
           {3599.6, t + " 1  hours 0  minutes. 0  seconds."},
           {3725, t + " 1  hours 2  minutes. 5  seconds."},
           {86399, t + " 23  hours 59  minutes. 59  seconds."},
           {86400, t + " 1 Days 0  hours 0  minutes. 0  seconds."},
           {2 * 86400 + 3 * 3600 + 4 * 60 + 5, t + " 2 Days 3  hours 4  minutes. 5  seconds."},
       }) {
    EXPECT_EQ(totalRunningTime(c.seconds), c.text) << c.seconds;
  }
}

TEST(ElapsedSeconds, MidnightAddsADay) {
  EXPECT_DOUBLE_EQ(elapsedSeconds(100, 150.5), 50.5);
  EXPECT_DOUBLE_EQ(elapsedSeconds(86390, 5), 15);
  EXPECT_DOUBLE_EQ(elapsedSeconds(86399.5, 0.25), 0.75);
  EXPECT_DOUBLE_EQ(elapsedSeconds(500, 500), 0);
}

class EndOfRun : public ::testing::Test {
 protected:
  TestSite site;
  void SetUp() override {
    site.run.LogName = "12221405";
    site.run.StartTime = 14 * 3600 + 5 * 60 + 9;
    site.write("spool/x1files.txt", "listing\r\n");
    site.write("spool/X2FILES.TXT", "list\r\n");
    site.write("DAY.TXT", "Tue\r\n");
  }
  std::vector<std::string> end() {
    std::vector<std::string> before = site.logLines();
    endOfRun(site.run);
    std::vector<std::string> all = testing::splitLines(site.read("run.log"));
    return std::vector<std::string>(all.begin() + before.size(), all.end());
  }
};

TEST_F(EndOfRun, DeletesTheListingsAndClosesTheRunLog) {
  site.clock.set(14, 7, 14);
  site.clock.t.secondsSinceMidnight += 0.4;
  auto log = end();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log.front(), " ---------- 12-22-2026 14:07:14 ------------------------------");
  EXPECT_EQ(log[log.size() - 2],
            " End: 12-22-2026 14:07:14 Total running time:  2  minutes. 5  seconds.");
  EXPECT_EQ(log.back(), "CLOSE #9: 12221405.log for output as #9 - create log file.");
  EXPECT_EQ(site.console.lines.back(), log[log.size() - 2]);
  EXPECT_FALSE(site.exists("spool/x1files.txt"));
  EXPECT_FALSE(site.exists("spool/X2FILES.TXT"));
  EXPECT_FALSE(site.exists("DAY.TXT"));
  EXPECT_FALSE(site.run.runLog);
}

TEST_F(EndOfRun, ParanoidNamesTheListingFiles) {
  site.setParanoid(true);
  auto log = end();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "CLOSE #1: c:\\spool\\x2files.txt for input as #1");
  EXPECT_EQ(log[1], " del c:\\spool\\x1files.txt");
  EXPECT_EQ(log[2], " del c:\\spool\\x2files.txt");
  EXPECT_EQ(log[3].rfind(" ---------- ", 0), 0u);
}

TEST_F(EndOfRun, ARunAcrossMidnight) {
  site.run.StartTime = 23 * 3600 + 59 * 60 + 50;
  site.clock.set(0, 0, 5);
  auto log = end();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], " End: 12-22-2026 00:00:05 Total running time:  15  seconds.");
}

}  // namespace
}  // namespace kelvar
