// The list files: the seven presence checks with their screen and run-log
// texts, spam.cfg creation, loading with its end-of-list rules, and the
// duplicate-name stop.
#include "config/lists.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "driver/startup.h"
#include "support/case_name.h"
#include "support/line_checks.h"
#include "support/test_site.h"

namespace kelvar {
namespace {

using testing::TestSite;

// The eight lines that each check prints before its own message. Tests put this block in front of
// the message they expect, so a change to the title screen has to be made here once.
std::vector<std::string> titleScreen() {
  return {" ",
          makeBanner(),
          " Screens UUCP mail for spam before delivery.",
          " Report problems to the postmaster of this site.",
          " ",
          "              Kelvar processor.",
          " Filter out incoming Spam (delete or save offline).",
          " "};
}

// SetUp lays down all seven list files, so a test only removes or renames the ones it is about and
// then runs the checks. Whatever it changes in site.run.site has to be set before that call.
class ListChecks : public ::testing::Test {
 protected:
  TestSite site;
  void SetUp() override {
    // The title screen shows the banner, and titleScreen() gets its copy from makeBanner() as
    // well. The two must agree for the screen comparisons to hold.
    site.run.Banner = makeBanner();
    site.run.site = defaultSiteConfig();
    // kelvar.cfg gets the same address line as the others and the checks still pass: they ask
    // whether a file is there, not whether its contents make sense.
    for (const char* f : {"accept.cfg", "reject.cfg", "kelvar.cfg", "spam.cfg", "listserv.cfg",
                          "body.cfg", "subject.cfg"})
      site.write(f, "someone@example.org\r\n");
  }
  std::string checks() {
    return testing::stopOf([&] { TestCFGs(site.run); });
  }
};

// Each check clears the screen, prints the title and adds one confirmation. The test console keeps
// the lines printed before a clear, so all seven screens can be compared in one go.
TEST_F(ListChecks, AllPresentShowsSevenTitleScreens) {
  ASSERT_EQ(checks(), "ok");
  std::vector<std::string> want;
  // The rows stand in the order of the checks. Screen and log wordings are separate texts that
  // differ in blanks and words, so one cannot be derived from the other.
  for (const char* confirm :
       {"accept.cfg exists, so we will proceed with startup procedures.",
        "reject.cfg (invalid user list) exists, so we will proceed with startup procedures.",
        " kelvar.cfg exists, so we will proceed with startup procedures.",
        " spam.cfg exists, so we will proceed with startup procedures.",
        " listserv.cfg exists, so we will proceed with startup procedures.",
        "body.cfg exists, so we will search message body for common spammers text/URLs.",
        "subject.cfg exists, so we will search subject line for common spammers text."}) {
    for (const auto& l : titleScreen()) want.push_back(l);
    want.push_back(confirm);
  }
  EXPECT_EQ(site.console.lines, want);
  EXPECT_EQ(site.console.clears, 7);
  EXPECT_EQ(
      site.logLines(),
      (std::vector<std::string>{
          " accept.cfg (valid user list) exists, so we will proceed with startup procedures.",
          " reject.cfg (invalid user list) exists, so we will proceed with startup procedures.",
          " kelvar.cfg (Kelvar configuration file) exists, so we will proceed with startup "
          "procedures.",
          " spam.cfg (spammers e-mail addresses) exists, so we will proceed with startup "
          "procedures.",
          " listserv.cfg exists, so we will proceed with startup procedures.",
          " body.cfg exists, so we will search message body for common spammers text/URLs.",
          " subject.cfg exists, so we will search subject line for common spammers text/."}));
  // When the file is present, the run keeps its name; the value "none" stands for a search that is
  // off, as a later test shows.
  EXPECT_EQ(site.run.BodyFile.name(), "body.cfg");
  EXPECT_EQ(site.run.SubjectFile.name(), "subject.cfg");
}

TEST_F(ListChecks, FilesAreFoundWithoutRegardToCase) {
  std::filesystem::rename(site.path("accept.cfg"), site.path("ACCEPT.CFG"));
  std::filesystem::rename(site.path("body.cfg"), site.path("Body.Cfg"));
  ASSERT_EQ(checks(), "ok");
  // The run goes on using the configured lower-case name and not the spelling found on disk.
  EXPECT_EQ(site.run.BodyFile.name(), "body.cfg");
}

// One row per file whose absence is only reported. spam.cfg has no row because the checks create
// it when it is missing; it has a test of its own further down.
struct Missing {
  std::string file;
  std::vector<std::string> screenTail;  // after the title screen
  std::string logLine;
  bool fatal;
};
// How a failing row is shown.
void PrintTo(const Missing& c, std::ostream* os) { *os << c.file; }

// Joins the existing fixture with the parameter interface. TestWithParam would not do here, since
// it brings in a second ::testing::Test base beside the one from ListChecks.
class ListMissing : public ListChecks, public ::testing::WithParamInterface<Missing> {};

TEST_P(ListMissing, WritesItsLinesAndStopsOrGoesOn) {
  const Missing& m = GetParam();
  // SetUp has written all seven files, so exactly one is missing when the checks run.
  std::filesystem::remove(site.path(m.file));
  EXPECT_EQ(checks(), m.fatal ? "fatal" : "ok");
  // The message stands right after the title screen of its own check.
  const auto& out = site.console.lines;
  const auto title = titleScreen();
  // Looks for the lines as one unbroken run, so a message that is separated from its title screen
  // does not count as found.
  auto find = [&](const std::vector<std::string>& seq) {
    return std::search(out.begin(), out.end(), seq.begin(), seq.end()) != out.end();
  };
  std::vector<std::string> seq = title;
  seq.insert(seq.end(), m.screenTail.begin(), m.screenTail.end());
  EXPECT_TRUE(find(seq));
  if (m.fatal) {
    // The closing line goes to the screen only. In the log the message about the missing file
    // stays last, which the end of this test checks.
    EXPECT_EQ(out.back(), " There is a fatal problem with the configuration files! ? ");
  }
  auto log = site.logLines();
  EXPECT_NE(std::find(log.begin(), log.end(), m.logLine), log.end());
  if (m.fatal) {
    EXPECT_EQ(log.back(), m.logLine);
  }
}

// The texts are compared letter by letter, so each row repeats the exact spelling of the screen
// and of the log, which are not the same. The row for listserv.cfg is fatal although its log line
// does not say so; the flag, not the wording, tells the test what to expect.
INSTANTIATE_TEST_SUITE_P(
    ListFiles, ListMissing,
    ::testing::Values(
        Missing{"accept.cfg",
                {"", " AcceptFile (valid user list) is missing: accept.cfg", ""},
                " AcceptFile (valid user list) is missing: accept.cfg This is a fatal flaw, this "
                "program won't run.",
                true},
        Missing{"reject.cfg",
                {"", " RejectFile (invalid user list) is missing: reject.cfg", ""},
                " RejectFile (invalid user list) is missing: reject.cfg This is a fatal flaw, "
                "this program won't run.",
                true},
        Missing{"kelvar.cfg",
                {"", " ConfigFile (Kelvar configuration file) is missing: kelvar.cfg", ""},
                " ConfigFile (Kelvar configuration file) is missing: kelvar.cfg This is a fatal "
                "flaw, this program won't run.",
                true},
        Missing{"listserv.cfg",
                {"", " ListServFile is missing: listserv.cfg", ""},
                " ListServFile is missing: listserv.cfg",
                true},
        Missing{"body.cfg",
                {"", " BodyFile is missing: body.cfg", ""},
                " BodyFile is missing: body.cfg This is *NOT* a fatal flaw, program will continue.",
                false},
        Missing{"subject.cfg",
                {"", " SubjecctFile is missing: subject.cfg", ""},
                " SubjectFile is missing: subject.cfg This is *NOT* a fatal flaw, program will "
                "continue.",
                false}),
    testing::NameBy<&Missing::file>());

TEST_F(ListChecks, FirstFatalCheckEndsTheChecks) {
  std::filesystem::remove(site.path("reject.cfg"));
  std::filesystem::remove(site.path("listserv.cfg"));
  ASSERT_EQ(checks(), "fatal");
  EXPECT_EQ(site.console.clears, 2);
  auto log = site.logLines();
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(ListChecks, MissingBodyAndSubjectTurnTheirSearchesOff) {
  std::filesystem::remove(site.path("body.cfg"));
  std::filesystem::remove(site.path("subject.cfg"));
  ASSERT_EQ(checks(), "ok");
  // The name "none" is how the run records that there is no file to search with; the checks
  // themselves still end normally.
  EXPECT_EQ(site.run.BodyFile.name(), "none");
  EXPECT_EQ(site.run.SubjectFile.name(), "none");
  // What stays on the screen: the last title screen and the subject message.
  const auto& out = site.console.lines;
  // Eleven lines are the eight of the title screen and the three of the message: blank, text,
  // blank.
  std::vector<std::string> last(out.end() - 11, out.end());
  std::vector<std::string> want = titleScreen();
  want.insert(want.end(), {"", " SubjecctFile is missing: subject.cfg", ""});
  EXPECT_EQ(last, want);
}

TEST_F(ListChecks, MissingSpamListIsCreatedWithThePlaceholder) {
  std::filesystem::remove(site.path("spam.cfg"));
  // The address written to the new file comes from the site configuration. A value set here shows
  // that it is really taken from there.
  site.run.site.spamPlaceholder = "nobody@nowhere.invalid";
  ASSERT_EQ(checks(), "ok");
  // The new list holds a single entry with its line end, so spam.cfg is not left empty.
  EXPECT_EQ(site.read("spam.cfg"), "nobody@nowhere.invalid\r\n");
  auto log = site.logLines();
  auto at = std::find(log.begin(), log.end(),
                      " SpamFile (spammers e-mail addresses) is missing: spam.cfg.  I will create "
                      "one for you now.");
  ASSERT_NE(at, log.end());
  ASSERT_GE(log.end() - at, 3);
  EXPECT_EQ(at[1], "OPEN #1: spam.cfg to create it.");
  EXPECT_EQ(at[2], "CLOSE #1: spam.cfg to finish creating it.");
  EXPECT_EQ(at[3], " listserv.cfg exists, so we will proceed with startup procedures.");
  const auto& out = site.console.lines;
  auto s = std::find(out.begin(), out.end(),
                     " SpamFile is missing: spam.cfg.  I will create one for you now.");
  ASSERT_NE(s, out.end());
  // The line before the match is the blank one that sets the message off from the title screen.
  EXPECT_EQ(s[-1], "");
  EXPECT_EQ(s[1], " ");  // the next title screen follows at once

  // The second run finds it.
  site.console.lines.clear();
  ASSERT_EQ(checks(), "ok");
  // A file that is already there is left alone: the contents are still one entry, not two.
  EXPECT_EQ(site.read("spam.cfg"), "nobody@nowhere.invalid\r\n");
}

// --- loading ----------------------------------------------------------------

class ListLoading : public ::testing::Test {
 protected:
  TestSite site;
  // The loaders and DuplicateNameTest share one signature, so any of them can be passed in. They
  // all work on the same run, so lists and log lines from an earlier call are still there for the
  // next one.
  std::string load(void (*stage)(kelvar::Run&)) {
    return testing::stopOf([&] { stage(site.run); });
  }
};

TEST_F(ListLoading, AShortLineEndsTheListWithTheFinishedLine) {
  site.write("reject.cfg", "A@x.org\r\nb@x.org\r\nc@x.org\r\n\r\nd@x.org\r\ne@x.org\r\n");
  ASSERT_EQ(load(ReadFile2), "ok");
  EXPECT_EQ(site.run.RejectList, (std::vector<std::string>{"a@x.org", "b@x.org", "c@x.org"}));
  EXPECT_EQ(site.logLines(),
            (std::vector<std::string>{
                " Finished reading contents of 'reject.cfg' for system excluding (save/delete)."}));

  site.write("accept.cfg", "a@x.org\nz\nb@x.org\n");
  ASSERT_EQ(load(ReadFile3), "ok");
  EXPECT_EQ(site.run.AcceptList, (std::vector<std::string>{"a@x.org"}));
  site.write("listserv.cfg", "list@x.org\r\r\n");  // lone CR: an empty second line
  ASSERT_EQ(load(ReadFile4), "ok");
  EXPECT_EQ(site.run.ListServList, (std::vector<std::string>{"list@x.org"}));
  auto log = site.logLines();
  // The log is not cleared between loads, so it holds one line for each of the three.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1], " Finished reading contents of 'accept.cfg' for system testing.");
  EXPECT_EQ(log[2], " Finished reading contents of 'listserv.cfg' for system testing.");
}

// Running out of file ends the list too, but without the "Finished reading" line. The last entry
// counts even though no line end follows it.
TEST_F(ListLoading, TheEndOfTheFileEndsTheListWithoutALine) {
  site.write("reject.cfg", "a@x.org\r\nb@x.org\r\nc@x.org");
  ASSERT_EQ(load(ReadFile2), "ok");
  EXPECT_EQ(site.run.RejectList.size(), 3u);
  // A file of zero bytes has no first line at all, so it gives an empty list and no stop. That
  // differs from a file whose first line is empty, which is fatal for this list.
  site.write("accept.cfg", "");
  ASSERT_EQ(load(ReadFile3), "ok");
  EXPECT_TRUE(site.run.AcceptList.empty());
  EXPECT_TRUE(site.logLines().empty());
}

// One character is enough to avoid the fatal stop but too short to be an entry: the list ends at
// once, stays empty and is logged as finished.
TEST_F(ListLoading, AOneCharacterFirstLineLoadsNothing) {
  site.write("accept.cfg", "x\r\na@x.org\r\n");
  ASSERT_EQ(load(ReadFile3), "ok");
  EXPECT_TRUE(site.run.AcceptList.empty());
  EXPECT_EQ(
      site.logLines(),
      (std::vector<std::string>{" Finished reading contents of 'accept.cfg' for system testing."}));
}

TEST_F(ListLoading, AnEmptyFirstLineIsFatalForAcceptAndReject) {
  site.write("reject.cfg", "\r\na@x.org\r\n");
  ASSERT_EQ(load(ReadFile2), "fatal");
  EXPECT_EQ(site.console.lines,
            (std::vector<std::string>{
                "", " The 'reject.cfg' must have at least 1 name in.",
                " Put an e-mail address into the 'reject.cfg' and try to run this program again.",
                "", " There is a fatal problem with the configuration files! ? "}));
  // Only the screen is cleared here. The log keeps the two lines for reject.cfg, so the comparison
  // at the end expects four lines from both loads.
  site.console.lines.clear();
  site.write("accept.cfg", "\n");
  ASSERT_EQ(load(ReadFile3), "fatal");
  // The accept list has one more line on the screen than the reject list, the warning that every
  // message will be rejected. Neither that line nor the closing one goes to the log.
  EXPECT_EQ(site.console.lines,
            (std::vector<std::string>{
                "", " The 'accept.cfg' must have at least 1 name in.",
                " Put an e-mail address into the 'accept.cfg' and try to run this program again.",
                " Otherwise, *EVERY* message will be rejected.", "",
                " There is a fatal problem with the configuration files! ? "}));
  EXPECT_EQ(
      site.logLines(),
      (std::vector<std::string>{
          " The 'reject.cfg' must have at least 1 name in.",
          " Put an e-mail address into the 'reject.cfg' and try to run this program again.",
          " The 'accept.cfg' must have at least 1 name in.",
          " Put an e-mail address into the 'accept.cfg' and try to run this program again."}));
  // listserv.cfg may begin empty: that is just an empty list.
  site.write("listserv.cfg", "\r\nlist@x.org\r\n");
  ASSERT_EQ(load(ReadFile4), "ok");
  EXPECT_TRUE(site.run.ListServList.empty());
}

TEST_F(ListLoading, ParanoidShowsOpenAndClose) {
  site.setParanoid(true);
  site.write("reject.cfg", "a@x.org\r\n");
  // The empty second line makes this list end early, so its "Finished reading" line appears, after
  // the CLOSE. reject.cfg above has no such line and runs to the end of the file, so its part of
  // the log stops at the CLOSE.
  site.write("listserv.cfg", "a@x.org\r\n\r\n");
  ASSERT_EQ(load(ReadFile2), "ok");
  ASSERT_EQ(load(ReadFile4), "ok");
  EXPECT_EQ(site.logLines(),
            (std::vector<std::string>{
                "ReadFile2: Read in contents of RejectFile.",
                "OPEN #1: reject.cfg for input as #1 - read REJECT.CFG into memory",
                "CLOSE #1: reject.cfg for input as #1 - read REJECT.CFG into memory",
                "ReadFile4: Read in contents of ListServ.",
                "OPEN #1: listserv.cfg for input as #1 - read LISTSERV.CFG into memory",
                "CLOSE #1: listserv.cfg for input as #1 - read LISTSERV.CFG into memory",
                " Finished reading contents of 'listserv.cfg' for system testing."}));
}

TEST_F(ListLoading, NoLimitOnTheNumberOfEntries) {
  std::string text;
  for (int i = 0; i < 2500; ++i) text += "user" + std::to_string(i) + "@x.org\r\n";
  site.write("accept.cfg", text);
  ASSERT_EQ(load(ReadFile3), "ok");
  ASSERT_EQ(site.run.AcceptList.size(), 2500u);
  // Checking the last entry as well as the count shows that the order is kept right to the end.
  EXPECT_EQ(site.run.AcceptList[2499], "user2499@x.org");
}

TEST_F(ListLoading, EntriesKeepBlanksAndBytes) {
  // The length of 18 is 9 + 2 + 5 + 2: two entries, each with its CR LF. It has to be given
  // because the second entry contains a NUL, at which a plain literal would end.
  site.write("accept.cfg", std::string(" A@X.org \r\nb\0\xff@x\r\n", 18));
  ASSERT_EQ(load(ReadFile3), "ok");
  // Letters go to lower case, but the blanks at both ends, the NUL and the byte \xff stay. These
  // blanks matter when the names are compared later.
  EXPECT_EQ(site.run.AcceptList,
            (std::vector<std::string>{" a@x.org ", std::string("b\0\xff@x", 5)}));
}

// --- duplicate names --------------------------------------------------------

TEST_F(ListLoading, ANameInBothListsIsFatal) {
  site.write("accept.cfg", "alice@x.org\r\nBob@X.org\r\ncarol@x.org\r\n");
  site.write("reject.cfg", "carol@x.org\r\nbob@x.org\r\n");
  ASSERT_EQ(load(ReadFile2), "ok");
  ASSERT_EQ(load(ReadFile3), "ok");
  // Both lists must be loaded before this call, as it compares what is in memory and does not read
  // the files.
  ASSERT_EQ(load(DuplicateNameTest), "fatal");
  // The first accepted name, in order, that is also rejected.
  std::vector<std::string> five = {" DuplicateName! 'bob@x.org' matches 'bob@x.org'", "",
                                   " Remove 'bob@x.org' from  'reject.cfg'", " or ",
                                   " Remove 'bob@x.org' from  'accept.cfg'"};
  EXPECT_EQ(site.logLines(), five);
  // The screen gets the same five lines as the log and then the closing line, which is not logged.
  five.push_back(" There is a fatal problem with the configuration files! ? ");
  EXPECT_EQ(site.console.lines, five);
}

TEST_F(ListLoading, NamesDifferingByABlankAreNotDuplicates) {
  site.write("accept.cfg", "bob@x.org\r\n");
  // Loading keeps the blank at the end, and the comparison is exact, so the two names differ.
  site.write("reject.cfg", "bob@x.org \r\n");
  ASSERT_EQ(load(ReadFile2), "ok");
  ASSERT_EQ(load(ReadFile3), "ok");
  // Switched on only after the loads, so that they log no OPEN and CLOSE lines. The heading of
  // DuplicateNameTest is then the last line, with no match reported after it.
  site.setParanoid(true);
  ASSERT_EQ(load(DuplicateNameTest), "ok");
  EXPECT_EQ(site.logLines().back(), " DuplicateNameTest:");
}

}  // namespace
}  // namespace kelvar
