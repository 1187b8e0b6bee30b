// Invariants of a whole run over a generated spool of 2,000 jobs of every
// kind (clean mail, spam of every sort, questionable mail, news, broken
// envelopes, CR, LF and CR LF line ends, control and 8-bit bytes, missing
// halves), under settings drawn from a fixed seed:
//   - every job ends where its verdict puts it: spam gone from the spool
//     (whole in the save folder with Action "save"), a questionable job whole
//     in the unknown folder with Unknown "reject" or left in the spool, every
//     other job left in the spool;
//   - only spam is ever deleted (and, with the repair on, X. files without
//     their D. file, which the repair deletes);
//   - the work folder is empty and nothing else is left in any folder;
//   - no file is changed: what stays, is saved or moved is byte for byte the
//     file that came in (only the work copies are converted), except the D.
//     files the repair reads, which it converts back to LF line ends;
//   - every log and spam.cfg hold only whole lines;
//   - with bounce messages on, every outgoing message in the spool is whole
//     and carries the text of a job judged spam, never of another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "robust/robust_site.h"
#include "support/test_site.h"

namespace kelvar {
namespace {

namespace fs = std::filesystem;
using namespace robust;
using testing::TestSite;

constexpr int kJobs = 2000;

std::string dos2unix(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// Line ends of a generated file: LF, CR LF, a lone CR, or a mix.
std::string withLineEnds(const std::string& lfText, int style, Rng& rng) {
  if (style == 0) return lfText;
  std::string out;
  for (char c : lfText) {
    if (c != '\n') {
      out += c;
      continue;
    }
    const int s = style == 3 ? static_cast<int>(rng.below(3)) : style;
    out += s == 0 ? "\n" : s == 1 ? "\r\n" : "\r";
  }
  return out;
}

struct Generated {
  SpoolJob job;
  bool hasX = true;
};

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  std::vector<Generated> spool(int count) {
    std::vector<Generated> out;
    std::set<std::string> used;
    while (static_cast<int>(out.size()) < count) {
      std::string name = jobName();
      std::string key = name;
      for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (!used.insert(key).second) continue;
      out.push_back(job(name, static_cast<int>(out.size())));
    }
    return out;
  }

 private:
  Rng rng_;

  std::string jobName() {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string n = "D";
    const int len = 3 + static_cast<int>(rng_.below(6));
    for (int i = 1; i < len; ++i) n += kChars[rng_.below(36)];
    // Some spools hold names in small letters; the listing shows capitals.
    if (rng_.percent(10))
      for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return n;
  }

  template <std::size_t N>
  const char* pick(const char* const (&a)[N]) { return a[rng_.below(N)]; }

  Generated job(const std::string& name, int i) {
    static const char* const kSenders[] = {
        "writer@remote.example", "known@spammer.example", "Friend@Remote.Example", "<angle@bulk.example>",
        "nodot@localhost", "noat", "owner-list@lists.example.net", "x|y@evil.example", "a\x01" "b@ctl.example",
        "mailer-daemon@remote.example", "postmaster@remote.example", "@lead.example"};
    static const char* const kRecipients[] = {
        "alice@example.org", "bob@example.org", "gone@example.org", "carol@example.org",
        "alice@example.org bob@example.org dave@example.org", "<alice@example.org>,", "alice", "alice@example.org  bob@example.org"};
    static const char* const kSubjects[] = {"lunch", "make money fast", "free offer", "", "re: your order",
                                            "\xe4\xf6\xfc umlauts", "delivery failure", "hello\x7f"};
    static const char* const kBodies[] = {
        "Some words.\n",
        "Click here for free money!\n",
        "see http://10.20.30.40/path and %77%77%77.example\n",
        "<html><!-- a --><!-- b --><!-- c --><!-- d --><!-- e --><!-- f --></html>\n",
        "This is a multi-part message in MIME format.\nContent-Type: application/octet-stream; name=\"a.exe\"\n\nAAAA\n",
        "Content-Type: text/html; charset=big5\n\n<b>x</b>\n",
        "content-transfer-encoding: base64\nQUJD\n",
        "mail known@spammer.example now\n",
        "this is a one time mailing\n",
        "a line of nul \x00 and high \xff bytes\n"};
    const int sendIdx = static_cast<int>(rng_.below(std::size(kSenders)));
    std::string sender = kSenders[sendIdx];
    if (sendIdx == 0 || sendIdx == 2) sender.insert(sender.find('@'), std::to_string(i));
    const std::string rcpt = pick(kRecipients);
    std::string uline = rng_.percent(4) ? "U news remote" : "U uucp remote";

    std::string x;
    const int layout = static_cast<int>(rng_.below(10));
    if (layout == 0) {
      x = "# sursum\n" + uline + "\nZ\nF D." + name + "\nI D." + name + "\nC rmail " + rcpt + "\n";
    } else if (layout == 1) {
      x = uline + "\nF D." + name + "\nI D." + name + "\nC rmail " + rcpt + "\n";  // no R line
    } else {
      x = xFile(uline, sender, rcpt, name);
    }
    std::string d = "From " + sender + " Tue Dec 22 14:05:09 2026\n";
    const int received = static_cast<int>(rng_.below(4));
    for (int k = 0; k < received; ++k)
      d += std::string("Received: from relay") + std::to_string(k) + " ([10.0.0." + std::to_string(k) + "])" +
           (rng_.percent(10) ? " (may be forged)" : "") + " by mail.example\n";
    if (rng_.percent(90)) d += "From: " + sender + "\n";
    if (rng_.percent(20)) d += "Reply-To: other" + std::to_string(i) + "@remote.example\n";
    if (rng_.percent(85)) d += "To: " + rcpt.substr(0, rcpt.find(' ')) + "\n";
    d += std::string("Subject: ") + pick(kSubjects) + "\n";
    if (rng_.percent(30)) d += "X-Mailer: Mailer " + std::to_string(rng_.below(5)) + "\n";
    if (rng_.percent(80)) d += "Message-ID: <" + std::to_string(i) + "@remote.example>\n";
    else if (rng_.percent(50)) d += "Message-ID: <>\n";
    d += "\n";
    const int bodies = 1 + static_cast<int>(rng_.below(3));
    for (int k = 0; k < bodies; ++k) d += pick(kBodies);
    if (rng_.percent(3)) d += std::string(200, 'w') + "\n";
    if (rng_.percent(1))
      for (int k = 0; k < 520; ++k) d += "line\n";

    Generated g;
    g.job.name = name;
    const int style = static_cast<int>(rng_.below(4));
    g.job.x = withLineEnds(x, rng_.percent(70) ? 0 : 1, rng_);
    g.job.d = withLineEnds(d, style, rng_);
    const int halves = static_cast<int>(rng_.below(40));
    if (halves == 0) g.job.d.reset();  // an X. file without its D. file
    if (halves == 1) g.hasX = false;   // a D. file without its X. file
    return g;
  }
};

struct Settings {
  std::vector<std::string> cfg;
  std::string action, unknown;
  bool fix = false;
};

Settings drawSettings(Rng& rng) {
  Settings s;
  s.cfg = testing::defaultCfgLines();
  s.action = rng.percent(50) ? "save" : "delete";
  s.unknown = rng.percent(50) ? "reject" : "accept";
  s.fix = rng.percent(50);
  s.cfg[4] = s.action;
  s.cfg[5] = std::to_string(1 + rng.below(4));  // DupeCount
  s.cfg[6] = s.unknown;
  s.cfg[8] = s.fix ? "fix" : "nofix";
  s.cfg[9] = rng.percent(80) ? "compare" : "nocompare";
  s.cfg[10] = rng.percent(30) ? "yes" : "no";
  s.cfg[13] = std::to_string(1 + rng.below(5));  // ProblemLimits
  return s;
}

// The folder by upper-cased name: on-disk names keep the letter case they
// were written with ("d0lx.X", a rebuilt "D0LX.x"), the listing shows
// capitals.
Snapshot byUpperName(const Snapshot& s) {
  Snapshot out;
  for (const auto& [name, bytes] : s) {
    std::string u = name;
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out[u] = bytes;
  }
  return out;
}

bool holdsLine(const std::set<std::string>& lines, const std::string& line) { return lines.count(line) > 0; }

// `mode`, when given, sets the repair and the bounce messages over the draw.
void runInvariants(std::uint64_t seed, int count = kJobs, const Mode* mode = nullptr) {
  Rng rng(seed);
  Settings s = drawSettings(rng);
  if (mode) {
    s.cfg = withMode(s.cfg, *mode);
    s.fix = mode->fix;
  }
  std::string shown;
  for (const auto& l : s.cfg) shown += l + " ";
  SCOPED_TRACE("seed " + std::to_string(seed) + ", kelvar.cfg: " + shown);
  const std::vector<Generated> jobs = Generator(seed).spool(count);

  TestSite site;
  testing::writeSite(site.root, s.cfg);
  site.write("body.cfg", "click here\r\nfree money\r\n%77%77%77\r\n");
  for (const Generated& g : jobs) {
    if (g.hasX) site.write("spool/" + g.job.name + ".X", g.job.x);
    if (g.job.d) site.write("spool/" + g.job.name + ".D", *g.job.d);
  }

  const testing::KelvarResult r = testing::runKelvar(site.root);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> logLines = testing::runLogOf(site.root);
  const std::set<std::string> log(logLines.begin(), logLines.end());
  const Snapshot spool = byUpperName(snapshot(site.path("spool")));
  const Snapshot saved = byUpperName(snapshot(site.path("save")));
  const Snapshot moved = byUpperName(snapshot(site.path("unknown")));
  // The work folder is empty but for copies of lone D. files: the whole
  // spool is copied, and a D. file without its X. file is no job, so no
  // CleanUp removes its copy.
  const Snapshot work = byUpperName(snapshot(site.path("work")));

  std::set<std::string> expected[3];  // spool, save, unknown
  std::set<std::string> spamJobs;
  std::map<std::string, std::string> dFiles;  // of every job, by upper-cased name
  std::map<std::string, int> outcomes;
  std::set<std::string> lone;  // lone D. files
  for (const Generated& g : jobs) {
    std::string upperName = g.job.name;
    for (char& c : upperName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string& n = upperName;
    SCOPED_TRACE(g.job.name);
    // What the files are once the repair (when on) has been over the spool.
    std::optional<std::string> x = g.hasX ? std::optional<std::string>(g.job.x) : std::nullopt;
    std::optional<std::string> d = g.job.d;
    if (s.fix && x && !d) x.reset();  // deleted: worthless without its D.
    bool rebuilt = false;
    if (s.fix && !x && d) {
      d = dos2unix(unix2dos(*d));
      rebuilt = true;  // and it got an X. file of its own
    }
    if (!x && !rebuilt) {
      // Not a job: a lone D. file stays as it is.
      if (d) {
        EXPECT_EQ(spool.count(n + ".D") ? spool.at(n + ".D") : "<gone>", *d);
        expected[0].insert(n + ".D");
      }
      ++outcomes["no job"];
      if (d) {
        EXPECT_EQ(work.count(n + ".D") ? unix2dos(work.at(n + ".D")) : "<none>", unix2dos(*d)) << "work copy";
        lone.insert(n + ".D");
      }
      continue;
    }

    const bool spam = holdsLine(log, " spam details: " + upperName);
    if (spam) spamJobs.insert(n);
    if (d) dFiles[n] = *d;
    const bool questionable = holdsLine(log, " problem details: " + upperName);
    EXPECT_FALSE(spam && questionable);
    std::string where = "spool";
    if (spam) where = s.action == "save" ? "save" : "";
    if (questionable && s.unknown == "reject") where = "unknown";
    ++outcomes[spam ? "spam" : questionable ? "questionable" : "stays"];

    const Snapshot* folders[3] = {&spool, &saved, &moved};
    const char* names[3] = {"spool", "save", "unknown"};
    for (int f = 0; f < 3; ++f) {
      const bool here = where == names[f];
      const Snapshot& dir = *folders[f];
      const std::string xName = n + ".X", dName = n + ".D";
      if (rebuilt) {
        // The rebuilt X. file is the repair's own; only its presence counts.
        EXPECT_EQ(dir.count(xName) > 0, here) << names[f] << ": rebuilt X.";
      } else {
        EXPECT_EQ(dir.count(xName) ? dir.at(xName) : "<none>", here ? *x : "<none>") << names[f] << ": X.";
      }
      const std::string wantD = here && d ? *d : "<none>";
      EXPECT_EQ(dir.count(dName) ? dir.at(dName) : "<none>", wantD) << names[f] << ": D.";
      if (here) {
        expected[f].insert(xName);
        if (d) expected[f].insert(dName);
      }
    }
    if (where.empty()) {
      EXPECT_TRUE(spam && s.action == "delete") << "deleted without being spam";
    }
  }
  for (const auto& [name, bytes] : work) EXPECT_TRUE(lone.count(name)) << "work copy left behind: " << name;
  // Nothing else in the three folders.
  const Snapshot* folders[3] = {&spool, &saved, &moved};
  for (int f = 0; f < 3; ++f)
    for (const auto& [name, bytes] : *folders[f])
      EXPECT_TRUE(expected[f].count(name) || (f == 0 && isOutgoingName(name) && mode && mode->bounces()))
          << "unexpected file " << name;
  // The outgoing messages: whole, each carrying a spam job's text.
  int messages = 0;
  for (const auto& [stamp, o] : outgoing(site.path("spool"))) {
    ++messages;
    SCOPED_TRACE(o.xqt);
    EXPECT_TRUE(o.whole()) << "outgoing " << stamp;
    const std::vector<std::string> quoted = quotedJobs(o, dFiles);
    EXPECT_TRUE(std::any_of(quoted.begin(), quoted.end(), [&](const std::string& q) { return spamJobs.count(q); }))
        << "outgoing " << stamp << " carries no spam job's text";
  }
  if (mode && mode->bounces()) {
    EXPECT_GE(messages, static_cast<int>(spamJobs.size())) << "spam without its forward";
  }
  for (const fs::path& p : logFiles(site.root)) EXPECT_TRUE(wholeLines(readFile(p))) << p.filename();

  // A spool this mixed has every outcome (a small one at least spam).
  EXPECT_GT(outcomes["spam"], count / 20);
  if (!mode) {
    EXPECT_GT(outcomes["questionable"] + outcomes["stays"], count / 20);
  }
}

// A fixed seed, so that a failure repeats; KELVAR_ROBUST_SEED explores others.
TEST(RunInvariants, GeneratedSpoolUnderSeededSettings) {
  const char* env = std::getenv("KELVAR_ROBUST_SEED");
  runInvariants(env ? std::strtoull(env, nullptr, 10) : 1);
}

// The same with the repair and bounce messages on.  Each message takes a
// second of its own (its name is the time of day): a smaller spool.
TEST(RunInvariants, GeneratedSpoolWithRepairAndBounces) {
  const char* env = std::getenv("KELVAR_ROBUST_SEED");
  runInvariants(env ? std::strtoull(env, nullptr, 10) : 2, 12, &kModes[1]);
}

}  // namespace
}  // namespace kelvar
