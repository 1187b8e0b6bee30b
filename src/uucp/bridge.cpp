// NAME
//   bridge.cpp - kelvar-uucp: how each step of a job ends, and the recovery
//   of the steps a killed run left half done
#include "uucp/bridge.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "uucp/spool_files.h"

namespace kelvar_uucp {

// Removes the job's names from the DOS spool, in whatever letter case.
void Bridge::unlinkFromDos(const std::string& name) {
  const auto names = namesByUpper(site_.spool);
  for (const char* ext : {".X", ".D"}) {
    auto it = names.find(name + ext);
    if (it != names.end()) unlink((site_.spool + "/" + it->second).c_str());
  }
  syncDir(site_.spool);
}

// The X. file goes back where uucico put it.
bool Bridge::giveBack(const MapEntry& e) {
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
void Bridge::finishBack(const std::string& name, MapEntry& e) {
  if (!giveBack(e)) {
    ++failures;
    return;
  }
  unlinkFromDos(name);
  if (map.append("done " + name + " kept")) finish(name, e, false);
  ++kept;
}

// kelvar removed the job: Taylor's files go too.
void Bridge::finishGone(const std::string& name, MapEntry& e) {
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
void Bridge::undoTake(const std::string& name, MapEntry& e) {
  unlinkFromDos(name);
  if (!giveBack(e)) {
    ++failures;
    return;
  }
  if (map.append("done " + name + " kept untaken")) finish(name, e, false);
}

void Bridge::finish(const std::string& name, MapEntry& e, bool wasRemoved) {
  e.step = Step::Done;
  e.removed = wasRemoved;
  done_.push_back(name);
}

void Bridge::forget() {
  for (const std::string& name : done_) {
    auto it = map.entries().find(name);
    if (it == map.entries().end()) continue;
    map.finished()[name] = it->second;
    map.entries().erase(it);
  }
  done_.clear();
}

// What the last run left half done.
void Bridge::recover() {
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

}  // namespace kelvar_uucp
