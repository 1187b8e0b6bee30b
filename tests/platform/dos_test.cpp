// Path resolution, visibility, opening files and asking about them.
#include "platform/dos.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "platform/host_file.h"
#include "support/temp_dir.h"

namespace kelvar {
namespace {

using testing::TempDir;

// A site with a mapped drive c: (the temp folder) and d: (one folder in it).
class DosPaths : public ::testing::Test {
 protected:
  DosPaths() : dos({{'c', tmp.path("")}, {'D', tmp.path("other")}}, tmp.path("cur")) {
    tmp.write("SPOOL/A1.X", "x");
    tmp.write("SPOOL/Mixed.D", "d");
    tmp.write("both/abc.txt", "lower");
    tmp.write("both/ABC.TXT", "upper");
    tmp.write("both/Abc.Txt", "mixed");
    tmp.write("file.txt", "plain file");
    tmp.write("other/o.txt", "o");
    tmp.write("cur/spam.cfg", "");
  }
  TempDir tmp;
  Dos dos;
};

TEST_F(DosPaths, ResolvesDrivesCaseAndDots) {
  struct Case {
    const char* dosPath;
    std::optional<std::string> host;  // relative to the temp folder
  };
  const std::vector<Case> cases = {
      {"c:\\spool\\a1.x", "SPOOL/A1.X"},
      {"C:/SPOOL/A1.X", "SPOOL/A1.X"},
      {"c:\\Spool/mixed.d", "SPOOL/Mixed.D"},
      {"c:\\spool\\new.txt", "SPOOL/new.txt"},  // a new file keeps its name as written
      {"c:\\spool\\NEW.TXT", "SPOOL/NEW.TXT"},
      {"c:\\.\\spool\\.\\a1.x", "SPOOL/A1.X"},
      {"c:\\spool\\..\\file.txt", "file.txt"},
      {"c:\\..\\..\\..\\file.txt", "file.txt"},      // ".." stops at the drive's folder
      {"c:\\nodir\\..\\spool\\a1.x", "SPOOL/A1.X"},  // settled on the text first
      {"c:\\both\\abc.txt", "both/abc.txt"},         // exact name first
      {"c:\\both\\ABC.TXT", "both/ABC.TXT"},
      {"c:\\both\\aBC.txt", "both/ABC.TXT"},  // else first match in byte order
      {"c:\\spool\\", "SPOOL"},
      {"c:", ""},
      {"c:\\", ""},
      {"d:\\o.txt", "other/o.txt"},
      {"D:\\..\\file.txt", "other/file.txt"},  // never above d:'s own folder
      {"spam.cfg", "cur/spam.cfg"},            // no drive: the current folder
      {"SPAM.CFG", "cur/spam.cfg"},
      {"c:\\nodir\\x.txt", std::nullopt},     // a folder on the way is missing
      {"c:\\file.txt\\x.txt", std::nullopt},  // a "folder" that is a regular file
      {"c:\\file.txt\\", "file.txt"},
      {"e:\\x.txt", std::nullopt},  // unmapped drive
      {"1:\\x.txt", std::nullopt},
      {"\\:x.txt", std::nullopt},  // the colon makes the backslash a drive letter, and no valid one
      {"c:file.txt", "file.txt"},   // a drive and a name, no separator
      {"c:\\spool\\..", ""},
      {"c:\\SPOOL\\.", "SPOOL"},
      {"c:\\spool\\..\\spool\\a1.x", "SPOOL/A1.X"},
  };
  auto trimmed = [](std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
  };
  for (const auto& c : cases) {
    auto got = dos.resolve(c.dosPath);
    if (got) got = trimmed(*got);
    std::optional<std::string> want;
    if (c.host) want = trimmed(tmp.path(*c.host));
    EXPECT_EQ(got, want) << c.dosPath;
  }
}

TEST_F(DosPaths, RefusesAPathHoldingANulByte) {
  EXPECT_EQ(dos.resolve(std::string_view("c:\\file.txt\0\\x", 15)), std::nullopt);
}

TEST(DosDrives, UnmappedCIsTheHostRootAndOtherLettersDoNotExist) {
  Dos dos;
  EXPECT_EQ(dos.resolve("c:\\"), std::optional<std::string>("/"));
  EXPECT_TRUE(dos.isDirectory("C:\\TMP") || !std::filesystem::exists("/tmp"));
  EXPECT_EQ(dos.resolve("d:\\x"), std::nullopt);
  EXPECT_FALSE(dos.exists("d:\\"));
}

TEST_F(DosPaths, SeesFilesThatOthersCreateAndRemove) {
  // The lookup index must follow the folder at once, without any waiting.
  EXPECT_EQ(dos.resolve("c:\\spool\\late.txt"), tmp.path("SPOOL/late.txt"));
  tmp.write("SPOOL/LATE.TXT", "1");
  EXPECT_EQ(dos.resolve("c:\\spool\\late.txt"), tmp.path("SPOOL/LATE.TXT"));
  tmp.write("SPOOL/Late.txt", "2");
  EXPECT_EQ(dos.resolve("c:\\spool\\late.txt"), tmp.path("SPOOL/LATE.TXT"));
  std::filesystem::remove(tmp.path("SPOOL/LATE.TXT"));
  EXPECT_EQ(dos.resolve("c:\\spool\\late.txt"), tmp.path("SPOOL/Late.txt"));
  std::filesystem::rename(tmp.path("SPOOL/Late.txt"), tmp.path("SPOOL/LATE.txt"));
  EXPECT_EQ(dos.resolve("c:\\spool\\late.txt"), tmp.path("SPOOL/LATE.txt"));
  std::filesystem::remove(tmp.path("SPOOL/LATE.txt"));
  EXPECT_EQ(dos.resolve("c:\\spool\\late.txt"), tmp.path("SPOOL/late.txt"));

  // The name as written, made by someone else once the index knew only
  // another case of it, is found as written.
  for (const char* spool : {"c:\\spool\\", "c:\\SPOOL\\"}) {
    tmp.write("SPOOL/LATE.TXT", "3");
    EXPECT_EQ(dos.resolve(std::string(spool) + "late.txt"), tmp.path("SPOOL/LATE.TXT"));
    tmp.write("SPOOL/late.txt", "4");
    EXPECT_EQ(dos.resolve(std::string(spool) + "late.txt"), tmp.path("SPOOL/late.txt"));
    EXPECT_EQ(dos.resolve(std::string(spool) + "LATE.TXT"), tmp.path("SPOOL/LATE.TXT"));
    std::filesystem::remove(tmp.path("SPOOL/late.txt"));
    EXPECT_EQ(dos.resolve(std::string(spool) + "late.txt"), tmp.path("SPOOL/LATE.TXT"));
  }
  std::filesystem::remove(tmp.path("SPOOL/late.txt"));
  std::filesystem::remove(tmp.path("SPOOL/LATE.TXT"));

  // The folder replaced by another of the same name.
  std::filesystem::rename(tmp.path("SPOOL"), tmp.path("old"));
  tmp.write("SPOOL/B2.X", "b");
  EXPECT_EQ(dos.resolve("c:\\spool\\a1.x"), tmp.path("SPOOL/a1.x"));
  EXPECT_EQ(dos.resolve("c:\\spool\\b2.x"), tmp.path("SPOOL/B2.X"));
  EXPECT_FALSE(dos.exists("c:\\spool\\a1.x"));

  // A copy of the Dos sees the same.
  Dos copy = dos;
  EXPECT_EQ(copy.resolve("c:\\spool\\b2.x"), tmp.path("SPOOL/B2.X"));
}

TEST_F(DosPaths, LookingOncePerJobSeesItsOwnChangesAtOnceAndOthersAtTheNextJob) {
  dos.lookOncePerJob(true);
  EXPECT_EQ(dos.resolve("c:\\spool\\a1.x"), tmp.path("SPOOL/A1.X"));
  // What this process does is seen at the next look.
  tmp.mkdir("save");
  hostfile::noteChange();  // a new job
  ASSERT_TRUE(dos.copy("c:\\spool\\a1.x", "c:\\save"));
  EXPECT_EQ(dos.resolve("c:\\save\\a1.x"), tmp.path("save/A1.X"));
  ASSERT_TRUE(dos.linkOrCopy("c:\\spool\\mixed.d", "c:\\save"));
  EXPECT_EQ(dos.resolve("c:\\save\\MIXED.D"), tmp.path("save/Mixed.D"));
  ASSERT_TRUE(dos.del("c:\\save\\a1.x"));
  EXPECT_FALSE(dos.exists("c:\\save\\a1.x"));
  ASSERT_TRUE(dos.removeNamed("c:\\save\\mixed.d"));
  EXPECT_FALSE(dos.exists("c:\\save\\mixed.d"));
  {
    auto w = dos.openWrite("c:\\save\\New.Txt", WriteMode::Create);
    ASSERT_TRUE(w->close());
  }
  EXPECT_EQ(dos.resolve("c:\\save\\new.txt"), tmp.path("save/New.Txt"));

  // What another process does is seen once the next job begins.
  tmp.write("save/OTHER.TXT", "o");
  hostfile::noteChange();
  EXPECT_EQ(dos.resolve("c:\\save\\other.txt"), tmp.path("save/OTHER.TXT"));
  std::filesystem::remove(tmp.path("save/OTHER.TXT"));
  hostfile::noteChange();
  EXPECT_EQ(dos.resolve("c:\\save\\other.txt"), tmp.path("save/other.txt"));

  // Back to a look at every lookup.
  dos.lookOncePerJob(false);
  tmp.write("save/LATE.TXT", "l");
  EXPECT_EQ(dos.resolve("c:\\save\\late.txt"), tmp.path("save/LATE.TXT"));
}

// The run's folders keep each name's stat in their index.  Every change
// another program makes to a name, or to the file under it through any of
// its names in those folders, is seen at the next look (here every lookup
// looks), as a stat made then would see it.
TEST_F(DosPaths, KeptStatsFollowEveryChangeOfTheFileOrItsName) {
  tmp.mkdir("work");
  dos.keepStats({"c:\\SPOOL", "c:\\work"});
  auto size = [&](const char* p) { return dos.fileSize(p); };
  ASSERT_EQ(dos.match("c:\\SPOOL\\*.*").size(), 2u);  // the listing takes the stats
  EXPECT_EQ(size("c:\\SPOOL\\a1.x"), 1);
  ASSERT_TRUE(dos.linkOrCopy("c:\\SPOOL\\a1.x", "c:\\work"));
  EXPECT_EQ(size("c:\\work\\a1.x"), 1);

  const std::string a1 = tmp.path("SPOOL/A1.X");
  auto mtime = [&](const char* p) { return dos.stamp(p) ? dos.stamp(p)->mtimeNs : -1; };
  struct Step {
    const char* what;
    std::function<void()> change;
    std::optional<long long> spoolSize, workSize;
    bool regular = true;
  };
  const std::vector<Step> steps = {
      {"written in place", [&] { tmp.write("SPOOL/A1.X", "xyz"); }, 3, 3},
      {"written through its work name", [&] { tmp.write("work/A1.X", "12345"); }, 5, 5},
      {"its time set back",
       [&] {
         struct timespec t[2] = {{1000, 0}, {1000, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, a1.c_str(), t, AT_SYMLINK_NOFOLLOW), 0);
       },
       5, 5},
      {"another file renamed over it",
       [&] {
         tmp.write("SPOOL/NEW.TMP", "renamed");
         std::filesystem::rename(tmp.path("SPOOL/NEW.TMP"), a1);
       },
       7, 5},
      {"a link in its place",
       [&] {
         std::filesystem::remove(a1);
         std::filesystem::create_symlink(tmp.path("file.txt"), a1);
       },
       std::nullopt, 5, false},
      {"a folder in its place",
       [&] {
         std::filesystem::remove(a1);
         std::filesystem::create_directory(a1);
       },
       std::nullopt, 5, false},
      {"gone", [&] { std::filesystem::remove(a1); }, std::nullopt, 5, false},
      {"made anew", [&] { tmp.write("SPOOL/A1.X", "anew"); }, 4, 5},
  };
  for (const Step& s : steps) {
    s.change();
    EXPECT_EQ(size("c:\\SPOOL\\a1.x"), s.spoolSize) << s.what;
    EXPECT_EQ(size("c:\\work\\A1.X"), s.workSize) << s.what;
    EXPECT_EQ(dos.match("c:\\SPOOL\\A1.*").size(), s.regular ? 1u : 0u) << s.what;
    if (std::string(s.what) == "its time set back") {
      EXPECT_EQ(mtime("c:\\SPOOL\\a1.x"), 1000000000000LL);
      EXPECT_EQ(mtime("c:\\work\\a1.x"), 1000000000000LL);
    }
  }
  EXPECT_TRUE(dos.exists("c:\\SPOOL\\a1.x"));
  ASSERT_TRUE(dos.del("c:\\work\\a1.x"));
  EXPECT_FALSE(dos.exists("c:\\work\\a1.x"));
  EXPECT_FALSE(tmp.exists("work/A1.X"));

  // Looking once per job: what others changed is seen once the next job
  // begins.
  dos.lookOncePerJob(true);
  EXPECT_EQ(size("c:\\SPOOL\\mixed.d"), 1);
  tmp.write("SPOOL/Mixed.D", "grown");
  hostfile::noteChange();  // a new job
  EXPECT_EQ(size("c:\\SPOOL\\mixed.d"), 5);
  std::filesystem::create_symlink(tmp.path("file.txt"), tmp.path("SPOOL/LATE.D"));
  hostfile::noteChange();
  EXPECT_EQ(dos.matchNotRegular("c:\\SPOOL\\*.d"), (std::vector<std::string>{"LATE.D"}));
  EXPECT_EQ(size("c:\\SPOOL\\late.d"), std::nullopt);
  dos.lookOncePerJob(false);
}

// A job's file saved by a link is linked as what stands under its name at
// that moment, even where the index reads its queue once per job: a link
// put in its place since the job began is not linked into save.
TEST_F(DosPaths, ASaveLinksOnlyWhatStandsThereNow) {
  tmp.mkdir("save");
  dos.keepStats({"c:\\SPOOL", "c:\\save"});
  dos.lookOncePerJob(true);
  ASSERT_EQ(dos.match("c:\\SPOOL\\*.*").size(), 2u);  // the listing
  ASSERT_EQ(dos.match("c:\\save\\*.*").size(), 0u);
  hostfile::noteChange();  // a new job
  ASSERT_EQ(dos.fileSize("c:\\SPOOL\\a1.x"), 1);
  std::filesystem::remove(tmp.path("SPOOL/A1.X"));
  std::filesystem::create_symlink(tmp.path("file.txt"), tmp.path("SPOOL/A1.X"));
  Dos::Placed placed;
  EXPECT_FALSE(dos.linkOrCopy("c:\\SPOOL\\a1.x", "c:\\save", &placed));
  EXPECT_FALSE(placed.linked);
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path("save")));
  dos.lookOncePerJob(false);
}

TEST_F(DosPaths, OpenReadTellsMissingFromUnusable) {
  struct Case {
    const char* dosPath;
    OpenStatus status;
  };
  const std::vector<Case> cases = {
      {"c:\\spool\\a1.x", OpenStatus::Ok},          {"C:\\SPOOL\\mixed.d", OpenStatus::Ok},
      {"c:\\spool\\none.x", OpenStatus::NotFound},  {"c:\\nodir\\a1.x", OpenStatus::NotFound},
      {"c:\\file.txt\\a1.x", OpenStatus::NotFound}, {"e:\\a1.x", OpenStatus::NotFound},
      {"c:\\spool", OpenStatus::OtherError},  // a folder where the file should be
  };
  for (const auto& c : cases) {
    OpenStatus st = OpenStatus::Ok;
    auto r = dos.openRead(c.dosPath, &st);
    EXPECT_EQ(st, c.status) << c.dosPath;
    EXPECT_EQ(r != nullptr, c.status == OpenStatus::Ok) << c.dosPath;
  }
  std::string line;
  auto r = dos.openRead("c:\\spool\\A1.x");
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->next(line));
  EXPECT_EQ(line, "x");
}

// A file read in the folders is read as itself: a symbolic link in its
// place (to a file outside, or to nothing) is not followed, nor counted as a
// file that is missing.  The operator's .cfg files in the current folder may
// be links to shared copies.
TEST_F(DosPaths, OpenReadFollowsNoLinkButTheOperatorsCfgFiles) {
  tmp.write("secret", "outside\n");
  std::filesystem::create_symlink(tmp.path("secret"), tmp.path("SPOOL/L1.D"));
  std::filesystem::create_symlink(tmp.path("nothing"), tmp.path("SPOOL/L2.D"));
  std::filesystem::create_symlink(tmp.path("secret"), tmp.path("cur/day.txt"));
  std::filesystem::create_symlink(tmp.path("secret"), tmp.path("cur/accept.cfg"));
  for (const char* path : {"c:\\spool\\l1.d", "c:\\spool\\L2.D", "day.txt"}) {
    OpenStatus st = OpenStatus::Ok;
    EXPECT_FALSE(dos.openRead(path, &st)) << path;
    EXPECT_EQ(st, OpenStatus::OtherError) << path;
    EXPECT_TRUE(dos.exists(path)) << path;
    EXPECT_EQ(dos.fileSize(path), std::nullopt) << path;
  }
  std::string line;
  auto r = dos.openRead("accept.cfg");
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->next(line));
  EXPECT_EQ(line, "outside");
}

TEST_F(DosPaths, OpenWriteReplacesTheExistingNameInAnyCase) {
  tmp.write("SPOOL/JUNK.TXT", "old content\r\n");
  OpenStatus st = OpenStatus::NotFound;
  auto w = dos.openWrite("c:\\spool\\junk.txt", WriteMode::Create, &st);
  EXPECT_EQ(st, OpenStatus::Ok);
  w->line("new");
  EXPECT_TRUE(w->close());
  EXPECT_EQ(tmp.read("SPOOL/JUNK.TXT"), "new\r\n");
  EXPECT_FALSE(tmp.exists("SPOOL/junk.txt"));

  // A new file gets the name as written.
  dos.openWrite("c:\\spool\\Fresh.Txt", WriteMode::Append)->line("a");
  EXPECT_EQ(tmp.read("SPOOL/Fresh.Txt"), "a\r\n");
}

// A log appended to line by line stays open between its lines, but every
// line goes to the file the name stands for when it is written: the file
// replaced, removed, grown by another writer (without a line end) or
// replaced by a link, the line lands as it would through a fresh open.
TEST_F(DosPaths, AppendsKeptOpenFollowTheNameNotTheOldFile) {
  auto append = [&](const char* text) {
    auto w = dos.openWrite("c:\\spool\\run.log", WriteMode::Append);
    w->line(text);
    return w->close();
  };
  EXPECT_TRUE(append("one"));
  EXPECT_TRUE(append("two"));
  EXPECT_EQ(tmp.read("SPOOL/run.log"), "one\r\ntwo\r\n");

  // Another writer's bytes without a line end: ours start on a line of their own.
  tmp.write("SPOOL/run.log", tmp.read("SPOOL/run.log") + "other");
  EXPECT_TRUE(append("three"));
  EXPECT_EQ(tmp.read("SPOOL/run.log"), "one\r\ntwo\r\nother\r\nthree\r\n");

  // Replaced by another file: the new one gets the line, the old one keeps its lines.
  tmp.write("SPOOL/new.log", "fresh\r\n");
  std::filesystem::rename(tmp.path("SPOOL/new.log"), tmp.path("SPOOL/run.log"));
  EXPECT_TRUE(append("four"));
  EXPECT_EQ(tmp.read("SPOOL/run.log"), "fresh\r\nfour\r\n");

  // Removed: made anew.
  std::filesystem::remove(tmp.path("SPOOL/run.log"));
  EXPECT_TRUE(append("five"));
  EXPECT_EQ(tmp.read("SPOOL/run.log"), "five\r\n");

  // A link in its place is not written through.
  tmp.write("outside.txt", "keep\n");
  std::filesystem::remove(tmp.path("SPOOL/run.log"));
  std::filesystem::create_symlink(tmp.path("outside.txt"), tmp.path("SPOOL/run.log"));
  EXPECT_FALSE(append("six"));
  EXPECT_EQ(tmp.read("outside.txt"), "keep\n");

  // Cut short by someone else: the next line follows what is left.
  std::filesystem::remove(tmp.path("SPOOL/run.log"));
  EXPECT_TRUE(append("seven"));
  EXPECT_TRUE(append("eight"));
  std::filesystem::resize_file(tmp.path("SPOOL/run.log"), 3);
  EXPECT_TRUE(append("nine"));
  EXPECT_EQ(tmp.read("SPOOL/run.log"), "sev\r\nnine\r\n");
}

TEST_F(DosPaths, OpenWriteFailuresGiveAWriterThatWritesNowhere) {
  struct Case {
    const char* dosPath;
    OpenStatus status;
  };
  const std::vector<Case> cases = {
      {"c:\\nodir\\junk.txt", OpenStatus::NotFound},
      {"e:\\junk.txt", OpenStatus::NotFound},
      {"c:\\file.txt\\junk.txt", OpenStatus::NotFound},
      {"c:\\spool", OpenStatus::OtherError},
  };
  for (const auto& c : cases) {
    OpenStatus st = OpenStatus::Ok;
    auto w = dos.openWrite(c.dosPath, WriteMode::Create, &st);
    ASSERT_TRUE(w) << c.dosPath;
    EXPECT_EQ(st, c.status) << c.dosPath;
    EXPECT_FALSE(w->ok()) << c.dosPath;
    w->line("lost");
    EXPECT_FALSE(w->close()) << c.dosPath;
  }
  EXPECT_FALSE(tmp.exists("nodir"));
}

TEST_F(DosPaths, ExistsSizeAndDirectory) {
  EXPECT_TRUE(dos.exists("c:\\SPOOL\\a1.X"));
  EXPECT_TRUE(dos.exists("c:\\spool"));
  EXPECT_FALSE(dos.exists("c:\\spool\\zz.x"));
  EXPECT_EQ(dos.fileSize("c:\\file.txt"), 10);
  EXPECT_EQ(dos.fileSize("c:\\spool"), std::nullopt);
  EXPECT_EQ(dos.fileSize("c:\\spool\\zz.x"), std::nullopt);
  EXPECT_TRUE(dos.isDirectory("c:\\Spool"));
  EXPECT_TRUE(dos.isDirectory("c:"));
  EXPECT_FALSE(dos.isDirectory("c:\\file.txt"));
  EXPECT_FALSE(dos.isDirectory("e:\\"));
}

}  // namespace
}  // namespace kelvar
