// Input far beyond any real size under a memory cap, end to end with the
// real program: a message that is one line of 100 MB and one whose body is
// one line of 50 MB are judged on their first part and kept byte for byte,
// and the ordinary job listed after them is judged as ever.
#include <sys/resource.h>
#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace
}  // namespace kelvar
