// NAME
//   dir_index.h - which names a host directory holds, by upper-cased name
// SUMMARY
//   The index behind Dos's lookups without regard to letter case: one per
//   host directory, filled by one scan and kept current through inotify,
//   shared by copies of a Dos.  Without inotify a lookup scans the directory.
//   Each name keeps the lstat last taken of it until an event for that name
//   arrives, so a name looked at again costs no call.
#pragma once

#include <sys/stat.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/dos.h"

namespace kelvar {

struct Dos::DirIndex {
  // One name a folder holds, with what is known of it.
  struct Name {
    std::string name;
    // The lstat of the name, taken before any event for the name still in
    // the queue: dropped by the next event for it.
    bool statKnown = false;
    // The file the name stands for, known from a stat, while the name is
    // not made, moved or removed: a change of the file's data through one
    // of its names drops the stats of all its names the index holds.
    bool inoKnown = false;
    ino_t ino = 0;
    struct stat st {};
  };
  struct Dir {
    std::string path;  // the host directory the watch was made for
    dev_t dev = 0;
    ino_t ino = 0;
    bool scanned = false;
    // upper-cased -> every name of that form, sorted by name
    std::unordered_map<std::string, std::vector<Name>> byKey;
    int wd = -1;
    // Names this process linked here whose IN_CREATE is still in the queue:
    // that event is its own, and leaves the stat in place.
    std::unordered_map<std::string, int> ownCreates;
    struct stat self {};  // the folder's own stat, while no event for it came
    bool selfKnown = false;
  };
  // What the index knows of one name in a folder.
  struct Answer {
    bool any = false;     // some name of its upper-cased form stands there
    std::string chosen;   // the exact name when among them, else the first in byte order
    bool statKnown = false;
    struct stat st {};  // lstat of `chosen`, when statKnown
  };

  std::mutex mu;
  int fd = -2;                                // -2: not yet opened; -1: inotify unavailable
  std::unordered_map<int, Dir> dirs;          // by watch descriptor
  std::unordered_map<std::string, int> wdOf;  // host directory -> watch descriptor
  unsigned long drainedAt = ~0UL;             // hostfile::changeCount() at the last drain
  bool oncePerChange = false;                 // Dos::lookOncePerJob
  std::unordered_set<std::string> statDirs;   // folders whose names keep their stats
  unsigned ownPending = 0;  // own changes applied, their events not yet read
  // Every name (watch, name) whose stat was kept for a file, by its inode;
  // a name since made, moved or removed is passed over (its inoOf differs).
  std::unordered_map<ino_t, std::vector<std::pair<int, std::string>>> namesOfIno;
  std::string keyBuf;  // the upper-cased form of the name looked up (the lock held)

  ~DirIndex();

  // The key of `name` (in keyBuf), and what the folder holds of it.
  const std::string& keyOf(std::string_view name);
  Name* find(Dir& d, std::string_view name);
  Name& insertName(Dir& d, const std::string& name);
  // Keeps the stat of a name; forgets what it knew of a name that was
  // made, moved or removed; drops the stats of every name of a file whose
  // data or attributes changed through `name`.
  void keepStat(Dir& d, const std::string& name, const struct stat& st);
  void keepStat(Dir& d, Name& n, const struct stat& st);
  void forgetName(Dir& d, const std::string& name);
  void dataChanged(Dir& d, const std::string& name);
  void eraseName(Dir& d, const std::string& name);
  void forgetWatch(int wd);
  void disable();
  // `always`: read the queue even where oncePerChange and no change was
  // noted since the last time.
  void drain(bool always = false);
  bool scan(const std::string& dir, Dir& d);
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
  // The names of `d` whose upper-cased form is `key`, sorted.
  static std::vector<std::string> namesUnder(const Dir& d, const std::string& key);

  // The folder `dir`'s index, watched and filled (the lock held).  `known`,
  // when given, is a stat of `dir` taken just now.  Null where there can be
  // none (no inotify, not a folder, no watch).
  Dir* ensure(const std::string& dir, const struct stat* known);
  // The index of `dir` where one is kept and filled (the lock held), after
  // the queue was read by the rule of drain(); else null.
  Dir* watched(const std::string& dir);
  // The index of `dir` where one is kept and filled (the lock held), as it
  // stands: the queue is not read.
  Dir* scannedDir(const std::string& dir);

  // What the index of `dir` knows of `name`: false when `dir` has no index
  // that inotify keeps (nothing is asked of the file system then).
  bool lookup(const std::string& dir, std::string_view name, Answer& out);
  // The folder's own stat, from its watch: false when not known.
  bool folderStat(const std::string& dir, struct stat& st);
  // Every name of `dir` with its stat where known; `stats` gets null for
  // the rest.  The queue is read first, whatever the rule.  False where no
  // index can be kept (the caller reads the folder).
  bool listing(const std::string& dir, std::vector<std::string>& names,
               std::vector<std::optional<struct stat>>& stats);
  // An lstat of `name` in `dir` taken just now, kept while no event for it
  // comes (only for a name the index holds).
  void remember(const std::string& dir, const std::string& name, const struct stat& st);
  // This process linked `name` into `dir` (a file of stat `st`), or removed
  // it: the index takes the change at once, without reading it back.
  void ownLink(const std::string& dir, const std::string& name, const struct stat& st);
  void ownUnlink(const std::string& dir, const std::string& name);
  void notePending();
  // Reads the queue now, unless this was done since the last change this
  // process noted (the two files of a job saved one after the other).
  void lookNow();
  unsigned long lookedAt = ~0UL;  // hostfile::changeCount() at the last lookNow
  // Stats are kept for the names of `dir` (a host path) from now on.
  void keepStatsFor(const std::string& dir);
  bool keepsStats(const std::string& dir);
};

}  // namespace kelvar
