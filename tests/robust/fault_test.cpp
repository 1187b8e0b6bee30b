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
#include <fstream>
#include <map>
#include <set>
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

std::vector<std::string> saveRejectCfg(const Mode& mode = kModes[0]) {
  std::vector<std::string> cfg = withMode(testing::defaultCfgLines(), mode);
  cfg[4] = "save";
  cfg[6] = "reject";
  return cfg;
}

std::map<std::string, std::string> dFilesOf(const std::vector<SpoolJob>& jobs) {
  std::map<std::string, std::string> d;
  for (const SpoolJob& j : jobs)
    if (j.d) d[j.name] = *j.d;
  return d;
}

// The outgoing messages the run left in the spool: each whole, each quoting
// one job (or none, where `workCopyMayGo`: a message whose job's work copy
// went away carries no original), and that one of `bounced`; none
// half-named or hidden.  Returns how many each job got ("" for none).
std::map<std::string, int> checkOutgoing(const TestSite& site, const std::vector<SpoolJob>& jobs,
                                         const std::set<std::string>& bounced, bool workCopyMayGo = false) {
  std::map<std::string, int> per;
  for (const auto& [stamp, o] : outgoing(site.path("spool"))) {
    EXPECT_TRUE(o.whole()) << "outgoing " << stamp << " is not whole";
    const std::vector<std::string> quoted = quotedJobs(o, dFilesOf(jobs));
    if (quoted.empty() && workCopyMayGo) {
      ++per[""];
      continue;
    }
    EXPECT_EQ(quoted.size(), 1u) << "outgoing " << stamp << " quotes " << quoted.size() << " jobs";
    for (const std::string& q : quoted) {
      EXPECT_TRUE(bounced.count(q)) << "outgoing " << stamp << " quotes " << q;
      ++per[q];
    }
  }
  for (const auto& [name, bytes] : snapshot(site.path("spool")))
    EXPECT_NE(name[0], '.') << "spool/" << name << " left behind";
  return per;
}

// The repair and bounce messages off, and both on.
class FaultsInMode : public ::testing::TestWithParam<Mode> {};
INSTANTIATE_TEST_SUITE_P(Modes, FaultsInMode, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<Mode>& i) { return std::string(i.param.name); });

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
TEST_P(FaultsInMode, AFolderThatCannotTakeTheJobLeavesItInTheSpool) {
  const Mode& mode = GetParam();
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
    testing::writeSite(site.root, saveRejectCfg(mode));
    writeSpool(site.path("spool"), t.all());
    const std::string obstacle = c.job->name + "." + c.file;
    fs::create_directories(site.path(c.folder + "/" + obstacle + "/inside"));
    const std::string spamCfg = site.read("spam.cfg");

    const testing::KelvarResult r = testing::runKelvar(site.root);
    ASSERT_EQ(r.exitCode, 5) << r.err;
    EXPECT_EQ(r.err, "kelvar: failed saves: 1\n");
    const std::vector<std::string> log = testing::runLogOf(site.root);
    EXPECT_TRUE(holds(log, c.line));
    EXPECT_TRUE(holds(log, " Save failed: " + c.job->name + " left in c:\\spool\\"));
    EXPECT_TRUE(holds(r.outLines(), " Save failed: " + c.job->name + " left in c:\\spool\\"));
    EXPECT_FALSE(holds(log, c.deletion));
    expectInSpool(site, *c.job);
    expectInSpool(site, t.clean);
    expectOnly(site, c.folder, {{obstacle, "<dir>"}});
    EXPECT_TRUE(snapshot(site.path("work")).empty());
    // Nothing is learned from or bounced for a job that was not disposed
    // of; a questionable job never gets a bounce.
    const std::map<std::string, int> sent = checkOutgoing(site, t.all(), {t.spam.name});
    if (c.job == &t.spam) {
      EXPECT_EQ(site.read("spam.cfg"), spamCfg);
      EXPECT_TRUE(sent.empty());
    } else if (mode.bounces()) {
      EXPECT_EQ(sent.count(t.spam.name), 1u) << "the saved spam got no bounce";
    }
  }
}

// The immutable flag on the save folder: nothing at all can be created
// there (root ignores permission bits, not this flag).
// A folder made immutable (or, with FS_APPEND_FL, one whose names can be
// added but not removed) while the guard stands.
class Immutable {
 public:
  explicit Immutable(const fs::path& dir, int flag = FS_IMMUTABLE_FL)
      : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY)), flag_(flag) {
    int flags = 0;
    if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= flag_;
      set_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
    }
  }
  ~Immutable() { clear(); }
  void clear() {
    int flags = 0;
    if (set_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~flag_;
      ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
    }
    set_ = false;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool set() const { return set_; }

 private:
  int fd_;
  int flag_;
  bool set_ = false;
};

// A spool whose files cannot be removed once saved: the saved copies,
// linked from them, must not stay second names of files that stay in the
// spool and may still change.  The spool keeps the job as it came, and the
// run does not end as if the saves had all gone well.
TEST(Faults, ASpoolFileThatCannotBeRemovedLeavesNoSecondNameInTheSave) {
  const ThreeJobs t = threeJobs();
  for (bool sync : {true, false}) {
    SCOPED_TRACE(sync ? "sync-saves yes" : "sync-saves no");
    TestSite site;
    testing::writeSite(site.root, saveRejectCfg());
    if (!sync) std::ofstream(site.path("site.cfg"), std::ios::app) << "sync-saves = no\n";
    writeSpool(site.path("spool"), t.all());
    Immutable guard(site.path("spool"), FS_APPEND_FL);
    if (!guard.set()) GTEST_SKIP() << "this file system or user cannot set the append-only flag";

    const testing::KelvarResult r = testing::runKelvar(site.root);
    guard.clear();
    EXPECT_EQ(r.exitCode, 5) << r.err;
    EXPECT_NE(r.err.find("kelvar: failed saves: 2\n"), std::string::npos) << r.err;
    const std::vector<std::string> log = testing::runLogOf(site.root);
    for (const char* job : {"S1", "Q1"})
      EXPECT_TRUE(holds(log, std::string(" Save failed: ") + job +
                                 " could not be deleted from c:\\spool\\, left in c:\\spool\\"))
          << job;
    expectInSpool(site, t.spam);
    for (const char* f : {"save/S1.X", "save/S1.D", "unknown/Q1.X", "unknown/Q1.D"}) {
      struct stat st {};
      ASSERT_EQ(::stat(site.path(f).c_str(), &st), 0) << f;
      EXPECT_EQ(st.st_nlink, 1u) << f << " is still a name of a spool file";
    }
    EXPECT_EQ(site.read("save/S1.X"), t.spam.x);
    EXPECT_EQ(site.read("save/S1.D"), *t.spam.d);
    EXPECT_EQ(site.read("unknown/Q1.X"), t.questionable.x);
  }
}

TEST(Faults, AnImmutableSaveFolderLeavesSpamInTheSpool) {
  const ThreeJobs t = threeJobs();
  TestSite site;
  testing::writeSite(site.root, saveRejectCfg());
  writeSpool(site.path("spool"), t.all());
  Immutable guard(site.path("save"));
  if (!guard.set()) GTEST_SKIP() << "this file system or user cannot set the immutable flag";

  const testing::KelvarResult r = testing::runKelvar(site.root);
  // The probe file cannot be made either; the path check lets that pass and
  // the save then fails for the job, and the run says so.
  ASSERT_EQ(r.exitCode, 5) << r.err;
  EXPECT_EQ(r.err, "kelvar: failed saves: 1\n");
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
TEST_P(FaultsInMode, MissingOrUnreadableFilesLeaveTheJobInTheSpool) {
  const ThreeJobs t = threeJobs();
  struct Case {
    const char* what;
    std::string dir;      // a directory standing in for this file
    std::string missing;  // the line the run log must show
    int exitCode;         // every such job is reported: exit 5
  } cases[] = {
      {"the D. file in the spool is a directory", "spool/S1.D",
       " c:\\spool\\S1.D is a link or not a regular file: S1 not screened, left in c:\\spool\\", 5},
      {"the D. work copy cannot be made", "work/S1.D", " c:\\work\\S1.d is missing.", 5},
      {"the X. work copy cannot be made", "work/S1.X", " c:\\work\\S1.x is missing.", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSite site;
    testing::writeSite(site.root, saveRejectCfg(GetParam()));
    std::vector<SpoolJob> jobs = t.all();
    if (c.dir.starts_with("spool/")) jobs[0].d.reset();
    writeSpool(site.path("spool"), jobs);
    fs::create_directories(site.path(c.dir + "/inside"));

    const testing::KelvarResult r = testing::runKelvar(site.root);
    ASSERT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.err, "kelvar: jobs left unscreened because of the file system: 1\n");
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
    EXPECT_TRUE(checkOutgoing(site, t.all(), {}).empty());
  }
}

// A spool the run cannot write: no listing, no job list, so no job can be
// taken.  Nothing in the spool changes, no work copy is left behind, and the
// run does not end as if all went well: every job it could not screen is
// counted on stderr.
TEST_P(FaultsInMode, AnUnwritableSpoolIsReportedAndLeavesNoWorkCopy) {
  const ThreeJobs t = threeJobs();
  TestSite site;
  testing::writeSite(site.root, saveRejectCfg(GetParam()));
  writeSpool(site.path("spool"), t.all());
  const Snapshot before = snapshot(site.path("spool"));
  Immutable guard(site.path("spool"));
  if (!guard.set()) GTEST_SKIP() << "this file system or user cannot set the immutable flag";

  const testing::KelvarResult r = testing::runKelvar(site.root);
  EXPECT_EQ(r.exitCode, 5) << r.err;
  EXPECT_NE(r.err.find("kelvar: jobs left unscreened because of the file system: 3\n"),
            std::string::npos) << r.err;
  EXPECT_NE(r.err.find("kelvar: failed writes or appends (taken back): "), std::string::npos) << r.err;
  EXPECT_TRUE(holds(testing::runLogOf(site.root),
                    " 3 jobs in c:\\spool\\ not screened: the job list could not be made."));
  EXPECT_EQ(snapshot(site.path("spool")), before);
  EXPECT_TRUE(snapshot(site.path("work")).empty());
}

// The work folder removed while the run goes on (as soon as the first job
// is saved or set aside).  Whatever job the removal hits, the run ends
// normally and no job is lost; a second run with the folder back judges
// every job.
TEST_P(FaultsInMode, AWorkFolderRemovedDuringTheRunLosesNoJob) {
  // Each bounce message takes a second of its own (its name is the time of
  // day): fewer jobs when they are on.
  const std::vector<KnownJob> known = knownJobs(GetParam().bounces() ? 16 : 64);
  std::vector<SpoolJob> jobs;
  for (const auto& k : known) jobs.push_back(k.job);
  TestSite site;
  testing::writeSite(site.root, saveRejectCfg(GetParam()));
  writeSpool(site.path("spool"), jobs);

  const int in = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(in, 0);
  for (const char* folder : {"save", "unknown"})
    ASSERT_GE(::inotify_add_watch(in, site.path(folder).c_str(), IN_CREATE | IN_MOVED_TO), 0);
  std::thread remover([&] {
    // The path checks make and remove junk.txt first.
    for (bool saved = false; !saved;) {
      alignas(struct inotify_event) char buf[4096];
      const ssize_t n = ::read(in, buf, sizeof buf);
      if (n <= 0) return;
      for (char* p = buf; p < buf + n;) {
        const auto* e = reinterpret_cast<const struct inotify_event*>(p);
        if (e->len && std::string(e->name) != "junk.txt") saved = true;
        p += sizeof(struct inotify_event) + e->len;
      }
    }
    // Files may still be arriving while it is removed: try until it is gone.
    std::error_code ec;
    while (fs::exists(site.path("work"), ec)) fs::remove_all(site.path("work"), ec);
  });
  const testing::KelvarResult r = testing::runKelvar(site.root);
  remover.join();
  ::close(in);
  // The work copies are no files in the folder, so the run may go on
  // without it; a job whose copy could not be read is reported.
  if (r.exitCode != 0) {
    EXPECT_EQ(r.exitCode, 5) << r.err;
    EXPECT_NE(r.err.find("kelvar: jobs left unscreened because of the file system: "), std::string::npos)
        << r.err;
  }
  EXPECT_FALSE(fs::exists(site.path("work")));

  auto wholeIn = [&](const std::string& folder, const SpoolJob& j) {
    return site.read(folder + "/" + j.name + ".X") == j.x &&
           (!j.d || site.read(folder + "/" + j.name + ".D") == *j.d);
  };
  // The repair deletes an X. file without its D. file: no mail is in it.
  const bool fix = GetParam().fix;
  auto noMail = [&](const SpoolJob& j) { return fix && !j.d && !fs::exists(site.path("spool/" + j.name + ".X")); };
  for (const SpoolJob& j : jobs)
    EXPECT_TRUE(wholeIn("spool", j) || wholeIn("save", j) || wholeIn("unknown", j) || noMail(j))
        << j.name << " is lost";
  for (const fs::path& log : logFiles(site.root))
    EXPECT_TRUE(wholeLines(readFile(log))) << log.filename();

  fs::create_directory(site.path("work"));
  const testing::KelvarResult again = testing::runKelvar(site.root);
  EXPECT_EQ(again.exitCode, 0) << again.err;
  for (const auto& k : known) {
    const bool spam = k.kind == Kind::KnownSpammer || k.kind == Kind::Rejected || k.kind == Kind::TooMany;
    const bool stays = k.kind == Kind::ListMail || k.kind == Kind::News || (k.kind == Kind::NoDFile && !fix);
    if (spam) {
      EXPECT_TRUE(wholeIn("save", k.job)) << k.job.name;
    }
    if (stays) {
      EXPECT_TRUE(wholeIn("spool", k.job)) << k.job.name;
    }
  }
  EXPECT_TRUE(snapshot(site.path("work")).empty());
  // Bounces only for spam, and no job bounced twice over the two runs: a
  // bounce and a forward for each.  (The removal may take a work copy from
  // under a message being written in the first run.)
  std::set<std::string> spam;
  for (const auto& k : known)
    if (k.kind == Kind::KnownSpammer || k.kind == Kind::Rejected || k.kind == Kind::TooMany) spam.insert(k.job.name);
  int messages = 0;
  for (const auto& [name, n] : checkOutgoing(site, jobs, spam, true)) {
    if (!name.empty()) {
      EXPECT_LE(n, 2) << name;
    }
    messages += n;
  }
  EXPECT_EQ(messages, GetParam().bounces() ? 2 * static_cast<int>(spam.size()) : 0);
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
// One job with a twin of a single file (JOB1.X, JOB1.D and job1.d) is as
// ambiguous: judged on the wrong D. file, a bounce would carry another
// message's text to the spammer.  Such jobs are left in the spool
// unscreened, with a line saying so; the other jobs are judged as ever.
TEST_P(FaultsInMode, JobsWhoseNamesDifferOnlyInLetterCaseAreLeftAlone) {
  const ThreeJobs t = threeJobs();
  struct Case {
    const char* what;
    std::string name;            // as the listing shows it
    std::vector<SpoolJob> twins;  // written in this order
  } cases[] = {
      {"two jobs", "ABC", {{"ABC", t.clean.x, t.clean.d}, {"abc", t.spam.x, t.spam.d}}},
      {"a twin of the D. file", "JOB1", {{"JOB1", t.spam.x, t.spam.d}, {"job1", "", t.clean.d}}},
      {"a twin of the X. file", "JOB2", {{"JOB2", t.spam.x, t.spam.d}, {"job2", t.clean.x, std::nullopt}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSite site;
    testing::writeSite(site.root, withMode(testing::defaultCfgLines(), GetParam()));  // Action delete
    const SpoolJob other{"S2", xFile("U uucp remote", "bulk@bulk.example", "gone@example.org", "S2"),
                         message("bulk@bulk.example", "gone@example.org", "offer", "Buy now.\n", 4)};
    for (const SpoolJob& j : c.twins) {
      if (!j.x.empty()) site.write("spool/" + j.name + ".X", j.x);
      if (j.d) site.write("spool/" + j.name + ".D", *j.d);
    }
    writeSpool(site.path("spool"), {other});
    const Snapshot before = snapshot(site.path("spool"));

    const testing::KelvarResult r = testing::runKelvar(site.root);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string line = " c:\\spool\\" + c.name +
                             " is in the spool under names that differ only in letter case: not screened, "
                             "left in c:\\spool\\";
    const std::vector<std::string> log = testing::runLogOf(site.root);
    EXPECT_EQ(std::count(log.begin(), log.end(), line), 1);
    EXPECT_TRUE(holds(r.outLines(), line));
    EXPECT_FALSE(holds(log, " spam details: " + c.name));
    for (const auto& [name, bytes] : before)
      if (name.substr(0, 2) != "S2") {
        EXPECT_EQ(site.read("spool/" + name), bytes) << name;
      }
    EXPECT_TRUE(holds(log, " spam details: S2"));  // the others are judged
    EXPECT_FALSE(fs::exists(site.path("spool/S2.X")));
    EXPECT_TRUE(snapshot(site.path("work")).empty());
    // Only the other spam is bounced: no message carries a twin's text.
    std::vector<SpoolJob> all = {other};
    for (const SpoolJob& j : c.twins) all.push_back({j.name + (j.name == c.name ? "" : " (twin)"), j.x, j.d});
    const std::map<std::string, int> sent = checkOutgoing(site, all, {"S2"});
    if (GetParam().bounces()) {
      EXPECT_EQ(sent.count("S2"), 1u);
    }
  }
}

}  // namespace
}  // namespace kelvar
