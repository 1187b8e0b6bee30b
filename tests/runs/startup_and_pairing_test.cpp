// Whole runs of the real program over start-up, the spool pairing and the
// reading of X. files: what the operator sees on the screen, the order of the
// run-log lines across stages, the counters at the end and the files left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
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

// Index of `line` in `lines`, or -1.
long at(const std::vector<std::string>& lines, const std::string& line) {
  // Returns the place of the first match, so a line that is logged twice is judged by its earliest
  // copy. The -1 is what the ASSERT_GE checks further down look for before an index is used.
  auto it = std::find(lines.begin(), lines.end(), line);
  return it == lines.end() ? -1 : it - lines.begin();
}

// Sorted because directory_iterator gives entries in no fixed order, while the callers compare the
// whole list. The order is by byte value, so "DA1B2C3.D" comes before "DA1B2C3.x".
std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The sender stands in both the envelope line and From:, the recipient in both the Received "for
// <...>" part and To:. A .X file rebuilt from this text can therefore be checked against one known
// pair of addresses.
std::string message(const std::string& from, const std::string& to) {
  return "From " + from + " Mon Dec 21 10:00:00 2026\r\n" +
         "Received: from mx.example.net by uunet.uu.net for <" + to + ">; Mon, 21 Dec 2026\r\n" +
         "From: " + from + "\r\nTo: " + to + "\r\nSubject: hello\r\n" +
         "Message-ID: <123@example.net>\r\n\r\nHi there.\r\n";
}

std::string xFile(const std::string& sender, const std::string& rcpts) {
  return "U carol example\nF D.uunetA1234\nI D.uunetA1234\n" +
         (sender.empty() ? std::string() : "R " + sender + "\n") + "C rmail " + rcpts + "\n";
}

// The line number counts from 1, as a reader of the settings file would count: cfgWith(9, "fix")
// replaces cfg[8]. It must lie within the default lines, as the index is not checked.
std::vector<std::string> cfgWith(int line, const std::string& value) {
  auto cfg = testing::defaultCfgLines();
  cfg[line - 1] = value;
  return cfg;
}

// Four situations share one spool: A1 is a complete pair, B2 has no .D, DA1B2C3 has no .X, and N1
// is a news batch without a .X. The first and third should reach the job loop, the second is
// deleted and the fourth stays as it is.
TEST(PairingRun, OrphansAreMendedAndTheRebuiltJobIsJudgedLikeAnyOther) {
  TestSite site;
  testing::writeSite(site.root, cfgWith(9, "fix"));
  site.write("spool/A1.X", xFile("carol@example.net", "alice@example.org"));
  site.write("spool/A1.D", message("carol@example.net", "alice@example.org"));
  site.write("spool/B2.X", xFile("dave@example.net", "bob@example.org"));
  site.write("spool/DA1B2C3.D", message("erin@example.net", "bob@example.org"));
  site.write("spool/N1.D", "#! rnews 1234\nPath: foo\n");
  auto r = testing::runKelvar(site.root);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto log = testing::runLogOf(site.root);

  // The pairing report closes before the job loop starts.
  long deleted = at(log, "  1  mail *.X files deleted.");
  long created = at(log, "  2  mail *.X files created.");  // the news batch counts as missing too
  long finished = at(log, " Finished testing for missing *..D and *.X.");
  long looking = at(log, " Looking for files to processes.");
  // Must hold before the offsets below mean anything: with deleted at -1, the next check would
  // expect the "created" line at index 0.
  ASSERT_GE(deleted, 0);
  EXPECT_EQ(created, deleted + 1);
  EXPECT_EQ(finished, created + 1);
  EXPECT_EQ(log[finished + 1], " " + std::string(42, '-'));
  EXPECT_LT(finished, looking);
  EXPECT_TRUE(
      hasLine(log, " NewsGroup! N1 is a newsgroup, therefore, this will not be processed."));
  EXPECT_TRUE(hasLine(r.outLines(),
                      " c:\\spool\\B2.D file is missing, so I am now deleting the .X "
                      "file (as it is worthless without the .D file)."));

  // The rebuilt X. file names the sender and recipient of the header, with LF ends.
  EXPECT_EQ(readFile(site.path("spool/DA1B2C3.x")),
            "U daemon uunet\nF D.uunetA1B2C\nI D.uunetA1B2C\nR erin@example.net\n"
            "C rmail bob@example.org\n");
  // Shows that the .X file written during pairing is picked up by the job loop of the same run,
  // without a second start.
  EXPECT_TRUE(hasLine(log, " OK! DA1B2C3 xLine4$(from): 'erin@example.net'"));

  // Summary: one newsgroup from the pairing, two jobs judged.
  EXPECT_TRUE(hasLine(log, " 1  = total number of NewsGroups not processed."));
  // A1 and DA1B2C3 make the two. B2 was deleted before the loop, and N1 is counted with the
  // newsgroups instead.
  EXPECT_TRUE(hasLine(log, " 2  = total number of messages processed."));
  // B2.X is gone, the rebuilt file has a small x in its extension, and N1.D still has no partner.
  EXPECT_EQ(names(site.path("spool")),
            (std::vector<std::string>{"A1.D", "A1.X", "DA1B2C3.D", "DA1B2C3.x", "N1.D"}));
  // The summary record is looked for in the last line of incoming.log, so the list must not be
  // empty when back() is called.
  auto inc = testing::splitLines(readFile(site.path("incoming.log")));
  ASSERT_FALSE(inc.empty());
  EXPECT_NE(inc.back().find(" 2 total 2 valid 0 unknown 0 spam"), std::string::npos) << inc.back();
}

TEST(PairingRun, WithoutFixNoListingIsMadeAndOrphansStay) {
  TestSite site;
  testing::writeSite(site.root);
  site.write("spool/B2.X", xFile("dave@example.net", "bob@example.org"));
  site.write("spool/C3.D", message("erin@example.net", "bob@example.org"));
  auto r = testing::runKelvar(site.root);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto log = testing::runLogOf(site.root);
  // The path is in the work directory, unlike the spool path in the pairing report, because here
  // the gap is met while the job itself is handled.
  EXPECT_TRUE(hasLine(log, " Missing! c:\\work\\B2.d is missing."));
  EXPECT_FALSE(hasLine(log, " 1  = total number of messages processed."));
  EXPECT_EQ(names(site.path("spool")), (std::vector<std::string>{"B2.X", "C3.D"}));
  EXPECT_EQ(readFile(site.path("incoming.log")), "");  // no job read, no summary record
}

// Eight jobs differ in their .X files while sharing one .D text, so a difference in the log comes
// from the .X layout, the sender or the command line.
TEST(XFileRun, LayoutsSendersAndNewsJobsThroughTheWholeRun) {
  TestSite site;
  testing::writeSite(site.root, cfgWith(6, "5"));
  const std::string msg = message("carol@example.net", "alice@example.org");
  // Listed and taken in name order: ABCDEFGH, J1 ... J7.
  site.write("spool/ABCDEFGH.X", xFile("carol@example.net", "alice@example.org"));
  site.write("spool/J1.X", xFile("Carol@Example.NET", "alice@example.org bob@example.org"));
  site.write("spool/J2.X", xFile("", "alice@example.org bob@example.org"));
  site.write("spool/J3.X", "# sursum job\nU uucp node1\nZ\nF D.x\nI D.x\nC rmail alice@example.org\n");
  site.write("spool/J4.X", xFile("<carol@example.net>", "alice@example.org"));
  site.write("spool/J5.X", xFile("carol@myhost", "alice@example.org"));
  // The rnews command marks this as a news job, even though it has a well-formed sender and an
  // ordinary mail .D file.
  site.write("spool/J6.X", "U root remote\nF D.x\nI D.x\nR carol@example.net\nC rnews\n");
  // A neighbour whose name holds "news" sends mail, and mail is screened.
  site.write("spool/J7.X", "U carol thenewshost\nF D.x\nI D.x\nR carol@example.net\nC rmail a@b.c\n");
  for (const char* n : {"ABCDEFGH", "J1", "J2", "J3", "J4", "J5", "J6", "J7"})
    site.write(std::string("spool/") + n + ".D", msg);
  auto r = testing::runKelvar(site.root);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto log = testing::runLogOf(site.root);
  const auto screen = r.outLines();

  std::vector<std::string> formats;
  for (const auto& l : log)
    if (l.rfind("UUCP format used: ", 0) == 0) formats.push_back(l);
  // The list follows job order, so the single 'sursum' in fourth place belongs to J3, after
  // ABCDEFGH, J1 and J2. J6 has an entry too, which means the layout is worked out for news jobs
  // as well.
  EXPECT_EQ(formats, (std::vector<std::string>{
                         "UUCP format used: 'uunet'", "UUCP format used: 'uunet'",
                         "UUCP format used: 'uunet'", "UUCP format used: 'sursum'",
                         "UUCP format used: 'uunet'", "UUCP format used: 'uunet'",
                         "UUCP format used: 'uunet'", "UUCP format used: 'uunet'"}));
  EXPECT_LT(at(log, " Start reading new message: ABCDEFGH"), at(log, " Start reading new message: J1"));
  EXPECT_TRUE(hasLine(
      log, "   Total # receivers: 2  Receiver(s)(xLine5$): alice@example.org bob@example.org"));
  // The length counts the bare address without the "R " in front: 5 for carol, 1 for the @ and 11
  // for example.net make 17.
  EXPECT_TRUE(hasLine(log, "   Sender address length: 17  Sender (xLine4$): carol@example.net"));
  EXPECT_TRUE(hasLine(log, " No xLine4$ (sender address).  xLine4$ is receiver address. none"));
  EXPECT_TRUE(hasLine(log, " No sender address on xLine4$."));
  // The quoted text is the whole line in lower case, so the R of the .X file shows up as "r "
  // before the address.
  EXPECT_TRUE(hasLine(
      screen, " Compare! InvalidSender2: J4 invalid sender(xLine4$): r <carol@example.net>"));
  EXPECT_TRUE(hasLine(
      log,
      " No valid sender address on line 4.  Invalid characters. (xLine4$) r <carol@example.net>"));
  EXPECT_TRUE(
      hasLine(log, " No valid sender address on line 4.  Missing '.' (xLine4$) r carol@myhost"));
  EXPECT_TRUE(hasLine(screen, " NewsGroup! J6 not processed by Kelvar."));
  EXPECT_TRUE(hasLine(log, " 1  = total number of NewsGroups not processed."));
  // Eight jobs less the news job J6. J4 and J5 are included, so a job with an invalid sender still
  // counts as processed.
  EXPECT_TRUE(hasLine(log, " 7  = total number of messages processed."));
  EXPECT_TRUE(hasLine(log, " Start reading new message: J7"));
  EXPECT_FALSE(hasLine(screen, " NewsGroup! J7 not processed by Kelvar."));
  EXPECT_TRUE(names(site.path("work")).empty());
  EXPECT_TRUE(fs::exists(site.path("spool/J6.X")));  // a news job is left for the transport
  // The two listing files are made in the spool itself and have to be removed before the run ends.
  EXPECT_FALSE(fs::exists(site.path("spool/x1files.txt")));
  EXPECT_FALSE(fs::exists(site.path("spool/x2files.txt")));
}

// One row for a start-up that must fail. In the rows below the exit code is 1 for a setting that
// is refused as written and 2 for a path that is well formed but does not exist.
struct StopCase {
  const char* what;
  std::vector<std::string> cfg;
  int exitCode;
  std::string screenLine;  // shown to the operator
  std::string logLine;     // last line of the run log
};

TEST(StartUpRun, SettingsAndPathsThatStopTheRun) {
  // The blank in "delete " is not trimmed away, and "C:\UNKNOWN" collides with the unknown path
  // although the case differs. That last row ends its log with a line of one blank.
  std::vector<StopCase> cases = {
      {"trailing blank in Action", cfgWith(5, "delete "), 1, " Action 'delete ' is not a valid option.",
       " You must fix configuration file problem(s) before this program can run."},
      {"path without drive", cfgWith(1, "uucp\\spool"), 1,
       " uucp\\spool is an invalid file name (including path).",
       " uucp\\spool is an invalid file name (including path)."},
      {"missing directory", cfgWith(2, "c:\\nowhere"), 2, " Missing/invalid path: c:\\nowhere",
       " Missing/invalid path: c:\\nowhere"},
      {"same save and unknown, by case", cfgWith(3, "C:\\UNKNOWN"), 1,
       " Each path must be different, or this program won't work.", " "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new site for each row keeps the log of one failed start from being read as the log of the
    // next.
    TestSite site;
    testing::writeSite(site.root, c.cfg);
    auto r = testing::runKelvar(site.root);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_TRUE(hasLine(r.outLines(), c.screenLine)) << r.out;
    const auto log = testing::runLogOf(site.root);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), c.logLine);
    // The job loop must not have been reached, so a refused start handles no mail.
    EXPECT_FALSE(hasLine(log, " Looking for files to processes."));
  }
}

TEST(StartUpRun, AllFourValidPathsComeBeforeTheDuplicateReportAndProbesAreGone) {
  TestSite site;
  testing::writeSite(site.root, cfgWith(4, "c:\\save"));
  // Files with the probe names are put there in advance, in small and capital letters; both must
  // be gone even though the run stops with code 1.
  site.write("spool/junk.txt", "left over\n");
  site.write("work/JUNK.TXT", "left over\n");
  auto r = testing::runKelvar(site.root);
  EXPECT_EQ(r.exitCode, 1);
  const auto log = testing::runLogOf(site.root);
  long lastValid = at(log, " Valid path: c:\\save path to use to unknown/problem messages");
  ASSERT_GE(lastValid, 0);
  EXPECT_EQ(log[lastValid + 1], " 'c:\\spool'");
  EXPECT_FALSE(fs::exists(site.path("spool/junk.txt")));
  EXPECT_FALSE(fs::exists(site.path("work/JUNK.TXT")));
}

// The lists are treated differently when absent: spam.cfg is created, while body.cfg and
// subject.cfg are only reported and the run goes on.
TEST(StartUpRun, MissingSpamListIsCreatedOnceAndOptionalListsOnlyNoted) {
  TestSite site;
  testing::writeSite(site.root);
  fs::remove(site.path("spam.cfg"));
  fs::remove(site.path("body.cfg"));
  fs::remove(site.path("subject.cfg"));
  auto r = testing::runKelvar(site.root);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto log = testing::runLogOf(site.root);
  EXPECT_TRUE(hasLine(log, "CLOSE #1: spam.cfg to finish creating it."));
  EXPECT_TRUE(hasLine(
      log, " BodyFile is missing: body.cfg This is *NOT* a fatal flaw, program will continue."));
  EXPECT_TRUE(hasLine(
      log,
      " SubjectFile is missing: subject.cfg This is *NOT* a fatal flaw, program will continue."));
  // The spelling is part of the expected text, so it has to change here and in the program
  // together.
  EXPECT_TRUE(hasLine(r.outLines(), " SubjecctFile is missing: subject.cfg"));
  const std::string spam = readFile(site.path("spam.cfg"));
  EXPECT_EQ(std::count(spam.begin(), spam.end(), '\n'), 1);

  // The digit test matters because "incoming" also has eight letters: without it incoming.log
  // would match and be removed too. The cast is needed since isdigit is undefined for negative
  // char values.
  for (const auto& e : fs::directory_iterator(site.root))
    if (e.path().extension() == ".log" && e.path().stem().string().size() == 8 &&
        std::isdigit(static_cast<unsigned char>(e.path().stem().string()[0])))
      fs::remove(e.path());  // the first run's log: the second must find spam.cfg in its own
  r = testing::runKelvar(site.root);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  log = testing::runLogOf(site.root);
  EXPECT_TRUE(hasLine(
      log,
      " spam.cfg (spammers e-mail addresses) exists, so we will proceed with startup procedures."));
  // The second run must leave the created list byte for byte as it was, with no second line added.
  EXPECT_EQ(readFile(site.path("spam.cfg")), spam);
}

// Each block uses its own site and differs from the others only in reject.cfg.
TEST(StartUpRun, ListsAreComparedLowerCasedAndShortLinesEndThem) {
  {
    TestSite site;
    testing::writeSite(site.root);
    site.write("reject.cfg", "x@y.org\r\nALICE@example.ORG\r\n");
    auto r = testing::runKelvar(site.root);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(
        hasLine(r.outLines(), " DuplicateName! 'alice@example.org' matches 'alice@example.org'"));
  }
  {
    TestSite site;
    testing::writeSite(site.root);
    site.write("reject.cfg", "a1@x.org\r\na2@x.org\r\na3@x.org\r\n\r\nalice@example.org\r\n");
    auto r = testing::runKelvar(site.root);
    EXPECT_EQ(r.exitCode, 0);  // the duplicate stands after the end of the list
    EXPECT_TRUE(
        hasLine(testing::runLogOf(site.root),
                " Finished reading contents of 'reject.cfg' for system excluding (save/delete)."));
  }
  {
    TestSite site;
    testing::writeSite(site.root);
    site.write("reject.cfg", "alice@example.org \r\n");
    auto r = testing::runKelvar(site.root);
    EXPECT_EQ(r.exitCode, 0);
    for (const auto& l : testing::runLogOf(site.root))
      EXPECT_EQ(l.find(" Finished reading contents of"), std::string::npos) << l;
  }
}

}  // namespace
}  // namespace kelvar
