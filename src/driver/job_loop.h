// NAME
//   job_loop.h - Process1: listing the jobs, the work copies, taking jobs
// SUMMARY
//   Process1 lists the X. files into the job list, copies the spool into the
//   work directory and takes the jobs in list order.
#pragma once

#include "run/stage.h"

namespace kelvar {

void Process1(Run& run);

}  // namespace kelvar
