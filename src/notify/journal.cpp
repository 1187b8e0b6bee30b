// NAME
//   journal.cpp - outgoing.jnl: what a run has sent and disposed of
#include "notify/journal.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "platform/host_file.h"
#include "text/text.h"

namespace kelvar {

namespace {

struct Record {
  char kind = 0;  // S, C or D
  std::string name;
  long long xSize = -1, dSize = -1;
  int k = 0;
  std::string stamp;
  std::string rest;  // S: the address; D: the target prefix or "-"

  std::string job() const { return name + " " + std::to_string(xSize) + " " + std::to_string(dSize); }
  std::string message() const { return job() + " " + std::to_string(k) + " " + stamp; }
  std::string text() const {
    switch (kind) {
      case 'S': return "S " + message() + " " + rest;
      case 'C': return "C " + message();
      default: return "D " + job() + " " + rest;
    }
  }
};

// The records that stand: a C line takes back the S line of its message
// written before it (the same message may be written again later, even
// under the same stamp).
std::vector<Record> standing(const std::vector<Record>& records) {
  std::vector<Record> out;
  for (const Record& r : records) {
    if (r.kind != 'C') {
      out.push_back(r);
      continue;
    }
    for (auto it = out.begin(); it != out.end();)
      it = it->kind == 'S' && it->message() == r.message() ? out.erase(it) : it + 1;
  }
  return out;
}

std::optional<Record> parse(const std::string& line) {
  std::istringstream in(line);
  Record r;
  std::string kind;
  if (!(in >> kind >> r.name >> r.xSize >> r.dSize) || kind.size() != 1) return std::nullopt;
  r.kind = kind[0];
  if (r.kind == 'S' || r.kind == 'C') {
    if (!(in >> r.k >> r.stamp)) return std::nullopt;
    if (r.kind == 'S' && !(in >> r.rest)) return std::nullopt;
  } else if (r.kind == 'D') {
    in >> std::ws;
    std::getline(in, r.rest);
    if (r.rest.empty()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  return r;
}

}  // namespace

struct OutgoingJournal {
  std::vector<Record> lines;        // what stands for the jobs, carried over and written now
  std::set<std::string> sent;       // "NAME XS DS K ADDRESS" that a stopped run named
  std::unique_ptr<LineWriter> out;  // appends, opened at the first line
  std::string job, key;             // the job whose messages are being numbered
  int next = 0;
};

namespace {

std::shared_ptr<OutgoingJournal> journalOf(Run& run) {
  if (!run.journal) run.journal = std::make_shared<OutgoingJournal>();
  return run.journal;
}

long long sizeOf(Run& run, const std::string& dosPath) { return run.dos->fileSize(dosPath).value_or(-1); }

std::string keyOf(Run& run, const std::string& name) {
  const std::string base = run.cfg.OrgPrefix + name;
  return name + " " + std::to_string(sizeOf(run, base + ".x")) + " " + std::to_string(sizeOf(run, base + ".d"));
}

// True while a spool file of the record's job is there as it was.
bool inSpool(Run& run, const Record& r) {
  const std::string base = run.cfg.OrgPrefix + r.name;
  return (r.xSize >= 0 && sizeOf(run, base + ".x") == r.xSize) ||
         (r.dSize >= 0 && sizeOf(run, base + ".d") == r.dSize);
}

// One line, on its way to the file before the step it announces.
void append(Run& run, const Record& r) {
  auto j = journalOf(run);
  if (!j->out) j->out = run.dos->openWrite(kJournal, WriteMode::Append);
  j->out->line(r.text());
  j->out->flush();
  j->lines.push_back(r);
}

// A disposal the stopped run had begun: its copies were whole in the
// target, so what it left in the spool goes as it would have.
void finishDisposal(Run& run, const Record& r) {
  int deleted = 0;
  for (const auto& [ext, size] : {std::pair{".x", r.xSize}, {".d", r.dSize}}) {
    const std::string file = run.cfg.OrgPrefix + r.name + ext;
    if (size < 0 || sizeOf(run, file) != size) continue;
    if (r.rest != "-" && sizeOf(run, r.rest + r.name + ext) != size) continue;
    if (run.dos->del(file)) ++deleted;
  }
  if (deleted > 0)
    run.log(" " + r.name + " was " + (r.rest == "-" ? "deleted" : "saved to " + r.rest) +
            " by a run that was stopped: what it left in " + run.cfg.OrgPrefix + " is deleted now.");
}

bool isHiddenOutgoing(const std::string& n) {
  if (n.size() != 15 || n[0] != '.' || n[6] != 'w' || n[7] != '.' || !n.ends_with(".new")) return false;
  for (int i = 1; i <= 5; ++i)
    if (n[i] < '0' || n[i] > '9') return false;
  const std::string ext = n.substr(8, 3);
  return ext == "cmd" || ext == "xqt" || ext == "dat";
}

// A temporary file of a kelvar that is no longer running.
bool isStaleTemporary(const std::string& n) {
  if (!n.starts_with(".kelvar-") || !n.ends_with(".tmp")) return false;
  long pid = 0;
  if (std::sscanf(n.c_str() + 8, "%ld-", &pid) != 1 || pid <= 0) return false;
  return pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Removes what a stopped run left half made in `dosDir`: temporary copies
// and, in the spool, the hidden files of messages never named.
void sweep(Run& run, const std::string& dosDir, bool spool) {
  hostfile::noteChange();
  const std::optional<std::string> host = run.dos->resolve(dosDir);
  if (!host) return;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(*host, ec)) {
    const std::string n = e.path().filename().string();
    if (isStaleTemporary(n) || (spool && isHiddenOutgoing(n))) ::unlink(e.path().c_str());
  }
}

}  // namespace

void finishStoppedRun(Run& run) {
  auto j = journalOf(run);
  if (run.dos->exists(kJournal)) {
    std::vector<Record> records;
    {
      auto in = run.dos->openRead(kJournal);
      std::string line;
      while (in && in->next(line))
        if (const std::optional<Record> r = parse(line)) records.push_back(*r);
    }
    records = standing(records);
    for (const Record& r : records)
      if (r.kind == 'D') finishDisposal(run, r);
    const std::string& org = run.cfg.OrgPrefix;
    for (const Record& r : records) {
      if (r.kind != 'S' || !inSpool(run, r)) continue;
      // The command file is named last: while its hidden name stands and
      // its own does not, the transport has not seen the message.
      const std::string cmd = org + r.stamp + "w.cmd";
      if (run.dos->exists(org + "." + r.stamp + "w.cmd.new") && !run.dos->exists(cmd)) {
        for (const char* ext : {"w.dat", "w.xqt"}) run.dos->removeNamed(org + r.stamp + ext);
        Record c = r;
        c.kind = 'C';
        append(run, c);
        continue;
      }
      j->sent.insert(r.job() + " " + std::to_string(r.k) + " " + r.rest);
      j->lines.push_back(r);
    }
  }
  sweep(run, run.cfg.OrgPath, true);
  for (const std::string* dir : {&run.cfg.WorkPath, &run.cfg.SavePath, &run.cfg.UnknownPath})
    sweep(run, *dir, false);
}

int nextMessage(Run& run, const Job& job) {
  auto j = journalOf(run);
  if (j->job != job.name || j->next == 0) {
    j->job = job.name;
    j->key = keyOf(run, job.name);
    j->next = 0;
  }
  return ++j->next;
}

bool alreadySent(Run& run, const Job& job, int k, const std::string& address) {
  auto j = journalOf(run);
  return j->job == job.name && j->sent.count(j->key + " " + std::to_string(k) + " " + address) > 0;
}

void recordSending(Run& run, const Job& job, int k, const std::string& stamp, const std::string& address) {
  auto j = journalOf(run);
  std::optional<Record> r = parse("S " + (j->job == job.name ? j->key : keyOf(run, job.name)) + " " +
                                  std::to_string(k) + " " + stamp + " " + address);
  if (r) append(run, *r);
}

void recordNotNamed(Run& run, const Job& job, int k, const std::string& stamp) {
  auto j = journalOf(run);
  std::optional<Record> r =
      parse("C " + (j->job == job.name ? j->key : keyOf(run, job.name)) + " " + std::to_string(k) + " " + stamp);
  if (r) append(run, *r);
}

void recordDisposal(Run& run, const Job& job) {
  std::string target = "-";
  if (job.WentTo == run.cfg.SavePath) target = run.cfg.SavePrefix;
  if (job.WentTo == run.cfg.UnknownPath) target = run.cfg.UnknownPrefix;
  if (std::optional<Record> r = parse("D " + keyOf(run, job.name) + " " + target)) append(run, *r);
}

void closeJournal(Run& run) {
  auto j = run.journal;
  if (!j) return;
  if (j->out) j->out->close();
  j->out.reset();
  std::vector<std::string> keep;
  {
    // One look at what changed in the spool answers for every record: the
    // folder's index, read once, tells which of their files still stand.
    hostfile::noteChange();
    run.dos->lookOncePerJob(true);
    for (const Record& r : standing(j->lines))
      if (inSpool(run, r)) keep.push_back(r.text());
    run.dos->lookOncePerJob(false);
  }
  if (keep.empty()) {
    if (run.dos->exists(kJournal)) run.dos->removeNamed(kJournal);
    return;
  }
  // Written whole under another name, then put in its place.
  const std::optional<std::string> host = run.dos->resolve(kJournal);
  const std::optional<std::string> temp = run.dos->resolve(std::string(".") + kJournal + ".new");
  if (!host || !temp) return;
  {
    LineWriter w(*temp, WriteMode::Create);
    for (const std::string& l : keep) w.line(l);
    if (!w.close()) return;
  }
  std::error_code ec;
  hostfile::noteChange();
  std::filesystem::rename(*temp, *host, ec);
}

}  // namespace kelvar
