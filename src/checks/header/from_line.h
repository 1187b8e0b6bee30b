// NAME
//   from_line.h - From-line and special-sender stages
#pragma once

#include "run/stage.h"

namespace kelvar {

Next From1InvalidCharacterCheck(Job& job, Run& run);
Next AbuseTest(Job& job, Run& run);
Next FileGateListserv(Job& job, Run& run);
// Returns Questionable for a delivery report that already has problems.
Next PostMasterSubjectTest(Job& job, Run& run);

}  // namespace kelvar
