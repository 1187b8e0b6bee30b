// NAME
//   main.cpp - kelvar-uucp: screen a Taylor UUCP spool with kelvar
// SUMMARY
//   kelvar-uucp [-I TAYLOR_CONFIG], run in the site directory of a node that
//   receives with uucico while uuxqt is held back.  It takes the received
//   mail jobs out of Taylor's spool into the site's DOS spool under unique 8.3
//   names, runs kelvar, gives back what kelvar left for uuxqt, lets go of what
//   it removed, queues kelvar's outgoing messages with uux and starts uuxqt.
// DESCRIPTION
//   The bridge holds the map file's lock for the whole run and kelvar's own
//   locks (the site directory and the DOS spool) whenever it works in them.
//   Its steps are in bridge.h; this file reads the arguments, finds the
//   programs, takes the locks and runs the steps in order.
#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "uucp/bridge.h"
#include "uucp/dir_locks.h"
#include "uucp/programs.h"
#include "uucp/site.h"
#include "uucp/spool_files.h"
#include "uucp/taylor.h"

namespace kelvar_uucp {
namespace {

constexpr int kOk = 0, kConfig = 1, kNotScreened = 2, kBusy = 4, kFailed = 5, kUsage = 64,
              kNoProgram = 69;

const char* kUsageText =
    "usage: kelvar-uucp [-I TAYLOR_CONFIG]\n"
    "  Run in a kelvar site directory: screens the mail jobs received into the\n"
    "  Taylor UUCP spool with kelvar, gives the jobs kelvar leaves back for uuxqt,\n"
    "  queues kelvar's outgoing messages with uux and starts uuxqt.\n"
    "  -I FILE  Taylor UUCP's configuration file, passed on to uux and uuxqt\n";

int run(int argc, char** argv) {
  std::string config;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help") {
      std::cout << kUsageText;
      return kOk;
    }
    if (a == "--version") {
      std::cout << "kelvar-uucp 1.0.0\n";
      return kOk;
    }
    if (a == "-I" && i + 1 < argc && argv[i + 1][0] != '\0') {
      config = argv[++i];
    } else if (a.starts_with("-I") && a.size() > 2) {
      config = a.substr(2);
    } else {
      say("unknown argument: " + a + " (kelvar-uucp --help)");
      return kUsage;
    }
  }
  // Taylor's programs read the file from their own start; give them a full path.
  if (!config.empty() && config[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) config = std::string(cwd) + "/" + config;
  }

  const std::string kelvar = findOnPath("kelvar"), uux = findOnPath("uux"), uuxqt = findOnPath("uuxqt");
  for (const auto& [name, path] : {std::pair{"kelvar", kelvar}, {"uux", uux}, {"uuxqt", uuxqt}})
    if (path.empty()) {
      say(std::string(name) + " is not found on PATH");
      return kNoProgram;
    }

  DirLocks locks;
  std::string busy;
  if (!locks.take({"."}, false, busy)) {
    say("another run of kelvar or kelvar-uucp is busy in this directory");
    return kBusy;
  }
  std::string error;
  const std::optional<Site> site = readSite(error);
  if (!site) {
    say(error);
    return kConfig;
  }
  if (!locks.take({site->spool}, false, busy)) {
    say("another run of kelvar or kelvar-uucp is busy in " + (busy == "." ? std::string("this directory") : busy));
    return kBusy;
  }
  const std::string taylor = taylorSpool(config, error);
  if (taylor.empty()) {
    say(error);
    return kConfig;
  }
  Bridge bridge(config, *site, taylor);
  bool mapBusy = false;
  if (!bridge.map.open(kMapFile, mapBusy)) {
    say(mapBusy ? "another kelvar-uucp is busy in this directory" : std::string("cannot open ") + kMapFile);
    return mapBusy ? kBusy : kConfig;
  }

  bridge.recover();
  for (const TaylorJob& job : receivedMailJobs(taylor)) bridge.take(job);
  bridge.forget();

  // kelvar takes the locks itself; the map file's lock keeps other bridges out.
  locks.release();
  const int status = runProgram(kelvar, {});
  if (!locks.take({".", site->spool}, true, busy)) {
    say("cannot lock " + busy + " again after kelvar");
    return kFailed;
  }
  bool screened = status == 0 || status == 5;
  if (status == 5) ++bridge.failures;
  if (screened) {
    bridge.settle(status);
    bridge.queueOutgoing(uux);
  } else {
    say("kelvar ended with status " + std::to_string(status) +
        "; the jobs stay in the DOS spool, unscreened, for the next run");
  }
  locks.release();

  std::vector<std::string> args;
  if (!config.empty()) args = {"-I", config};
  const int xqt = runProgram(uuxqt, args);
  if (xqt != 0) {
    say("uuxqt ended with status " + std::to_string(xqt));
    ++bridge.failures;
  }
  std::cout << "kelvar-uucp: " << bridge.taken << " taken, " << bridge.kept << " given back, "
            << bridge.removed << " removed, " << bridge.queued << " queued\n";
  if (!screened) return status == 4 ? kBusy : kNotScreened;
  return bridge.failures ? kFailed : kOk;
}

}  // namespace
}  // namespace kelvar_uucp

int main(int argc, char** argv) { return kelvar_uucp::run(argc, argv); }
