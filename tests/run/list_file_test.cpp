// The cached list files: what lines() returns always equals what the file
// holds, whoever changed it, and generation() moves exactly when it changes;
// epoch() moves when the lines change other than by appends at the end.
#include "run/list_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
