// kelvar-uucp: which X. files of a Taylor spool are taken as received mail
// (and which names may never reach a path), and what the map file tells the
// next run about jobs a killed run left.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/temp_dir.h"
#include "uucp/map_file.h"
#include "uucp/site.h"
#include "uucp/taylor.h"

namespace kelvar_uucp {
namespace {

using kelvar::testing::TempDir;

struct XCase {
  std::string what;
  std::string x;      // the X. file
  std::string taken;  // its D. file when taken as mail, else empty
};
void PrintTo(const XCase& c, std::ostream* os) { *os << c.what; }

class TaylorXFile : public ::testing::TestWithParam<XCase> {};

TEST_P(TaylorXFile, TakenAsMailOrLeftToUuxqt) {
  TempDir dir;
  dir.write("X.uplinkN0001", GetParam().x);
  const std::optional<std::string> d = mailDataFile(dir.path("X.uplinkN0001"));
  EXPECT_EQ(d.value_or(""), GetParam().taken);
}

INSTANTIATE_TEST_SUITE_P(
    SpoolReading, TaylorXFile,
    ::testing::Values(
        XCase{"uux -a mail", "U root uplink\nF D.uplinkN0001\nI D.uplinkN0001\nR tom@x.example\nC rmail a@y.example\n",
              "D.uplinkN0001"},
        XCase{"uux -b B line first", "B\nU root uplink\nF D.uplinkC0005\nI D.uplinkC0005\nC rmail a@y.example\n",
              "D.uplinkC0005"},
        XCase{"quoted file command decoded", "Q\nU root uplink\nF D.uplinkN000A\nC rmail\\040a@y.example\n",
              "D.uplinkN000A"},
        XCase{"rnews batch left to uuxqt", "U root uplink\nF D.uplinkN000B\nI D.uplinkN000B\nC rnews\n", ""},
        XCase{"a command that only begins with rmail", "U root uplink\nF D.uplinkN0001\nC rmailx a\n", ""},
        XCase{"two data files", "U root uplink\nF D.uplinkN0001\nF D.uplinkN0002\nC rmail a@y.example\n", ""},
        XCase{"no data file", "U root uplink\nC rmail a@y.example\n", ""},
        XCase{"data file climbing out of the spool", "U root uplink\nF ../../etc/passwd\nC rmail a\n", ""},
        XCase{"data file in another folder", "U root uplink\nF D./D.x\nC rmail a\n", ""},
        XCase{"data file not a D. name", "U root uplink\nF passwd\nC rmail a\n", ""},
        XCase{"data file with a blank escape", "Q\nU root uplink\nF D.a\\040b\nC rmail a\n", ""},
        XCase{"last line still being written", "U root uplink\nF D.uplinkN0001\nC rmail a@y.example", ""}),
    kelvar::testing::NameBy<&XCase::what>());

// Neighbour folders and X. files that are not plain folders and files, or
// whose names could lead elsewhere, are never taken.
TEST(SpoolReading, TakesOnlyPlainFilesUnderSafeNames) {
  TempDir spool;
  const std::string mail = "U root uplink\nF D.uplinkN0001\nC rmail a@y.example\n";
  spool.write("uplink/X./X.uplinkN0001", mail);
  spool.write("uplink/D./D.uplinkN0001", "Subject: a\n\n");
  spool.write("uplink/X./X.uplinkN0002", "U root uplink\nF D.uplinkN0002\nC rmail a@y.example\n");  // no D.
  spool.write(".Kelvar/uplink/X./X.uplinkN0003", mail);  // Taylor's and the bridge's own folders
  spool.write("bad name/X./X.badN0001", mail);
  spool.write("bad name/D./D.uplinkN0001", "");
  spool.mkdir("elsewhere/X.");
  ASSERT_EQ(symlink(spool.path("uplink").c_str(), spool.path("linked").c_str()), 0);
  ASSERT_EQ(symlink(spool.path("uplink/X./X.uplinkN0001").c_str(), spool.path("uplink/X./X.uplinkN0009").c_str()), 0);
  const std::vector<TaylorJob> jobs = receivedMailJobs(spool.root.string());
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].system, "uplink");
  EXPECT_EQ(jobs[0].xName, "X.uplinkN0001");
  EXPECT_EQ(jobs[0].dName, "D.uplinkN0001");
}

TEST(SpoolReading, SpoolDirectoryFromTaylorsConfiguration) {
  TempDir dir;
  std::string error;
  dir.write("config", "nodename fernhill\n# spool /nowhere\nspool /srv/uucp/spool  # ours\n");
  EXPECT_EQ(taylorSpool(dir.path("config"), error), "/srv/uucp/spool");
  dir.write("relative", "spool spool\n");
  EXPECT_EQ(taylorSpool(dir.path("relative"), error), "");
  EXPECT_NE(error, "");
  EXPECT_EQ(taylorSpool(dir.path("missing"), error), "");
}

// The map file as a killed run leaves it: the next run must know every job
// that is not done, at the step it reached, and must not take names from a
// line it did not write.
TEST(MapFileReading, StepsOfJobsAKilledRunLeft) {
  TempDir dir;
  dir.write("kelvar-uucp.map",
            "2026-12-25 06:00:00 take U0000001 uplink X.uplinkN0001 D.uplinkN0001\n"
            "2026-12-25 06:00:00 linked U0000001\n"
            "2026-12-25 06:00:00 take U0000002 uplink X.uplinkN0002 D.uplinkN0002\n"
            "2026-12-25 06:00:00 linked U0000002\n"
            "2026-12-25 06:00:01 kelvar 0\n"
            "2026-12-25 06:00:01 gone U0000002\n"
            "2026-12-25 06:00:01 done U0000002 removed in save\n"
            "2026-12-25 06:00:02 take U0000003 uplink X.uplinkN0003 D.uplinkN0003\n"
            "2026-12-25 06:00:02 linked U0000003\n"
            "2026-12-25 06:00:03 take U0000004 ../.. X.uplinkN0004 D.uplinkN0004\n"
            "2026-12-25 06:00:03 take U0000005 uplink X.uplinkN0005 ../../etc/passwd\n"
            "2026-12-25 06:00:04 take U0000006 uplink X.uplinkN0006 D.upl");  // cut off by the kill
  MapFile map;
  bool busy = true;
  ASSERT_TRUE(map.open(dir.path("kelvar-uucp.map"), busy));
  EXPECT_FALSE(busy);
  auto& open = map.entries();
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open.at("U0000001").step, Step::Screened);  // kelvar ended after it was linked
  EXPECT_EQ(open.at("U0000003").step, Step::Linked);    // not screened yet
  EXPECT_EQ(open.at("U0000003").dName, "D.uplinkN0003");
  ASSERT_EQ(map.finished().count("U0000002"), 1u);
  EXPECT_TRUE(map.finished().at("U0000002").removed);
  // New names go on after every name the file holds.
  EXPECT_EQ(map.nextName(), "U0000006");

  // The cut-off line is gone; the next line follows the last whole one.
  ASSERT_TRUE(map.append("done U0000003 kept"));
  const std::string text = dir.read("kelvar-uucp.map");
  EXPECT_EQ(text.find("X.uplinkN0006"), std::string::npos);
  EXPECT_NE(text.find("/etc/passwd\n2026-"), std::string::npos);

  MapFile other;
  EXPECT_FALSE(other.open(dir.path("kelvar-uucp.map"), busy));
  EXPECT_TRUE(busy);
}

// kelvar leaves a job whose files changed less than settle-seconds ago, and
// the bridge gives back to Taylor what kelvar left: with a settle time such
// a job would reach uuxqt unscreened, so the bridge will not run with one.
TEST(SiteReading, ASettleTimeStopsTheBridge) {
  for (const char* settle : {"5", "0", "00"}) {
    TempDir dir;
    std::filesystem::create_directories(dir.root / "spool");
    dir.write("kelvar.cfg", "c:\\spool\r\nc:\\work\r\nc:\\save\r\nc:\\unknown\r\n");
    dir.write("site.cfg", "drive c = " + dir.root.string() + "\nsettle-seconds = " + settle + "\n");
    char* before = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.root.c_str()), 0);
    std::string error;
    const std::optional<Site> site = readSite(error);
    ASSERT_EQ(chdir(before), 0);
    free(before);
    if (std::string(settle) == "5") {
      EXPECT_FALSE(site);
      EXPECT_NE(error.find("settle-seconds = 5"), std::string::npos) << error;
    } else {
      ASSERT_TRUE(site) << settle << ": " << error;
      EXPECT_EQ(site->spool, (dir.root / "spool").string());
    }
  }
}

}  // namespace
}  // namespace kelvar_uucp
