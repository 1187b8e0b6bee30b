// NAME
//   site_view.h - the operator commands' read-only look at a site
// SUMMARY
//   The site as a run would find it, read without writing anything: site.cfg
//   (its drive map and values), the fourteen lines of kelvar.cfg, the four
//   directories with the host directory each resolves to (or why it does
//   not), and the headers of the jobs' D. files.  A private scratch copy of
//   the site lets the commands run the real road where nothing of the site
//   can change.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos.h"
#include "run/site_config.h"

namespace kelvar {

inline char lowerChar(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
inline std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

struct DirectoryView {
  int line = 0;                     // of kelvar.cfg, 1 to 4
  std::string dosPath;              // as kelvar.cfg gives it
  std::optional<std::string> host;  // the host directory, when it is one
  std::string why;                  // when not: what is wrong, naming the host path
};

struct SiteView {
  std::string cwd;  // absolute host path of the site's directory
  SiteConfig site = defaultSiteConfig();
  std::optional<std::string> siteCfgError;  // " site.cfg line N: ..."
  std::vector<std::string> cfgLines;        // kelvar.cfg, lower-cased, up to 14
  bool cfgFound = false;
  std::unique_ptr<Dos> dos;         // with the site's drive map
  std::vector<DirectoryView> dirs;  // OrgPath, WorkPath, SavePath, UnknownPath

  const std::string& cfg(int line) const;  // empty when kelvar.cfg is shorter
  const DirectoryView* dir(int line) const {
    return line >= 1 && line <= static_cast<int>(dirs.size()) ? &dirs[line - 1] : nullptr;
  }
};

SiteView viewSite();

// The operator commands work in a site's directory, the one that holds
// kelvar.cfg.  false (after one stderr line naming `command` and the
// directory) when the current directory is not one.
bool inASite(const SiteView& view, const std::string& command);

// The host path of `dosPath` on `dos` when it is a directory, else why not.
DirectoryView resolveDirectory(const Dos& dos, const SiteConfig& site, const std::string& cwd,
                               const std::string& dosPath);

// What the check of a verdict.log label finds ("sender or header address
// on spam.cfg: spam"), or empty for a label that is not one.
std::string_view checkMeaning(std::string_view label);

// A mail header, unfolded: (field name lower-cased, value as written).
using Header = std::vector<std::pair<std::string, std::string>>;
Header readHeader(const std::string& hostPath);
// The first value of a field, or empty.
std::string headerValue(const Header& h, const std::string& name);
// True when the header marks list mail (List-*:, X-BeenThere:, Mailing-List:,
// Precedence: list).
bool hasListHeaders(const Header& h);
// The kind of a list's own envelope sender ("owner-", "-bounces", "sentto-",
// ...), or empty for any other address.
std::string listSenderKind(const std::string& sender);
// A listserv.cfg line that every post of a list matches, whatever
// per-subscriber rewriting the list does to its envelope sender
// ("sentto-GROUPID-", "LIST-return-", the local part before "+"); else the
// sender itself.
std::string stableLine(const std::string& sender);

// The jobs of one directory: base name (as on disk) -> host paths of its X.
// and D. file (either may be empty).
struct JobFiles {
  std::string name, x, d;
};
std::vector<JobFiles> jobsIn(const Dos& dos, const std::string& dosDir);

// The envelope sender of a job: the X. file's R line, else the D. file's
// From_ line; lower case.
std::string envelopeSender(const JobFiles& j);

// An address as the run's envelope reader keeps it: lower case, the text
// between "<" and ">" when there are brackets.
std::string plainAddress(std::string text);

// A scratch copy of a site, removed when this goes away.
class Scratch {
 public:
  // `withJobs`: the four directories' files too (else they are made empty);
  // `withLogs`: the cumulative logs too (else only the list files, site.cfg
  // and kelvar.cfg).
  Scratch(const SiteView& view, bool withJobs, bool withLogs);
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  const std::string& cwd() const { return cwd_; }
  const std::map<char, std::string>& drives() const { return drives_; }

 private:
  bool ok_ = false;
  std::string error_, root_, cwd_;
  std::map<char, std::string> drives_;
};

struct ScratchRun {
  int code = 0;                     // as main would exit
  std::string logName;              // MMDDHHMM.log in the scratch directory
  std::vector<std::string> screen;  // what the run showed
  bool stopped = false;             // configuration or fatal stop
};

// Runs the main line on the scratch copy (the fatal prompt never waits).
ScratchRun runOnScratch(const Scratch& scratch, bool configurationOnly);

// Tries to take the site's directory lock (shared: operator commands may run
// side by side, never beside a run).  false: a run holds it.
bool lockSiteShared(int& fd);

}  // namespace kelvar
