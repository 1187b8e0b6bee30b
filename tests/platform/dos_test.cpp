// Path resolution, visibility, and the in-process dir, copy, del, line-end
// converters and day.
#include "platform/dos.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>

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

TEST(DosNames, OnlyValidEightThreeNamesAreVisible) {
  struct Case {
    std::string name;
    bool visible;
  };
  const std::vector<Case> cases = {
      {"A1.X", true},       {"a1.d", true},
      {"ABCDEFGH.X", true}, {"ABCDEFGH.TXT", true},
      {"README", true},     {"x1files.txt", true},
      {"1", true},          {"A-B_C~1.$$$", true},
      {"\x80\xff.d", true}, {"ABCDEFGHI.X", false},
      {"A.XXXX", false},    {"A.", false},
      {".X", false},        {".hidden", false},
      {"", false},          {"A B.X", false},
      {"A.B.C", false},     {"D.spoolfile", false},
      {"a*.x", false},      {"a?.x", false},
      {"a+b.x", false},     {"a,b.x", false},
      {"a:b", false},       {"a;b", false},
      {"a<b", false},       {"a=b", false},
      {"a>b", false},       {"a[b", false},
      {"a]b", false},       {"a\\b", false},
      {"a|b", false},       {"a\"b", false},
      {"a/b", false},       {"a\nb.x", false},
      {"a\rb", false},      {".kelvar-1-2.tmp", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Dos::isDosName(c.name), c.visible) << c.name;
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

// ---------------------------------------------------------------------------

class DosCommands : public ::testing::Test {
 protected:
  DosCommands() : dos({{'c', tmp.path("")}}, tmp.path("")) {
    tmp.mkdir("spool");
    tmp.mkdir("work");
  }
  TempDir tmp;
  Dos dos;
  DateTime now;
};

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

TEST_F(DosCommands, LineEndConvertersRewriteMixedEndings) {
  struct Case {
    std::string in, dos, unix;
  };
  const std::vector<Case> cases = {
      {"", "", ""},
      {"a\nb\n", "a\r\nb\r\n", "a\nb\n"},
      {"a\r\nb\r\n", "a\r\nb\r\n", "a\nb\n"},
      {"a\r\nb\nc", "a\r\nb\r\nc", "a\nb\nc"},
      {"a\rb\r", "a\rb\r", "a\rb\r"},  // a lone CR is left alone
      {"\n\n", "\r\n\r\n", "\n\n"},
      {"a\r\r\n", "a\r\r\n", "a\r\n"},
      {"a\n\r", "a\r\n\r", "a\n\r"},
      {std::string("\0\n\0", 3), std::string("\0\r\n\0", 4), std::string("\0\n\0", 3)},
  };
  for (const auto& c : cases) {
    tmp.write("work/a1.d", c.in);
    EXPECT_TRUE(dos.unix2dos("c:\\work\\A1.D"));
    EXPECT_EQ(tmp.read("work/a1.d"), c.dos) << "unix2dos of " << ::testing::PrintToString(c.in);
    tmp.write("work/a1.d", c.in);
    EXPECT_TRUE(dos.dos2unix("c:\\work\\A1.D"));
    EXPECT_EQ(tmp.read("work/a1.d"), c.unix) << "dos2unix of " << ::testing::PrintToString(c.in);
    EXPECT_EQ(tmp.names("work"), std::vector<std::string>{"a1.d"});
  }
  EXPECT_FALSE(dos.unix2dos("c:\\work\\zz.d"));
  EXPECT_FALSE(dos.dos2unix("c:\\work"));
  EXPECT_FALSE(dos.unix2dos("c:\\nodir\\a1.d"));
}

TEST_F(DosCommands, ConvertersHandleLineEndsAcrossReadChunks) {
  // CR LF pairs that straddle every power-of-two boundary a reader may use.
  std::string in, wantDos, wantUnix;
  for (std::size_t boundary = 1 << 12; boundary <= (1 << 18); boundary <<= 1) {
    while (in.size() < boundary - 1) {
      in += 'x';
      wantDos += 'x';
      wantUnix += 'x';
    }
    in += "\r\n";
    wantDos += "\r\n";
    wantUnix += "\n";
    in += "y\n";
    wantDos += "y\r\n";
    wantUnix += "y\n";
  }
  tmp.write("work/big.d", in);
  ASSERT_TRUE(dos.unix2dos("c:\\work\\big.d"));
  EXPECT_TRUE(tmp.read("work/big.d") == wantDos);
  ASSERT_TRUE(dos.dos2unix("c:\\work\\big.d"));
  EXPECT_TRUE(tmp.read("work/big.d") == wantUnix);
}

TEST_F(DosCommands, AConvertedFileIsLeftUntouched) {
  tmp.write("work/a1.x", "U a\r\nC rmail b\r\n");
  tmp.setTime("work/a1.x", 2001, 2, 3, 4, 5);
  const auto before = tmp.mtime("work/a1.x");
  EXPECT_TRUE(dos.unix2dos("c:\\work\\a1.x"));
  EXPECT_EQ(tmp.mtime("work/a1.x").tv_sec, before.tv_sec);
  tmp.write("work/a1.u", "U a\nC rmail b\n");
  tmp.setTime("work/a1.u", 2001, 2, 3, 4, 5);
  EXPECT_TRUE(dos.dos2unix("c:\\work\\a1.u"));
  EXPECT_EQ(tmp.mtime("work/a1.u").tv_sec, before.tv_sec);
  EXPECT_EQ(tmp.names("work"), (std::vector<std::string>{"a1.u", "a1.x"}));
}

// What the converters must give, a byte at a time.
std::string toDos(const std::string& in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\n' && (i == 0 || in[i - 1] != '\r')) out += '\r';
    out += in[i];
  }
  return out;
}
std::string toUnix(const std::string& in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i)
    if (!(in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n')) out += in[i];
  return out;
}

TEST_F(DosCommands, ConvertersFindTheirFirstChangeAnywhere) {
  // The first line end to change lies past a long stretch that needs none,
  // on and around every power-of-two boundary a reader may use; a CR at the
  // end of a stretch may pair with the LF after it.
  struct Case {
    std::string name, in;
  };
  std::vector<Case> cases;
  for (std::size_t boundary = 1 << 12; boundary <= (1 << 18); boundary <<= 1) {
    for (int d = -2; d <= 1; ++d) {
      const std::size_t at = boundary + d;
      std::string crlfLines;  // already CR LF up to `at`
      while (crlfLines.size() + 4 <= at) crlfLines += "ab\r\n";
      crlfLines.resize(at, 'c');
      const std::string lfLines = std::string(at, 'x');
      const std::string tag = std::to_string(boundary) + std::to_string(d);
      cases.push_back({"lf after crlf " + tag, crlfLines + "\nz\r\ny\n"});
      cases.push_back({"crlf after text " + tag, lfLines + "\r\nz\ny\r\n"});
      cases.push_back({"lone cr " + tag, lfLines + "\rq\r\n"});
      cases.push_back({"cr at the end " + tag, crlfLines + "\r"});
    }
  }
  for (const auto& c : cases) {
    tmp.write("work/big.d", c.in);
    ASSERT_TRUE(dos.unix2dos("c:\\work\\BIG.D")) << c.name;
    EXPECT_TRUE(tmp.read("work/big.d") == toDos(c.in)) << "unix2dos: " << c.name;
    tmp.write("work/big.d", c.in);
    ASSERT_TRUE(dos.dos2unix("c:\\work\\BIG.D")) << c.name;
    EXPECT_TRUE(tmp.read("work/big.d") == toUnix(c.in)) << "dos2unix: " << c.name;
    EXPECT_EQ(tmp.names("work"), std::vector<std::string>{"big.d"}) << c.name;
  }
}

TEST_F(DosCommands, ARewrittenFileIsStillFoundInAnyCase) {
  // Putting a converted file in place must not lose its name from the
  // lookup of names in another letter case.
  tmp.write("work/A1.D", "a\nb\n");
  tmp.write("work/A1.X", "U a\nC rmail b\n");
  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(dos.unix2dos("c:\\work\\a1.d"));
    EXPECT_EQ(dos.resolve("c:\\work\\a1.d"), tmp.path("work/A1.D"));
    EXPECT_TRUE(dos.dos2unix("c:\\work\\a1.x"));
    EXPECT_EQ(dos.resolve("c:\\work\\a1.x"), tmp.path("work/A1.X"));
    EXPECT_TRUE(dos.unix2dos("c:\\work\\a1.x"));
    EXPECT_TRUE(dos.exists("c:\\work\\a1.x"));
    EXPECT_TRUE(dos.copy("c:\\work\\A1.D", "c:\\spool"));
    EXPECT_TRUE(dos.exists("c:\\spool\\a1.d"));
  }
  EXPECT_EQ(tmp.read("work/A1.D"), "a\r\nb\r\n");
  EXPECT_EQ(tmp.read("work/A1.X"), "U a\r\nC rmail b\r\n");
  EXPECT_EQ(tmp.names("work"), (std::vector<std::string>{"A1.D", "A1.X"}));
  EXPECT_TRUE(dos.del("c:\\work\\a1.d"));
  EXPECT_FALSE(dos.exists("c:\\work\\a1.d"));
  EXPECT_EQ(dos.resolve("c:\\work\\a1.d"), tmp.path("work/a1.d"));
}

TEST_F(DosCommands, CopyAndConvertersNeverPutAFileOverAFolder) {
  tmp.write("spool/A1.D", "a\nb\n");
  tmp.mkdir("work/A1.D");
  EXPECT_FALSE(dos.copy("c:\\spool\\A1.D", "c:\\work"));
  EXPECT_TRUE(std::filesystem::is_directory(tmp.path("work/A1.D")));
  EXPECT_EQ(tmp.names("work"), std::vector<std::string>{"A1.D"});
  EXPECT_FALSE(dos.unix2dos("c:\\work\\A1.D"));
  EXPECT_TRUE(std::filesystem::is_directory(tmp.path("work/A1.D")));
  EXPECT_EQ(tmp.read("spool/A1.D"), "a\nb\n");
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
