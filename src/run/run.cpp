// NAME
//   run.cpp - writing lines, the title screen, and the two early ends of a run
#include "run/run.h"

namespace kelvar {

void Run::log(std::string_view text) {
  if (runLog) runLog->line(text);
}

void Run::diag(std::string_view text) {
  if (paranoid()) log(text);
}

void Run::screen(std::string_view text) { console->line(text); }

void Run::screenLines(std::string_view lines) { console->lines(lines); }

void Run::both(std::string_view text) {
  screen(text);
  log(text);
}

void fatalStop(Run& run) {
  // The operator must repair a file before the next run; make sure what was
  // written so far is on disk before we wait.
  if (run.runLog) run.runLog->flush();
  run.console->prompt(" There is a fatal problem with the configuration files! ? ");
  throw FatalStop{};
}

void configurationStop(Run& run) {
  if (run.runLog) run.runLog->flush();
  throw ConfigurationStop{};
}

std::string compareError(long problemCount) { return "   Compare! Error#" + num(problemCount); }

std::string makeBanner() {
  return std::string(" Kelvar - KELVAR.EXE, v") + kVersion + ", " + kReleaseDate;
}

void showTitleScreen(Run& run) {
  run.console->clear();
  run.screen(" ");
  run.screen(run.Banner);
  run.screen(" Screens UUCP mail for spam before delivery.");
  run.screen(" Report problems to the postmaster of this site.");
  run.screen(" ");
  run.screen("              Kelvar processor.");
  run.screen(" Filter out incoming Spam (delete or save offline).");
  run.screen(" ");
}

}  // namespace kelvar
