// NAME
//   take.cpp - kelvar-uucp: taking received mail jobs into the DOS spool
// SUMMARY
//   Each job gets a DOS name no job of the spool, save or unknown has; its
//   X. file waits in the hold folder, where uuxqt never looks, and both its
//   files are placed into the DOS spool, each step written to the map first.
#include "uucp/bridge.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "uucp/spool_files.h"

namespace kelvar_uucp {

// A DOS name that no job of the spool, save or unknown has.
std::string Bridge::freshName() {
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
bool Bridge::holdFolder(const std::string& system) {
  for (const std::string& dir : {hold_, hold_ + "/" + system}) {
    mkdir(dir.c_str(), 0755);
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  }
  return true;
}

// Takes one received mail job into the DOS spool.
void Bridge::take(const TaylorJob& job) {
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

}  // namespace kelvar_uucp
