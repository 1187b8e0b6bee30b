// NAME
//   disk_sync.cpp - the sync of a few folders on a thread of its own
// DESCRIPTION
//   The thread gets folders that are open already and makes nothing but
//   syncfs, fsync, close and the unlink of the files it was given (each
//   answer goes to room made for it before): it touches no memory the
//   caller's thread uses, takes no lock and allocates nothing.  Every signal is blocked on it, so
//   that a signal the program takes (or blocks for a while) still reaches the
//   caller's thread only.  Its stack is small: it counts against a memory
//   limit like any other.
#include "platform/disk_sync.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>

namespace kelvar {

namespace {
constexpr std::size_t kThreadStack = 64 * 1024;
}  // namespace

FolderSync::~FolderSync() { wait(); }

bool FolderSync::wait() {
  if (running_) {
    ::pthread_join(thread_, nullptr);
    running_ = false;
  }
  return ok_;
}

void FolderSync::start(const std::vector<std::string>& hostDirs, std::vector<std::string> thenRemove,
                       bool here) {
  wait();
  ok_ = false;
  remove_ = std::move(thenRemove);
  removed_.assign(remove_.size(), -1);
  folders_.clear();
  folders_.reserve(hostDirs.size());
  std::vector<dev_t> devices;
  devices.reserve(hostDirs.size());
  bool opened = true;
  for (const std::string& dir : hostDirs) {
    const int fd =
        dir.empty() ? -1 : ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      if (fd >= 0) ::close(fd);
      opened = false;
      break;
    }
    // One sync of a file system writes every file and folder on it; the
    // folder's own sync then costs nothing, and still holds where the file
    // system cannot be synced as a whole.
    const bool first = std::find(devices.begin(), devices.end(), st.st_dev) == devices.end();
    if (first) devices.push_back(st.st_dev);
    folders_.push_back({fd, first});
  }
  if (!opened) {
    for (const Folder& f : folders_) ::close(f.fd);
    folders_.clear();
    return;
  }
  if (!here && startThread()) return;
  syncAll();
}

bool FolderSync::startThread() {
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) return false;
  ::pthread_attr_setstacksize(&attr, std::max<std::size_t>(kThreadStack, PTHREAD_STACK_MIN));
  sigset_t all;
  ::sigfillset(&all);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
  // The thread starts with every signal blocked; this thread's mask stays.
  bool masked = ::pthread_attr_setsigmask_np(&attr, &all) == 0;
  running_ = masked && ::pthread_create(&thread_, &attr, &FolderSync::onThread, this) == 0;
#else
  // A new thread starts with its creator's mask.
  sigset_t old;
  bool masked = ::pthread_sigmask(SIG_SETMASK, &all, &old) == 0;
  running_ = masked && ::pthread_create(&thread_, &attr, &FolderSync::onThread, this) == 0;
  if (masked) ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
#endif
  ::pthread_attr_destroy(&attr);
  return running_;
}

void* FolderSync::onThread(void* self) {
  static_cast<FolderSync*>(self)->syncAll();
  return nullptr;
}

void FolderSync::syncAll() noexcept {
  bool ok = true;
  for (const Folder& f : folders_) {
    if (f.wholeFileSystem && ::syncfs(f.fd) != 0) ok = false;
    if (::fsync(f.fd) != 0) ok = false;
    ::close(f.fd);
  }
  ok_ = ok;
  if (!ok) return;
  for (std::size_t i = 0; i < remove_.size(); ++i)
    removed_[i] = ::unlink(remove_[i].c_str()) == 0 ? 0 : errno;
}

}  // namespace kelvar
