// NAME
//   bridge.h - kelvar-uucp: the jobs between Taylor's spool and kelvar's
// SUMMARY
//   While a job is screened its X. file waits in SPOOL/.Kelvar/SYSTEM/, where
//   uuxqt never looks, and its D. file stays where uucico put it.  Both are
//   linked (or, across file systems, copied) into the DOS spool.  Every step
//   is written to the map file first, so a run that is killed or meets a full
//   disk loses no job: the next run finishes or undoes each step it finds.
//   The steps' ends and the recovery are in bridge.cpp, the taking of jobs
//   in take.cpp, the settling after kelvar in settle.cpp and the outgoing
//   messages in outgoing.cpp.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "uucp/map_file.h"
#include "uucp/site.h"
#include "uucp/taylor.h"

namespace kelvar_uucp {

inline constexpr const char* kMapFile = "kelvar-uucp.map";
inline constexpr const char* kHoldFolder = ".Kelvar";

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
  void unlinkFromDos(const std::string& name);

  // The X. file goes back where uucico put it.
  bool giveBack(const MapEntry& e);

  // kelvar left the job: Taylor gets it back, the DOS spool lets go.
  void finishBack(const std::string& name, MapEntry& e);

  // kelvar removed the job: Taylor's files go too.
  void finishGone(const std::string& name, MapEntry& e);

  // A take that did not reach "linked": undone, the job stays with Taylor.
  void undoTake(const std::string& name, MapEntry& e);

  void finish(const std::string& name, MapEntry& e, bool wasRemoved);

  // A linked job by what the DOS spool holds of it (settle.cpp).
  void settleOne(const std::string& name, MapEntry& e, bool screened);

  // A job kelvar removed that is in the DOS spool again (kelvar --release)
  // and that kelvar left there goes back to Taylor under its own names.
  void finishReturn(const std::string& name, MapEntry& e);

  // A bridge run by root gives a released job's files to the owner of
  // Taylor's folder.
  static bool ownedLikeFolder(const std::string& dir, const std::string& name);

  // One of a released job's files into Taylor's folder.
  static bool putBack(const std::string& dosFile, const std::string& dir, const std::string& name);

  void forget();

  // What the last run left half done.
  void recover();

  // A DOS name that no job of the spool, save or unknown has.
  std::string freshName();

  // The folder of held X. files for a neighbour, made where missing; never
  // a link.
  bool holdFolder(const std::string& system);

  // Takes one received mail job into the DOS spool.
  void take(const TaylorJob& job);

  // After kelvar ended its run: each job it left goes back, each it removed
  // goes, each it released goes back to Taylor.
  void settle(int status);

  // kelvar's outgoing messages (STAMPw.cmd, .xqt, .dat) go out with uux.
  void queueOutgoing(const std::string& uux);

  // What reaches uux's command line: a plain address or node name only.
  static bool safeAddress(const std::string& a);
  static bool safeNode(const std::string& n);

  const std::string config_;
  const Site site_;
  const std::string taylor_, hold_;
  std::vector<std::string> done_;
  std::set<std::string> usedNames_;
  bool namesRead_ = false;
};

}  // namespace kelvar_uucp
