// NAME
//   lines.h - reading and writing text files a line at a time
// SUMMARY
//   A line ends at LF, at CR LF or at a lone CR; a last line without a line
//   end is a line; an empty file has no lines.  Every line written ends in
//   CR LF.  Appending to a file whose last byte is no line end first writes
//   CR LF, so a new line never fuses with the last one.  Files are streamed,
//   and a line is kept up to a bound (1 MiB unless told otherwise): the rest
//   of a longer line is read past, so that memory stays bounded whatever the
//   file holds.  A copy that must keep every byte reads in pieces instead.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvar {

// The longest line a reader keeps: a longer line is judged on its first
// 1 MiB.
constexpr std::size_t kLongestLine = std::size_t{1} << 20;

// A byte buffer whose new bytes are left as they come, not zeroed first:
// a reader reads into them at once.
template <typename T>
struct UnzeroedAllocator : std::allocator<T> {
  UnzeroedAllocator() = default;
  template <typename U>
  UnzeroedAllocator(const UnzeroedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using ReadBuffer = std::vector<char, UnzeroedAllocator<char>>;

class LineReader {
 public:
  // Takes ownership of the open descriptor; `knownSize`, when not negative,
  // is the size of the regular file it reads, just looked at.
  explicit LineReader(int fd, long long knownSize = -1);
  // Reads `bytes`, the whole of a file read before, as the file (the bytes
  // are shared, not copied).
  explicit LineReader(std::shared_ptr<const ReadBuffer> bytes);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line without its line end, at most longest() bytes of it (the
  // rest is read past); false at the end of the file.
  bool next(std::string& line);
  // Reads past the empty lines that come next, at most `most` of them, and
  // says how many there were; the first line that is not empty is left for
  // next().  As many next() calls giving "" would do the same.
  std::size_t skipEmptyLines(std::size_t most);
  // Whether the last line next() gave was longer than it kept.
  bool cut() const { return cut_; }
  // True when no line is left to read.
  bool atEnd();

  std::size_t longest() const { return longest_; }
  // The size of the file as it is now (0 when it cannot be told; for bytes
  // read before, their size).
  std::size_t fileSize() const;
  void setLongest(std::size_t bytes) { longest_ = bytes; }

  // Every byte, in pieces of at most 64 KiB: `lineEnds` tells whether the
  // piece is the end of its line (its line end left off) or the line goes
  // on in the next piece.  False at the end of the file.  Mixed with next()
  // only at the start of a line.
  bool nextPiece(std::string& piece, bool& lineEnds);

 private:
  bool fill();
  bool part(std::string* out, std::size_t keep, bool& ended);
  // Just after a CR: the LF of a CR LF, where one comes next, is taken.
  void takeLfAfterCr();
  // Where the search for one line-end byte stands in buf_: no such byte
  // lies before `at` (from pos_ on), and `hit` tells that buf_[at] is one.
  struct Search {
    char byte;
    std::size_t at = 0;
    bool hit = false;
    std::size_t next(const ReadBuffer& buf, std::size_t pos, std::size_t len);
    void moved(std::size_t by);  // the buffer's bytes moved `by` to the front
  };
  // What is read: the bytes given, or else those read into buf_.
  const ReadBuffer& in() const { return given_ ? *given_ : buf_; }
  int fd_;  // -1: the bytes given are all there is
  ReadBuffer buf_;
  std::shared_ptr<const ReadBuffer> given_;
  Search cr_{'\r'}, lf_{'\n'};
  std::size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
  std::size_t longest_ = kLongestLine;
  bool cut_ = false;
  bool midLine_ = false;  // nextPiece() stopped inside a line
};

enum class WriteMode { Create, Append };

// A file kept open for appending across writers (a log written line by line
// through a run): the descriptor, which file it is, and where our last line
// ended (-1: not known), which tells whether its last byte is our line end.
struct KeptAppend {
  int fd = -1;
  std::uint64_t dev = 0, ino = 0;
  long long end = -1;
  KeptAppend() = default;
  KeptAppend(const KeptAppend&) = delete;
  KeptAppend& operator=(const KeptAppend&) = delete;
  ~KeptAppend();
};

class LineWriter {
 public:
  // Opens `hostPath`; check ok().  Create replaces an existing file.  A link
  // in its place is never followed: Create removes it and makes the file
  // anew, Append fails.  What is written reaches the file in whole lines:
  // a write that stops short is cut off again, and every failure is counted
  // (platform/failures.h).
  LineWriter(const std::string& hostPath, WriteMode mode);
  // The same for appending, but the descriptor stays open in `keep` when the
  // writer is closed, for the next writer of the file.
  LineWriter(const std::string& hostPath, std::shared_ptr<KeptAppend> keep);
  // Appends through the descriptor `keep` holds; the file is `size` bytes
  // long and its last byte ends a line (`lineEnded`) or not.
  LineWriter(std::shared_ptr<KeptAppend> keep, long long size, bool lineEnded);
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  bool ok() const { return fd_ >= 0 && !failed_; }
  // `text` followed by CR LF.  Lines are buffered and reach the file whole.
  void line(std::string_view text);
  // Bytes exactly as given.
  void raw(std::string_view bytes);
  // Writes what is buffered; false when a write failed.
  bool flush();
  bool close();

 private:
  void lost();
  void open(const std::string& hostPath, WriteMode mode);
  int fd_ = -1;
  std::shared_ptr<KeptAppend> keep_;  // set: fd_ is its descriptor, not ours to close
  long long end_ = -1;                // with keep_: where the file ends after our bytes
  bool lastEnded_ = true;             // the last byte given ends a line
  bool failed_ = false;
  bool lostNoted_ = false;
  std::string buffer_;
};

}  // namespace kelvar
