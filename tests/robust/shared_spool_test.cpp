// Two sites whose kelvar.cfg name the same folders: only one run may work
// on them at a time.  The second exits 4 with one stderr line that names
// the folder, before it has touched any file in the four folders.
#include <sys/file.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "robust/robust_site.h"
#include "support/test_site.h"

namespace kelvar {
namespace {

namespace fs = std::filesystem;
using namespace robust;
using testing::TestSite;

// A second site directory whose drive c: is `shared`: its kelvar.cfg names
// the first site's folders.
fs::path secondSite(const TestSite& first, const std::vector<std::string>& cfgLines = {}) {
  const fs::path dir = first.root / "other-site";
  fs::create_directories(dir);
  testing::writeSite(dir, cfgLines);
  for (const char* d : {"spool", "work", "save", "unknown"}) fs::remove_all(dir / d);
  std::string siteCfg = readFile(dir / "site.cfg");
  siteCfg.replace(siteCfg.find(dir.string()), dir.string().size(), first.root.string());
  std::ofstream(dir / "site.cfg", std::ios::binary) << siteCfg;
  return dir;
}

TEST(SharedSpool, ARunFindsEachOfItsFoldersHeldAndTouchesNothing) {
  for (const char* folder : {"spool", "work", "save", "unknown"}) {
    TestSite site;
    testing::writeSite(site.root);
    writeSpool(site.path("spool"), {{"A1", xFile("U uucp remote", "friend@remote.example",
                                                 "alice@example.org", "A1"),
                                     message("friend@remote.example", "alice@example.org", "hi",
                                             "Hi.\n", 1)}});
    const fs::path other = secondSite(site);
    // The first run holds the folder.
    const int fd = ::open(site.path(folder).c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    std::map<std::string, Snapshot> before;
    for (const char* d : {"spool", "work", "save", "unknown"}) before[d] = snapshot(site.path(d));

    const testing::KelvarResult r = testing::runKelvar(other);
    ::close(fd);
    EXPECT_EQ(r.exitCode, 4) << folder;
    EXPECT_EQ(r.err, std::string("kelvar: another kelvar is running on c:\\") + folder + "\n");
    for (const char* d : {"spool", "work", "save", "unknown"})
      EXPECT_EQ(snapshot(site.path(d)), before[d]) << folder << ": " << d;
  }
}

// Two runs at once over one spool of many jobs: one does the work, the
// other (started while it runs, or after) either finds it busy or finds
// the work done.  No job loses a file.
TEST(SharedSpool, TwoRunsAtOnceLoseNoJob) {
  TestSite site;
  std::vector<std::string> cfg = testing::defaultCfgLines();
  cfg[4] = "save";
  cfg[6] = "reject";
  testing::writeSite(site.root, cfg);
  const fs::path other = secondSite(site, cfg);
  const std::vector<KnownJob> jobs = knownJobs(400);
  std::vector<SpoolJob> spool;
  for (const auto& k : jobs) spool.push_back(k.job);
  writeSpool(site.path("spool"), spool);

  const pid_t a = startKelvar(site.root), b = startKelvar(other);
  int sa = 0, sb = 0;
  ::waitpid(a, &sa, 0);
  ::waitpid(b, &sb, 0);
  const int ca = WEXITSTATUS(sa), cb = WEXITSTATUS(sb);
  EXPECT_TRUE((ca == 0 && (cb == 4 || cb == 0)) || (cb == 0 && ca == 4)) << ca << " " << cb;

  for (const auto& k : jobs) {
    int places = 0;
    for (const char* folder : {"spool", "save", "unknown"}) {
      const fs::path x = site.path(std::string(folder) + "/" + k.job.name + ".X");
      if (!fs::exists(x)) continue;
      ++places;
      EXPECT_EQ(readFile(x), k.job.x) << k.job.name;
      if (k.job.d) {
        EXPECT_EQ(readFile(site.path(std::string(folder) + "/" + k.job.name + ".D")), *k.job.d)
            << k.job.name;
      }
    }
    EXPECT_EQ(places, 1) << k.job.name << " (" << kindName(k.kind) << ")";
  }
  EXPECT_TRUE(fs::is_empty(site.path("work")));
}

}  // namespace
}  // namespace kelvar
