// NAME
//   dry_run.cpp - kelvar --dry-run: judge the spool without touching the site
// SUMMARY
//   The whole site (lists, subject.log, verdict.log, learned.log, the four
//   directories) is copied to a private scratch directory and the real run
//   is made there, learning and bounce messages included.  The site gets one
//   file, dryrun.log, the scratch run's log; then a table shows, job by job,
//   what the run decided and what it would have taught.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/console.h"
#include "operator/operator.h"
#include "operator/site_view.h"
#include "run/decisions.h"
#include "text/text.h"

namespace kelvar {

namespace {

std::vector<std::string> linesOf(const std::string& host) {
  std::vector<std::string> out;
  std::ifstream in(host, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// The file of `name` in a host directory, found without regard to letter case.
std::string findIn(const std::string& dir, const std::string& name) {
  Dos dos({}, dir);
  return dos.resolve(name).value_or(dir + "/" + name);
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  std::string part;
  while (std::getline(ss, part, sep)) out.push_back(part);
  return out;
}

}  // namespace

int dryRunCommand() {
  int lockFd = -1;
  if (!lockSiteShared(lockFd)) {
    printShown(stderr, "kelvar: another kelvar is running in this directory\n");
    return kOperatorBusy;
  }
  const SiteView view = viewSite();
  if (!inASite(view, "--dry-run")) return kOperatorErrors;
  Scratch scratch(view, /*withJobs=*/true, /*withLogs=*/true);
  if (!scratch.ok()) {
    printShown(stderr, "kelvar: %s\n", scratch.error().c_str());
    return kOperatorErrors;
  }
  const std::string verdictFile = findIn(scratch.cwd(), kVerdictLog);
  const std::string learnedFile = findIn(scratch.cwd(), kLearnedLog);
  const std::size_t verdictsBefore = linesOf(verdictFile).size();
  const std::size_t learnedBefore = linesOf(learnedFile).size();

  const ScratchRun run = runOnScratch(scratch, /*configurationOnly=*/false);

  // The run log becomes dryrun.log: the one file the dry run leaves.
  bool logWritten = false;
  if (!run.logName.empty()) {
    std::ifstream in(scratch.cwd() + "/" + run.logName, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::unique_ptr<LineWriter> out = view.dos->openWrite("dryrun.log", WriteMode::Create);
    if (out && out->ok()) {
      out->raw(bytes.str());
      logWritten = out->close();
    }
  }

  std::vector<VerdictRecord> verdicts;
  const std::vector<std::string> vlines = linesOf(verdictFile);
  for (std::size_t i = verdictsBefore; i < vlines.size(); ++i)
    if (auto r = parseVerdictLine(vlines[i])) verdicts.push_back(*r);
  std::map<std::string, std::vector<LearnedRecord>> taught;
  const std::vector<std::string> llines = linesOf(learnedFile);
  for (std::size_t i = learnedBefore; i < llines.size(); ++i)
    if (auto r = parseLearnedLine(llines[i])) taught[r->job].push_back(*r);

  printShown(stdout, 
      "kelvar --dry-run in %s: judged on a scratch copy; the spool, the folders, the lists and "
      "the logs are unchanged\n",
      view.cwd.c_str());
  printShown(stdout, "the run log is %s\n\n",
              logWritten ? "dryrun.log" : "lost (dryrun.log cannot be written)");
  if (run.code != 0) {
    printShown(stdout, "The run would stop (exit %d):\n", run.code);
    std::ifstream in(scratch.cwd() + "/" + run.logName, std::ios::binary);
    std::vector<std::string> all;
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      all.push_back(line);
    }
    for (std::size_t i = all.size() > 4 ? all.size() - 4 : 0; i < all.size(); ++i)
      printShown(stdout, "  %s\n", all[i].c_str());
    if (lockFd >= 0) ::close(lockFd);
    return run.code;
  }

  const std::string org = view.cfg(1);
  struct Row {
    std::string job, verdict, problems, fired, where, teach;
  };
  std::vector<Row> rows;
  std::map<std::string, int> totals;
  for (const VerdictRecord& v : verdicts) {
    ++totals[v.verdict];
    std::string where = v.folder;
    if (v.folder == org) where += " (delivered)";
    std::string teach;
    for (const LearnedRecord& l : taught[v.job])
      teach += (teach.empty() ? "" : ", ") + (l.isSubject()
                                                  ? "subject.log '" + l.text + "'"
                                                  : "spam.cfg " + l.text + " (" + l.field + ")");
    rows.push_back({v.job, v.verdict, v.problems, v.fired, where, teach.empty() ? "-" : teach});
  }
  // Columns as wide as their widest entry, so that a long list of checks
  // keeps the table readable.
  Row head{"JOB", "VERDICT", "PROBLEMS", "CHECKS THAT FIRED", "WOULD GO TO", "WOULD TEACH"};
  std::size_t w[5] = {};
  for (const Row* r : {&head}) {
    w[0] = r->job.size(), w[1] = r->verdict.size(), w[2] = r->problems.size();
    w[3] = r->fired.size(), w[4] = r->where.size();
  }
  for (const Row& r : rows) {
    w[0] = std::max(w[0], r.job.size()), w[1] = std::max(w[1], r.verdict.size());
    w[2] = std::max(w[2], r.problems.size()), w[3] = std::max(w[3], r.fired.size());
    w[4] = std::max(w[4], r.where.size());
  }
  auto print = [&](const Row& r) {
    printShown(stdout, "%-*s %-*s %-*s %-*s %-*s %s\n", static_cast<int>(w[0]), r.job.c_str(),
                static_cast<int>(w[1]), r.verdict.c_str(), static_cast<int>(w[2]),
                r.problems.c_str(), static_cast<int>(w[3]), r.fired.c_str(),
                static_cast<int>(w[4]), r.where.c_str(), r.teach.c_str());
  };
  print(head);
  for (const Row& r : rows) print(r);
  printShown(stdout, "\n%zu job(s):", verdicts.size());
  for (const auto& [verdict, n] : totals) printShown(stdout, " %d %s", n, verdict.c_str());
  printShown(stdout, "\n");
  // A job the run left without a record (one still being written, ...).
  std::set<std::string> recorded;
  for (const VerdictRecord& v : verdicts) recorded.insert(upper(v.job));
  std::size_t unrecorded = 0;
  for (const JobFiles& j : jobsIn(*view.dos, org))
    if (!j.x.empty() && !recorded.count(upper(j.name))) ++unrecorded;
  if (unrecorded > 0)
    printShown(stdout, "%zu job(s) of the spool not in the table: the run left them unscreened; "
                "dryrun.log says why\n",
                unrecorded);
  std::set<std::string> labels;
  for (const VerdictRecord& v : verdicts)
    for (const std::string& l : split(v.fired, ','))
      if (l != "-") labels.insert(l);
  if (!labels.empty()) printShown(stdout, "\nThe checks that fired:\n");
  for (const std::string& l : labels) {
    const std::string_view meaning = checkMeaning(l);
    printShown(stdout, "  %-28s %.*s\n", l.c_str(), static_cast<int>(meaning.size()), meaning.data());
  }
  if (lockFd >= 0) ::close(lockFd);
  if (!logWritten) {
    // Like a run that cannot create its run log: exit 3.
    printShown(stderr,
                 "kelvar: --dry-run: dryrun.log cannot be written in %s, so the run log is "
                 "lost; kelvar --check tells whether a real run could write its logs there\n",
                 view.cwd.c_str());
    return 3;
  }
  return 0;
}

}  // namespace kelvar
