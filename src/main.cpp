// NAME
//   main.cpp - kelvar: arguments, the directory lock, the real platform, exit codes
// SUMMARY
//   kelvar takes no arguments and works in the current directory.  Exit
//   status: 0 normal end, 1 configuration stop, 2 fatal stop, 3 the run log,
//   incoming.log or analyze.log cannot be created, 4 another kelvar runs in
//   this directory or on one of its folders, 5 the run ended but something
//   failed on the way (one stderr line per kind), 64 a bad argument.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "driver/main_line.h"
#include "operator/operator.h"
#include "platform/dir_lock.h"
#include "platform/failures.h"
#include "run/run.h"

namespace {

constexpr int kExitConfiguration = 1;
constexpr int kExitFatal = 2;
constexpr int kExitLogs = 3;
constexpr int kExitBusy = 4;
constexpr int kExitFailures = 5;
constexpr int kExitUsage = 64;
constexpr int kExitSoftware = 70;

void printHelp() {
  std::printf(
      "Usage: kelvar\n"
      "Screens the UUCP mail spool for spam before delivery.\n"
      "Run it in the directory that holds kelvar.cfg, the list files (accept.cfg,\n"
      "reject.cfg, listserv.cfg, spam.cfg, body.cfg, subject.cfg) and, optionally,\n"
      "site.cfg.  The run log (MMDDHHMM.log) and the cumulative logs are written there.\n"
      "Exit status: 0 done, 1 configuration error, 2 fatal configuration problem,\n"
      "3 logs cannot be created, 4 another kelvar is running in this directory or on\n"
      "one of its folders, 5 the run ended but a write, a save, a bounce or a job\n"
      "failed on the way (reported on stderr).\n"
      "Operator commands (none of them changes the site but --release):\n"
      "  --check               the start-up checks, the settings in effect, warnings\n"
      "                        (exit 0 clean, 1 warnings, 2 a run would stop)\n"
      "  --dry-run             judge the spool on a scratch copy; run log in dryrun.log\n"
      "  --report [DAYS]       what the checks caught, from verdict.log and learned.log\n"
      "  --suggest-listserv    listserv.cfg lines for the lists and regular senders found\n"
      "  --release NAME... [--allow]\n"
      "                        put a saved job back for delivery, take out what it taught\n"
      "  --help     show this text\n"
      "  --version  show the version\n");
}

void eprint(const std::string& line) { std::fprintf(stderr, "kelvar: %s\n", line.c_str()); }

void closeLogs(kelvar::Run& run) {
  run.jobList.reset();
  for (auto* log : {&run.runLog, &run.incomingLog, &run.analyzeLog, &run.analyze2Log}) {
    if (*log) (*log)->close();
    log->reset();
  }
}

int runInCurrentDirectory(kelvar::DirLocks& folderLocks) {
  std::unique_ptr<kelvar::Console> console = kelvar::makeTerminalConsole();
  std::unique_ptr<kelvar::Clock> clock = kelvar::makeSystemClock();
  const std::string currentDir = ".";
  // Until site.cfg is read only the current directory is used; the main line
  // then replaces this with the site's drive map.
  kelvar::Dos dos({}, currentDir);
  kelvar::Run run;
  run.dos = &dos;
  run.console = console.get();
  run.clock = clock.get();

  int code = 0;
  try {
    kelvar::MainLineOptions options;
    options.folderLocks = &folderLocks;
    switch (kelvar::runMainLine(run, currentDir, options)) {
      case kelvar::StartUp::Ok:
        break;
      case kelvar::StartUp::RunLogFailed:
        eprint("cannot create the run log " + run.LogName + ".log in the current directory");
        code = kExitLogs;
        break;
      case kelvar::StartUp::CumulativeLogsFailed: {
        const bool incomingOk = run.incomingLog && run.incomingLog->ok();
        eprint(std::string("cannot open ") + (incomingOk ? "analyze.log" : "incoming.log") +
               " for appending in the current directory");
        code = kExitLogs;
        break;
      }
      case kelvar::StartUp::FolderBusy:
        eprint("another kelvar is running on " + run.busyFolder);
        code = kExitBusy;
        break;
    }
  } catch (const kelvar::ConfigurationStop&) {
    code = kExitConfiguration;
  } catch (const kelvar::FatalStop&) {
    code = kExitFatal;
  } catch (const std::exception& e) {
    eprint(std::string("stopped by an internal error: ") + e.what());
    code = kExitSoftware;
  }
  // A stopped run's log ends with its last message: no closing lines, but
  // everything written so far reaches the disk.
  closeLogs(run);
  std::fflush(stdout);
  if (code == 0 && kelvar::anyFailure()) {
    for (const std::string& line : kelvar::failureReport()) eprint(line);
    code = kExitFailures;
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const std::string a = argv[1];
    if (argc == 2 && a == "--help") {
      printHelp();
      return 0;
    }
    if (argc == 2 && a == "--version") {
      std::printf("kelvar %s (%s)\n", kelvar::kVersion, kelvar::kReleaseDate);
      return 0;
    }
    if (std::optional<int> code = kelvar::operatorCommand(std::vector<std::string>(argv + 1, argv + argc)))
      return *code;
    if (a == "--help" || a == "--version")
      eprint(a + " takes no other arguments");
    else
      eprint("unknown argument '" + a +
             "': a run takes none; the operator commands are --check, --dry-run, --report, "
             "--suggest-listserv and --release (try --help)");
    return kExitUsage;
  }

  // A file size limit makes a write fail (and is then taken back and
  // reported) instead of killing the run halfway through a job.
  ::signal(SIGXFSZ, SIG_IGN);

  // One run per directory: the lock is on the directory itself, so no lock
  // file is ever left behind.  It is held until the process ends.
  int dirFd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    eprint(std::string("cannot open the current directory: ") + std::strerror(errno));
    return kExitLogs;
  }
  if (::flock(dirFd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      eprint("another kelvar is running in this directory");
      return kExitBusy;
    }
    // A file system without locks: run unguarded rather than not at all.
    eprint(std::string("warning: cannot lock the current directory: ") + std::strerror(errno));
  }
  // The four directories are locked by the run once kelvar.cfg names them;
  // the current directory, locked above, is not locked twice.
  kelvar::DirLocks folderLocks(".");
  return runInCurrentDirectory(folderLocks);
}
