// Jobs that a transport is still writing.  A job whose files change between
// the listing and its turn is left in the spool, whole and unjudged, for the
// next run; with settle-seconds a job whose X. or D. file changed shortly
// before the listing is left too.  Each such job gets one run-log line.
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "robust/robust_site.h"
#include "support/line_checks.h"
#include "support/test_site.h"

namespace kelvar {
namespace {

namespace fs = std::filesystem;
using namespace robust;
using testing::TestSite;

std::vector<std::string> saveRejectCfg() {
  std::vector<std::string> cfg = testing::defaultCfgLines();
  cfg[4] = "save";
  cfg[6] = "reject";
  return cfg;
}

// Spam (a known spammer) that is judged on its first line of body text
// alone would be saved; the rest of it is still to come.
SpoolJob spamJob(const std::string& name, int i) {
  return {name, xFile("U uucp remote", "known@spammer.example", "alice@example.org", name),
          message("known@spammer.example", "alice@example.org", "offer " + name, "Buy now.\n", i)};
}

void setAge(const fs::path& p, int secondsAgo) {
  struct timespec ts[2];
  ::clock_gettime(CLOCK_REALTIME, &ts[0]);
  ts[0].tv_sec -= secondsAgo;
  ts[1] = ts[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, 0), 0) << p;
}

void appendTo(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::app) << text;
}

// The writer adds to the last job's D. file once the run has listed the
// spool and saved its first job; the run is stopped meanwhile, so the
// change lands before the last job's turn.
TEST(HalfWritten, AJobThatChangesAfterTheListingIsLeftForTheNextRun) {
  TestSite site;
  testing::writeSite(site.root, saveRejectCfg());
  std::vector<SpoolJob> jobs;
  for (int i = 0; i < 200; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "A%05d", i);
    jobs.push_back(spamJob(name, i));
  }
  const SpoolJob last = spamJob("Z9", 999);
  jobs.push_back(last);
  writeSpool(site.path("spool"), jobs);
  for (const SpoolJob& j : jobs) {
    setAge(site.path("spool/" + j.name + ".X"), 3600);
    setAge(site.path("spool/" + j.name + ".D"), 3600);
  }

  const int in = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(in, 0);
  ASSERT_GE(::inotify_add_watch(in, site.path("save").c_str(), IN_CREATE | IN_MOVED_TO), 0);
  const pid_t pid = startKelvar(site.root);
  // The path checks make and remove junk.txt first; the saves come after
  // the listing.
  bool saving = false;
  while (!saving) {
    alignas(struct inotify_event) char buf[4096];
    const ssize_t n = ::read(in, buf, sizeof buf);
    ASSERT_GT(n, 0);
    for (char* p = buf; p < buf + n;) {
      const auto* e = reinterpret_cast<const struct inotify_event*>(p);
      const std::string name = e->len ? e->name : "";
      if (name.size() > 2 && name[name.size() - 2] == '.' && name != "junk.txt") saving = true;
      p += sizeof(struct inotify_event) + e->len;
    }
  }
  ::kill(pid, SIGSTOP);
  const std::string more = "And more words that came later.\n";
  appendTo(site.path("spool/Z9.D"), more);
  ::kill(pid, SIGCONT);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(in);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const std::vector<std::string> log = testing::runLogOf(site.root);
  EXPECT_EQ(testing::countLine(log, " c:\\spool\\Z9 changed since the listing: not screened, left in "
                                    "c:\\spool\\ for the next run"), 1);
  EXPECT_EQ(readFile(site.path("spool/Z9.X")), last.x);
  EXPECT_EQ(readFile(site.path("spool/Z9.D")), *last.d + more);
  EXPECT_FALSE(fs::exists(site.path("save/Z9.D")));
  EXPECT_TRUE(fs::exists(site.path("save/A00000.D")));  // the others were judged
  EXPECT_TRUE(fs::is_empty(site.path("work")));

  // The next run takes it, whole.
  const testing::KelvarResult again = testing::runKelvar(site.root);
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(readFile(site.path("save/Z9.D")), *last.d + more);
}

// settle-seconds: a job whose X. or D. file is younger than that at the
// listing is left, however still it lies during the run; older jobs, and
// every job without the key, are judged as always.
TEST(HalfWritten, SettleSecondsLeavesJobsTooYoung) {
  struct Case {
    const char* what;
    std::string siteCfgLine;
    int xAge, dAge;  // seconds
    bool left;
  } cases[] = {
      {"no key: a fresh job is judged", "", 0, 0, false},
      {"a fresh D. file", "settle-seconds = 5\n", 3600, 0, true},
      {"a fresh X. file", "settle-seconds = 5\n", 1, 3600, true},
      {"both older than settle-seconds", "settle-seconds = 5\n", 10, 8, false},
      {"a time in the future is no writer", "settle-seconds = 5\n", -3600, 3600, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSite site;
    testing::writeSite(site.root, saveRejectCfg());
    appendTo(site.path("site.cfg"), c.siteCfgLine);
    const SpoolJob j = spamJob("N1", 1);
    writeSpool(site.path("spool"), {j});
    setAge(site.path("spool/N1.X"), c.xAge);
    setAge(site.path("spool/N1.D"), c.dAge);

    const testing::KelvarResult r = testing::runKelvar(site.root);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> log = testing::runLogOf(site.root);
    EXPECT_EQ(testing::countLine(log, " c:\\spool\\N1 changed less than 5 seconds before the listing: "
                                      "not screened, left in c:\\spool\\ for the next run"),
              c.left ? 1 : 0);
    EXPECT_EQ(fs::exists(site.path("spool/N1.D")), c.left);
    EXPECT_EQ(fs::exists(site.path("save/N1.D")), !c.left);
    EXPECT_TRUE(fs::is_empty(site.path("work")));
  }
}

}  // namespace
}  // namespace kelvar
