// NAME
//   kelvar_cfg.cpp - reading and validating kelvar.cfg
// SUMMARY
//   Values are whole lines, lower-cased and never trimmed: "delete " is not
//   "delete".  The checks run in a fixed order and the first failing one ends
//   the run, so later settings are not reported.
#include "config/kelvar_cfg.h"

#include <cfloat>
#include <string>

#include "config/paths.h"
#include "text/text.h"

namespace kelvar {

namespace {

// The names the run log gives the settings, by line number.
constexpr const char* kSettingName[15] = {
    "",        "OrgPath",  "WorkPath", "SavePath", "UnknownPath",
    "Action",  "Dupe",     "Unknown",  "ISP",      "FixMissingTests",
    "Compare", "Paranoid", "Bounce",   "Multi",    "ProblemLimits",
};

std::string* textSetting(Run& run, int lineNo) {
  Settings& c = run.cfg;
  switch (lineNo) {
    case 1:
      return &c.OrgPath;
    case 2:
      return &c.WorkPath;
    case 3:
      return &c.SavePath;
    case 4:
      return &c.UnknownPath;
    case 5:
      return &c.Action;
    case 7:
      return &c.Unknown;
    case 8:
      return &c.ISP;
    case 9:
      return &c.FixMissingTests;
    case 10:
      return &c.Compare;
    case 11:
      return &c.ParanoidLine;
    case 12:
      return &c.Bounce;
    case 13:
      return &c.Multi;
    default:
      return nullptr;
  }
}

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
  std::string line;
  int counter = 0;
  // A file that was found at TestCFG2 but cannot be read now holds no lines:
  // Action and Unknown then stop the run.
  while (in && in->next(line)) {
    ++counter;
    if (counter > 14) break;  // a fifteenth line is read and ignored
    lowerInPlace(line);
    Settings& c = run.cfg;
    if (counter == 6) {
      c.DupeCount = cfgNumber(line);
    } else if (counter == 14) {
      c.ProblemCountLimit = cfgNumber(line);
    } else {
      *textSetting(run, counter) = line;
      if (counter == 11) run.Paranoid = line;
    }
    if (c.Bounce == "none") c.Multi = "none";
    if (run.Paranoid == "paranoid") run.Paranoid = "yes";
    if (counter == 11) c.ParanoidLine = run.Paranoid;

    if (run.paranoid()) {
      std::string echo = num(counter);
      if (counter == 6)
        echo += std::string(" valid name count '") + kSettingName[6] + "$'" + num(c.DupeCount);
      else if (counter == 14)
        echo += std::string(" failed tests '") + kSettingName[14] + "$'" + num(c.ProblemCountLimit);
      else
        echo += *textSetting(run, counter) + " '" + kSettingName[counter] + "$'";
      run.log(echo);
    }
  }
  in.reset();
  run.cfg.UucpFormatName = run.cfg.ISP;
}

void TestActions(Run& run) {
  Settings& c = run.cfg;

  // TestAction0
  run.diag("TestAction0: fix or not fix missing *.D and *.X.");
  if (c.FixMissingTests == "fix") {
    c.PairingFlag = "yes";
    run.log(" testing of missing *.D or *.X");
  } else {
    c.PairingFlag = "no";
    run.log(" no testing of missing *.D or *.X");
  }

  // TestAction0a
  if (c.DupeCount == 0) c.DupeCount = 2;
  if (c.ProblemCountLimit == 0) c.ProblemCountLimit = 3;
  run.diag(" DupeCount" + num(c.DupeCount));
  run.diag(" ProblemCountLimit" + num(c.ProblemCountLimit));

  // TestAction1
  run.diag("TestAction1: save or delete spam.");
  if (c.Action == "delete") {
    run.screen(" Action = Delete spam.");
    run.log(" Action '" + c.Action + "' = (save/delete) Delete spam is a valid option.");
  } else if (c.Action == "save") {
    run.screen(" Action = Save spam.");
    run.log(" Action '" + c.Action + "' = (save/delete) Save spam is a valid option.");
  } else {
    run.screen(" Action '" + c.Action + "' is not a valid option.");
    run.log(" Action '" + c.Action + "' (save/delete) is not a valid option.");
    run.log(" You must fix configuration file problem(s) before this program can run.");
    configurationStop(run);
  }

  // TestAction2
  run.diag("TestAction2: accept or reject unknown");
  if (c.Unknown == "reject") {
    run.screen(" Unknown = reject unknown recipient.");
    run.log(" Unknown '" + c.Unknown +
            "' = (accept/reject) reject unknown recipient is a valid option.");
  } else if (c.Unknown == "accept") {
    run.screen(" Unknown = accept unknown recipient.");
    run.log(" Unknown '" + c.Unknown +
            "' = (accept/reject) accept unknown recipient is a valid option.");
  } else {
    run.screen(" Unknown '" + c.Unknown + "' is not a valid option.");
    run.log(" Unknown '" + c.Unknown + "' (accept/reject) is not a valid option.");
    run.log(" You must fix configuration file problem(s) before this program can run.");
    configurationStop(run);
  }

  // TestAction3, TestAction4: from here on Paranoid governs every diagnostic line.
  run.diag("TestAction3: check level of diagnostics");
  run.diag("TestAction4: check level of diagnostics (paranoid)");

  // TestAction5
  run.diag("TestAction5: Test for valid paths in configuration file.");
  run.diag(" testing OrgPath: '" + c.OrgPath + "' ");
  run.diag("GOSUB TestPath");
  TestPath(run, c.OrgPath, " incoming mail path");

  // TestAction6a, TestAction6
  if (c.Bounce != "silly" && c.Bounce != "serious" && c.Bounce != "none") {
    run.log("TestAction6: invalid bounce message style, so no bounce message will be creaated.");
    c.Bounce = "none";
  }
  if (c.Bounce == "silly")
    run.log("TestAction6: create silly bounce messages for spam.");
  else if (c.Bounce == "serious")
    run.log("TestAction6: create serious bounce messages for spam.");
  else
    run.log("TestAction6: no bounce messages will be created for spam.");

  // TestAction7a, TestAction7
  if (c.Multi != "single" && c.Multi != "multi" && c.Multi != "none") {
    run.log("TestAction7: invalid option selected, no bounce messages will be generated.");
    c.Multi = "none";
  }
  if (c.Multi == "none")
    run.log("TestAction7: no bounce messages will be generated.");
  else if (c.Multi == "single")
    run.log("TestAction7: a single bounce message will be sent to the main return address.");
  else
    run.log("TestAction7: bounce messages will be sent to *EVERY* return address.");

  // The other three directories, then all four must differ.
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

  run.log(" A message addressed to more than" + num(c.DupeCount) + "people, is considered spam.");
  run.log(" A message that fails the various tests more than" + num(c.ProblemCountLimit) +
          "times, is considered spam.");
  run.log(" Finished testing configuration file: 'kelvar.cfg'.  Everything OK.");
  run.log(" " + std::string(66, '-'));

  c.OrgPrefix = c.OrgPath + "\\";
  c.WorkPrefix = c.WorkPath + "\\";
  c.SavePrefix = c.SavePath + "\\";
  c.UnknownPrefix = c.UnknownPath + "\\";

  if (c.PairingFlag == "no") run.log(" no testing of missing *.D or *.X");
}

}  // namespace kelvar
