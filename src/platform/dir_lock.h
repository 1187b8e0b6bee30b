// NAME
//   dir_lock.h - exclusive locks on the directories a run works in
// SUMMARY
//   Two runs must never work on one spool: each would delete the other's
//   work copies and jobs.  A run locks every directory it works in with a
//   non-blocking flock on the directory itself (no lock file to leave
//   behind) and holds the locks until it ends.  One directory reached under
//   two names is locked once.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kelvar {

class DirLocks {
 public:
  // `alreadyHeld`: a directory this process has locked itself (the current
  // directory), which is then not locked a second time.
  explicit DirLocks(const std::string& alreadyHeld = "");
  ~DirLocks();
  DirLocks(const DirLocks&) = delete;
  DirLocks& operator=(const DirLocks&) = delete;

  enum class Result { Locked, Busy, NotADirectory, NoLocks };
  // Busy: another process holds the directory.  A directory that cannot be
  // opened or a file system without locks is left unlocked.
  Result lock(const std::string& hostDir);

 private:
  std::vector<int> fds_;
  std::set<std::pair<dev_t, ino_t>> held_;
};

}  // namespace kelvar
