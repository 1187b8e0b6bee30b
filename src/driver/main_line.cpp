// NAME
//   main_line.cpp - the main line of a run
#include "driver/main_line.h"

#include <optional>

#include "config/kelvar_cfg.h"
#include "config/lists.h"
#include "config/site_cfg.h"
#include "driver/end_of_run.h"
#include "driver/job_loop.h"
#include "notify/journal.h"
#include "spool/pairing.h"

namespace kelvar {

namespace {

// Two sites whose kelvar.cfg name one folder would delete each other's work
// copies and jobs.  The path checks write into the folders, so the locks
// come first; a folder that cannot be found is left to those checks.
bool lockFolders(Run& run, DirLocks& locks) {
  const Settings& c = run.cfg;
  for (const std::string* path : {&c.OrgPath, &c.WorkPath, &c.SavePath, &c.UnknownPath}) {
    if (path->size() < 2 || (*path)[1] != ':') continue;
    const std::optional<std::string> host = run.dos->resolve(*path);
    if (!host || locks.lock(*host) != DirLocks::Result::Busy) continue;
    run.busyFolder = *path;
    run.log(" Another kelvar is running on " + *path + ": this run stops here.");
    return false;
  }
  return true;
}

}  // namespace

StartUp runMainLine(Run& run, const std::string& currentDir, const MainLineOptions& options) {
  if (StartUp s = startUp(run); s != StartUp::Ok) return s;

  readSiteCfg(run);
  *run.dos = Dos(options.drives ? *options.drives : run.site.drives, currentDir);
  run.SpamFile = ListFile(run.dos, "spam.cfg");
  run.BodyFile = ListFile(run.dos, "body.cfg");
  run.SubjectFile = ListFile(run.dos, "subject.cfg");

  TestCFGs(run);
  ReadFile1(run);
  if (options.folderLocks && !lockFolders(run, *options.folderLocks)) return StartUp::FolderBusy;
  TestActions(run);
  if (!options.configurationOnly) finishStoppedRun(run);
  if (run.cfg.pairing) {
    PreProcessTestX(run);
    PreProcessTestD(run);
  }
  ReadFile2(run);
  ReadFile3(run);
  ReadFile4(run);
  DuplicateNameTest(run);
  if (options.configurationOnly) return StartUp::Ok;
  Process1(run);
  closeJournal(run);
  endOfRun(run);
  return StartUp::Ok;
}

}  // namespace kelvar
