// Start-up on a test site: the run log's name, the file it creates and its
// first lines, and the report when it cannot be created.
#include "driver/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_site.h"

namespace kelvar {
namespace {

using testing::TestSite;

TEST(StartUp, RunLogIsNamedForMonthDayHourAndMinute) {
  DateTime t;
  t.month = 3;
  t.day = 7;
  t.hour = 9;
  t.minute = 4;
  t.second = 59;
  EXPECT_EQ(logNameOf(t), "03070904");
}

TEST(StartUp, CreatesTheRunLogWithItsFirstLines) {
  TestSite site;
  site.run.runLog.reset();
  site.write("12221405.LOG", "an older run's log of the same minute\r\n");
  site.clock.t.secondsSinceMidnight += 0.25;  // fractions are kept
  ASSERT_EQ(startUp(site.run), StartUp::Ok);
  EXPECT_EQ(site.run.LogName, "12221405");
  EXPECT_DOUBLE_EQ(site.run.StartTime, 14 * 3600 + 5 * 60 + 9 + 0.25);
  site.run.runLog->flush();
  auto log = testing::splitLines(site.read("12221405.LOG"));
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], makeBanner());
  EXPECT_EQ(log[1], "OPEN #9: 12221405.log for output as #9 - create log file.");
  EXPECT_EQ(log[2], " Start: 12-22-2026 14:05:09");
  EXPECT_FALSE(site.run.Paranoid);
  EXPECT_TRUE(site.console.lines.empty());
}

TEST(StartUp, ARunLogThatCannotBeCreatedIsReported) {
  TestSite site;
  site.run.runLog.reset();
  std::filesystem::create_directory(site.path("12221405.log"));
  EXPECT_EQ(startUp(site.run), StartUp::RunLogFailed);
  EXPECT_FALSE(site.run.runLog);
}

}  // namespace
}  // namespace kelvar
