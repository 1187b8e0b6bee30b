// NAME
//   verdict.h - the two verdict stages, disposal and CleanUp
#pragma once

#include <string_view>

#include "run/stage.h"

namespace kelvar {

Next Process3(Job& job, Run& run);
// Spam when ProblemCount reached ProblemCountLimit or a stage found spam (the
// body scan has run before it on the road); otherwise OK or questionable.
Next FinishCompare(Job& job, Run& run);
// FinishCompare without the limit: OK or questionable.  Reached by a jump
// only (PostMasterSubjectTest's delivery report that has problems).
Next FinishCompareQuestionable(Job& job, Run& run);
Next CleanUp(Job& job, Run& run);

void SaveSpam(Job& job, Run& run);
void SaveUnknown(Job& job, Run& run);
void DeleteSpam(Job& job, Run& run);

// The run summary lines (end of the run), ending " Finished KELVAR deleting
// spam messages.".
void writeRunSummary(Run& run);

}  // namespace kelvar
