// NAME
//   verdict.h - the two verdict stages, disposal and CleanUp
#pragma once

#include <chrono>
#include <cstddef>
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

// With sync-saves a saved job's spool files are deleted only once its copies
// are on disk; the jobs wait in groups of up to kHeldJobs, or kHeldTime from
// the first, for one sync of their folders.  With `unlessRecent` (after each
// job) a group that is full or old has its sync started, and the jobs go on
// while it runs; the group before, whose sync was started then, is waited
// for first and its spool files deleted.  Without it every group is synced
// and deleted before this returns, and no sync is left running.
inline constexpr std::size_t kHeldJobs = 256;
inline constexpr std::chrono::milliseconds kHeldTime{1000};
void releaseHeldSpoolFiles(Run& run, bool unlessRecent = false);

// The run summary lines (end of the run), ending " Finished KELVAR deleting
// spam messages.".
void writeRunSummary(Run& run);

}  // namespace kelvar
