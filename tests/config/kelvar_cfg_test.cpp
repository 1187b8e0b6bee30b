// kelvar.cfg: the number rule of lines 6 and 14, reading by line number, the
// paranoid echo, and the lines and stops of the validation.
#include "config/kelvar_cfg.h"

#include <gtest/gtest.h>

#include <cfloat>

#include "support/line_checks.h"
#include "support/test_site.h"

namespace kelvar {
namespace {

using testing::hasLine;
using testing::TestSite;

// The number rule: skip leading spaces, take one optional sign, then digits up to the first other
// character; with no digits the result is 0. So "1.5" gives 1, and "- 5" gives 0 because the space
// after the sign ends the number. A tab does not count as a leading blank, so "\t3" gives 0.
TEST(CfgNumber, LeadingBlanksSignAndDigits) {
  struct Case {
    std::string line;
    double value;
  };
  // Two rows need care when edited. The string built from "4\0" carries an explicit length of 2,
  // since a plain literal would stop at the NUL. "\xff" and "9" are separate literals because a
  // hex escape takes every hex digit that follows, so the 9 would become part of the escape.
  for (const Case& c : std::vector<Case>{{"2", 2},
                                         {"25", 25},
                                         {"   7", 7},
                                         {"-5", -5},
                                         {"+6", 6},
                                         {"0", 0},
                                         {"", 0},
                                         {"   ", 0},
                                         {"abc", 0},
                                         {"12 people", 12},
                                         {"12abc", 12},
                                         {"1.5", 1},
                                         {"- 5", 0},
                                         {"\t3", 0},
                                         {std::string("4\0", 2), 4},
                                         {"\xff"
                                          "9",
                                          0}}) {
    EXPECT_EQ(cfgNumber(c.line), c.value) << "'" << c.line << "'";
  }
  // A digit string too long for a single-precision number stays finite.
  double big = cfgNumber(std::string(100000, '9'));
  // The result is a double, which could hold far more than FLT_MAX, so this exact value shows that
  // the cap is the single-precision one and not merely the limit of the return type.
  EXPECT_EQ(big, static_cast<double>(FLT_MAX));
  // The cap is symmetric: the sign survives it, and the result is the negative of the same limit.
  EXPECT_EQ(cfgNumber("-" + std::string(100000, '9')), -static_cast<double>(FLT_MAX));
}

// Puts the terminator after each line, the last one included. A test that wants an unterminated
// last line has to cut the end off itself.
std::string cfgText(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string s;
  for (const auto& l : lines) s += l + end;
  return s;
}

// Common path of the reading tests: edit the lines, let readLines write them to kelvar.cfg and run
// ReadFile1, then look at site.run. The test framework builds a new fixture for each test, so
// edits do not leak between tests, but inside one test they stay from one round of a loop to the
// next.
class KelvarCfg : public ::testing::Test {
 protected:
  TestSite site;
  // Starts from empty settings, so a setting that the file does not reach shows its default and
  // not a value that came with the site.
  void SetUp() override { site.run.cfg = Settings{}; }
  std::vector<std::string> lines = testing::defaultCfgLines();
  void readLines(const std::string& end = "\r\n") {
    site.write("kelvar.cfg", cfgText(lines, end));
    // Most results land in run.cfg, but Paranoid sits on the run itself. Replacing cfg with a new
    // Settings therefore does not reset Paranoid.
    ReadFile1(site.run);
  }
};

// The position alone decides which setting a line becomes; there are no keys in the file. The
// values here are distinct and in mixed case, so a shift by one line or a missing conversion to
// lower case shows up at once.
TEST_F(KelvarCfg, EachLineIsItsSetting) {
  lines = {"C:\\Spool", "c:\\work", "c:\\save", "c:\\unknown", "DELETE ", "25",    "Accept",
           "UUNET",     "FIX",      "Compare",  "no",          "Silly",   "Multi", "4"};
  readLines();
  const Settings& c = site.run.cfg;
  EXPECT_EQ(c.OrgPath, "c:\\spool");
  EXPECT_EQ(c.WorkPath, "c:\\work");
  EXPECT_EQ(c.SavePath, "c:\\save");
  EXPECT_EQ(c.UnknownPath, "c:\\unknown");
  EXPECT_EQ(c.Action, "delete ");  // never trimmed
  EXPECT_EQ(c.DupeCount, 25);
  EXPECT_EQ(c.Unknown, "accept");
  EXPECT_EQ(c.ISP, "uunet");
  EXPECT_EQ(c.UucpFormatName, "uunet");
  EXPECT_EQ(c.FixMissingTests, "fix");
  EXPECT_EQ(c.Compare, "compare");
  EXPECT_FALSE(site.run.Paranoid);
  EXPECT_EQ(c.Bounce, "silly");
  EXPECT_EQ(c.Multi, "multi");
  EXPECT_EQ(c.ProblemCountLimit, 4);
  EXPECT_TRUE(site.logLines().empty());  // no echo without Paranoid
}

TEST_F(KelvarCfg, LineEndsOfEveryKindReadAlike) {
  for (const std::string end : {"\n", "\r", "\r\n"}) {
    // Without this reset, a round that read nothing would pass on the values left by the round
    // before.
    site.run.cfg = Settings{};
    readLines(end);
    EXPECT_EQ(site.run.cfg.OrgPath, "c:\\spool") << end.size();
    EXPECT_EQ(site.run.cfg.Action, "delete");
    EXPECT_EQ(site.run.cfg.ProblemCountLimit, 3);
    EXPECT_EQ(site.run.cfg.Multi, "none");
  }
  // No line end after the last line.
  site.write("kelvar.cfg", cfgText(lines).substr(0, cfgText(lines).size() - 2));
  ReadFile1(site.run);
  EXPECT_EQ(site.run.cfg.ProblemCountLimit, 3);
}

TEST_F(KelvarCfg, ParanoidEchoesLinesElevenToFourteen) {
  lines[10] = "PARANOID";
  lines[11] = "none";
  lines[12] = "multi";  // forced to none by line 12
  lines[13] = "3";
  readLines();
  EXPECT_TRUE(site.run.Paranoid);
  // The file says "PARANOID" but the stored line is "yes". The echo below shows this stored word,
  // not the text of the file.
  EXPECT_EQ(site.run.cfg.ParanoidLine, "yes");
  EXPECT_EQ(site.run.cfg.Multi, "none");
  EXPECT_EQ(site.logLines(), (std::vector<std::string>{" 11 yes 'Paranoid$'", " 12 none 'Bounce$'",
                                                       " 13 none 'Multi$'",
                                                       " 14  failed tests 'ProblemLimits$' 3 "}));
}

// Five lines end at the action, the last setting filled. Reading a short file is no error: the
// numbers stay 0 and the words empty. The defaults of 2 and 3 for the limits are put in later, by
// the validation.
TEST_F(KelvarCfg, FewerLinesLeaveSettingsEmpty) {
  lines.resize(5);
  readLines();
  EXPECT_EQ(site.run.cfg.Action, "delete");
  EXPECT_EQ(site.run.cfg.DupeCount, 0);
  EXPECT_EQ(site.run.cfg.Unknown, "");
  EXPECT_EQ(site.run.cfg.Bounce, "");
  EXPECT_EQ(site.run.cfg.ProblemCountLimit, 0);
  EXPECT_FALSE(site.run.Paranoid);
}

TEST_F(KelvarCfg, LinesAfterTheFourteenthAreIgnored) {
  lines.push_back("yes");
  lines.push_back("whatever");
  readLines();
  EXPECT_EQ(site.run.cfg.ProblemCountLimit, 3);
  EXPECT_FALSE(site.run.Paranoid);
}

TEST_F(KelvarCfg, BinaryBytesAndLongLinesAreKeptAsText) {
  // The length of 7 counts the NUL in the middle (3 + 1 + 3). Without it the string would end
  // after "del", and the test would no longer show that a NUL is kept.
  lines[4] = std::string("del\0ete", 7);
  lines[7] = std::string(5 << 20, 'U');
  // None of these bytes is a space, a sign or a digit, so the number rule stops at the first one
  // and gives 0.
  lines[5] = "\x01\x02\xff";
  readLines();
  EXPECT_EQ(site.run.cfg.Action, std::string("del\0ete", 7));
  EXPECT_EQ(site.run.cfg.ISP, std::string(5 << 20, 'u'));
  EXPECT_EQ(site.run.cfg.DupeCount, 0);
  EXPECT_EQ(site.run.cfg.ProblemCountLimit, 3);
}

// --- validation -------------------------------------------------------------

class KelvarCfgCheck : public KelvarCfg {
 protected:
  // Reads the lines and validates; returns "config", "fatal" or "ok".
  std::string validate() {
    // The reading has to come first, because TestActions works on what ReadFile1 left in the run.
    // With Paranoid on, the log therefore begins with the echo of the reading.
    readLines();
    // A stop ends TestActions midway. Turning it into a word lets the test carry on and examine
    // the log and screen lines written up to that point.
    return testing::stopOf([&] { TestActions(site.run); });
  }
};

TEST_F(KelvarCfgCheck, DefaultsWriteTheChoicesAndThePaths) {
  ASSERT_EQ(validate(), "ok");
  // The whole log is compared, so the order counts: the choices come first, then the incoming
  // path, the two bounce settings, the other three paths and the limits. With pairing off, the
  // first line comes again after the dashes; the paranoid test below, with pairing on, ends at the
  // dashes.
  EXPECT_EQ(site.logLines(),
            (std::vector<std::string>{
                " no testing of missing *.D or *.X",
                " Action 'delete' = (save/delete) Delete spam is a valid option.",
                " Unknown 'accept' = (accept/reject) accept unknown recipient is a valid option.",
                " Valid path: c:\\spool incoming mail path",
                "TestAction6: no bounce messages will be created for spam.",
                "TestAction7: no bounce messages will be generated.",
                " Valid path: c:\\work path to use for temporary/work files",
                " Valid path: c:\\save path to use to save spam messages",
                " Valid path: c:\\unknown path to use to unknown/problem messages",
                " A message addressed to more than 2 people, is considered spam.",
                " A message that fails the various tests more than 3 times, is considered spam.",
                " Finished testing configuration file: 'kelvar.cfg'.  Everything OK.",
                " " + std::string(66, '-'),
                " no testing of missing *.D or *.X",
            }));
  EXPECT_EQ(site.console.lines, (std::vector<std::string>{" Action = Delete spam.",
                                                          " Unknown = accept unknown recipient."}));
  const Settings& c = site.run.cfg;
  // Each prefix is the path with a backslash added, ready for a file name to be joined on.
  EXPECT_EQ(c.OrgPrefix, "c:\\spool\\");
  EXPECT_EQ(c.WorkPrefix, "c:\\work\\");
  EXPECT_EQ(c.SavePrefix, "c:\\save\\");
  EXPECT_EQ(c.UnknownPrefix, "c:\\unknown\\");
  EXPECT_FALSE(c.pairing);
  EXPECT_EQ(c.spamAction, SpamAction::Delete);
  EXPECT_EQ(c.unknownMail, UnknownMail::Accept);
  // The path check opens a junk.txt for output in the directory it tries. It must be gone
  // afterwards, or it would lie among the incoming mail.
  EXPECT_FALSE(site.exists("spool/junk.txt"));
}

TEST_F(KelvarCfgCheck, ParanoidWritesEveryDiagnosticLine) {
  lines[4] = "save";
  lines[6] = "reject";
  lines[8] = "fix";
  lines[10] = "yes";
  lines[11] = "serious";
  lines[12] = "single";
  ASSERT_EQ(validate(), "ok");
  // Builds the OPEN and CLOSE lines that the path check logs for one directory; the list below
  // picks them by index.
  auto probe = [](const std::string& p) {
    return std::vector<std::string>{"OPEN #7: " + p + "\\junk.txt for output as #7 - file testing",
                                    "CLOSE #7 " + p + "\\junk.txt for output as #7 - file testing"};
  };
  // The first four lines come from the reading, the rest from the validation. TestAction3 and
  // TestAction4 log a heading and no result. The bounce settings stand between the incoming path
  // and the work path, so the path blocks cannot be gathered into one loop without changing the
  // log.
  std::vector<std::string> want = {
      " 11 yes 'Paranoid$'",
      " 12 serious 'Bounce$'",
      " 13 single 'Multi$'",
      " 14  failed tests 'ProblemLimits$' 3 ",
      "TestAction0: fix or not fix missing *.D and *.X.",
      " testing of missing *.D or *.X",
      " DupeCount 2 ",
      " ProblemCountLimit 3 ",
      "TestAction1: save or delete spam.",
      " Action 'save' = (save/delete) Save spam is a valid option.",
      "TestAction2: accept or reject unknown",
      " Unknown 'reject' = (accept/reject) reject unknown recipient is a valid option.",
      "TestAction3: check level of diagnostics",
      "TestAction4: check level of diagnostics (paranoid)",
      "TestAction5: Test for valid paths in configuration file.",
      " testing OrgPath: 'c:\\spool' ",
      "GOSUB TestPath",
      probe("c:\\spool")[0],
      probe("c:\\spool")[1],
      " Valid path: c:\\spool incoming mail path",
      "TestAction6: create serious bounce messages for spam.",
      "TestAction7: a single bounce message will be sent to the main return address.",
      " testing WorkPath: 'c:\\work' ",
      "GOSUB TestPath",
      probe("c:\\work")[0],
      probe("c:\\work")[1],
      " Valid path: c:\\work path to use for temporary/work files",
      " testing SavePath: 'c:\\save' ",
      "GOSUB TestPath",
      probe("c:\\save")[0],
      probe("c:\\save")[1],
      " Valid path: c:\\save path to use to save spam messages",
      " testing UnknownPath: 'c:\\unknown' ",
      "GOSUB TestPath",
      probe("c:\\unknown")[0],
      probe("c:\\unknown")[1],
      " Valid path: c:\\unknown path to use to unknown/problem messages",
      " A message addressed to more than 2 people, is considered spam.",
      " A message that fails the various tests more than 3 times, is considered spam.",
      " Finished testing configuration file: 'kelvar.cfg'.  Everything OK.",
      " " + std::string(66, '-'),
  };
  EXPECT_EQ(site.logLines(), want);
  // Paranoid adds to the log only: the screen shows the same two choices as an ordinary run.
  EXPECT_EQ(site.console.lines, (std::vector<std::string>{" Action = Save spam.",
                                                          " Unknown = reject unknown recipient."}));
  EXPECT_TRUE(site.run.cfg.pairing);
  EXPECT_EQ(site.run.cfg.spamAction, SpamAction::Save);
  EXPECT_EQ(site.run.cfg.unknownMail, UnknownMail::Reject);
  EXPECT_EQ(site.run.cfg.bounceStyle, BounceStyle::Serious);
  EXPECT_EQ(site.run.cfg.bounceTo, BounceTo::Single);
}

TEST_F(KelvarCfgCheck, InvalidActionStopsTheRun) {
  // The word must match exactly once it is in lower case. "delete " and " save" fail because of
  // their blank, since reading does not trim it.
  for (const std::string action : {"delete ", "remove", "", " save"}) {
    site.run.cfg = Settings{};
    site.console.lines.clear();
    // Starts run.log again, so that logLines returns the lines of this round and not those of
    // earlier actions.
    site.run.runLog =
        std::make_unique<LineWriter>(site.path("run.log").string(), WriteMode::Create);
    lines[4] = action;
    ASSERT_EQ(validate(), "config") << action;
    // The action is the first choice shown on the screen, so nothing stands before its refusal.
    EXPECT_EQ(site.console.lines,
              (std::vector<std::string>{" Action '" + action + "' is not a valid option."}));
    auto log = site.logLines();
    // Guards the index below: with fewer than two lines, log.size() - 2 would wrap round to a huge
    // unsigned value.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], " Action '" + action + "' (save/delete) is not a valid option.");
    EXPECT_EQ(log.back(),
              " You must fix configuration file problem(s) before this program can run.");
  }
}

// Passes because reading turns the line into lower case before the validation compares it.
TEST_F(KelvarCfgCheck, UpperCaseActionIsAccepted) {
  lines[4] = "DELETE";
  EXPECT_EQ(validate(), "ok");
}

TEST_F(KelvarCfgCheck, InvalidUnknownStopsTheRunAfterTheAction) {
  lines[6] = "maybe";
  ASSERT_EQ(validate(), "config");
  EXPECT_EQ(site.console.lines,
            (std::vector<std::string>{" Action = Delete spam.",
                                      " Unknown 'maybe' is not a valid option."}));
  auto log = site.logLines();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], " Unknown 'maybe' (accept/reject) is not a valid option.");
  EXPECT_EQ(log.back(), " You must fix configuration file problem(s) before this program can run.");
}

TEST_F(KelvarCfgCheck, AShortFileStopsAtTheAction) {
  lines.resize(3);
  ASSERT_EQ(validate(), "config");
  EXPECT_EQ(site.console.lines, (std::vector<std::string>{" Action '' is not a valid option."}));
}

TEST_F(KelvarCfgCheck, BounceAndMultiOutsideTheirWordsBecomeNone) {
  struct Case {
    std::string bounce, multi;
    std::vector<std::string> want;
    BounceStyle style;  // what the run then sends
    BounceTo to;
  };
  const std::string badStyle =
      "TestAction6: invalid bounce message style, so no bounce message will be creaated.";
  const std::string noStyle = "TestAction6: no bounce messages will be created for spam.";
  const std::string badMulti =
      "TestAction7: invalid option selected, no bounce messages will be generated.";
  const std::string noMulti = "TestAction7: no bounce messages will be generated.";
  for (const Case& c : std::vector<Case>{
           {"loud",
            "single",
            {badStyle, noStyle,
             "TestAction7: a single bounce message will be sent to the main return address."},
            BounceStyle::None,
            BounceTo::Single},
           {"silly",
            "every",
            {"TestAction6: create silly bounce messages for spam.", badMulti, noMulti},
            BounceStyle::Silly,
            BounceTo::None},
           {"silly",
            "multi",
            {"TestAction6: create silly bounce messages for spam.",
             "TestAction7: bounce messages will be sent to *EVERY* return address."},
            BounceStyle::Silly,
            BounceTo::Multi},
           {"none", "multi", {noStyle, noMulti}, BounceStyle::None, BounceTo::None},
       }) {
    site.run.cfg = Settings{};
    site.run.runLog =
        std::make_unique<LineWriter>(site.path("run.log").string(), WriteMode::Create);
    lines[11] = c.bounce;
    lines[12] = c.multi;
    ASSERT_EQ(validate(), "ok");
    std::vector<std::string> got;
    // rfind with position 0 can match only at the start of the line. Without Paranoid, the lines
    // that begin this way are the results for Bounce and Multi.
    for (const auto& l : site.logLines())
      if (l.rfind("TestAction", 0) == 0) got.push_back(l);
    EXPECT_EQ(got, c.want) << c.bounce << "/" << c.multi;
    EXPECT_EQ(site.run.cfg.bounceStyle, c.style) << c.bounce << "/" << c.multi;
    EXPECT_EQ(site.run.cfg.bounceTo, c.to) << c.bounce << "/" << c.multi;
  }
  // A file of fewer than 14 lines leaves Bounce and Multi empty: both invalid.
  site.run.cfg = Settings{};
  site.run.runLog = std::make_unique<LineWriter>(site.path("run.log").string(), WriteMode::Create);
  lines.resize(11);
  ASSERT_EQ(validate(), "ok");
  auto log = site.logLines();
  EXPECT_TRUE(hasLine(log, badStyle));
  EXPECT_TRUE(hasLine(log, badMulti));
  EXPECT_TRUE(hasLine(
      log, " A message that fails the various tests more than 3 times, is considered spam."));
}

TEST_F(KelvarCfgCheck, LimitsDefaultOnlyWhenZero) {
  struct Case {
    std::string dupe, limit;
    std::string dupeLine, limitLine;
  };
  // The expected text carries its own blanks: a number from 0 up has a blank where the minus sign
  // would stand, so 25 is " 25 " and -4 is "-4 ". An empty line and "junk" both read as 0 and so
  // get the default, while negative limits are kept as they are.
  for (const Case& c : std::vector<Case>{
           {"0", "0", " 2 ", " 3 "},
           {"25", "7", " 25 ", " 7 "},
           {"", "junk", " 2 ", " 3 "},
           {"-4", "-1", "-4 ", "-1 "},
       }) {
    site.run.cfg = Settings{};
    site.run.runLog =
        std::make_unique<LineWriter>(site.path("run.log").string(), WriteMode::Create);
    lines[5] = c.dupe;
    lines[13] = c.limit;
    ASSERT_EQ(validate(), "ok");
    auto log = site.logLines();
    EXPECT_TRUE(hasLine(
        log, " A message addressed to more than" + c.dupeLine + "people, is considered spam."))
        << c.dupe;
    EXPECT_TRUE(hasLine(log, " A message that fails the various tests more than" + c.limitLine +
                                 "times, is considered spam."))
        << c.limit;
  }
}

}  // namespace
}  // namespace kelvar
