// NAME
//   end_of_run.cpp - listing files, footer, summaries, elapsed time, CLOSE #9
#include "driver/end_of_run.h"

#include <cmath>

#include "run/logs.h"
#include "verdict/verdict.h"

namespace kelvar {

double elapsedSeconds(double start, double now) {
  double d = now - start;
  if (d < 0) d += 24.0 * 3600.0;
  return d;
}

std::string totalRunningTime(double seconds) {
  // The seconds are rounded before they are carried into minutes, hours and
  // days, so a remainder such as 59.7 seconds after whole minutes becomes a
  // whole minute, and never a negative count of seconds.  A run of less than
  // a minute keeps the seconds form, even when it rounds to 60.
  const std::string t = " Total running time: ";
  double s = roundHalfEven(seconds);
  if (!(s >= 0)) s = 0;  // also NaN
  if (!(seconds >= 60)) return t + num(s) + " seconds.";
  double days = std::floor(s / 86400.0);
  s -= days * 86400.0;
  double hours = std::floor(s / 3600.0);
  s -= hours * 3600.0;
  double minutes = std::floor(s / 60.0);
  s -= minutes * 60.0;

  if (days >= 1)
    return t + num(days) + "Days" + num(hours) + " hours" + num(minutes) + " minutes." + num(s) +
           " seconds.";
  if (hours >= 1)
    return t + num(hours) + " hours" + num(minutes) + " minutes." + num(s) + " seconds.";
  if (minutes >= 1) return t + num(minutes) + " minutes." + num(s) + " seconds.";
  return t + num(s) + " seconds.";
}

void endOfRun(Run& run) {
  const Settings& c = run.cfg;
  run.diag("CLOSE #1: " + c.OrgPrefix + "x2files.txt for input as #1");
  run.jobList.reset();

  run.diag(" del " + c.OrgPrefix + "x1files.txt");
  run.dos->del(c.OrgPrefix + "x1files.txt");
  run.diag(" del " + c.OrgPrefix + "x2files.txt");
  run.dos->del(c.OrgPrefix + "x2files.txt");
  run.dos->del("day.txt");

  const DateTime footer = run.now();
  run.log(" ---------- " + dateText(footer) + " " + timeText(footer) + " " + std::string(30, '-'));

  writeRunSummary(run);
  writeIncomingSummaryAndClose(run);

  const DateTime end = run.now();
  run.both(" End: " + dateText(end) + " " + timeText(end) +
           totalRunningTime(elapsedSeconds(run.StartTime, end.secondsSinceMidnight)));

  run.log("CLOSE #9: " + run.LogName + ".log for output as #9 - create log file.");
  run.runLog->close();
  run.runLog.reset();
}

}  // namespace kelvar
