// NAME
//   robust_site.h - spools of known jobs, snapshots of a site, and runs of
//   the real program that can be killed at a chosen moment
// SUMMARY
//   The fault, kill and invariant tests build spools whose every job has a
//   known place after a run, take snapshots of the site's folders, and check
//   that logs hold whole lines.  startKelvar() and killAtEvent() run the
//   binary in a site and kill it with SIGKILL after the k-th change that
//   inotify reports in the site's folders: a moment chosen by the run's own
//   progress, not by a timer.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kelvar::robust {

// splitmix64: the same sequence on every platform.
struct Rng {
  std::uint64_t s;
  explicit Rng(std::uint64_t seed) : s(seed ^ 0x6A09E667F3BCC909ull) {}
  std::uint64_t next() {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t below(std::uint64_t n) { return n ? next() % n : 0; }
  bool percent(int p) { return below(100) < static_cast<std::uint64_t>(p); }
};

struct SpoolJob {
  std::string name;         // 8.3 base name, as the listing shows it
  std::string x;            // the X. file
  std::optional<std::string> d;  // the D. file; none: an X. without its D.
};

// Kinds of job whose place after a run the envelope alone settles (with
// Action "save" and Unknown "reject"): spam goes to the save folder, a
// questionable job to the unknown folder, the rest stays in the spool.
enum class Kind { Clean, KnownSpammer, Rejected, TooMany, UnknownRecipient, ListMail, News, NoDFile };
const char* kindName(Kind k);
struct KnownJob {
  SpoolJob job;
  Kind kind;
};
// `count` jobs, the kinds in turn, named K00000 ...
std::vector<KnownJob> knownJobs(int count);

// A D. file: envelope From line, one Received line, From, To, Subject,
// Message-ID, an empty line and `body`.
std::string message(const std::string& sender, const std::string& to, const std::string& subject,
                    const std::string& body, int i);
// An X. file in the standard layout.
std::string xFile(const std::string& uline, const std::string& sender, const std::string& rcpt,
                  const std::string& name);

// Name -> bytes of every entry of a folder (directories as "<dir>").
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const std::filesystem::path& dir);

// Writes the jobs into `spoolDir` as NAME.X / NAME.D.
void writeSpool(const std::filesystem::path& spoolDir, const std::vector<SpoolJob>& jobs);

// True when `bytes` is a sequence of lines that each end in CR LF.
bool wholeLines(const std::string& bytes);
// The files of the site's own folder that are logs or spam.cfg/subject.log.
std::vector<std::filesystem::path> logFiles(const std::filesystem::path& site);

// The bytes of a file.
std::string readFile(const std::filesystem::path& p);

// Starts kelvar in `site` with standard input, output and error on
// /dev/null, without waiting for it; its process id.
pid_t startKelvar(const std::filesystem::path& site);

// What unix2dos makes of `text`: every LF not after a CR becomes CR LF.
std::string unix2dos(const std::string& text);

// Runs the binary in `site` (stdin empty, stdout and stderr discarded) and,
// when `killAt` > 0, kills it with SIGKILL once inotify has reported
// `killAt` changes in the site folder and its four spool folders.  Returns
// the number of changes seen and whether the kill was sent (the run may end
// first).
struct KillResult {
  long events = 0;
  bool killed = false;
  int exitCode = -1;  // when it ended by itself
};
// When `onlyIn` names one of the four folders, only its changes count
// toward `killAt`.
KillResult runAndKill(const std::filesystem::path& site, long killAt, const std::string& onlyIn = "");

// Runs the binary in `site` like testing::runKelvar, with its file size limit
// (RLIMIT_FSIZE) at `fileSizeLimit` bytes: a write across it stops short,
// as on a disk that has just filled up.
struct LimitedRun {
  int exitCode = -1;
  std::string err;
};
LimitedRun runWithFileSizeLimit(const std::filesystem::path& site, long fileSizeLimit);
// The same with any resource limit of setrlimit (RLIMIT_AS: a memory cap).
LimitedRun runWithLimit(const std::filesystem::path& site, int resource, long limit);

// How a run is set for the repair and the bounce messages: the fault, kill
// and invariant tests run with both off and with both on.
struct Mode {
  const char* name;
  bool fix;            // kelvar.cfg line 9: "fix" or "nofix"
  const char* bounce;  // line 12: "none", "serious" or "silly"
  const char* multi;   // line 13: "none", "single" or "multi"
  bool bounces() const { return std::string(bounce) != "none"; }
};
inline const Mode kModes[] = {{"RepairAndBouncesOff", false, "none", "none"},
                              {"RepairAndBouncesOn", true, "serious", "single"}};
inline void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }
// `cfg` (the 14 lines of kelvar.cfg) with the mode's switches.
std::vector<std::string> withMode(std::vector<std::string> cfg, const Mode& mode);

// The outgoing UUCP jobs in a spool folder: T + "w.cmd", "w.xqt", "w.dat".
bool isOutgoingName(const std::string& name);
struct Outgoing {
  std::string cmd, xqt, dat;  // "" where the file is missing
  bool whole() const { return !cmd.empty() && !xqt.empty() && !dat.empty(); }
  std::string address() const;  // of the rmail line
};
// By stamp T.
std::map<std::string, Outgoing> outgoing(const std::filesystem::path& spoolDir);
// The jobs among `dFiles` (name -> D. file) whose lines the data file ends
// with: the message it bounces or forwards.
std::vector<std::string> quotedJobs(const Outgoing& o, const std::map<std::string, std::string>& dFiles);

}  // namespace kelvar::robust
