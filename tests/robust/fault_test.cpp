// Faults of the file system, end to end with the real program: a save or
// unknown folder that cannot take the job, spool and work files that are
// missing or not files at all, and a work folder that disappears while the
// run goes on.  In every case no job is lost: a job whose copy cannot be
// made stays whole in the spool, and nothing half-written is left behind.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "message/header_reader.h"
#include "robust/robust_site.h"
#include "driver/job_loop.h"
#include "message/x_file.h"
#include "verdict/verdict.h"
#include "support/test_site.h"

namespace kelvar {
namespace {

namespace fs = std::filesystem;
using namespace robust;
using testing::TestSite;

bool holds(const std::vector<std::string>& lines, const std::string& line) {
  for (const auto& l : lines)
    if (l == line) return true;
  return false;
}

// Three jobs: spam (a rejected recipient), questionable (an unknown one)
// and clean.
struct ThreeJobs {
  SpoolJob spam, questionable, clean;
  std::vector<SpoolJob> all() const { return {spam, questionable, clean}; }
};
ThreeJobs threeJobs() {
  ThreeJobs t;
  t.spam = {"S1", xFile("U uucp remote", "bulk@bulk.example", "gone@example.org", "S1"),
            message("bulk@bulk.example", "gone@example.org", "offer", "Buy now.\n", 1)};
  t.questionable = {"Q1", xFile("U uucp remote", "writer@remote.example", "carol@example.org", "Q1"),
                    message("writer@remote.example", "carol@example.org", "hello carol", "Hi.\n", 2)};
  t.clean = {"C1", xFile("U uucp remote", "friend@remote.example", "alice@example.org", "C1"),
             message("friend@remote.example", "alice@example.org", "lunch", "At noon?\n", 3)};
  return t;
}

std::vector<std::string> saveRejectCfg() {
  std::vector<std::string> cfg = testing::defaultCfgLines();
  cfg[4] = "save";
  cfg[6] = "reject";
  return cfg;
}

void expectInSpool(const TestSite& site, const SpoolJob& j) {
  EXPECT_EQ(site.read("spool/" + j.name + ".X"), j.x) << j.name;
  EXPECT_EQ(site.read("spool/" + j.name + ".D"), *j.d) << j.name;
}

// Only what the test itself put there; no copy, no temporary file.
void expectOnly(const TestSite& site, const std::string& folder, const Snapshot& want) {
  EXPECT_EQ(snapshot(site.path(folder)), want) << folder;
}

// A directory standing where a copy of the job must go: the save (or
// unknown) folder cannot take the job, so it is neither copied nor deleted.
TEST(Faults, AFolderThatCannotTakeTheJobLeavesItInTheSpool) {
  const ThreeJobs t = threeJobs();
  struct Case {
    const char* what;
    std::string folder;  // where the obstacle stands
    const SpoolJob* job;  // the job that cannot be moved there
    std::string file;     // "X" or "D"
    std::string line;     // the disposal line before the failure
    std::string deletion;  // the line that must not follow
  } cases[] = {
      {"save, D. file", "save", &t.spam, "D", " Save SPAM to c:\\save\\", " Delete SPAM from c:\\spool\\"},
      {"save, X. file", "save", &t.spam, "X", " Save SPAM to c:\\save\\", " Delete SPAM from c:\\spool\\"},
      {"unknown, D. file", "unknown", &t.questionable, "D", " Save Unknown to c:\\unknown\\",
       " Delete Unknown from c:\\spool\\"},
      {"unknown, X. file", "unknown", &t.questionable, "X", " Save Unknown to c:\\unknown\\",
       " Delete Unknown from c:\\spool\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSite site;
    testing::writeSite(site.root, saveRejectCfg());
    writeSpool(site.path("spool"), t.all());
    const std::string obstacle = c.job->name + "." + c.file;
    fs::create_directories(site.path(c.folder + "/" + obstacle + "/inside"));
    const std::string spamCfg = site.read("spam.cfg");

    const testing::KelvarResult r = testing::runKelvar(site.root);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> log = testing::runLogOf(site.root);
    EXPECT_TRUE(holds(log, c.line));
    EXPECT_TRUE(holds(log, " Save failed: " + c.job->name + " left in c:\\spool\\"));
    EXPECT_TRUE(holds(r.outLines(), " Save failed: " + c.job->name + " left in c:\\spool\\"));
    EXPECT_FALSE(holds(log, c.deletion));
    expectInSpool(site, *c.job);
    expectInSpool(site, t.clean);
    expectOnly(site, c.folder, {{obstacle, "<dir>"}});
    EXPECT_TRUE(snapshot(site.path("work")).empty());
    // Nothing is learned from a job that was not disposed of.
    if (c.job == &t.spam) {
      EXPECT_EQ(site.read("spam.cfg"), spamCfg);
    }
  }
}

// The immutable flag on the save folder: nothing at all can be created
// there (root ignores permission bits, not this flag).
class Immutable {
 public:
  explicit Immutable(const fs::path& dir) : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY)) {
    int flags = 0;
    if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      set_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
    }
  }
  ~Immutable() {
    int flags = 0;
    if (set_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  bool set() const { return set_; }

 private:
  int fd_;
  bool set_ = false;
};

TEST(Faults, AnImmutableSaveFolderLeavesSpamInTheSpool) {
  const ThreeJobs t = threeJobs();
  TestSite site;
  testing::writeSite(site.root, saveRejectCfg());
  writeSpool(site.path("spool"), t.all());
  Immutable guard(site.path("save"));
  if (!guard.set()) GTEST_SKIP() << "this file system or user cannot set the immutable flag";

  const testing::KelvarResult r = testing::runKelvar(site.root);
  // The probe file cannot be made either; the path check lets that pass and
  // the save then fails for the job.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> log = testing::runLogOf(site.root);
  EXPECT_TRUE(holds(log, " Save failed: S1 left in c:\\spool\\"));
  expectInSpool(site, t.spam);
  expectInSpool(site, t.clean);
  EXPECT_TRUE(snapshot(site.path("save")).empty());
  EXPECT_FALSE(fs::exists(site.path("spool/Q1.X")));  // the unknown folder took it
  EXPECT_EQ(site.read("unknown/Q1.X"), t.questionable.x);
}

// Spool and work files that are missing, or directories where a file must
// be: the job is not judged on nothing, it stays in the spool for delivery.
TEST(Faults, MissingOrUnreadableFilesLeaveTheJobInTheSpool) {
  const ThreeJobs t = threeJobs();
  struct Case {
    const char* what;
    std::string dir;      // a directory standing in for this file
    std::string missing;  // the line the run log must show
  } cases[] = {
      {"the D. file in the spool is a directory", "spool/S1.D", " c:\\work\\S1.d is missing."},
      {"the D. work copy cannot be made", "work/S1.D", " c:\\work\\S1.d is missing."},
      {"the X. work copy cannot be made", "work/S1.X", " c:\\work\\S1.x is missing."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSite site;
    testing::writeSite(site.root, saveRejectCfg());
    std::vector<SpoolJob> jobs = t.all();
    if (c.dir.starts_with("spool/")) jobs[0].d.reset();
    writeSpool(site.path("spool"), jobs);
    fs::create_directories(site.path(c.dir + "/inside"));

    const testing::KelvarResult r = testing::runKelvar(site.root);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> log = testing::runLogOf(site.root);
    EXPECT_TRUE(holds(log, c.missing));
    EXPECT_FALSE(holds(log, " spam details: S1"));
    EXPECT_EQ(site.read("spool/S1.X"), t.spam.x);
    if (!c.dir.starts_with("spool/")) {
      EXPECT_EQ(site.read("spool/S1.D"), *t.spam.d);
    }
    EXPECT_TRUE(fs::is_directory(site.path(c.dir + "/inside")));
    EXPECT_TRUE(snapshot(site.path("save")).empty());
    // The other jobs go their ways.
    expectInSpool(site, t.clean);
    EXPECT_EQ(site.read("unknown/Q1.X"), t.questionable.x);
    // Only the obstacle is left in the work folder.
    for (const auto& [name, bytes] : snapshot(site.path("work")))
      EXPECT_EQ("work/" + name, c.dir) << "left in the work folder";
  }
}

// The work folder removed while the run goes on (as soon as the first copy
// lands in it).  Whatever job the removal hits, the run ends normally and no
// job is lost; a second run with the folder back judges every job.
TEST(Faults, AWorkFolderRemovedDuringTheRunLosesNoJob) {
  const std::vector<KnownJob> known = knownJobs(64);
  std::vector<SpoolJob> jobs;
  for (const auto& k : known) jobs.push_back(k.job);
  TestSite site;
  testing::writeSite(site.root, saveRejectCfg());
  writeSpool(site.path("spool"), jobs);

  const int in = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(in, 0);
  ASSERT_GE(::inotify_add_watch(in, site.path("work").c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
  std::thread remover([&] {
    alignas(struct inotify_event) char buf[4096];
    if (::read(in, buf, sizeof buf) <= 0) return;
    // Files may still be arriving while it is removed: try until it is gone.
    std::error_code ec;
    while (fs::exists(site.path("work"), ec)) fs::remove_all(site.path("work"), ec);
  });
  const testing::KelvarResult r = testing::runKelvar(site.root);
  remover.join();
  ::close(in);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(fs::exists(site.path("work")));

  auto wholeIn = [&](const std::string& folder, const SpoolJob& j) {
    return site.read(folder + "/" + j.name + ".X") == j.x &&
           (!j.d || site.read(folder + "/" + j.name + ".D") == *j.d);
  };
  for (const SpoolJob& j : jobs)
    EXPECT_TRUE(wholeIn("spool", j) || wholeIn("save", j) || wholeIn("unknown", j)) << j.name << " is lost";
  for (const fs::path& log : logFiles(site.root))
    EXPECT_TRUE(wholeLines(readFile(log))) << log.filename();

  fs::create_directory(site.path("work"));
  const testing::KelvarResult again = testing::runKelvar(site.root);
  EXPECT_EQ(again.exitCode, 0) << again.err;
  for (const auto& k : known) {
    const bool spam = k.kind == Kind::KnownSpammer || k.kind == Kind::Rejected || k.kind == Kind::TooMany;
    const bool stays = k.kind == Kind::ListMail || k.kind == Kind::News || k.kind == Kind::NoDFile;
    if (spam) {
      EXPECT_TRUE(wholeIn("save", k.job)) << k.job.name;
    }
    if (stays) {
      EXPECT_TRUE(wholeIn("spool", k.job)) << k.job.name;
    }
  }
  EXPECT_TRUE(snapshot(site.path("work")).empty());
}

}  // namespace
}  // namespace kelvar

namespace kelvar {
namespace {

// The D. work copy goes away after the job loop has seen it (the work folder
// is emptied by someone else between the two opens).  Read as an empty
// header the clean job below collected four problems, was called spam,
// deleted from the spool and its sender learned as a spammer; now it ends
// like a job whose copy was missing from the start.
TEST(Faults, ADCopyThatVanishesBeforeItIsReadLeavesTheJobInTheSpool) {
  TestSite site;
  site.write("spam.cfg", "known@spammer.example\r\n");
  site.write("body.cfg", "click here\r\n");
  site.run.AcceptList = {"alice@example.org"};
  site.run.RejectList = {"gone@example.org"};
  const std::string x = xFile("U uucp remote", "friend@remote.example", "alice@example.org", "C1");
  const std::string d = message("friend@remote.example", "alice@example.org", "lunch", "At noon?\n", 3);
  for (const char* dir : {"spool/", "work/"}) {
    site.write(std::string(dir) + "C1.X", x);
    site.write(std::string(dir) + "C1.D", d);
  }
  Job job = site.job("C1");
  ASSERT_EQ(ReadX(job, site.run), Next::Continue);
  fs::remove(site.path("work/C1.D"));

  EXPECT_EQ(ReadD(job, site.run), Next::CleanUp);
  CleanUp(job, site.run);
  const std::vector<std::string> log = site.logLines();
  EXPECT_TRUE(holds(log, " c:\\work\\C1.d is missing."));
  EXPECT_TRUE(holds(site.console.lines, " c:\\work\\C1.d is missing."));
  EXPECT_FALSE(holds(log, " log incoming message to incoming.log"));
  EXPECT_EQ(site.read("spool/C1.X"), x);
  EXPECT_EQ(site.read("spool/C1.D"), d);
  EXPECT_EQ(site.read("spam.cfg"), "known@spammer.example\r\n");
  EXPECT_TRUE(snapshot(site.path("work")).empty());
}

}  // namespace
}  // namespace kelvar

namespace kelvar {
namespace {

// Two jobs whose names differ only in letter case (ABC.X, ABC.D and abc.x,
// abc.d) are one DOS name: their work copies replaced each other, the clean
// job was judged on the spam's copy and deleted as spam, and the spam stayed.
// Such jobs are now left in the spool unscreened, with a line saying so; the
// other jobs are judged as ever.
TEST(Faults, JobsWhoseNamesDifferOnlyInLetterCaseAreLeftAlone) {
  const ThreeJobs t = threeJobs();
  TestSite site;
  testing::writeSite(site.root, testing::defaultCfgLines());  // Action delete
  const SpoolJob clean{"ABC", t.clean.x, t.clean.d}, spam{"abc", t.spam.x, t.spam.d};
  writeSpool(site.path("spool"), {clean, spam, t.spam});

  const testing::KelvarResult r = testing::runKelvar(site.root);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string line =
      " c:\\spool\\ABC is in the spool under names that differ only in letter case: not screened, "
      "left in c:\\spool\\";
  const std::vector<std::string> log = testing::runLogOf(site.root);
  EXPECT_EQ(std::count(log.begin(), log.end(), line), 1);
  EXPECT_TRUE(holds(r.outLines(), line));
  EXPECT_FALSE(holds(log, " spam details: ABC"));
  expectInSpool(site, clean);
  expectInSpool(site, spam);
  EXPECT_TRUE(holds(log, " spam details: S1"));  // the others are judged
  EXPECT_FALSE(fs::exists(site.path("spool/S1.X")));
  EXPECT_TRUE(snapshot(site.path("work")).empty());
}

}  // namespace
}  // namespace kelvar
