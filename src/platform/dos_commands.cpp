// NAME
//   dos_commands.cpp - dir, copy, del, the rename, the line-end converters
//   and day, all in-process
// DESCRIPTION
//   Commands see regular files with valid 8.3 names only.  Their files are
//   written through host_file, so no reader ever sees half a file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "platform/dir_index.h"
#include "platform/dos.h"
#include "platform/dos_access.h"
#include "platform/dos_name.h"
#include "platform/failures.h"
#include "platform/host_file.h"
#include "text/text.h"

namespace kelvar {

using namespace dosname;
using namespace hostfile;

namespace {

struct Entry {
  std::string name, hostPath, key;  // key: upper-cased name
  long long size = 0;
  std::time_t mtime = 0;
  dev_t dev = 0;
  bool itself = false;  // known to be a regular file standing as itself (no link to follow)
  struct stat st {};    // its lstat
};

// By upper-cased name, then name.  The entries are large: their order is
// found on their places, and each is moved once.
void sortEntries(std::vector<Entry>& v) {
  std::vector<std::uint32_t> order(v.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return v[a].key != v[b].key ? v[a].key < v[b].key : v[a].name < v[b].name;
  });
  std::vector<Entry> sorted;
  sorted.reserve(v.size());
  for (std::uint32_t i : order) sorted.push_back(std::move(v[i]));
  v = std::move(sorted);
}

// ---------------------------------------------------------------------------
// Patterns.

// The visible regular files that a command's argument names: every match of
// a pattern with "*" or "?", or the one file a plain path resolves to.
// Every name of the folder `dir` and its lstat (nullopt: none, it went
// away): from the folder's index where inotify keeps one, which answers
// for a name with no event since its stat was taken, else by reading the
// folder.  `keep` lets through the names to look at.
template <typename Keep>
std::vector<std::pair<std::string, std::optional<struct stat>>> folderEntries(const Dos& dos,
                                                                              const std::string& dir,
                                                                              Keep keep) {
  std::vector<std::pair<std::string, std::optional<struct stat>>> out;
  std::vector<std::string> names;
  std::vector<std::optional<struct stat>> stats;
  auto* index = DosAccess::index(dos);
  if (index && index->listing(dir, names, stats)) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!keep(names[i])) continue;
      if (!stats[i]) {
        struct stat st {};
        if (::lstat(join(dir, names[i]).c_str(), &st) != 0) continue;
        index->remember(dir, names[i], st);
        stats[i] = st;
      }
      out.emplace_back(std::move(names[i]), stats[i]);
    }
    return out;
  }
  DIR* dp = ::opendir(dir.c_str());
  if (!dp) return out;
  while (struct dirent* e = ::readdir(dp)) {
    std::string name(e->d_name);
    if (!keep(name)) continue;
    struct stat st {};
    if (::lstat(join(dir, name).c_str(), &st) != 0) continue;
    out.emplace_back(std::move(name), st);
  }
  ::closedir(dp);
  return out;
}

// A folder as itself, from what resolving learnt.
std::optional<std::string> folderOf(const Dos& dos, std::string_view dosDir) {
  DosAccess::Found found;
  auto dir = DosAccess::resolve(dos, dosDir, found);
  struct stat st {};
  if (!dir || !DosAccess::statOfFound(found, *dir, st) || !S_ISDIR(st.st_mode)) return std::nullopt;
  return dir;
}

std::vector<Entry> visibleMatches(const Dos& dos, std::string_view pattern) {
  std::vector<Entry> out;
  // A symbolic link is never followed: what it names may lie anywhere
  // outside the drive, so the commands do not see it.
  auto add = [&](const std::string& hostPath, const std::string& name, const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return;
    out.push_back({name, hostPath, upper(name), static_cast<long long>(st.st_size), st.st_mtime,
                   st.st_dev, true, st});
  };
  std::string dirPart, namePart;
  splitPattern(pattern, dirPart, namePart);
  if (namePart.empty()) return out;
  if (!hasWildcard(namePart)) {
    // One lstat tells the file, or the folder's index.
    DosAccess::Found found;
    auto host = DosAccess::resolve(dos, pattern, found);
    if (!host) return out;
    std::string name = baseOf(*host);
    if (!Dos::isDosName(name) || found.missing) return out;
    struct stat st {};
    if (found.statKnown)
      st = found.st;
    else if (::lstat(host->c_str(), &st) != 0)
      return out;
    add(*host, name, st);
    return out;
  }
  auto dir = folderOf(dos, dirPart);
  if (!dir) return out;
  const std::string tpl = fcbTemplate(namePart);
  for (auto& [name, st] : folderEntries(dos, *dir, [&](const std::string& n) {
         return Dos::isDosName(n) && fcbMatch(tpl, n);
       }))
    add(join(*dir, name), name, *st);
  sortEntries(out);
  return out;
}

}  // namespace

std::vector<std::string> Dos::match(std::string_view pattern) const {
  std::vector<std::string> paths;
  for (auto& e : visibleMatches(*this, pattern)) paths.push_back(std::move(e.hostPath));
  return paths;
}

std::vector<std::string> Dos::matchNotRegular(std::string_view pattern) const {
  std::vector<std::string> names;
  std::string dirPart, namePart;
  splitPattern(pattern, dirPart, namePart);
  if (namePart.empty()) return names;
  auto dir = folderOf(*this, dirPart);
  if (!dir) return names;
  const std::string tpl = fcbTemplate(namePart);
  for (auto& [name, st] : folderEntries(*this, *dir, [&](const std::string& n) {
         return Dos::isDosName(n) && fcbMatch(tpl, n);
       }))
    if (!S_ISREG(st->st_mode)) names.push_back(name);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string ua = upper(a), ub = upper(b);
    return ua != ub ? ua < ub : a < b;
  });
  return names;
}

// ---------------------------------------------------------------------------
// The commands.

bool Dos::dir(std::string_view pattern, std::string_view outFile, const DateTime&) const {
  // The listing shows each file's own time stamp, not the clock's.
  std::string dirPart, namePart;
  splitPattern(pattern, dirPart, namePart);
  const bool dirOk = folderOf(*this, dirPart).has_value();
  std::vector<Entry> entries = visibleMatches(*this, pattern);

  OpenStatus st;
  auto w = openWrite(outFile, WriteMode::Create, &st);
  if (!w->ok()) {
    noteFailure(Failure::Write);  // the listing, that nothing may be taken from
    return false;
  }
  ParsedPath pp = parsePath(pattern);
  char drive = pp.hasDrive && pp.driveValid ? static_cast<char>(pp.drive - 'a' + 'A') : 'C';
  w->line(std::string(" Volume in drive ") + drive + " has no label");
  w->line(" Directory of " + listingDirectory(dirPart));
  w->line("");
  if (entries.empty()) {
    w->line("File not found");
    return w->close() && dirOk;
  }
  long long total = 0;
  for (const Entry& e : entries) {
    std::size_t dot = e.key.find('.');
    std::string base = e.key.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : e.key.substr(dot + 1);
    std::tm tm{};
    localtime_r(&e.mtime, &tm);
    int h12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
    char line[96];
    std::snprintf(line, sizeof line, "%-8s %-3s%10lld %02d-%02d-%02d  %02d:%02d%c", base.c_str(),
                  ext.c_str(), e.size, tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100, h12, tm.tm_min,
                  tm.tm_hour < 12 ? 'a' : 'p');
    w->line(line);
    total += e.size;
  }
  char totals[96];
  std::snprintf(totals, sizeof totals, "%9zu file(s)%10lld bytes", entries.size(), total);
  w->line(totals);
  return w->close();
}

bool Dos::copy(std::string_view pattern, std::string_view targetDir) const {
  static const std::set<std::string> none;
  return copy(pattern, targetDir, none);
}

namespace {

// One visible match copied into the target directory `target` (whose stat
// is `tdir`), converted to CR LF line ends when `toDos`.  `sourceSize` gets
// the size of the source as opened.
bool copyEntry(const Dos& dos, const Entry& src, const std::string& target, const struct stat& tdir,
               bool toDos, std::vector<char>& buf, long long* sourceSize) {
  std::string finalPath = join(target, src.name);
  struct stat sst {
  }, tst{};
  int in = openRegular(src.hostPath, sst);
  if (in < 0) return false;
  if (sourceSize) *sourceSize = static_cast<long long>(sst.st_size);
  // A link standing under the name is replaced, never written through.
  const bool there = ::lstat(finalPath.c_str(), &tst) == 0;
  if (there && tst.st_dev == sst.st_dev && tst.st_ino == sst.st_ino) {
    ::close(in);  // the file is already there: it is its own copy
    return true;
  }
  const bool overFile = there && S_ISREG(tst.st_mode);
  bool ok = false, retry = true;
  for (int way = 0; retry && way < 2; ++way) {
    if (way > 0 && ::lseek(in, 0, SEEK_SET) != 0) break;
    std::string tempPath;
    int out = createNewFile(target, sst.st_mode & 07777, tempPath);
    retry = false;
    if (out < 0) break;
    bool changed = false;
    if (toDos)
      ok = copyRestToDos(in, out, buf, changed);
    else
      ok = copyRest(in, out, buf);
    // A DOS copy keeps the file's date and time; a converted file is new.
    struct timespec times[2] = {sst.st_atim, sst.st_mtim};
    if (!changed) ::futimens(out, times);
    if (tempPath.empty()) {
      // An unnamed file is named while it is open; nothing stands under
      // the name before the data is all there.
      if (ok) ok = nameNewFile(out, tempPath, target, finalPath, overFile, retry);
      ::close(out);
    } else {
      if (::close(out) != 0) ok = false;
      if (ok) ok = replaceWith(tempPath, finalPath, overFile);
      if (!ok) ::unlink(tempPath.c_str());
    }
  }
  ::close(in);
  if (!ok) return false;
  // The same DOS name in another letter case is the same file: replaced.
  for (const std::string& other : DosAccess::caseVariants(dos, target, src.name, &tdir))
    if (other != src.name) {
      noteChange();
      ::unlink(join(target, other).c_str());
    }
  return true;
}

}  // namespace

bool Dos::copy(std::string_view pattern, std::string_view targetDir,
               const std::set<std::string>& toDos) const {
  return place(pattern, targetDir, false, nullptr, toDos.empty() ? nullptr : &toDos);
}

bool Dos::linkOrCopy(std::string_view pattern, std::string_view targetDir, Placed* placed,
                     const std::set<std::string>* toDos) const {
  return place(pattern, targetDir, true, placed, toDos);
}

bool Dos::place(std::string_view pattern, std::string_view targetDir, bool mayLink, Placed* placed,
                const std::set<std::string>* toDos, bool unwritten) const {
  Found found;
  auto target = resolve(targetDir, found);
  struct stat tdir {};
  if (!target || !DosAccess::statOfFound(found, *target, tdir) || !S_ISDIR(tdir.st_mode))
    return false;
  std::string dirPart, namePart;
  splitPattern(pattern, dirPart, namePart);
  // A file named alone (a job's file saved) is linked only as what it is
  // now: the folders' index reads its queue first, so that its answer is
  // what an lstat made now would say (a link or a folder put in the file's
  // place since the job began is not linked).  A pattern's listing reads it
  // anyway.
  if (mayLink && !hasWildcard(namePart) && index_) index_->lookNow();
  std::vector<Entry> sources = visibleMatches(*this, pattern);
  if (sources.empty()) return hasWildcard(namePart);  // a named file that is not there failed
  bool allOk = true;
  std::vector<char> buf;
  for (const Entry& src : sources) {
    const std::string finalPath = join(*target, src.name);
    // The index tells whether any name of this DOS name stands there; a
    // link never replaces a file.
    const bool linkable = mayLink && src.itself && (unwritten || src.dev == tdir.st_dev) &&
                          caseVariants(*target, src.name, &tdir).empty();
    if (linkable && unwritten) {
      auto& names = unwritten_->byDir[*target];
      auto [it, fresh] = names.try_emplace(src.key);
      if (!fresh && it->second.held >= 0) ::close(it->second.held);
      if (fresh) ++unwritten_->count;
      it->second = {src.name, src.hostPath, src.st.st_dev, src.st.st_ino, -1, nullptr};
      continue;
    }
    if (linkable && ::link(src.hostPath.c_str(), finalPath.c_str()) == 0) {
      // The folder's index takes the new name at once; its event, read
      // later, is known for this link's own.
      if (index_) index_->ownLink(*target, src.name, src.st);
      if (linked_) linked_->insert(finalPath);
      if (placed) *placed = {true, src.size};
      continue;
    }
    if (linked_) linked_->erase(finalPath);
    if (buf.empty()) buf.resize(kCopyChunk);
    long long size = -1;
    const bool conv = toDos && toDos->count(src.key.substr(0, src.key.find('.')));
    if (!copyEntry(*this, src, *target, tdir, conv, buf, &size)) allOk = false;
    if (placed) *placed = {false, size};
  }
  return allOk;
}

bool Dos::unshare(std::string_view dosPath) const {
  auto host = resolve(dosPath);
  if (!host) return false;
  struct stat sst {};
  int in = openRegular(*host, sst);
  if (in < 0) return false;
  if (linked_) linked_->erase(*host);
  if (sst.st_nlink <= 1) {
    ::close(in);
    return true;
  }
  const std::string dir = parentOf(*host);
  std::vector<char> buf(kCopyChunk);
  bool ok = false, retry = true;
  for (int way = 0; retry && way < 2; ++way) {
    if (way > 0 && ::lseek(in, 0, SEEK_SET) != 0) break;
    std::string tempPath;
    int out = createNewFile(dir, sst.st_mode & 07777, tempPath);
    retry = false;
    if (out < 0) break;
    ok = copyRest(in, out, buf);
    struct timespec times[2] = {sst.st_atim, sst.st_mtim};
    ::futimens(out, times);
    if (tempPath.empty()) {
      if (ok) ok = nameNewFile(out, tempPath, dir, *host, true, retry);
      ::close(out);
    } else {
      if (::close(out) != 0) ok = false;
      if (ok) ok = replaceWith(tempPath, *host, true);
      if (!ok) ::unlink(tempPath.c_str());
    }
  }
  ::close(in);
  return ok;
}

bool Dos::del(std::string_view pattern) const {
  // A work copy with no file: no file of its name was there when it was
  // made, and the run writes none.
  if (dropUnwritten(pattern)) return true;
  bool ok = true;
  for (const Entry& e : visibleMatches(*this, pattern))
    if (!delDone(e.hostPath, ::unlink(e.hostPath.c_str()) == 0 ? 0 : errno)) ok = false;
  return ok;
}

std::optional<std::string> Dos::delTarget(std::string_view dosPath) const {
  if (dropUnwritten(dosPath)) return std::nullopt;
  std::vector<Entry> matches = visibleMatches(*this, dosPath);
  if (matches.empty()) return std::nullopt;
  return std::move(matches.front().hostPath);
}

bool Dos::delDone(const std::string& hostPath, int error) const {
  if (linked_) linked_->erase(hostPath);
  if (error != 0 && error != ENOENT) {
    noteChange();
    return false;
  }
  // The name is gone: the folder's index drops it at once.
  if (index_) index_->ownUnlink(parentOf(hostPath), baseOf(hostPath));
  return true;
}

bool Dos::renameNew(std::string_view from, std::string_view to) const {
  auto src = resolve(from);
  auto dst = resolve(to);
  if (!src || !dst) return false;
  return renameNoReplace(*src, *dst);
}

bool Dos::removeNamed(std::string_view dosPath) const {
  auto host = resolve(dosPath);
  if (!host) return false;
  if (linked_) linked_->erase(*host);
  return removeRegular(*host);
}

bool Dos::unix2dos(std::string_view dosPath) const {
  auto host = resolve(dosPath);
  if (!host) return false;
  // A linked work copy reads as the same lines either way.
  if ((linked_ && linked_->count(*host)) || unwrittenAt(*host)) return true;
  return rewriteToDos(*host);
}

bool Dos::dos2unix(std::string_view dosPath) const {
  auto host = resolve(dosPath);
  if (!host) return false;
  if (linked_) linked_->erase(*host);
  return rewriteToUnix(*host);
}

bool Dos::day(const DateTime& now) const {
  auto w = openWrite("day.txt", WriteMode::Create);
  w->line(weekdayName(now));
  return w->close();
}

}  // namespace kelvar
