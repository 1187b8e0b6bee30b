// NAME
//   decisions.h - verdict.log and learned.log, the record of what a run decided
// SUMMARY
//   Every judged job leaves one verdict.log line; every address appended to
//   spam.cfg and every subject appended to subject.log leaves one learned.log
//   line.  The operator commands read them back to explain and undo a
//   decision.  Fields are separated by a tab; the subject, last, may hold
//   blanks.  Tabs and line ends inside a value are written as blanks.
//
//   verdict.log: date, time, job, verdict, problem count, the labels of the
//                stages that fired ("-" for none, else comma-separated), the
//                folder the job went to (a DOS path, or "deleted"), envelope
//                sender, subject
//   learned.log: date, time, the text learned, the field it came from
//                ("envelope", a header field such as "reply-to", or
//                "subject" for a line of subject.log), the job
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/job.h"
#include "run/run.h"

namespace kelvar {

inline constexpr const char* kVerdictLog = "verdict.log";
inline constexpr const char* kLearnedLog = "learned.log";
// Jobs put back by kelvar --release, one name a line: the next run leaves
// each for delivery once, without judging it again.
inline constexpr const char* kReleasedList = "released.txt";

// How a job ended; text() is its word in verdict.log.  Report is a delivery
// report, Released a job the operator put back, Unjudged one left in the
// spool unscreened.
enum class Verdict { Spam, Questionable, ListServ, FileGate, Report, Ok, News, Unjudged, Released };
std::string text(Verdict v);
// The verdict a verdict.log word names; nullopt for any other word.
std::optional<Verdict> verdictNamed(std::string_view word);
// Whether a job that ended so was left in the spool for delivery.
bool leavesForDelivery(Verdict v);

// The verdict of a job from what the run counted for it.
Verdict verdictOf(const Job& job, const Counters& before, const Counters& after);

// Appends the job's verdict.log line (and sends it to syslog when the site
// asks for it).
void recordVerdict(const Job& job, Run& run, Verdict verdict);

// Appends one learned.log line.
void recordLearned(Run& run, std::string_view text, std::string_view field, std::string_view job);

struct VerdictRecord {
  std::string date, time, job, verdict, problems, fired, folder, sender, subject;
  bool leftForDelivery() const;
};
struct LearnedRecord {
  std::string date, time, text, field, job;
  bool isSubject() const { return field == "subject"; }
};

// One line read back; nullopt for a line that is not a record.
std::optional<VerdictRecord> parseVerdictLine(std::string_view line);
std::optional<LearnedRecord> parseLearnedLine(std::string_view line);

}  // namespace kelvar
