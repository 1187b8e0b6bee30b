// Every job of a generated spool ends in exactly one place, whatever Action
// and Unknown say: spam is gone from the spool (saved when Action is "save"),
// a questionable job is moved when Unknown is "reject" and stays when it is
// "accept", everything else stays for delivery, and the work directory is
// left empty.  Runs the real program.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/line_checks.h"
#include "support/test_site.h"

namespace kelvar {
namespace {

namespace fs = std::filesystem;
using testing::hasLine;
using testing::readFile;
using testing::TestSite;

enum class Kind {
  Clean,
  Rejected,
  UnknownRecipient,
  TooMany,
  ListMail,
  KnownSpammer,
  Forged,
  News,
  NoDFile
};
constexpr int kKinds = 9;

struct GeneratedJob {
  std::string name;
  Kind kind;
  std::string x, d;  // empty d: no D. file
};

std::string dFile(const std::string& sender, const std::string& to, int i) {
  const std::string n = std::to_string(i);
  return "From " + sender +
         " Tue Dec 22 14:05:09 2026\n"
         "Received: from relay" +
         n +
         ".remote.example by mail.fernhill.example; Tue, 22 Dec 2026\n"
         "From: " +
         sender +
         "\n"
         "To: " +
         to +
         "\n"
         "Subject: note number " +
         n +
         "\n"
         "Message-ID: <" +
         n +
         "@remote.example>\n"
         "\n"
         "Some words for message " +
         n + ".\n";
}

std::vector<GeneratedJob> generateSpool(int count) {
  std::vector<GeneratedJob> jobs;
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "J%04d", i);
    const Kind kind = static_cast<Kind>(i % kKinds);
    std::string sender = "user" + std::to_string(i) + "@remote.example";
    std::string rcpt = "alice@example.org";
    std::string uline = "U uucp remote";
    switch (kind) {
      case Kind::Rejected:
        rcpt = "gone@example.org";
        break;
      case Kind::UnknownRecipient:
        rcpt = "carol" + std::to_string(i) + "@example.org";
        break;
      case Kind::TooMany:
        rcpt = "alice@example.org bob@example.org dave@example.org";
        break;
      case Kind::ListMail:
        sender = "owner-list@lists.example.net";
        break;
      case Kind::KnownSpammer:
        sender = "known@spammer.example";
        break;
      case Kind::Forged:
        sender = "boss" + std::to_string(i) + "@example.org";
        break;
      case Kind::News:
        uline = "U news remote";
        break;
      default:
        break;
    }
    GeneratedJob g{
        name, kind,
        uline + "\nF D." + name + "\nI D." + name + "\nR " + sender + "\nC rmail " + rcpt + "\n",
        kind == Kind::NoDFile ? "" : dFile(sender, rcpt.substr(0, rcpt.find(' ')), i)};
    jobs.push_back(std::move(g));
  }
  return jobs;
}

std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

TEST(JobOutcomesRun, EveryJobEndsInExactlyOnePlace) {
  const std::vector<GeneratedJob> jobs = generateSpool(270);
  for (const std::string action : {"delete", "save"}) {
    for (const std::string unknown : {"accept", "reject"}) {
      SCOPED_TRACE("Action " + action + ", Unknown " + unknown);
      TestSite site;
      std::vector<std::string> cfg = testing::defaultCfgLines();
      cfg[4] = action;
      cfg[6] = unknown;
      testing::writeSite(site.root, cfg);
      for (const auto& g : jobs) {
        site.write("spool/" + g.name + ".X", g.x);
        if (!g.d.empty()) site.write("spool/" + g.name + ".D", g.d);
      }

      const testing::KelvarResult r = testing::runKelvar(site.root);
      ASSERT_EQ(r.exitCode, 0) << r.err;
      const std::vector<std::string> log = testing::runLogOf(site.root);

      const auto spool = namesIn(site.path("spool"));
      const auto saved = namesIn(site.path("save"));
      const auto moved = namesIn(site.path("unknown"));
      EXPECT_TRUE(namesIn(site.path("work")).empty()) << "work copies left behind";

      std::map<std::string, int> outcomes;
      std::set<std::string> expected;  // every file we put in the spool
      for (const auto& g : jobs) {
        SCOPED_TRACE(g.name);
        const bool spam = hasLine(log, " spam details: " + g.name);
        const bool questionable = hasLine(log, " problem details: " + g.name);
        EXPECT_FALSE(spam && questionable);
        EXPECT_FALSE(hasLine(log, " Save failed: " + g.name + " left in c:\\spool\\"));

        std::vector<std::string> files = {g.name + ".X"};
        if (!g.d.empty()) files.push_back(g.name + ".D");
        int places = 0;
        std::string where;
        using Place = std::pair<std::string, const std::set<std::string>*>;
        const Place placesOfJob[] = {{"spool", &spool}, {"save", &saved}, {"unknown", &moved}};
        for (const auto& [label, dir] : placesOfJob) {
          int present = 0;
          for (const auto& f : files) present += dir->count(f);
          if (present == 0) continue;
          EXPECT_EQ(present, static_cast<int>(files.size())) << "job split across " << label;
          ++places;
          where = label;
        }
        EXPECT_LE(places, 1) << "job in more than one place";

        std::string outcome = spam ? "spam" : questionable ? "questionable" : "stays";
        ++outcomes[outcome];
        if (spam) {
          EXPECT_EQ(where, action == "save" ? "save" : "") << "spam";
        } else if (questionable) {
          EXPECT_EQ(where, unknown == "reject" ? "unknown" : "spool") << "questionable";
        } else {
          EXPECT_EQ(where, "spool") << "a job that is not spam is never deleted";
        }
        if (!where.empty() && where != "spool") {
          // A saved or moved job is the spool's job byte for byte.
          EXPECT_EQ(readFile(site.path(where + "/" + g.name + ".X")), g.x);
          if (!g.d.empty()) {
            EXPECT_EQ(readFile(site.path(where + "/" + g.name + ".D")), g.d);
          }
        }
        if (where == "spool") {
          EXPECT_EQ(readFile(site.path("spool/" + g.name + ".X")), g.x);
        }
        // Saves and work copies may share data with the spool file while the
        // job runs; when the run is over every file stands alone, so a later
        // change of one can never reach another.
        if (!where.empty()) {
          for (const auto& f : files) {
            EXPECT_EQ(fs::hard_link_count(site.path(where + "/" + f)), 1u) << where << "/" << f;
          }
        }

        // What the job's envelope settles beyond doubt.
        switch (g.kind) {
          case Kind::Rejected:
          case Kind::TooMany:
          case Kind::Forged:
          case Kind::KnownSpammer:
            EXPECT_EQ(outcome, "spam");
            break;
          case Kind::ListMail:
          case Kind::News:
          case Kind::NoDFile:
            EXPECT_EQ(outcome, "stays");
            break;
          case Kind::UnknownRecipient:
            EXPECT_NE(outcome, "stays");
            break;
          case Kind::Clean:
            break;
        }
        for (const auto& f : files) expected.insert(f);
      }
      EXPECT_GT(outcomes["spam"], 0);
      EXPECT_GT(outcomes["questionable"], 0);
      EXPECT_GT(outcomes["stays"], 0);

      // Nothing else is left in the three directories (the listing files are gone).
      for (const auto* dir : {&spool, &saved, &moved})
        for (const auto& f : *dir) EXPECT_TRUE(expected.count(f)) << "unexpected file " << f;
    }
  }
}

}  // namespace
}  // namespace kelvar
