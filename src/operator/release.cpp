// NAME
//   release.cpp - kelvar --release NAME... [--allow]: undo a decision
// SUMMARY
//   A job saved in SavePath or set aside in UnknownPath goes back into the
//   spool, its name into released.txt (so that the next run leaves it for
//   delivery without judging it again), and what it taught comes out: the
//   addresses learned.log says it appended to spam.cfg (unless another job
//   taught them too) and its subject in subject.log.  --allow also appends
//   its envelope sender to listserv.cfg.  Every name is checked first; one
//   that cannot be released changes nothing at all.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/console.h"
#include "operator/operator.h"
#include "operator/site_view.h"
#include "platform/host_file.h"
#include "run/decisions.h"
#include "text/text.h"

namespace kelvar {

namespace {

struct Plan {
  std::string name;       // as on disk
  std::string fromDir;    // DOS path of SavePath or UnknownPath
  const char* fromLabel;  // "SavePath" or "UnknownPath"
  JobFiles files;
};

std::string readAll(const std::string& host) {
  std::ifstream in(host, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The file's lines with their line ends, as they stand.
std::vector<std::string> rawLines(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      out.push_back(bytes.substr(start));
      break;
    }
    if (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ++end;
    out.push_back(bytes.substr(start, end + 1 - start));
    start = end + 1;
  }
  return out;
}

std::string content(const std::string& rawLine) {
  std::string s = rawLine;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Replaces `host` by `lines` in one step (a temporary file beside it, synced,
// then renamed over it), keeping its mode.
bool replaceFile(const std::string& host, const std::vector<std::string>& lines) {
  hostfile::noteChange();
  struct stat st {};
  const mode_t mode = ::stat(host.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  // A hidden name beside it, like every temporary file of kelvar's.
  const std::size_t slash = host.rfind('/');
  const std::string tmp = slash == std::string::npos
                              ? "." + host + ".kelvar-release"
                              : host.substr(0, slash + 1) + "." + host.substr(slash + 1) +
                                    ".kelvar-release";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return false;
  std::string bytes;
  for (const std::string& l : lines) bytes += l;
  bool ok = true;
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(tmp.c_str(), host.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

// Takes out, for each text, its last line in the file (the one the learning
// appended).  Returns the texts found.
std::vector<std::string> removeLastLines(const Dos& dos, const std::string& file,
                                         const std::vector<std::string>& texts, bool& failed) {
  std::vector<std::string> removed;
  if (texts.empty()) return removed;
  const std::optional<std::string> host = dos.resolve(file);
  if (!host || !dos.exists(file)) return removed;
  std::vector<std::string> lines = rawLines(readAll(*host));
  std::vector<bool> drop(lines.size(), false);
  for (const std::string& t : texts) {
    for (std::size_t i = lines.size(); i-- > 0;) {
      if (!drop[i] && lower(content(lines[i])) == lower(t)) {
        drop[i] = true;
        removed.push_back(t);
        break;
      }
    }
  }
  if (removed.empty()) return removed;
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (!drop[i]) kept.push_back(lines[i]);
  if (!replaceFile(*host, kept)) failed = true;
  return removed;
}

std::optional<long long> sizeOf(const std::string& host) {
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) return std::nullopt;
  return st.st_size;
}

bool lockSiteExclusive(int& fd) {
  fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  return !(::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK);
}

}  // namespace

int releaseCommand(const std::vector<std::string>& names, bool allow) {
  hostfile::noteChange();
  int lockFd = -1;
  if (!lockSiteExclusive(lockFd)) {
    printShown(stderr, "kelvar: another kelvar is running in this directory\n");
    return kOperatorBusy;
  }
  const SiteView view = viewSite();
  if (!inASite(view, "--release")) return kOperatorErrors;
  if (view.siteCfgError) {
    printShown(stderr, "kelvar: --release:%s\n", view.siteCfgError->c_str());
    return kOperatorErrors;
  }
  for (int n : {1, 3, 4}) {
    const DirectoryView* d = view.dir(n);
    if (!d->host) {
      printShown(stderr, "kelvar: --release: %s %s: %s; nothing changed\n",
                   n == 1   ? "OrgPath"
                   : n == 3 ? "SavePath"
                            : "UnknownPath",
                   d->dosPath.c_str(), d->why.c_str());
      return kOperatorErrors;
    }
  }
  const std::string org = view.cfg(1), save = view.cfg(3), unknown = view.cfg(4);
  auto byName = [&](const std::string& dir) {
    std::map<std::string, JobFiles> m;
    for (JobFiles& j : jobsIn(*view.dos, dir)) m[upper(j.name)] = j;
    return m;
  };
  const auto inSpool = byName(org), inSave = byName(save), inUnknown = byName(unknown);

  std::vector<Plan> plans;
  std::vector<std::string> refusals;
  std::set<std::string> seen;
  for (const std::string& asked : names) {
    const std::string up = upper(asked);
    if (!seen.insert(up).second) continue;
    const auto s = inSave.find(up), u = inUnknown.find(up);
    const bool saved = s != inSave.end(), aside = u != inUnknown.end();
    if (!Dos::isDosName(asked) || asked.find('.') != std::string::npos) {
      refusals.push_back(asked + " is not a job name (give the name without .X or .D)");
    } else if (!saved && !aside && inSpool.count(up)) {
      refusals.push_back(asked + " is in the spool (" + org +
                         "), not in SavePath or UnknownPath: it is left for delivery already");
    } else if (!saved && !aside) {
      refusals.push_back(asked + " is neither in SavePath (" + save + ") nor in UnknownPath (" +
                         unknown + ")");
    } else if (saved && aside) {
      refusals.push_back(asked + " is in both SavePath (" + save + ") and UnknownPath (" + unknown +
                         "): move the one you do not want away first");
    } else if (inSpool.count(up)) {
      refusals.push_back("a job named " + asked + " is already in the spool (" + org + ")");
    } else {
      const JobFiles& j = saved ? s->second : u->second;
      const std::string dir = saved ? save : unknown;
      if (j.x.empty() || j.d.empty())
        refusals.push_back(asked + " has only its " + std::string(j.x.empty() ? "D." : "X.") +
                           " file in " + dir);
      else
        plans.push_back(Plan{j.name, dir, saved ? "SavePath" : "UnknownPath", j});
    }
  }
  // A sender appended after the line that ends listserv.cfg's list would
  // never be read.
  std::vector<std::string> allowed;  // listserv.cfg's entries
  if (allow) {
    std::size_t n = 0;
    if (auto in = view.dos->openRead("listserv.cfg")) {
      std::string line;
      while (in->next(line)) {
        ++n;
        if (line.size() >= 2) allowed.push_back(lower(line));
        if (line.size() < 2) {
          refusals.push_back("--allow: listserv.cfg's list ends at line " + std::to_string(n) +
                             " (a line shorter than two characters), so a sender added after "
                             "it would never be read; take that line out first");
          break;
        }
      }
    }
  }
  if (!refusals.empty()) {
    for (const std::string& r : refusals)
      printShown(stderr, "kelvar: --release: %s\n", r.c_str());
    printShown(stderr, "kelvar: --release: nothing changed\n");
    return kOperatorWarnings;
  }

  // What each job taught, and what other jobs taught as well.
  std::vector<LearnedRecord> learned;
  std::vector<std::string> learnedRaw;
  if (std::optional<std::string> host = view.dos->resolve(kLearnedLog);
      host && view.dos->exists(kLearnedLog))
    learnedRaw = rawLines(readAll(*host));
  for (const std::string& l : learnedRaw) {
    auto r = parseLearnedLine(content(l));
    learned.push_back(r ? *r : LearnedRecord{});
  }

  // A job name comes again (the neighbour's sequence numbers wrap), so the
  // lines this job taught are those of its name between the verdict.log
  // record that put it where it is and the record of that name before it.
  std::vector<VerdictRecord> verdicts;
  if (auto in = view.dos->openRead(kVerdictLog)) {
    std::string line;
    while (in->next(line))
      if (auto r = parseVerdictLine(line)) verdicts.push_back(*r);
  }
  auto stamp = [](const std::string& date, const std::string& time) {
    // MM-DD-YYYY and HH:MM:SS as one string that sorts by time
    return date.size() == 10 ? date.substr(6, 4) + date.substr(0, 2) + date.substr(3, 2) + time
                             : std::string();
  };
  auto taughtBy = [&](const std::string& name) {
    // The last record that caught it; the one of its name before that.
    std::optional<std::string> from, to, previous;
    for (const VerdictRecord& v : verdicts) {
      if (upper(v.job) != upper(name)) continue;
      if (v.verdict == "spam" || v.verdict == "questionable") {
        from = previous;
        to = stamp(v.date, v.time);
      }
      previous = stamp(v.date, v.time);
    }
    std::set<std::size_t> mine;
    for (std::size_t i = 0; i < learned.size(); ++i) {
      if (learned[i].job.empty() || upper(learned[i].job) != upper(name)) continue;
      const std::string t = stamp(learned[i].date, learned[i].time);
      // Without a record (verdict.log lost) every line of the name counts.
      if (to && ((from && t <= *from) || t > *to)) continue;
      mine.insert(i);
    }
    return mine;
  };

  int status = kOperatorClean;
  std::set<std::string> releasedUp;
  std::set<std::size_t> forget;  // learned.log lines the released jobs taught
  for (const Plan& p : plans) {
    // The pair goes back first: if that fails nothing else is touched.
    const std::string fromPrefix = p.fromDir + "\\";
    bool whole = true;
    std::vector<std::string> arrived;
    for (const std::string& host : {p.files.x, p.files.d}) {
      const std::string file = host.substr(host.rfind('/') + 1);
      if (!view.dos->copy(fromPrefix + file, org)) whole = false;
      const std::optional<std::string> copy = view.dos->resolve(org + "\\" + file);
      if (copy && view.dos->exists(org + "\\" + file)) arrived.push_back(org + "\\" + file);
      if (!copy || sizeOf(*copy) != sizeOf(host)) whole = false;
    }
    if (!whole) {
      for (const std::string& a : arrived) view.dos->removeNamed(a);
      printShown(stderr, "kelvar: --release: %s could not be copied into %s; left in %s\n",
                   p.name.c_str(), org.c_str(), p.fromDir.c_str());
      status = kOperatorErrors;
      continue;
    }
    const std::string sender = envelopeSender(p.files);
    hostfile::noteChange();
    for (const std::string& host : {p.files.x, p.files.d}) ::unlink(host.c_str());
    releasedUp.insert(upper(p.name));
    printShown(stdout, 
        "%s: moved from %s (%s) back into the spool %s; the next run leaves it for "
        "delivery without judging it\n",
        p.name.c_str(), p.fromLabel, p.fromDir.c_str(), org.c_str());

    std::vector<std::string> addresses, subjects;
    const std::set<std::size_t> mine = taughtBy(p.name);
    forget.insert(mine.begin(), mine.end());
    for (std::size_t i : mine) {
      const LearnedRecord& r = learned[i];
      bool others = false;
      for (std::size_t k = 0; k < learned.size(); ++k) {
        const LearnedRecord& o = learned[k];
        others = others || (!mine.count(k) && !o.job.empty() && lower(o.text) == lower(r.text) &&
                            o.isSubject() == r.isSubject());
      }
      if (others) {
        printShown(stdout, "  kept %s %s: another job taught it too\n",
                    r.isSubject() ? "in subject.log" : "in spam.cfg", r.text.c_str());
        continue;
      }
      (r.isSubject() ? subjects : addresses).push_back(r.text);
    }
    bool failed = false;
    for (const std::string& a : removeLastLines(*view.dos, "spam.cfg", addresses, failed))
      printShown(stdout, "  removed from spam.cfg: %s\n", a.c_str());
    for (const std::string& s : removeLastLines(*view.dos, "subject.log", subjects, failed))
      printShown(stdout, "  removed from subject.log: %s\n", s.c_str());
    if (addresses.empty() && subjects.empty()) printShown(stdout, "  it taught nothing (learned.log)\n");
    // The sender may stand on spam.cfg from before (or from another job):
    // then its next mail is caught again unless listserv.cfg lets it through.
    if (!allow && !sender.empty() && view.dos->exists("spam.cfg")) {
      std::optional<std::string> host = view.dos->resolve("spam.cfg");
      bool listed = false;
      for (const std::string& l : host ? rawLines(readAll(*host)) : std::vector<std::string>{})
        listed = listed || lower(content(l)) == sender;
      if (listed)
        printShown(stdout, 
            "  %s stays in spam.cfg (this job did not teach it): its next mail is caught again; "
            "--allow would let it through\n",
            sender.c_str());
    }
    if (failed) {
      printShown(stderr, "kelvar: --release: spam.cfg or subject.log could not be rewritten\n");
      status = kOperatorErrors;
    }
    if (allow) {
      // A list's per-subscriber sender changes from post to post: the line is
      // the part every post keeps.
      const std::string line = listSenderKind(sender).empty() ? sender : stableLine(sender);
      const auto lets = std::find_if(allowed.begin(), allowed.end(), [&](const std::string& e) {
        return contains(lower(sender), e);
      });
      if (line.size() < 2) {
        printShown(stderr,
                     "kelvar: --release: %s has no envelope sender to add to listserv.cfg\n",
                     p.name.c_str());
        status = kOperatorErrors;
      } else if (lets != allowed.end()) {
        printShown(stdout, "  listserv.cfg lets %s through already (%s)\n", sender.c_str(),
                    lets->c_str());
      } else {
        auto out = view.dos->openWrite("listserv.cfg", WriteMode::Append);
        out->line(line);
        if (out->close()) {
          allowed.push_back(lower(line));
          printShown(stdout, "  added to listserv.cfg: %s\n", line.c_str());
        } else {
          printShown(stderr, "kelvar: --release: listserv.cfg cannot be appended to\n");
          status = kOperatorErrors;
        }
      }
    }
  }
  if (releasedUp.empty()) return status;

  // learned.log forgets what the released jobs taught; released.txt names them.
  if (std::optional<std::string> host = view.dos->resolve(kLearnedLog);
      host && view.dos->exists(kLearnedLog)) {
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < learnedRaw.size(); ++i)
      if (!forget.count(i)) kept.push_back(learnedRaw[i]);
    if (kept.size() != learnedRaw.size() && !replaceFile(*host, kept)) status = kOperatorErrors;
  }
  auto out = view.dos->openWrite(kReleasedList, WriteMode::Append);
  for (const Plan& p : plans)
    if (releasedUp.count(upper(p.name))) out->line(p.name);
  if (!out->close()) {
    printShown(stderr,
                 "kelvar: --release: %s cannot be written: the next run judges the job again\n",
                 kReleasedList);
    status = kOperatorErrors;
  }
  if (lockFd >= 0) ::close(lockFd);
  return status;
}

}  // namespace kelvar
