// NAME
//   site_view.cpp - reading a site without writing to it; the scratch copy
#include "operator/site_view.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "config/site_cfg.h"
#include "driver/job_road.h"
#include "driver/main_line.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "run/run.h"
#include "text/text.h"

namespace kelvar {

namespace fs = std::filesystem;

namespace {

// Falls back to "." when the directory cannot be determined, so the callers need no error path;
// messages then show "." as the site.
std::string currentDirectory() {
  std::error_code ec;
  fs::path p = fs::current_path(ec);
  return ec ? std::string(".") : p.string();
}

// Makes the path absolute and tidies it by text alone: "/site" and "../mail/" give "/mail". Links
// are not followed and the path need not exist. The root "/" keeps its slash.
std::string absoluteOf(const std::string& cwd, const std::string& path) {
  const std::string whole = !path.empty() && path[0] == '/' ? path : cwd + "/" + path;
  std::string normal = fs::path(whole).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

std::string trimSlashes(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Uses stat, so a link to a directory counts as a directory.
bool isDir(const std::string& host) {
  struct stat st {};
  return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Uses lstat, so a link whose target is gone still counts as existing. resolveDirectory() then
// reports it as not a directory instead of missing.
bool existsHost(const std::string& host) {
  struct stat st {};
  return ::lstat(host.c_str(), &st) == 0;
}

// The drive's host directory as the Dos holds it, and how it was found.
std::optional<std::string> driveRoot(const SiteConfig& site, char letter, std::string& how) {
  // The caller passes the letter in lower case. A drive line in site.cfg comes first, also for c;
  // the host root is used only when c has no line of its own.
  auto it = site.drives.find(letter);
  if (it != site.drives.end()) {
    how = std::string("drive ") + letter + " = " + it->second;
    return trimSlashes(it->second);
  }
  if (letter == 'c') {
    how = "no drive c line: c: is the host root";
    return std::string("/");
  }
  return std::nullopt;
}

}  // namespace

// Lines are numbered from 1, as in kelvar.cfg. A number out of range gives a reference to one
// shared empty string, so callers can use the result without checking how long the file was.
const std::string& SiteView::cfg(int line) const {
  static const std::string empty;
  return line >= 1 && line <= static_cast<int>(cfgLines.size()) ? cfgLines[line - 1] : empty;
}

// Turns a DOS directory into a host path, or explains why that fails. On success host is set and
// why stays empty; every early return leaves host unset and puts the reason in why. The drive is
// checked before the path, so that a bad drive is not blamed on the first directory below it.
DirectoryView resolveDirectory(const Dos& dos, const SiteConfig& site, const std::string& cwd,
                               const std::string& dosPath) {
  DirectoryView v;
  v.dosPath = dosPath;
  if (dosPath.size() < 2 || dosPath[1] != ':') {
    v.why = "no drive letter (a DOS path begins with a letter and \":\")";
    return v;
  }
  const char letter = static_cast<char>(lowerChar(dosPath[0]));
  if (letter < 'a' || letter > 'z') {
    v.why = std::string("\"") + dosPath[0] + ":\" is not a drive letter";
    return v;
  }
  std::string how;
  const std::optional<std::string> root = driveRoot(site, letter, how);
  if (!root) {
    v.why = std::string("drive ") + letter + ": does not exist (no \"drive " + letter +
            " = ...\" line in site.cfg)";
    return v;
  }
  const std::string rootAbs = absoluteOf(cwd, *root);
  std::string relNote;
  // Only the text of messages depends on this: a relative drive directory is shown together with
  // the directory it starts from.
  if ((*root)[0] != '/') relNote = ", relative to " + cwd;
  if (!existsHost(rootAbs)) {
    v.why = "missing: " + rootAbs + " (" + how + relNote + ")";
    return v;
  }
  if (!isDir(rootAbs)) {
    v.why = "not a directory: " + rootAbs + " (" + how + relNote + ")";
    return v;
  }
  // Walk the path a component at a time, to name the first one that fails.
  std::string prefix = dosPath.substr(0, 2);
  // Starts after "c:". For "c:\mail\new" the loop tests "c:\mail" and then "c:\mail\new"; runs of
  // either slash count as one separator.
  std::size_t i = 2;
  while (i < dosPath.size()) {
    while (i < dosPath.size() && (dosPath[i] == '\\' || dosPath[i] == '/')) ++i;
    const std::size_t start = i;
    while (i < dosPath.size() && dosPath[i] != '\\' && dosPath[i] != '/') ++i;
    // Nothing but separators was left, as after a trailing backslash.
    if (i == start) break;
    prefix += "\\" + dosPath.substr(start, i - start);
    // The prefix is resolved from the drive down each time, so the Dos does its own matching of
    // letter case at every level.
    const std::optional<std::string> host = dos.resolve(prefix);
    if (!host) {
      v.why = "missing: " + prefix + " (a directory on the way is missing)";
      return v;
    }
    const std::string abs = absoluteOf(cwd, *host);
    if (!existsHost(abs)) {
      v.why =
          "missing: " + abs + " (no entry of that name in any letter case; " + how + relNote + ")";
      return v;
    }
    if (!isDir(abs)) {
      v.why = "not a directory: " + abs;
      return v;
    }
  }
  const std::optional<std::string> host = dos.resolve(dosPath);
  if (!host) {
    v.why = "missing";
    return v;
  }
  std::error_code ec;
  // Following the links gives a path that can be compared with the drive's own canonical path,
  // which Scratch relies on. If that fails, the tidied absolute path is used.
  fs::path canon = fs::canonical(absoluteOf(cwd, *host), ec);
  v.host = ec ? absoluteOf(cwd, *host) : canon.string();
  return v;
}

// The order matters. site.cfg is read first, through a Dos without drives, because the real Dos
// needs the drives it defines; kelvar.cfg and the four directories are then read through that one.
// Problems are recorded in the view and not printed, so each command can decide what to do about
// them.
SiteView viewSite() {
  SiteView v;
  v.cwd = currentDirectory();
  Dos plain({}, ".");
  OpenStatus status = OpenStatus::Ok;
  if (std::unique_ptr<LineReader> in = plain.openRead("site.cfg", &status)) {
    if (std::optional<SiteCfgError> e = parseSiteCfg(*in, v.site))
      v.siteCfgError = " site.cfg line " + std::to_string(e->line) + ": " + e->what;
  } else if (status != OpenStatus::NotFound) {
    // A site without a site.cfg is normal and is no error; one that exists but cannot be opened
    // is.
    v.siteCfgError = " site.cfg cannot be read.";
  }
  // The lines before the faulty one may already have filled the map. It is emptied so that no
  // half-read set of drives is used.
  if (v.siteCfgError) v.site.drives.clear();
  v.dos = std::make_unique<Dos>(v.site.drives, ".");
  if (std::unique_ptr<LineReader> in = v.dos->openRead("kelvar.cfg")) {
    v.cfgFound = true;
    in->setLongest(SIZE_MAX);  // as the run reads it
    std::string line;
    // Reading stops after 14 lines; anything further down in the file does not reach the view. The
    // lines are stored in lower case.
    while (v.cfgLines.size() < 14 && in->next(line)) {
      lowerInPlace(line);
      v.cfgLines.push_back(line);
    }
  }
  // Four entries are added whatever happens, in the order of their lines. A line missing from the
  // file is resolved as an empty path and gets the message about the drive letter.
  for (int n = 1; n <= 4; ++n) {
    DirectoryView d = resolveDirectory(*v.dos, v.site, v.cwd, v.cfg(n));
    d.line = n;
    v.dirs.push_back(std::move(d));
  }
  return v;
}

// Commands call this after viewSite() and stop when it gives false. The message separates a
// kelvar.cfg that is there but could not be opened from one that is missing, since the second
// usually means the wrong directory.
bool inASite(const SiteView& view, const std::string& command) {
  if (view.cfgFound) return true;
  if (view.dos->exists("kelvar.cfg"))
    std::fprintf(stderr, "kelvar: %s: kelvar.cfg in %s cannot be read; nothing written\n",
                 command.c_str(), view.cwd.c_str());
  else
    std::fprintf(stderr,
                 "kelvar: %s: no kelvar.cfg in %s: run it in the site's directory (the one "
                 "that holds kelvar.cfg); nothing written\n",
                 command.c_str(), view.cwd.c_str());
  return false;
}

// Labels come from the fired field of verdict.log. Process3 is answered here before the stages are
// searched, so this text wins over any stage of that name. An unknown label gives an empty view,
// for which the report prints no explanation.
std::string_view checkMeaning(std::string_view label) {
  // Disposing of spam counts a subject already on subject.log (and a long
  // body line found while learning) against the job too.
  if (label == "Process3")
    return "spam already; its subject on subject.log, or a body line over 150 characters "
           "while learning: problem";
  for (const Stage& s : jobRoad())
    if (s.label == label) return s.decides;
  return {};
}

// Reads the header fields in file order, repeated ones included, with names in lower case. A file
// that cannot be opened gives an empty Header, and so does a symbolic link, because O_NOFOLLOW
// makes the open fail on it.
Header readHeader(const std::string& hostPath) {
  Header h;
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return h;
  LineReader in(fd);
  std::string line;
  bool first = true;
  while (in.next(line)) {
    if (line.size() < 2) break;  // a one-character line ends the header, as the run reads it
    // A folded line is joined to the field before it with one blank, so "Subject: a" and a line
    // with a tab and "b" become "a b". Without an earlier field there is nothing to join and the
    // line is treated like any other.
    if ((line[0] == ' ' || line[0] == '\t') && !h.empty()) {
      h.back().second += ' ' + std::string(trimBlanks(line));
      continue;
    }
    // The mailbox line "From sender date" has no colon after its name and is accepted only as the
    // first line. It is stored as "from_", a key of its own, so that it is not mistaken for the
    // From: field.
    if (first && line.starts_with("From ")) {
      h.emplace_back("from_", line.substr(5));
      first = false;
      continue;
    }
    first = false;
    const std::size_t colon = line.find(':');
    // A line without a name before a colon is ignored and reading goes on, so one odd line does
    // not cost the fields after it.
    if (colon == std::string::npos || colon == 0) continue;
    h.emplace_back(lower(line.substr(0, colon)), std::string(trimBlanks(line.substr(colon + 1))));
  }
  return h;
}

// The first field of that name wins. The name must be given in lower case, as readHeader() stores
// them, and a missing field cannot be told from an empty one.
std::string headerValue(const Header& h, const std::string& name) {
  for (const auto& [n, v] : h)
    if (n == name) return v;
  return {};
}

// Recognises the sender forms list software uses and returns the part that gave it away, or an
// empty string. Prefixes are tried before endings, so "owner-x-request" is reported as "owner-".
// The sender must be in lower case already.
std::string listSenderKind(const std::string& sender) {
  const std::string local = sender.substr(0, sender.find('@'));
  if (local.starts_with("owner-")) return "owner-";
  if (local.starts_with("sentto-")) return "sentto-";
  for (const char* end : {"-admin", "-bounces", "-request", "-owner"})
    if (local.ends_with(end)) return end;
  if (local.find("-bounces+") != std::string::npos) return "-bounces+";
  if (local.find("-return-") != std::string::npos) return "-return-";
  return {};
}

// A listserv.cfg line that every post of the list matches, whatever
// per-subscriber rewriting the list does to its envelope sender.
std::string stableLine(const std::string& sender) {
  const auto localPart = [](const std::string& a) { return a.substr(0, a.find('@')); };
  const std::string local = localPart(sender);
  if (local.starts_with("sentto-")) {
    // The search starts at 7, past "sentto-" itself. In "sentto-12-345-ann" the next dash is at 9,
    // so "sentto-12-" is kept.
    const std::size_t dash = local.find('-', 7);
    if (dash != std::string::npos) return local.substr(0, dash + 1);
  }
  // The marker has 8 characters and is kept: "news-return-41-ann" becomes "news-return-", without
  // the message number and the subscriber.
  if (const std::size_t r = local.find("-return-"); r != std::string::npos)
    return local.substr(0, r + 8);
  // "news-bounces+ann" becomes "news-bounces". A "+" in first place is left alone, because cutting
  // there would give an empty line.
  if (const std::size_t plus = local.find('+'); plus != std::string::npos && plus > 0)
    return local.substr(0, plus);
  // A sender with none of these forms is returned whole, with its domain; the shortened forms
  // above have lost theirs.
  return sender;
}

// Any list- field is enough, as is a precedence value with "list" in it. Other precedence values,
// such as "bulk", do not count because ordinary mass mail uses them too.
bool hasListHeaders(const Header& h) {
  for (const auto& [n, v] : h) {
    if (n.starts_with("list-") || n == "x-beenthere" || n == "mailing-list") return true;
    if (n == "precedence" && lower(v).find("list") != std::string::npos) return true;
  }
  return false;
}

// Pairs the .x and .d files of a directory by name. The key is the upper-case name, so halves
// spelt in different case meet in one entry, and the result comes out in name order. A job with
// only one half is still returned, with the other path empty, so callers must check the one they
// need.
std::vector<JobFiles> jobsIn(const Dos& dos, const std::string& dosDir) {
  std::map<std::string, JobFiles> jobs;
  for (const char* ext : {"*.x", "*.d"}) {
    for (const std::string& host : dos.match(dosDir + "\\" + ext)) {
      const std::string file = host.substr(host.rfind('/') + 1);
      const std::size_t dot = file.find('.');
      if (dot == std::string::npos) continue;
      JobFiles& j = jobs[upper(file.substr(0, dot))];
      // The .x files come first, so their spelling is the one kept when both halves exist.
      if (j.name.empty()) j.name = file.substr(0, dot);
      (ext[2] == 'x' ? j.x : j.d) = host;
    }
  }
  std::vector<JobFiles> out;
  for (auto& [k, j] : jobs) out.push_back(std::move(j));
  return out;
}

// Reduces a header value or an envelope line to the bare address in lower case. "Ann <A@B>" gives
// "a@b", and so does "a@b (Ann)"; a missing ">" takes the rest of the text, and "<>" gives an
// empty string.
std::string plainAddress(std::string text) {
  lowerInPlace(text);
  const std::size_t lt = text.find('<');
  if (lt != std::string::npos) {
    const std::size_t gt = text.find('>', lt);
    text = text.substr(lt + 1, gt == std::string::npos ? std::string::npos : gt - lt - 1);
  } else {
    const std::size_t blank = text.find_first_of(" \t(");
    if (blank != std::string::npos) text = text.substr(0, blank);
  }
  return std::string(trimBlanks(text));
}

// The .x file is asked first and its first "R " line decides, even when the address in it is
// empty. The mailbox line at the top of the .d file is used when there is no .x file, it cannot be
// opened or it has no such line.
std::string envelopeSender(const JobFiles& j) {
  if (!j.x.empty()) {
    const int fd = ::open(j.x.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      LineReader in(fd);
      std::string line;
      while (in.next(line))
        if (line.starts_with("R ")) return plainAddress(std::string(trimBlanks(line.substr(2))));
    }
  }
  if (!j.d.empty()) {
    const std::string from = headerValue(readHeader(j.d), "from_");
    if (!from.empty()) return plainAddress(from);
  }
  return {};
}

// --- the scratch copy

namespace {

const char* const kConfigFiles[] = {"kelvar.cfg",   "site.cfg", "accept.cfg", "reject.cfg",
                                    "listserv.cfg", "spam.cfg", "body.cfg",   "subject.cfg"};
// Logs that a run only appends to: their contents change nothing a run does.
const char* const kAppendOnly[] = {"incoming.log", "analyze.log", "analyze2.log", "ip.log",
                                   "mailer.log",   "message.log", "dryrun.log"};

// Eight digits and ".log", 12 characters in all. The length is tested first, which keeps the
// substr and the digit loop inside the name.
bool isRunLogName(const std::string& name) {
  if (name.size() != 12 || lower(name.substr(8)) != ".log") return false;
  for (int i = 0; i < 8; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

// The name is put in lower case before comparing, so the entries of the list must be written in
// lower case.
bool oneOf(const std::string& name, const char* const* list, std::size_t n) {
  const std::string l = lower(name);
  for (std::size_t i = 0; i < n; ++i)
    if (l == list[i]) return true;
  return false;
}

// Copies the regular files (and links, as links) of `from` into `to`, with
// their modes and times, so that the copy judges as the original would.
bool copyEntries(const std::string& from, const std::string& to, bool (*take)(const std::string&)) {
  // Only this one level is copied: subdirectories fall out at the test for regular files below. A
  // null take accepts every name.
  DIR* d = ::opendir(from.c_str());
  if (!d) return false;
  bool ok = true;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (take && !take(name)) continue;
    const std::string src = from + "/" + name, dst = to + "/" + name;
    struct stat st {};
    // An entry that is gone again by now is passed over and does not fail the copy.
    if (::lstat(src.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      // readlink adds no terminating null, so the string is built from the length it returns.
      const ssize_t n = ::readlink(src.c_str(), target, sizeof target - 1);
      if (n >= 0 && ::symlink(std::string(target, n).c_str(), dst.c_str()) != 0) ok = false;
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    std::error_code ec;
    fs::copy_file(src, dst, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      // An unreadable file stays unreadable in the copy: an empty stand-in.
      const int fd = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) ::close(fd);
    }
    ::chmod(dst.c_str(), st.st_mode & 07777);
    // The times are set last, since writing the file would change them again.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, dst.c_str(), times, 0);
  }
  ::closedir(d);
  return ok;
}

bool takeConfig(const std::string& name) {
  return oneOf(name, kConfigFiles, std::size(kConfigFiles));
}
// Files not named in either test are copied, verdict.log and learned.log among them.
bool takeAllButLogs(const std::string& name) {
  return !isRunLogName(name) && !oneOf(name, kAppendOnly, std::size(kAppendOnly));
}

// Collects what a run would show on the screen. It keeps a reference to the caller's vector, which
// must outlive it, and clear() does nothing, so lines shown before a clear are kept too.
class QuietConsole : public Console {
 public:
  explicit QuietConsole(std::vector<std::string>& lines) : lines_(lines) {}
  void line(std::string_view text) override { lines_.emplace_back(text); }
  void clear() override {}
  void prompt(std::string_view text) override { lines_.emplace_back(text); }  // never waits

 private:
  std::vector<std::string>& lines_;
};

}  // namespace

// Builds a site that a run may write to freely. withLogs widens the copy from the configuration
// files to everything except run logs and append-only logs; withJobs fills the four directories,
// which are otherwise created empty. A failure leaves error_ set and ok_ unset, so callers must
// check before running on it.
Scratch::Scratch(const SiteView& view, bool withJobs, bool withLogs) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelvar-scratch.XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    error_ = "cannot make a scratch directory in " + pattern + ": " + std::strerror(errno);
    return;
  }
  // mkdtemp has replaced the X characters in place, so pattern is now the real name. Setting root_
  // only here means the destructor has nothing to remove if the directory was never made, and
  // cleans up after each failure below.
  root_ = pattern;
  cwd_ = root_ + "/site";
  std::error_code ec;
  fs::create_directories(cwd_, ec);
  if (ec || !copyEntries(view.cwd, cwd_, withLogs ? takeAllButLogs : takeConfig)) {
    error_ = "cannot copy the site into " + cwd_;
    return;
  }
  // Every drive the site has, empty; a drive whose host directory is missing
  // stays missing.
  std::map<char, std::string> roots;
  for (const auto& [letter, dir] : view.site.drives)
    roots[letter] = absoluteOf(view.cwd, trimSlashes(dir));
  // Mirrors the rule in driveRoot(): without a drive line of its own, c is the host root.
  if (!roots.count('c')) roots['c'] = "/";
  for (const auto& [letter, hostRoot] : roots) {
    drives_[letter] = root_ + "/drive-" + letter;
    if (isDir(hostRoot)) fs::create_directories(drives_[letter], ec);
  }
  for (const DirectoryView& d : view.dirs) {
    if (!d.host) continue;
    // A directory has a host path only if its drive was found, so dosPath starts with a letter and
    // roots has an entry for it.
    const char letter = static_cast<char>(lowerChar(d.dosPath[0]));
    std::error_code e2;
    const fs::path rootCanon = fs::canonical(roots[letter], e2);
    if (e2) continue;
    // Both paths have their links followed, so the difference is the place below the drive. With a
    // drive at /srv/mail and a directory /srv/mail/new it is "new", which becomes drive-c/new for
    // drive c.
    const fs::path rel = fs::path(*d.host).lexically_relative(rootCanon);
    // A link can lead out of the drive's directory. Such a place has no counterpart below the
    // scratch drive and is left out.
    if (rel.empty() || rel.native().starts_with("..")) continue;
    const std::string target = drives_[letter] + (rel == "." ? "" : "/" + rel.string());
    fs::create_directories(target, e2);
    if (withJobs && !copyEntries(*d.host, target, nullptr)) {
      error_ = "cannot copy " + *d.host + " into " + target;
      return;
    }
  }
  ok_ = true;
}

// Removes the whole copy. A link in it is removed as a link and its target stays, and the error
// code form keeps the destructor from throwing.
Scratch::~Scratch() {
  if (root_.empty()) return;
  std::error_code ec;
  fs::remove_all(root_, ec);
}

// Runs the real main line inside the copy and reports how it ended: 0 for a normal end, 3 for
// another start-up result, 1 for a configuration stop, 2 for a fatal stop and 70 for another
// exception. stopped is set only when an exception ended the run.
ScratchRun runOnScratch(const Scratch& scratch, bool configurationOnly) {
  ScratchRun out;
  QuietConsole console(out.screen);
  std::unique_ptr<Clock> clock = makeSystemClock();
  Dos dos({}, scratch.cwd());
  Run run;
  run.dos = &dos;
  run.console = &console;
  run.clock = clock.get();
  MainLineOptions options;
  // The copied site.cfg still names the site's real drive directories, so the scratch drives are
  // handed over separately.
  options.drives = &scratch.drives();
  options.configurationOnly = configurationOnly;
  try {
    out.code = runMainLine(run, scratch.cwd(), options) == StartUp::Ok ? 0 : 3;
  } catch (const ConfigurationStop&) {
    out.code = 1;
    out.stopped = true;
  } catch (const FatalStop&) {
    out.code = 2;
    out.stopped = true;
  } catch (const std::exception& e) {
    out.screen.push_back(std::string("stopped by an internal error: ") + e.what());
    out.code = 70;
    out.stopped = true;
  }
  // The job list and the logs are let go before returning, on every way out of the try block, so
  // that the log named in logName is closed when the caller reads it.
  run.jobList.reset();
  for (auto* log : {&run.runLog, &run.incomingLog, &run.analyzeLog, &run.analyze2Log}) {
    if (*log) (*log)->close();
    log->reset();
  }
  out.logName = run.LogName.empty() ? std::string() : run.LogName + ".log";
  return out;
}

// Takes a shared lock on the current directory without waiting. Several reading commands can hold
// it together; only a conflicting lock held elsewhere gives false. If the directory cannot be
// opened or locked for another reason the command goes ahead. The lock lasts as long as fd stays
// open, so the caller must keep it.
bool lockSiteShared(int& fd) {
  fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) return false;
  return true;
}

}  // namespace kelvar
