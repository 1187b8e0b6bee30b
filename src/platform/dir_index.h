// NAME
//   dir_index.h - which names a host directory holds, by upper-cased name
// SUMMARY
//   The index behind Dos's lookups without regard to letter case: one per
//   host directory, filled by one scan and kept current through inotify,
//   shared by copies of a Dos.  Without inotify a lookup scans the directory.
#pragma once

#include <sys/stat.h>

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos.h"

namespace kelvar {

struct Dos::DirIndex {
  struct Dir {
    std::string path;  // the host directory the watch was made for
    dev_t dev = 0;
    ino_t ino = 0;
    bool scanned = false;
    std::unordered_map<std::string, std::vector<std::string>> byKey;  // upper-cased -> names
  };

  std::mutex mu;
  int fd = -2;                                // -2: not yet opened; -1: inotify unavailable
  std::unordered_map<int, Dir> dirs;          // by watch descriptor
  std::unordered_map<std::string, int> wdOf;  // host directory -> watch descriptor
  unsigned long drainedAt = ~0UL;             // hostfile::changeCount() at the last drain
  bool oncePerChange = false;                 // Dos::lookOncePerJob

  ~DirIndex();

  static void insertName(Dir& d, const std::string& name);
  static void eraseName(Dir& d, const std::string& name);
  void forgetWatch(int wd);
  void disable();
  // `always`: read the queue even where oncePerChange and no change was
  // noted since the last time.
  void drain(bool always = false);
  static bool scan(const std::string& dir, Dir& d);
  // Every name in `dir` whose upper-cased form is `key`, sorted, by a scan.
  static std::vector<std::string> scanFor(const std::string& dir, const std::string& key);

  bool knownInOtherCaseOnly(const std::string& dir, std::string_view name);
  // The names in `dir` whose upper-cased form is `key`, sorted, from the
  // index alone (brought up to date, nothing else asked of the file
  // system): false when `dir` has no index that inotify keeps.  A folder
  // moved or removed ends its index through its own events.
  bool watchedCandidates(const std::string& dir, const std::string& key,
                         std::vector<std::string>& out);
  std::vector<std::string> candidates(const std::string& dir, const std::string& key,
                                      const struct stat* known);
};

}  // namespace kelvar
