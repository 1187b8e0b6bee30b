// NAME
//   kelvar_cfg.cpp - reading and validating kelvar.cfg
// SUMMARY
//   Values are whole lines, lower-cased and never trimmed: "delete " is not
//   "delete".  The checks run in a fixed order and the first failing one ends
//   the run, so later settings are not reported.
#include "config/kelvar_cfg.h"

#include <cfloat>
#include <cstdint>
#include <string>

#include "config/paths.h"
#include "text/text.h"

namespace kelvar {

namespace {

// kelvar.cfg holds one setting a line; the line number says which.
constexpr int kLineCount = 14;  // a fifteenth line is read and ignored
constexpr int kDupeCountLine = 6;
constexpr int kParanoidLine = 11;
// Line 11 turns the diagnostic lines on with yes, or with paranoid, which
// then reads as yes.
constexpr const char* kParanoidOn = "yes";
constexpr const char* kParanoidToo = "paranoid";
constexpr int kProblemLimitLine = 14;

// Each line's name in the run log, and the text setting it fills (none for
// the two number lines).
struct CfgLine {
  const char* name;
  std::string Settings::*text;
};
const CfgLine kLines[kLineCount + 1] = {
    {"", nullptr},
    {"OrgPath", &Settings::OrgPath},
    {"WorkPath", &Settings::WorkPath},
    {"SavePath", &Settings::SavePath},
    {"UnknownPath", &Settings::UnknownPath},
    {"Action", &Settings::Action},
    {"Dupe", nullptr},
    {"Unknown", &Settings::Unknown},
    {"ISP", &Settings::ISP},
    {"FixMissingTests", &Settings::FixMissingTests},
    {"Compare", &Settings::Compare},
    {"Paranoid", &Settings::ParanoidLine},
    {"Bounce", &Settings::Bounce},
    {"Multi", &Settings::Multi},
    {"ProblemLimits", nullptr},
};

std::string& textSetting(Run& run, int lineNo) { return run.cfg.*kLines[lineNo].text; }

}  // namespace

double cfgNumber(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '-' || line[i] == '+')) negative = line[i++] == '-';
  double value = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    // The settings are single-precision numbers; a longer digit string
    // stays at the largest one instead of running off to infinity.
    if (value < FLT_MAX) value = value * 10 + (line[i] - '0');
  }
  if (value > FLT_MAX) value = FLT_MAX;
  value = static_cast<double>(static_cast<float>(value));
  return negative ? -value : value;
}

void ReadFile1(Run& run) {
  run.cfg = Settings{};
  std::unique_ptr<LineReader> in = run.dos->openRead("kelvar.cfg");
  // The operator's own file: its lines are taken whole, however long.
  if (in) in->setLongest(SIZE_MAX);
  std::string line;
  int counter = 0;
  // A file that checkConfigFile found but that cannot be read now holds no lines:
  // Action and Unknown then stop the run.
  while (in && in->next(line)) {
    ++counter;
    if (counter > kLineCount) break;
    lowerInPlace(line);
    Settings& c = run.cfg;
    if (counter == kDupeCountLine) {
      c.DupeCount = cfgNumber(line);
    } else if (counter == kProblemLimitLine) {
      c.ProblemCountLimit = cfgNumber(line);
    } else {
      textSetting(run, counter) = line;
      if (counter == kParanoidLine) {
        if (line == kParanoidToo) c.ParanoidLine = kParanoidOn;
        run.Paranoid = c.ParanoidLine == kParanoidOn;
      }
    }
    if (c.Bounce == text(BounceStyle::None)) c.Multi = text(BounceTo::None);

    if (run.paranoid()) {
      std::string echo = num(counter);
      if (counter == kDupeCountLine)
        echo += std::string(" valid name count '") + kLines[counter].name + "$'" + num(c.DupeCount);
      else if (counter == kProblemLimitLine)
        echo +=
            std::string(" failed tests '") + kLines[counter].name + "$'" + num(c.ProblemCountLimit);
      else
        echo += textSetting(run, counter) + " '" + kLines[counter].name + "$'";
      run.log(echo);
    }
  }
  in.reset();
  run.cfg.UucpFormatName = run.cfg.ISP;
}

namespace {

// A limit of 0 (or a line without digits) takes its built-in value.
constexpr double kDefaultDupeCount = 2;
constexpr double kDefaultProblemCountLimit = 3;

// FixMissingTests "fix" turns the repair of half jobs on.
constexpr const char* kPairingWord = "fix";

void choosePairing(Run& run) {
  Settings& c = run.cfg;
  run.diag("TestAction0: fix or not fix missing *.D and *.X.");
  c.pairing = c.FixMissingTests == kPairingWord;
  run.log(c.pairing ? " testing of missing *.D or *.X" : " no testing of missing *.D or *.X");
}

void defaultTheLimits(Run& run) {
  Settings& c = run.cfg;
  if (c.DupeCount == 0) c.DupeCount = kDefaultDupeCount;
  if (c.ProblemCountLimit == 0) c.ProblemCountLimit = kDefaultProblemCountLimit;
  run.diag(" DupeCount" + num(c.DupeCount));
  run.diag(" ProblemCountLimit" + num(c.ProblemCountLimit));
}

// Action must say what becomes of spam, save or delete; anything else stops
// the run.
void checkAction(Run& run) {
  Settings& c = run.cfg;
  run.diag("TestAction1: save or delete spam.");
  if (c.Action == text(SpamAction::Delete)) {
    c.spamAction = SpamAction::Delete;
    run.screen(" Action = Delete spam.");
    run.log(" Action '" + c.Action + "' = (save/delete) Delete spam is a valid option.");
  } else if (c.Action == text(SpamAction::Save)) {
    c.spamAction = SpamAction::Save;
    run.screen(" Action = Save spam.");
    run.log(" Action '" + c.Action + "' = (save/delete) Save spam is a valid option.");
  } else {
    run.screen(" Action '" + c.Action + "' is not a valid option.");
    run.log(" Action '" + c.Action + "' (save/delete) is not a valid option.");
    run.log(" You must fix configuration file problem(s) before this program can run.");
    configurationStop(run);
  }
}

// Unknown must say what becomes of mail to unknown recipients, accept or
// reject; anything else stops the run.
void checkUnknown(Run& run) {
  Settings& c = run.cfg;
  run.diag("TestAction2: accept or reject unknown");
  if (c.Unknown == text(UnknownMail::Reject)) {
    c.unknownMail = UnknownMail::Reject;
    run.screen(" Unknown = reject unknown recipient.");
    run.log(" Unknown '" + c.Unknown +
            "' = (accept/reject) reject unknown recipient is a valid option.");
  } else if (c.Unknown == text(UnknownMail::Accept)) {
    c.unknownMail = UnknownMail::Accept;
    run.screen(" Unknown = accept unknown recipient.");
    run.log(" Unknown '" + c.Unknown +
            "' = (accept/reject) accept unknown recipient is a valid option.");
  } else {
    run.screen(" Unknown '" + c.Unknown + "' is not a valid option.");
    run.log(" Unknown '" + c.Unknown + "' (accept/reject) is not a valid option.");
    run.log(" You must fix configuration file problem(s) before this program can run.");
    configurationStop(run);
  }
}

// From here on Paranoid governs every diagnostic line.
void announceDiagnostics(Run& run) {
  run.diag("TestAction3: check level of diagnostics");
  run.diag("TestAction4: check level of diagnostics (paranoid)");
}

void checkSpoolPath(Run& run) {
  run.diag("TestAction5: Test for valid paths in configuration file.");
  run.diag(" testing OrgPath: '" + run.cfg.OrgPath + "' ");
  run.diag("GOSUB TestPath");
  TestPath(run, run.cfg.OrgPath, " incoming mail path");
}

// A bounce style other than silly, serious or none becomes none: no run stops
// for want of bounces.
void chooseBounceStyle(Run& run) {
  Settings& c = run.cfg;
  const std::optional<BounceStyle> style = bounceStyleOf(c.Bounce);
  if (!style) {
    run.log("TestAction6: invalid bounce message style, so no bounce message will be creaated.");
    c.Bounce = text(BounceStyle::None);
  }
  c.bounceStyle = style.value_or(BounceStyle::None);
  if (c.bounceStyle == BounceStyle::Silly)
    run.log("TestAction6: create silly bounce messages for spam.");
  else if (c.bounceStyle == BounceStyle::Serious)
    run.log("TestAction6: create serious bounce messages for spam.");
  else
    run.log("TestAction6: no bounce messages will be created for spam.");
}

// Which return addresses get a bounce: single, multi or none (anything else).
void chooseBounceAddresses(Run& run) {
  Settings& c = run.cfg;
  const std::optional<BounceTo> to = bounceToOf(c.Multi);
  if (!to) {
    run.log("TestAction7: invalid option selected, no bounce messages will be generated.");
    c.Multi = text(BounceTo::None);
  }
  c.bounceTo = to.value_or(BounceTo::None);
  if (c.bounceTo == BounceTo::None)
    run.log("TestAction7: no bounce messages will be generated.");
  else if (c.bounceTo == BounceTo::Single)
    run.log("TestAction7: a single bounce message will be sent to the main return address.");
  else
    run.log("TestAction7: bounce messages will be sent to *EVERY* return address.");
}

// The other three directories, then all four must differ.
void checkOtherPaths(Run& run) {
  Settings& c = run.cfg;
  run.diag(" testing WorkPath: '" + c.WorkPath + "' ");
  run.diag("GOSUB TestPath");
  TestPath(run, c.WorkPath, " path to use for temporary/work files");
  run.diag(" testing SavePath: '" + c.SavePath + "' ");
  run.diag("GOSUB TestPath");
  TestPath(run, c.SavePath, " path to use to save spam messages");
  run.diag(" testing UnknownPath: '" + c.UnknownPath + "' ");
  run.diag("GOSUB TestPath");
  TestPath(run, c.UnknownPath, " path to use to unknown/problem messages");
  DupePathTest(run);
}

void closeTheConfiguration(Run& run) {
  Settings& c = run.cfg;
  run.log(" A message addressed to more than" + num(c.DupeCount) + "people, is considered spam.");
  run.log(" A message that fails the various tests more than" + num(c.ProblemCountLimit) +
          "times, is considered spam.");
  run.log(" Finished testing configuration file: 'kelvar.cfg'.  Everything OK.");
  run.log(" " + std::string(66, '-'));

  c.OrgPrefix = c.OrgPath + "\\";
  c.WorkPrefix = c.WorkPath + "\\";
  c.SavePrefix = c.SavePath + "\\";
  c.UnknownPrefix = c.UnknownPath + "\\";

  if (!c.pairing) run.log(" no testing of missing *.D or *.X");
}

}  // namespace

std::optional<BounceStyle> bounceStyleOf(std::string_view line) {
  for (BounceStyle b : {BounceStyle::None, BounceStyle::Silly, BounceStyle::Serious})
    if (line == text(b)) return b;
  return std::nullopt;
}

std::optional<BounceTo> bounceToOf(std::string_view line) {
  for (BounceTo b : {BounceTo::None, BounceTo::Single, BounceTo::Multi})
    if (line == text(b)) return b;
  return std::nullopt;
}

void TestActions(Run& run) {
  choosePairing(run);
  defaultTheLimits(run);
  checkAction(run);
  checkUnknown(run);
  announceDiagnostics(run);
  checkSpoolPath(run);
  chooseBounceStyle(run);
  chooseBounceAddresses(run);
  checkOtherPaths(run);
  closeTheConfiguration(run);
}

}  // namespace kelvar
