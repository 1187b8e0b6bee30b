// NAME
//   dir_locks.h - kelvar-uucp: kelvar's locks on the site and its spool
// SUMMARY
//   kelvar locks the site directory and its spool directory (flock on the
//   folder itself); the bridge takes the same locks whenever it works in them
//   and lets go of them while kelvar runs.
#pragma once

#include <string>
#include <vector>

namespace kelvar_uucp {

// kelvar's locks: the site directory and its spool directory.
class DirLocks {
 public:
  // Locks each folder in turn, waiting or not; on failure `busy` names the
  // folder that could not be locked and none stays locked.
  bool take(const std::vector<std::string>& dirs, bool wait, std::string& busy);
  void release();
  ~DirLocks() { release(); }

 private:
  std::vector<int> fds_;
};

}  // namespace kelvar_uucp
