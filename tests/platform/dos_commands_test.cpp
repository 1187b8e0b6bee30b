// The in-process dir, copy, del and day: what they leave in the folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "platform/dos.h"
#include "platform/dos_site.h"

namespace kelvar {
namespace {

using DosCommands = testing::DosSite;

TEST_F(DosCommands, MatchUsesDosWildcardsOnVisibleFilesOnly) {
  for (const char* n :
       {"b1.x", "A1.X", "a2.x", "A1.D", "C3", "E.XY", "toolongname.x", ".hidden.x", "lower.xq"})
    tmp.write(std::string("spool/") + n, "1");
  tmp.mkdir("spool/SUB.X");  // a folder is never a match
  auto names = [&](const char* pattern) {
    std::vector<std::string> v;
    for (const auto& p : dos.match(pattern)) v.push_back(std::filesystem::path(p).filename());
    return v;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(names("c:\\spool\\*.x"), (V{"A1.X", "a2.x", "b1.x"}));
  EXPECT_EQ(names("c:\\SPOOL\\*.X"), (V{"A1.X", "a2.x", "b1.x"}));
  EXPECT_EQ(names("c:\\spool\\*.d"), (V{"A1.D"}));
  EXPECT_EQ(names("c:\\spool\\*.?"), (V{"A1.D", "A1.X", "a2.x", "b1.x", "C3"}));
  EXPECT_EQ(names("c:\\spool\\a?.x"), (V{"A1.X", "a2.x"}));
  EXPECT_EQ(names("c:\\spool\\a*"), V{});  // no dot: no extension
  EXPECT_EQ(names("c:\\spool\\*.*").size(), 7u);
  EXPECT_EQ(names("c:\\spool\\e.x*"), (V{"E.XY"}));
  EXPECT_EQ(names("c:\\spool\\a1.x"), (V{"A1.X"}));  // a plain name is one file
  EXPECT_EQ(names("c:\\nodir\\*.x"), V{});
  EXPECT_EQ(names("e:\\*.x"), V{});
}

TEST_F(DosCommands, DirWritesTheFixedLayout) {
  tmp.write("spool/b1.x", "12345");
  tmp.write("spool/A1.X", std::string(1234567, 'a'));
  tmp.write("spool/ABCDEFGH.X", "");
  tmp.write("spool/Z9.D", "not listed");
  tmp.write("spool/toolongname.x", "not listed");
  tmp.setTime("spool/b1.x", 2026, 12, 22, 14, 5);
  tmp.setTime("spool/A1.X", 1999, 1, 2, 0, 7);
  tmp.setTime("spool/ABCDEFGH.X", 2000, 10, 31, 12, 59);
  ASSERT_TRUE(dos.dir("c:\\spool\\*.x", "c:\\spool\\x1files.txt", now));
  EXPECT_EQ(tmp.read("spool/x1files.txt"),
            " Volume in drive C has no label\r\n"
            " Directory of C:\\SPOOL\r\n"
            "\r\n"
            "A1       X     1234567 01-02-99  12:07a\r\n"
            "ABCDEFGH X           0 10-31-00  12:59p\r\n"
            "B1       X           5 12-22-26  02:05p\r\n"
            "        3 file(s)   1234572 bytes\r\n");
}

TEST_F(DosCommands, DirWithoutMatchSaysFileNotFound) {
  tmp.write("spool/a1.d", "d");
  ASSERT_TRUE(dos.dir("c:\\spool\\*.x", "c:\\spool\\x1files.txt", now));
  EXPECT_EQ(tmp.read("spool/x1files.txt"),
            " Volume in drive C has no label\r\n"
            " Directory of C:\\SPOOL\r\n"
            "\r\n"
            "File not found\r\n");
  // A missing folder lists nothing, and says it failed.
  EXPECT_FALSE(dos.dir("c:\\nodir\\*.x", "c:\\spool\\x1files.txt", now));
  EXPECT_EQ(tmp.read("spool/x1files.txt"),
            " Volume in drive C has no label\r\n"
            " Directory of C:\\NODIR\r\n"
            "\r\n"
            "File not found\r\n");
}

TEST_F(DosCommands, DirListingPutsTheExtensionInColumnTen) {
  // What the listing's reader relies on: only file lines have the extension
  // letter in column 10, and the base name fills columns 1 to 8.
  for (const char* n : {"X", "ABCDEFGH.X", "Q.X", "QQ.D", "X.XX"})
    tmp.write(std::string("spool/") + n, "1");
  ASSERT_TRUE(dos.dir("c:\\spool\\*.?", "c:\\spool\\d1files.txt", now));
  std::vector<std::string> xNames;
  std::istringstream in(tmp.read("spool/d1files.txt"));
  std::string line;
  while (std::getline(in, line)) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r');
    line.pop_back();
    if (line.size() >= 10 && (line[9] == 'X' || line[9] == 'x')) {
      std::string base = line.substr(0, 8);
      xNames.push_back(base.substr(0, base.find(' ')));
    }
  }
  EXPECT_EQ(xNames, (std::vector<std::string>{"ABCDEFGH", "Q"}));
}

TEST_F(DosCommands, CopyReplacesTheSameNameInAnyCaseAndLeavesNoTemporaryFile) {
  const std::string body = std::string("line 1\r\nline 2\n\0\x1a\xff end", 22);
  tmp.write("spool/a1.d", body);
  tmp.write("spool/A1.X", "x file");
  tmp.write("spool/long_name.d", "not copied");
  tmp.write("work/A1.D", "stale copy");
  tmp.write("work/a1.x", "stale x");
  tmp.setTime("spool/a1.d", 2020, 5, 6, 7, 8);
  EXPECT_TRUE(dos.copy("c:\\spool\\*.d", "c:\\work"));
  EXPECT_TRUE(dos.copy("c:\\spool\\*.x", "c:\\WORK"));
  EXPECT_EQ(tmp.names("work"), (std::vector<std::string>{"A1.X", "a1.d"}));
  EXPECT_EQ(tmp.read("work/a1.d"), body);
  EXPECT_EQ(tmp.read("work/A1.X"), "x file");
  EXPECT_EQ(tmp.mtime("work/a1.d").tv_sec, tmp.mtime("spool/a1.d").tv_sec);
  EXPECT_EQ(tmp.read("spool/a1.d"), body);  // the source stays

  // A plain file name, into a folder written in another case.
  tmp.mkdir("SAVE");
  EXPECT_TRUE(dos.copy("c:\\spool\\A1.D", "c:\\save"));
  EXPECT_EQ(tmp.names("SAVE"), (std::vector<std::string>{"a1.d"}));
}

TEST_F(DosCommands, CopyReportsWhatFailed) {
  tmp.write("spool/a1.d", "d");
  EXPECT_FALSE(dos.copy("c:\\spool\\*.d", "c:\\nodir"));
  EXPECT_FALSE(dos.copy("c:\\spool\\*.d", "c:\\spool\\a1.d"));  // the target is no folder
  EXPECT_FALSE(dos.copy("c:\\spool\\zz.d", "c:\\work"));        // a named file that is not there
  EXPECT_TRUE(dos.copy("c:\\spool\\*.x", "c:\\work"));          // no match: nothing to do
  EXPECT_TRUE(dos.copy("c:\\spool\\*.d", "c:\\spool"));         // onto itself: already there
  EXPECT_EQ(tmp.names("spool"), (std::vector<std::string>{"a1.d"}));
  EXPECT_EQ(tmp.read("spool/a1.d"), "d");
  EXPECT_EQ(tmp.names("work"), std::vector<std::string>{});
}

TEST_F(DosCommands, DelRemovesVisibleMatchesOnly) {
  for (const char* n : {"a1.d", "A2.D", "a1.x", "toolongname.d", ".hidden.d", "junk.txt"})
    tmp.write(std::string("spool/") + n, "1");
  tmp.mkdir("spool/SUB.D");
  EXPECT_TRUE(dos.del("c:\\spool\\*.d"));
  EXPECT_EQ(tmp.names("spool"),
            (std::vector<std::string>{".hidden.d", "SUB.D", "a1.x", "junk.txt", "toolongname.d"}));
  EXPECT_TRUE(dos.del("c:\\SPOOL\\JUNK.TXT"));
  EXPECT_TRUE(dos.del("c:\\spool\\junk.txt"));  // nothing left to remove
  EXPECT_TRUE(dos.del("c:\\spool\\*.?"));
  EXPECT_EQ(tmp.names("spool"), (std::vector<std::string>{".hidden.d", "SUB.D", "toolongname.d"}));
  EXPECT_TRUE(dos.del("c:\\nodir\\*.d"));
}

TEST_F(DosCommands, CopyReplacesAStaleCopyOfTheSameName) {
  tmp.write("spool/A1.D", "new\n");
  tmp.write("work/A1.D", "stale and longer\n");
  tmp.setTime("spool/A1.D", 2020, 5, 6, 7, 8);
  EXPECT_TRUE(dos.copy("c:\\spool\\*.d", "c:\\work"));
  EXPECT_EQ(tmp.read("work/A1.D"), "new\n");
  EXPECT_EQ(tmp.mtime("work/A1.D").tv_sec, tmp.mtime("spool/A1.D").tv_sec);
  EXPECT_EQ(tmp.names("work"), std::vector<std::string>{"A1.D"});
}

TEST_F(DosCommands, CopyWritesTheNamedJobsWithDosLineEnds) {
  tmp.write("spool/A1.D", "a\nb\r\nc\n");
  tmp.write("spool/a1.x", "U a\nC rmail b\n");
  tmp.write("spool/B2.D", "already\r\ndos\r\n");
  tmp.write("spool/C3.D", "not a job\n");
  for (const char* n : {"spool/A1.D", "spool/a1.x", "spool/B2.D", "spool/C3.D"})
    tmp.setTime(n, 2001, 2, 3, 4, 5);
  const std::set<std::string> jobs = {"A1", "B2"};
  EXPECT_TRUE(dos.copy("c:\\spool\\*.d", "c:\\work", jobs));
  EXPECT_TRUE(dos.copy("c:\\spool\\*.x", "c:\\work", jobs));
  EXPECT_EQ(tmp.read("work/A1.D"), "a\r\nb\r\nc\r\n");
  EXPECT_EQ(tmp.read("work/a1.x"), "U a\r\nC rmail b\r\n");
  EXPECT_EQ(tmp.read("work/B2.D"), "already\r\ndos\r\n");
  EXPECT_EQ(tmp.read("work/C3.D"), "not a job\n");
  // As the copy followed by unix2dos.com: a converted file is a new one, an
  // unchanged one keeps its date.
  const auto old = tmp.mtime("spool/A1.D").tv_sec;
  EXPECT_NE(tmp.mtime("work/A1.D").tv_sec, old);
  EXPECT_EQ(tmp.mtime("work/B2.D").tv_sec, old);
  EXPECT_EQ(tmp.mtime("work/C3.D").tv_sec, old);
  EXPECT_EQ(tmp.names("work"), (std::vector<std::string>{"A1.D", "B2.D", "C3.D", "a1.x"}));
  EXPECT_EQ(tmp.read("spool/A1.D"), "a\nb\r\nc\n");
}

// What linkOrCopy leaves: a link where nothing of the name stands, a copy
// over what does (in any letter case), and the same bytes, date and names
// as copy() either way.
TEST_F(DosCommands, LinkOrCopyLinksOnlyWhereNoNameStands) {
  struct stat st {};
  auto links = [&](const std::string& rel) {
    ::stat(tmp.path(rel).c_str(), &st);
    return st.st_nlink;
  };
  tmp.write("spool/A1.D", "a\nb\n");
  tmp.write("spool/B2.D", "new\n");
  tmp.write("spool/C3.D", "also new\n");
  tmp.write("save/b2.d", "an older job");  // the same DOS name, other case
  tmp.write("save/C3.D", "an older job");
  tmp.setTime("spool/A1.D", 2001, 2, 3, 4, 5);
  Dos::Placed placed;
  EXPECT_TRUE(dos.linkOrCopy("c:\\spool\\a1.d", "c:\\save", &placed));
  EXPECT_TRUE(placed.linked);
  EXPECT_EQ(placed.sourceSize, 4);
  EXPECT_EQ(links("save/A1.D"), 2u);
  EXPECT_TRUE(dos.linkOrCopy("c:\\spool\\B2.D", "c:\\save", &placed));
  EXPECT_FALSE(placed.linked);
  EXPECT_EQ(placed.sourceSize, 4);
  EXPECT_TRUE(dos.linkOrCopy("c:\\spool\\C3.D", "c:\\save", &placed));
  EXPECT_FALSE(placed.linked);
  EXPECT_EQ(tmp.names("save"), (std::vector<std::string>{"A1.D", "B2.D", "C3.D"}));
  EXPECT_EQ(tmp.read("save/A1.D"), "a\nb\n");
  EXPECT_EQ(tmp.read("save/B2.D"), "new\n");
  EXPECT_EQ(tmp.read("save/C3.D"), "also new\n");
  EXPECT_EQ(links("save/B2.D"), 1u);
  EXPECT_EQ(links("save/C3.D"), 1u);
  EXPECT_EQ(tmp.mtime("save/A1.D").tv_sec, tmp.mtime("spool/A1.D").tv_sec);
  EXPECT_FALSE(dos.linkOrCopy("c:\\spool\\zz.d", "c:\\save"));  // a named file that is not there
}

// A symbolic link in the spool may name any file outside the drive: no
// command follows it.  It is not listed, copied, linked, converted or
// deleted; matchNotRegular names it (and a folder of a job's name) so that
// the job can be left alone.  A link standing where a copy goes is
// replaced, never written through.  What the links name stays as it was.
TEST_F(DosCommands, NoCommandFollowsASymbolicLink) {
  tmp.write("outside.txt", "named\n");
  tmp.write("outside2.txt", "kept\n");
  tmp.mkdir("spool");
  tmp.mkdir("work");
  std::filesystem::create_symlink(tmp.path("outside.txt"), tmp.path("spool/A1.D"));
  std::filesystem::create_symlink(tmp.path("nowhere"), tmp.path("spool/B2.X"));
  tmp.mkdir("spool/C3.D");
  tmp.write("spool/D4.D", "mine\n");
  std::filesystem::create_symlink(tmp.path("outside2.txt"), tmp.path("work/D4.D"));

  EXPECT_EQ(dos.match("c:\\spool\\*.?").size(), 1u);
  EXPECT_EQ(dos.matchNotRegular("c:\\spool\\*.?"),
            (std::vector<std::string>{"A1.D", "B2.X", "C3.D"}));
  ASSERT_TRUE(dos.dir("c:\\spool\\*.d", "c:\\spool\\x1files.txt", now));
  EXPECT_EQ(tmp.read("spool/x1files.txt").find("A1"), std::string::npos);
  Dos::Placed placed;
  EXPECT_TRUE(dos.linkOrCopy("c:\\spool\\*.d", "c:\\work", &placed));
  EXPECT_TRUE(dos.copy("c:\\spool\\*.d", "c:\\work"));
  EXPECT_FALSE(dos.copy("c:\\spool\\a1.d", "c:\\work"));
  EXPECT_FALSE(std::filesystem::exists(tmp.path("work/A1.D")));
  EXPECT_FALSE(std::filesystem::is_symlink(tmp.path("work/D4.D")));
  EXPECT_EQ(tmp.read("work/D4.D"), "mine\n");
  EXPECT_FALSE(dos.unix2dos("c:\\spool\\a1.d"));
  EXPECT_TRUE(dos.del("c:\\spool\\*.d"));
  EXPECT_TRUE(std::filesystem::is_symlink(tmp.path("spool/A1.D")));
  EXPECT_EQ(tmp.read("outside.txt"), "named\n");
  EXPECT_EQ(tmp.read("outside2.txt"), "kept\n");
}

// Linked work copies keep the source's line ends: unix2dos leaves them (every
// reader reads the same lines), and the spool file is never rewritten.  A
// copy that had to be written carries CR LF at once, as copy() writes it.
TEST_F(DosCommands, LinkedWorkCopiesReadAsTheirDosForm) {
  tmp.write("spool/A1.D", "a\nb\r\nc\rd\n");
  tmp.write("spool/B2.D", "b\n");
  tmp.write("work/b2.d", "stale");
  const std::set<std::string> jobs = {"A1", "B2"};
  EXPECT_TRUE(dos.linkOrCopy("c:\\spool\\*.d", "c:\\work", nullptr, &jobs));
  EXPECT_TRUE(dos.unix2dos("c:\\work\\A1.d"));
  EXPECT_EQ(tmp.read("work/A1.D"), "a\nb\r\nc\rd\n");
  EXPECT_EQ(tmp.read("spool/A1.D"), "a\nb\r\nc\rd\n");
  EXPECT_EQ(tmp.read("work/B2.D"), "b\r\n");
  std::vector<std::string> linked, dosForm;
  std::string line;
  for (auto r = dos.openRead("c:\\work\\a1.d"); r && r->next(line);) linked.push_back(line);
  tmp.write("conv/A1.D", "a\r\nb\r\nc\rd\r\n");
  for (auto r = dos.openRead("c:\\conv\\a1.d"); r && r->next(line);) dosForm.push_back(line);
  EXPECT_EQ(linked, dosForm);
  // Once the copy is deleted, a file written under its name is converted again.
  EXPECT_TRUE(dos.del("c:\\work\\a1.d"));
  tmp.write("work/A1.D", "x\n");
  EXPECT_TRUE(dos.unix2dos("c:\\work\\a1.d"));
  EXPECT_EQ(tmp.read("work/A1.D"), "x\r\n");
}

// The work copies of a run, with no file of their own.  Each reads as the
// spool file it was made of, in any letter case, as that file was when it
// was matched: once read, still after the spool name went; never read, not
// at all once another file stands under the spool name (the copy is
// missing, as one that could not be made).  unix2dos leaves it, del takes
// it away, and the work folder holds nothing.  Where a file of the name
// stands in the work folder, a copy is written over it as before.
TEST_F(DosCommands, WorkCopiesReadAsTheSpoolFileWithoutAFile) {
  tmp.write("spool/A1.D", "a\nb\r\n");
  tmp.write("spool/A1.X", "x\n");
  tmp.write("spool/B2.D", "first\n");
  tmp.write("spool/C3.D", "c\n");
  tmp.write("work/c3.d", "stale");
  const std::set<std::string> jobs = {"A1", "B2", "C3"};
  ASSERT_TRUE(dos.workCopies("c:\\spool\\*.d", "c:\\work", &jobs));
  ASSERT_TRUE(dos.workCopies("c:\\spool\\*.x", "c:\\work", &jobs));
  EXPECT_EQ(tmp.names("work"), (std::vector<std::string>{"C3.D"}));
  EXPECT_EQ(tmp.read("work/C3.D"), "c\r\n");
  auto lines = [&](const char* path) {
    std::vector<std::string> v;
    std::string line;
    auto r = dos.openRead(path);
    if (!r) return std::vector<std::string>{"(missing)"};
    while (r->next(line)) v.push_back(line);
    return v;
  };
  using V = std::vector<std::string>;
  EXPECT_TRUE(dos.exists("c:\\work\\a1.d"));
  EXPECT_TRUE(dos.unix2dos("c:\\work\\A1.D"));
  EXPECT_EQ(tmp.read("spool/A1.D"), "a\nb\r\n");  // never rewritten
  // Two readers at once each read the whole file.
  auto one = dos.openRead("c:\\work\\A1.d");
  ASSERT_TRUE(one);
  std::string line;
  ASSERT_TRUE(one->next(line));
  EXPECT_EQ(lines("c:\\work\\a1.D"), (V{"a", "b"}));
  ASSERT_TRUE(one->next(line));
  EXPECT_EQ(line, "b");
  // Read once, the copy outlives the spool name, as a link would: a small
  // file kept whole, a large one held open.
  EXPECT_TRUE(dos.del("c:\\spool\\A1.D"));
  EXPECT_EQ(lines("c:\\work\\a1.d"), (V{"a", "b"}));
  const std::string big(300 * 1024, 'x');
  tmp.write("spool/D4.D", big + "\nend\n");
  ASSERT_TRUE(dos.workCopies("c:\\spool\\D4.D", "c:\\work"));
  EXPECT_EQ(lines("c:\\work\\d4.d"), (V{big, "end"}));
  EXPECT_TRUE(dos.del("c:\\spool\\D4.D"));
  auto twice = dos.openRead("c:\\work\\D4.D");
  auto again = dos.openRead("c:\\work\\D4.D");
  ASSERT_TRUE(twice && again);
  ASSERT_TRUE(twice->next(line));
  EXPECT_EQ(line.size(), big.size());
  EXPECT_EQ(lines("c:\\work\\d4.d"), (V{big, "end"}));
  ASSERT_TRUE(again->next(line));
  ASSERT_TRUE(again->next(line));
  EXPECT_EQ(line, "end");
  ASSERT_TRUE(twice->next(line));
  EXPECT_EQ(line, "end");
  // Another file under the spool name before the first read: missing.
  tmp.write("spool/B2.D.new", "second\n");
  std::filesystem::rename(tmp.path("spool/B2.D.new"), tmp.path("spool/B2.D"));
  EXPECT_EQ(lines("c:\\work\\b2.d"), (V{"(missing)"}));
  EXPECT_EQ(lines("c:\\work\\a1.x"), (V{"x"}));
  // del takes them away, one by one or by a pattern; the spool keeps its files.
  EXPECT_TRUE(dos.del("c:\\work\\a1.d"));
  EXPECT_FALSE(dos.exists("c:\\work\\a1.d"));
  EXPECT_EQ(lines("c:\\work\\a1.d"), (V{"(missing)"}));
  EXPECT_TRUE(dos.del("c:\\WORK\\*.X"));
  EXPECT_FALSE(dos.exists("c:\\work\\a1.x"));
  EXPECT_TRUE(dos.del("c:\\work\\*.d"));
  for (const char* p : {"c:\\work\\a1.x", "c:\\work\\b2.d", "c:\\work\\c3.d"})
    EXPECT_FALSE(dos.exists(p)) << p;
  EXPECT_TRUE(tmp.names("work").empty());
  EXPECT_EQ(tmp.read("spool/A1.X"), "x\n");
  EXPECT_EQ(tmp.read("spool/B2.D"), "second\n");
}

TEST_F(DosCommands, UnshareGivesALinkedFileDataOfItsOwn) {
  tmp.write("spool/A1.D", "the job\n");
  tmp.setTime("spool/A1.D", 2001, 2, 3, 4, 5);
  tmp.mkdir("save");
  ASSERT_EQ(::link(tmp.path("spool/A1.D").c_str(), tmp.path("save/A1.D").c_str()), 0);
  const auto when = tmp.mtime("spool/A1.D").tv_sec;
  EXPECT_TRUE(dos.unshare("c:\\save\\a1.d"));
  tmp.write("spool/A1.D", "changed later\n");
  EXPECT_EQ(tmp.read("save/A1.D"), "the job\n");
  EXPECT_EQ(tmp.mtime("save/A1.D").tv_sec, when);
  EXPECT_EQ(tmp.names("save"), std::vector<std::string>{"A1.D"});
  EXPECT_TRUE(dos.unshare("c:\\save\\a1.d"));  // one name: nothing to do
  EXPECT_FALSE(dos.unshare("c:\\save\\zz.d"));
}

TEST_F(DosCommands, DayWritesTheWeekdayIntoTheCurrentFolder) {
  const std::vector<std::string> names = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  tmp.write("DAY.TXT", "old\r\n");
  for (int wd = 0; wd < 7; ++wd) {
    now.weekday = wd;
    EXPECT_TRUE(dos.day(now));
    EXPECT_EQ(tmp.read("DAY.TXT"), names[wd] + "\r\n");
  }
  EXPECT_FALSE(tmp.exists("day.txt"));
}

}  // namespace
}  // namespace kelvar
