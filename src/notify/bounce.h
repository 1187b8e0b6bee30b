// NAME
//   bounce.h - fake delivery-failure notices and the complaint forward
#pragma once

#include "run/job.h"
#include "run/run.h"

namespace kelvar {

// The bounce selection, called by DeleteSpam before the deletion from OrgPath.
void bounceSelection(Job& job, Run& run);

}  // namespace kelvar
