// NAME
//   dir_locks.cpp - kelvar-uucp: kelvar's locks on the site and its spool
#include "uucp/dir_locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kelvar_uucp {

bool DirLocks::take(const std::vector<std::string>& dirs, bool wait, std::string& busy) {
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

void DirLocks::release() {
  for (int fd : fds_) close(fd);
  fds_.clear();
}

}  // namespace kelvar_uucp
