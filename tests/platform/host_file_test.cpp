// Writing host files: naming a finished file in one step (outgoing messages
// rely on it never replacing another message's file), removing one outright,
// and the line-end converters that rewrite a file in place.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_site.h"
#include "support/test_site.h"

namespace kelvar {
namespace {

TEST(RenameNew, NamesTheFileAndNeverReplacesOne) {
  testing::TestSite site;
  site.write("spool/.40509w.dat.new", "new\n");
  site.write("spool/40510w.dat", "earlier\n");
  site.write("spool/.40510w.dat.new", "later\n");

  EXPECT_TRUE(site.dos.renameNew("c:\\spool\\.40509w.dat.new", "c:\\spool\\40509w.dat"));
  EXPECT_EQ(site.read("spool/40509w.dat"), "new\n");
  EXPECT_FALSE(site.exists("spool/.40509w.dat.new"));

  EXPECT_FALSE(site.dos.renameNew("c:\\spool\\.40510w.dat.new", "c:\\spool\\40510w.dat"));
  EXPECT_EQ(site.read("spool/40510w.dat"), "earlier\n");
}

TEST(RemoveNamed, RemovesAFileThatDelCannotSee) {
  testing::TestSite site;
  site.write("spool/.40509w.cmd.new", "x\n");
  site.dos.del("c:\\spool\\.40509w.cmd.new");  // not an 8.3 name: del leaves it
  EXPECT_TRUE(site.exists("spool/.40509w.cmd.new"));
  EXPECT_TRUE(site.dos.removeNamed("c:\\spool\\.40509w.cmd.new"));
  EXPECT_FALSE(site.exists("spool/.40509w.cmd.new"));
  EXPECT_TRUE(site.dos.removeNamed("c:\\spool\\.40509w.cmd.new"));  // already gone
}

using HostFiles = testing::DosSite;

TEST_F(HostFiles, LineEndConvertersRewriteMixedEndings) {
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

TEST_F(HostFiles, ConvertersHandleLineEndsAcrossReadChunks) {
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

TEST_F(HostFiles, AConvertedFileIsLeftUntouched) {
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

TEST_F(HostFiles, ConvertersFindTheirFirstChangeAnywhere) {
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

TEST_F(HostFiles, ARewrittenFileIsStillFoundInAnyCase) {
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

TEST_F(HostFiles, CopyAndConvertersNeverPutAFileOverAFolder) {
  tmp.write("spool/A1.D", "a\nb\n");
  tmp.mkdir("work/A1.D");
  EXPECT_FALSE(dos.copy("c:\\spool\\A1.D", "c:\\work"));
  EXPECT_TRUE(std::filesystem::is_directory(tmp.path("work/A1.D")));
  EXPECT_EQ(tmp.names("work"), std::vector<std::string>{"A1.D"});
  EXPECT_FALSE(dos.unix2dos("c:\\work\\A1.D"));
  EXPECT_TRUE(std::filesystem::is_directory(tmp.path("work/A1.D")));
  EXPECT_EQ(tmp.read("spool/A1.D"), "a\nb\n");
}

}  // namespace
}  // namespace kelvar
