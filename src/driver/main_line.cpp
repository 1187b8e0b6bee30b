// NAME
//   main_line.cpp - the main line of a run
#include "driver/main_line.h"

#include "config/kelvar_cfg.h"
#include "config/lists.h"
#include "config/site_cfg.h"
#include "driver/end_of_run.h"
#include "driver/job_loop.h"
#include "spool/pairing.h"

namespace kelvar {

StartUp runMainLine(Run& run, const std::string& currentDir, const MainLineOptions& options) {
  if (StartUp s = startUp(run); s != StartUp::Ok) return s;

  readSiteCfg(run);
  *run.dos = Dos(options.drives ? *options.drives : run.site.drives, currentDir);
  run.SpamFile = ListFile(run.dos, "spam.cfg");
  run.BodyFile = ListFile(run.dos, "body.cfg");
  run.SubjectFile = ListFile(run.dos, "subject.cfg");

  TestCFGs(run);
  ReadFile1(run);
  TestActions(run);
  if (run.cfg.PairingFlag == "yes") {
    PreProcessTestX(run);
    PreProcessTestD(run);
  }
  ReadFile2(run);
  ReadFile3(run);
  ReadFile4(run);
  DuplicateNameTest(run);
  if (options.configurationOnly) return StartUp::Ok;
  Process1(run);
  endOfRun(run);
  return StartUp::Ok;
}

}  // namespace kelvar
