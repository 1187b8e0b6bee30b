// Input far beyond any real size under a memory cap, end to end with the
// real program: a message that is one line of 100 MB and one whose body is
// one line of 50 MB are judged on their first part and kept byte for byte,
// and the ordinary job listed after them is judged as ever; lists of a
// quarter of a million entries each are read and used by every job.
#include <sys/resource.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr long kMiB = 1024 * 1024;

// Writes `head`, then `size` bytes of `fill`, then `tail`, without holding
// the whole file in memory.
void writeBig(const fs::path& p, const std::string& head, long size, char fill, const std::string& tail) {
  std::ofstream out(p, std::ios::binary);
  out << head;
  const std::string block(kMiB, fill);
  for (long left = size; left > 0; left -= kMiB) out.write(block.data(), std::min(left, kMiB));
  out << tail;
}

// True when `p` holds `head`, `size` bytes of `fill` and `tail`, in order.
bool holdsBig(const fs::path& p, const std::string& head, long size, char fill, const std::string& tail) {
  std::error_code ec;
  if (fs::file_size(p, ec) != static_cast<std::uintmax_t>(head.size() + size + tail.size())) return false;
  std::ifstream in(p, std::ios::binary);
  std::string got(head.size(), '\0');
  in.read(got.data(), static_cast<std::streamsize>(got.size()));
  if (got != head) return false;
  std::string block(kMiB, '\0');
  for (long left = size; left > 0; left -= kMiB) {
    const long n = std::min(left, kMiB);
    in.read(block.data(), n);
    if (std::count(block.begin(), block.begin() + n, fill) != n) return false;
  }
  got.assign(tail.size(), '\0');
  in.read(got.data(), static_cast<std::streamsize>(got.size()));
  return got == tail;
}

// Where the run left a job's file: the spool, save or unknown folder.
fs::path placeOf(const TestSite& site, const std::string& file) {
  for (const char* dir : {"spool", "save", "unknown"})
    if (fs::exists(site.path(std::string(dir) + "/" + file))) return site.path(std::string(dir) + "/" + file);
  return {};
}

TEST(Memory, HugeLinesUnderAMemoryCapAreJudgedAndTheNextJobToo) {
  if (kSanitized) GTEST_SKIP() << "a memory cap does not fit the sanitizers' shadow memory";
  TestSite site;
  std::vector<std::string> cfg = testing::defaultCfgLines();
  cfg[4] = "save";
  testing::writeSite(site.root, cfg);
  // AA... sorts before the ordinary job; both huge jobs are listed first.
  const std::string bodyHead =
      "From big@remote.example Tue Dec 22 14:05:09 2026\nFrom: big@remote.example\n"
      "To: alice@example.org\nSubject: long\nMessage-ID: <1@remote.example>\n\n";
  site.write("spool/AA000001.X", xFile("U uucp remote", "one@remote.example", "alice@example.org", "AA000001"));
  writeBig(site.path("spool/AA000001.D"), "", 100 * kMiB, 'x', "\n");
  site.write("spool/AA000002.X", xFile("U uucp remote", "big@remote.example", "alice@example.org", "AA000002"));
  writeBig(site.path("spool/AA000002.D"), bodyHead, 50 * kMiB, 'y', "\nend\n");
  const std::string x = xFile("U uucp remote", "tom@remote.example", "alice@example.org", "ZZ000001");
  const std::string d = message("tom@remote.example", "alice@example.org", "seed order", "Hi Alice,\n", 1);
  site.write("spool/ZZ000001.X", x);
  site.write("spool/ZZ000001.D", d);

  // A cap well below the size of the one line: a run that held a whole
  // line stops for want of memory.
  const LimitedRun r = runWithLimit(site.root, RLIMIT_AS, 96 * kMiB);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> log = testing::runLogOf(site.root);
  for (const char* job : {"AA000001", "AA000002", "ZZ000001"}) {
    EXPECT_NE(std::find(log.begin(), log.end(), std::string(" System cleanup.  Finished proceesing ") + job),
              log.end())
        << job;
    EXPECT_FALSE(placeOf(site, std::string(job) + ".X").empty()) << job;
  }
  // Every copy and move keeps each byte.
  EXPECT_TRUE(holdsBig(placeOf(site, "AA000001.D"), "", 100 * kMiB, 'x', "\n"));
  EXPECT_TRUE(holdsBig(placeOf(site, "AA000002.D"), bodyHead, 50 * kMiB, 'y', "\nend\n"));
  EXPECT_EQ(readFile(placeOf(site, "ZZ000001.D")), d);
  EXPECT_TRUE(fs::is_empty(site.path("work")));
}

// Appends `count` generated lines to a list file: `pattern` with %d.
void appendLines(const fs::path& p, const char* pattern, int count) {
  std::ofstream out(p, std::ios::binary | std::ios::app);
  char line[128];
  for (int i = 0; i < count; ++i) {
    std::snprintf(line, sizeof line, pattern, i);
    out << line << "\r\n";
  }
}

TEST(Memory, LargeListsUnderAMemoryCapAreHeldAndUsed) {
  if (kSanitized) GTEST_SKIP() << "a memory cap does not fit the sanitizers' shadow memory";
  TestSite site;
  std::vector<std::string> cfg = testing::defaultCfgLines();
  cfg[4] = "save";
  testing::writeSite(site.root, cfg);
  // Some 7 MB each: accept.cfg, body.cfg and spam.cfg; subject.cfg holds one
  // line of 20 MB besides its own.
  appendLines(site.path("accept.cfg"), "user%06d@example.org", 250000);
  appendLines(site.path("body.cfg"), "www.offer%06d-deal.example", 250000);
  appendLines(site.path("spam.cfg"), "spammer%06d@bulk.example", 250000);
  writeBig(site.path("subject.cfg.long"), "", 20 * kMiB, 'z', "\r\n");
  {
    std::ofstream out(site.path("subject.cfg"), std::ios::binary | std::ios::app);
    std::ifstream in(site.path("subject.cfg.long"), std::ios::binary);
    out << in.rdbuf();
  }
  fs::remove(site.path("subject.cfg.long"));
  // A known spammer (learning reads the lists), a job for a listed user and
  // one whose body holds a body.cfg entry near the end of the list.
  site.write("spool/AA000001.X", xFile("U uucp remote", "spammer000007@bulk.example", "alice@example.org", "AA000001"));
  site.write("spool/AA000001.D", message("spammer000007@bulk.example", "alice@example.org", "offer", "buy\n", 1));
  site.write("spool/BB000001.X", xFile("U uucp remote", "tom@remote.example", "user249999@example.org", "BB000001"));
  site.write("spool/BB000001.D", message("tom@remote.example", "user249999@example.org", "seed order", "Hi,\n", 2));
  site.write("spool/CC000001.X", xFile("U uucp remote", "ann@remote.example", "alice@example.org", "CC000001"));
  site.write("spool/CC000001.D",
             message("ann@remote.example", "alice@example.org", "news", "see www.offer249998-deal.example\n", 3));

  const LimitedRun r = runWithLimit(site.root, RLIMIT_AS, 96 * kMiB);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> log = testing::runLogOf(site.root);
  auto has = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); };
  for (const char* job : {"AA000001", "BB000001", "CC000001"})
    EXPECT_TRUE(has(std::string(" System cleanup.  Finished proceesing ") + job)) << job;
  EXPECT_TRUE(has(" SPAM! AA000001 sender (spam.cfg) - xLine4$(from): 'spammer000007@bulk.example'"));
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
    return l.find("MessageBodySearch (spammer text): 'www.offer249998-deal.example'") != std::string::npos;
  }));
}

}  // namespace
}  // namespace kelvar
