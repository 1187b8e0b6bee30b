// Line reading (every kind of line end, at any buffer boundary) and line
// writing (CR LF, and appending after a last line without its line end).
#include "platform/lines.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/failures.h"

#include "support/temp_dir.h"

namespace kelvar {
namespace {

using testing::TempDir;

std::vector<std::string> readAll(const std::string& hostPath) {
  LineReader r(::open(hostPath.c_str(), O_RDONLY));
  std::vector<std::string> lines;
  std::string line;
  while (r.next(line)) lines.push_back(line);
  EXPECT_TRUE(r.atEnd());
  EXPECT_FALSE(r.next(line));
  return lines;
}

TEST(LineReader, SplitsAtLfCrLfAndLoneCr) {
  using V = std::vector<std::string>;
  struct Case {
    std::string content;
    V lines;
  };
  const std::vector<Case> cases = {
      {"", V{}},
      {"a", V{"a"}},
      {"a\n", V{"a"}},
      {"a\r\n", V{"a"}},
      {"a\r", V{"a"}},
      {"a\nb", V{"a", "b"}},
      {"a\r\nb\r\n", V{"a", "b"}},
      {"a\rb\rc", V{"a", "b", "c"}},
      {"a\n\nb", V{"a", "", "b"}},
      {"\n", V{""}},
      {"\r\n\r\n", V{"", ""}},
      {"a\r\r\nb", V{"a", "", "b"}},
      {"a\n\rb", V{"a", "", "b"}},
      {"mixed\nends\r\nhere\rlast", V{"mixed", "ends", "here", "last"}},
      {std::string("nul\0inside\n\x1a\xff", 13), V{std::string("nul\0inside", 10), "\x1a\xff"}},
  };
  TempDir tmp;
  for (const auto& c : cases) {
    tmp.write("f.txt", c.content);
    EXPECT_EQ(readAll(tmp.path("f.txt")), c.lines) << ::testing::PrintToString(c.content);
  }
}

TEST(LineReader, ReadsLineEndsThatStraddleTheBuffer) {
  // The reader fills 64 KiB at a time: put a CR as the last byte of a fill
  // and its LF as the first of the next, a lone CR there, and an LF there.
  TempDir tmp;
  for (std::size_t chunk : {std::size_t{1} << 16, std::size_t{1} << 17}) {
    for (const char* tail : {"\r\nnext", "\rnext", "\nnext", "\r", "\r\n"}) {
      std::string first(chunk - 1, 'x');
      tmp.write("f.txt", first + tail);
      auto lines = readAll(tmp.path("f.txt"));
      std::vector<std::string> want{first};
      if (std::string(tail).find("next") != std::string::npos) want.push_back("next");
      EXPECT_TRUE(lines == want) << "chunk " << chunk << " tail " << ::testing::PrintToString(tail);
    }
  }
}

TEST(LineReader, FindsLineEndsAfterLongRunsOfText) {
  // Lines of every length around the reader's search window, with each kind
  // of line end, and a file of lone CRs only.
  TempDir tmp;
  std::string content;
  std::vector<std::string> want;
  const char* ends[] = {"\n", "\r\n", "\r"};
  int k = 0;
  for (std::size_t len : {0, 1, 255, 511, 512, 513, 1023, 1024, 1025, 3000}) {
    for (const char* end : ends) {
      want.push_back(std::string(len, static_cast<char>('a' + k++ % 26)));
      content += want.back() + end;
    }
  }
  tmp.write("f.txt", content);
  EXPECT_TRUE(readAll(tmp.path("f.txt")) == want);
  std::string crOnly;
  std::vector<std::string> crLines;
  for (int i = 0; i < 2000; ++i) {
    crLines.push_back(std::to_string(i));
    crOnly += crLines.back() + "\r";
  }
  tmp.write("f.txt", crOnly + "end\n");
  crLines.push_back("end");
  EXPECT_TRUE(readAll(tmp.path("f.txt")) == crLines);
}

// Skipping the empty lines ahead reads what next() would read as "" lines,
// up to the count asked for, and leaves the first other line for next():
// with every line end, a CR LF split across two fills, and the file's end.
TEST(LineReader, SkipsEmptyLinesAsNextWouldReadThem) {
  TempDir tmp;
  const std::string fill(65535, 'x');  // its line end closes the first 64 KiB
  const std::vector<std::string> contents = {
      "", "\r", "\n", "\r\n", "a\r\r\rb", "a\n\n\r\n\r\rb\r", "\r\r\n\n\r",
      std::string(300, '\r') + "end", std::string(150, '\n') + "\r\n" + std::string(90, '\r'),
      fill + "\r\n\r\nz", fill + "\r\rz\n\n", "x" + fill + "\r\n\r\n",
      fill.substr(1) + "\n\r\n\r\nz",  // an empty line's CR ends the fill, its LF starts the next
      std::string(200000, '\r') + "z" + std::string(70000, '\n'),
  };
  for (const std::string& content : contents) {
    tmp.write("f.txt", content);
    const auto want = readAll(tmp.path("f.txt"));
    for (std::size_t most : {1, 2, 7, 64, 1000}) {
      LineReader r(::open(tmp.path("f.txt").c_str(), O_RDONLY));
      std::vector<std::string> got;
      std::string line;
      for (;;) {
        const std::size_t skipped = r.skipEmptyLines(most);
        ASSERT_LE(skipped, most);
        got.insert(got.end(), skipped, "");
        if (!r.next(line)) break;
        got.push_back(line);
      }
      EXPECT_TRUE(r.atEnd());
      EXPECT_EQ(r.skipEmptyLines(most), 0u);
      EXPECT_TRUE(got == want) << ::testing::PrintToString(content.substr(0, 20)) << " most " << most;
    }
  }
}

TEST(LineReader, KeepsTheFirstMebibyteOfAHugeLine) {
  // A line longer than the bound is given as its first kLongestLine bytes
  // and read past to its end, whatever that end is; the lines around it
  // and a line of exactly the bound are whole.
  TempDir tmp;
  const std::string bound(kLongestLine, 'b');
  for (const char* end : {"\r\n", "\r", "\n", ""}) {
    std::string huge = std::string(20 * 1024 * 1024, 'h');
    huge[kLongestLine - 1] = 'L';
    const bool last = *end == 0;
    tmp.write("f.txt", "first\r\n" + bound + "\n" + huge + end + (last ? "" : "last"));
    LineReader r(::open(tmp.path("f.txt").c_str(), O_RDONLY));
    std::string line;
    ASSERT_TRUE(r.next(line));
    EXPECT_EQ(line, "first");
    ASSERT_TRUE(r.next(line));
    EXPECT_TRUE(line == bound);
    EXPECT_FALSE(r.cut());
    ASSERT_TRUE(r.next(line));
    EXPECT_EQ(line.size(), kLongestLine);
    EXPECT_EQ(line.back(), 'L');
    EXPECT_TRUE(r.cut());
    if (!last) {
      ASSERT_TRUE(r.next(line)) << ::testing::PrintToString(end);
      EXPECT_EQ(line, "last");
      EXPECT_FALSE(r.cut());
    }
    EXPECT_FALSE(r.next(line));
  }
  // A reader told another bound keeps that many bytes.
  tmp.write("f.txt", std::string(kLongestLine + 5, 'x') + "\nend");
  LineReader r(::open(tmp.path("f.txt").c_str(), O_RDONLY));
  r.setLongest(kLongestLine + 1);
  std::string line;
  ASSERT_TRUE(r.next(line));
  EXPECT_EQ(line.size(), kLongestLine + 1);
  ASSERT_TRUE(r.next(line));
  EXPECT_EQ(line, "end");
}

TEST(LineReader, GivesEveryByteInPieces) {
  // Pieces put together with a line end after each that ends a line give
  // every line whole, the huge one and one that ends on a piece boundary
  // included; a file without a last line end still ends its last line.
  TempDir tmp;
  const std::size_t kPiece = 1 << 16;
  for (const std::string& content :
       {std::string("a\r\nb\rc\n\nd"), std::string(3 * kPiece, 'p') + "\r\nq",
        std::string(3 * kPiece, 'p'), "x\n" + std::string(5 * 1024 * 1024 + 7, 'h') + "\rend\n",
        std::string()}) {
    tmp.write("f.txt", content);
    std::vector<std::string> want;
    {
      LineReader whole(::open(tmp.path("f.txt").c_str(), O_RDONLY));
      whole.setLongest(SIZE_MAX);
      std::string line;
      while (whole.next(line)) want.push_back(line);
    }
    LineReader r(::open(tmp.path("f.txt").c_str(), O_RDONLY));
    std::vector<std::string> got;
    std::string piece, line;
    bool lineEnds = false;
    while (r.nextPiece(piece, lineEnds)) {
      EXPECT_LE(piece.size(), kPiece);
      line += piece;
      if (lineEnds) {
        got.push_back(line);
        line.clear();
      }
    }
    EXPECT_TRUE(line.empty());
    EXPECT_TRUE(got == want) << content.size();
  }
}

TEST(LineReader, ReadsAFileThatGrewAfterItWasOpened) {
  // A small file gets a buffer of its own size; what is appended later,
  // CR LF pairs across every fill included, must still all be read.
  TempDir tmp;
  for (std::size_t size : {0, 1, 2, 254, 255, 256, 257, 1000, 4096}) {
    std::string first(size, 'a');
    std::vector<std::string> want;
    if (size > 0) {
      want.push_back(first);
      first += "\r\n";
    }
    tmp.write("f.txt", first);
    LineReader r(::open(tmp.path("f.txt").c_str(), O_RDONLY));
    std::string later;
    for (int i = 0; i < 300; ++i) {
      want.push_back(std::string(static_cast<std::size_t>(i) % 7, 'b') + std::to_string(i));
      later += want.back() + (i % 2 ? "\r\n" : "\n");
    }
    std::ofstream(tmp.path("f.txt"), std::ios::binary | std::ios::app) << later;
    std::vector<std::string> got;
    std::string line;
    while (r.next(line)) got.push_back(line);
    EXPECT_TRUE(got == want) << "first " << size;
  }
}

TEST(LineReader, AtEndBeforeAndAfterTheLastLine) {
  TempDir tmp;
  tmp.write("f.txt", "a\r\n");
  LineReader r(::open(tmp.path("f.txt").c_str(), O_RDONLY));
  EXPECT_FALSE(r.atEnd());
  std::string line;
  EXPECT_TRUE(r.next(line));
  EXPECT_TRUE(r.atEnd());
  LineReader bad(-1);  // a descriptor that never opened reads as an empty file
  EXPECT_TRUE(bad.atEnd());
  EXPECT_FALSE(bad.next(line));
}

TEST(LineWriter, AppendNeverFusesWithALastLineWithoutItsEnd) {
  struct Case {
    std::string before, after;
  };
  const std::vector<Case> cases = {
      {"", "new\r\n"},           {"old", "old\r\nnew\r\n"}, {"old\r\n", "old\r\nnew\r\n"},
      {"old\n", "old\nnew\r\n"}, {"old\r", "old\rnew\r\n"},
  };
  TempDir tmp;
  for (const auto& c : cases) {
    tmp.write("f.log", c.before);
    LineWriter w(tmp.path("f.log"), WriteMode::Append);
    ASSERT_TRUE(w.ok());
    w.line("new");
    EXPECT_TRUE(w.close());
    EXPECT_EQ(tmp.read("f.log"), c.after) << ::testing::PrintToString(c.before);
  }
  // A file that did not exist is created.
  LineWriter w(tmp.path("g.log"), WriteMode::Append);
  w.line("first");
  w.close();
  EXPECT_EQ(tmp.read("g.log"), "first\r\n");
}

TEST(LineWriter, CreateReplacesAndWritesCrLfAndRawBytes) {
  TempDir tmp;
  tmp.write("f.txt", "a much longer old content\r\n");
  {
    LineWriter w(tmp.path("f.txt"), WriteMode::Create);
    w.line("one");
    w.raw("raw\n");
    w.line("");
    std::string big(100000, 'b');
    w.line(big);
    EXPECT_TRUE(w.flush());
  }
  EXPECT_EQ(tmp.read("f.txt"), "one\r\nraw\n\r\n" + std::string(100000, 'b') + "\r\n");
}

TEST(LineWriter, FailsOnAFolderOrAMissingFolder) {
  TempDir tmp;
  tmp.mkdir("dir");
  LineWriter a(tmp.path("dir"), WriteMode::Create);
  EXPECT_FALSE(a.ok());
  LineWriter b(tmp.path("none/f.txt"), WriteMode::Append);
  EXPECT_FALSE(b.ok());
  b.line("x");
  EXPECT_FALSE(b.close());
}

// A file size limit stands for a disk that fills up: the write across it
// stops short.  What did arrive is cut off again, the file ends as it was,
// and the failure is counted (as a full disk too).
TEST(LineWriter, AWriteThatStopsShortIsTakenBack) {
  struct Case {
    const char* what;
    WriteMode mode;
    std::string before;
    std::string firstLine;  // fits
    std::string wanted;     // after the cut-off line
  };
  const std::string old = "old line\r\n";
  const std::vector<Case> cases = {
      {"append", WriteMode::Append, old, "", old},
      {"append after a line without its end", WriteMode::Append, "old", "", "old"},
      {"create, a line written before", WriteMode::Create, old, "first", "first\r\n"},
  };
  TempDir tmp;
  ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  for (const auto& c : cases) {
    resetFailures();
    tmp.write("f.log", c.before);
    {
      LineWriter w(tmp.path("f.log"), c.mode);
      ASSERT_TRUE(w.ok()) << c.what;
      if (!c.firstLine.empty()) {
        w.line(c.firstLine);
        ASSERT_TRUE(w.flush()) << c.what;
      }
      struct rlimit lim = saved;
      lim.rlim_cur = 64;
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
      w.line(std::string(200, 'n'));
      EXPECT_FALSE(w.flush()) << c.what;
      EXPECT_FALSE(w.close()) << c.what;
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    }
    EXPECT_EQ(tmp.read("f.log"), c.wanted) << c.what;
    EXPECT_EQ(failureCount(Failure::Write), 1) << c.what;
    EXPECT_EQ(failureCount(Failure::DiskFull), 1) << c.what;
  }
  ::signal(SIGXFSZ, SIG_DFL);
  resetFailures();
}

// Lines for a file that never opened are lost: one failed write.
TEST(LineWriter, LinesForAFileThatNeverOpenedCountAsOneFailure) {
  TempDir tmp;
  resetFailures();
  {
    LineWriter probe(tmp.path("none/junk.txt"), WriteMode::Create);  // looked at, not written
  }
  EXPECT_FALSE(anyFailure());
  LineWriter w(tmp.path("none/f.log"), WriteMode::Append);
  w.line("a");
  w.line("b");
  EXPECT_FALSE(w.close());
  EXPECT_EQ(failureCount(Failure::Write), 1);
  resetFailures();
}

// A link standing under the name is never followed: a file made anew
// replaces the link itself, and an append to it fails; the link's target
// stays as it was.
TEST(LineWriter, NeverWritesThroughALink) {
  TempDir tmp;
  tmp.write("outside/target", "precious\n");
  for (WriteMode mode : {WriteMode::Create, WriteMode::Append}) {
    std::filesystem::remove(tmp.path("x1files.txt"));
    std::filesystem::create_symlink(tmp.path("outside/target"), tmp.path("x1files.txt"));
    LineWriter w(tmp.path("x1files.txt"), mode);
    w.line("listing");
    const bool written = w.close();
    EXPECT_EQ(tmp.read("outside/target"), "precious\n");
    if (mode == WriteMode::Create) {
      EXPECT_TRUE(written);
      EXPECT_FALSE(std::filesystem::is_symlink(tmp.path("x1files.txt")));
      EXPECT_EQ(tmp.read("x1files.txt"), "listing\r\n");
    } else {
      EXPECT_FALSE(written);
      EXPECT_TRUE(std::filesystem::is_symlink(tmp.path("x1files.txt")));
    }
  }
  resetFailures();
}

}  // namespace
}  // namespace kelvar
