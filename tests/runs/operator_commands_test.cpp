// Whole runs of the operator commands on a fresh site as a new operator
// meets it: the mail of three mailing lists with their real headers (a
// Mailman list with per-subscriber envelope senders, a Majordomo list, a
// Yahoo group), a clean message and a spam.  As kelvar judges by default,
// every list post is spam and teaches spam.cfg the lists' own addresses;
// --check and --dry-run must show that without changing the site,
// --suggest-listserv must find the three lists, and --release must undo a
// wrong decision exactly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/terminal_run.h"
#include "support/test_site.h"

namespace kelvar {
namespace {

namespace fs = std::filesystem;
using testing::runKelvar;
using testing::splitLines;

// Reads in binary so that CRLF line ends, NUL bytes and control bytes reach the comparisons
// unchanged. A file that cannot be opened gives an empty string rather than an error, so tests
// that care whether a file is there ask exists().
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// Replaces the whole file if there is one and makes the parent directories first. The stream is a
// temporary, so the text is flushed and the file closed before the next statement starts the
// program.
void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Every file of the site with its bytes (the test runner's own .std* files
// left out).
std::map<std::string, std::string> tree(const fs::path& root) {
  // Two of these maps compared with == show any file or directory added, removed or changed in
  // content. Times and permissions are not recorded, so a rewrite with equal bytes goes unnoticed.
  std::map<std::string, std::string> t;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    if (e.path().filename().string().starts_with(".std")) continue;
    // Directories get a fixed text in place of bytes, so an empty directory made or removed by a
    // command still counts as a difference. A symbolic link to a directory is recorded the same
    // way and not descended into.
    t[rel] = e.is_regular_file() ? slurp(e.path()) : std::string("<dir>");
  }
  return t;
}

// Builds six Received: fields, each folded over three lines, as a message relayed through a list
// would have. With k = 2 the first ends in id g0ABC2 and the time 09:10:00. The number of hops
// matters: the dry-run test expects the list mail to be marked for having many Received: lines.
std::string received(int k, const std::string& host) {
  std::string r;
  for (int i = 0; i < 6; ++i)
    r += "Received: from relay" + std::to_string(i) + "." + host + " (relay" + std::to_string(i) +
         "." + host + " [192.0.2." + std::to_string(10 + i) + "])\n\tby hop" +
         std::to_string(i + 1) + "." + host + " (8.11.6/8.11.6) with ESMTP id g" +
         std::to_string(i) + "ABC" + std::to_string(k) +
         "\n\tfor <alice@fernhill.example>; Mon, 21 Dec 2026 09:1" + std::to_string(i) +
         ":00 GMT\n";
  return r;
}

// The site: jobs UPL0001A-UPL0004A gardening (Mailman), UPL0005A-UPL0007A
// birds (Majordomo), UPL0008A-UPL0010A quilters (Yahoo group), UPL0011A
// clean, UPL0012A spam.
class ListSite {
 public:
  // Builds the complete site, so a test begins with twelve jobs in the spool and nothing judged
  // yet. Tests then overwrite single files or remove jobs before they start the program.
  ListSite() {
    std::string templ = (fs::temp_directory_path() / "kelvar-operator-XXXXXX").string();
    // mkdtemp writes the final name over the X characters in place, which is why it is given the
    // string's own writable buffer and root is set only afterwards.
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp");
    root = templ;
    for (const char* d : {"spool", "work", "save", "unknown"}) fs::create_directories(root / d);
    // The meaning of each value is its position: kelvar.cfg has 14 lines and no keys. cfgWith()
    // below repeats the same 14 values, so a change here has to be made there too, or the cases
    // would no longer differ from this site in one line.
    cfg({"c:\\spool", "c:\\work", "c:\\save", "c:\\unknown", "save", "2", "reject", "uplink", "fix",
         "compare", "no", "none", "none", "3"});
    // The line for drive c maps c:\spool to the spool directory under root. The dot is relative,
    // so a copy of the site works on its own files.
    put(root / "site.cfg",
        "drive c = .\nhost = mail.fernhill.example\nnode = fernhill\nbounce-delay = 0\n");
    put(root / "accept.cfg", "alice@fernhill.example\r\nbob@fernhill.example\r\n");
    put(root / "reject.cfg", "dave@fernhill.example\r\n");
    // Left empty on purpose: no list is let through, so the ten list posts are judged like other
    // mail. It is also what makes --check end with a warning on an otherwise sound site.
    put(root / "listserv.cfg", "");
    put(root / "spam.cfg", "nobody@spammer.invalid\r\n");
    // These phrases and the subject below occur in the last job, UPL0012A, there in other letter
    // case.
    put(root / "body.cfg", "click here\r\nfree money\r\n");
    put(root / "subject.cfg", "make money fast\r\n");

    const char* gAuthors[] = {"jim@oakfield.example", "ann@hollybrook.example",
                              "jim@oakfield.example", "sue@pinecrest.example"};
    const char* gSubjects[] = {"[Gardening] frost came early", "[Gardening] Re: frost came early",
                               "[Gardening] Re: frost came early",
                               "[Gardening] seed swap in March"};
    for (int k = 0; k < 4; ++k) {
      const std::string a = gAuthors[k], s = gSubjects[k];
      const bool re = s.find("Re:") != std::string::npos;
      // The envelope sender holds the subscriber's address after the plus sign. What identifies
      // the list is the part before it, and --suggest-listserv is expected to propose just that,
      // gardening-bounces.
      job("gardening-bounces+alice=fernhill.example@lists.greenthumb.example",
          "alice@fernhill.example",
          "From gardening-bounces+alice=fernhill.example@lists.greenthumb.example Mon Dec 21 "
          "09:20:0" +
              std::to_string(k) + " 2026\n" + received(k, "greenthumb.example") + "Message-ID: <" +
              std::to_string(k) + "." + a.substr(0, a.find('@')) + "@lists.greenthumb.example>\n" +
              (re ? "In-Reply-To: <0.jim@lists.greenthumb.example>\n"
                    "References: <0.jim@lists.greenthumb.example>\n"
                  : "") +
              "From: " + a + "\nTo: gardening@lists.greenthumb.example\nSubject: " + s +
              "\nDate: Mon, 21 Dec 2026 09:0" + std::to_string(k) +
              ":00 +0000\n"
              "Sender: gardening-bounces@lists.greenthumb.example\n"
              "Errors-To: gardening-bounces@lists.greenthumb.example\n"
              "X-BeenThere: gardening@lists.greenthumb.example\nX-Mailman-Version: 2.0.13\n"
              "Precedence: bulk\n"
              "List-Help: <mailto:gardening-request@lists.greenthumb.example?subject=help>\n"
              "List-Post: <mailto:gardening@lists.greenthumb.example>\n"
              "List-Subscribe: <http://lists.greenthumb.example/mailman/listinfo/gardening>,\n"
              "\t<mailto:gardening-request@lists.greenthumb.example?subject=subscribe>\n"
              "List-Id: Gardening talk <gardening.lists.greenthumb.example>\n"
              "List-Unsubscribe: "
              "<mailto:gardening-request@lists.greenthumb.example?subject=unsubscribe>\n");
    }
    const char* bAuthors[] = {"pete@heronhill.example", "liz@marsh.example",
                              "pete@heronhill.example"};
    const char* bSubjects[] = {"Heron count for December", "Re: Heron count for December",
                               "Re: Heron count for December"};
    for (int k = 0; k < 3; ++k) {
      const std::string a = bAuthors[k], s = bSubjects[k];
      job("owner-birds@birdnet.example", "bob@fernhill.example",
          "From owner-birds@birdnet.example Tue Dec 22 10:00:0" + std::to_string(k) + " 2026\n" +
              received(k, "birdnet.example") + "Message-ID: <2026122210" + std::to_string(k) +
              ".AA" + std::to_string(k) + "@" + a.substr(a.find('@') + 1) + ">\n" +
              (k ? "In-Reply-To: <20261222100.AA0@heronhill.example>\n" : "") + "From: " + a +
              "\nTo: birds@birdnet.example\nSubject: " + s + "\nDate: Tue, 22 Dec 2026 10:0" +
              std::to_string(k) +
              ":00 +0000\nSender: owner-birds@birdnet.example\nReply-To: birds@birdnet.example\n"
              "Precedence: bulk\n");
    }
    const char* qAuthors[] = {"mary@quiltworks.example", "joan@stitch.example",
                              "mary@quiltworks.example"};
    const char* qSubjects[] = {"[quilters] winter pattern", "[quilters] Re: winter pattern",
                               "[quilters] Re: winter pattern"};
    for (int k = 0; k < 3; ++k) {
      const std::string a = qAuthors[k], s = qSubjects[k];
      // The number after the group's id grows by post: 31, 32, 33. The three senders share the
      // characters sentto-4455667-3, but the entry the tests expect stops at the last hyphen,
      // sentto-4455667-, so that a later post numbered 40 would match as well.
      const std::string snd = "sentto-4455667-" + std::to_string(31 + k) +
                              "-1230000000-alice=fernhill.example@returns.groups.yahoo.com";
      job(snd, "alice@fernhill.example",
          "From " + snd + " Wed Dec 23 11:00:0" + std::to_string(k) + " 2026\n" +
              received(k, "yahoo.com") + "X-eGroups-Return: " + snd + "\nMessage-ID: <" +
              std::to_string(k) + std::to_string(k) + "1.quilt@" + a.substr(a.find('@') + 1) +
              ">\n" + (k ? "In-Reply-To: <001.quilt@quiltworks.example>\n" : "") + "From: " + a +
              "\nTo: quilters@yahoogroups.com\nSubject: " + s + "\nDate: Wed, 23 Dec 2026 11:0" +
              std::to_string(k) +
              ":00 +0000\n"
              "Mailing-List: list quilters@yahoogroups.com; contact "
              "quilters-owner@yahoogroups.com\n"
              "Delivered-To: mailing list quilters@yahoogroups.com\nPrecedence: bulk\n"
              "List-Unsubscribe: <mailto:quilters-unsubscribe@yahoogroups.com>\n"
              "Reply-To: quilters@yahoogroups.com\n");
    }
    // The one job that is expected to be judged ok: a single relay, matching sender fields, an
    // accepted recipient and no listed phrase.
    job("tom@riverbend.example", "alice@fernhill.example",
        "From tom@riverbend.example Mon Dec 21 09:14:02 2026\n"
        "Received: from riverbend.example (riverbend.example [192.0.2.17])\n"
        "\tby mx.uplink.example (8.9.3/8.9.3) with ESMTP id JAA01234\n"
        "\tfor <alice@fernhill.example>; Mon, 21 Dec 2026 09:14:00 GMT\n"
        "Message-ID: <20261221091400.4411@riverbend.example>\n"
        "Date: Mon, 21 Dec 2026 09:13:58 +0000\nFrom: tom@riverbend.example\n"
        "To: alice@fernhill.example\nSubject: Seed order for the spring\n",
        "Hi Alice,\n\nthe seed order is ready.\n\nTom\n");
    // Envelope, From: and Reply-To: give three different addresses. The learning tests rely on
    // this to tell which of them was taken into spam.cfg and which was spared.
    job("deals4u@cheap-pills.example", "alice@fernhill.example",
        "From deals4u@cheap-pills.example Mon Dec 21 03:00:00 2026\n"
        "Received: from unknown (HELO 10.0.0.1) (203.0.113.9)\n"
        "\tby mx.uplink.example with SMTP; Mon, 21 Dec 2026 03:00:00 GMT\n"
        "Message-ID: <abc123@mail.ru>\nFrom: Best Deals <offers@bulkmail.example>\n"
        "Reply-To: orders@cheap-pills.example\nTo: undisclosed-recipients:;\n"
        "Subject: MAKE MONEY FAST - FREE OFFER!!!\nX-Mailer: Group Mail 3.0\n",
        "Click here for free money!\n");
  }
  // The error code form of remove_all does not throw on a filesystem error, which matters in a
  // destructor: an exception leaving it would end the test program.
  ~ListSite() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // The object owns its directory. A copy would delete the same tree a second time, and the first
  // of the two to go would pull it from under the other.
  ListSite(const ListSite&) = delete;
  ListSite& operator=(const ListSite&) = delete;

  // Writes kelvar.cfg anew from the given lines, each ended with CRLF. The caller passes all 14,
  // since nothing of the old file is kept.
  void cfg(const std::vector<std::string>& lines) const {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    put(root / "kelvar.cfg", text);
  }
  // Adds the next job as an .X file with the envelope and a .D file with the message. The header
  // text must end with a line end: the one added here then forms the blank line that separates
  // header from body.
  void job(const std::string& sender, const std::string& rcpt, const std::string& header,
           const std::string& body = "Hello,\n\nsee you.\n") {
    char name[16];
    // The counter is raised before use, so the first job is UPL0001A and a job added by a test
    // after construction is UPL0013A. The name is eight characters long, which keeps it a valid
    // 8.3 name.
    std::snprintf(name, sizeof name, "UPL%04dA", ++jobs);
    put(root / "spool" / (std::string(name) + ".X"), std::string("U uucp uplink\nF D.") + name +
                                                         "\nI D." + name + "\nR " + sender +
                                                         "\nC rmail " + rcpt + "\n");
    put(root / "spool" / (std::string(name) + ".D"), header + "\n" + body);
  }
  std::vector<std::string> lines(const std::string& rel) const {
    return splitLines(slurp(root / rel));
  }
  // Splits a log into tab-separated fields. In verdict.log fields 2 to 6 are job, verdict,
  // problems, checks and destination; in learned.log fields 2 to 4 are the text, the header field
  // it came from and the job. An empty field in the middle is kept, one at the end of a line is
  // dropped.
  std::vector<std::vector<std::string>> records(const std::string& rel) const {
    std::vector<std::vector<std::string>> out;
    for (const std::string& l : lines(rel)) {
      std::vector<std::string> f;
      std::stringstream ss(l);
      std::string x;
      while (std::getline(ss, x, '\t')) f.push_back(x);
      out.push_back(f);
    }
    return out;
  }
  bool exists(const std::string& rel) const { return fs::exists(root / rel); }

  fs::path root;
  int jobs = 0;
};

// Finds the needle anywhere inside a line, so a test can leave out parts that vary. Leading spaces
// in a needle count: they tie "  accept.cfg    2 entries" to its place in the printed columns.
bool hasLine(const std::vector<std::string>& lines, const std::string& needle) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(needle) != std::string::npos; });
}

// ---------------------------------------------------------------- --check

TEST(OperatorCheck, PrintsHostPathsListsAndWarningsAndTouchesNothing) {
  ListSite site;
  const auto before = tree(site.root);
  const auto r = runKelvar(site.root, {"--check"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;  // warnings, no error
  EXPECT_EQ(tree(site.root), before);
  const auto out = r.outLines();
  // The program prints resolved paths. Where the temporary directory is reached through a symbolic
  // link, site.root itself would not match them.
  const std::string root = fs::canonical(site.root).string();
  EXPECT_TRUE(hasLine(out, "OrgPath      c:\\spool         -> " + root + "/spool")) << r.out;
  EXPECT_TRUE(hasLine(out, "UnknownPath  c:\\unknown       -> " + root + "/unknown")) << r.out;
  EXPECT_TRUE(hasLine(out, "  14 ProblemLimits   '3' = 3")) << r.out;
  EXPECT_TRUE(hasLine(out, "  accept.cfg    2 entries")) << r.out;
  EXPECT_TRUE(hasLine(out, "  listserv.cfg  0 entries")) << r.out;
  EXPECT_TRUE(hasLine(out, "  node                 fernhill  (site.cfg, the same as built in)"))
      << r.out;
  EXPECT_TRUE(hasLine(out, "  forwarder            @pobox.com  (built-in)")) << r.out;
  EXPECT_TRUE(hasLine(out, "  bounce-delay         0")) << r.out;
  // The ten are the 4 gardening, 3 birds and 3 quilters posts; the clean message and the spam are
  // not counted.
  EXPECT_TRUE(
      hasLine(out, "warning: listserv.cfg is empty while 10 job(s) in the spool are list mail"))
      << r.out;
}

// One row of the table: change prepares the fault on a site that is otherwise in order, and
// exitCode is 0 for no problem or a mere note, 1 for warnings and 2 for errors.
struct CheckCase {
  const char* description;
  std::function<void(ListSite&)> change;
  const char* expected;  // a line of the output holds this
  int exitCode;
};

// gtest picks this up by argument type. Without it a failing row would be shown as the raw bytes
// of the struct.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.description; }

class OperatorCheckCases : public ::testing::TestWithParam<CheckCase> {};

TEST_P(OperatorCheckCases, NamesTheProblemWithoutChangingTheSite) {
  ListSite site;
  // Any entry will do. It takes away the warning about an empty listserv.cfg, so that the
  // unchanged site exits with 0 and the code of each other row comes from its own change.
  put(site.root / "listserv.cfg", "owner-birds@birdnet.example\r\n");
  GetParam().change(site);
  // Taken after the change, since the change is the test's doing; what is compared is what --check
  // does afterwards.
  const auto before = tree(site.root);
  const auto r = runKelvar(site.root, {"--check"});
  EXPECT_EQ(tree(site.root), before);
  EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.out;
  std::string expected = GetParam().expected;
  const std::string root = fs::canonical(site.root).string();
  // The table is built before any site exists, so its rows write ROOT where the directory belongs.
  // One occurrence is replaced, which is as many as a row has.
  if (auto at = expected.find("ROOT"); at != std::string::npos) expected.replace(at, 4, root);
  EXPECT_TRUE(hasLine(r.outLines(), expected)) << r.out;
}

std::vector<std::string> cfgWith(int line, const std::string& value) {
  std::vector<std::string> l = {"c:\\spool", "c:\\work", "c:\\save", "c:\\unknown", "save", "2",
                                "reject",    "uplink",   "fix",      "compare",     "no",   "none",
                                "none",      "3"};
  l[line - 1] = value;
  return l;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OperatorCheckCases,
    ::testing::Values(
        CheckCase{"a clean site", [](ListSite&) {}, "No problems found.", 0},
        CheckCase{
            "ProblemLimits below 0", [](ListSite& s) { s.cfg(cfgWith(14, "-1")); },
            "warning: ProblemLimits (kelvar.cfg line 14) is -1, below 0: every job becomes spam",
            1},
        CheckCase{"Dupe below 0", [](ListSite& s) { s.cfg(cfgWith(6, "-2")); },
                  "warning: Dupe (kelvar.cfg line 6) is -2, below 0: every job becomes spam", 1},
        CheckCase{"bounces with the built-in complaint address",
                  [](ListSite& s) {
                    auto l = cfgWith(12, "serious");
                    l[12] = "single";
                    s.cfg(l);
                  },
                  "while the complaint address is the built-in uce@ftc.gov", 1},
        CheckCase{"a byte-order mark in accept.cfg",
                  [](ListSite& s) {
                    // The literal is split after the mark because a hex escape takes every hex
                    // digit that follows: joined to "alice", \xBF would swallow the a as well.
                    put(s.root / "accept.cfg",
                        "\xEF\xBB\xBF"
                        "alice@fernhill.example\r\n");
                  },
                  "warning: accept.cfg begins with a byte-order mark", 1},
        CheckCase{"a NUL byte in body.cfg",
                  [](ListSite& s) {
                    // The length has to be given, or the string would end at the NUL. It is 12
                    // characters for the first line with its CRLF and 12 for the second, the NUL
                    // included.
                    put(s.root / "body.cfg", std::string("click here\r\nfree\0money\r\n", 24));
                  },
                  "warning: body.cfg holds NUL bytes (first on line 2)", 1},
        CheckCase{"a Taylor-named file in the spool",
                  [](ListSite& s) { put(s.root / "spool/X.uplinkC0001", "C rmail alice\n"); },
                  "are not jobs (not an 8.3 NAME.X or NAME.D): X.uplinkC0001", 1},
        CheckCase{"outgoing bounce files in the spool are no strangers",
                  [](ListSite& s) {
                    // These names do not fit the NAME.X and NAME.D pattern either, yet they are
                    // recognised as outgoing messages: a note and exit 0, where the stray file of
                    // the row before gives a warning.
                    for (const char* f : {"70346w.cmd", "70346w.xqt", "70346w.dat"})
                      put(s.root / "spool" / f, "x\n");
                  },
                  "note: 3 file(s) of outgoing messages", 0},
        CheckCase{"a missing spool directory",
                  [](ListSite& s) { fs::remove_all(s.root / "spool"); },
                  "OrgPath      c:\\spool         -> missing: ROOT/spool", 2},
        CheckCase{"a drive without a drive line",
                  [](ListSite& s) { s.cfg(cfgWith(3, "d:\\save")); },
                  "drive d: does not exist (no \"drive d = ...\" line in site.cfg)", 2},
        CheckCase{"the work folder is the spool under another name",
                  [](ListSite& s) {
                    // The two configured paths differ as text and lead to one directory. The check
                    // can find this only after resolving the link.
                    fs::create_directory_symlink(s.root / "spool", s.root / "spool2");
                    s.cfg(cfgWith(2, "c:\\spool2"));
                  },
                  "error: OrgPath c:\\spool and WorkPath c:\\spool2 are one directory, "
                  "ROOT/spool: the four directories must differ",
                  2},
        CheckCase{"a path without a drive letter", [](ListSite& s) { s.cfg(cfgWith(2, "work")); },
                  "no drive letter", 2},
        CheckCase{"the spool path runs through a file",
                  [](ListSite& s) { s.cfg(cfgWith(1, "c:\\accept.cfg\\spool")); },
                  "not a directory: ROOT/accept.cfg", 2},
        CheckCase{"a bad site.cfg line",
                  [](ListSite& s) { put(s.root / "site.cfg", "drive c = .\nsyslog = maybe\n"); },
                  " site.cfg line 2: syslog must be yes or no", 2},
        CheckCase{"an invalid Action", [](ListSite& s) { s.cfg(cfgWith(5, "keep")); },
                  "error: a run would stop at the configuration (exit 1):", 2}),
    [](const ::testing::TestParamInfo<CheckCase>& info) {
      // A gtest test name may not hold spaces or punctuation, so the descriptions are converted.
      // They must stay distinct after that, for two rows of one name are refused.
      return testing::caseName(info.param.description);
    });

// ---------------------------------------------------------------- --dry-run

TEST(OperatorDryRun, LeavesTheSiteByteIdenticalAndAgreesWithARealRun) {
  ListSite site;
  // One post of each list, the clean message and the spam: every bounce
  // message waits for a free stamp, a second apart.
  for (const char* gone :
       {"UPL0002A", "UPL0003A", "UPL0004A", "UPL0006A", "UPL0007A", "UPL0009A", "UPL0010A"})
    for (const char* ext : {".X", ".D"})
      fs::remove(site.root / "spool" / (std::string(gone) + ext));
  // Learning and bounce messages on: the dry run must keep both to itself.
  auto cfg = cfgWith(12, "serious");
  cfg[12] = "single";
  site.cfg(cfg);
  // Replaces the constructor's site.cfg as a whole, so the old lines are repeated. The added
  // complaint address takes the place of the built-in one.
  put(site.root / "site.cfg",
      "drive c = .\nhost = mail.fernhill.example\nnode = fernhill\nbounce-delay = 0\n"
      "complaint = complaints@example.invalid\n");
  // With a subject.log already there, an append by the dry run would show as changed bytes in the
  // comparison.
  put(site.root / "subject.log", "an old subject\r\n");
  const auto before = tree(site.root);

  const auto dry = runKelvar(site.root, {"--dry-run"});
  ASSERT_EQ(dry.exitCode, 0) << dry.out << dry.err;
  auto after = tree(site.root);
  ASSERT_TRUE(after.count("dryrun.log"));
  EXPECT_TRUE(after["dryrun.log"].starts_with(" Kelvar - KELVAR.EXE"));
  // dryrun.log is the one file a dry run may leave. It is checked first and then taken out, so
  // that everything else can be compared in one step.
  after.erase("dryrun.log");
  EXPECT_EQ(after, before);

  // The table's rows: job, verdict, problems, checks, destination.
  std::map<std::string, std::vector<std::string>> table;
  // Rows are known by the job name at the start of the line and split at blanks, which works as
  // long as none of the first five columns is empty or holds a space.
  for (const std::string& l : dry.outLines()) {
    if (!l.starts_with("UPL")) continue;
    std::stringstream ss(l);
    std::vector<std::string> w;
    std::string x;
    while (ss >> x) w.push_back(x);
    table[w[0]] = {w[1], w[2], w[3], w[4]};
  }
  // Twelve jobs less the seven removed above.
  ASSERT_EQ(table.size(), 5u) << dry.out;

  // The real run uses the same site, which is possible because the dry run has just been shown to
  // have changed nothing in it. Both therefore judge the same jobs with the same lists.
  ASSERT_EQ(runKelvar(site.root).exitCode, 0);
  const auto records = site.records("verdict.log");
  ASSERT_EQ(records.size(), 5u);
  for (const auto& rec : records) {
    ASSERT_EQ(rec.size(), 9u);
    // A job missing from the table yields an empty vector here, so it shows up as a plain mismatch
    // with the job's name beside it.
    EXPECT_EQ(table[rec[2]], (std::vector<std::string>{rec[3], rec[4], rec[5], rec[6]})) << rec[2];
  }
  // As kelvar judges by default, the list mail is spam.
  EXPECT_EQ(table["UPL0001A"][0], "spam");
  EXPECT_EQ(table["UPL0011A"][0], "ok");
  EXPECT_TRUE(hasLine(dry.outLines(), "spam.cfg owner-birds@birdnet.example (envelope)"))
      << dry.out;
  EXPECT_TRUE(hasLine(dry.outLines(), "  ReceivedRoutingCount  ") &&
              hasLine(dry.outLines(), "many Received: lines (forwarding): problem"))
      << dry.out;
}

TEST(OperatorDryRun, ADryrunLogThatCannotBeWrittenIsAFailure) {
  ListSite site;
  // A directory of that name blocks the file whatever the permissions are, so the test also holds
  // when run as root, for whom a read-only file would be no obstacle.
  fs::create_directory(site.root / "dryrun.log");  // even root cannot write a file there
  const auto before = tree(site.root);
  const auto r = runKelvar(site.root, {"--dry-run"});
  // The failure has its own exit code, 3, and is told twice: on stdout with the results and on
  // stderr.
  EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
  EXPECT_TRUE(hasLine(r.outLines(), "the run log is lost (dryrun.log cannot be written)"));
  EXPECT_NE(r.err.find("dryrun.log cannot be written in "), std::string::npos) << r.err;
  EXPECT_EQ(tree(site.root), before);
}

TEST(OperatorDryRun, SaysHowManyJobsTheRunLeftUnscreened) {
  ListSite site;
  // The job files were written moments ago, so none has been still for 600 seconds and all 12 are
  // passed over. That is not a failure: the exit code stays 0.
  put(site.root / "site.cfg", "drive c = .\nbounce-delay = 0\nsettle-seconds = 600\n");
  const auto r = runKelvar(site.root, {"--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(hasLine(r.outLines(), "12 job(s) of the spool not in the table: the run left them "
                                    "unscreened; dryrun.log says why"))
      << r.out;
}

// ------------------------------------------------------- --suggest-listserv

TEST(OperatorSuggestListserv, ProposesTheThreeListsAndARealRunThenDeliversThem) {
  ListSite site;
  const auto before = tree(site.root);
  const auto r = runKelvar(site.root, {"--suggest-listserv"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(tree(site.root), before);
  // The output holds one line for each list, not for each sender: four equal gardening senders,
  // three equal birds senders and three differing quilters senders give three lines.
  EXPECT_EQ(r.outLines(),
            (std::vector<std::string>{"gardening-bounces", "owner-birds@birdnet.example",
                                      "sentto-4455667-"}))
      << r.out << r.err;
  // The explanations go to stderr, which keeps stdout fit to be used as listserv.cfg unaltered, as
  // the test does next.
  EXPECT_NE(r.err.find("# list servers"), std::string::npos);
  EXPECT_NE(r.err.find("4 job(s) would pass"), std::string::npos) << r.err;

  // The proposal is put to the proof: with it in place the same ten jobs that would have been spam
  // must pass as list mail and keep both their verdict and their place in the spool.
  put(site.root / "listserv.cfg", r.out);
  ASSERT_EQ(runKelvar(site.root).exitCode, 0);
  int delivered = 0;
  for (const auto& rec : site.records("verdict.log"))
    if (rec[3] == "listserv" && rec[6] == "c:\\spool") ++delivered;
  EXPECT_EQ(delivered, 10);
  for (int n = 1; n <= 10; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "UPL%04dA", n);
    EXPECT_TRUE(site.exists(std::string("spool/") + name + ".D")) << name;
  }
}

TEST(OperatorSuggestListserv, WarnsWhenAppendingToListservCfgWouldBeLost) {
  ListSite site;
  // A line appended to this file would be joined to the last entry, and both entries would be
  // lost.
  put(site.root / "listserv.cfg", "owner-cats@cats.example");  // no line end
  auto r = runKelvar(site.root, {"--suggest-listserv"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("listserv.cfg does not end with a line end"), std::string::npos) << r.err;
  // The blank second line ends the list, so owner-dogs below it is not read and an entry appended
  // at the end would not be either. The proposals themselves are still made.
  put(site.root / "listserv.cfg", "owner-cats@cats.example\r\n\r\nowner-dogs@dogs.example\r\n");
  r = runKelvar(site.root, {"--suggest-listserv"});
  EXPECT_NE(r.err.find("listserv.cfg's list ends at line 2"), std::string::npos) << r.err;
  EXPECT_EQ(r.outLines().size(), 3u) << r.out;
}

// ---------------------------------------------------------------- --release

TEST(OperatorRelease, AWronglySavedListJobIsDeliveredAndWhatItTaughtComesOut) {
  ListSite site;
  ASSERT_EQ(runKelvar(site.root).exitCode, 0);
  ASSERT_TRUE(site.exists("save/UPL0005A.D"));
  // Taken between the run and the release, so it contains what all the spam jobs taught and serves
  // as the base for the expected list below.
  const auto spamBefore = site.lines("spam.cfg");
  std::vector<std::string> taught, subjects;
  // Sorts what UPL0005A taught by where it was stored: a subject went to subject.log, the other
  // texts to spam.cfg. Each place is checked for its own removal.
  for (const auto& rec : site.records("learned.log"))
    if (rec[4] == "UPL0005A") (rec[3] == "subject" ? subjects : taught).push_back(rec[2]);
  ASSERT_FALSE(taught.empty());
  ASSERT_EQ(subjects, std::vector<std::string>{"heron count for december"});
  EXPECT_TRUE(std::find(taught.begin(), taught.end(), "owner-birds@birdnet.example") !=
              taught.end());

  // The name is given in small letters although the files are in capitals; the release has to find
  // the job all the same.
  const auto r = runKelvar(site.root, {"--release", "upl0005a", "--allow"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(site.exists("spool/UPL0005A.X"));
  EXPECT_FALSE(site.exists("save/UPL0005A.X"));
  // What must remain is the old list without the texts this job taught, in the old order.
  // Comparing whole lists also catches an entry of another job being removed or moved.
  std::vector<std::string> expected;
  for (const auto& l : spamBefore)
    if (std::find(taught.begin(), taught.end(), l) == taught.end()) expected.push_back(l);
  EXPECT_EQ(site.lines("spam.cfg"), expected);
  const auto subjectLog = site.lines("subject.log");
  EXPECT_EQ(std::count(subjectLog.begin(), subjectLog.end(), "heron count for december"), 0);
  const auto listserv = site.lines("listserv.cfg");
  ASSERT_FALSE(listserv.empty());
  // A single released job offers nothing to compare, so its full envelope address is what --allow
  // adds.
  EXPECT_EQ(listserv.back(), "owner-birds@birdnet.example");

  // The next run leaves it for delivery without judging it, once.
  for (const char* f : {"verdict.log"}) fs::remove(site.root / f);
  ASSERT_EQ(runKelvar(site.root).exitCode, 0);
  EXPECT_TRUE(
      hasLine(testing::runLogOf(site.root),
              " UPL0005A released by the operator (kelvar --release): left in c:\\spool for "
              "delivery, not judged again."));
  EXPECT_TRUE(site.exists("spool/UPL0005A.D"));
  // The release is remembered in released.txt and used up by one run. If the file stayed, a later
  // job of the same name would slip through unjudged.
  EXPECT_FALSE(site.exists("released.txt"));
  const auto recs = site.records("verdict.log");
  ASSERT_FALSE(recs.empty());
  EXPECT_EQ(recs[0][2], "UPL0005A");
  EXPECT_EQ(recs[0][3], "released");
}

// One row: change prepares the site after a normal run, args is the command line to refuse, and
// expected is a piece of the reason on stderr.
struct RefusalCase {
  const char* description;
  std::function<void(ListSite&)> change;
  std::vector<std::string> args;
  const char* expected;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.description; }
class OperatorReleaseRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(OperatorReleaseRefusals, ChangeNothing) {
  ListSite site;
  // The normal run comes first because the rows need its results: saved jobs to release and
  // UPL0011A left in the spool.
  ASSERT_EQ(runKelvar(site.root).exitCode, 0);
  GetParam().change(site);
  const auto before = tree(site.root);
  const auto r = runKelvar(site.root, GetParam().args);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find(GetParam().expected), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing changed"), std::string::npos) << r.err;
  // In the first row UPL0001A could be released and NOSUCH could not. An unchanged tree shows that
  // one bad name stops the whole command before any job is moved.
  EXPECT_EQ(tree(site.root), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OperatorReleaseRefusals,
    ::testing::Values(
        RefusalCase{"a name not found",
                    [](ListSite&) {},
                    {"--release", "UPL0001A", "NOSUCH"},
                    "NOSUCH is neither in SavePath (c:\\save) nor in UnknownPath (c:\\unknown)"},
        RefusalCase{"a name in both folders",
                    [](ListSite& s) {
                      fs::copy_file(s.root / "save/UPL0002A.X", s.root / "unknown/UPL0002A.X");
                      fs::copy_file(s.root / "save/UPL0002A.D", s.root / "unknown/UPL0002A.D");
                    },
                    {"--release", "UPL0002A"},
                    "UPL0002A is in both SavePath (c:\\save) and UnknownPath (c:\\unknown)"},
        RefusalCase{"a name already in the spool",
                    [](ListSite& s) {
                      // The .X file alone is enough to make the name taken. Moving the saved job
                      // there would overwrite it.
                      fs::copy_file(s.root / "save/UPL0003A.X", s.root / "spool/UPL0003A.X");
                    },
                    {"--release", "UPL0003A"},
                    "a job named UPL0003A is already in the spool (c:\\spool)"},
        RefusalCase{"a job that was left for delivery",
                    [](ListSite&) {},
                    {"--release", "UPL0011A"},
                    "UPL0011A is in the spool (c:\\spool), not in SavePath or UnknownPath"},
        RefusalCase{"--allow while listserv.cfg's list ends early",
                    [](ListSite& s) {
                      // An entry added after the blank line would never take effect, so the
                      // release is refused instead of being done without the promised --allow.
                      put(s.root / "listserv.cfg", "owner-cats@cats.example\r\n\r\n");
                    },
                    {"--release", "UPL0005A", "--allow"},
                    "listserv.cfg's list ends at line 2"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) {
      return testing::caseName(info.param.description);
    });

TEST(OperatorRelease, AllowAddsTheLineEveryPostOfTheListKeepsOnce) {
  ListSite site;
  ASSERT_EQ(runKelvar(site.root).exitCode, 0);
  // The first two jobs belong to one group and the third to another list, so the three names must
  // lead to two lines. They come in the order in which the jobs are named.
  const auto r =
      runKelvar(site.root, {"--release", "UPL0008A", "UPL0009A", "UPL0006A", "--allow"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // The Yahoo group's sender differs per post; the birds list's is one address.
  EXPECT_EQ(site.lines("listserv.cfg"),
            (std::vector<std::string>{"sentto-4455667-", "owner-birds@birdnet.example"}))
      << r.out;
  // The number 32 is UPL0009A's own. The entry added for the group already covers that sender, so
  // no second line is written for it.
  EXPECT_TRUE(hasLine(r.outLines(), "  listserv.cfg lets sentto-4455667-32-"))
      << r.out;
  // The group's third post, still in SavePath, now passes.
  fs::rename(site.root / "save/UPL0010A.X", site.root / "spool/UPL0010A.X");
  // Both halves are put back by hand and not with --release, so the job is judged again and has to
  // pass by the new listserv.cfg entry.
  fs::rename(site.root / "save/UPL0010A.D", site.root / "spool/UPL0010A.D");
  fs::remove(site.root / "verdict.log");
  ASSERT_EQ(runKelvar(site.root).exitCode, 0);
  std::map<std::string, std::string> verdict;
  for (const auto& rec : site.records("verdict.log")) verdict[rec[2]] = rec[3];
  EXPECT_EQ(verdict["UPL0010A"], "listserv");
  // UPL0008A would pass by the same entry, but its release is looked at first and gives the
  // verdict.
  EXPECT_EQ(verdict["UPL0008A"], "released");
}

TEST(OperatorRelease, SaysWhenTheSenderStaysOnSpamCfgFromBefore) {
  ListSite site;
  // The sender is on the list before the run, so the run has nothing to add and learned.log has no
  // record of it for this job. The release can therefore say no more than that the address stays.
  put(site.root / "spam.cfg", "nobody@spammer.invalid\r\ndeals4u@cheap-pills.example\r\n");
  ASSERT_EQ(runKelvar(site.root).exitCode, 0);
  const auto r = runKelvar(site.root, {"--release", "UPL0012A"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(hasLine(r.outLines(),
                      "  deals4u@cheap-pills.example stays in spam.cfg (this job did not teach it)"))
      << r.out;
}

TEST(OperatorRelease, TakesOutOnlyWhatThisJobTaughtNotAnEarlierJobOfTheSameName) {
  ListSite site;
  // An earlier UPL0012A, weeks ago, taught old@spammer.example.
  put(site.root / "spam.cfg", "nobody@spammer.invalid\r\nold@spammer.example\r\n");
  // The record names the same job as the one released later. A release that went by the job name
  // alone would take out this older address too.
  const std::string oldLearned =
      "12-01-2026\t10:00:00\told@spammer.example\tenvelope\tUPL0012A";
  put(site.root / "learned.log", oldLearned + "\r\n");
  // The older job's verdict stands after its learned record and before anything the coming run
  // writes, which lets the two jobs of one name be told apart.
  put(site.root / "verdict.log",
      "12-01-2026\t10:00:01\tUPL0012A\tspam\t0\tReadFile6\tc:\\save\told@spammer.example\tbuy\r\n");
  ASSERT_EQ(runKelvar(site.root).exitCode, 0);
  ASSERT_TRUE(hasLine(site.lines("spam.cfg"), "deals4u@cheap-pills.example"));
  const auto r = runKelvar(site.root, {"--release", "UPL0012A"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(hasLine(r.outLines(), "  removed from spam.cfg: deals4u@cheap-pills.example")) << r.out;
  const auto spam = site.lines("spam.cfg");
  EXPECT_EQ(std::count(spam.begin(), spam.end(), "old@spammer.example"), 1) << r.out;
  EXPECT_FALSE(hasLine(spam, "deals4u@cheap-pills.example"));
  bool kept = false;
  // learned.log has to follow spam.cfg: the records of the withdrawn addresses go, the older
  // record stays exactly as it was written.
  for (const auto& l : site.lines("learned.log")) {
    kept = kept || l == oldLearned;
    EXPECT_FALSE(l.find("deals4u@") != std::string::npos) << l;
  }
  EXPECT_TRUE(kept);
}

TEST(OperatorRelease, ANameTheNextRunDoesNotFindLetsNoLaterJobThrough) {
  ListSite site;
  ASSERT_EQ(runKelvar(site.root).exitCode, 0);
  // The bytes are read before the release moves the files out of SavePath, since they are needed
  // to bring a job of that name back further down.
  const std::string x = slurp(site.root / "save/UPL0012A.X"),
                    d = slurp(site.root / "save/UPL0012A.D");
  ASSERT_EQ(runKelvar(site.root, {"--release", "UPL0012A"}).exitCode, 0);
  ASSERT_TRUE(site.exists("released.txt"));
  // Delivered before the next run came.
  fs::remove(site.root / "spool/UPL0012A.X");
  fs::remove(site.root / "spool/UPL0012A.D");
  ASSERT_EQ(runKelvar(site.root).exitCode, 0);
  // The note is dropped even though the job was not found. Kept for later, it would release
  // whatever came next under that name.
  EXPECT_FALSE(site.exists("released.txt"));
  // A later job of that name is judged.
  put(site.root / "spool/UPL0012A.X", x);
  put(site.root / "spool/UPL0012A.D", d);
  // Removing the old log keeps the first run's spam verdict on this name from passing for the new
  // one.
  fs::remove(site.root / "verdict.log");
  ASSERT_EQ(runKelvar(site.root).exitCode, 0);
  bool judged = false;
  for (const auto& rec : site.records("verdict.log"))
    if (rec[2] == "UPL0012A") judged = rec[3] == "spam";
  EXPECT_TRUE(judged);
  EXPECT_TRUE(site.exists("save/UPL0012A.D"));
}

// --------------------------------------------- bad arguments, wrong places

TEST(OperatorArguments, BadOnesAreRefusedInOneLineAndChangeNothing) {
  ListSite site;
  const auto before = tree(site.root);
  // One site serves all the rows, as each is checked to have left it unchanged. They cover values
  // out of range, words that are not numbers, surplus and missing arguments, and options that do
  // not go together.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--report", "0"},
           {"--report", "abc"},
           {"--report", "-3"},
           {"--report", "100000"},
           {"--report", "7", "8"},
           {"--check", "x"},
           {"--dry-run", "--check"},
           {"--suggest-listserv", "x"},
           {"--release"},
           {"--release", "--bogus", "UPL0001A"},
           {"--bogus"},
           {"--help", "x"}}) {
    const auto r = runKelvar(site.root, args);
    // 64 is the usual Unix code for wrong usage, distinct from the 1 to 4 the commands use for
    // their results, so a script can tell a typing mistake from a finding.
    EXPECT_EQ(r.exitCode, 64) << args[0] << " " << args.back();
    EXPECT_TRUE(r.out.empty()) << r.out;
    ASSERT_EQ(splitLines(r.err).size(), 1u) << r.err;
    EXPECT_TRUE(r.err.starts_with("kelvar: ")) << r.err;
    EXPECT_EQ(tree(site.root), before);
  }
  EXPECT_NE(runKelvar(site.root, {"--report", "0"}).err.find("1 to 99999, not '0'"),
            std::string::npos);
  EXPECT_NE(runKelvar(site.root, {"--bogus"}).err.find("unknown argument '--bogus'"),
            std::string::npos);
}

TEST(OperatorArguments, OutsideASiteEachCommandSaysSoAndWritesNothing) {
  // The process id keeps test programs running side by side apart. Any remains of an earlier
  // process with that number are removed first, because the directory has to be empty.
  const fs::path dir = fs::temp_directory_path() / ("kelvar-nosite-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--dry-run"}, {"--report"}, {"--suggest-listserv"}, {"--release", "UPL0001A"}}) {
    const auto r = runKelvar(dir, args);
    EXPECT_EQ(r.exitCode, 2) << args[0];
    EXPECT_NE(r.err.find("kelvar: " + args[0] + ": no kelvar.cfg in "), std::string::npos)
        << r.err;
    EXPECT_TRUE(tree(dir).empty()) << args[0];
  }
  // --check stands apart because a missing kelvar.cfg is one of its findings: it is printed on
  // stdout with the rest of the report, while the other commands complain on stderr.
  const auto check = runKelvar(dir, {"--check"});
  EXPECT_EQ(check.exitCode, 2);
  EXPECT_TRUE(hasLine(check.outLines(), "error: no kelvar.cfg in ")) << check.out;
  EXPECT_TRUE(tree(dir).empty());
  fs::remove_all(dir);
}

TEST(OperatorArguments, BesideARunningKelvarEachCommandExits4AndChangesNothing) {
  ListSite site;
  ASSERT_EQ(runKelvar(site.root).exitCode, 0);
  const auto before = tree(site.root);
  // The test plays the running program by holding an exclusive flock on the site directory itself.
  // No lock file is involved, so the tree comparison is not disturbed.
  const int fd = ::open(site.root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // LOCK_NB makes the call fail at once if the lock is taken, where a plain LOCK_EX would leave
  // the test hanging.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--check"},
           {"--dry-run"},
           {"--report"},
           {"--suggest-listserv"},
           {"--release", "UPL0005A"}}) {
    const auto r = runKelvar(site.root, args);
    EXPECT_EQ(r.exitCode, 4) << args[0];
    EXPECT_NE(r.err.find("another kelvar is running"), std::string::npos) << r.err;
  }
  ::close(fd);
  EXPECT_EQ(tree(site.root), before);
}

// ------------------------------------------------- learning that spares lists

std::set<std::string> learnedFields(const ListSite& site, std::set<std::string>* jobs = nullptr,
                                    std::set<std::string>* texts = nullptr) {
  // Returns the distinct header fields that taught something. The two optional sets are added to
  // and not cleared, so a caller passes empty ones, or none if it has no use for them.
  std::set<std::string> fields;
  for (const auto& rec : site.records("learned.log")) {
    fields.insert(rec[3]);
    if (jobs) jobs->insert(rec[4]);
    if (texts) texts->insert(rec[2]);
  }
  return fields;
}

TEST(OperatorLearning, ByDefaultListMailTeachesTheListsOwnAddresses) {
  ListSite site;
  ASSERT_EQ(runKelvar(site.root).exitCode, 0);
  const auto fields = learnedFields(site);
  // These two are the fields the next test expects to be absent. Seeing them here shows that the
  // setting, and not the mail, makes the difference.
  EXPECT_TRUE(fields.count("x-beenthere"));
  EXPECT_TRUE(fields.count("in-reply-to"));
}

TEST(OperatorLearning, LearnListHeadersNoSparesListFieldsAndReplies) {
  ListSite site;
  put(site.root / "site.cfg", "drive c = .\nbounce-delay = 0\nlearn-list-headers = no\n");
  ASSERT_EQ(runKelvar(site.root).exitCode, 0);
  std::set<std::string> texts;
  // The call fills texts while the loop is being set up, so the set is complete by the time the
  // loop after this one reads it.
  for (const std::string& f : learnedFields(site, nullptr, &texts)) {
    EXPECT_FALSE(f.starts_with("list-") || f == "x-beenthere" || f == "delivered-to" ||
                 f == "in-reply-to" || f == "references" || f == "mailing-list")
        << f;
  }
  // The question mark gives away addresses like gardening-request@...?subject=help, which occur in
  // the gardening posts' List-Help:, List-Subscribe: and List-Unsubscribe: fields.
  for (const std::string& t : texts) EXPECT_EQ(t.find('?'), std::string::npos) << t;
  EXPECT_TRUE(hasLine(testing::runLogOf(site.root), "(x-beenthere:, learn-list-headers = no)"));
}

TEST(OperatorLearning, LearnFromListMailNoTeachesNothingFromListJobs) {
  ListSite site;
  put(site.root / "site.cfg", "drive c = .\nbounce-delay = 0\nlearn-from-list-mail = no\n");
  ASSERT_EQ(runKelvar(site.root).exitCode, 0);
  std::set<std::string> jobs;
  learnedFields(site, &jobs);
  // The birds list carries no list header; the other two teach nothing.
  for (const std::string& j : jobs)
    EXPECT_TRUE((j >= "UPL0005A" && j <= "UPL0007A") || j == "UPL0012A") << j;
  // Guards against a false pass: with learning switched off altogether the loop above would find
  // nothing to object to.
  EXPECT_TRUE(jobs.count("UPL0012A"));
}

TEST(OperatorLearning, LearnKnownSendersNoSparesASenderOfDeliveredMail) {
  ListSite site;
  put(site.root / "site.cfg", "drive c = .\nbounce-delay = 0\nlearn-known-senders = no\n");
  // Gives the spammer a past: three records with verdict ok and destination c:\spool, which is
  // what makes the address a sender of delivered mail.
  std::string old;
  for (int k = 0; k < 3; ++k)
    old += "12-01-2026\t10:00:0" + std::to_string(k) + "\tOLD000" + std::to_string(k) +
           "\tok\t0\t-\tc:\\spool\tdeals4u@cheap-pills.example\thello\r\n";
  put(site.root / "verdict.log", old);
  ASSERT_EQ(runKelvar(site.root).exitCode, 0);
  std::set<std::string> texts;
  learnedFields(site, nullptr, &texts);
  // The envelope address is spared and the Reply-To: address of the same message is still learned.
  // The setting protects the known address, not the whole job.
  EXPECT_FALSE(texts.count("deals4u@cheap-pills.example"));
  EXPECT_TRUE(texts.count("orders@cheap-pills.example"));
  EXPECT_TRUE(hasLine(testing::runLogOf(site.root),
                      " *NOT* adding to list xLine4$ 'deals4u@cheap-pills.example' (a sender of "
                      "delivered mail, learn-known-senders = no)"));
}

// ---------------------------------------------------------------- --report

TEST(OperatorReport, NamesTheListsCaughtAndWhatTheyTaught) {
  ListSite site;
  ASSERT_EQ(runKelvar(site.root).exitCode, 0);
  const auto before = tree(site.root);
  const auto r = runKelvar(site.root, {"--report", "7"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(tree(site.root), before);
  const auto out = r.outLines();
  // Eleven of the twelve jobs: 4 gardening, 3 birds, 3 quilters and the spam. The clean message is
  // the one left out.
  EXPECT_TRUE(hasLine(out, "  spam              11")) << r.out;
  EXPECT_TRUE(
      hasLine(out, "      3  owner-birds@birdnet.example   <- a list's own address (owner-)"))
      << r.out;
  // The three quilters senders all differ, so the report can count them together only by their
  // common start, shown with dots.
  EXPECT_TRUE(hasLine(out, "      3  sentto-4455667-...")) << r.out;
  // Counted by List-Id: and not by sender, and printed in small letters although the field says
  // "Gardening talk".
  EXPECT_TRUE(hasLine(out, "      4  gardening talk <gardening.lists.greenthumb.example>"))
      << r.out;
  // All three birds posts have this sender, and the first of them to be judged is named as the one
  // that taught it.
  EXPECT_TRUE(hasLine(out, "    owner-birds@birdnet.example (envelope, taught by UPL0005A)"))
      << r.out;
}

}  // namespace
}  // namespace kelvar

namespace kelvar {
namespace {

bool anyControl(const std::string& s) {
  // The unsigned type matters: where char is signed, a byte above 127 would be negative, count as
  // below 32 and be taken for a control byte.
  for (unsigned char c : s)
    if ((c < 32 && c != '\t' && c != '\n' && c != '\r') || c == 127) return true;
  return false;
}

// Mail whose envelope sender, list address and subject carry a blink, a
// screen clear and a colour: each operator command that prints them
// shows ^X on a terminal (its evidence on stderr too) and every byte to a
// file.
TEST(OperatorTerminal, MailTextShowsControlBytesAsCaretLettersOnATerminalOnly) {
  ListSite site;
  // Byte 0x1b is the escape character. In caret form it is 0x1b + 0x40 = 0x5b, the character [, so
  // the terminal is expected to show ^[ followed by the sequence's own [5m.
  const std::string sender = "owner-t\x1b[5mx@evil.example";
  // These three come on top of the twelve the constructor made and are named UPL0013A to UPL0015A;
  // the release case below asks for the first.
  for (int k = 0; k < 3; ++k)
    site.job(sender, "alice@fernhill.example",
             "From " + sender + " Mon Dec 21 09:20:0" + std::to_string(k) + " 2026\n" +
                 received(k, "evil.example") + "From: pat@evil.example\n" +
                 "To: t@evil.example\nSubject: make money fast \x1b[2J\x1b[31m red " +
                 std::to_string(k) + "\nList-Id: <t.\x1b[31mevil.example>\nPrecedence: bulk\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool afterRun;   // run after the normal run
    std::string shown;  // a piece of what the terminal shows
  };
  // The order matters. The first two commands need the jobs still in the spool, the last two need
  // the result of a run, and the release comes at the end because it alone changes the site. Its
  // expected text has a small j since subjects are stored in small letters.
  const std::vector<Case> cases = {
      {"dry-run", {"--dry-run"}, false, "spam.cfg owner-t^[[5mx@evil.example (envelope)"},
      {"suggest-listserv", {"--suggest-listserv"}, false, "owner-t^[[5mx@evil.example"},
      {"report", {"--report", "7"}, true, "<t.^[[31mevil.example>"},
      {"release", {"--release", "UPL0013A"}, true, "subject.log: make money fast ^[[2j^[[31m red 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs the program once, before the report case. The release case finds verdict.log there and
    // works on the same result.
    if (c.afterRun && !site.exists("verdict.log")) {
      ASSERT_EQ(runKelvar(site.root).exitCode, 0);
    }
    const fs::path copy = site.root.string() + "-file";
    fs::remove_all(copy);
    // A release can be done once per site, so the terminal and the plain run each get their own
    // copy of the same state. The copy lies beside the root, not inside it.
    fs::copy(site.root, copy, fs::copy_options::recursive);
    const testing::TerminalRun t = testing::runOnTerminal(site.root, c.args, true);
    if (!t.terminal) {
      GTEST_SKIP() << "no pseudo-terminal here";
    }
    EXPECT_EQ(t.exitCode, 0) << t.screen;
    // Line ends and tabs are let through by anyControl; an escape byte that got as far as the
    // terminal is not.
    EXPECT_FALSE(anyControl(t.screen)) << t.screen;
    EXPECT_NE(t.screen.find(c.shown), std::string::npos) << t.screen;
    // A file gets the bytes as they came, and no ^X.
    const auto f = runKelvar(copy, c.args);
    EXPECT_EQ(f.exitCode, 0) << f.err;
    // Shows that the control bytes were there to be printed, without which the check on the
    // terminal would prove nothing.
    EXPECT_TRUE(anyControl(f.out + f.err)) << f.out << f.err;
    EXPECT_EQ((f.out + f.err).find("^["), std::string::npos) << f.out << f.err;
    fs::remove_all(copy);
  }
}

}  // namespace
}  // namespace kelvar
