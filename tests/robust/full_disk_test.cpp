// A disk that fills up during a run, end to end with the real program.  A
// line that cannot be written whole is taken back, so spam.cfg never holds a
// cut-off address (a bare "s" would match nearly every field), every log
// holds whole lines only, no job is lost, and the run ends with exit 5 and
// one stderr line per kind of failure.  The full disk is a file size limit
// (a write across it stops short, as on a full disk) and, when the test may
// mount one, a small tmpfs.
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "robust/robust_site.h"
#include "support/test_site.h"

namespace kelvar {
namespace {

namespace fs = std::filesystem;
using namespace robust;
using testing::TestSite;

// A job with too many recipients: spam, and its sender is learned into
// spam.cfg.
SpoolJob learnedJob(const std::string& name) {
  const std::string sender = "sender@remote.example";
  const std::string rcpt = "alice@example.org bob@example.org dave@example.org";
  return {name, xFile("U uucp remote", sender, rcpt, name),
          message(sender, "alice@example.org", "offer", "Buy now.\n", 1)};
}

SpoolJob cleanJob(int i) {
  const std::string name = "C" + std::to_string(i);
  const std::string sender = "friend" + std::to_string(i) + "@remote.example";
  return {name, xFile("U uucp remote", sender, "alice@example.org", name),
          message(sender, "alice@example.org", "lunch " + std::to_string(i), "At noon?\n", i)};
}

TEST(FullDisk, ALearnedAddressThatDoesNotFitIsTakenBackAndReported) {
  constexpr long kLimit = 1 << 16;
  // Room for one byte, or for all but the line end: either cut would leave
  // a line that is not the learned address.
  for (long room : {1L, 22L}) {
    TestSite site;
    testing::writeSite(site.root);
    std::string spam = "nobody@spam-placeholder.invalid\r\nknown@spammer.example\r\n";
    while (static_cast<long>(spam.size()) + 25 <= kLimit - room) spam += "padding@padding.invalid\r\n";
    spam += std::string(static_cast<std::size_t>(kLimit - room - static_cast<long>(spam.size()) - 2), 'p') + "\r\n";
    ASSERT_EQ(static_cast<long>(spam.size()), kLimit - room);
    site.write("spam.cfg", spam);
    writeSpool(site.path("spool"), {learnedJob("L1")});

    const LimitedRun r = runWithFileSizeLimit(site.root, kLimit);
    EXPECT_EQ(r.exitCode, 5) << r.err;
    EXPECT_EQ(readFile(site.path("spam.cfg")), spam) << "room " << room;
    EXPECT_NE(r.err.find("kelvar: failed writes or appends (taken back): "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("kelvar: writes refused by a full disk: "), std::string::npos) << r.err;

    // Later clean mail is not judged by a cut-off entry.
    std::vector<SpoolJob> clean;
    for (int i = 1; i <= 5; ++i) clean.push_back(cleanJob(i));
    writeSpool(site.path("spool"), clean);
    const auto again = testing::runKelvar(site.root);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    for (const auto& j : clean) EXPECT_TRUE(site.exists("spool/" + j.name + ".D")) << j.name;
  }
}

// The run log and the cumulative logs: a line that crosses the limit is
// not left cut in the file.
TEST(FullDisk, LogsThatCannotGrowEndInWholeLines) {
  TestSite site;
  testing::writeSite(site.root);
  std::vector<SpoolJob> jobs;
  for (int i = 1; i <= 30; ++i) jobs.push_back(cleanJob(i));
  writeSpool(site.path("spool"), jobs);
  const LimitedRun r = runWithFileSizeLimit(site.root, 6000);
  EXPECT_EQ(r.exitCode, 5) << r.err;
  EXPECT_NE(r.err.find("kelvar: writes refused by a full disk: "), std::string::npos) << r.err;
  for (const fs::path& log : logFiles(site.root))
    EXPECT_TRUE(wholeLines(readFile(log))) << log;
  for (const auto& j : jobs) {
    EXPECT_EQ(readFile(site.path("spool/" + j.name + ".X")), j.x) << j.name;
    EXPECT_EQ(readFile(site.path("spool/" + j.name + ".D")), *j.d) << j.name;
  }
}

// A bounce message that cannot be written whole (it quotes a message larger
// than a file may grow): no half message is left for the transport, the
// job is still saved, and the run reports the message it could not write.
TEST(FullDisk, ABounceThatCannotBeWrittenIsReported) {
  TestSite site;
  std::vector<std::string> cfg = testing::defaultCfgLines();
  cfg[4] = "save";
  cfg[11] = "serious";
  cfg[12] = "single";
  testing::writeSite(site.root, cfg);
  const std::string body(40000, 'x');
  const SpoolJob spam{"B1", xFile("U uucp remote", "known@spammer.example", "alice@example.org", "B1"),
                      message("known@spammer.example", "alice@example.org", "offer",
                              "Buy.\n" + body + "\n", 1)};
  writeSpool(site.path("spool"), {spam});

  const LimitedRun r = runWithFileSizeLimit(site.root, 30000);
  EXPECT_EQ(r.exitCode, 5) << r.err;
  EXPECT_NE(r.err.find("kelvar: outgoing messages that could not be written: "), std::string::npos)
      << r.err;
  EXPECT_EQ(readFile(site.path("save/B1.D")), *spam.d);
  for (const auto& [name, bytes] : snapshot(site.path("spool")))
    EXPECT_EQ(name.find("w."), std::string::npos) << "spool/" << name << " left behind";
}

// A small tmpfs holds the whole site and fills up during the run.
class MountedTmpfs {
 public:
  explicit MountedTmpfs(const fs::path& at, const char* size) : at_(at) {
    fs::create_directories(at);
    const std::string opts = std::string("size=") + size;
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, opts.c_str()) == 0)
      mounted_ = true;
    else
      why_ = std::strerror(errno);
  }
  ~MountedTmpfs() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    std::error_code ec;
    fs::remove_all(at_, ec);
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string why_;
};

// Fills the file system of `dir` but for about `leave` bytes.
void fillBut(const fs::path& dir, std::size_t leave) {
  const fs::path filler = dir / "filler.bin";
  {
    std::ofstream f(filler, std::ios::binary);
    const std::string block(4096, 'f');
    while (f.write(block.data(), block.size())) {
    }
  }
  const auto size = fs::file_size(filler);
  fs::resize_file(filler, size > leave ? size - leave : 0);
}

TEST(FullDisk, ASiteOnAFullTmpfsLosesNoJobAndLeavesWholeLines) {
  const fs::path mnt = fs::temp_directory_path() / ("kelvar-tmpfs-" + std::to_string(::getpid()));
  MountedTmpfs tmpfs(mnt, "2m");
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << tmpfs.why();
  std::vector<std::string> cfg = testing::defaultCfgLines();
  cfg[4] = "save";
  cfg[6] = "reject";
  for (std::size_t leave : {std::size_t{0}, std::size_t{4096}, std::size_t{8192}}) {
    const fs::path site = mnt / ("site" + std::to_string(leave));
    testing::writeSite(site, cfg);
    const std::vector<KnownJob> jobs = knownJobs(48);
    std::vector<SpoolJob> spool;
    for (const auto& k : jobs) spool.push_back(k.job);
    writeSpool(site / "spool", spool);
    const std::string spamBefore = readFile(site / "spam.cfg");
    fillBut(mnt, leave);

    const testing::KelvarResult r = testing::runKelvar(site);
    fs::remove(mnt / "filler.bin");
    EXPECT_TRUE(r.exitCode == 5 || r.exitCode == 3) << leave << ": " << r.exitCode << " " << r.err;

    for (const fs::path& log : logFiles(site)) EXPECT_TRUE(wholeLines(readFile(log))) << log;
    // spam.cfg: what it held, then whole learned addresses only.
    const std::string spam = readFile(site / "spam.cfg");
    ASSERT_EQ(spam.substr(0, spamBefore.size()), spamBefore);
    for (const auto& line : testing::splitLines(spam.substr(spamBefore.size())))
      EXPECT_NE(line.find("@bulk.example"), std::string::npos) << line;
    // Every job whole in the spool or in one of its folders; no work copy.
    for (const auto& k : jobs) {
      bool whole = false;
      for (const char* folder : {"spool", "save", "unknown"}) {
        const fs::path x = site / folder / (k.job.name + ".X");
        if (!fs::exists(x)) continue;
        EXPECT_EQ(readFile(x), k.job.x) << folder << " " << k.job.name;
        if (k.job.d) {
          EXPECT_EQ(readFile(site / folder / (k.job.name + ".D")), *k.job.d) << k.job.name;
        }
        whole = true;
      }
      EXPECT_TRUE(whole) << leave << ": " << k.job.name << " (" << kindName(k.kind) << ") is lost";
    }
    EXPECT_TRUE(fs::is_empty(site / "work")) << leave;
  }
}

}  // namespace
}  // namespace kelvar
