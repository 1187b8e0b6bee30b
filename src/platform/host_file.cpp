// NAME
//   host_file.cpp - new, copied and rewritten files on the host
// DESCRIPTION
//   A copy is written into a file without a name (O_TMPFILE) and linked into
//   place when whole; a rewritten file under a temporary name (a leading dot:
//   never a DOS name) that is then exchanged with the old one.  So no reader
//   ever sees half a file, and ext4 is never made to write a replaced file
//   out at once.
#include "platform/host_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/failures.h"

namespace kelvar::hostfile {

std::string join(const std::string& dir, std::string_view name) {
  std::string p;
  p.reserve(dir.size() + 1 + name.size());  // one allocation
  p = dir;
  if (p.empty() || p.back() != '/') p += '/';
  p.append(name);
  return p;
}

std::string parentOf(const std::string& hostPath) {
  std::size_t s = hostPath.rfind('/');
  if (s == std::string::npos) return ".";
  if (s == 0) return "/";
  return hostPath.substr(0, s);
}

std::string baseOf(const std::string& hostPath) {
  std::size_t s = hostPath.rfind('/');
  return s == std::string::npos ? hostPath : hostPath.substr(s + 1);
}

bool statOf(const std::string& p, struct stat& st) { return ::stat(p.c_str(), &st) == 0; }

bool isDir(const std::string& p) {
  struct stat st {};
  return statOf(p, st) && S_ISDIR(st.st_mode);
}

bool writeAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      noteIfDiskFull(w < 0 ? errno : ENOSPC);
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// A new, empty file under a temporary name in `dir`; its name never is a
// DOS name, so no listing or pattern ever sees it.
int createTemp(const std::string& dir, mode_t mode, std::string& tempPath) {
  noteChange();
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, ".kelvar-%ld-%u.tmp", static_cast<long>(::getpid()),
                  counter.fetch_add(1));
    tempPath = join(dir, name);
    int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      noteIfDiskFull(errno);
      return -1;
    }
  }
  return -1;
}

// A source file opened for reading, regular files only; a symbolic link in
// its place is not followed (it could name any file outside the drive).
int openRegular(const std::string& hostPath, struct stat& st) {
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

ssize_t readSome(int fd, char* buf, std::size_t n) {
  for (;;) {
    ssize_t r = ::read(fd, buf, n);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

// Bytes [from, from + len) of `in` into `out`, whatever `in`'s offset.
bool copyRange(int in, int out, off_t from, off_t len) {
  std::vector<char> buf;
  while (len > 0) {
    if (buf.empty()) buf.resize(kCopyChunk);
    ssize_t n = ::pread(in, buf.data(), std::min<off_t>(len, static_cast<off_t>(buf.size())), from);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the file shrank meanwhile: no whole copy
    if (!writeAll(out, buf.data(), static_cast<std::size_t>(n))) return false;
    from += n;
    len -= n;
  }
  return true;
}

// The rest of `in`, from its offset to its end, into `out`.  The kernel
// copies it where it can; else it goes through `buf`.
bool copyRest(int in, int out, std::vector<char>& buf) {
  static std::atomic<bool> rangeCopies{true};
  if (rangeCopies) {
    for (bool first = true;; first = false) {
      ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
      if (n > 0) continue;
      if (n == 0) return true;
      if (errno == EINTR) continue;
      if (!first || errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
        noteIfDiskFull(errno);
        return false;
      }
      if (errno == ENOSYS) rangeCopies = false;
      // Not between these two files (another file system, say): by hand.
      if (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP ||
          errno == EBADF)
        break;
      return false;
    }
  }
  for (;;) {
    ssize_t n = readSome(in, buf.data(), buf.size());
    if (n < 0) return false;
    if (n == 0) return true;
    if (!writeAll(out, buf.data(), static_cast<std::size_t>(n))) return false;
  }
}

// Puts the finished temporary file `tempPath` in the place of `finalPath`.
// Where the file system can and a regular file stands there, the two names
// are exchanged and the old file removed: a rename over an existing file
// makes ext4 write the new file out at once, which costs more than all the
// rest of a conversion.  Either way `finalPath` names a whole file at every
// moment, and anything but a regular file there makes it fail, as rename
// does for a folder.
bool replaceWith(const std::string& tempPath, const std::string& finalPath, bool overFile) {
  noteChange();
  const char* t = tempPath.c_str();
  const char* f = finalPath.c_str();
  if (overFile && ::renameat2(AT_FDCWD, t, AT_FDCWD, f, RENAME_EXCHANGE) == 0) {
    if (::unlink(t) == 0) return true;  // the old file
    // A folder came in meanwhile: give it its place back.
    ::renameat2(AT_FDCWD, t, AT_FDCWD, f, RENAME_EXCHANGE);
    return false;
  }
  // No exchange on this file system, or no file to exchange with.
  return ::rename(t, f) == 0;
}

// A new file for `finalPath` in `dir`: without a name (O_TMPFILE) where the
// file system allows, else under a temporary name (`tempPath`, empty for
// the first kind).  nameNewFile() then gives it its name: a crash before
// that leaves no file behind at all.
namespace {
std::atomic<bool> unnamedFiles{true};
}  // namespace

int createNewFile(const std::string& dir, mode_t mode, std::string& tempPath) {
  noteChange();
  tempPath.clear();
  if (unnamedFiles) {
    int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT)
      unnamedFiles = false;  // not here: named temporaries from now on
  }
  return createTemp(dir, mode, tempPath);
}

// false with `retry` when an unnamed file cannot be named here (no /proc):
// the caller writes the file again the other way.
bool nameNewFile(int fd, const std::string& tempPath, const std::string& dir,
                 const std::string& finalPath, bool overFile, bool& retry) {
  noteChange();
  retry = false;
  if (!tempPath.empty()) return replaceWith(tempPath, finalPath, overFile);
  char self[48];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, self, AT_FDCWD, finalPath.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != EEXIST) {
    if (errno == ENOENT || errno == EPERM || errno == EACCES || errno == EXDEV) {
      unnamedFiles = false;
      retry = true;
    }
    return false;
  }
  // A file of that name is there: name ours beside it, then replace it.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, ".kelvar-%ld-l%u.tmp", static_cast<long>(::getpid()),
                  counter.fetch_add(1));
    std::string temp = join(dir, name);
    if (::linkat(AT_FDCWD, self, AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (replaceWith(temp, finalPath, overFile)) return true;
    ::unlink(temp.c_str());
    return false;
  }
  return false;
}

namespace {

// The line-end converters.  Each finds the first byte it would change, so
// that a file already in its form is only read; from there on it converts
// a chunk at a time.
//   firstChange(p, n, base, beforeCR): the file offset of the first change
//     in chunk p[0, n) at offset `base` (the byte before it a CR or not).
//   convert(p, n, out): appends the converted chunk; state carries over.
//   finish(out): what the state still holds at the end of the file.

// unix2dos: every LF not preceded by CR becomes CR LF.
struct ToDos {
  bool prevCR = false;
  static std::optional<off_t> firstChange(const char* p, std::size_t n, off_t base, bool beforeCR) {
    for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '\n', n - (q - p))));
         ++q) {
      if (!(q > p ? q[-1] == '\r' : beforeCR)) return base + (q - p);
    }
    return std::nullopt;
  }
  void convert(const char* p, std::size_t n, std::string& out) {
    const char* end = p + n;
    const char* from = p;
    for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '\n', end - q))); ++q) {
      if (!(q > p ? q[-1] == '\r' : prevCR)) {
        out.append(from, q);
        out += '\r';
        from = q;
      }
    }
    out.append(from, end);
    if (n > 0) prevCR = end[-1] == '\r';
  }
  void finish(std::string&) {}
};

// dos2unix: every CR LF becomes LF; a lone CR stays.
struct ToUnix {
  bool heldCR = false;  // a CR at the end of a chunk waits for the next byte
  static std::optional<off_t> firstChange(const char* p, std::size_t n, off_t base, bool beforeCR) {
    for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '\n', n - (q - p))));
         ++q) {
      if (q > p ? q[-1] == '\r' : beforeCR) return base + (q - p) - 1;
    }
    return std::nullopt;
  }
  void convert(const char* p, std::size_t n, std::string& out) {
    if (n == 0) return;
    const char* end = p + n;
    if (heldCR) {
      heldCR = false;
      if (*p != '\n') out += '\r';  // else the LF below stands alone
    }
    if (end[-1] == '\r') {
      heldCR = true;
      --end;
    }
    const char* from = p;
    for (const char* q = p;
         q < end && (q = static_cast<const char*>(std::memchr(q, '\n', end - q))); ++q) {
      if (q > p && q[-1] == '\r') {
        out.append(from, q - 1);
        from = q;
      }
    }
    out.append(from, end);
  }
  void finish(std::string& out) {
    if (heldCR) out += '\r';
    heldCR = false;
  }
};

// The rest of `in` through `conv` into `out`; `changed` tells whether the
// converter changed anything (the converters only add or only drop CRs, so
// the length tells).
template <typename Conv>
bool convertRest(int in, int out, std::vector<char>& buf, Conv conv, bool& changed) {
  std::string converted;
  converted.reserve(2 * buf.size());
  std::size_t read = 0, written = 0;
  for (;;) {
    ssize_t n = readSome(in, buf.data(), buf.size());
    if (n < 0) return false;
    converted.clear();
    if (n == 0)
      conv.finish(converted);
    else
      conv.convert(buf.data(), static_cast<std::size_t>(n), converted);
    read += static_cast<std::size_t>(n);
    written += converted.size();
    if (!writeAll(out, converted.data(), converted.size())) return false;
    if (n == 0) {
      changed = written != read;
      return true;
    }
  }
}

// Streams the file through `conv` into a temporary file beside it and puts
// that in its place.  A file that needs no change is left as it was.
template <typename Conv>
bool rewriteFile(const std::string& hostPath, Conv conv) {
  struct stat st {};
  int in = openRegular(hostPath, st);
  if (in < 0) return false;
  // The whole of a small file (and a byte to see its end) in one buffer.
  std::vector<char> buf(
      static_cast<std::size_t>(std::clamp<off_t>(st.st_size + 1, 256, kCopyChunk)));
  off_t base = 0;  // file offset of buf[0]
  std::size_t n = 0;
  bool beforeCR = false;
  std::optional<off_t> change;
  for (;;) {
    ssize_t r = readSome(in, buf.data(), buf.size());
    if (r <= 0) {
      ::close(in);
      return r == 0;  // at the end without a change: nothing to do
    }
    n = static_cast<std::size_t>(r);
    change = Conv::firstChange(buf.data(), n, base, beforeCR);
    if (change) break;
    beforeCR = buf[n - 1] == '\r';
    base += r;
  }

  std::string tempPath;
  int out = createTemp(parentOf(hostPath), st.st_mode & 07777, tempPath);
  if (out < 0) {
    ::close(in);
    return false;
  }
  std::string converted;
  converted.reserve(2 * kCopyChunk);
  // Up to the first change the file is copied as it is; the bytes between
  // that change and this chunk (a CR at most) go through the converter.
  bool ok = copyRange(in, out, 0, std::min(*change, base));
  for (off_t at = *change; ok && at < base; ++at) {
    char c;
    ok = ::pread(in, &c, 1, at) == 1;
    if (ok) conv.convert(&c, 1, converted);
  }
  const std::size_t skip = *change > base ? static_cast<std::size_t>(*change - base) : 0;
  if (ok) ok = writeAll(out, buf.data(), skip);
  if (ok) conv.convert(buf.data() + skip, n - skip, converted);
  while (ok) {
    if (!writeAll(out, converted.data(), converted.size())) ok = false;
    converted.clear();
    if (!ok) break;
    ssize_t r = readSome(in, buf.data(), buf.size());
    if (r < 0) ok = false;
    if (r <= 0) break;
    conv.convert(buf.data(), static_cast<std::size_t>(r), converted);
  }
  if (ok) {
    conv.finish(converted);
    ok = writeAll(out, converted.data(), converted.size());
  }
  ::close(in);
  if (::close(out) != 0) ok = false;
  if (ok) ok = replaceWith(tempPath, hostPath, true);
  if (!ok) ::unlink(tempPath.c_str());
  return ok;
}

}  // namespace

bool copyRestToDos(int in, int out, std::vector<char>& buf, bool& changed) {
  return convertRest(in, out, buf, ToDos{}, changed);
}

bool rewriteToDos(const std::string& hostPath) { return rewriteFile(hostPath, ToDos{}); }

bool rewriteToUnix(const std::string& hostPath) { return rewriteFile(hostPath, ToUnix{}); }

bool renameNoReplace(const std::string& src, const std::string& dst) {
  noteChange();
  if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // No RENAME_NOREPLACE here: a hard link also refuses an existing name.
  if (::link(src.c_str(), dst.c_str()) != 0) return false;
  ::unlink(src.c_str());
  return true;
}

bool removeRegular(const std::string& hostPath) {
  noteChange();
  struct stat st {};
  if (::lstat(hostPath.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISREG(st.st_mode)) return false;
  return ::unlink(hostPath.c_str()) == 0 || errno == ENOENT;
}

namespace {
std::atomic<unsigned long> changes{0};
}  // namespace

void noteChange() { changes.fetch_add(1, std::memory_order_relaxed); }
unsigned long changeCount() { return changes.load(std::memory_order_relaxed); }

}  // namespace kelvar::hostfile
