// NAME
//   pairing.cpp - pairing X. and D. files before the run, and FixMissingX
// SUMMARY
//   PreProcessTestX deletes every X. file whose D. file is missing (it would
//   only ever fail); PreProcessTestD gives every D. file without its X. file a
//   rebuilt one, made by FixMissingX from the D. file's header, so that the
//   message is delivered instead of lying in the spool for ever.
#include "spool/pairing.h"

#include <memory>
#include <string>

#include "run/job.h"
#include "message/header_reader.h"
#include "notify/outgoing.h"
#include "spool/listing.h"
#include "text/text.h"

namespace kelvar {

namespace {

bool pairingOn(const Run& run) { return run.cfg.pairing; }

// The rebuilt X. file's address: the placeholder stands in for one too short
// to be an address, and for one that could not safely stand on the rmail
// command line the local transport runs.
std::string xFileAddress(const Run& run, const std::string& address) {
  if (address.size() < 6 || !safeMailAddress(address)) return run.site.xPlaceholder;
  return address;
}

void deleteListing(Run& run, const std::string& raw, const std::string& list) {
  run.diag(" del " + raw);
  run.dos->del(raw);
  run.diag(" del " + list);
  run.dos->del(list);
}

}  // namespace

void PreProcessTestX(Run& run) {
  if (!pairingOn(run)) return;
  const std::string& prefix = run.cfg.OrgPrefix;
  const std::string raw = prefix + "x1files.txt", list = prefix + "x2files.txt";

  run.diag("PreProcessTestX:");
  const std::string start =
      " Start creating xFiles (list of file names-for testing that there is a *.D for every *.X file).";
  run.diag(start);
  run.screen(start);
  run.diag(" Start creating xFiles (list of file names).");
  run.diag(" dir " + prefix + "*.x > " + raw);
  run.dos->dir(prefix + "*.x", raw, run.now());

  run.diag("OPEN #1: '" + raw + "' FOR INPUT AS #1 - read raw directory list");
  run.diag("OPEN #2: '" + list + "' FOR OUTPUT AS #2 - write list of xFile names (garbage removed)");
  run.diag(" Start editing xFiles (list of file names).");
  run.screen(" Start editing xFiles (list of file names).");
  reduceListing(run, raw, list, 'X');
  run.diag("CLOSE #2: 'x2files.txt' FOR OUTPUT AS #2");
  run.diag("CLOSE #1: 'x1files.txt' FOR INPUT AS #1");

  for (const char* text :
       {" Finished reading/creating xFiles (list of file names).", " test for missing .D file (compared to .X list): "}) {
    run.screen(text);
    run.diag(text);
  }

  run.diag("OPEN #1: '" + list + "' FOR INPUT AS #1 - read list of xFiles in directory.");
  std::unique_ptr<LineReader> names = run.dos->openRead(list);
  std::string name;
  while (names && names->next(name)) {
    if (name.empty()) continue;
    run.diag("OPEN #2: " + prefix + name + ".d FOR INPUT AS #2 - test for existance of .D files.");
    OpenStatus status = OpenStatus::Ok;
    std::unique_ptr<LineReader> d = run.dos->openRead(prefix + name + ".d", &status);
    if (!d && status == OpenStatus::NotFound) {
      run.count.DeletedX += 1;
      run.diag(" not OPENed");
      const std::string missing = " " + prefix + name +
                                  ".D file is missing, so I am now deleting the .X file (as it is worthless "
                                  "without the .D file).";
      run.diag(missing);
      run.screen(missing);
      run.diag(" del " + prefix + name + ".x" + num(run.count.DeletedX));
      run.dos->del(prefix + name + ".x");
    } else {
      d.reset();
      run.diag("CLOSE #2: " + name + ".d FOR INPUT AS #2");
      run.diag(" No problem with: " + name + ".x");
    }
  }
  names.reset();
  run.diag("CLOSE #1: 'x2files.txt' FOR INPUT AS #1");
  deleteListing(run, raw, list);
}

void PreProcessTestD(Run& run) {
  if (!pairingOn(run)) return;
  const std::string& prefix = run.cfg.OrgPrefix;
  const std::string raw = prefix + "d1files.txt", list = prefix + "d2files.txt";

  run.diag("PreProcessTestD: create file of list of *.D files in directory.");
  const std::string start =
      " Start creating dFiles (list of file names-testing that there is a *.X for every *.D file).";
  run.diag(start);
  run.screen(start);
  run.diag(" Start creating dFiles (list of file names).");
  run.diag(" dir " + prefix + "*.d > " + raw);
  run.dos->dir(prefix + "*.d", raw, run.now());

  run.diag("OPEN #1: '" + raw + "' FOR INPUT AS #1 - create raw listing of dFiles in directory.");
  run.diag("OPEN #2: '" + list + "' FOR OUTPUT AS #2 - listing of .D files (garbage removed)");
  run.diag(" Start editing dFiles (list of file names).");
  run.screen(" Start editing dFiles (list of file names).");
  reduceListing(run, raw, list, 'D');
  run.diag("CLOSE #2: 'd2files.txt' FOR OUTPUT AS #2");
  run.diag("CLOSE #1: 'd1files.txt' FOR INPUT AS #1");

  for (const char* text :
       {" Finished reading/creating dFiles (list of file names).", " test for missing .X file (compared to .D list): "}) {
    run.screen(text);
    run.diag(text);
  }

  run.diag("OPEN #1: '" + list + "' FOR INPUT AS #1 - read list of .D files.");
  std::unique_ptr<LineReader> names = run.dos->openRead(list);
  std::string name;
  while (names && names->next(name)) {
    if (name.empty()) continue;
    run.diag("OPEN #2: " + prefix + name + ".x FOR INPUT AS #2 - test existance of .X files.");
    OpenStatus status = OpenStatus::Ok;
    std::unique_ptr<LineReader> x = run.dos->openRead(prefix + name + ".x", &status);
    if (!x && status == OpenStatus::NotFound) {
      run.count.CreatedX += 1;
      run.diag(" not OPENed");
      run.both(" .X file is missing: " + name + ".x  So, I will create one." + num(run.count.CreatedX));
      run.diag("GOSUB FixMissingX");
      FixMissingX(run, name);
    } else {
      x.reset();
      run.diag("CLOSE #2: " + name + ".x FOR INPUT AS #2");
      run.diag(" No problem with: " + name + ".d");
    }
  }
  names.reset();
  run.diag("CLOSE #1: 'd2files.txt' FOR INPUT AS #1");
  deleteListing(run, raw, list);

  if (run.count.DeletedX > 0) run.both(" " + num(run.count.DeletedX) + " mail *.X files deleted.");
  if (run.count.CreatedX > 0) run.both(" " + num(run.count.CreatedX) + " mail *.X files created.");
  run.log(" Finished testing for missing *..D and *.X.");
  run.log(" " + std::string(42, '-'));
}

void FixMissingX(Run& run, std::string_view jobName) {
  if (!pairingOn(run)) return;
  const std::string name(jobName);
  const std::string& prefix = run.cfg.OrgPrefix;
  const std::string dFile = prefix + name + ".d", xFile = prefix + name + ".x";

  run.diag("FixMissingX:");
  run.both(" I am now reading the .D file, and using the information to create a .X file.");

  // A record of its own: the job loop starts every job from a clean one.
  Job job;
  job.name = name;
  job.UucpFormat = run.cfg.UucpFormatName;
  clearHeaderFields(job);
  job.ProblemCount = 0;

  run.log(" unix2dos.com " + dFile);
  run.dos->unix2dos(dFile);

  run.diag("OPEN #3: " + dFile + " FOR INPUT AS #3 - read contents of .D to create .X file.");
  run.diag(" start reading contents of *.D file");
  std::unique_ptr<LineReader> in = run.dos->openRead(dFile);
  if (!in) return;  // the D. file went away: an X. file now would be an orphan
  bool newsBatch = false;
  bool endedShort = false;
  std::string line;
  while (in->next(line)) {
    lowerInPlace(line);
    if (contains(line, "#!")) {
      run.count.NewsGroup += 1;
      run.screen(" NewsGroup! " + name + " newsgroup");
      run.log(" NewsGroup! " + name + " is a newsgroup, therefore, this will not be processed.");
      run.diag(" NewsGroup no need to create *.X file.  Read next *.X file.");
      newsBatch = true;
    } else {
      run.diag("GOSUB FoundFrom - FixMissingX");
      FoundFrom(job, run, line);
    }
    if (line.size() < 2) {  // the empty line that ends the header
      endedShort = true;
      break;
    }
  }
  if (!endedShort) run.diag(" finish reading contents of *.D file");
  run.diag("CLOSE #3: " + name + ".d for input as #3");
  in.reset();

  run.diag("dFinishReading:");
  run.diag(" dos2unix.com " + dFile);
  run.dos->dos2unix(dFile);
  if (newsBatch) return;

  run.diag("WriteX:");
  const std::string From1 = xFileAddress(run, job.From[1]);
  const std::string To1 = xFileAddress(run, job.To[1]);
  const std::string& ISP = run.cfg.ISP;
  const std::string SEQ = upper(mid(name, 2, 5));
  run.diag(" create DOS .X command file.");
  run.diag("OPEN #4: " + xFile + " FOR OUTPUT AS #4 - write .X file.");
  // Written and converted under a name no listing shows (a leading dot), then
  // named in one step: a crash never leaves half an X. file standing as a job.
  const std::string xNew = run.cfg.OrgPrefix + "." + std::string(name) + ".x.new";
  std::unique_ptr<LineWriter> x = run.dos->openWrite(xNew, WriteMode::Create);
  bool written = false;
  if (x && x->ok()) {
    x->line("U daemon " + ISP);
    x->line("F D." + ISP + SEQ);
    x->line("I D." + ISP + SEQ);
    x->line("R " + From1);
    x->line("C rmail " + To1);
    if (run.cfg.UucpFormatName == "sursum") {
      x->line("");
      x->line("U uucp " + ISP);
      x->line("Z");
      x->line("F D." + ISP + SEQ);
      x->line("I D." + ISP + SEQ);
      x->line("C rmail " + To1);
    }
    written = x->close();
  }
  x.reset();
  run.diag("CLOSE #4: " + xFile + " FOR OUTPUT AS #4 - write .X file.");

  run.diag(" dos2unix.com " + xFile);
  if (written) {
    run.dos->dos2unix(xNew);
    run.dos->renameNew(xNew, xFile);
  }
  run.dos->removeNamed(xNew);
  run.screen(" Finished creating missing .X file from present .D file.");
  run.log("RETURN from FixMissingX: Finished creating missing .X file from present .D file.");
}

}  // namespace kelvar
