// NAME
//   startup.cpp - the run log and the cumulative logs at the start of a run
#include "driver/startup.h"

#include "run/logs.h"

namespace kelvar {

std::string logNameOf(const DateTime& t) {
  const std::string date = dateText(t), time = timeText(t);
  return date.substr(0, 2) + date.substr(3, 2) + time.substr(0, 2) + time.substr(3, 2);
}

StartUp startUp(Run& run) {
  run.Paranoid = false;
  run.count = Counters{};
  run.cfg = Settings{};
  run.Banner = makeBanner();

  // One reading of the clock names the log, dates the Start line and starts
  // the elapsed time, so the three always agree.
  const DateTime start = run.now();
  run.LogName = logNameOf(start);
  const std::string logFile = run.LogName + ".log";
  run.runLog = run.dos->openWrite(logFile, WriteMode::Create);
  if (!run.runLog || !run.runLog->ok()) {
    run.runLog.reset();
    return StartUp::RunLogFailed;
  }
  run.log(run.Banner);
  run.log("OPEN #9: " + logFile + " for output as #9 - create log file.");
  run.log(" Start: " + dateText(start) + " " + timeText(start));
  run.StartTime = start.secondsSinceMidnight;

  if (!openCumulativeLogs(run)) return StartUp::CumulativeLogsFailed;
  return StartUp::Ok;
}

}  // namespace kelvar
