// NAME
//   listing.h - from a raw dir listing to a clean list of job names
#pragma once

#include <string>

#include "run/run.h"

namespace kelvar {

// Reduces the raw listing `rawFile` (fixed DOS layout) to one job name per
// line in `listFile`, keeping the lines whose 10th character is `ext` (either
// case).  Both are DOS paths.  Writes no run-log lines; callers write theirs.
void reduceListing(Run& run, const std::string& rawFile, const std::string& listFile, char ext);

}  // namespace kelvar
