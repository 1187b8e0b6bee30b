// A run killed with SIGKILL at any moment loses no mail and leaves nothing
// half-written: the program is killed several times at different points of a
// run over a few hundred jobs (after the k-th change in its folders, k drawn
// over the whole run), and then runs to its end.  Every job must then stand
// whole where an undisturbed run puts it, every file in the four folders must
// be a job's file byte for byte (or, in the work folder, its converted copy)
// or a temporary file that no listing ever shows, and every log and spam.cfg
// must hold only whole lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "robust/robust_site.h"
#include "support/test_site.h"

namespace kelvar {
namespace {

namespace fs = std::filesystem;
using namespace robust;
using testing::TestSite;

constexpr int kJobs = 320;
constexpr int kKills = 10;

const char* kFolders[] = {"spool", "save", "unknown"};

// Names the program itself leaves in a folder between runs: the listing
// files and the path probe (a killed run may not have removed them; the
// next run writes and removes them again).
bool programFile(const std::string& name) {
  const std::string n = [&] {
    std::string s = name;
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }();
  return n == "x1files.txt" || n == "x2files.txt" || n == "junk.txt";
}

struct Original {
  std::string x;
  std::optional<std::string> d;
};

// Where an undisturbed run leaves each job.
std::map<std::string, std::string> referencePlaces(const std::vector<KnownJob>& jobs,
                                                   const std::vector<std::string>& cfg, long* events) {
  TestSite ref;
  testing::writeSite(ref.root, cfg);
  std::vector<SpoolJob> spool;
  for (const auto& k : jobs) spool.push_back(k.job);
  writeSpool(ref.path("spool"), spool);
  const KillResult r = runAndKill(ref.root, 0);
  EXPECT_EQ(r.exitCode, 0);
  *events = r.events;
  std::map<std::string, std::string> place;
  for (const auto& k : jobs) {
    for (const char* f : kFolders)
      if (fs::exists(ref.path(std::string(f) + "/" + k.job.name + ".X"))) place[k.job.name] = f;
    switch (k.kind) {
      case Kind::KnownSpammer:
      case Kind::Rejected:
      case Kind::TooMany:
        EXPECT_EQ(place[k.job.name], "save") << k.job.name << " " << kindName(k.kind);
        break;
      case Kind::UnknownRecipient:
        EXPECT_NE(place[k.job.name], "spool") << k.job.name << " " << kindName(k.kind);
        break;
      case Kind::ListMail:
      case Kind::News:
      case Kind::NoDFile:
        EXPECT_EQ(place[k.job.name], "spool") << k.job.name << " " << kindName(k.kind);
        break;
      case Kind::Clean:
        break;
    }
  }
  return place;
}

std::set<std::string> temporaryFiles(const TestSite& site) {
  std::set<std::string> out;
  for (const char* f : {"spool", "work", "save", "unknown"})
    for (const auto& [file, bytes] : snapshot(site.path(f)))
      if (!Dos::isDosName(file)) out.insert(std::string(f) + "/" + file);
  return out;
}

// What must hold after every run, killed or not.
void checkSite(const TestSite& site, const std::map<std::string, Original>& originals,
               const std::string& when) {
  SCOPED_TRACE(when);
  std::map<std::string, Snapshot> folders;
  for (const char* f : kFolders) folders[f] = snapshot(site.path(f));
  const Snapshot work = snapshot(site.path("work"));

  for (const auto& [name, o] : originals) {
    // Whole somewhere: X. and D. (when it has one) in the same folder.
    bool whole = false;
    for (const char* f : kFolders) {
      const Snapshot& s = folders[f];
      const bool x = s.count(name + ".X"), d = s.count(name + ".D");
      if (x && (d || !o.d)) whole = true;
    }
    EXPECT_TRUE(whole) << name << " is lost";
  }
  auto jobOf = [&](const std::string& file) -> std::pair<const Original*, bool> {
    if (file.size() < 3) return {nullptr, false};
    const auto it = originals.find(file.substr(0, file.size() - 2));
    if (it == originals.end()) return {nullptr, false};
    return {&it->second, file.ends_with(".X")};
  };
  for (const auto& [f, s] : folders) {
    for (const auto& [file, bytes] : s) {
      const auto [o, isX] = jobOf(file);
      if (o) {
        EXPECT_EQ(bytes, isX ? o->x : o->d.value_or("<none>")) << f << "/" << file << " is not the job's file";
      } else if (!programFile(file)) {
        EXPECT_FALSE(Dos::isDosName(file)) << f << "/" << file << " looks like a file of the spool";
      }
    }
  }
  for (const auto& [file, bytes] : work) {
    const auto [o, isX] = jobOf(file);
    if (o) {
      const std::string orig = isX ? o->x : o->d.value_or("<none>");
      EXPECT_TRUE(bytes == orig || bytes == unix2dos(orig)) << "work/" << file << " is half a copy";
    } else if (!programFile(file)) {
      EXPECT_FALSE(Dos::isDosName(file)) << "work/" << file << " looks like a file of the spool";
    }
  }
  for (const fs::path& log : logFiles(site.root))
    EXPECT_TRUE(wholeLines(readFile(log))) << log.filename() << " holds a broken line";
}

TEST(KillAndRerun, NoJobIsLostAndNothingIsHalfWritten) {
  const std::vector<KnownJob> jobs = knownJobs(kJobs);
  std::vector<std::string> cfg = testing::defaultCfgLines();
  cfg[4] = "save";
  cfg[6] = "reject";
  long events = 0;
  const std::map<std::string, std::string> place = referencePlaces(jobs, cfg, &events);
  ASSERT_GT(events, 100);

  std::map<std::string, Original> originals;
  std::set<std::string> spamSenders;
  for (const auto& k : jobs) {
    originals[k.job.name] = {k.job.x, k.job.d};
    if (place.at(k.job.name) == "save") {
      const std::string& x = k.job.x;
      const std::size_t r = x.find("\nR ") + 3;
      spamSenders.insert(x.substr(r, x.find('\n', r) - r));
    }
  }

  TestSite site;
  testing::writeSite(site.root, cfg);
  const std::string spamCfgBefore = site.read("spam.cfg");
  std::vector<SpoolJob> spool;
  for (const auto& k : jobs) spool.push_back(k.job);
  writeSpool(site.path("spool"), spool);

  // Kill points: in turn somewhere in the first part of a run (the copies
  // into the work folder, the first jobs), and at the k-th change in the save
  // or unknown folder (the middle of a job's disposal, a few jobs in).
  Rng rng(20261222);
  int killed = 0;
  for (int i = 0; i < kKills; ++i) {
    KillResult r;
    std::string where;
    if (i % 2 == 0) {
      // Every run starts over on what the last one left, so the later runs
      // are shorter: the point lies within the first quarter of a whole run.
      const long at = 1 + static_cast<long>(rng.below(static_cast<std::uint64_t>(events / 4)));
      where = "change " + std::to_string(at);
      r = runAndKill(site.root, at);
    } else {
      const char* folder = i % 4 == 1 ? "save" : "unknown";
      // A saved file may arrive as one change (a link) or several (a copy
      // written and named), and a later run finds fewer jobs left: the point
      // lies within the first files of the folder's share of the jobs.
      const long files = 2 * static_cast<long>(std::count_if(place.begin(), place.end(), [&](const auto& p) {
                           return p.second == folder;
                         }));
      const long at = 1 + static_cast<long>(rng.below(static_cast<std::uint64_t>(std::clamp(files / 4, 1L, 40L))));
      where = "change " + std::to_string(at) + " in " + folder;
      r = runAndKill(site.root, at, folder);
    }
    killed += r.killed;
    checkSite(site, originals, "after the run killed at " + where);
  }
  EXPECT_GE(killed, kKills - 2) << "the runs must really have been killed";

  const std::set<std::string> tempsBefore = temporaryFiles(site);
  const KillResult last = runAndKill(site.root, 0);
  ASSERT_FALSE(last.killed);
  EXPECT_EQ(last.exitCode, 0);
  checkSite(site, originals, "after the run to the end");

  // Every job where the undisturbed run puts it.  A job killed between the
  // deletion of its X. and its D. file leaves its D. file in the spool, where
  // no listing takes it for a job; the job itself is whole in its folder.
  for (const auto& k : jobs) {
    const std::string& name = k.job.name;
    const std::string& want = place.at(name);
    SCOPED_TRACE(name + " (" + kindName(k.kind) + ")");
    EXPECT_TRUE(fs::exists(site.path(want + "/" + name + ".X")));
    if (k.job.d) {
      EXPECT_TRUE(fs::exists(site.path(want + "/" + name + ".D")));
    }
    for (const char* f : kFolders) {
      if (f == want) continue;
      EXPECT_FALSE(fs::exists(site.path(std::string(f) + "/" + name + ".X"))) << "also in " << f;
      if (std::string(f) != "spool") {
        EXPECT_FALSE(fs::exists(site.path(std::string(f) + "/" + name + ".D"))) << "also in " << f;
      }
    }
  }
  // The last run made no temporary file of its own.
  for (const std::string& t : temporaryFiles(site)) EXPECT_TRUE(tempsBefore.count(t)) << t;

  // spam.cfg: its lines before, then whole learned addresses, nothing else.
  const std::vector<std::string> before = testing::splitLines(spamCfgBefore);
  const std::vector<std::string> after = testing::splitLines(site.read("spam.cfg"));
  ASSERT_GE(after.size(), before.size());
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
  for (std::size_t i = before.size(); i < after.size(); ++i)
    EXPECT_TRUE(spamSenders.count(after[i]) || after[i].ends_with("@bulk.example") ||
                after[i] == "known@spammer.example")
        << "spam.cfg line " << i + 1 << " '" << after[i] << "' is no learned address";
}

}  // namespace
}  // namespace kelvar
