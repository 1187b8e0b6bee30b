// NAME
//   verdict.h - the two verdict stages, disposal and CleanUp
#pragma once

#include <string_view>

#include "run/stage.h"

namespace kelvar {

Next Process3(Job& job, Run& run);
// Steps 1 to 5; the body scan has run before it on the road.
Next FinishCompare(Job& job, Run& run);
// Entered at step 3 (PostMasterSubjectTest's questionable delivery report).
Next FinishCompareQuestionable(Job& job, Run& run);
Next CleanUp(Job& job, Run& run);

void SaveSpam(Job& job, Run& run);
void SaveUnknown(Job& job, Run& run);
void DeleteSpam(Job& job, Run& run);

// The run summary lines (end of the run), ending " Finished KELVAR deleting
// spam messages.".
void writeRunSummary(Run& run);

}  // namespace kelvar
