// NAME
//   logs.h - the cumulative log files and their records
// SUMMARY
//   incoming.log, analyze.log, analyze2.log, ip.log, mailer.log, message.log
//   and subject.log: every record layout and its run-log lines, the
//   subject-log lookup and the closing of the logs at the end of the run.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "run/job.h"
#include "run/run.h"

namespace kelvar {

// Start-up: the two OPEN lines and the opening of incoming.log / analyze.log.
// Returns false when either cannot be opened (the driver exits 3).
bool openCumulativeLogs(Run& run);

// analyze2.log: opened when needed (paranoid only), head of a job, one line.
void analyze2Head(Job& job, Run& run);
void analyze2Line(Run& run, std::string_view line);

// FinishReading: the analyze.log block, then the incoming.log job line, each
// with its run-log line before it.
void writeJobRecords(Job& job, Run& run);

// ip.log and mailer.log records.  They are held until the job's header has
// been read: writeJobRecords (and the end of the run, for a job that stopped
// on the way) appends them through appendHeldJobLines().
void recordIP(Run& run, std::string_view ipText);
void recordMailer(Run& run, std::string_view mailer);
void appendHeldJobLines(Run& run);

// One line appended to a log of the current directory that stays open
// between records, for a log written a line at a time: while the name
// stands for the file our descriptor is on and the file ends where our
// last line ended, in a line end, the line is written at once; else the
// log is looked at and opened as every log is.
void appendLogLine(Run& run, const char* file, std::string_view line);

// message.log: a block per DesperateNameSearch call.
std::unique_ptr<LineWriter> openMessageLog(Job& job, Run& run);  // writes the block head
void messageLogLine(LineWriter& log, long lineNumber, std::string_view line);
void closeMessageLog(Run& run, std::unique_ptr<LineWriter> log);

// subject.log.
void SubjectLog(Job& job, Run& run);
void WriteSubject(Job& job, Run& run);
// line number + "NewSubject$ already on list:  " + Subject
void writeSubjectAlreadyOnList(Job& job, Run& run);

// End of the run: the incoming.log summary line (when any job was read) and
// the closing of channels 8, 6 and 7.
void writeIncomingSummaryAndClose(Run& run);

}  // namespace kelvar
