// NAME
//   list_file.h - a list file that is read again whenever it changes
// SUMMARY
//   spam.cfg, body.cfg and subject.cfg are consulted for every job (and the
//   body scan for every line).  Every lookup must see exactly what the file
//   holds at that moment, lines appended during the run included, but reading
//   it again each time is needless work: the lines are kept and read again
//   only when the file's identity, size or modification time has changed.
//   Appends made through append() update the kept lines in place.
//   `epoch()` tells an index over the lines whether it may only add the lines
//   past those it has seen: it changes only when lines change other than by
//   being appended at the end.
//   Where inotify can tell (a local file system), a file nothing happened
//   to since the last look is not looked at again: a watch on the file and
//   on its folder queues every change, and the queue's signal (SIGIO) says
//   when there is one to read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "text/string_list.h"

struct stat;

namespace kelvar {

class WatchedName;

// The name a list file is given when it was missing at start-up: the
// checks that read it are then off.
inline constexpr std::string_view kNoListFile = "none";

class ListFile {
 public:
  ListFile() = default;
  ListFile(const Dos* dos, std::string name) : dos_(dos), name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  bool off() const { return name_ == kNoListFile; }

  // The file's lines as they stand now, lower-cased, in file order.  A file
  // that does not exist (or vanished) reads as no lines.  `generation()`
  // changes whenever the returned lines change, so that callers can keep
  // derived indexes.
  const StringList& lines();
  std::uint64_t generation() const { return generation_; }
  // Changes whenever the lines change other than by lines appended at the
  // end (our own appends, or another writer's seen at a reload).  While it
  // stays the same, lines [0, n) seen at one look are the same at any later
  // look.  Epochs are unique across all ListFile objects of the process, so
  // an index kept across a new ListFile in the same place starts afresh.
  std::uint64_t epoch() const { return epoch_; }
  bool existsNow() const;

  // Appends one line (CR LF; after a CR LF when the last byte is no line end)
  // and returns false when the write failed.
  bool append(std::string_view line);

 private:
  struct Stamp {
    bool exists = false;
    std::uint64_t dev = 0, ino = 0;
    std::int64_t size = 0, mtimeNs = 0;
    bool operator==(const Stamp&) const = default;
  };
  // The same file (device and inode), whatever its size and time.
  static bool sameFile(const Stamp& a, const Stamp& b) { return a.dev == b.dev && a.ino == b.ino; }
  Stamp stampNow() const;
  Stamp stampNow(std::string& host) const;
  static Stamp stampAt(const std::string& host);
  static Stamp stampOf(const struct ::stat& st);
  static std::optional<bool> endsWithLineEnd(const std::string& host, const Stamp& s);
  void reload(const Stamp& s);
  static std::uint64_t newEpoch();
  // The watch: unchanged() tells, without a system call, that nothing
  // happened to the file since look() made lines_ and stamp_ current.
  bool unchanged() const;
  friend class WatchedName;
  static std::uint64_t watchMark();
  void watchFrom(const std::string& host, const Stamp& s, std::uint64_t at);
  bool appendUnchanged(std::string_view line, bool& ok);
  void keepForAppending(const std::string& host);

  const Dos* dos_ = nullptr;
  std::string name_;
  bool loaded_ = false;
  Stamp stamp_;
  std::optional<bool> lineEnded_;  // the last byte of the file as stamp_ saw it ends a line
  StringList lines_;
  std::uint64_t generation_ = 0;
  std::uint64_t epoch_ = newEpoch();

  bool watched_ = false;        // the watch covers stamp_ and lines_
  int dirWatch_ = -1, fileWatch_ = -1;
  std::uint64_t watchedDev_ = 0, watchedIno_ = 0;  // the file the file watch is on
  std::uint64_t watchedAt_ = 0;                    // events up to this one were seen
  std::string key_;                                // the file's name, upper-cased
  std::string host_;                               // its host path at the last look
  std::shared_ptr<KeptAppend> keep_;               // our descriptor of the file
};

// A name in a folder under the list files' watch: unchanged() tells,
// without a system call, that nothing was created, removed or moved under
// that name since start() (a log replaced, removed or made a link).  What
// is written to the file itself is not watched.
class WatchedName {
 public:
  // Call before opening the file by its name.  False where the folder
  // cannot be watched: the name is then never unchanged.
  bool start(const std::string& hostPath);
  bool unchanged() const;

 private:
  int folder_ = -1;
  std::string key_;
  std::uint64_t at_ = 0;
};

}  // namespace kelvar
