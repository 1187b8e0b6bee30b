// NAME
//   lists.cpp - presence checks, loading of the lists, duplicate names
// SUMMARY
//   The screen and run-log texts of a check differ on purpose in places (a
//   leading blank, "SubjecctFile", "text." against "text/."); they stand here
//   as the operator sees them.
#include "config/lists.h"

#include <string>
#include <algorithm>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace kelvar {

namespace {

// An open that fails for any reason but a missing file counts as present.
bool present(Run& run, const char* name) {
  OpenStatus status = OpenStatus::Ok;
  std::unique_ptr<LineReader> in = run.dos->openRead(name, &status);
  return in || status != OpenStatus::NotFound;
}

void missingFatal(Run& run, const std::string& screenText, const std::string& logText) {
  run.screen("");
  run.screen(screenText);
  run.screen("");
  run.log(logText);
  fatalStop(run);
}

constexpr const char* kFatal = " This is a fatal flaw, this program won't run.";
constexpr const char* kNotFatal = " This is *NOT* a fatal flaw, program will continue.";

struct ListLoad {
  const char* label;     // "ReadFile2: Read in contents of RejectFile."
  const char* file;      // "reject.cfg"
  const char* upper;     // "REJECT.CFG"
  bool firstLineNeeded;  // an empty first line is fatal
  const char* finished;  // the ending of the " Finished reading ..." line
};

void loadList(Run& run, const ListLoad& l, StringList& list) {
  run.diag(l.label);
  list.clear();
  const std::string what = std::string(" for input as #1 - read ") + l.upper + " into memory";
  run.diag(std::string("OPEN #1: ") + l.file + what);
  std::unique_ptr<LineReader> in = run.dos->openRead(l.file);
  // An entry longer than any judged line stays longer than those: it
  // matches nothing, as it would whole.
  if (in) {
    in->setLongest(kLongestLine + 1);
    list.reserve(in->fileSize());
  }
  std::string line;
  while (in && in->next(line)) {
    lowerInPlace(line);
    if (l.firstLineNeeded && list.empty() && line.empty()) {
      const std::string file = l.file;
      run.screen("");
      run.screen(" The '" + file + "' must have at least 1 name in.");
      run.screen(" Put an e-mail address into the '" + file +
                 "' and try to run this program again.");
      if (file == "accept.cfg") run.screen(" Otherwise, *EVERY* message will be rejected.");
      run.screen("");
      run.log(" The '" + file + "' must have at least 1 name in.");
      run.log(" Put an e-mail address into the '" + file + "' and try to run this program again.");
      fatalStop(run);
    }
    if (line.size() < 2) {
      list.shrink_to_fit();
      in.reset();
      run.diag(std::string("CLOSE #1: ") + l.file + what);
      run.log(std::string(" Finished reading contents of '") + l.file + "' for " + l.finished);
      return;
    }
    list.push_back(line);
  }
  list.shrink_to_fit();
  in.reset();
  run.diag(std::string("CLOSE #1: ") + l.file + what);
}

}  // namespace

void checkAcceptFile(Run& run) {
  showTitleScreen(run);
  if (!present(run, "accept.cfg")) {
    const std::string t = " AcceptFile (valid user list) is missing: accept.cfg";
    missingFatal(run, t, t + kFatal);
  }
  run.screen("accept.cfg exists, so we will proceed with startup procedures.");
  run.log(" accept.cfg (valid user list) exists, so we will proceed with startup procedures.");
}

void checkRejectFile(Run& run) {
  showTitleScreen(run);
  if (!present(run, "reject.cfg")) {
    const std::string t = " RejectFile (invalid user list) is missing: reject.cfg";
    missingFatal(run, t, t + kFatal);
  }
  run.screen("reject.cfg (invalid user list) exists, so we will proceed with startup procedures.");
  run.log(" reject.cfg (invalid user list) exists, so we will proceed with startup procedures.");
}

void checkConfigFile(Run& run) {
  showTitleScreen(run);
  if (!present(run, "kelvar.cfg")) {
    const std::string t = " ConfigFile (Kelvar configuration file) is missing: kelvar.cfg";
    missingFatal(run, t, t + kFatal);
  }
  run.screen(" kelvar.cfg exists, so we will proceed with startup procedures.");
  run.log(
      " kelvar.cfg (Kelvar configuration file) exists, so we will proceed with startup "
      "procedures.");
}

void checkSpamFile(Run& run) {
  showTitleScreen(run);
  if (!present(run, "spam.cfg")) {
    run.screen("");
    run.screen(" SpamFile is missing: spam.cfg.  I will create one for you now.");
    run.log(
        " SpamFile (spammers e-mail addresses) is missing: spam.cfg.  I will create one for you "
        "now.");
    run.log("OPEN #1: spam.cfg to create it.");
    // One line that matches no real sender, so the list is never empty.
    if (std::unique_ptr<LineWriter> out = run.dos->openWrite("spam.cfg", WriteMode::Append)) {
      out->line(run.site.spamPlaceholder);
      out->close();
    }
    run.log("CLOSE #1: spam.cfg to finish creating it.");
    return;
  }
  run.screen(" spam.cfg exists, so we will proceed with startup procedures.");
  run.log(
      " spam.cfg (spammers e-mail addresses) exists, so we will proceed with startup procedures.");
}

void checkListServFile(Run& run) {
  showTitleScreen(run);
  if (!present(run, "listserv.cfg")) {
    const std::string t = " ListServFile is missing: listserv.cfg";
    missingFatal(run, t, t);
  }
  run.both(" listserv.cfg exists, so we will proceed with startup procedures.");
}

void checkBodyFile(Run& run) {
  showTitleScreen(run);
  if (!present(run, "body.cfg")) {
    run.screen("");
    run.screen(" BodyFile is missing: body.cfg");
    run.screen("");
    run.log(std::string(" BodyFile is missing: body.cfg") + kNotFatal);
    run.BodyFile = ListFile(run.dos, std::string(kNoListFile));  // the body search is off
    return;
  }
  run.BodyFile = ListFile(run.dos, "body.cfg");
  run.screen("body.cfg exists, so we will search message body for common spammers text/URLs.");
  run.log(" body.cfg exists, so we will search message body for common spammers text/URLs.");
}

void checkSubjectFile(Run& run) {
  showTitleScreen(run);
  if (!present(run, "subject.cfg")) {
    run.screen("");
    run.screen(" SubjecctFile is missing: subject.cfg");
    run.screen("");
    run.log(std::string(" SubjectFile is missing: subject.cfg") + kNotFatal);
    run.SubjectFile = ListFile(run.dos, std::string(kNoListFile));  // the subject search is off
    return;
  }
  run.SubjectFile = ListFile(run.dos, "subject.cfg");
  run.screen("subject.cfg exists, so we will search subject line for common spammers text.");
  run.log(" subject.cfg exists, so we will search subject line for common spammers text/.");
}

void TestCFGs(Run& run) {
  checkAcceptFile(run);
  checkRejectFile(run);
  checkConfigFile(run);
  checkSpamFile(run);
  checkListServFile(run);
  checkBodyFile(run);
  checkSubjectFile(run);
}

void ReadFile2(Run& run) {
  loadList(run,
           {"ReadFile2: Read in contents of RejectFile.", "reject.cfg", "REJECT.CFG", true,
            "system excluding (save/delete)."},
           run.RejectList);
}

void ReadFile3(Run& run) {
  loadList(run,
           {"ReadFile3: Read in contents of AcceptFile.", "accept.cfg", "ACCEPT.CFG", true,
            "system testing."},
           run.AcceptList);
}

void ReadFile4(Run& run) {
  loadList(run,
           {"ReadFile4: Read in contents of ListServ.", "listserv.cfg", "LISTSERV.CFG", false,
            "system testing."},
           run.ListServList);
}

void DuplicateNameTest(Run& run) {
  run.diag(" DuplicateNameTest:");
  // The first accepted name, in list order, that is also rejected; the
  // rejected entry it matches is the same text.
  std::vector<std::string_view> rejected(run.RejectList.begin(), run.RejectList.end());
  std::sort(rejected.begin(), rejected.end());
  for (const std::string_view entry : run.AcceptList) {
    if (!std::binary_search(rejected.begin(), rejected.end(), entry)) continue;
    const std::string a(entry), r(entry);
    run.both(" DuplicateName! '" + r + "' matches '" + a + "'");
    run.both("");
    run.both(" Remove '" + r + "' from  'reject.cfg'");
    run.both(" or ");
    run.both(" Remove '" + a + "' from  'accept.cfg'");
    fatalStop(run);
  }
}

}  // namespace kelvar
