// NAME
//   main.cpp - kelvar-uucp: screen a Taylor UUCP spool with kelvar
// SUMMARY
//   kelvar-uucp [-I TAYLOR_CONFIG], run in the site directory of a node that
//   receives with uucico while uuxqt is held back.  It takes the received
//   mail jobs out of Taylor's spool into the site's DOS spool under unique 8.3
//   names, runs kelvar, gives back what kelvar left for uuxqt, lets go of what
//   it removed, queues kelvar's outgoing messages with uux and starts uuxqt.
// DESCRIPTION
//   While a job is screened its X. file waits in SPOOL/.Kelvar/SYSTEM/, where
//   uuxqt never looks, and its D. file stays where uucico put it.  Both are
//   linked (or, across file systems, copied) into the DOS spool.  Every step
//   is written to the map file first, so a run that is killed or meets a full
//   disk loses no job: the next run finishes or undoes each step it finds.
//   The bridge holds the map file's lock for the whole run and kelvar's own
//   locks (the site directory and the DOS spool) whenever it works in them.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "uucp/map_file.h"
#include "uucp/programs.h"
#include "uucp/site.h"
#include "uucp/taylor.h"

namespace kelvar_uucp {
namespace {

constexpr int kOk = 0, kConfig = 1, kNotScreened = 2, kBusy = 4, kFailed = 5, kUsage = 64,
              kNoProgram = 69;
constexpr const char* kMapFile = "kelvar-uucp.map";
constexpr const char* kHoldFolder = ".Kelvar";

const char* kUsageText =
    "usage: kelvar-uucp [-I TAYLOR_CONFIG]\n"
    "  Run in a kelvar site directory: screens the mail jobs received into the\n"
    "  Taylor UUCP spool with kelvar, gives the jobs kelvar leaves back for uuxqt,\n"
    "  queues kelvar's outgoing messages with uux and starts uuxqt.\n"
    "  -I FILE  Taylor UUCP's configuration file, passed on to uux and uuxqt\n";

void say(const std::string& line) { std::cerr << "kelvar-uucp: " << line << "\n"; }

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool syncDir(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

// The names in a folder, keyed by their upper-case form (DOS names match
// without regard to letter case).
std::map<std::string, std::string> namesByUpper(const std::string& dir) {
  std::map<std::string, std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) names.emplace(upper(e->d_name), e->d_name);
    closedir(d);
  }
  return names;
}

// Copies a file byte for byte under a hidden name, syncs it and names it.
bool copyFile(const std::string& from, const std::string& dir, const std::string& name) {
  const std::string tmp = dir + "/." + name + ".new";
  const int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return false;
  const int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = true;
  char buf[65536];
  for (ssize_t n; ok && (n = read(in, buf, sizeof buf)) != 0;) {
    if (n < 0) {
      ok = false;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = write(out, buf + done, static_cast<std::size_t>(n - done));
      if (w <= 0) ok = false;
      done += w;
    }
  }
  ok = ok && fsync(out) == 0;
  ok = close(out) == 0 && ok;
  close(in);
  ok = ok && rename(tmp.c_str(), (dir + "/" + name).c_str()) == 0;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

// A hard link where the two folders share a file system, else a copy.
bool place(const std::string& from, const std::string& dir, const std::string& name) {
  const std::string to = dir + "/" + name;
  if (link(from.c_str(), to.c_str()) == 0) return true;
  if (errno == EEXIST) return false;
  return copyFile(from, dir, name);
}

class Bridge {
 public:
  Bridge(std::string config, Site site, std::string taylor)
      : config_(std::move(config)), site_(std::move(site)), taylor_(std::move(taylor)),
        hold_(taylor_ + "/" + kHoldFolder) {}

  MapFile map;
  int failures = 0, taken = 0, kept = 0, removed = 0, queued = 0;

  std::string xPath(const MapEntry& e) const { return taylor_ + "/" + e.system + "/X./" + e.xName; }
  std::string dPath(const MapEntry& e) const { return taylor_ + "/" + e.system + "/D./" + e.dName; }
  std::string heldPath(const MapEntry& e) const { return hold_ + "/" + e.system + "/" + e.xName; }

  // Removes the job's names from the DOS spool, in whatever letter case.
  void unlinkFromDos(const std::string& name) {
    const auto names = namesByUpper(site_.spool);
    for (const char* ext : {".X", ".D"}) {
      auto it = names.find(name + ext);
      if (it != names.end()) unlink((site_.spool + "/" + it->second).c_str());
    }
    syncDir(site_.spool);
  }

  // The X. file goes back where uucico put it.
  bool giveBack(const MapEntry& e) {
    if (!exists(heldPath(e))) return true;  // already back
    if (exists(xPath(e))) {
      say("cannot give back " + e.system + "/" + e.xName + ": a file of that name is in X. again");
      return false;
    }
    if (rename(heldPath(e).c_str(), xPath(e).c_str()) != 0) {
      say("cannot give back " + e.system + "/" + e.xName + ": " + std::strerror(errno));
      return false;
    }
    syncDir(taylor_ + "/" + e.system + "/X.");
    syncDir(hold_ + "/" + e.system);
    return true;
  }

  // kelvar left the job: Taylor gets it back, the DOS spool lets go.
  void finishBack(const std::string& name, MapEntry& e) {
    if (!giveBack(e)) {
      ++failures;
      return;
    }
    unlinkFromDos(name);
    if (map.append("done " + name + " kept")) finish(name, e, false);
    ++kept;
  }

  // kelvar removed the job: Taylor's files go too.
  void finishGone(const std::string& name, MapEntry& e) {
    unlink(heldPath(e).c_str());
    unlink(dPath(e).c_str());
    syncDir(hold_ + "/" + e.system);
    syncDir(taylor_ + "/" + e.system + "/D.");
    std::string where = "deleted";
    if (!site_.save.empty() && namesByUpper(site_.save).count(name + ".D")) where = "in save";
    else if (!site_.unknown.empty() && namesByUpper(site_.unknown).count(name + ".D")) where = "in unknown";
    if (map.append("done " + name + " removed " + where)) finish(name, e, true);
    ++removed;
  }

  // A take that did not reach "linked": undone, the job stays with Taylor.
  void undoTake(const std::string& name, MapEntry& e) {
    unlinkFromDos(name);
    if (!giveBack(e)) {
      ++failures;
      return;
    }
    if (map.append("done " + name + " kept untaken")) finish(name, e, false);
  }

  void finish(const std::string& name, MapEntry& e, bool wasRemoved) {
    e.step = Step::Done;
    e.removed = wasRemoved;
    done_.push_back(name);
  }

  // A linked job by what the DOS spool holds of it.  Once kelvar has ended a
  // run (`screened`), both files there mean kelvar left it, neither that it
  // removed it.  kelvar deletes the X. file before the D. file, and only once
  // the job stands whole in save or unknown: a lone D. file is what a killed
  // run left of a removal (taken away here, or kelvar would rebuild an X. file
  // for it and judge it again); a lone X. file is never kelvar's doing, and
  // gets its D. file again rather than being lost.
  void settleOne(const std::string& name, MapEntry& e, bool screened) {
    const auto names = namesByUpper(site_.spool);
    const auto x = names.find(name + ".X"), d = names.find(name + ".D");
    if (x == names.end()) {
      if (d != names.end()) {
        unlink((site_.spool + "/" + d->second).c_str());
        syncDir(site_.spool);
      }
      if (map.append("gone " + name)) {
        e.step = Step::Gone;
        finishGone(name, e);
      } else {
        ++failures;
      }
      return;
    }
    if (!screened) {
      if (d == names.end() && !(place(dPath(e), site_.spool, name + ".D") && syncDir(site_.spool))) {
        say(name + " (" + e.system + "/" + e.xName + ") lost its D. file in the DOS spool and cannot get it again");
        ++failures;
      }
      return;
    }
    if (map.append("back " + name)) {
      e.step = Step::Back;
      finishBack(name, e);
    } else {
      ++failures;
    }
  }

  // A job kelvar removed that is in the DOS spool again (kelvar --release)
  // and that kelvar left there: it goes back to Taylor under its own names,
  // the D. file first, so that uuxqt never finds an X. file without its data.
  void finishReturn(const std::string& name, MapEntry& e) {
    const auto names = namesByUpper(site_.spool);
    const auto x = names.find(name + ".X"), d = names.find(name + ".D");
    const std::string dosX = x == names.end() ? std::string() : site_.spool + "/" + x->second;
    const std::string dosD = d == names.end() ? std::string() : site_.spool + "/" + d->second;
    const std::string dDir = taylor_ + "/" + e.system + "/D.", xDir = taylor_ + "/" + e.system + "/X.";
    const bool ok = putBack(dosD, dDir, e.dName) && ownedLikeFolder(dDir, e.dName) &&
                    putBack(dosX, xDir, e.xName) && ownedLikeFolder(xDir, e.xName);
    if (!ok) {
      say("cannot give the released " + name + " back as " + e.system + "/" + e.xName + ": " +
          std::strerror(errno) + "; left in the DOS spool");
      ++failures;
      return;
    }
    syncDir(taylor_ + "/" + e.system + "/D.");
    syncDir(taylor_ + "/" + e.system + "/X.");
    unlinkFromDos(name);
    if (map.append("done " + name + " kept released")) finish(name, e, false);
    ++kept;
  }

  // A bridge run by root gives a released job's files (which kelvar
  // --release may have made anew, as root's) to the owner of Taylor's
  // folder, so that uuxqt, which runs as that user, can read them.
  static bool ownedLikeFolder(const std::string& dir, const std::string& name) {
    if (geteuid() != 0) return true;
    struct stat folder, file;
    const std::string path = dir + "/" + name;
    if (stat(dir.c_str(), &folder) != 0 || lstat(path.c_str(), &file) != 0) return false;
    if (file.st_uid == folder.st_uid && file.st_gid == folder.st_gid) return true;
    return lchown(path.c_str(), folder.st_uid, folder.st_gid) == 0;
  }

  // One of a released job's files into Taylor's folder; a file already there
  // is this one when it is the same file or as long (a copy made before a kill).
  static bool putBack(const std::string& dosFile, const std::string& dir, const std::string& name) {
    const std::string to = dir + "/" + name;
    struct stat from, there;
    const bool have = !dosFile.empty() && lstat(dosFile.c_str(), &from) == 0;
    if (lstat(to.c_str(), &there) == 0) {
      if (!have || (from.st_dev == there.st_dev && from.st_ino == there.st_ino) || from.st_size == there.st_size)
        return true;
      errno = EEXIST;
      return false;
    }
    if (!have) {
      errno = ENOENT;
      return false;
    }
    return place(dosFile, dir, name);
  }

  void forget() {
    for (const std::string& name : done_) {
      auto it = map.entries().find(name);
      if (it == map.entries().end()) continue;
      map.finished()[name] = it->second;
      map.entries().erase(it);
    }
    done_.clear();
  }

  // What the last run left half done.
  void recover() {
    for (auto& [name, e] : map.entries()) {
      if (e.step == Step::Take) undoTake(name, e);
      else if (e.step == Step::Back) finishBack(name, e);
      else if (e.step == Step::Gone) finishGone(name, e);
      else if (e.step == Step::Return) finishReturn(name, e);
      else if (e.step == Step::Screened) settleOne(name, e, true);
      else if (e.step == Step::Linked) settleOne(name, e, false);
    }
    forget();
  }

  // A DOS name that no job of the spool, save or unknown has.
  std::string freshName() {
    if (!namesRead_) {
      for (const std::string& dir : {site_.spool, site_.save, site_.unknown})
        if (!dir.empty())
          for (const auto& [up, real] : namesByUpper(dir)) usedNames_.insert(up);
      namesRead_ = true;
    }
    std::string name;
    do name = map.nextName();
    while (usedNames_.count(name + ".X") || usedNames_.count(name + ".D"));
    return name;
  }

  // The folder of held X. files for a neighbour, made where missing; never
  // a link.
  bool holdFolder(const std::string& system) {
    for (const std::string& dir : {hold_, hold_ + "/" + system}) {
      mkdir(dir.c_str(), 0755);
      struct stat st;
      if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
    return true;
  }

  // Takes one received mail job into the DOS spool.
  void take(const TaylorJob& job) {
    const std::string name = freshName();
    MapEntry e{job.system, job.xName, job.dName, Step::Take, false};
    if (!holdFolder(job.system)) {
      say("cannot make the folder " + hold_ + "/" + job.system + ": " + job.system + "/" + job.xName +
          " left to Taylor");
      ++failures;
      return;
    }
    if (!map.append("take " + name + " " + job.system + " " + job.xName + " " + job.dName)) {
      say("cannot write " + std::string(kMapFile) + ": " + job.system + "/" + job.xName + " left to Taylor");
      ++failures;
      return;
    }
    auto& entry = map.entries()[name] = e;
    if (rename(xPath(entry).c_str(), heldPath(entry).c_str()) != 0) {
      // Gone meanwhile (uuxqt ran after all) or not ours to move.
      if (map.append("done " + name + " kept untaken")) finish(name, entry, false);
      return;
    }
    syncDir(taylor_ + "/" + job.system + "/X.");
    syncDir(hold_ + "/" + job.system);
    const bool ok = place(dPath(entry), site_.spool, name + ".D") &&
                    place(heldPath(entry), site_.spool, name + ".X") && syncDir(site_.spool) &&
                    map.append("linked " + name);
    if (!ok) {
      say("cannot take " + job.system + "/" + job.xName + " into the DOS spool: " + std::strerror(errno) +
          "; left to Taylor");
      ++failures;
      undoTake(name, entry);
      return;
    }
    entry.step = Step::Linked;
    ++taken;
  }

  // After kelvar ended its run: each job it left goes back, each it removed
  // goes, each it released goes back to Taylor.
  void settle(int status) {
    // Written before the jobs are settled: a run killed now is settled by the
    // next one without screening these jobs again.
    if (!map.append("kelvar " + std::to_string(status))) ++failures;
    for (auto& [name, e] : map.entries())
      if (e.step == Step::Linked) e.step = Step::Screened;
    for (auto& [name, e] : map.entries())
      if (e.step == Step::Screened) settleOne(name, e, true);
    forget();
    const auto names = namesByUpper(site_.spool);
    std::vector<std::string> released;
    for (const auto& [name, e] : map.finished())
      if (e.removed && names.count(name + ".X") && names.count(name + ".D")) released.push_back(name);
    for (const std::string& name : released) {
      if (!map.append("return " + name)) {
        ++failures;
        continue;
      }
      MapEntry& e = map.entries()[name] = map.finished()[name];
      map.finished().erase(name);
      e.step = Step::Return;
      finishReturn(name, e);
    }
    forget();
  }

  // kelvar's outgoing messages (STAMPw.cmd, .xqt, .dat) go out with uux.
  void queueOutgoing(const std::string& uux) {
    const auto names = namesByUpper(site_.spool);
    for (const auto& [up, cmdName] : names) {
      if (up.size() != 10 || !up.ends_with("W.CMD")) continue;
      const std::string stamp = up.substr(0, 5);
      bool digits = true;
      for (char c : stamp) digits = digits && c >= '0' && c <= '9';
      auto xqt = names.find(stamp + "W.XQT"), dat = names.find(stamp + "W.DAT");
      if (!digits || xqt == names.end() || dat == names.end()) continue;
      std::string rcpt, requestor;
      {
        const int fd = open((site_.spool + "/" + xqt->second).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        std::string text;
        char buf[4096];
        for (ssize_t n; fd >= 0 && text.size() < 65536 && (n = read(fd, buf, sizeof buf)) > 0;)
          text.append(buf, static_cast<std::size_t>(n));
        if (fd >= 0) close(fd);
        std::size_t at = 0;
        while (at < text.size()) {
          std::size_t end = text.find('\n', at);
          if (end == std::string::npos) end = text.size();
          std::string line = text.substr(at, end - at);
          if (!line.empty() && line.back() == '\r') line.pop_back();
          if (line.starts_with("C rmail ")) rcpt = line.substr(8);
          if (line.starts_with("R ")) requestor = line.substr(2);
          at = end + 1;
        }
      }
      if (!safeAddress(rcpt) || !safeNode(site_.isp)) {
        say("outgoing message " + stamp + "w is not queued: " +
            (safeNode(site_.isp) ? "its address is not a plain mail address" : "kelvar.cfg line 8 names no usable neighbour"));
        ++failures;
        continue;
      }
      std::vector<std::string> args;
      if (!config_.empty()) args.insert(args.end(), {"-I", config_});
      args.insert(args.end(), {"-r", "-p"});
      if (safeAddress(requestor)) args.insert(args.end(), {"-a", requestor});
      args.insert(args.end(), {site_.isp + "!rmail", "(" + rcpt + ")"});
      const int status = runProgram(uux, args, site_.spool + "/" + dat->second);
      if (status != 0) {
        say("uux ended with status " + std::to_string(status) + " for outgoing message " + stamp + "w; left in the DOS spool");
        ++failures;
        continue;
      }
      for (const std::string& f : {cmdName, xqt->second, dat->second}) unlink((site_.spool + "/" + f).c_str());
      syncDir(site_.spool);
      ++queued;
    }
  }

  // What reaches uux's command line: a plain address or node name only.
  static bool safeAddress(const std::string& a) {
    if (a.empty() || a[0] == '-') return false;
    for (unsigned char c : a)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            std::strchr("._-+=@!%", c)))
        return false;
    return true;
  }
  static bool safeNode(const std::string& n) {
    if (n.empty() || n[0] == '-' || n.size() > 64) return false;
    for (unsigned char c : n)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.'))
        return false;
    return true;
  }

  const std::string config_;
  const Site site_;
  const std::string taylor_, hold_;
  std::vector<std::string> done_;
  std::set<std::string> usedNames_;
  bool namesRead_ = false;
};

// kelvar's locks: the site directory and its spool directory.
class DirLocks {
 public:
  bool take(const std::vector<std::string>& dirs, bool wait, std::string& busy) {
    for (const std::string& d : dirs) {
      const int fd = open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0 || flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        if (fd >= 0) close(fd);
        busy = d;
        release();
        return false;
      }
      fds_.push_back(fd);
    }
    return true;
  }
  void release() {
    for (int fd : fds_) close(fd);
    fds_.clear();
  }
  ~DirLocks() { release(); }

 private:
  std::vector<int> fds_;
};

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
