// NAME
//   settle.cpp - kelvar-uucp: settling the jobs after kelvar's run
// SUMMARY
//   Each job kelvar left goes back to Taylor, each it removed goes, and each
//   it released (in the DOS spool again) goes back under its own names.
#include "uucp/bridge.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "uucp/spool_files.h"

namespace kelvar_uucp {

// A linked job by what the DOS spool holds of it.  Once kelvar has ended a
// run (`screened`), both files there mean kelvar left it, neither that it
// removed it.  kelvar deletes the X. file before the D. file, and only once
// the job stands whole in save or unknown: a lone D. file is what a killed
// run left of a removal (taken away here, or kelvar would rebuild an X. file
// for it and judge it again); a lone X. file is never kelvar's doing, and
// gets its D. file again rather than being lost.
void Bridge::settleOne(const std::string& name, MapEntry& e, bool screened) {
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
void Bridge::finishReturn(const std::string& name, MapEntry& e) {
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
bool Bridge::ownedLikeFolder(const std::string& dir, const std::string& name) {
  if (geteuid() != 0) return true;
  struct stat folder, file;
  const std::string path = dir + "/" + name;
  if (stat(dir.c_str(), &folder) != 0 || lstat(path.c_str(), &file) != 0) return false;
  if (file.st_uid == folder.st_uid && file.st_gid == folder.st_gid) return true;
  return lchown(path.c_str(), folder.st_uid, folder.st_gid) == 0;
}

// One of a released job's files into Taylor's folder; a file already there
// is this one when it is the same file or as long (a copy made before a kill).
bool Bridge::putBack(const std::string& dosFile, const std::string& dir, const std::string& name) {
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

// After kelvar ended its run: each job it left goes back, each it removed
// goes, each it released goes back to Taylor.
void Bridge::settle(int status) {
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

}  // namespace kelvar_uucp
