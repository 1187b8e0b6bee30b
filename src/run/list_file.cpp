// NAME
//   list_file.cpp - spam.cfg, body.cfg and subject.cfg, read again only when
//   they change
// DESCRIPTION
//   The file is stat()ed on every call; its lines are read again only when
//   device, inode, size or modification time differ from what was read.
//   Our own appends update the kept lines directly, but only when the file
//   was exactly as read before the append and grew by exactly the appended
//   bytes; any other writer's change makes the next call read it again.
//   A reload that finds the lines kept so far at the start of the file (an
//   outside append, or one of ours that could not be taken in place) keeps
//   the epoch; anything else starts a new one.
//
//   The watch.  One inotify queue for the process watches each list file
//   (writes, truncation, attributes, the file moved or removed) and its
//   folder (a name created, removed or moved in or out: the file replaced,
//   or made, or a link put in its place).  The queue raises SIGIO for every
//   event queued into it (one merged into the event queued last raises
//   none, but that one raised it), and the handler only notes that; so when
//   no signal came since the queue was last read empty, nothing happened to
//   any watched file and a look costs no system call.
//   Another writer's append is seen by the first look after its write, as
//   with a stat.  A look after an event looks at the file as before, and so
//   does every look where the watch is not to be trusted: a network file
//   system (changes made on another host queue nothing), SIGIO blocked or
//   taken by another handler, inotify missing, a child process after fork,
//   a queue that overflowed.  Our own appends queue an event too; the file
//   as we left it is then told by its size, as before.
#include "run/list_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/host_file.h"
#include "platform/inotify_queue.h"
#include "text/text.h"

namespace kelvar {

namespace {

std::atomic<bool> signalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onListEvent(int) { signalled.store(true, std::memory_order_relaxed); }

// The watch of the list files, one for the process.  Every event read gets
// the next number of `seq_`; a watch remembers the number of its last
// event, and a folder the number of the last event for each name watched.
class ListWatch {
 public:
  static ListWatch& get() {
    static ListWatch w;
    return w;
  }
  bool usable() const { return fd_ >= 0; }
  std::uint64_t seq() const { return seq_; }

  // Reads the queue when its signal came since the last read.
  void drain() {
    if (fd_ < 0 || !signalled.exchange(false, std::memory_order_acquire)) return;
    alignas(struct inotify_event) char buf[1 << 14];
    const bool readable = drainInotifyQueue(fd_, buf, [&](const struct inotify_event& ev) {
      apply(ev);
      return false;
    });
    if (!readable) disable();
  }

  // The watch on folder `dir` for the name `key` (upper-cased); -1 where the
  // folder cannot be watched or its changes may not be queued here.
  // `added` is set when a watch was made now.
  int watchFolder(const std::string& dir, const std::string& key, bool& added) {
    auto it = folderByPath_.find(dir);
    if (it == folderByPath_.end() || !alive(it->second)) {
      struct statfs fs {};
      if (::statfs(dir.c_str(), &fs) != 0 || remote(fs)) return -1;
      const int wd = ::inotify_add_watch(fd_, dir.c_str(),
                                         IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                             IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
      if (wd < 0) return -1;
      added = true;
      fresh(wd);
      folderByPath_[dir] = wd;
      it = folderByPath_.find(dir);
    }
    Folder& f = folders_[it->second];
    f.path = dir;
    f.names.try_emplace(key, 0);
    return it->second;
  }

  // A watch on the file `host` names now (a link itself, never its target).
  int watchFile(const std::string& host) {
    const int wd = ::inotify_add_watch(
        fd_, host.c_str(), IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF | IN_DONT_FOLLOW);
    if (wd >= 0 && !alive(wd)) fresh(wd);
    return wd;
  }

  bool alive(int wd) const {
    auto it = last_.find(wd);
    return it != last_.end() && it->second.other != kGone;
  }

  // Whether anything happened to the folder's name `key` or to the file
  // since event `at`; with `exceptWrites`, writes to the file do not count
  // (the caller tells its own by the file's size).
  bool changedSince(int folder, int file, const std::string& key, std::uint64_t at,
                    bool exceptWrites = false) const {
    if (fd_ < 0 || resetAt_ > at) return true;
    auto d = last_.find(folder);
    if (d == last_.end() || d->second.other > at) return true;
    auto f = folders_.find(folder);
    if (f == folders_.end()) return true;
    auto n = f->second.names.find(key);
    if (n == f->second.names.end() || n->second > at) return true;
    if (file < 0) return false;
    auto w = last_.find(file);
    return w == last_.end() || w->second.other > at || (!exceptWrites && w->second.write > at);
  }

 private:
  static constexpr std::uint64_t kGone = std::numeric_limits<std::uint64_t>::max();
  struct Last {
    std::uint64_t write = 0, other = 0;  // the last write event, the last of any other kind
  };
  struct Folder {
    std::string path;
    std::unordered_map<std::string, std::uint64_t> names;  // upper-cased name -> last event
  };

  ListWatch() {
    // Only where SIGIO is ours to take and reaches us.
    struct sigaction old {};
    sigset_t blocked;
    if (::sigaction(SIGIO, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 ||
        (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) ||
        ::sigprocmask(SIG_BLOCK, nullptr, &blocked) != 0 || sigismember(&blocked, SIGIO)) {
      fd_ = -1;
      return;
    }
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return;
    struct sigaction sa {};
    sa.sa_handler = onListEvent;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    struct f_owner_ex owner {F_OWNER_PID, ::getpid()};
    if (::sigaction(SIGIO, &sa, nullptr) != 0 || ::fcntl(fd_, F_SETOWN_EX, &owner) != 0 ||
        ::fcntl(fd_, F_SETFL, O_NONBLOCK | O_ASYNC) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    // A child of fork() gets no signal of this queue: it looks as before.
    ::pthread_atfork(nullptr, nullptr, [] { get().disable(); });
  }

  // File systems whose files other hosts change without an event here.
  static bool remote(const struct statfs& fs) {
    switch (static_cast<unsigned long>(fs.f_type)) {
      case 0x6969:      // NFS
      case 0x517B:      // SMB
      case 0xFF534D42:  // CIFS
      case 0xFE534D42:  // SMB2
      case 0x65735546:  // FUSE
      case 0x00C36400:  // Ceph
      case 0x5346414F:  // AFS
      case 0x01021997:  // 9P
      case 0x73757245:  // Coda
      case 0x47504653:  // GPFS
      case 0x0BD00BD0:  // Lustre
        return true;
      default:
        return false;
    }
  }

  // A watch made now, or given again for a file already watched.
  void fresh(int wd) { last_[wd] = Last{seq_, seq_}; }

  void gone(int wd) {
    last_[wd] = Last{kGone, kGone};
    if (auto f = folders_.find(wd); f != folders_.end()) {
      folderByPath_.erase(f->second.path);
      folders_.erase(f);
    }
  }

  void apply(const struct inotify_event& ev) {
    const std::uint64_t n = ++seq_;
    if (ev.mask & IN_Q_OVERFLOW) {
      resetAt_ = n;
      return;
    }
    auto w = last_.find(ev.wd);
    if (w == last_.end() || w->second.other == kGone) return;
    if (ev.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
      if (!(ev.mask & IN_IGNORED)) ::inotify_rm_watch(fd_, ev.wd);
      gone(ev.wd);
      return;
    }
    if (auto f = folders_.find(ev.wd); f != folders_.end()) {
      if (ev.len == 0) return;
      auto name = f->second.names.find(upper(ev.name));
      if (name != f->second.names.end()) name->second = n;
      return;
    }
    if (ev.mask & IN_MODIFY)
      w->second.write = n;
    else
      w->second.other = n;
  }

  void disable() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int fd_ = -1;
  std::uint64_t seq_ = 0, resetAt_ = 0;
  std::unordered_map<int, Last> last_;       // by watch
  std::unordered_map<int, Folder> folders_;  // by watch
  std::unordered_map<std::string, int> folderByPath_;
};

}  // namespace

std::uint64_t ListFile::newEpoch() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

ListFile::Stamp ListFile::stampNow() const {
  std::string host;
  return stampNow(host);
}

// The stamp from the stat that finding the file took.
ListFile::Stamp ListFile::stampNow(std::string& host) const {
  if (!dos_) return Stamp{};
  struct stat st {};
  bool statOk = false;
  auto found = dos_->resolveStat(name_, st, statOk);
  if (!found) return Stamp{};
  host = *found;
  return statOk ? stampOf(st) : Stamp{};
}

ListFile::Stamp ListFile::stampAt(const std::string& host) {
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) return Stamp{};
  return stampOf(st);
}

ListFile::Stamp ListFile::stampOf(const struct stat& st) {
  Stamp s;
  if (!S_ISREG(st.st_mode)) return s;
  s.exists = true;
  s.dev = static_cast<std::uint64_t>(st.st_dev);
  s.ino = static_cast<std::uint64_t>(st.st_ino);
  s.size = static_cast<std::int64_t>(st.st_size);
  s.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

// Whether the file's last byte ends a line (an empty file counts as ended).
std::optional<bool> ListFile::endsWithLineEnd(const std::string& host, const Stamp& s) {
  if (!s.exists || s.size == 0) return true;
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char last = '\n';
  const bool read = ::pread(fd, &last, 1, s.size - 1) == 1;
  ::close(fd);
  if (!read) return std::nullopt;
  return last == '\n' || last == '\r';
}

void ListFile::reload(const Stamp& s) {
  StringList fresh;
  Stamp read = s;
  if (s.exists) {
    OpenStatus status;
    if (auto reader = dos_->openRead(name_, &status)) {
      // An entry longer than any line a message is judged on is kept one
      // byte longer than that: it stays unlike every judged line, and so
      // matches nothing, as it would whole.
      reader->setLongest(kLongestLine + 1);
      fresh.reserve(reader->fileSize());
      std::string line;
      while (reader->next(line)) {
        lowerInPlace(line);
        fresh.push_back(line);
      }
    } else {
      read = Stamp{};  // vanished in between: no lines, and look again next time
    }
  }
  const bool appendedOnly = fresh.size() >= lines_.size() &&
                            std::equal(lines_.begin(), lines_.end(), fresh.begin());
  if (!appendedOnly) epoch_ = newEpoch();
  if (!loaded_ || !appendedOnly || fresh.size() != lines_.size()) {
    fresh.shrink_to_fit();
    lines_ = std::move(fresh);
    ++generation_;
  }
  stamp_ = read;
  lineEnded_.reset();  // looked up at the next append
  loaded_ = true;
}

// Nothing happened to the file since the watch last covered lines_ and
// stamp_.
bool ListFile::unchanged() const {
  if (!watched_ || !loaded_) return false;
  ListWatch& w = ListWatch::get();
  w.drain();
  return !w.changedSince(dirWatch_, fileWatch_, key_, watchedAt_);
}

// After a look at the file (stamp `s`, at host path `host`) that began when
// events up to `at` had been read: the watch covers it from then on.  A
// watch made only now may have missed what happened before it, so the next
// look looks once more.
void ListFile::watchFrom(const std::string& host, const Stamp& s, std::uint64_t at) {
  watched_ = false;
  ListWatch& w = ListWatch::get();
  if (!w.usable() || host.empty()) return;
  // Only a regular file under its own name (or no file) is watched: a link
  // is looked through, to a file the watch would not cover.
  struct stat own {};
  if (::lstat(host.c_str(), &own) == 0 ? !S_ISREG(own.st_mode) || !s.exists ||
                                             static_cast<std::uint64_t>(own.st_ino) != s.ino
                                       : errno != ENOENT || s.exists)
    return;
  key_ = upper(hostfile::baseOf(host));
  bool added = false;
  const int dir = w.watchFolder(hostfile::parentOf(host), key_, added);
  if (dir < 0) return;
  int file = -1;
  if (s.exists) {
    if (fileWatch_ >= 0 && watchedDev_ == s.dev && watchedIno_ == s.ino && w.alive(fileWatch_)) {
      file = fileWatch_;
    } else {
      file = w.watchFile(host);
      if (file < 0) return;
      added = true;
      watchedDev_ = s.dev;
      watchedIno_ = s.ino;
    }
  }
  dirWatch_ = dir;
  fileWatch_ = file;
  watchedAt_ = at;
  host_ = host;
  watched_ = !added;
}

// The events read so far: what happens from now on comes after it.
std::uint64_t ListFile::watchMark() {
  ListWatch& w = ListWatch::get();
  w.drain();
  return w.seq();
}

const StringList& ListFile::lines() {
  // A file the watch saw written is read again even when it looks the same:
  // rewritten in place within one tick of the clock, it keeps its size and
  // its time.
  const bool written = watched_ && loaded_;
  if (unchanged()) return lines_;
  const std::uint64_t at = watchMark();
  std::string host;
  Stamp now = stampNow(host);
  if (!loaded_ || written || !(now == stamp_)) reload(now);
  watchFrom(host, now, at);
  if (!(stamp_ == now)) watched_ = false;  // vanished while read: look again
  return lines_;
}

bool ListFile::existsNow() const {
  if (unchanged()) return stamp_.exists;
  return stampNow().exists;
}

// Our descriptor of the file for the appends the watch covers: opened once
// for the file our last append went to (never through a link), and again
// only when the file was replaced.
void ListFile::keepForAppending(const std::string& host) {
  if (keep_ && keep_->fd >= 0 && keep_->dev == stamp_.dev && keep_->ino == stamp_.ino) return;
  keep_.reset();
  if (!stamp_.exists || !ListWatch::get().usable()) return;
  auto keep = std::make_shared<KeptAppend>();
  keep->fd = ::open(host.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (keep->fd < 0) return;
  struct stat st {};
  if (::fstat(keep->fd, &st) != 0 || !sameFile(stampOf(st), stamp_)) return;
  keep->dev = stamp_.dev;
  keep->ino = stamp_.ino;
  keep_ = std::move(keep);
}

// An append to the file as the watch says it still is: through our own
// descriptor, with no look at the file before it.  After it, the file must
// be ours and have grown by exactly our line, as told by its size; else the
// next look reads it again.  False when the watch cannot say so (`ok` then
// is not set).
bool ListFile::appendUnchanged(std::string_view line, bool& ok) {
  if (!keep_ || keep_->fd < 0 || !lineEnded_ || !stamp_.exists ||
      line.find_first_of("\r\n") != std::string_view::npos || !unchanged())
    return false;
  const std::uint64_t before = watchedAt_;
  const std::int64_t expected =
      static_cast<std::int64_t>(line.size()) + 2 + (*lineEnded_ ? 0 : 2);
  {
    LineWriter w(keep_, static_cast<long long>(stamp_.size), *lineEnded_);
    w.line(line);
    ok = w.close();
  }
  ListWatch& watch = ListWatch::get();
  const std::uint64_t at = watchMark();
  struct stat st {};
  const bool statted = ok && keep_->fd >= 0 && ::fstat(keep_->fd, &st) == 0;
  const Stamp after = statted ? stampOf(st) : Stamp{};
  const bool onlyOurs = statted && after.exists && sameFile(after, stamp_) &&
                        after.size == stamp_.size + expected &&
                        !watch.changedSince(dirWatch_, fileWatch_, key_, before, true);
  if (onlyOurs) {
    lines_.push_back(lower(line));
    ++generation_;
    stamp_ = after;
    lineEnded_ = true;
    watchedAt_ = at;
  } else {
    loaded_ = false;  // read it again at the next look
    watched_ = false;
  }
  return true;
}

bool ListFile::append(std::string_view line) {
  if (!dos_) return false;
  if (bool ok = false; appendUnchanged(line, ok)) return ok;
  std::string found;
  Stamp before = stampNow(found);
  if (found.empty()) return false;
  const std::string* host = &found;
  const bool wasCurrent = loaded_ && before == stamp_;

  // The writer puts a CR LF first when the last byte is no line end; count
  // it the same way to know how far the file must grow.  For the file as we
  // left it, we know its last byte already.
  std::int64_t expected = static_cast<std::int64_t>(line.size()) + 2;
  std::optional<bool> ended = wasCurrent ? lineEnded_ : std::nullopt;
  if (!ended) ended = endsWithLineEnd(*host, before);
  if (!ended.value_or(true)) expected += 2;

  OpenStatus status;
  auto w = dos_->openWrite(name_, WriteMode::Append, &status);
  w->line(line);
  const bool ok = w->close();

  const std::uint64_t at = watchMark();
  Stamp after = stampAt(*host);
  const bool onlyOurs = ok && wasCurrent && after.exists && after.dev == before.dev &&
                        (!before.exists || after.ino == before.ino) &&
                        after.size == (before.exists ? before.size : 0) + expected &&
                        line.find_first_of("\r\n") == std::string_view::npos;
  if (onlyOurs) {
    lines_.push_back(lower(line));
    ++generation_;
    stamp_ = after;
    lineEnded_ = true;  // ours ends with CR LF
    watchFrom(*host, after, at);
    keepForAppending(*host);
  } else {
    loaded_ = false;  // read it again at the next look
    watched_ = false;
  }
  return ok;
}

bool WatchedName::start(const std::string& hostPath) {
  folder_ = -1;
  ListWatch& w = ListWatch::get();
  if (!w.usable()) return false;
  at_ = ListFile::watchMark();
  key_ = upper(hostfile::baseOf(hostPath));
  bool added = false;
  folder_ = w.watchFolder(hostfile::parentOf(hostPath), key_, added);
  return folder_ >= 0;
}

bool WatchedName::unchanged() const {
  if (folder_ < 0) return false;
  ListWatch& w = ListWatch::get();
  w.drain();
  return !w.changedSince(folder_, -1, key_, at_);
}

}  // namespace kelvar
