// NAME
//   job_loop.cpp - Process1: listing the jobs, the work copies, taking jobs
// SUMMARY
//   Process1 lists the X. files into the job list x2files.txt, copies the
//   spool into the work directory and sends every listed job down its road.
#include "driver/job_loop.h"

#include <time.h>

#include <exception>
#include <map>
#include <optional>
#include <new>
#include <set>

#include "driver/job_road.h"
#include "platform/failures.h"
#include "platform/host_file.h"
#include "run/decisions.h"
#include "spool/listing.h"
#include "verdict/verdict.h"

namespace kelvar {

namespace {

// Only a base name the listing itself could show is taken as a job.
bool isJobName(const std::string& name) {
  return Dos::isDosName(name) && name.find('.') == std::string::npos;
}

// The upper-cased names of the jobs that the loop will take from `list`.
std::set<std::string> listedJobs(Run& run, const std::string& list) {
  std::set<std::string> jobs;
  auto in = run.dos->openRead(list);
  std::string name;
  while (in && in->next(name))
    if (isJobName(name)) jobs.insert(upper(name));
  return jobs;
}

// Jobs the operator put back with kelvar --release: their names, one a line,
// in released.txt.  Such a job is left for delivery once without being
// judged again (it would be caught by what it taught before).
std::set<std::string> releasedJobs(Run& run) {
  std::set<std::string> names;
  if (!run.dos->exists(kReleasedList)) return names;
  auto in = run.dos->openRead(kReleasedList);
  std::string name;
  while (in && in->next(name))
    if (!name.empty()) names.insert(upper(name));
  return names;
}

// released.txt holds for the next run only: a name it did not find (the
// job went away before it) must not let a later job of that name through
// unjudged.
void forgetReleased(Run& run) {
  if (run.dos->exists(kReleasedList)) run.dos->removeNamed(kReleasedList);
}

// Sends the job down its road; false when an internal error (memory that
// could not be had, any exception in a stage) stopped it on the way.  Such
// a job is left in the spool for the operator, with one line, and the run
// goes on with the next one.  The stops of the whole run pass through.
bool judged(Job& job, Run& run) {
  std::string what;
  try {
    runJob(job, run);
    return true;
  } catch (const std::bad_alloc&) {
    what = "out of memory";
  } catch (const std::exception& e) {
    what = e.what();
  }
  noteFailure(Failure::InternalError);
  const std::string& org = run.cfg.OrgPrefix;
  run.both(" " + org + job.name + " met an internal error (" + what + "): not screened, left in " +
           org);
  run.dos->del(run.cfg.WorkPrefix + job.name + ".d");
  run.dos->del(run.cfg.WorkPrefix + job.name + ".x");
  return false;
}

// A job whose X. or D. file is a symbolic link (it may name any file outside
// the drive), a folder or anything else but a regular file is not judged:
// the commands never see such a file, so judging the job would work on half
// of it or on what the link names.  It stays where it is, with one line
// each, and counts as a job left unscreened.  The upper-cased job names.
std::set<std::string> jobsWithFilesNotRegular(Run& run) {
  const std::string& org = run.cfg.OrgPrefix;
  std::set<std::string> jobs;
  for (const char* pattern : {"*.x", "*.d"}) {
    for (const std::string& file : run.dos->matchNotRegular(org + pattern)) {
      const std::string job = file.substr(0, file.find('.'));
      if (!isJobName(job) || !jobs.insert(upper(job)).second) continue;
      run.both(" " + org + file + " is a link or not a regular file: " + job +
               " not screened, left in " + org);
      noteFailure(Failure::Unscreened);
    }
  }
  return jobs;
}

// What the listing saw of each job's two spool files.  A transport that
// writes a job in place (the X. file first, the D. file slowly) would get
// it judged on half a message: a job whose files change between the
// listing and its turn, or changed less than settle-seconds before the
// listing, is left in the spool as it is, for the next run.
struct Settling {
  struct Seen {
    std::optional<Dos::Stamp> x, d;
  };
  std::map<std::string, Seen> seen;  // by upper-cased job name
  long long listedNs = 0;            // when the listing was made

  static long long nowNs() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
  }
  static Seen look(Run& run, const std::string& name) {
    return {run.dos->stamp(run.cfg.OrgPrefix + name + ".x"),
            run.dos->stamp(run.cfg.OrgPrefix + name + ".d")};
  }

  Settling(Run& run, const std::set<std::string>& jobs) : listedNs(nowNs()) {
    for (const std::string& name : jobs) seen[name] = look(run, name);
  }

  // Empty when the job may be judged; else why it is left.
  std::string unsettled(Run& run, const std::string& name) const {
    const auto it = seen.find(upper(name));
    if (it == seen.end()) return "";
    const Seen now = look(run, name);
    if (now.x != it->second.x || now.d != it->second.d) return "changed since the listing";
    const long long settle = static_cast<long long>(run.site.settleSeconds) * 1000000000LL;
    if (settle <= 0) return "";
    // A time after the listing (a clock set back) is no sign of a writer.
    auto recent = [&](const std::optional<Dos::Stamp>& s) {
      return s && s->mtimeNs > listedNs - settle && s->mtimeNs <= listedNs + 1000000000LL;
    };
    if (recent(now.x) || recent(now.d))
      return "changed less than " + std::to_string(static_cast<long long>(run.site.settleSeconds)) +
             " seconds before the listing";
    return "";
  }
};

}  // namespace

void Process1(Run& run) {
  const std::string& org = run.cfg.OrgPrefix;
  const std::string raw = org + "x1files.txt";
  const std::string list = org + "x2files.txt";
  // The four folders' index keeps the stat of each name the listing saw:
  // the listing, the pairing, the settle check, the work copies and the
  // saves look at every file several times, and a name with no event since
  // is as its stat says.  From the listing on, the index reads what others
  // changed once per job, at its first look, and what this run changes at
  // the next look.
  run.dos->keepStats({run.cfg.OrgPath, run.cfg.WorkPath, run.cfg.SavePath, run.cfg.UnknownPath});
  struct OncePerJob {
    const Dos& dos;
    explicit OncePerJob(const Dos& d) : dos(d) { dos.lookOncePerJob(true); }
    ~OncePerJob() { dos.lookOncePerJob(false); }
  } oncePerJob{*run.dos};

  // The jobs in the spool before the listing: one that the loop never
  // reaches (a listing or job list that could not be written, a full disk)
  // is left unscreened, and the run must say so.
  std::set<std::string> inSpool, taken;
  for (const std::string& host : run.dos->match(org + "*.x")) {
    const std::string base = host.substr(host.rfind('/') + 1);
    inSpool.insert(base.substr(0, base.find('.')));
  }
  struct NotReached {
    Run& run;
    const std::set<std::string>& inSpool;
    const std::set<std::string>& taken;
    ~NotReached() {
      long missed = 0;
      for (const std::string& name : inSpool)
        if (!taken.count(upper(name)) && run.dos->exists(run.cfg.OrgPrefix + name + ".x")) {
          noteFailure(Failure::Unscreened);
          ++missed;
        }
      if (missed > 0)
        run.both(" " + std::to_string(missed) + " jobs in " + run.cfg.OrgPrefix +
                 " not screened: the job list could not be made.");
    }
  } notReached{run, inSpool, taken};

  run.diag("Process1: create file of list of *.X files in directory.");
  run.log(" Looking for files to processes.");
  run.log(" dir " + org + "*.x > " + raw);
  run.dos->dir(org + "*.x", raw, run.now());
  run.diag("OPEN #1: " + raw + " for input as #1 - create raw listing of directory.");
  run.diag("OPEN #2: " + list +
           " for output as #2 - listing of xFiles in directory (garbage removed)");
  reduceListing(run, raw, list, 'X');
  run.both(" Finished reading/creating xFiles (list of file names).");
  run.diag("CLOSE #2: " + list + " for output as #2");
  run.diag("CLOSE #1: " + raw + " for input as #1");
  const std::set<std::string> notRegular = jobsWithFilesNotRegular(run);
  const std::set<std::string> jobs = listedJobs(run, list);
  const Settling settling(run, jobs);

  // The job list stays open through the loop; the end of the run closes it.
  run.diag("OPEN #1: " + list + " for input as #1 - read listing of .X files in directory.");
  run.jobList = run.dos->openRead(list);
  run.diag(" copy " + org + "*.? " + run.cfg.WorkPath);
  // The work copies are names with no file of their own, each reading as
  // the spool file it was made of (Dos::workCopies): nothing is written into
  // the work folder, and removing them frees nothing.  Every reader reads
  // such a copy as the same lines as the CR LF form ReadX would make of it,
  // so ReadX's unix2dos leaves it.  Where a file of the name stands in the
  // work folder already, a copy is written over it in CR LF, and what no job
  // takes (a D. file without its X. file) stays byte for byte.
  run.dos->workCopies(org + "*.d", run.cfg.WorkPath, &jobs);
  run.dos->workCopies(org + "*.x", run.cfg.WorkPath, &jobs);
  // Every job removes its own work copies; what no job took (a job list
  // that could not be written, a D. file without its X. file) goes when the
  // loop ends, so that the work folder is empty after every run.
  struct LeftOvers {
    Run& run;
    ~LeftOvers() {
      releaseHeldSpoolFiles(run);
      run.dos->del(run.cfg.WorkPrefix + "*.d");
      run.dos->del(run.cfg.WorkPrefix + "*.x");
    }
  } leftOvers{run};
  if (!run.jobList) return;

  // Spool files whose names differ only in letter case (ABC.X and abc.x)
  // are one DOS name for two jobs: the work copies replace each other and
  // every deletion finds the first of them, so judging the job would
  // delete one message for the other.  Such jobs are left alone.
  std::set<std::string> ambiguous, reported;
  for (const char* pattern : {"*.x", "*.d"}) {
    std::set<std::string> seen;
    for (const std::string& host : run.dos->match(org + pattern)) {
      const std::string base = upper(host.substr(host.rfind('/') + 1));
      if (!seen.insert(base).second) ambiguous.insert(base.substr(0, base.find('.')));
    }
  }

  const std::set<std::string> released = releasedJobs(run);
  std::set<std::string> releasedTaken;
  std::string name;
  while (run.jobList && run.jobList->next(name)) {
    hostfile::noteChange();  // a new job
    if (!isJobName(name)) continue;
    taken.insert(upper(name));
    if (notRegular.count(upper(name))) {
      run.dos->del(run.cfg.WorkPrefix + name + ".d");
      run.dos->del(run.cfg.WorkPrefix + name + ".x");
      continue;
    }
    if (ambiguous.count(upper(name))) {
      if (reported.insert(upper(name)).second) {
        run.both(" " + org + name +
                 " is in the spool under names that differ only in letter case: not screened, "
                 "left in " + org);
        run.dos->del(run.cfg.WorkPrefix + name + ".d");
        run.dos->del(run.cfg.WorkPrefix + name + ".x");
      }
      continue;
    }
    Job job;
    job.name = name;
    job.UucpFormat = run.cfg.UucpFormatName;
    if (released.count(upper(name)) && releasedTaken.insert(upper(name)).second) {
      run.log(" " + name + " released by the operator (kelvar --release): left in " +
              run.cfg.OrgPath + " for delivery, not judged again.");
      run.dos->del(run.cfg.WorkPrefix + name + ".d");
      run.dos->del(run.cfg.WorkPrefix + name + ".x");
      recordVerdict(job, run, Verdict::Released);
      continue;
    }
    if (const std::string why = settling.unsettled(run, name); !why.empty()) {
      run.both(" " + org + name + " " + why + ": not screened, left in " + org +
               " for the next run");
      run.dos->del(run.cfg.WorkPrefix + name + ".d");
      run.dos->del(run.cfg.WorkPrefix + name + ".x");
      continue;
    }
    const Counters before = run.count;
    if (!judged(job, run)) {
      run.count = before;  // a job left in the spool is no job of this run
      job.WentTo.clear();
      recordVerdict(job, run, Verdict::Unjudged);
      continue;
    }
    recordVerdict(job, run, verdictOf(job, before, run.count));
    releaseHeldSpoolFiles(run, true);
  }
  forgetReleased(run);
}

}  // namespace kelvar
