// NAME
//   dos.cpp - DOS paths on the host: resolving and opening
// DESCRIPTION
//   A DOS path is cut into its drive and components (dos_name), then every
//   component is looked up: the exact name first, else the first name in
//   byte order that differs only in letter case (through the index of
//   dir_index).
//
//   A path that exists as written is settled by one lstat; else the folders
//   as written by one stat and the last name through the index.
#include "platform/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/dir_index.h"
#include "platform/dos_access.h"
#include "platform/dos_name.h"
#include "platform/host_file.h"
#include "text/text.h"

namespace kelvar {

using namespace dosname;
using namespace hostfile;

namespace {

// The operator's configuration and list files in the current directory
// (kelvar.cfg, site.cfg, accept.cfg ...) may stand as links to shared
// copies; every other file is opened only as itself.
bool operatorFile(std::string_view dosPath) {
  if (dosPath.find_first_of(":\\/") != std::string_view::npos || dosPath.size() < 4) return false;
  return upper(dosPath.substr(dosPath.size() - 4)) == ".CFG";
}

// Host directories are kept without a trailing slash (except the root).
std::string trimSlash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir.empty() ? "." : dir;
}

}  // namespace

// ---------------------------------------------------------------------------
// Paths.

Dos::Dos(std::map<char, std::string> drives, std::string currentDir)
    : currentDir_(trimSlash(std::move(currentDir))),
      linked_(std::make_shared<std::unordered_set<std::string>>()),
      appends_(std::make_shared<std::map<std::string, std::shared_ptr<KeptAppend>>>()),
      index_(std::make_shared<DirIndex>()),
      folders_(std::make_shared<std::unordered_map<std::string, FolderPart, TextHash, std::equal_to<>>>()),
      unwritten_(std::make_shared<UnwrittenCopies>()) {
  for (auto& [letter, dir] : drives) {
    char l = letter;
    if (l >= 'A' && l <= 'Z') l = static_cast<char>(l - 'A' + 'a');
    drives_[l] = trimSlash(dir);
  }
}

void Dos::keepStats(const std::vector<std::string>& dosDirs) const {
  if (!index_) return;
  for (const std::string& d : dosDirs)
    if (auto host = resolve(d)) index_->keepStatsFor(*host);
}

void Dos::lookOncePerJob(bool on) const {
  if (!index_) return;
  std::lock_guard<std::mutex> lock(index_->mu);
  index_->oncePerChange = on;
  index_->drainedAt = ~0UL;
}

std::optional<std::string> Dos::findName(const std::string& dir, std::string_view name) const {
  struct stat st {};
  std::string exact = join(dir, name);
  if (::lstat(exact.c_str(), &st) == 0) return std::string(name);
  if (!hasLetter(name)) return std::nullopt;
  auto c = caseVariants(dir, name);
  if (c.empty()) return std::nullopt;
  return c.front();
}

std::vector<std::string> Dos::caseVariants(const std::string& dir, std::string_view name,
                                           const struct ::stat* dirStat) const {
  if (!index_) return DirIndex::scanFor(dir, upper(name));  // a moved-from Dos
  return index_->candidates(dir, upper(name), dirStat);
}

std::optional<std::string> Dos::resolve(std::string_view dosPath) const {
  Found found;
  return resolve(dosPath, found);
}

// The folder part of a DOS path (all but its last name, as written) and
// what it names on the host, worked out from the text and the drives alone:
// kept by its text, it never goes stale.  Null where the last name is none
// ("", "." or ".."): such a path is read whole.
const Dos::FolderPart* Dos::folderPart(std::string_view dosPath, std::string_view& last) const {
  if (!folders_) return nullptr;
  const bool drive = dosPath.size() >= 2 && dosPath[1] == ':';
  std::size_t cut = dosPath.find_last_of("\\/");
  std::string_view prefix;
  if (cut == std::string_view::npos || (drive && cut < 2)) {
    prefix = dosPath.substr(0, drive ? 2 : 0);
    last = dosPath.substr(drive ? 2 : 0);
  } else {
    prefix = dosPath.substr(0, cut + 1);
    last = dosPath.substr(cut + 1);
  }
  if (last.empty() || last == "." || last == ".." || last.find_first_of("\\/") != std::string_view::npos)
    return nullptr;
  auto& cache = *folders_;
  if (auto it = cache.find(prefix); it != cache.end()) return &it->second;
  if (cache.size() >= 256) cache.clear();  // texts from outside may be many
  FolderPart f;
  ParsedPath pp = parsePath(prefix);
  f.ok = true;
  if (pp.hasDrive) {
    auto it = drives_.find(pp.drive);
    if (!pp.driveValid)
      f.ok = false;
    else if (it != drives_.end())
      f.host = it->second;
    else if (pp.drive == 'c')
      f.host = "/";
    else
      f.ok = false;
  } else {
    f.host = currentDir_;
  }
  f.parts = std::move(pp.parts);
  f.dir = f.host;
  for (const std::string& part : f.parts) f.dir = join(f.dir, part);
  return &cache.emplace(std::string(prefix), std::move(f)).first->second;
}

std::optional<std::string> Dos::resolve(std::string_view dosPath, Found& found) const {
  found.statKnown = false;
  found.missing = false;
  found.fromIndex = false;
  if (dosPath.find('\0') != std::string_view::npos) return std::nullopt;
  std::string_view lastName;
  if (const FolderPart* f = folderPart(dosPath, lastName)) {
    if (!f->ok) return std::nullopt;
    return resolveIn(f->host, f->parts, f->dir, std::string(lastName), found);
  }
  ParsedPath pp = parsePath(dosPath);
  std::string host;
  if (pp.hasDrive) {
    if (!pp.driveValid) return std::nullopt;
    auto it = drives_.find(pp.drive);
    if (it != drives_.end())
      host = it->second;
    else if (pp.drive == 'c')
      host = "/";
    else
      return std::nullopt;
  } else {
    host = currentDir_;
  }
  if (pp.parts.empty()) {
    if (!isDir(host)) return std::nullopt;
    return host;
  }
  const std::string last = std::move(pp.parts.back());
  pp.parts.pop_back();
  std::string dir = host;
  for (const std::string& part : pp.parts) dir = join(dir, part);
  return resolveIn(host, pp.parts, dir, last, found);
}

// The path `last` in `dir`, the host folder of `folders` (components) under
// the drive's `host`.
std::optional<std::string> Dos::resolveIn(const std::string& host,
                                          const std::vector<std::string>& folders,
                                          const std::string& dir, const std::string& last,
                                          Found& found) const {
  // Most paths are found as written: when the whole path exists, every
  // component is its own exact name and every folder on the way is one.
  std::string exact = join(dir, last);
  // A folder whose index inotify keeps answers for its names: which
  // stand there, in which letter case, and the stat last taken of each
  // (dropped by any event for the name).  A name that is not there costs
  // the file system a search of the whole folder, and a name looked at
  // again would be looked at for nothing.
  if (index_ && index_->keepsStats(dir)) {
    DirIndex::Answer a;
    if (index_->lookup(dir, last, a)) {
      if (!a.any) {
        found.missing = true;
        return exact;
      }
      // Mostly the name as written: its path is the one made above.
      const bool asWritten = a.chosen == last;
      std::string other = asWritten ? std::string() : join(dir, a.chosen);
      std::string& path = asWritten ? exact : other;
      if (a.statKnown) {
        found.st = a.st;
        found.statKnown = true;
        found.fromIndex = true;
        return std::move(path);
      }
      if (::lstat(path.c_str(), &found.st) == 0) {
        found.statKnown = true;
        index_->remember(dir, a.chosen, found.st);
        return std::move(path);
      }
      // The index is behind the folder: the events are still to come.
    }
  }
  // One of those folders itself, while its watch stands: its stat from
  // the watch (a folder moved or removed ends its watch).
  if (index_ && index_->keepsStats(exact) && index_->folderStat(exact, found.st)) {
    found.statKnown = true;
    found.fromIndex = true;
    return exact;
  }
  // A name the index already knows only in another letter case (a job's
  // "A1.d" for the spool's "A1.D") is not looked for as written: a name
  // that is not there costs the file system a search of the whole folder
  // the first time.  The lookup below has the last word either way.
  const bool variantOnly = index_ && hasLetter(last) && index_->knownInOtherCaseOnly(dir, last);
  if (variantOnly) {
    // The folder's index, current through its events, answers alone.
    std::vector<std::string> c;
    if (index_->watchedCandidates(dir, upper(last), c)) {
      if (c.empty() || std::find(c.begin(), c.end(), last) != c.end()) return exact;
      return join(dir, c.front());
    }
  }
  if (!variantOnly) {
    if (::lstat(exact.c_str(), &found.st) == 0) {
      found.statKnown = true;
      return exact;
    }
    // Not there as written: the folder's index, where inotify keeps one,
    // tells whether it is there in another case, and the callers need not
    // look for it again when it is not.
    std::vector<std::string> c;
    if (errno == ENOENT && index_ && hasLetter(last) &&
        index_->watchedCandidates(dir, upper(last), c)) {
      if (c.empty()) {
        found.missing = true;
        return exact;
      }
      if (std::find(c.begin(), c.end(), last) != c.end()) return exact;
      return join(dir, c.front());
    }
  }
  // Else, when the folders are found as written, only the last name is
  // looked up without regard to case.
  struct stat dst {};
  if (statOf(dir, dst) && S_ISDIR(dst.st_mode)) {
    if (!hasLetter(last)) return exact;
    auto c = caseVariants(dir, last, &dst);
    if (c.empty() || std::find(c.begin(), c.end(), last) != c.end()) return exact;
    return join(dir, c.front());
  }

  // A folder on the way in another letter case (or missing): one component
  // at a time.
  if (!isDir(host)) return std::nullopt;
  std::string at = host;
  for (const std::string& part : folders) {
    auto name = findName(at, part);
    if (!name) return std::nullopt;
    at = join(at, *name);
    if (!isDir(at)) return std::nullopt;  // a path through a regular file
  }
  auto name = findName(at, last);
  return join(at, name ? *name : last);
}

bool Dos::isDosName(std::string_view name) { return dosname::isDosName(name); }

// ---------------------------------------------------------------------------
// Files.

std::unique_ptr<LineReader> Dos::openRead(std::string_view dosPath, OpenStatus* status) const {
  auto set = [&](OpenStatus s) {
    if (status) *status = s;
  };
  auto host = resolve(dosPath);
  if (!host) {
    set(OpenStatus::NotFound);
    return nullptr;
  }
  if (Unwritten* u = unwrittenAt(*host)) return openUnwritten(*u, status);
  int fd = ::open(host->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK |
                              (operatorFile(dosPath) ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    set(errno == ENOENT || errno == ENOTDIR ? OpenStatus::NotFound : OpenStatus::OtherError);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    set(OpenStatus::OtherError);  // a directory (or a device) where the file should be
    return nullptr;
  }
  set(OpenStatus::Ok);
  return std::make_unique<LineReader>(fd, static_cast<long long>(st.st_size));
}

std::unique_ptr<LineWriter> Dos::openWrite(std::string_view dosPath, WriteMode mode,
                                           OpenStatus* status) const {
  auto set = [&](OpenStatus s) {
    if (status) *status = s;
  };
  // An empty host path never opens: that is the writer that writes nowhere.
  auto failed = [&](OpenStatus s) {
    set(s);
    return std::make_unique<LineWriter>(std::string(), mode);
  };
  // A writer just made, and its status (errno tells why one did not open).
  auto opened = [&](std::unique_ptr<LineWriter> w) {
    set(w->ok()                                 ? OpenStatus::Ok
        : errno == ENOENT || errno == ENOTDIR ? OpenStatus::NotFound
                                              : OpenStatus::OtherError);
    return w;
  };
  Found found;
  auto host = resolve(dosPath, found);
  if (!host) return failed(OpenStatus::NotFound);
  // A file written to may have grown since its stat was kept: an append
  // looks at it now.
  if (found.fromIndex && mode == WriteMode::Append) {
    found.fromIndex = false;
    found.statKnown = ::lstat(host->c_str(), &found.st) == 0;
    found.missing = !found.statKnown && errno == ENOENT;
  }
  struct stat st {};
  if (DosAccess::statOfFound(found, *host, st) && !S_ISREG(st.st_mode))
    return failed(OpenStatus::OtherError);
  if (mode == WriteMode::Append && appends_) {
    // The file kept open is written again when the name still stands for it
    // (as itself, not as a link); else it is opened afresh and kept.
    std::shared_ptr<KeptAppend>& keep = (*appends_)[*host];
    if (!keep) keep = std::make_shared<KeptAppend>();
    if (keep->fd >= 0 && found.statKnown && S_ISREG(found.st.st_mode) &&
        keep->dev == static_cast<std::uint64_t>(found.st.st_dev) &&
        keep->ino == static_cast<std::uint64_t>(found.st.st_ino)) {
      const long long size = static_cast<long long>(found.st.st_size);
      char last = '\n';
      // The last byte is looked at even where the file ends where our own
      // last line ended: a file rewritten in place to the same length keeps
      // its name, device and inode, and a line appended to a last line that
      // has no end would join it.
      if (size == 0 || ::pread(keep->fd, &last, 1, size - 1) == 1) {
        set(OpenStatus::Ok);
        return std::make_unique<LineWriter>(keep, size, last == '\n' || last == '\r');
      }
    }
    return opened(std::make_unique<LineWriter>(*host, keep));
  }
  return opened(std::make_unique<LineWriter>(*host, mode));
}

std::optional<std::string> Dos::resolveStat(std::string_view dosPath, struct stat& st,
                                             bool& statOk) const {
  Found found;
  auto host = resolve(dosPath, found);
  statOk = host && DosAccess::statOfFound(found, *host, st);
  return host;
}

bool Dos::exists(std::string_view dosPath) const {
  Found found;
  auto host = resolve(dosPath, found);
  if (host && unwrittenAt(*host)) return true;
  struct stat st {};
  return host && !found.missing && (found.statKnown || ::lstat(host->c_str(), &st) == 0);
}

std::optional<long long> Dos::fileSize(std::string_view dosPath) const {
  Found found;
  auto host = resolve(dosPath, found);
  struct stat st {};
  if (found.statKnown) st = found.st;
  if (!host || found.missing || (!found.statKnown && ::lstat(host->c_str(), &st) != 0) ||
      !S_ISREG(st.st_mode))
    return std::nullopt;
  return static_cast<long long>(st.st_size);
}

std::optional<Dos::Stamp> Dos::stamp(std::string_view dosPath) const {
  Found found;
  auto host = resolve(dosPath, found);
  struct stat st {};
  if (found.statKnown) st = found.st;
  if (!host || found.missing || (!found.statKnown && ::lstat(host->c_str(), &st) != 0) ||
      !S_ISREG(st.st_mode))
    return std::nullopt;
  return Stamp{static_cast<long long>(st.st_size),
               static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

bool Dos::isDirectory(std::string_view dosPath) const {
  Found found;
  auto host = resolve(dosPath, found);
  struct stat st {};
  return host && DosAccess::statOfFound(found, *host, st) && S_ISDIR(st.st_mode);
}

}  // namespace kelvar
