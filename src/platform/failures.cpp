// NAME
//   failures.cpp - the counts of failures met during the run
#include "platform/failures.h"

#include <array>
#include <cerrno>

namespace kelvar {

namespace {
// Failures are tallied in one process-wide array indexed by the kind's numeric value. The noting
// functions add to it, and the queries and report read it until a reset clears it. Nothing here
// locks, so threads must not call in at once.
constexpr std::size_t kKinds = 6;
std::array<long, kKinds> counts{};

// The texts keep the enum's order, since one index serves both arrays; a new kind needs a text and
// a larger kKinds.
constexpr std::array<const char*, kKinds> kText{
    "failed writes or appends (taken back)",
    "jobs left unscreened because of the file system",
    "failed saves",
    "outgoing messages that could not be written",
    "writes refused by a full disk",
    "jobs left in the spool after an internal error",
};
}  // namespace

void noteFailure(Failure kind) { ++counts[static_cast<std::size_t>(kind)]; }

// ENOSPC raises both Write and DiskFull, so one failed write can show up in two report lines.
void noteWriteFailure(int errnoValue) {
  noteFailure(Failure::Write);
  noteIfDiskFull(errnoValue);
}

void noteIfDiskFull(int errnoValue) {
  if (errnoValue == ENOSPC || errnoValue == EDQUOT || errnoValue == EFBIG)
    noteFailure(Failure::DiskFull);
}

long failureCount(Failure kind) { return counts[static_cast<std::size_t>(kind)]; }

bool anyFailure() {
  for (long c : counts)
    if (c) return true;
  return false;
}

void resetFailures() { counts.fill(0); }

std::vector<std::string> failureReport() {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < kKinds; ++i)
    if (counts[i]) lines.push_back(std::string(kText[i]) + ": " + std::to_string(counts[i]));
  return lines;
}

}  // namespace kelvar
