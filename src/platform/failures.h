// NAME
//   failures.h - what went wrong on the way, counted for the end of the run
// SUMMARY
//   A run goes on through a failed write, a save that could not be made or a
//   job left in the spool, but it must not end as if all went well.  Every
//   such failure is counted here, by kind, wherever it happens (the line
//   writer counts its own); the program reports the counts on stderr and
//   ends with its own exit code.  One set of counts per process.
#pragma once

#include <string>
#include <vector>

namespace kelvar {

enum class Failure {
  Write,          // a write or an append that could not be completed (taken back)
  Unscreened,     // a job left unscreened because of the file system
  Save,           // a save (or unknown) copy that could not be made
  Bounce,         // an outgoing message that could not be written
  DiskFull,       // a write refused for want of space
  InternalError,  // a job left in the spool after an internal error
};

void noteFailure(Failure kind);
// A failed write, and a full disk too when errno says so.
void noteWriteFailure(int errnoValue);
// A full disk (no space, quota, file size limit) when errno says so.
void noteIfDiskFull(int errnoValue);
long failureCount(Failure kind);
bool anyFailure();
void resetFailures();
// One line per kind met, with its count, in the order of the enum.
std::vector<std::string> failureReport();

}  // namespace kelvar
