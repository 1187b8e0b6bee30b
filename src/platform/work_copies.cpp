// NAME
//   work_copies.cpp - the run's work copies as names with no file of their own
// DESCRIPTION
//   A work copy is only ever read, and it must read as the spool file did
//   when the run listed it.  A hard link does that at the cost of a link and
//   an unlink per file; a name kept here does it at the cost of a
//   descriptor: the first open checks that the spool file is still the one
//   listed and keeps it open, and every later open reads that same file,
//   even once its spool name is gone.  A small file (most mail) is read
//   whole at that first open instead, and every reader reads those bytes.
//   The work folder itself stays empty, so a killed run leaves nothing in it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <string>
#include <unordered_map>

#include "platform/dos.h"
#include "platform/dos_name.h"
#include "text/text.h"

namespace kelvar {

using namespace dosname;

namespace {

// The largest file kept in memory whole while its job goes on: the work
// copies of most mail, read two or three times a job (the header, the
// body scan, the learning), cost no descriptor and no read but the first.
constexpr long long kReadWhole = 256 * 1024;

// Every byte of the open file `fd` (of `size` bytes when it was looked at)
// to its end.
bool readWhole(int fd, long long size, ReadBuffer& out) {
  out.resize(static_cast<std::size_t>(size) + 1);
  std::size_t have = 0;
  for (;;) {
    if (have == out.size()) {
      if (out.size() > static_cast<std::size_t>(kReadWhole)) return false;  // it grows: read as it goes
      out.resize(out.size() * 2);
    }
    const ssize_t n = ::read(fd, out.data() + have, out.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  out.resize(have);
  return true;
}

}  // namespace

Dos::UnwrittenCopies::~UnwrittenCopies() {
  for (auto& [dir, names] : byDir)
    for (auto& [key, u] : names)
      if (u.held >= 0) ::close(u.held);
}

bool Dos::workCopies(std::string_view pattern, std::string_view targetDir,
                     const std::set<std::string>* toDos) const {
  return place(pattern, targetDir, true, nullptr, toDos, true);
}

Dos::UnwrittenCopies::Names* Dos::UnwrittenCopies::namesOf(const std::string& hostPath,
                                                          std::string& key) {
  const std::size_t slash = hostPath.rfind('/');
  if (count == 0 || slash == std::string::npos) return nullptr;
  auto dir = byDir.find(hostPath.substr(0, slash));
  if (dir == byDir.end()) return nullptr;
  key = upper(std::string_view(hostPath).substr(slash + 1));
  return &dir->second;
}

Dos::Unwritten* Dos::unwrittenAt(const std::string& hostPath) const {
  std::string key;
  UnwrittenCopies::Names* names = unwritten_->namesOf(hostPath, key);
  if (!names) return nullptr;
  auto it = names->find(key);
  return it == names->end() ? nullptr : &it->second;
}

std::unique_ptr<LineReader> Dos::openUnwritten(Unwritten& u, OpenStatus* status) const {
  auto set = [&](OpenStatus s) {
    if (status) *status = s;
  };
  // The file as it stands under its own name, if that is still the file
  // listed; `st` gets its stat.
  struct stat st {};
  auto openListed = [&]() {
    int fd = ::open(u.source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != u.dev ||
                    st.st_ino != u.ino)) {
      ::close(fd);
      fd = -1;
    }
    return fd;
  };
  if (u.bytes) {
    set(OpenStatus::Ok);
    return std::make_unique<LineReader>(u.bytes);
  }
  int fd = -1;
  if (u.held < 0) {
    // Another file under the name since the listing, or none: the copy is
    // missing, as when it could not be made.
    fd = openListed();
    if (fd >= 0 && st.st_size <= kReadWhole) {
      auto bytes = std::make_shared<ReadBuffer>();
      if (readWhole(fd, st.st_size, *bytes)) {
        ::close(fd);
        u.bytes = std::move(bytes);
        set(OpenStatus::Ok);
        return std::make_unique<LineReader>(u.bytes);
      }
    }
    if (fd >= 0) {
      // Too large, or still growing: read through the file itself, from
      // its start.
      if (::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        fd = -1;
      }
    }
    if (fd >= 0) u.held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  } else {
    // The file held, through a descriptor of its own, so that two readers
    // never share a place in it.  Without /proc the name is tried.
    fd = ::open(("/proc/self/fd/" + std::to_string(u.held)).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0 && ::fstat(fd, &st) != 0) {
      ::close(fd);
      fd = -1;
    }
    if (fd < 0) fd = openListed();
  }
  if (fd < 0) {
    set(OpenStatus::NotFound);
    return nullptr;
  }
  set(OpenStatus::Ok);
  return std::make_unique<LineReader>(fd, static_cast<long long>(st.st_size));
}

bool Dos::dropUnwritten(std::string_view pattern) const {
  if (unwritten_->count == 0) return false;
  // A folder whose text differs from every folder of such names but for
  // letter case holds none, and one written as it stands on disk is that
  // folder: neither needs to be found on disk.
  std::string_view last;
  UnwrittenCopies::Names* asWritten = nullptr;
  if (const FolderPart* f = folderPart(pattern, last);
      f && f->ok && std::none_of(f->parts.begin(), f->parts.end(),
                                 [](const std::string& p) { return p == "." || p == ".."; })) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    auto sameButCase = [&](std::string_view a, std::string_view b) {
      return a.size() == b.size() &&
             std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return up(x) == up(y); });
    };
    bool maybe = false;
    for (auto& [dir, names] : unwritten_->byDir) {
      if (names.empty() || !sameButCase(dir, f->dir)) continue;
      maybe = true;
      if (dir == f->dir) asWritten = &names;
    }
    if (!maybe) return false;
  }
  std::string dirPart, namePart;
  splitPattern(pattern, dirPart, namePart);
  if (namePart.empty()) return false;
  auto drop = [&](UnwrittenCopies::Names& names, UnwrittenCopies::Names::iterator it) {
    if (it->second.held >= 0) ::close(it->second.held);
    names.erase(it);
    --unwritten_->count;
  };
  if (!hasWildcard(namePart)) {
    std::string key;
    UnwrittenCopies::Names* names = asWritten;
    if (names) {
      key = upper(last);
    } else if (auto host = resolve(pattern)) {
      names = unwritten_->namesOf(*host, key);
    }
    if (!names) return false;
    auto it = names->find(key);
    if (it == names->end()) return false;
    drop(*names, it);
    return true;
  }
  auto host = resolve(dirPart);
  if (!host) return false;
  auto dir = unwritten_->byDir.find(*host);
  if (dir == unwritten_->byDir.end()) return false;
  const std::string tpl = fcbTemplate(namePart);
  for (auto it = dir->second.begin(); it != dir->second.end();) {
    auto next = std::next(it);
    if (fcbMatch(tpl, it->second.name)) drop(dir->second, it);
    it = next;
  }
  return false;
}

}  // namespace kelvar
