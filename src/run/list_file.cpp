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
#include "run/list_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>

#include "text/text.h"

namespace kelvar {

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

const StringList& ListFile::lines() {
  Stamp now = stampNow();
  if (!loaded_ || !(now == stamp_)) reload(now);
  return lines_;
}

bool ListFile::existsNow() const { return stampNow().exists; }

bool ListFile::append(std::string_view line) {
  if (!dos_) return false;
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
  } else {
    loaded_ = false;  // read it again at the next look
  }
  return ok;
}

}  // namespace kelvar
