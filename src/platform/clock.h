// NAME
//   clock.h - the time of day, as the stages read it
// SUMMARY
//   Local time throughout.  The binary uses the system clock; tests inject a
//   fixed or stepping clock so that no test ever sleeps.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace kelvar {

struct DateTime {
  int year = 2000, month = 1, day = 1;  // month 1-12
  int hour = 0, minute = 0, second = 0;
  int weekday = 6;                  // 0 = Sunday ... 6 = Saturday
  double secondsSinceMidnight = 0;  // with fractions
};

// "MM-DD-YYYY" and "HH:MM:SS".
std::string dateText(const DateTime& t);
std::string timeText(const DateTime& t);
// timeText(t) into out[0] to out[7].
inline constexpr std::size_t kTimeTextSize = 8;
void putTimeText(const DateTime& t, char* out);
// "Sun" ... "Sat".
std::string weekdayName(const DateTime& t);

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime now() = 0;
  // The waits between bounce messages; a test clock just moves on.
  virtual void sleep(double seconds) = 0;
};

std::unique_ptr<Clock> makeSystemClock();

}  // namespace kelvar
