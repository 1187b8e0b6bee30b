// TestPath and DupePathTest: the probe file, the three ways a path fails,
// and the lines of each.
#include "config/paths.h"

#include <gtest/gtest.h>

#include "support/line_checks.h"
#include "support/test_site.h"

namespace kelvar {
namespace {

using testing::TestSite;

class PathCheck : public ::testing::Test {
 protected:
  TestSite site;
  std::string test(const std::string& p, const std::string& d = " incoming mail path") {
    return testing::stopOf([&] { TestPath(site.run, p, d); });
  }
};

TEST_F(PathCheck, AnExistingDirectoryIsValidAndKeepsNoProbe) {
  site.write("spool/junk.txt", "left over\r\n");
  EXPECT_EQ(test("c:\\spool"), "ok");
  EXPECT_EQ(site.logLines(),
            (std::vector<std::string>{" Valid path: c:\\spool incoming mail path"}));
  EXPECT_TRUE(site.console.lines.empty());
  EXPECT_FALSE(site.exists("spool/junk.txt"));
  EXPECT_TRUE(site.files("spool").empty());
}

TEST_F(PathCheck, ProbeIsFoundWithoutRegardToCase) {
  std::filesystem::create_directories(site.path("Mail/In"));
  site.write("Mail/In/JUNK.TXT", "x");
  EXPECT_EQ(test("c:\\mail\\in"), "ok");
  EXPECT_TRUE(site.files("Mail/In").empty());
}

TEST_F(PathCheck, ParanoidShowsTheProbe) {
  site.setParanoid(true);
  EXPECT_EQ(test("c:\\work", " path to use for temporary/work files"), "ok");
  EXPECT_EQ(site.logLines(), (std::vector<std::string>{
                                 "OPEN #7: c:\\work\\junk.txt for output as #7 - file testing",
                                 "CLOSE #7 c:\\work\\junk.txt for output as #7 - file testing",
                                 " Valid path: c:\\work path to use for temporary/work files"}));
}

TEST_F(PathCheck, NoDriveLetterIsAnInvalidFileName) {
  for (const std::string p : {"uucp\\spool", "", "c", "\\spool", "cc:\\spool"}) {
    site.console.lines.clear();
    site.run.runLog =
        std::make_unique<LineWriter>(site.path("run.log").string(), WriteMode::Create);
    EXPECT_EQ(test(p), "config") << p;
    EXPECT_EQ(site.logLines(),
              (std::vector<std::string>{" '" + p + "' is an invalid path name.", " ",
                                        " " + p + " is an invalid file name (including path)."}));
    EXPECT_EQ(site.console.lines,
              (std::vector<std::string>{" ", " " + p + " is an invalid file name (including path).",
                                        " "}));
  }
}

TEST_F(PathCheck, AMissingDirectoryIsFatal) {
  site.write("afile", "x");
  // Missing, on an unmapped drive, and through a regular file.
  for (const std::string p :
       {"c:\\nothere", "d:\\spool", "c:\\afile", "c:\\spool\\deeper\\still"}) {
    site.console.lines.clear();
    site.run.runLog =
        std::make_unique<LineWriter>(site.path("run.log").string(), WriteMode::Create);
    EXPECT_EQ(test(p), "fatal") << p;
    EXPECT_EQ(site.logLines(), (std::vector<std::string>{" Missing/invalid path: " + p}));
    EXPECT_EQ(
        site.console.lines,
        (std::vector<std::string>{" Missing/invalid path: " + p,
                                  " There is a fatal problem with the configuration files! ? "}));
  }
}

class DupePaths : public PathCheck {
 protected:
  std::string dupe(const std::vector<std::string>& p) {
    Settings& c = site.run.cfg;
    c.OrgPath = p[0];
    c.WorkPath = p[1];
    c.SavePath = p[2];
    c.UnknownPath = p[3];
    return testing::stopOf([&] { DupePathTest(site.run); });
  }
};

TEST_F(DupePaths, AnyEqualPairStops) {
  const std::vector<std::vector<std::string>> equalPairs = {
      {"c:\\a", "c:\\a", "c:\\c", "c:\\d"}, {"c:\\a", "c:\\b", "c:\\a", "c:\\d"},
      {"c:\\a", "c:\\b", "c:\\c", "c:\\a"}, {"c:\\a", "c:\\b", "c:\\b", "c:\\d"},
      {"c:\\a", "c:\\b", "c:\\c", "c:\\b"}, {"c:\\a", "c:\\b", "c:\\c", "c:\\c"}};
  for (const auto& p : equalPairs) {
    site.console.lines.clear();
    site.run.runLog =
        std::make_unique<LineWriter>(site.path("run.log").string(), WriteMode::Create);
    EXPECT_EQ(dupe(p), "config");
    EXPECT_EQ(site.logLines(),
              (std::vector<std::string>{
                  " '" + p[0] + "'", " '" + p[1] + "'", " '" + p[2] + "'", " '" + p[3] + "'",
                  " Each path must be different, or this program won't work.", " "}));
    EXPECT_EQ(site.console.lines,
              (std::vector<std::string>{" Each path must be different, or this program won't work.",
                                        " ", " "}));
  }
}

TEST_F(DupePaths, PathsThatDifferAsTextPass) {
  EXPECT_EQ(dupe({"c:\\a", "c:\\b", "c:\\c", "c:\\d"}), "ok");
  EXPECT_EQ(dupe({"c:\\a", "c:\\a ", "c:\\c", "c:\\d"}), "ok");  // a trailing blank differs
  EXPECT_TRUE(site.logLines().empty());
}

}  // namespace
}  // namespace kelvar
