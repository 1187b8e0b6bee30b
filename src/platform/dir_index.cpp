// NAME
//   dir_index.cpp - the case-insensitive name index, kept current by inotify
// DESCRIPTION
//   The case-insensitive lookups go through an index per directory that
//   inotify keeps current, so a spool of thousands of jobs costs no
//   directory scan per job; without inotify every such lookup scans the
//   directory.
#include "platform/dir_index.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/host_file.h"
#include "platform/inotify_queue.h"
#include "text/text.h"

namespace kelvar {

using hostfile::join;
using hostfile::statOf;

namespace {
// The names' comings and goings, and the folder's own end; where the
// names' stats are kept, every change of a file's data or attributes too.
uint32_t maskFor(bool stats) {
  uint32_t m = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
               IN_ONLYDIR;
  if (stats) m |= IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE;
  return m;
}
}  // namespace

Dos::DirIndex::~DirIndex() {
  if (fd >= 0) ::close(fd);
}

const std::string& Dos::DirIndex::keyOf(std::string_view name) {
  keyBuf.assign(name);
  for (char& c : keyBuf)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return keyBuf;
}

Dos::DirIndex::Name* Dos::DirIndex::find(Dir& d, std::string_view name) {
  auto k = d.byKey.find(keyOf(name));
  if (k == d.byKey.end()) return nullptr;
  for (Name& n : k->second)
    if (n.name == name) return &n;
  return nullptr;
}

Dos::DirIndex::Name& Dos::DirIndex::insertName(Dir& d, const std::string& name) {
  auto& v = d.byKey[keyOf(name)];
  auto it = std::lower_bound(v.begin(), v.end(), name,
                             [](const Name& n, const std::string& s) { return n.name < s; });
  if (it == v.end() || it->name != name) it = v.insert(it, Name{name});
  return *it;
}

void Dos::DirIndex::keepStat(Dir& d, const std::string& name, const struct stat& st) {
  Name* n = find(d, name);
  if (n) keepStat(d, *n, st);  // a name the index does not hold is never answered for
}

void Dos::DirIndex::keepStat(Dir& d, Name& n, const struct stat& st) {
  n.st = st;
  n.statKnown = true;
  if (n.inoKnown && n.ino == st.st_ino) return;
  n.inoKnown = true;
  n.ino = st.st_ino;
  namesOfIno[st.st_ino].emplace_back(d.wd, n.name);
}

void Dos::DirIndex::forgetName(Dir& d, const std::string& name) {
  if (Name* n = find(d, name)) n->statKnown = n->inoKnown = false;
}

void Dos::DirIndex::dataChanged(Dir& d, const std::string& name) {
  Name* n = find(d, name);
  if (!n) return;
  n->statKnown = false;
  if (!n->inoKnown) return;
  const ino_t ino = n->ino;
  auto names = namesOfIno.find(ino);
  if (names == namesOfIno.end()) return;
  for (const auto& [wd, other] : names->second) {
    auto it = dirs.find(wd);
    if (it == dirs.end()) continue;
    Name* o = find(it->second, other);
    if (o && o->inoKnown && o->ino == ino) o->statKnown = false;
  }
}

void Dos::DirIndex::eraseName(Dir& d, const std::string& name) {
  auto k = d.byKey.find(keyOf(name));
  if (k == d.byKey.end()) return;
  auto& v = k->second;
  v.erase(std::remove_if(v.begin(), v.end(), [&](const Name& n) { return n.name == name; }),
          v.end());
  if (v.empty()) d.byKey.erase(k);
}

void Dos::DirIndex::forgetWatch(int wd) {
  dirs.erase(wd);
  for (auto it = wdOf.begin(); it != wdOf.end();)
    it = it->second == wd ? wdOf.erase(it) : std::next(it);
}

void Dos::DirIndex::disable() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  dirs.clear();
  wdOf.clear();
}

// Applies every queued change to the indexes.  Events are queued by the
// very call that changes a directory, so after this the indexes hold what
// the directories hold.  With oncePerChange the queue is read only when this
// process noted a change (of its own, or a new job) since the last time.  A
// read that left room for another event emptied the queue.
void Dos::DirIndex::drain(bool always) {
  const unsigned long now = hostfile::changeCount();
  if (!always && oncePerChange && now == drainedAt) return;
  drainedAt = now;
  ownPending = 0;
  alignas(struct inotify_event) char buf[1 << 16];
  // True where a watch removed here queues one more event.
  const bool readable = drainInotifyQueue(fd, buf, [&](const struct inotify_event& ev) {
    if (ev.mask & IN_Q_OVERFLOW) {
      for (auto& [wd, d] : dirs) {
        d.scanned = d.selfKnown = false;
        d.byKey.clear();
        d.ownCreates.clear();
      }
      namesOfIno.clear();
      return false;
    }
    auto it = dirs.find(ev.wd);
    if (it == dirs.end()) return false;
    if (ev.mask & IN_IGNORED) {
      forgetWatch(ev.wd);
      return false;
    }
    if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
      ::inotify_rm_watch(fd, ev.wd);
      forgetWatch(ev.wd);
      return true;
    }
    Dir& d = it->second;
    if (ev.len == 0) {
      // The folder itself: its mode or times changed.
      d.selfKnown = false;
      return false;
    }
    if (!d.scanned) return false;
    std::string name(ev.name);
    bool keepStat = false;
    if (ev.mask & IN_CREATE) {
      // A link this process made, read back: the stat it left stands.
      auto own = d.ownCreates.find(name);
      if (own != d.ownCreates.end()) {
        keepStat = true;
        if (--own->second <= 0) d.ownCreates.erase(own);
      }
    }
    if (ev.mask & (IN_CREATE | IN_MOVED_TO)) {
      Name& n = insertName(d, name);
      if (!keepStat) n.statKnown = n.inoKnown = false;
    } else if (ev.mask & IN_DELETE) {
      eraseName(d, name);  // what was known of it goes with it
    } else if (ev.mask & IN_MOVED_FROM) {
      forgetName(d, name);
      // An exchange of two names reports each name moved away after it
      // was moved in: the name is gone only when it is gone now (a later
      // event brings back a name that returns after this look).
      struct stat st {};
      if (::lstat(join(d.path, name).c_str(), &st) != 0) eraseName(d, name);
    } else {
      dataChanged(d, name);
    }
    return false;
  });
  if (!readable) disable();
}

bool Dos::DirIndex::scan(const std::string& dir, Dir& d) {
  d.byKey.clear();
  d.ownCreates.clear();
  DIR* dp = ::opendir(dir.c_str());
  if (!dp) return false;
  struct stat st {};
  if (::fstat(::dirfd(dp), &st) == 0) d.dev = st.st_dev, d.ino = st.st_ino, d.self = st, d.selfKnown = true;
  while (struct dirent* e = ::readdir(dp)) {
    std::string name(e->d_name);
    if (name != "." && name != "..") insertName(d, name);
  }
  ::closedir(dp);
  d.scanned = true;
  return true;
}

std::vector<std::string> Dos::DirIndex::scanFor(const std::string& dir, const std::string& key) {
  std::vector<std::string> out;
  DIR* dp = ::opendir(dir.c_str());
  if (!dp) return out;
  while (struct dirent* e = ::readdir(dp))
    if (upper(e->d_name) == key) out.emplace_back(e->d_name);
  ::closedir(dp);
  std::sort(out.begin(), out.end());
  return out;
}

// True when the index of `dir`, as it stands (nothing read from the
// file system), holds `name` in another letter case but not as written.
bool Dos::DirIndex::knownInOtherCaseOnly(const std::string& dir, std::string_view name) {
  std::lock_guard<std::mutex> lock(mu);
  if (fd < 0) return false;
  Dir* d = scannedDir(dir);
  if (!d) return false;
  auto k = d->byKey.find(keyOf(name));
  if (k == d->byKey.end()) return false;
  for (const Name& n : k->second)
    if (n.name == name) return false;
  return true;
}

bool Dos::DirIndex::watchedCandidates(const std::string& dir, const std::string& key,
                                      std::vector<std::string>& out) {
  std::lock_guard<std::mutex> lock(mu);
  Dir* d = watched(dir);
  if (!d) return false;
  out = namesUnder(*d, key);
  return true;
}

// The names in `dir` whose upper-cased form is `key`, sorted.  `known`,
// when given, is a stat of `dir` taken just now.
std::vector<std::string> Dos::DirIndex::candidates(const std::string& dir, const std::string& key,
                                                   const struct stat* known) {
  std::lock_guard<std::mutex> lock(mu);
  Dir* d = ensure(dir, known);
  if (!d) return fd < 0 ? scanFor(dir, key) : std::vector<std::string>{};
  return namesUnder(*d, key);
}

std::vector<std::string> Dos::DirIndex::namesUnder(const Dir& d, const std::string& key) {
  std::vector<std::string> out;
  auto k = d.byKey.find(key);
  if (k != d.byKey.end())
    for (const Name& n : k->second) out.push_back(n.name);
  return out;
}

Dos::DirIndex::Dir* Dos::DirIndex::ensure(const std::string& dir, const struct stat* known) {
  if (fd == -2) fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return nullptr;
  drain();
  if (fd < 0) return nullptr;
  struct stat st {};
  Dir* d = nullptr;
  if (auto w = wdOf.find(dir); w != wdOf.end()) {
    auto it = dirs.find(w->second);
    if (it != dirs.end() && it->second.scanned && it->second.selfKnown && !known) return &it->second;
    if (known)
      st = *known;
    else if (!statOf(dir, st))
      return nullptr;
    if (it != dirs.end() && it->second.dev == st.st_dev && it->second.ino == st.st_ino)
      d = &it->second;
  } else if (known) {
    st = *known;
  } else if (!statOf(dir, st)) {
    return nullptr;
  }
  if (!S_ISDIR(st.st_mode)) return nullptr;
  if (!d) {
    int wd = ::inotify_add_watch(fd, dir.c_str(), maskFor(statDirs.count(dir) > 0));
    if (wd < 0) return nullptr;
    wdOf[dir] = wd;
    d = &dirs[wd];
    d->wd = wd;
    if (d->path.empty()) d->path = dir;
    if (d->dev != st.st_dev || d->ino != st.st_ino) d->scanned = false;
  }
  if (!d->selfKnown) {
    d->self = st;
    d->selfKnown = true;
  }
  if (!d->scanned) {
    // The watch is in place before the scan, so what changes during the
    // scan arrives as events and is applied now.
    if (!scan(dir, *d)) return nullptr;
    drain(true);
    if (fd < 0) return nullptr;
    auto w = wdOf.find(dir);
    if (w == wdOf.end()) return nullptr;
    d = &dirs[w->second];
    if (!d->scanned) return nullptr;
  }
  return d;
}

Dos::DirIndex::Dir* Dos::DirIndex::watched(const std::string& dir) {
  if (fd < 0) return nullptr;
  auto w = wdOf.find(dir);
  if (w == wdOf.end()) return nullptr;
  drain();
  return scannedDir(dir);
}

Dos::DirIndex::Dir* Dos::DirIndex::scannedDir(const std::string& dir) {
  if (fd < 0) return nullptr;
  auto w = wdOf.find(dir);
  if (w == wdOf.end()) return nullptr;
  auto it = dirs.find(w->second);
  if (it == dirs.end() || !it->second.scanned) return nullptr;
  return &it->second;
}

// Events are queued by the very call that makes a change, so a name with
// no event read since its stat was taken is as the stat says as of the last
// read of the queue: the index answers as a stat made at that moment would.
bool Dos::DirIndex::lookup(const std::string& dir, std::string_view name, Answer& out) {
  std::lock_guard<std::mutex> lock(mu);
  Dir* d = watched(dir);
  if (!d) return false;
  out.any = out.statKnown = false;
  out.chosen.clear();
  auto k = d->byKey.find(keyOf(name));
  if (k == d->byKey.end() || k->second.empty()) return true;
  const Name* pick = &k->second.front();
  for (const Name& n : k->second)
    if (n.name == name) {
      pick = &n;
      break;
    }
  out.any = true;
  out.chosen = pick->name;
  if (pick->statKnown) {
    out.st = pick->st;
    out.statKnown = true;
  }
  return true;
}

bool Dos::DirIndex::folderStat(const std::string& dir, struct stat& st) {
  std::lock_guard<std::mutex> lock(mu);
  Dir* d = watched(dir);
  if (!d || !d->selfKnown) return false;
  st = d->self;
  return true;
}

bool Dos::DirIndex::listing(const std::string& dir, std::vector<std::string>& names,
                            std::vector<std::optional<struct stat>>& stats) {
  std::lock_guard<std::mutex> lock(mu);
  if (fd >= 0) drain(true);
  Dir* d = ensure(dir, nullptr);
  if (!d) return false;
  names.clear();
  stats.clear();
  for (const auto& [key, v] : d->byKey)
    for (const Name& n : v) {
      names.push_back(n.name);
      stats.push_back(n.statKnown ? std::optional<struct stat>(n.st) : std::nullopt);
    }
  return true;
}

void Dos::DirIndex::keepStatsFor(const std::string& dir) {
  std::lock_guard<std::mutex> lock(mu);
  if (!statDirs.insert(dir).second) return;
  // A watch made without the data events gets them now.
  if (auto w = wdOf.find(dir); w != wdOf.end() && fd >= 0) {
    if (::inotify_add_watch(fd, dir.c_str(), maskFor(true)) != w->second) forgetWatch(w->second);
  }
}

bool Dos::DirIndex::keepsStats(const std::string& dir) {
  std::lock_guard<std::mutex> lock(mu);
  return statDirs.count(dir) > 0;
}

void Dos::DirIndex::remember(const std::string& dir, const std::string& name, const struct stat& st) {
  std::lock_guard<std::mutex> lock(mu);
  if (!statDirs.count(dir)) return;
  // A name the index has not seen yet is passed over: its event is still
  // to come.
  if (Dir* d = scannedDir(dir)) keepStat(*d, name, st);
}

// The queue would fill with this process's own events when nothing reads
// it: read it once it may hold some hundreds (one read takes them all).
void Dos::DirIndex::notePending() {
  if (++ownPending >= 512 && fd >= 0) drain(true);
}

void Dos::DirIndex::lookNow() {
  std::lock_guard<std::mutex> lock(mu);
  const unsigned long now = hostfile::changeCount();
  if (fd < 0 || now == lookedAt) return;
  lookedAt = now;
  drain(true);
}

void Dos::DirIndex::ownLink(const std::string& dir, const std::string& name, const struct stat& st) {
  std::lock_guard<std::mutex> lock(mu);
  if (fd < 0) return;
  if (Dir* d = scannedDir(dir)) {
    Name& n = insertName(*d, name);
    if (statDirs.count(dir)) {
      keepStat(*d, n, st);
      ++d->ownCreates[name];
    }
  }
  notePending();
}

void Dos::DirIndex::ownUnlink(const std::string& dir, const std::string& name) {
  std::lock_guard<std::mutex> lock(mu);
  if (fd < 0) return;
  if (Dir* d = scannedDir(dir)) eraseName(*d, name);  // what was known of it goes with it
  notePending();
}

}  // namespace kelvar
