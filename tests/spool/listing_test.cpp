// From a raw dir listing of the spool to the list of job names: which lines
// of the listing name a job of the kind asked for.
#include "spool/listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_site.h"

namespace kelvar {
namespace {

using testing::TestSite;

struct ListingCase {
  std::string line;
  char ext;
  std::string name;  // empty: dropped
};

TEST(SpoolListing, KeepsTheFileEntriesOfOneKind) {
  const std::vector<ListingCase> cases = {
      {" Volume in drive C has no label", 'X', ""},
      {" Directory of C:\\SPOOL", 'X', ""},
      {"", 'X', ""},
      {"A1       X           2 12-22-26  02:37p", 'X', "A1"},
      {"A1       X           2 12-22-26  02:37p", 'x', "A1"},
      {"a1       x           2 12-22-26  02:37p", 'X', "a1"},
      {"A1       D           2 12-22-26  02:37p", 'X', ""},
      {"ABCDEFGH X           2 12-22-26  02:37p", 'X', "ABCDEFGH"},
      {"ABCDEFGHIX", 'X', "ABCDEFGH"},
      {"A-B_1    X", 'X', "A-B_1"},
      {"         X", 'X', ""},
      {"        2 file(s)         4 bytes", 'X', ""},
      {"File not found", 'X', ""},
      {"short", 'X', ""},
  };
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.line);
    TestSite site;
    site.write("spool/x1files.txt", c.line + "\r\n");
    reduceListing(site.run, "c:\\spool\\x1files.txt", "c:\\spool\\x2files.txt", c.ext);
    EXPECT_EQ(site.read("spool/x2files.txt"), c.name.empty() ? "" : c.name + "\r\n");
  }
}

TEST(SpoolListing, AMissingRawListingGivesAnEmptyList) {
  TestSite site;
  site.write("spool/x2files.txt", "STALE\r\n");
  reduceListing(site.run, "c:\\spool\\x1files.txt", "c:\\spool\\x2files.txt", 'X');
  EXPECT_EQ(site.read("spool/x2files.txt"), "");
}

}  // namespace
}  // namespace kelvar
