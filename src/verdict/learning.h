// NAME
//   learning.h - learning spammer addresses into spam.cfg
#pragma once

#include "run/job.h"
#include "run/run.h"

namespace kelvar {

// Called by DeleteSpam for a spam job, after the deletion from OrgPath while
// the work copy still exists.
void dFileSpam(Job& job, Run& run);

}  // namespace kelvar
