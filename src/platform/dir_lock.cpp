// NAME
//   dir_lock.cpp - flock on directories, once per directory
#include "platform/dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kelvar {

DirLocks::DirLocks(const std::string& alreadyHeld) {
  struct stat st {};
  if (!alreadyHeld.empty() && ::stat(alreadyHeld.c_str(), &st) == 0)
    held_.insert({st.st_dev, st.st_ino});
}

DirLocks::~DirLocks() {
  for (int fd : fds_) ::close(fd);
}

DirLocks::Result DirLocks::lock(const std::string& hostDir) {
  int fd = ::open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Result::NotADirectory;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return Result::NotADirectory;
  }
  // flock locks belong to the open file: a second lock of our own on the
  // same directory would find it busy.
  if (held_.count({st.st_dev, st.st_ino})) {
    ::close(fd);
    return Result::Locked;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? Result::Busy : Result::NoLocks;
  }
  fds_.push_back(fd);
  held_.insert({st.st_dev, st.st_ino});
  return Result::Locked;
}

}  // namespace kelvar
