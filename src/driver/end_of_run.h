// NAME
//   end_of_run.h - the end of a run and its elapsed time
// SUMMARY
//   After the last job: the listing files go, the footer rule, the run
//   summary, the incoming.log summary and the closing of the cumulative logs,
//   the elapsed time on screen and in the run log, and the run log's closing
//   line.
#pragma once

#include <string>

#include "run/run.h"

namespace kelvar {

// Seconds from `start` to `now` (seconds since midnight); a run that passed
// midnight has 24 hours added.
double elapsedSeconds(double start, double now);

// " Total running time: " and the days, hours, minutes and seconds that
// apply, e.g. " Total running time:  2  minutes. 5  seconds." for 125.4.
std::string totalRunningTime(double seconds);

void endOfRun(Run& run);

}  // namespace kelvar
