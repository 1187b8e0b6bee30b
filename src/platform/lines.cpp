// NAME
//   lines.cpp - streamed line reading and whole-line writing
#include "platform/lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/failures.h"
#include "platform/host_file.h"

namespace kelvar {

namespace {
constexpr std::size_t kReadChunk = 1 << 16;
constexpr std::size_t kWriteChunk = 1 << 16;

// A buffer for the whole of a small file (and one byte to see its end), or
// a chunk of a larger one: most files read here are a few kilobytes, and a
// fresh 64 KB buffer for each costs more than reading them.
std::size_t firstBufferSize(int fd, long long knownSize) {
  struct stat st {};
  if (knownSize < 0) {
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return kReadChunk;
    knownSize = st.st_size;
  }
  const auto size = static_cast<std::size_t>(knownSize) + 1;
  return size < 256 ? 256 : size < kReadChunk ? size : kReadChunk;
}

}  // namespace

LineReader::LineReader(int fd, long long knownSize)
    : fd_(fd), buf_(firstBufferSize(fd, knownSize)) {}

LineReader::LineReader(std::shared_ptr<const ReadBuffer> bytes)
    : fd_(-1), given_(std::move(bytes)), len_(given_ ? given_->size() : 0), eof_(true) {}

std::size_t LineReader::fileSize() const {
  if (fd_ < 0) return len_;
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || st.st_size < 0) return 0;
  return static_cast<std::size_t>(st.st_size);
}

LineReader::~LineReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool LineReader::fill() {
  if (eof_) return false;
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
    len_ -= pos_;
    cr_.moved(pos_);
    lf_.moved(pos_);
    pos_ = 0;
  }
  if (len_ == buf_.size()) buf_.resize(buf_.size() * 2);
  for (;;) {
    ssize_t n = ::read(fd_, buf_.data() + len_, buf_.size() - len_);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    len_ += static_cast<std::size_t>(n);
    return true;
  }
}

// Looks on from where the last search stopped: the bytes before `at` hold
// no `byte`, so every byte of the buffer is searched once for each of CR
// and LF, however short the lines (a message of lone CRs is not searched for
// an LF again at each of them).
std::size_t LineReader::Search::next(const ReadBuffer& buf, std::size_t pos, std::size_t len) {
  if (at < pos) {
    at = pos;
    hit = false;
  }
  if (!hit && at < len) {
    const void* p = std::memchr(buf.data() + at, byte, len - at);
    if (p) {
      at = static_cast<std::size_t>(static_cast<const char*>(p) - buf.data());
      hit = true;
    } else {
      at = len;
    }
  }
  return at;
}

void LineReader::Search::moved(std::size_t by) {
  if (at >= by) {
    at -= by;
  } else {
    at = 0;
    hit = false;
  }
}

void LineReader::takeLfAfterCr() {
  if (pos_ >= len_) fill();
  if (pos_ < len_ && in()[pos_] == '\n') ++pos_;
}

bool LineReader::atEnd() {
  if (pos_ < len_) return false;
  return !fill();
}

// Reads on in the line at the current position: up to `keep` of its bytes
// are appended to `out` (none without one), and the read stops there with
// `ended` false, or at the line end, which it takes, with `ended` true.
// False when the file was at its end already.
bool LineReader::part(std::string* out, std::size_t keep, bool& ended) {
  ended = false;
  bool any = false;
  for (;;) {
    if (pos_ >= len_ && !fill()) {
      ended = true;  // a last line without a line end
      return any;
    }
    any = true;
    const ReadBuffer& buf = in();
    const char* start = buf.data() + pos_;
    const std::size_t cr = cr_.next(buf, pos_, len_), lf = lf_.next(buf, pos_, len_);
    const std::size_t at = cr < lf ? cr : lf;  // the line end, or len_
    auto n = at - pos_;
    if (out) {
      if (n > keep) {
        out->append(start, keep);
        pos_ += keep;
        return true;
      }
      out->append(start, n);
      keep -= n;
    }
    pos_ += n;
    if (at == len_) continue;  // the line goes on past the buffer
    const char end = buf[at];
    ++pos_;
    if (end == '\r') takeLfAfterCr();
    ended = true;
    return true;
  }
}

bool LineReader::next(std::string& line) {
  line.clear();
  cut_ = false;
  bool ended = false;
  if (!part(&line, longest_, ended)) return false;
  if (!ended) {
    cut_ = true;
    part(nullptr, 0, ended);  // the rest of the line is read past
  }
  return true;
}

std::size_t LineReader::skipEmptyLines(std::size_t most) {
  std::size_t n = 0;
  cut_ = false;
  while (n < most) {
    if (pos_ >= len_ && !fill()) break;
    const char c = in()[pos_];
    if (c == '\n') {
      ++pos_;
    } else if (c == '\r') {  // CR, or CR LF
      ++pos_;
      takeLfAfterCr();
    } else {
      break;
    }
    ++n;
  }
  return n;
}

bool LineReader::nextPiece(std::string& piece, bool& lineEnds) {
  constexpr std::size_t kPiece = 1 << 16;
  piece.clear();
  bool ended = false;
  if (!part(&piece, kPiece, ended)) {
    if (!midLine_) return false;
    midLine_ = false;  // the file ends inside the line: it ends there
    lineEnds = true;
    return true;
  }
  midLine_ = !ended;
  lineEnds = ended;
  return true;
}

namespace {
// Opens `hostPath` without following a link in its place.  A file made anew
// replaces a link standing under its name (the link itself is removed, its
// target is never touched); a file appended to must be the file itself.
int openForWriting(const std::string& hostPath, WriteMode mode) {
  hostfile::noteChange();
  const int flags = O_CREAT | O_CLOEXEC | O_NOFOLLOW |
                    (mode == WriteMode::Append ? O_APPEND : O_TRUNC);
  if (mode == WriteMode::Append) {
    int fd = ::open(hostPath.c_str(), O_RDWR | flags, 0644);
    if (fd < 0 && errno == EACCES)  // a log we may write but not read
      fd = ::open(hostPath.c_str(), O_WRONLY | flags, 0644);
    return fd;
  }
  int fd = ::open(hostPath.c_str(), O_WRONLY | flags, 0644);
  if (fd < 0 && errno == ELOOP) {
    struct stat st {};
    if (::lstat(hostPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
        ::unlink(hostPath.c_str()) == 0)
      fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) errno = ELOOP;
  }
  return fd;
}
}  // namespace

KeptAppend::~KeptAppend() {
  if (fd >= 0) ::close(fd);
}

LineWriter::LineWriter(const std::string& hostPath, WriteMode mode) { open(hostPath, mode); }

LineWriter::LineWriter(const std::string& hostPath, std::shared_ptr<KeptAppend> keep) {
  open(hostPath, WriteMode::Append);
  if (fd_ < 0 || !keep) return;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return;
  if (keep->fd >= 0) ::close(keep->fd);
  keep->fd = fd_;
  keep->dev = static_cast<std::uint64_t>(st.st_dev);
  keep->ino = static_cast<std::uint64_t>(st.st_ino);
  keep->end = -1;
  end_ = static_cast<long long>(st.st_size) + static_cast<long long>(buffer_.size());
  keep_ = std::move(keep);
}

LineWriter::LineWriter(std::shared_ptr<KeptAppend> keep, long long size, bool lineEnded)
    : fd_(keep->fd), keep_(std::move(keep)), end_(size) {
  if (!lineEnded) {
    buffer_ = "\r\n";
    end_ += 2;
  }
}

void LineWriter::open(const std::string& hostPath, WriteMode mode) {
  fd_ = hostPath.empty() ? -1 : openForWriting(hostPath, mode);
  if (fd_ < 0) {
    failed_ = true;  // so that close() reports it: nothing was written
    return;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    failed_ = true;
    return;
  }
  if (mode == WriteMode::Append && st.st_size > 0) {
    // Never let a new line fuse with a last line that has no line end.  The
    // file is opened for reading too where that is allowed, to look at its
    // last byte without a second open.
    char last = '\n';
    if (::pread(fd_, &last, 1, st.st_size - 1) != 1) {
      last = '\n';
      int rfd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      if (rfd >= 0) {
        if (::pread(rfd, &last, 1, st.st_size - 1) != 1) last = '\n';
        ::close(rfd);
      }
    }
    if (last != '\n' && last != '\r') buffer_ = "\r\n";
  }
}

LineWriter::~LineWriter() { close(); }

// Lines given to a writer whose file could not be opened are lost: that is
// one failed write, however many lines follow.
void LineWriter::lost() {
  if (lostNoted_) return;
  lostNoted_ = true;
  noteFailure(Failure::Write);
}

void LineWriter::line(std::string_view text) {
  if (fd_ < 0) return lost();
  buffer_.append(text);
  buffer_.append("\r\n");
  if (keep_) end_ += static_cast<long long>(text.size()) + 2;
  lastEnded_ = true;
  if (buffer_.size() >= kWriteChunk) flush();
}

void LineWriter::raw(std::string_view bytes) {
  if (fd_ < 0) return lost();
  buffer_.append(bytes);
  if (keep_) end_ += static_cast<long long>(bytes.size());
  if (!bytes.empty()) lastEnded_ = bytes.back() == '\n' || bytes.back() == '\r';
  if (buffer_.size() >= kWriteChunk) flush();
}

// The buffer holds whole lines only, and reaches the file whole or not at
// all: when a write stops short (a full disk, a file size limit), the bytes
// that did arrive are cut off again, so the file ends as it did before.
bool LineWriter::flush() {
  if (fd_ < 0) return false;
  std::size_t done = 0;
  while (done < buffer_.size()) {
    ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      if (done > 0) {
        // Where our write began: the offset now less what arrived (with
        // O_APPEND the offset is the end of what we wrote).
        const off_t end = ::lseek(fd_, 0, SEEK_CUR);
        if (end >= static_cast<off_t>(done)) {
          int rc;
          do rc = ::ftruncate(fd_, end - static_cast<off_t>(done));
          while (rc != 0 && errno == EINTR);
          ::lseek(fd_, end - static_cast<off_t>(done), SEEK_SET);
        }
      }
      noteWriteFailure(error);
      failed_ = true;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
  return !failed_;
}

bool LineWriter::close() {
  if (fd_ < 0) return !failed_;
  flush();
  if (keep_) {
    // The descriptor stays for the next writer; after a failure the next
    // writer opens the file afresh.
    if (failed_) {
      ::close(keep_->fd);
      keep_->fd = -1;
    } else {
      keep_->end = lastEnded_ ? end_ : -1;  // else its last byte is looked at
    }
    keep_.reset();
    fd_ = -1;
    return !failed_;
  }
  if (::close(fd_) != 0) {
    if (!failed_) noteWriteFailure(errno);
    failed_ = true;
  }
  fd_ = -1;
  return !failed_;
}

}  // namespace kelvar
