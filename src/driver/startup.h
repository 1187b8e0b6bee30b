// NAME
//   startup.h - the start of a run: run log and cumulative logs
// SUMMARY
//   The run log is named after the start (MMDDHHMM.log) and created first;
//   its first lines, the start time and the opening of incoming.log and
//   analyze.log follow.
#pragma once

#include <string>

#include "run/run.h"

namespace kelvar {

// MMDDHHMM of a time.
std::string logNameOf(const DateTime& t);

// FolderBusy: another run holds one of the four directories (the main line
// only; its name is in Run::busyFolder).
enum class StartUp { Ok, RunLogFailed, CumulativeLogsFailed, FolderBusy };

// Start-up up to the opening of the cumulative logs.  On a failure nothing
// more may be done in the directory.
StartUp startUp(Run& run);

}  // namespace kelvar
