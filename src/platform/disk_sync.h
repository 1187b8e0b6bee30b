// NAME
//   disk_sync.h - folders put on disk while the caller goes on
// SUMMARY
//   A FolderSync puts every file and name of a few folders on disk: each of
//   their file systems is synced once, and each folder.  The folders are
//   opened by the caller's thread; the waiting for the disk is done by a
//   thread of its own, which makes nothing but those system calls, so that
//   the caller may go on with other work until it needs the answer.  One
//   sync at a time; the thread is always joined, at the latest when the
//   FolderSync goes.
#pragma once

#include <pthread.h>

#include <string>
#include <vector>

namespace kelvar {

class FolderSync {
 public:
  FolderSync() = default;
  FolderSync(const FolderSync&) = delete;
  FolderSync& operator=(const FolderSync&) = delete;
  ~FolderSync();  // waits for the sync in flight

  // Waits for the sync in flight, then starts the sync of `hostDirs` (host
  // paths; an empty one names no folder) and, once all of them are on disk,
  // the removal of the files `thenRemove` (host paths).  It runs on a thread
  // of its own, or here, before this returns, when `here` is set or no
  // thread can be started.  When a folder cannot be opened nothing is
  // synced and the sync has failed.
  void start(const std::vector<std::string>& hostDirs, std::vector<std::string> thenRemove = {},
             bool here = false);
  // Waits for the sync started last: true when everything it was given is
  // on disk, false when it failed or none was started.  Asked again, it
  // gives the same answer until the next start.
  bool wait();
  // After wait(): for each file of `thenRemove`, 0 when it was removed,
  // else the errno of its removal (-1: not tried, the sync failed).
  const std::vector<int>& removals() const { return removed_; }

 private:
  struct Folder {
    int fd = -1;
    bool wholeFileSystem = false;  // the first folder of its file system: synced as a whole
  };
  bool startThread();  // false: none could be started
  static void* onThread(void* self);
  void syncAll() noexcept;  // system calls only: runs on the thread

  std::vector<Folder> folders_;
  std::vector<std::string> remove_;
  std::vector<int> removed_;  // written by the thread, read once it is joined
  bool ok_ = false;  // written by the thread, read once it is joined
  bool running_ = false;
  pthread_t thread_{};
};

}  // namespace kelvar
