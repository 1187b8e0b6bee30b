// NAME
//   x_file.h - ReadX: the X. file of a job
// SUMMARY
//   The first stage of a job's road: the D. work copy must be there; the X.
//   file gives the envelope sender (xLine4) and the recipients (xLine5).
#pragma once

#include "run/stage.h"

namespace kelvar {

// D. work copy present?, unix2dos, per-job reset, slots, sursum, news,
// xLine4configuration, xLine5configuration.
Next ReadX(Job& job, Run& run);

}  // namespace kelvar
