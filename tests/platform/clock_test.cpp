// The clock's texts, and the system clock's reading of local time.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace kelvar {
namespace {

TEST(Clock, DateTimeAndWeekdayTexts) {
  DateTime t;
  // The weekday is a field of its own, 0 for Sunday to 6 for Saturday. Changing it below while the
  // date stays the same shows that weekdayName reads only this field.
  t.year = 2026, t.month = 3, t.day = 7, t.hour = 9, t.minute = 5, t.second = 3, t.weekday = 6;
  EXPECT_EQ(dateText(t), "03-07-2026");
  EXPECT_EQ(timeText(t), "09:05:03");
  EXPECT_EQ(weekdayName(t), "Sat");
  t.weekday = 0;
  EXPECT_EQ(weekdayName(t), "Sun");
  t.weekday = 1;
  EXPECT_EQ(weekdayName(t), "Mon");
}

TEST(Clock, SystemClockReadsLocalTimeWithFractions) {
  auto clock = makeSystemClock();
  DateTime t = clock->now();
  // 09:05:03 gives 9 * 3600 + 5 * 60 + 3 = 32703, so secondsSinceMidnight must lie from 32703 up
  // to but not including 32704.
  const double whole = t.hour * 3600.0 + t.minute * 60.0 + t.second;
  EXPECT_GE(t.secondsSinceMidnight, whole);
  EXPECT_LT(t.secondsSinceMidnight, whole + 1);
  EXPECT_GE(t.month, 1);
  EXPECT_LE(t.month, 12);
  EXPECT_GE(t.weekday, 0);
  EXPECT_LE(t.weekday, 6);
  std::time_t secs = std::time(nullptr);
  std::tm tm{};
  localtime_r(&secs, &tm);
  EXPECT_EQ(t.year, tm.tm_year + 1900);
}

}  // namespace
}  // namespace kelvar
