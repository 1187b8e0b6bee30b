// NAME
//   header_reader.cpp - ReadD to FinishReading
// SUMMARY
//   Reads the header of the job's D. work copy a line at a time, lower-cases
//   each line and hands it to the field extractor.  The first line shorter
//   than two characters (as the extractor leaves it) ends the header; so
//   does the end of the file.  Then the job's analyze.log and incoming.log
//   records are written and the job is counted.
#include "message/header_reader.h"
#include "platform/failures.h"

#include "run/logs.h"

namespace kelvar {

void clearHeaderFields(Job& job) {
  for (auto& f : job.To) f.clear();
  for (auto& f : job.From) f.clear();
  for (auto& f : job.Received) f.clear();
  job.MessageID.clear();
  job.Content.clear();
  job.Mailer.clear();
  job.Encoder.clear();
  job.Warning.clear();
  job.Subject.clear();
  job.SubjectLength = 0;
  job.ReceivedCount = 0;
  job.ProblemCount = 0;
  job.SpammerCount = 0;
  job.MessageLineCount = 0;
}

Next ReadD(Job& job, Run& run) {
  clearHeaderFields(job);
  const std::string path = run.cfg.WorkPath + "\\" + job.name + ".d";
  run.diag("OPEN #2: " + path + " for input as #2 - read contents of .D file.");
  // The job loop has made sure the copy exists.  One that went away since
  // would be judged on an empty header, which calls clean mail spam: the
  // job stays in the spool, as when the copy is missing from the start.
  // The copy ReadX opened, while its name still stands (the folder's
  // index tells, as of its last look): the same file, not yet read.
  std::shared_ptr<LineReader> in = std::move(job.OpenedD);
  if (in && !run.dos->exists(path)) in.reset();
  if (!in) in = run.dos->openRead(path);
  if (!in) {
    if (run.dos->exists(run.cfg.OrgPrefix + job.name + ".d")) noteFailure(Failure::Unscreened);
    run.both(" " + path + " is missing.");
    return Next::CleanUp;
  }
  analyze2Head(job, run);

  std::string line;
  for (;;) {
    if (in->atEnd()) {
      run.log("Message Header count - MessageLineCount:" + num(job.MessageLineCount));
      run.diag("CLOSE #2: " + path + " for input as #2");
      break;
    }
    in->next(line);
    job.MessageLineCount += 1;
    lowerInPlace(line);
    analyze2Line(run, line);
    run.diag("GOSUB FoundFrom - Start read *.D");
    FoundFrom(job, run, line);
    // The empty line after the header; a lone character ends it as well.
    if (line.size() < 2) {
      run.diag("CLOSE #2: " + path + " for input as #2");
      break;
    }
  }
  in.reset();

  run.diag("FinishReading: message header.");
  writeJobRecords(job, run);
  run.count.Total += 1;
  return Next::Continue;
}

}  // namespace kelvar
