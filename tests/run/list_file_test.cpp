// The cached list files: what lines() returns always equals what the file
// holds, whoever changed it, and generation() moves exactly when it changes;
// epoch() moves when the lines change other than by appends at the end.
#include "run/list_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>

#include "platform/failures.h"
#include "support/temp_dir.h"

namespace kelvar {
namespace {

using testing::TempDir;
using V = std::vector<std::string>;

class ListFiles : public ::testing::Test {
 protected:
  ListFiles() : dos({{'c', tmp.path("")}}, tmp.path("")), list(&dos, "spam.cfg") {}
  void appendOutside(const std::string& text) {
    std::ofstream(tmp.path("spam.cfg"), std::ios::binary | std::ios::app) << text;
  }
  TempDir tmp;
  Dos dos;
  ListFile list;
};

TEST_F(ListFiles, ReadsLowerCasedLinesWithEveryLineEnd) {
  tmp.write("spam.cfg", "A@B.COM\r\nc@d.org\nE@F\rlast@NO.END");
  EXPECT_EQ(list.lines(), (V{"a@b.com", "c@d.org", "e@f", "last@no.end"}));
  EXPECT_TRUE(list.existsNow());
}

TEST_F(ListFiles, AMissingFileHasNoLines) {
  EXPECT_FALSE(list.existsNow());
  EXPECT_EQ(list.lines(), V{});
  const auto g = list.generation();
  EXPECT_EQ(list.lines(), V{});
  EXPECT_EQ(list.generation(), g);
}

TEST_F(ListFiles, FindsTheFileInAnyLetterCase) {
  tmp.write("SPAM.CFG", "X@Y.Z\r\n");
  EXPECT_EQ(list.lines(), V{"x@y.z"});
  EXPECT_TRUE(list.append("New@One.Net"));
  EXPECT_EQ(tmp.read("SPAM.CFG"), "X@Y.Z\r\nNew@One.Net\r\n");
  EXPECT_FALSE(tmp.exists("spam.cfg"));
  EXPECT_EQ(list.lines(), (V{"x@y.z", "new@one.net"}));
}

TEST_F(ListFiles, GenerationMovesOnlyWhenTheLinesChange) {
  tmp.write("spam.cfg", "a@b\r\n");
  list.lines();
  const auto g1 = list.generation();
  EXPECT_EQ(list.lines(), V{"a@b"});
  EXPECT_EQ(list.generation(), g1);

  // Rewritten with the same lines (new inode and time): same lines, same generation.
  tmp.write("spam.cfg.new", "A@B\n");
  std::filesystem::rename(tmp.path("spam.cfg.new"), tmp.path("spam.cfg"));
  EXPECT_EQ(list.lines(), V{"a@b"});
  EXPECT_EQ(list.generation(), g1);

  appendOutside("c@d\r\n");
  EXPECT_EQ(list.lines(), (V{"a@b", "c@d"}));
  const auto g2 = list.generation();
  EXPECT_NE(g2, g1);

  std::filesystem::remove(tmp.path("spam.cfg"));
  EXPECT_EQ(list.lines(), V{});
  EXPECT_NE(list.generation(), g2);
}

TEST_F(ListFiles, SeesAnotherWritersAppend) {
  tmp.write("spam.cfg", "one@a.b\r\n");
  EXPECT_EQ(list.lines(), V{"one@a.b"});
  appendOutside("two@a.b\r\n");
  EXPECT_EQ(list.lines(), (V{"one@a.b", "two@a.b"}));
  // Our append after theirs, with theirs not yet seen: both are there.
  appendOutside("three@a.b");
  EXPECT_TRUE(list.append("four@a.b"));
  EXPECT_EQ(tmp.read("spam.cfg"), "one@a.b\r\ntwo@a.b\r\nthree@a.b\r\nfour@a.b\r\n");
  EXPECT_EQ(list.lines(), (V{"one@a.b", "two@a.b", "three@a.b", "four@a.b"}));
}

TEST_F(ListFiles, AppendKeepsTheLinesCurrent) {
  tmp.write("spam.cfg", "first@a.b");  // no line end after the last line
  EXPECT_EQ(list.lines(), V{"first@a.b"});
  const auto g = list.generation();
  EXPECT_TRUE(list.append("Second@A.B"));
  EXPECT_EQ(tmp.read("spam.cfg"), "first@a.b\r\nSecond@A.B\r\n");
  EXPECT_EQ(list.lines(), (V{"first@a.b", "second@a.b"}));
  EXPECT_NE(list.generation(), g);
  const auto g2 = list.generation();
  EXPECT_TRUE(list.append(""));
  EXPECT_EQ(list.lines(), (V{"first@a.b", "second@a.b", ""}));
  EXPECT_NE(list.generation(), g2);

  // A line holding a line end becomes two lines, as a reader sees them.
  EXPECT_TRUE(list.append("x@y\nz@w"));
  EXPECT_EQ(list.lines(), (V{"first@a.b", "second@a.b", "", "x@y", "z@w"}));
}

TEST_F(ListFiles, EpochStaysThroughAppendsAndMovesOnAnyOtherChange) {
  tmp.write("spam.cfg", "a@b\r\n");
  list.lines();
  const auto e = list.epoch();
  EXPECT_TRUE(list.append("c@d"));          // ours, taken in place
  EXPECT_TRUE(list.append("x@y\nz@w"));     // ours, read again
  appendOutside("o@p\r\n");                 // another writer's
  EXPECT_EQ(list.lines(), (V{"a@b", "c@d", "x@y", "z@w", "o@p"}));
  EXPECT_EQ(list.epoch(), e);

  // Rewritten with the same lines: still only appended to.
  tmp.write("spam.cfg.new", "A@B\r\nc@d\r\nx@y\r\nz@w\r\no@p\r\nnew@one\r\n");
  std::filesystem::rename(tmp.path("spam.cfg.new"), tmp.path("spam.cfg"));
  EXPECT_EQ(list.lines().size(), 6u);
  EXPECT_EQ(list.epoch(), e);

  // A line edited, the file cut short, the file gone: each a new epoch.
  std::vector<std::uint64_t> seen = {e};
  auto expectNewEpoch = [&](const V& want) {
    EXPECT_EQ(list.lines(), want);
    for (auto before : seen) EXPECT_NE(list.epoch(), before);
    seen.push_back(list.epoch());
  };
  tmp.write("spam.cfg.new", "a@b\r\nC@E\r\n");
  std::filesystem::rename(tmp.path("spam.cfg.new"), tmp.path("spam.cfg"));
  expectNewEpoch(V{"a@b", "c@e"});
  tmp.write("spam.cfg.new", "a@b\r\n");
  std::filesystem::rename(tmp.path("spam.cfg.new"), tmp.path("spam.cfg"));
  expectNewEpoch(V{"a@b"});
  std::filesystem::remove(tmp.path("spam.cfg"));
  expectNewEpoch(V{});

  // Another list object never shares an epoch: an index kept across a new
  // one in the same place starts afresh.
  ListFile other(&dos, "spam.cfg");
  EXPECT_NE(other.epoch(), list.epoch());
}

// Rewritten in place to the same length with its time set back: the file
// keeps its size, its time and its inode, and only what it holds changed.
// Every look still sees it, and an append after a last line left without
// its end does not join that line.
TEST_F(ListFiles, SeesAFileRewrittenInPlaceToTheSameSizeAndTime) {
  tmp.write("spam.cfg", "one@a.b\r\n");
  EXPECT_EQ(list.lines(), V{"one@a.b"});
  EXPECT_TRUE(list.append("two@a.b"));
  EXPECT_EQ(list.lines(), (V{"one@a.b", "two@a.b"}));
  EXPECT_TRUE(list.append("six@a.b"));  // the watch covers the file by now
  EXPECT_EQ(list.lines(), (V{"one@a.b", "two@a.b", "six@a.b"}));

  struct stat before {};
  ASSERT_EQ(::stat(tmp.path("spam.cfg").c_str(), &before), 0);
  auto rewriteInPlace = [&](const std::string& text) {
    ASSERT_EQ(static_cast<off_t>(text.size()), before.st_size);
    const int fd = ::open(tmp.path("spam.cfg").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
  };
  rewriteInPlace("one@a.b\r\ntwo@a.b\r\nten@a.b\r\n");
  EXPECT_EQ(list.lines(), (V{"one@a.b", "two@a.b", "ten@a.b"}));
  rewriteInPlace("one@a.b\r\ntwo@a.b\r\nlong@a.bc");
  EXPECT_EQ(list.lines(), (V{"one@a.b", "two@a.b", "long@a.bc"}));
  EXPECT_TRUE(list.append("new@a.b"));
  EXPECT_EQ(tmp.read("spam.cfg"), "one@a.b\r\ntwo@a.b\r\nlong@a.bc\r\nnew@a.b\r\n");
  EXPECT_EQ(list.lines(), (V{"one@a.b", "two@a.b", "long@a.bc", "new@a.b"}));
}

// Between our appends, every other change is seen by the next look: a line
// appended by another writer, the file replaced, removed, a link put in its
// place (an operator's list is read through it) and the file it names
// appended to, a file in another letter case, the file cut short.
TEST_F(ListFiles, EveryOtherChangeBetweenOurAppendsIsSeen) {
  tmp.write("spam.cfg", "a@b\r\n");
  tmp.write("outside.cfg", "secret@else.where\r\n");
  list.lines();
  struct Step {
    const char* what;
    std::function<void()> change;
    V want;
  };
  const std::vector<Step> steps = {
      {"appended outside", [&] { appendOutside("o@p\r\n"); }, {"a@b", "x0@y", "o@p"}},
      {"replaced", [&] {
         tmp.write("new.tmp", "r@s\r\n");
         std::filesystem::rename(tmp.path("new.tmp"), tmp.path("spam.cfg"));
       }, {"r@s"}},
      {"removed", [&] { std::filesystem::remove(tmp.path("spam.cfg")); }, {}},
      {"a link", [&] {
         std::filesystem::remove(tmp.path("spam.cfg"));
         std::filesystem::create_symlink(tmp.path("outside.cfg"), tmp.path("spam.cfg"));
       }, {"secret@else.where"}},
      {"the link's file appended to", [&] {
         std::ofstream(tmp.path("outside.cfg"), std::ios::binary | std::ios::app) << "more@else\r\n";
       }, {"secret@else.where", "more@else"}},
      {"the link gone, a file in capitals", [&] {
         std::filesystem::remove(tmp.path("spam.cfg"));
         tmp.write("SPAM.CFG", "c@d\r\n");
       }, {"c@d"}},
      {"cut short", [&] { std::filesystem::resize_file(tmp.path("SPAM.CFG"), 0); }, {}},
  };
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // Our append first (through a link it fails), so that the watch, not
    // a look, vouches for the file when it changes.
    list.append("x" + std::to_string(n++) + "@y");
    list.lines();
    s.change();
    EXPECT_EQ(list.lines(), s.want);
    EXPECT_EQ(ListFile(&dos, "spam.cfg").lines(), s.want);
  }
}

// Another program's append (here a child process's, while we wait for it)
// is seen at our first look after it, our own appends between looks
// included.
TEST_F(ListFiles, SeesAnotherProcesssAppendAtTheNextLook) {
  tmp.write("spam.cfg", "a@b\r\n");
  list.lines();
  V want = {"a@b"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(list.append("ours" + std::to_string(i) + "@x"));
    want.push_back("ours" + std::to_string(i) + "@x");
    EXPECT_EQ(list.lines(), want);
    const std::string theirs = "theirs" + std::to_string(i) + "@y\r\n";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int fd = ::open(tmp.path("spam.cfg").c_str(), O_WRONLY | O_APPEND);
      _exit(fd >= 0 && ::write(fd, theirs.data(), theirs.size()) ==
                           static_cast<ssize_t>(theirs.size())
                ? 0
                : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    want.push_back("theirs" + std::to_string(i) + "@y");
    EXPECT_EQ(list.lines(), want);
  }
}

// An append through our own descriptor that the disk (here a file size
// limit) refuses is taken back whole and counted, and the list stays as
// the file holds it.
TEST_F(ListFiles, AnAppendTheDiskRefusesIsTakenBack) {
  tmp.write("spam.cfg", "a@b\r\n");
  list.lines();
  ASSERT_TRUE(list.append("one@x"));
  ASSERT_TRUE(list.append("two@x"));  // the watch covers the file by now
  const std::string before = tmp.read("spam.cfg");
  ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  resetFailures();
  struct rlimit lim = saved;
  lim.rlim_cur = static_cast<rlim_t>(before.size() + 3);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
  const bool appended = list.append("three@x");
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  ::signal(SIGXFSZ, SIG_DFL);
  EXPECT_FALSE(appended);
  EXPECT_EQ(tmp.read("spam.cfg"), before);
  EXPECT_EQ(failureCount(Failure::Write), 1);
  EXPECT_EQ(failureCount(Failure::DiskFull), 1);
  resetFailures();
  EXPECT_EQ(list.lines(), (V{"a@b", "one@x", "two@x"}));
  EXPECT_TRUE(list.append("four@x"));
  EXPECT_EQ(tmp.read("spam.cfg"), before + "four@x\r\n");
  EXPECT_EQ(list.lines(), (V{"a@b", "one@x", "two@x", "four@x"}));
}

TEST_F(ListFiles, AppendCreatesAVanishedFile) {
  tmp.write("spam.cfg", "a@b\r\n");
  list.lines();
  std::filesystem::remove(tmp.path("spam.cfg"));
  EXPECT_TRUE(list.append("c@d"));
  EXPECT_EQ(tmp.read("spam.cfg"), "c@d\r\n");
  EXPECT_EQ(list.lines(), V{"c@d"});
}

TEST_F(ListFiles, AppendFailsWhereTheFileCannotBe) {
  tmp.mkdir("spam.cfg");  // a folder stands where the file should be
  EXPECT_FALSE(list.append("a@b"));
  EXPECT_EQ(list.lines(), V{});
  ListFile nowhere(&dos, "c:\\nodir\\spam.cfg");
  EXPECT_FALSE(nowhere.append("a@b"));
  EXPECT_EQ(nowhere.lines(), V{});
}

}  // namespace
}  // namespace kelvar
