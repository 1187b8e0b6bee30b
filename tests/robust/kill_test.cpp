// A run killed with SIGKILL at any moment loses no mail and leaves nothing
// half-written: the program is killed several times at different points of a
// run over a few hundred jobs (after the k-th change in its folders, k drawn
// over the whole run), and then runs to its end.  Every job must then stand
// whole where an undisturbed run puts it, every file in the four folders must
// be a job's file byte for byte (or, in the work folder, its converted copy)
// or a temporary file that no listing ever shows, and every log and spam.cfg
// must hold only whole lines.  With bounce messages on, every spam job ends
// with the outgoing messages an undisturbed run writes for it, each once,
// and the final run leaves no work copy and no temporary file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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

constexpr int kKills = 10;
// Each bounce message takes a second of its own (its name is the time of
// day): fewer jobs when they are on.
int jobCount(const Mode& mode) { return mode.bounces() ? 16 : 320; }

const char* kFolders[] = {"spool", "save", "unknown"};

// Names the program itself leaves in a folder between runs: the listing
// files (the repair's too) and the path probe (a killed run may not have
// removed them; the next run writes and removes them again).
bool programFile(const std::string& name) {
  const std::string n = [&] {
    std::string s = name;
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }();
  return n == "x1files.txt" || n == "x2files.txt" || n == "d1files.txt" || n == "d2files.txt" || n == "junk.txt";
}

struct Original {
  std::string x;
  std::optional<std::string> d;
};

// Each job's outgoing messages, by the address they go to.
using Sent = std::map<std::string, std::multiset<std::string>>;
Sent sentPerJob(const TestSite& site, const std::vector<KnownJob>& jobs) {
  std::map<std::string, std::string> dFiles;
  for (const auto& k : jobs)
    if (k.job.d) dFiles[k.job.name] = *k.job.d;
  Sent sent;
  for (const auto& [stamp, o] : outgoing(site.path("spool"))) {
    const std::vector<std::string> quoted = quotedJobs(o, dFiles);
    EXPECT_EQ(quoted.size(), 1u) << "outgoing " << stamp;
    if (o.whole() && quoted.size() == 1) sent[quoted[0]].insert(o.address());
  }
  return sent;
}

// Where an undisturbed run leaves each job (and what it sends).
std::map<std::string, std::string> referencePlaces(const std::vector<KnownJob>& jobs,
                                                   const std::vector<std::string>& cfg, long* events,
                                                   Sent* sent) {
  TestSite ref;
  testing::writeSite(ref.root, cfg);
  std::vector<SpoolJob> spool;
  for (const auto& k : jobs) spool.push_back(k.job);
  writeSpool(ref.path("spool"), spool);
  const KillResult r = runAndKill(ref.root, 0);
  EXPECT_EQ(r.exitCode, 0);
  *events = r.events;
  *sent = sentPerJob(ref, jobs);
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
        EXPECT_EQ(place[k.job.name], "spool") << k.job.name << " " << kindName(k.kind);
        break;
      case Kind::NoDFile:  // the repair deletes an X. file without its D. file
        EXPECT_EQ(place[k.job.name], cfg[8] == "fix" ? "" : "spool") << k.job.name << " " << kindName(k.kind);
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
void checkSite(const TestSite& site, const std::map<std::string, Original>& originals, bool fix,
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
    EXPECT_TRUE(whole || (fix && !o.d)) << name << " is lost";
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
      } else if (!programFile(file) && !(f == "spool" && isOutgoingName(file))) {
        EXPECT_FALSE(Dos::isDosName(file)) << f << "/" << file << " looks like a file of the spool";
      }
    }
  }
  // An outgoing message is named whole or not at all: its command file
  // comes last.
  for (const auto& [stamp, o] : outgoing(site.path("spool")))
    if (!o.cmd.empty()) {
      EXPECT_TRUE(o.whole()) << "outgoing " << stamp << " named in part";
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

class KillAndRerun : public ::testing::TestWithParam<Mode> {};
INSTANTIATE_TEST_SUITE_P(Modes, KillAndRerun, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<Mode>& i) { return std::string(i.param.name); });

TEST_P(KillAndRerun, NoJobIsLostAndNothingIsHalfWritten) {
  const Mode& mode = GetParam();
  const std::vector<KnownJob> jobs = knownJobs(jobCount(mode));
  std::vector<std::string> cfg = withMode(testing::defaultCfgLines(), mode);
  cfg[4] = "save";
  cfg[6] = "reject";
  long events = 0;
  Sent wantSent;
  const std::map<std::string, std::string> place = referencePlaces(jobs, cfg, &events, &wantSent);
  ASSERT_GT(events, 100);
  if (mode.bounces()) {
    ASSERT_FALSE(wantSent.empty());
  }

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
  // or unknown folder (the middle of a job's disposal, a few jobs in); with
  // bounce messages on, every third at the k-th change in the spool (the
  // middle of writing a job's messages or deleting its files).
  // A fixed seed, so that a failure repeats; KELVAR_ROBUST_SEED explores others.
  const char* seed = std::getenv("KELVAR_ROBUST_SEED");
  Rng rng(seed ? std::strtoull(seed, nullptr, 10) : 20261222);
  int killed = 0;
  for (int i = 0; i < kKills; ++i) {
    KillResult r;
    std::string where;
    if (mode.bounces() && i % 3 == 2) {
      // A message is some thirty changes (three files written, converted
      // and named); a spam job two messages and two deletions.
      long spam = 0;
      for (const auto& p : place) spam += p.second == "save";
      const long at = 1 + static_cast<long>(rng.below(static_cast<std::uint64_t>(std::max(1L, 30 * spam))));
      where = "change " + std::to_string(at) + " in spool";
      r = runAndKill(site.root, at, "spool");
    } else if (i % 2 == 0) {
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
    checkSite(site, originals, mode.fix, "after the run killed at " + where);
  }
  EXPECT_GE(killed, kKills - 2) << "the runs must really have been killed";

  const KillResult last = runAndKill(site.root, 0);
  ASSERT_FALSE(last.killed);
  EXPECT_EQ(last.exitCode, 0);
  checkSite(site, originals, mode.fix, "after the run to the end");

  // Every job where the undisturbed run puts it.  A job killed between the
  // deletion of its X. and its D. file leaves its D. file in the spool, where
  // no listing takes it for a job; the job itself is whole in its folder.
  for (const auto& k : jobs) {
    const std::string& name = k.job.name;
    const std::string& want = place.at(name);
    SCOPED_TRACE(name + " (" + kindName(k.kind) + ")");
    if (want.empty()) {  // deleted by the repair
      for (const char* f : kFolders) EXPECT_FALSE(fs::exists(site.path(std::string(f) + "/" + name + ".X"))) << f;
      continue;
    }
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
  // The last run removed what the killed ones left: no work copy, no
  // temporary file, no message named in part.
  for (const auto& [file, bytes] : snapshot(site.path("work"))) ADD_FAILURE() << "work/" << file << " left behind";
  for (const std::string& t : temporaryFiles(site))
    if (!t.starts_with("work/")) ADD_FAILURE() << t << " left behind";
  for (const auto& [stamp, o] : outgoing(site.path("spool"))) EXPECT_TRUE(o.whole()) << "outgoing " << stamp;
  // Every message an undisturbed run sends, each once.
  const Sent sent = sentPerJob(site, jobs);
  for (const auto& [name, addresses] : wantSent) {
    const auto it = sent.find(name);
    EXPECT_EQ(it == sent.end() ? std::multiset<std::string>{} : it->second, addresses) << name;
  }
  for (const auto& [name, addresses] : sent) EXPECT_TRUE(wantSent.count(name)) << name << " sent, but not by an undisturbed run";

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

namespace kelvar {
namespace {

using namespace robust;
using testing::TestSite;

// What a killed run leaves, set out by hand, and what the next run makes of
// it: outgoing.jnl tells it which of a job's messages were already written
// and which disposal was under way.
TEST(KillAndRerun, TheNextRunFinishesWhatTheJournalRecords) {
  const std::string x = xFile("U uucp remote", "bulk@bulk.example", "gone@example.org", "S1");
  const std::string d = message("bulk@bulk.example", "gone@example.org", "offer", "Buy now.\n", 1);
  const std::string key = "S1 " + std::to_string(x.size()) + " " + std::to_string(d.size());
  const std::string bounce = "C rmail bulk@bulk.example\n", forward = "C rmail uce@ftc.gov\n";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // as the killed run left them
    std::string journal;
    std::set<std::string> gone;     // files the next run removes
    std::size_t messages;           // outgoing messages after it
    std::string line;               // its run-log line
  } cases[] = {
      {"killed between the deletion of the X. and the D. file",
       {{"save/S1.X", x}, {"save/S1.D", d}, {"spool/S1.D", d}},
       "D " + key + " c:\\save\\\r\n",
       {"spool/S1.D"},
       0u,
       " S1 was saved to c:\\save\\ by a run that was stopped: what it left in c:\\spool\\ is deleted now."},
      {"killed after both messages were named",
       {{"spool/S1.X", x}, {"spool/S1.D", d}, {"spool/01000w.cmd", "S\n"}, {"spool/01000w.xqt", bounce},
        {"spool/01000w.dat", "a\n"}, {"spool/01001w.cmd", "S\n"}, {"spool/01001w.xqt", forward},
        {"spool/01001w.dat", "b\n"}},
       "S " + key + " 1 01000 bulk@bulk.example\r\nS " + key + " 2 01001 uce@ftc.gov\r\n",
       {},
       2u,
       " S1: the message to uce@ftc.gov was written by a run that was stopped, not written again."},
      {"killed again after the message taken back was written anew under the same stamp",
       {{"spool/S1.X", x}, {"spool/S1.D", d}, {"spool/01000w.cmd", "S\n"}, {"spool/01000w.xqt", bounce},
        {"spool/01000w.dat", "a\n"}},
       "S " + key + " 1 01000 bulk@bulk.example\r\nC " + key + " 1 01000\r\nS " + key +
           " 1 01000 bulk@bulk.example\r\n",
       {},
       2u,
       " S1: the message to bulk@bulk.example was written by a run that was stopped, not written again."},
      {"killed before the first message's command file was named",
       {{"spool/S1.X", x}, {"spool/S1.D", d}, {"spool/.01000w.cmd.new", "S\n"}, {"spool/01000w.xqt", bounce},
        {"spool/01000w.dat", "a\n"}, {"work/.kelvar-999999999-3.tmp", "half"}},
       "S " + key + " 1 01000 bulk@bulk.example\r\n",
       {"spool/.01000w.cmd.new", "spool/01000w.xqt", "spool/01000w.dat", "work/.kelvar-999999999-3.tmp"},
       2u,
       " Save SPAM to c:\\save\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSite site;
    std::vector<std::string> cfg = withMode(testing::defaultCfgLines(), kModes[1]);
    cfg[4] = "save";
    testing::writeSite(site.root, cfg);
    for (const auto& [file, bytes] : c.files) site.write(file, bytes);
    site.write("outgoing.jnl", c.journal);

    const testing::KelvarResult r = testing::runKelvar(site.root);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> log = testing::runLogOf(site.root);
    EXPECT_EQ(std::count(log.begin(), log.end(), c.line), 1) << c.line;
    for (const std::string& g : c.gone) EXPECT_FALSE(fs::exists(site.path(g))) << g;
    EXPECT_EQ(site.read("save/S1.X"), x);
    EXPECT_EQ(site.read("save/S1.D"), d);
    EXPECT_FALSE(fs::exists(site.path("spool/S1.X")));
    EXPECT_FALSE(fs::exists(site.path("spool/S1.D")));
    std::size_t bounces = 0, forwards = 0, whole = 0;
    for (const auto& [stamp, o] : outgoing(site.path("spool"))) {
      whole += o.whole();
      bounces += o.xqt == bounce;
      forwards += o.xqt == forward;
    }
    EXPECT_EQ(whole, outgoing(site.path("spool")).size());
    EXPECT_EQ(outgoing(site.path("spool")).size(), c.messages);
    EXPECT_LE(bounces, 1u);
    EXPECT_LE(forwards, 1u);
    EXPECT_FALSE(fs::exists(site.path("outgoing.jnl"))) << "the journal outlives the jobs it was for";
  }
}

}  // namespace
}  // namespace kelvar
