// NAME
//   clock.cpp - the system clock (local time) and the date and time texts
#include "platform/clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <time.h>
#include <thread>

namespace kelvar {

std::string dateText(const DateTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.month % 100, t.day % 100, t.year % 10000);
  return buf;
}

void putTimeText(const DateTime& t, char* out) {
  // Written for every body line's progress line: no printf here.
  auto two = [](int v, char* at) {
    v = ((v % 100) + 100) % 100;
    at[0] = static_cast<char>('0' + v / 10);
    at[1] = static_cast<char>('0' + v % 10);
  };
  two(t.hour, out);
  out[2] = ':';
  two(t.minute, out + 3);
  out[5] = ':';
  two(t.second, out + 6);
}

std::string timeText(const DateTime& t) {
  char buf[kTimeTextSize];
  putTimeText(t, buf);
  return std::string(buf, sizeof buf);
}

std::string weekdayName(const DateTime& t) {
  static const char* names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  return names[((t.weekday % 7) + 7) % 7];
}

namespace {
class SystemClock : public Clock {
 public:
  DateTime now() override {
    // The body scan asks for every line: the local time of a second is
    // worked out once, and each reading adds only its fraction.
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    if (ts.tv_sec != lastSecs_) second(ts.tv_sec);
    DateTime t = last_;
    double frac = static_cast<double>(ts.tv_nsec) / 1e9;
    if (frac < 0) frac = 0;
    t.secondsSinceMidnight = lastWhole_ + frac;
    return t;
  }
  void sleep(double seconds) override {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }

 private:
  void second(std::time_t secs) {
    std::tm tm{};
    localtime_r(&secs, &tm);
    lastSecs_ = secs;
    DateTime& t = last_;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    t.weekday = tm.tm_wday;
    lastWhole_ = t.hour * 3600.0 + t.minute * 60.0 + t.second;
  }
  std::time_t lastSecs_ = -1;
  DateTime last_;
  double lastWhole_ = 0;
};
}  // namespace

std::unique_ptr<Clock> makeSystemClock() { return std::make_unique<SystemClock>(); }

}  // namespace kelvar
