// NAME
//   body_scan.h - the scan of the message body
#pragma once

#include "run/stage.h"

namespace kelvar {

// Runs under FinishCompare's label, before its decision; always Continue.
Next BodyNameSearch(Job& job, Run& run);

}  // namespace kelvar
