// NAME
//   stage.h - what a stage of a job's road looks like
// SUMMARY
//   A stage looks at the job and the run and says where the job goes next.
#pragma once

#include <string_view>

#include "run/job.h"
#include "run/run.h"

namespace kelvar {

enum class Next {
  Continue,      // the next row of the road
  Verdict,       // straight to Process3: definite spam
  CleanUp,       // the job is settled; only CleanUp is left
  Questionable,  // to FinishCompareQuestionable: questionable by problems
};

using StageFn = Next (*)(Job&, Run&);

struct Stage {
  std::string_view label;
  StageFn fn;
  std::string_view decides;  // one line for the reader of the road
};

}  // namespace kelvar
