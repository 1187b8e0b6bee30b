// The title screen and the banner that opens it and every run log.
#include "run/run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_site.h"

namespace kelvar {
namespace {

using testing::TestSite;

// The expected text is built from the same constants as the program's release, so a new version or
// date needs no change here.
TEST(TitleScreen, BannerNamesTheProgramItsVersionAndDate) {
  EXPECT_EQ(makeBanner(), std::string(" Kelvar - KELVAR.EXE, v") + kVersion + ", " + kReleaseDate);
}

// The site's console keeps a count of clears and a list of lines, so blank lines and the indent of
// the centred title are compared exactly.
TEST(TitleScreen, ClearsAndShowsEightLines) {
  TestSite site;
  showTitleScreen(site.run);
  EXPECT_EQ(site.console.clears, 1);
  EXPECT_EQ(
      site.console.lines,
      (std::vector<std::string>{" ", makeBanner(), " Screens UUCP mail for spam before delivery.",
                                " Report problems to the postmaster of this site.", " ",
                                "              Kelvar processor.",
                                " Filter out incoming Spam (delete or save offline).", " "}));
}

}  // namespace
}  // namespace kelvar
