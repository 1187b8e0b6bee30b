// NAME
//   verdict.cpp - the two verdict stages, disposal, Details, CleanUp and the
//   run summary
// SUMMARY
//   Process3 disposes of a job found to be spam; FinishCompare weighs the
//   problems and says spam, questionable or clean.  Spam is deleted from the
//   spool (saved first when Action is "save"); a questionable job is moved to
//   the unknown directory when Unknown is "reject"; a clean one is left for
//   delivery.  CleanUp ends every job by deleting its work copies.
// DESCRIPTION
//   A job is deleted from the spool only after both of its files have been
//   copied whole into the save or unknown directory.  When a copy fails the
//   job stays where it is, untouched, so that no mail is ever lost.
#include "verdict/verdict.h"
#include "platform/failures.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "notify/bounce.h"
#include "notify/journal.h"
#include "platform/disk_sync.h"
#include "platform/failures.h"
#include "run/details.h"
#include "run/logs.h"
#include "verdict/learning.h"

namespace kelvar {

namespace {

// Copies the job's two spool files into `targetDir` and tells whether both
// arrived whole.  A copy that arrived while the other did not is taken back,
// so that a failed save leaves the target as it found it.  A file that can
// go by a link does (its spool name is deleted next): a link is whole, and
// is not looked at again.
bool copyJobTo(Job& job, Run& run, const std::string& targetDir, const std::string& targetPrefix) {
  bool whole = true;
  bool arrived[2] = {false, false};
  const char* ext[2] = {".x", ".d"};
  job.SavedLinks = {};
  for (int k = 0; k < 2; ++k) {
    const std::string source = run.cfg.OrgPrefix + job.name + ext[k];
    run.diag(" copy " + source + " " + targetDir);
    Dos::Placed placed;
    arrived[k] = run.dos->linkOrCopy(source, targetDir, &placed);
    if (arrived[k] && placed.linked) {
      job.SavedLinks[static_cast<std::size_t>(k)] = targetPrefix + job.name + ext[k];
      continue;
    }
    const std::optional<long long> copySize = run.dos->fileSize(targetPrefix + job.name + ext[k]);
    if (!arrived[k] || placed.sourceSize < 0 || !copySize || *copySize != placed.sourceSize)
      whole = false;
  }
  if (whole) {
    job.WentTo = targetDir;
    return true;
  }
  for (int k = 0; k < 2; ++k)
    if (arrived[k]) run.dos->del(targetPrefix + job.name + ext[k]);
  run.both(" Save failed: " + job.name + " left in " + run.cfg.OrgPrefix);
  noteFailure(Failure::Save);
  return false;
}

bool delWithEcho(Run& run, const std::string& file) {
  run.diag(" del " + file);
  return run.dos->del(file);
}

// Deletes a saved job's spool file.  Where that fails and the saved file is
// a link of it, the saved file gets data of its own, as a copy would have.
bool delSpoolFile(Job& job, Run& run, std::size_t k, const char* ext) {
  const bool gone = delWithEcho(run, run.cfg.OrgPrefix + job.name + ext);
  if (!gone && !job.SavedLinks[k].empty()) run.dos->unshare(job.SavedLinks[k]);
  job.SavedLinks[k].clear();
  return gone;
}

// A saved job whose spool files could not all be deleted is still in the
// spool, to be judged again: the save failed, and the run says so.
void spoolKeptSavedJob(Run& run, const std::string& job) {
  noteFailure(Failure::Save);
  run.both(" Save failed: " + job + " could not be deleted from " + run.cfg.OrgPrefix + ", left in " +
           run.cfg.OrgPrefix);
}

// Keeps a saved job's spool files until its copies are on disk: the group
// is synced at once (releaseHeldSpoolFiles).  The lines are written now, as
// when the files go at once.
void holdSpoolFiles(Job& job, Run& run) {
  Run::HeldSpoolFiles held;
  held.job = job.name;
  held.folder = job.WentTo;
  const char* ext[2] = {".x", ".d"};
  for (std::size_t k = 0; k < 2; ++k) {
    held.spool[k] = run.cfg.OrgPrefix + job.name + ext[k];
    run.diag(" del " + held.spool[k]);
    held.savedLinks[k] = std::move(job.SavedLinks[k]);
    job.SavedLinks[k].clear();
  }
  if (run.heldSpoolFiles.empty()) run.firstHeld = std::chrono::steady_clock::now();
  run.heldSpoolFiles.push_back(std::move(held));
}

// A job that is not spam: questionable by its problems, OK, or questionable
// by its unknown recipients.
Next settleNotSpam(Job& job, Run& run) {
  if (job.ProblemCount > 0) {
    job.UnknownUser = YesNo::Yes;
    run.count.Questionable += 1;
    run.log(" Problem! " + job.name + " ProblemCount:" + num(job.ProblemCount));
    Details(job, run, " problem details: ");
    if (run.cfg.unknownMail == UnknownMail::Reject) {
      run.log("GOSUB SaveUnknown");
      SaveUnknown(job, run);
    } else {
      run.log("GOTO CleanUp");
    }
    return Next::CleanUp;
  }
  if (job.UnknownUser == YesNo::No) {
    run.count.Valid += 1;
    if (usableXLine4(job))
      run.both(" OK! " + job.name + " xLine4$(from): '" + job.xLine4 + "'");
    else
      run.both(" OK! " + job.name + " From1$(from): '" + job.From[1] + "'");
    Details(job, run, " OK details: ");
    run.diag(" Valid message, valid user.  GOTO CleanUp:");
    return Next::CleanUp;
  }
  // Unknown recipients while the problems were all taken back.
  run.count.Questionable += 1;
  Details(job, run, " problem details: ");
  run.log(" " + job.name + " UnknownUser$: " + text(job.UnknownUser) +
          " ProblemCount:" + num(job.ProblemCount));
  if (run.cfg.unknownMail == UnknownMail::Reject) {
    run.log("GOSUB SaveUnknown");
    SaveUnknown(job, run);
  }
  run.log("GOTO CleanUp");
  return Next::CleanUp;
}

}  // namespace

Next Process3(Job& job, Run& run) {
  run.diag("Process3: save or delete spam.");
  if (!(job.SpammerCount > 0)) return Next::Continue;
  run.count.Spam += 1;
  Details(job, run, " spam details: ");
  SubjectLog(job, run);
  if (run.cfg.spamAction == SpamAction::Delete) {
    run.log("GOSUB DeleteSpam");
    DeleteSpam(job, run);
  } else {
    run.log("GOSUB SaveSpam");
    SaveSpam(job, run);
  }
  return Next::CleanUp;
}

Next FinishCompare(Job& job, Run& run) {
  if (job.ProblemCount >= run.cfg.ProblemCountLimit) {
    job.UnknownUser = YesNo::No;
    job.SpammerCount += 1;
    const bool x4 = usableXLine4(job);
    const std::string sender = x4 ? "xLine4$: " + job.xLine4 : "From1$: " + job.From[1];
    run.screen(" SPAM! " + job.name + " ProblemCount:" + num(job.ProblemCount) +
               "limit exceeded. " + sender);
    run.log(" SPAM! " + job.name + " ProblemCount:" + num(job.ProblemCount) +
            "problem limit exceeded. " + sender);
  }
  // Spam, from the limit or from a definite finding of the body scan:
  // Process3 disposes of it.
  if (job.SpammerCount > 0) return Next::Verdict;
  return settleNotSpam(job, run);
}

Next FinishCompareQuestionable(Job& job, Run& run) { return settleNotSpam(job, run); }

void SaveSpam(Job& job, Run& run) {
  run.diag("SaveSpam: save incoming suspected spam message.");
  run.log(" Save SPAM to " + run.cfg.SavePrefix);
  if (!copyJobTo(job, run, run.cfg.SavePath, run.cfg.SavePrefix)) return;
  DeleteSpam(job, run);
}

void SaveUnknown(Job& job, Run& run) {
  run.diag("SaveUnknown: save unknown message here.");
  run.log(" Save Unknown to " + run.cfg.UnknownPrefix);
  if (!copyJobTo(job, run, run.cfg.UnknownPath, run.cfg.UnknownPrefix)) return;
  DeleteSpam(job, run);
}

void DeleteSpam(Job& job, Run& run) {
  const bool unknown = job.UnknownUser == YesNo::Yes;
  run.diag(unknown ? "DeleteUnknown: Delete incoming unknown message."
                   : "DeleteSpam: Delete incoming suspected spam.");
  run.log((unknown ? " Delete Unknown from " : " Delete SPAM from ") + run.cfg.OrgPrefix);
  // The message writers read the work copy, which CleanUp has not removed yet.
  bounceSelection(job, run);
  // So that a run stopped from here on is finished by the next one, not
  // judged again.
  recordDisposal(run, job);
  if (run.site.syncSaves && !job.WentTo.empty()) {
    holdSpoolFiles(job, run);
  } else {
    const bool xGone = delSpoolFile(job, run, 0, ".x");
    const bool dGone = delSpoolFile(job, run, 1, ".d");
    if (!(xGone && dGone) && !job.WentTo.empty()) spoolKeptSavedJob(run, job.name);
  }
  if (job.WentTo.empty()) job.WentTo = "deleted";
  run.diag("RETURN from Save/DeleteUnknown:");
  if (unknown) return;

  if (job.SubjectSeen == SubjectOnLog::Missing) SubjectLog(job, run);
  if (job.SubjectSeen == SubjectOnLog::Yes)
    writeSubjectAlreadyOnList(job, run);
  else if (job.SubjectSeen == SubjectOnLog::No)
    WriteSubject(job, run);
  // Still "missing": an empty subject, nothing to record.

  run.diag("AddToSpamSendersList: add senders addresses to SPAM.CFG.");
  run.diag("GOSUB dFileSpam");
  dFileSpam(job, run);
  run.diag("RETURN from Save/DeleteSpam:");
}

namespace {

// Waits for the sync of the group in flight, then ends its jobs: where the
// copies are on disk the spool files went (the sync's thread removed them,
// and what came of each is taken in here); where they may not be, the jobs
// stay in the spool.
void finishSyncedGroup(Run& run) {
  std::vector<Run::HeldSpoolFiles>& group = run.syncingSpoolFiles;
  if (group.empty()) return;
  const bool onDisk = run.folderSync->wait();
  const std::vector<int>& removals = run.folderSync->removals();
  std::size_t next = 0;  // the group's removals, in the order they were handed on
  for (auto& h : group) {
    if (!onDisk) {
      // The copies may not be on disk: the spool keeps the job, and no saved
      // file stays a second name of it.
      for (const std::string& link : h.savedLinks)
        if (!link.empty()) run.dos->unshare(link);
      noteFailure(Failure::Save);
      run.both(" Save failed: " + h.job + " could not be written to disk in " + h.folder +
               ", left in " + run.cfg.OrgPrefix);
      continue;
    }
    bool allGone = true;
    for (std::size_t k = 0; k < 2; ++k) {
      if (h.removing[k].empty()) continue;  // nothing stood there to remove
      const int error = next < removals.size() ? removals[next] : -1;
      ++next;
      if (run.dos->delDone(h.removing[k], error)) continue;
      allGone = false;
      if (!h.savedLinks[k].empty()) run.dos->unshare(h.savedLinks[k]);
    }
    if (!allGone) spoolKeptSavedJob(run, h.job);
  }
  group.clear();
}

// Starts the sync of the held group's folders (on a thread of its own
// unless `here`), after which the group's spool files are removed there,
// and makes it the group in flight.  The group before must be finished.
void startSyncOfHeldGroup(Run& run, bool here) {
  std::vector<std::string> folders;
  for (const auto& h : run.heldSpoolFiles)
    if (std::find(folders.begin(), folders.end(), h.folder) == folders.end())
      folders.push_back(h.folder);
  // The folders' host paths are found here: the sync's thread only syncs.
  // A folder that cannot be found fails the sync.
  std::vector<std::string> hostDirs;
  hostDirs.reserve(folders.size());
  for (const std::string& f : folders) hostDirs.push_back(run.dos->resolve(f).value_or(""));
  // So are the spool files that go once the copies are on disk: the thread
  // removes them then, and the group's end takes in what came of it.
  std::vector<std::string> thenRemove;
  thenRemove.reserve(2 * run.heldSpoolFiles.size());
  for (auto& h : run.heldSpoolFiles)
    for (std::size_t k = 0; k < 2; ++k) {
      h.removing[k] = run.dos->delTarget(h.spool[k]).value_or("");
      if (!h.removing[k].empty()) thenRemove.push_back(h.removing[k]);
    }
  if (!run.folderSync) run.folderSync = std::make_shared<FolderSync>();
  run.folderSync->start(hostDirs, std::move(thenRemove), here);
  run.syncingSpoolFiles = std::move(run.heldSpoolFiles);
  run.heldSpoolFiles.clear();
}

}  // namespace

void releaseHeldSpoolFiles(Run& run, bool unlessRecent) {
  if (unlessRecent) {
    const std::vector<Run::HeldSpoolFiles>& held = run.heldSpoolFiles;
    if (held.empty() ||
        (held.size() < kHeldJobs && std::chrono::steady_clock::now() - run.firstHeld < kHeldTime))
      return;
    // The group before is synced by now, mostly, and its files are gone:
    // the jobs go on while this group is synced.
    finishSyncedGroup(run);
    startSyncOfHeldGroup(run, false);
    return;
  }
  finishSyncedGroup(run);
  if (run.heldSpoolFiles.empty()) return;
  startSyncOfHeldGroup(run, true);
  finishSyncedGroup(run);
}

Next CleanUp(Job& job, Run& run) {
  run.diag("CleanUp: delete from work directory.");
  job.UnknownUser = YesNo::No;
  run.diag(" System cleanup.");
  delWithEcho(run, run.cfg.WorkPrefix + job.name + ".d");
  delWithEcho(run, run.cfg.WorkPrefix + job.name + ".x");
  run.log(" System cleanup.  Finished proceesing " + job.name);
  return Next::Continue;
}

void writeRunSummary(Run& run) {
  const Counters& c = run.count;
  // The number's own blanks put two blanks between its digits and the "=".
  const struct {
    long count;
    const char* text;
  } lines[] = {
      {c.NewsGroup, " = total number of NewsGroups not processed."},
      {c.Total, " = total number of messages processed."},
      {c.ListServ, " = number of ListServ messages processed."},
      {c.FileGate, " = number of FileGate messages processed."},
      {c.Bounce, " = bounce messages processed."},
      {c.Valid, " = number of individual messages processed."},
      {c.Questionable, " = number of questionable messages processed."},
      {c.Spam, " = number of spam messages processed."},
  };
  for (const auto& l : lines)
    if (l.count > 0) run.log(num(l.count) + l.text);
  if (c.OldSender > 0)
    run.log("  " + num(c.OldSender) +
            " = number of spam messages from old senders already on spammers list.");
  if (c.NewSender > 0)
    run.log("  " + num(c.NewSender) +
            " = number of spam messages from new senders added to the spammers list.");
  const long withoutAddress = c.Spam - (c.NewSender + c.OldSender);
  if (withoutAddress > 0)
    run.log("  " + num(withoutAddress) + " = number of spam senders without valid return address.");
  run.log(" Finished KELVAR deleting spam messages.");
}

}  // namespace kelvar
