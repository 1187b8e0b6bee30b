// Symbolic links in the folders a run works in.  Whoever can write the spool
// can leave a link under the name of a file the run makes (the listings, the
// path probe) or of a job's file, aimed at any file outside the drive.  No
// run ever writes through such a link or reads what it names into a folder:
// a helper file standing as a link is replaced by a file of its own, and a
// job with a file that is a link (or not a file at all) stays as it is, with
// one run-log line.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "robust/robust_site.h"
#include "support/line_checks.h"
#include "support/temp_dir.h"
#include "support/test_site.h"

namespace kelvar {
namespace {

namespace fs = std::filesystem;
using namespace robust;
using testing::TestSite;

// Mail that a run would save as spam, were the link followed: its sender is
// in spam.cfg.
const std::string kOutsideMail =
    message("known@spammer.example", "alice@example.org", "outside secret",
            "THE-OUTSIDE-TEXT\n", 7);

TEST(Links, NoRunWritesThroughOrReadsFromALink) {
  for (const bool fix : {false, true}) {
    SCOPED_TRACE(fix ? "repair on" : "repair off");
    TestSite site;
    testing::TempDir outside;  // not on drive c:
    std::vector<std::string> cfg = testing::defaultCfgLines();
    cfg[4] = "save";
    cfg[6] = "reject";
    if (fix) cfg[8] = "fix";
    testing::writeSite(site.root, cfg);

    const SpoolJob clean{"C1", xFile("U uucp remote", "friend@remote.example", "alice@example.org", "C1"),
                         message("friend@remote.example", "alice@example.org", "lunch", "At noon?\n", 1)};
    const SpoolJob spam{"S1", xFile("U uucp remote", "known@spammer.example", "alice@example.org", "S1"),
                        message("known@spammer.example", "alice@example.org", "offer", "Buy.\n", 2)};
    const std::string l1x = xFile("U uucp remote", "known@spammer.example", "alice@example.org", "L1");
    const std::string l2d = message("known@spammer.example", "alice@example.org", "hi", "Hi.\n", 3);
    writeSpool(site.path("spool"), {clean, spam, {"L1", l1x, std::nullopt}, {"L2", "", l2d}});

    // Every target outside holds its own text, to tell whether anything
    // wrote to it or read it.
    std::map<std::string, std::string> targets;
    auto aim = [&](const std::string& rel, const std::string& content) {
      const std::string name = "t" + std::to_string(targets.size());
      outside.write(name, content);
      targets[name] = content;
      fs::create_symlink(outside.path(name), site.path(rel));
    };
    std::vector<std::string> helpers = {"spool/x1files.txt", "spool/x2files.txt", "spool/junk.txt",
                                        "work/junk.txt", "save/junk.txt", "unknown/junk.txt"};
    if (fix) helpers.insert(helpers.end(), {"spool/d1files.txt", "spool/d2files.txt"});
    for (const std::string& helper : helpers) aim(helper, "outside file " + helper + "\n");
    aim("spool/L1.D", kOutsideMail);  // a job's D. file that links outside
    fs::remove(site.path("spool/L2.X"));
    aim("spool/L2.X", l1x);  // a job's X. file that links outside
    aim("save/S1.D", "a save must not go through this\n");

    const testing::KelvarResult r = testing::runKelvar(site.root);
    EXPECT_EQ(r.exitCode, 5) << r.err;
    EXPECT_EQ(r.err, "kelvar: jobs left unscreened because of the file system: 2\n");

    for (const auto& [name, content] : targets) EXPECT_EQ(outside.read(name), content) << name;
    // No helper name is a link any more, and nothing outside came in.
    for (const char* folder : {"spool", "work", "save", "unknown"})
      for (const auto& [name, bytes] : snapshot(site.path(folder))) {
        const fs::path p = site.path(std::string(folder) + "/" + name);
        if (name == "L1.D" || name == "L2.X") {
          EXPECT_TRUE(fs::is_symlink(p)) << p;
          continue;
        }
        EXPECT_FALSE(fs::is_symlink(p)) << p;
        EXPECT_EQ(bytes.find("THE-OUTSIDE-TEXT"), std::string::npos) << p;
        EXPECT_EQ(bytes.find("outside file"), std::string::npos) << p;
      }
    for (const fs::path& log : logFiles(site.root))
      EXPECT_EQ(readFile(log).find("THE-OUTSIDE-TEXT"), std::string::npos) << log;

    const std::vector<std::string> log = testing::runLogOf(site.root);
    EXPECT_EQ(testing::countLine(log, " c:\\spool\\L1.D is a link or not a regular file: L1 not "
                                      "screened, left in c:\\spool\\"), 1);
    EXPECT_EQ(testing::countLine(log, " c:\\spool\\L2.X is a link or not a regular file: L2 not "
                                      "screened, left in c:\\spool\\"), 1);
    // The linked jobs stay as they were; the others go their ways.
    EXPECT_EQ(readFile(site.path("spool/L1.X")), l1x);
    EXPECT_EQ(readFile(site.path("spool/L2.D")), l2d);
    EXPECT_EQ(readFile(site.path("spool/C1.X")), clean.x);
    EXPECT_EQ(readFile(site.path("save/S1.D")), *spam.d);
    EXPECT_FALSE(fs::exists(site.path("spool/S1.X")));
    EXPECT_TRUE(fs::is_empty(site.path("work")));
  }
}

}  // namespace
}  // namespace kelvar
