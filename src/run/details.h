// NAME
//   details.h - the run-log block that sums up a job's envelope and subject
// SUMMARY
//   Written under a title (" ListServ details: ", " Admin details: ", ...)
//   wherever a stage settles a job and the log should show why.
#pragma once

#include <string_view>

#include "run/job.h"
#include "run/run.h"

namespace kelvar {

void Details(Job& job, Run& run, std::string_view title);

}  // namespace kelvar
