// NAME
//   decisions.cpp - writing and reading verdict.log and learned.log
#include "run/decisions.h"

#include <syslog.h>

#include "run/logs.h"

namespace kelvar {

namespace {

// Tabs and line ends become spaces, so a value can neither add a field to a record nor split it in
// two. An empty value becomes "-", which reads back as "-" and not as empty.
std::string field(std::string_view value) {
  std::string out(value);
  for (char& c : out)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return out.empty() ? "-" : out;
}

std::string wholeNumber(long value) { return std::to_string(value); }

// verdict.log and learned.log stay open between records, as the other logs.
void appendRecord(Run& run, const char* file, const std::string& record) {
  appendLogLine(run, file, record);
}

// Cuts at the first `fields` - 1 tabs at most, and the last piece takes the rest, tabs included:
// "a\tb\tc" with 2 gives "a" and "b\tc". A line with fewer tabs gives fewer pieces, which the
// parsers below detect by the count.
std::vector<std::string> splitTabs(std::string_view line, std::size_t fields) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (out.size() + 1 < fields) {
    const std::size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) break;
    out.emplace_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  out.emplace_back(line.substr(start));
  return out;
}

}  // namespace

// These words are what verdict.log holds and what verdictNamed() matches, so after a change to
// one, records already written with the old word no longer match.
std::string text(Verdict v) {
  switch (v) {
    case Verdict::Spam: return "spam";
    case Verdict::Questionable: return "questionable";
    case Verdict::ListServ: return "listserv";
    case Verdict::FileGate: return "filegate";
    case Verdict::Report: return "report";
    case Verdict::Ok: return "ok";
    case Verdict::News: return "news";
    case Verdict::Unjudged: return "unjudged";
    case Verdict::Released: return "released";
  }
  return "unjudged";
}

// Matches the exact word, letter case included, against text(). A new verdict must be added to
// this list as well as to the switch, or its records read back as unknown.
std::optional<Verdict> verdictNamed(std::string_view word) {
  for (Verdict v : {Verdict::Spam, Verdict::Questionable, Verdict::ListServ, Verdict::FileGate,
                    Verdict::Report, Verdict::Ok, Verdict::News, Verdict::Unjudged,
                    Verdict::Released})
    if (word == text(v)) return v;
  return std::nullopt;
}

bool leavesForDelivery(Verdict v) {
  return v == Verdict::Ok || v == Verdict::ListServ || v == Verdict::FileGate ||
         v == Verdict::Report || v == Verdict::Released;
}

// Judges by which counter rose between the two snapshots. The order decides when several did: with
// Spam going from 4 to 5 and Valid from 10 to 11, the verdict is Spam.
Verdict verdictOf(const Job& job, const Counters& before, const Counters& after) {
  if (after.Spam > before.Spam) return Verdict::Spam;
  if (after.Questionable > before.Questionable) return Verdict::Questionable;
  if (after.ListServ > before.ListServ) return Verdict::ListServ;
  if (after.FileGate > before.FileGate) return Verdict::FileGate;
  if (after.Bounce > before.Bounce) return Verdict::Report;
  if (after.Valid > before.Valid) return Verdict::Ok;
  if (after.NewsGroup > before.NewsGroup) return Verdict::News;
  (void)job;
  return Verdict::Unjudged;
}

void recordVerdict(const Job& job, Run& run, Verdict verdict) {
  const DateTime now = run.now();
  std::string fired;
  for (std::string_view label : job.Fired) {
    if (!fired.empty()) fired += ',';
    fired += label;
  }
  const std::string folder = job.WentTo.empty() ? run.cfg.OrgPath : job.WentTo;
  // Nine fields in the order parseVerdictLine() takes them; a change here needs the same change
  // there.
  const std::string record = dateText(now) + '\t' + timeText(now) + '\t' + field(job.name) + '\t' +
                             text(verdict) + '\t' + wholeNumber(job.ProblemCount) + '\t' + field(fired) +
                             '\t' + field(folder) + '\t' + field(job.xLine4) + '\t' +
                             field(job.Subject);
  appendRecord(run, kVerdictLog, record);
  if (run.site.syslog) {
    // Syslog gets the same record with spaces for tabs. It is passed as an argument to "%s", so a
    // percent sign in a subject is not read as a format.
    std::string text = record;
    for (char& c : text)
      if (c == '\t') c = ' ';
    ::openlog("kelvar", LOG_PID, LOG_MAIL);
    ::syslog(LOG_INFO, "%s", text.c_str());
  }
}

void recordLearned(Run& run, std::string_view text, std::string_view from, std::string_view job) {
  const DateTime now = run.now();
  appendRecord(run, kLearnedLog,
               dateText(now) + '\t' + timeText(now) + '\t' + field(text) + '\t' + field(from) +
                   '\t' + field(job));
}

// A word that verdictNamed() does not know counts as not left.
bool VerdictRecord::leftForDelivery() const {
  const std::optional<Verdict> v = verdictNamed(verdict);
  return v && leavesForDelivery(*v);
}

std::optional<VerdictRecord> parseVerdictLine(std::string_view line) {
  std::vector<std::string> f = splitTabs(line, 9);
  // Only a line with fewer than eight tabs fails here; extra tabs stay in the ninth field.
  if (f.size() != 9) return std::nullopt;
  return VerdictRecord{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]};
}

std::optional<LearnedRecord> parseLearnedLine(std::string_view line) {
  std::vector<std::string> f = splitTabs(line, 5);
  if (f.size() != 5) return std::nullopt;
  return LearnedRecord{f[0], f[1], f[2], f[3], f[4]};
}

}  // namespace kelvar
