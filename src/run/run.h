// NAME
//   run.h - the run: settings, lists, counters, open logs and the platform
// SUMMARY
//   One Run exists for one invocation.  Every stage reaches files, commands,
//   the screen and the clock through it, and writes its lines through it:
//   log() for the run log, diag() for diagnostic lines (only when Paranoid is
//   on), screen() for the console, both() for the same text in both.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "run/flags.h"
#include "run/list_file.h"
#include "text/string_list.h"
#include "run/site_config.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/lines.h"
#include "text/text.h"

namespace kelvar {

inline constexpr const char* kVersion = "1.0.0";
inline constexpr const char* kReleaseDate = "12/22/2026";

// The fourteen lines of kelvar.cfg and what is derived from them.
struct Settings {
  std::string OrgPath, WorkPath, SavePath, UnknownPath;  // lines 1-4
  std::string Action;                                    // 5
  double DupeCount = 0;                                  // 6
  std::string Unknown;                                   // 7
  std::string ISP;                                       // 8
  std::string FixMissingTests;                           // 9
  std::string Compare;                                   // 10
  std::string ParanoidLine;                              // 11 (as stored)
  std::string Bounce;                                    // 12
  std::string Multi;                                     // 13
  double ProblemCountLimit = 0;                          // 14

  // decided from the lines by the start-up checks
  SpamAction spamAction = SpamAction::Delete;       // Action
  UnknownMail unknownMail = UnknownMail::Accept;    // Unknown
  BounceStyle bounceStyle = BounceStyle::None;      // Bounce
  BounceTo bounceTo = BounceTo::None;               // Multi
  bool pairing = false;                             // FixMissingTests is "fix"
  std::string OrgPrefix, WorkPrefix, SavePrefix, UnknownPrefix;  // path + "\"
  std::string UucpFormatName;  // the ISP value

  bool compare() const { return Compare == "compare"; }
};

// How many jobs of the run ended each way; whole numbers, shown by num().
struct Counters {
  long NewsGroup = 0, Total = 0, ListServ = 0, FileGate = 0, Bounce = 0;
  long Valid = 0, Questionable = 0, Spam = 0, OldSender = 0, NewSender = 0;
  long DeletedX = 0, CreatedX = 0;  // pairing
};

// Indexes kept across jobs; each is made by its first user and follows the
// file it indexes (ListFile generation and epoch).
struct SpamListIndex;  // spam.cfg: the spammer-list pass, the body scan, the learning
struct BodyScanIndex;  // the body scan's and the subject test's matchers
struct LearningLists;  // the learning's lookups in AcceptList and RejectList
struct ListWords;      // AcceptList and RejectList as word matchers

struct SubjectLogCache;  // run/logs.cpp: subject.log as last seen, the logs kept open, a job's held lines
struct OutgoingJournal;  // notify/journal.cpp: outgoing.jnl
class FolderSync;       // platform/disk_sync.h: a sync of folders on a thread of its own

struct Run {
  // platform
  Dos* dos = nullptr;
  Console* console = nullptr;
  Clock* clock = nullptr;

  // run-wide values
  std::string Banner;
  std::string LogName;  // MMDDHHMM
  std::string busyFolder;  // the folder another run holds (StartUp::FolderBusy)
  double StartTime = 0;
  bool Paranoid = false;  // kelvar.cfg line 11 says yes (or paranoid)
  Settings cfg;
  SiteConfig site;

  // lists held in memory (index 0 = entry 1)
  StringList AcceptList, RejectList, ListServList;
  // lists read per job; their name() is "none" when the file was missing
  ListFile SpamFile, BodyFile, SubjectFile;
  std::shared_ptr<SubjectLogCache> subjectLogCache;
  std::shared_ptr<SpamListIndex> spamIndex;
  std::shared_ptr<BodyScanIndex> bodyScanIndex;
  std::shared_ptr<LearningLists> learningLists;
  std::shared_ptr<ListWords> listWords;
  std::shared_ptr<OutgoingJournal> journal;

  Counters count;
  std::string BounceSource;  // kept between jobs

  // open files
  std::unique_ptr<LineWriter> runLog, incomingLog, analyzeLog, analyze2Log;
  std::unique_ptr<LineReader> jobList;  // x2files.txt during the job loop

  // Spool files of saved jobs that are deleted once their copies are on disk
  // (sync-saves): a group of jobs is synced at once.
  struct HeldSpoolFiles {
    std::string job;
    std::array<std::string, 2> spool;       // the X. and the D. file
    std::array<std::string, 2> savedLinks;  // the saved files that are links of them
    std::string folder;                     // where the copies went
    // The host paths of the spool files the sync's thread removes once the
    // copies are on disk (empty: none stands there to remove).
    std::array<std::string, 2> removing;
  };
  std::vector<HeldSpoolFiles> heldSpoolFiles;  // the group being gathered
  std::chrono::steady_clock::time_point firstHeld;
  // The group before it, while its folders are synced on a thread of
  // folderSync's while the jobs go on; its spool files go when that sync is
  // done and the next group is ready, or the job loop ends.
  std::vector<HeldSpoolFiles> syncingSpoolFiles;
  std::shared_ptr<FolderSync> folderSync;

  bool paranoid() const { return Paranoid; }
  void log(std::string_view text);     // run log
  void diag(std::string_view text);    // run log, only when Paranoid is on
  void screen(std::string_view text);  // console
  // console: lines, each ended by LF, that hold no other control byte
  void screenLines(std::string_view lines);
  void both(std::string_view text);    // console and run log
  DateTime now() { return clock->now(); }
};

// The two early ends of a run; main turns them into exit codes.
struct FatalStop {};          // exit 2, after the prompt
struct ConfigurationStop {};  // exit 1

// Shows " There is a fatal problem with the configuration files! ? ", waits
// for Enter, then throws FatalStop.
[[noreturn]] void fatalStop(Run& run);
[[noreturn]] void configurationStop(Run& run);

// " Kelvar - KELVAR.EXE, v" + version + ", " + release date.
std::string makeBanner();

// Clears the screen and shows the eight lines of the title screen; shown
// before each list check.
void showTitleScreen(Run& run);

// "   Compare! Error#" + num(ProblemCount): the run-log prefix of a problem.
std::string compareError(long problemCount);

}  // namespace kelvar
