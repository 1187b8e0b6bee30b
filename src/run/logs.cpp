// NAME
//   logs.cpp - the cumulative log files and their records
// SUMMARY
//   incoming.log and analyze.log stay open for the run; analyze2.log from
//   the first job on, at the paranoid level only; message.log and
//   subject.log are opened around each record.  The ip.log and mailer.log
//   lines of a job are held while its header is read and appended, each
//   file's in one write, when the header has been read.  Every log is only
//   ever appended to.  subject.log is also read back by SubjectLog.
// DESCRIPTION
//   SubjectLog must see subject.log as it stands, but reading it line by line
//   for every spam job would grow with the file times the jobs.  The file is
//   kept through a ListFile (read again only when it changed) with an index
//   from subject to its first line number, built once per change and kept up
//   to date by our own appends.
#include "run/logs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <map>
#include <unordered_map>
#include <vector>

#include "platform/failures.h"
#include "run/decisions.h"

namespace kelvar {

// A log appended to through our own descriptor while the watch says its
// name still stands for the same file.
struct KeptLog {
  std::shared_ptr<KeptAppend> keep;  // end -1: not yet known
  WatchedName name;
};

// The logs' state kept for the run: subject.log as SubjectLog last saw it,
// the ip.log and mailer.log lines of the job being read, and the logs kept
// open.
struct SubjectLogCache {
  explicit SubjectLogCache(const Dos* dos) : file(dos, "subject.log") {}
  std::vector<std::string> heldIP, heldMailer;
  std::map<std::string, KeptLog, std::less<>> kept;
  ListFile file;
  bool built = false;
  std::uint64_t generation = 0;
  std::size_t indexed = 0;     // lines looked at (all of them)
  std::size_t firstEmpty = 0;  // line number of the first empty line; 0: none
  std::unordered_map<std::string, std::size_t> firstLine;  // before firstEmpty only

  void add(std::string_view line) {
    ++indexed;
    if (firstEmpty != 0) return;  // the lookup never reads past an empty line
    if (line.empty()) {
      firstEmpty = indexed;
      return;
    }
    firstLine.try_emplace(std::string(line), indexed);
  }

  // The index over the file as it is now.
  void refresh() {
    const auto& lines = file.lines();
    if (built && generation == file.generation() && indexed == lines.size()) return;
    firstLine.clear();
    indexed = 0;
    firstEmpty = 0;
    for (const auto& l : lines) add(l);
    built = true;
    generation = file.generation();
  }
};

namespace {

std::string lengthOf(std::string_view text) { return num(static_cast<double>(text.size())); }

SubjectLogCache& subjectLogCache(Run& run) {
  if (!run.subjectLogCache) run.subjectLogCache = std::make_shared<SubjectLogCache>(run.dos);
  return *run.subjectLogCache;
}

// A writer for appending to `file`, a log in the current directory.  Where
// the watch says the name still stands for the file our descriptor is on,
// one look tells whether the file still ends where our last line ended, in
// a line end: it is then written through that descriptor at once.  Else the
// Dos looks at the file and opens it (as with every log), and our own
// descriptor is made anew for the next time.
std::unique_ptr<LineWriter> openLog(Run& run, const char* file) {
  KeptLog& k = subjectLogCache(run).kept[file];
  if (k.keep && k.keep->fd >= 0 && k.name.unchanged()) {
    const int fd = k.keep->fd;
    if (k.keep->end < 0) {
      struct stat st {};
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) k.keep->end = st.st_size;
    }
    const long long end = k.keep->end;
    char last[2];
    // Exactly `end` bytes long: one byte read at end - 1, none at end.
    const bool asLeft = end == 0 ? ::pread(fd, last, 1, 0) == 0
                        : end > 0 ? ::pread(fd, last, 2, end - 1) == 1 &&
                                        (last[0] == '\n' || last[0] == '\r')
                                  : false;
    if (asLeft) return std::make_unique<LineWriter>(k.keep, end, true);
  }
  auto w = run.dos->openWrite(file, WriteMode::Append);
  k.keep.reset();
  const std::optional<std::string> host = run.dos->resolve(file);
  if (!host || !w->ok() || !k.name.start(*host)) return w;
  auto keep = std::make_shared<KeptAppend>();
  // Read as well as written: its last bytes are looked at through it.
  keep->fd = ::open(host->c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (keep->fd < 0 || ::fstat(keep->fd, &st) != 0 || !S_ISREG(st.st_mode)) return w;
  keep->dev = static_cast<std::uint64_t>(st.st_dev);
  keep->ino = static_cast<std::uint64_t>(st.st_ino);
  keep->end = -1;  // after what the writer returned here writes
  k.keep = std::move(keep);
  return w;
}

// Appends one line to a log in the current directory, opened for this
// record only.
void appendOne(Run& run, const char* file, std::string_view text) {
  auto log = run.dos->openWrite(file, WriteMode::Append);
  if (!log) return;
  log->line(text);
  log->close();
}

// The failure counts as they stood, to be put back when a failed write is
// done again another way.
class FailureCounts {
 public:
  FailureCounts() {
    for (std::size_t i = 0; i < kKinds.size(); ++i) counts_[i] = failureCount(kKinds[i]);
  }
  void putBack() const {
    resetFailures();
    for (std::size_t i = 0; i < kKinds.size(); ++i)
      for (long n = 0; n < counts_[i]; ++n) noteFailure(kKinds[i]);
  }

 private:
  static constexpr std::array<Failure, 6> kKinds = {Failure::Write,  Failure::Unscreened,
                                                    Failure::Save,   Failure::Bounce,
                                                    Failure::DiskFull, Failure::InternalError};
  std::array<long, 6> counts_{};
};

// Appends the held lines to `file` in one write.  A write that does not go
// through whole is taken back (the writer cuts the file to where it
// ended), and the lines are then appended one at a time, so that a full
// disk leaves what it leaves when each line is appended as it comes, with
// the same failures counted.  A batch larger than one write of the writer
// goes line by line at once: a write of its first part could not be taken
// back.
void appendHeld(Run& run, const char* file, std::vector<std::string>& lines) {
  if (lines.empty()) return;
  constexpr std::size_t kOneWrite = std::size_t{1} << 15;
  std::size_t bytes = 2;
  for (const std::string& l : lines) bytes += l.size() + 2;
  bool done = false;
  if (bytes < kOneWrite) {
    const FailureCounts before;
    if (auto log = openLog(run, file)) {
      for (const std::string& l : lines) log->line(l);
      done = log->close();
    }
    if (!done) before.putBack();
  }
  if (!done)
    for (const std::string& l : lines) appendOne(run, file, l);
  lines.clear();
}

}  // namespace

void appendLogLine(Run& run, const char* file, std::string_view line) {
  auto log = openLog(run, file);
  if (!log) return;
  log->line(line);
  log->close();
}

void appendHeldJobLines(Run& run) {
  if (!run.subjectLogCache) return;
  appendHeld(run, "ip.log", run.subjectLogCache->heldIP);
  appendHeld(run, "mailer.log", run.subjectLogCache->heldMailer);
}

bool openCumulativeLogs(Run& run) {
  run.log("OPEN #8: incoming.log FOR APPEND AS #8 - log of all incoming messages");
  run.incomingLog = run.dos->openWrite("incoming.log", WriteMode::Append);
  if (!run.incomingLog || !run.incomingLog->ok()) {
    run.incomingLog.reset();
    return false;
  }
  run.log("OPEN #6: analyze.log FOR APPEND AS #6 - record contents of header");
  run.analyzeLog = run.dos->openWrite("analyze.log", WriteMode::Append);
  if (!run.analyzeLog || !run.analyzeLog->ok()) {
    run.analyzeLog.reset();
    return false;
  }
  return true;
}

void analyze2Head(Job& job, Run& run) {
  if (!run.paranoid()) return;
  run.log("OPEN #7: analyze2.log FOR APPEND AS #7");
  if (!run.analyze2Log) run.analyze2Log = run.dos->openWrite("analyze2.log", WriteMode::Append);
  if (!run.analyze2Log) return;
  run.analyze2Log->line(" ------------------------------- " + run.Banner);
  run.analyze2Log->line(" message name: " + job.name);
}

void analyze2Line(Run& run, std::string_view line) {
  if (!run.paranoid() || !run.analyze2Log) return;
  std::string record = lengthOf(line);
  record += '*';
  record += line;
  record += '*';
  run.analyze2Log->line(record);
}

void writeJobRecords(Job& job, Run& run) {
  appendHeldJobLines(run);
  const bool all = run.paranoid();
  run.log(" log message 'to:' and 'from:' addresses to analyze.log.");
  if (LineWriter* a = run.analyzeLog.get()) {
    // Addresses: every one at the paranoid level, else only those long
    // enough to be one.
    auto address = [&](const std::string& value, const char* label) {
      if (all || value.size() > 6) a->line(lengthOf(value) + label + value);
    };
    // Values: only those that hold something, at every level.
    auto value = [&](const std::string& v, const char* label) {
      if (v.size() > 1) a->line(lengthOf(v) + label + v);
    };

    a->line(" ------------------------------- " + run.Banner);
    a->line(" message name: " + job.name);
    a->line(lengthOf(job.xLine5) + " ---recipient: " + job.xLine5);
    address(job.To[1], "        for  ");
    address(job.To[2], "         To: ");
    address(job.To[3], " Deliver-To: ");
    address(job.To[4], "   ????\?-To: ");  // "\?": "??-" would read as a trigraph
    address(job.To[5], " Receipt-To: ");
    a->line(lengthOf(job.xLine4) + " ---sender: " + job.xLine4);
    address(job.From[1], "         From  ");
    address(job.From[2], "         From: ");
    address(job.From[3], "       Sender: ");
    address(job.From[4], "     Reply-To: ");
    address(job.From[5], "    Errors-To: ");
    address(job.From[6], "   other-From: ");
    address(job.From[7], "  Return-Path: ");
    address(job.From[8], "  X-BeenThere: ");
    address(job.From[9], "  X-MDRcpt-To: ");
    address(job.From[10], "     Comments: ");
    address(job.From[12], "      Comment: ");
    address(job.From[11], " Delivered-To: ");
    address(job.From[13], "Complaints-To: ");
    address(job.From[14], "  Unsubscribe: ");
    address(job.From[15], "       X-Loop: ");
    address(job.From[16], " Auto-Forward: ");
    address(job.From[17], "  X-Sent-From: ");
    address(job.From[18], "  Complain-To: ");
    static const char* const kReceivedLabel[] = {
        " Received0: ", " Received1: ", " Received2: ", " Received3: ", " Received4: ",
        " Received5: ", " Received6: ", " Received7: ", " Received8: ", " Received9: "};
    for (int slot : {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}) value(job.Received[slot], kReceivedLabel[slot]);
    value(job.Received[11], " Received11(Originating-IP): ");
    value(job.Warning, "   Warning: ");
    value(job.Encoder, "Content-Transfer-Encoding: ");
    value(job.Content, "Content-Type: ");
    value(job.Mailer, "   X-Mailer: ");
    value(job.MessageID, " Message-ID: ");
    a->line(num(job.SubjectLength) + " Subject$: '" + job.Subject + "'");
    a->flush();
  }

  run.log(" log incoming message to incoming.log");
  if (LineWriter* in = run.incomingLog.get()) {
    in->line(" message name: " + job.name + "  recipient: '" + job.xLine5 + "'  sender: '" +
             effectiveSender(job) + "'" + num(job.SubjectLength) + " Subject$: '" + job.Subject +
             "'.");
    in->flush();
  }
}

void recordIP(Run& run, std::string_view ipText) {
  run.diag("OPEN #5: ip.log FOR APPEND AS #5 - record IP address");
  if (run.paranoid()) run.diag(" IP address: " + std::string(ipText));
  subjectLogCache(run).heldIP.emplace_back(ipText);
  run.diag("CLOSE #5: ip.log FOR APPEND AS #5 - record IP address");
}

void recordMailer(Run& run, std::string_view mailer) {
  run.diag("OPEN #5: mailer.log FOR APPEND AS #5 - record Mailer programs.");
  if (run.paranoid()) run.diag(" Mailer: '" + std::string(mailer) + "'");
  subjectLogCache(run).heldMailer.emplace_back(mailer);
  run.diag("CLOSE #5: mailer.log FOR APPEND AS #5 - record Mailer programs.");
}

std::unique_ptr<LineWriter> openMessageLog(Job& job, Run& run) {
  run.diag("OPEN #3: message.log FOR APPEND AS #3 - write lines from message body with @");
  auto log = openLog(run, "message.log");
  if (!log) return log;
  const DateTime t = run.now();
  log->line("-------------------- " + dateText(t) + " " + timeText(t) + " " + job.name +
            ".d --------------------");
  log->line("line number - line length - line");
  return log;
}

void messageLogLine(LineWriter& log, long lineNumber, std::string_view line) {
  std::string record = num(lineNumber);
  record += '\'';
  record += lengthOf(line);
  record += '\'';
  record += line;
  log.line(record);
}

void closeMessageLog(Run& run, std::unique_ptr<LineWriter> log) {
  run.diag("CLOSE #3: message.log FOR APPEND AS #3 - write lines from message body with @");
  if (log) log->close();
}

void SubjectLog(Job& job, Run& run) {
  if (job.SubjectSeen == SubjectOnLog::No || job.SubjectSeen == SubjectOnLog::Yes) return;
  run.diag("SubjectLog: (complete) subject line testing.");
  if (run.paranoid())
    run.diag(" Compare complete NewSubject to complete OldSubject (in log file): '" +
             num(job.SubjectLength) + job.Subject + "'");
  if (job.Subject.empty()) {
    run.log(" No subject. Skip test subject line.");
    return;
  }

  SubjectLogCache& cache = subjectLogCache(run);
  if (!cache.file.existsNow()) {
    run.log(" SubjectLogFile is missing: subject.log therefore, this is a new subject line.");
    job.SubjectSeen = SubjectOnLog::No;
    return;
  }
  run.diag("OPEN #5: subject.log FOR INPUT AS #5 - testing subject line.");
  run.diag(" subject.log does exists.  Now testing for invalid lines in file.");
  run.diag("CLOSE #5: subject.log FOR INPUT AS #5 - testing subject line.");
  run.diag("OPEN #5: subject.log FOR INPUT AS #5. - subject line");

  job.SubjectSeen = SubjectOnLog::No;
  cache.refresh();
  auto hit = cache.firstLine.find(job.Subject);
  if (hit != cache.firstLine.end()) {
    job.SubjectLogLine = static_cast<long>(hit->second);
    run.log("  " + num(job.SubjectLogLine) + "OldSubject$:'" + lengthOf(job.Subject) +
            "'OldSubject$: = NewSubject$: '" + job.Subject + "'");
    run.diag("CLOSE #5: subject.log FOR INPUT AS #5 - subject line");
    job.ProblemCount += 1;
    job.SubjectSeen = SubjectOnLog::Yes;
    return;
  }
  if (cache.firstEmpty != 0) {
    // An empty line ends the list: nothing after it is ever found.
    run.diag("CLOSE #5: subject.log FOR INPUT AS #5 - subject line");
    run.diag(" Problem with subject.log.");
    return;
  }
  run.diag("CLOSE #5: subject.log FOR INPUT AS #5 - testing subject line.");
  run.diag(" SubjectLog: Finished testing subject line and subject file.");
}

void WriteSubject(Job& job, Run& run) {
  if (!run.site.learnFromListMail && job.ListHeaders) {
    run.log(" *NOT* adding to 'subject.log' (list mail, learn-from-list-mail = no) Subject$:  " +
            job.Subject);
    job.SubjectSeen = SubjectOnLog::Missing;
    return;
  }
  run.diag("WriteSubject: New subject line, write to file.");
  run.diag("OPEN #5: subject.log FOR APPEND AS #5 - write subject line");
  SubjectLogCache& cache = subjectLogCache(run);
  cache.refresh();
  const std::size_t before = cache.indexed;
  run.log(" adding to 'subject.log' Subject$:  " + job.Subject);
  if (cache.file.append(job.Subject)) recordLearned(run, job.Subject, "subject", job.name);
  // Our own append only adds a line: keep the index instead of rebuilding it.
  const auto& lines = cache.file.lines();
  if (lines.size() == before + 1 && lines.back() == job.Subject) {
    cache.add(lines.back());
    cache.generation = cache.file.generation();
  } else {
    cache.built = false;
  }
  run.diag("CLOSE #5: subject.log FOR APPEND AS #5 - write subject line");
  job.SubjectSeen = SubjectOnLog::Missing;
}

void writeSubjectAlreadyOnList(Job& job, Run& run) {
  run.log(num(job.SubjectLogLine) + "NewSubject$ already on list:  " + job.Subject);
}

void writeIncomingSummaryAndClose(Run& run) {
  appendHeldJobLines(run);
  const Counters& c = run.count;
  if (c.Total > 0 && run.incomingLog) {
    const DateTime t = run.now();
    run.incomingLog->line("  " + dateText(t) + " " + timeText(t) + "  " + num(c.Total) + "total" +
                          num(c.Valid) + "valid" + num(c.Questionable) + "unknown" + num(c.Spam) +
                          "spam" + num(c.ListServ) + "ListServ" + num(c.FileGate) + "FileGate" +
                          num(c.Bounce) + "Bounces");
  }
  run.log("CLOSE #8: incoming.log FOR APPEND AS #8");
  if (run.incomingLog) run.incomingLog->close();
  run.incomingLog.reset();
  run.log("CLOSE #6: analyze.log FOR APPEND AS #6");
  if (run.analyzeLog) run.analyzeLog->close();
  run.analyzeLog.reset();
  if (run.paranoid()) {
    run.log("CLOSE #7: analyze2.log");
    if (run.analyze2Log) run.analyze2Log->close();
    run.analyze2Log.reset();
  }
}

}  // namespace kelvar
