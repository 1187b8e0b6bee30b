// Naming a finished file in one step: outgoing messages rely on it never
// replacing another message's file.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kelvar
