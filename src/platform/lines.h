// NAME
//   lines.h - reading and writing text files a line at a time
// SUMMARY
//   A line ends at LF, at CR LF or at a lone CR; a last line without a line
//   end is a line; an empty file has no lines.  Every line written ends in
//   CR LF.  Appending to a file whose last byte is no line end first writes
//   CR LF, so a new line never fuses with the last one.  Files are streamed:
//   memory never grows beyond the longest line.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvar {

class LineReader {
 public:
  explicit LineReader(int fd);  // takes ownership of the open descriptor
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line without its line end; false at the end of the file.
  bool next(std::string& line);
  // True when no line is left to read.
  bool atEnd();

 private:
  bool fill();
  int fd_;
  std::vector<char> buf_;
  std::size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
};

enum class WriteMode { Create, Append };

class LineWriter {
 public:
  // Opens `hostPath`; check ok().  Create replaces an existing file.  A link
  // in its place is never followed: Create removes it and makes the file
  // anew, Append fails.  What is written reaches the file in whole lines:
  // a write that stops short is cut off again, and every failure is counted
  // (platform/failures.h).
  LineWriter(const std::string& hostPath, WriteMode mode);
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
  int fd_ = -1;
  bool failed_ = false;
  bool lostNoted_ = false;
  std::string buffer_;
};

}  // namespace kelvar
