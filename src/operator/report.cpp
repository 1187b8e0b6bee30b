// NAME
//   report.cpp - kelvar --report [DAYS] and kelvar --suggest-listserv
// SUMMARY
//   --report sums up verdict.log and learned.log: how each check's jobs
//   ended, the senders and list addresses most often caught, what was
//   learned, and the failures the records show.  --suggest-listserv looks
//   at the jobs in the spool, SavePath and UnknownPath and proposes
//   listserv.cfg lines in three sections (list servers, correspondents and
//   feeds, newsletter domains); only the lines go to standard output, the
//   evidence to standard error, and listserv.cfg is never written.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include "platform/console.h"
#include "operator/operator.h"
#include "operator/site_view.h"
#include "run/decisions.h"
#include "text/text.h"

namespace kelvar {

namespace {

// Days since 1970 of an MM-DD-YYYY date; nullopt when it is not one.
std::optional<long> dayNumber(const std::string& date) {
  // The shape and the digits are checked before anything is converted, so the std::stoi calls
  // below get plain digits and cannot throw. A date in another layout gives nullopt here.
  if (date.size() != 10 || date[2] != '-' || date[5] != '-') return std::nullopt;
  for (int i : {0, 1, 3, 4, 6, 7, 8, 9})
    if (date[i] < '0' || date[i] > '9') return std::nullopt;
  using namespace std::chrono;
  const year_month_day ymd{year{std::stoi(date.substr(6, 4))},
                           month{static_cast<unsigned>(std::stoi(date.substr(0, 2)))},
                           day{static_cast<unsigned>(std::stoi(date.substr(3, 2)))}};
  // Digits in the right places can still name no real day: 02-30-2001 passes the tests above and
  // is turned away here.
  if (!ymd.ok()) return std::nullopt;
  // The count is whole days from 01-01-1970, so 01-02-1970 gives 1 and two dates can be compared
  // or subtracted as plain numbers.
  return sys_days(ymd).time_since_epoch().count();
}

// Today's local calendar date on the same scale as dayNumber(), so that the two can be compared.
// The date is taken from local time first; dividing the clock's seconds by a day's length would
// give the UTC day, which differs from the local one around midnight.
long today() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&t, &local);
  using namespace std::chrono;
  // std::tm counts years from 1900 and months from 0, hence the two corrections.
  const year_month_day ymd{year{local.tm_year + 1900},
                           month{static_cast<unsigned>(local.tm_mon + 1)},
                           day{static_cast<unsigned>(local.tm_mday)}};
  return sys_days(ymd).time_since_epoch().count();
}

// Reads the whole file into memory through the Dos. A file that cannot be opened gives an empty
// vector, just as an empty file does, so a caller that must tell them apart has to ask exists()
// itself, as reportCommand() does for verdict.log.
std::vector<std::string> fileLines(const Dos& dos, const char* name) {
  std::vector<std::string> out;
  if (auto in = dos.openRead(name)) {
    std::string line;
    while (in->next(line)) out.push_back(line);
  }
  return out;
}

// The local part ends at the first "@" while domainOf() starts after the last one: "a@b@c" gives
// "a" and "c". Without an "@" the local part is the whole text and the domain is empty.
std::string localPart(const std::string& a) { return a.substr(0, a.find('@')); }
std::string domainOf(const std::string& a) {
  const std::size_t at = a.rfind('@');
  return at == std::string::npos ? std::string() : a.substr(at + 1);
}

// Finds a name for the list a message came through. The fields are tried in the order written and
// the first with a value wins; the result is in lower case so that different spellings count as
// one list. It is empty when none of the three is present.
std::string listIdOf(const Header& h) {
  for (const char* f : {"list-id", "x-beenthere", "mailing-list"}) {
    std::string v = lower(headerValue(h, f));
    // "list NAME@HOST; contact NAME-owner@HOST" names the list first
    if (std::string_view(f) == "mailing-list" && v.starts_with("list ")) {
      // The text from position 5, just after "list ", up to the semicolon is kept. In "list a@b;
      // contact c" the semicolon is at 8, so 8 - 5 = 3 characters remain: "a@b". Without a
      // semicolon the rest of the value is taken.
      v = std::string(trimBlanks(v.substr(5, v.find(';') == std::string::npos
                                                  ? std::string::npos
                                                  : v.find(';') - 5)));
    }
    if (!v.empty()) return v;
  }
  return {};
}

// The n entries with the highest counts, highest first. The map hands them over in key order and
// the sort is stable, so equal counts stay in key order and the report does not change between
// runs over the same logs. Fewer than n entries come back as they are.
template <class Map>
std::vector<std::pair<std::string, int>> top(const Map& m, std::size_t n) {
  std::vector<std::pair<std::string, int>> v(m.begin(), m.end());
  std::stable_sort(v.begin(), v.end(), [](auto& a, auto& b) { return a.second > b.second; });
  if (v.size() > n) v.resize(n);
  return v;
}

}  // namespace

// Takes the shared site lock, builds the view, reads both logs into memory and then prints section
// after section from those records. Failures found in the records are part of the report and do
// not change the exit code, which is 0 once the site has been found.
int reportCommand(std::optional<int> days) {
  int lockFd = -1;  // held until the command ends
  if (!lockSiteShared(lockFd)) {
    printShown(stderr, "kelvar: another kelvar is running in this directory\n");
    return kOperatorBusy;
  }
  const SiteView view = viewSite();
  if (!inASite(view, "--report")) return kOperatorErrors;
  // The window includes today: with 1 day since is today, with 7 it is today minus 6. Without DAYS
  // the value is not used, because each filter below tests days first.
  const long since = days ? today() - (*days - 1) : 0;
  std::vector<VerdictRecord> verdicts;
  std::size_t unreadable = 0;
  for (const std::string& l : fileLines(*view.dos, kVerdictLog)) {
    auto r = parseVerdictLine(l);
    if (!r) {
      // Counted before the date filter, since a line that cannot be parsed has no date to filter
      // by. The count therefore covers the whole log even when DAYS is given.
      ++unreadable;
      continue;
    }
    const std::optional<long> d = dayNumber(r->date);
    // A record whose date cannot be read is dropped when a window was asked for, but kept in a
    // report over the whole log.
    if (days && (!d || *d < since)) continue;
    verdicts.push_back(*r);
  }
  std::vector<LearnedRecord> learned;
  for (const std::string& l : fileLines(*view.dos, kLearnedLog)) {
    auto r = parseLearnedLine(l);
    // Lines of learned.log that do not parse are passed over without being counted; the failures
    // section speaks of verdict.log alone.
    if (!r) continue;
    const std::optional<long> d = dayNumber(r->date);
    if (days && (!d || *d < since)) continue;
    learned.push_back(*r);
  }

  // The string built for the day count is a temporary that lives until the end of this whole call,
  // so its c_str() is still valid while printShown runs. Moving it into a pointer variable first
  // would leave that pointer dangling.
  printShown(stdout, "kelvar --report in %s: %zu job(s)%s", view.cwd.c_str(), verdicts.size(),
              days ? (" in the last " + std::to_string(*days) + " day(s)").c_str() : "");
  // These are the first and last records in file order, not the smallest and largest dates, so the
  // range is right as long as the log is written in date order.
  if (!verdicts.empty())
    printShown(stdout, ", %s to %s", verdicts.front().date.c_str(), verdicts.back().date.c_str());
  printShown(stdout, "\n");
  if (!view.dos->exists(kVerdictLog))
    printShown(stdout, "  (no verdict.log yet: a run writes one line per job there)\n");

  std::map<std::string, int> totals;
  for (const auto& v : verdicts) ++totals[v.verdict];
  printShown(stdout, "\nVerdicts\n");
  if (totals.empty()) printShown(stdout, "  none\n");
  for (const auto& [verdict, n] : totals) printShown(stdout, "  %-13s %6d\n", verdict.c_str(), n);

  // For each check, how many of its jobs ended in each verdict. A job on which several checks
  // fired counts under each of them, so the sums here can exceed the number of jobs.
  std::map<std::string, std::map<std::string, int>> byCheck;
  for (const auto& v : verdicts) {
    // A single "-" in the fired field stands for no check at all.
    if (v.fired == "-") continue;
    std::size_t start = 0;
    while (start <= v.fired.size()) {
      // A failed find gives npos, which std::min turns into the end of the text, so the last name
      // needs no special case. For "A,B" the first round takes "A" and moves start to 2, the
      // second takes "B" and moves start to 4, past the length 3, which ends the loop.
      const std::size_t comma = std::min(v.fired.find(',', start), v.fired.size());
      ++byCheck[v.fired.substr(start, comma - start)][v.verdict];
      start = comma + 1;
    }
  }
  printShown(stdout, "\nChecks that fired (jobs, and how they ended)\n");
  if (byCheck.empty()) printShown(stdout, "  none\n");
  for (const auto& [check, ends] : byCheck) {
    int n = 0;
    std::string how;
    for (const auto& [verdict, k] : ends) {
      n += k;
      how += (how.empty() ? "" : ", ") + std::to_string(k) + " " + verdict;
    }
    // The meaning is a string_view and need not end in a null byte, so it is printed with its
    // length through %.*s. A label without a known meaning prints no brackets.
    const std::string_view meaning = checkMeaning(check);
    printShown(stdout, "  %-28s %5d: %s%s%.*s%s\n", check.c_str(), n, how.c_str(),
                meaning.empty() ? "" : "   (", static_cast<int>(meaning.size()), meaning.data(),
                meaning.empty() ? "" : ")");
  }

  std::map<std::string, int> caught, listAddresses;
  std::map<std::string, std::string> kindOf;  // caught sender as shown -> its list kind
  // Upper-case job name to the host path of its .d file, for looking up the headers of caught
  // jobs. Both sides are put in upper case because the log and the directory may spell a name
  // differently. A name present in both folders keeps the UnknownPath file, which is entered
  // second.
  std::map<std::string, std::string> savedIn;
  for (const JobFiles& j : jobsIn(*view.dos, view.cfg(3))) savedIn[upper(j.name)] = j.d;
  for (const JobFiles& j : jobsIn(*view.dos, view.cfg(4))) savedIn[upper(j.name)] = j.d;
  for (const auto& v : verdicts) {
    if (v.verdict != "spam" && v.verdict != "questionable") continue;
    // A list's per-subscriber senders count as one.
    const std::string stable = listSenderKind(v.sender).empty() ? v.sender : stableLine(v.sender);
    // The dots tell the reader that the sender was shortened and stands for several addresses. The
    // shown text is also the key of both maps, so it must be the same in each.
    const std::string shown = stable == v.sender ? stable : stable + "...";
    ++caught[shown];
    kindOf[shown] = listSenderKind(v.sender);
    auto it = savedIn.find(upper(v.job));
    // The job may have left the two folders since the log line was written, or may have no .d file
    // there. It then still counts as a caught sender but adds nothing to the list addresses.
    if (it != savedIn.end() && !it->second.empty()) {
      const std::string id = listIdOf(readHeader(it->second));
      if (!id.empty()) ++listAddresses[id];
    }
  }
  printShown(stdout, "\nSenders most often caught (spam and questionable)\n");
  if (caught.empty()) printShown(stdout, "  none\n");
  // A sender shown here was entered in kindOf in the same round as in caught, so the lookup finds
  // an existing entry.
  for (const auto& [sender, n] : top(caught, 15)) {
    const std::string& kind = kindOf[sender];
    printShown(stdout, "  %5d  %s%s\n", n, sender.c_str(),
                kind.empty() ? "" : ("   <- a list's own address (" + kind + ")").c_str());
  }
  printShown(stdout, 
      "\nList addresses in caught mail (List-Id:, X-BeenThere:, Mailing-List: of the jobs "
      "still in SavePath and UnknownPath)\n");
  if (listAddresses.empty()) printShown(stdout, "  none\n");
  for (const auto& [id, n] : top(listAddresses, 15)) printShown(stdout, "  %5d  %s\n", n, id.c_str());

  std::map<std::string, int> fields;
  int subjects = 0;
  std::vector<std::string> listLearned;
  for (const auto& l : learned) {
    // Subjects are only counted; the rest of the loop deals with addresses. This is what makes
    // learned.size() - subjects the number of addresses further down.
    if (l.isSubject()) {
      ++subjects;
      continue;
    }
    ++fields[l.field];
    // An address is taken for a list's own either by its form or by the header field it was
    // learned from, so a list with an ordinary looking address is still found through its field.
    if (!listSenderKind(l.text).empty() || l.field.starts_with("list-") ||
        l.field == "x-beenthere" || l.field == "delivered-to" || l.field == "mailing-list")
      listLearned.push_back(l.text + " (" + l.field + ", taught by " + l.job + ")");
  }
  printShown(stdout, 
      "\nLearned (learned.log): %zu address(es) into spam.cfg, %d subject(s) into subject.log%s\n",
      learned.size() - subjects, subjects, fields.empty() ? "" : "; the addresses came from");
  // Apart from "envelope", the source names are header fields and are shown with their colon.
  for (const auto& [field, n] : top(fields, 20))
    printShown(stdout, "  %5d  %s\n", n,
                field == "envelope" ? "the envelope sender" : (field + ":").c_str());
  if (!listLearned.empty()) {
    printShown(stdout, 
        "  list addresses learned (each blocks the whole list; kelvar --release JOB takes "
        "them out):\n");
    for (const auto& s : listLearned) printShown(stdout, "    %s\n", s.c_str());
  }

  printShown(stdout, "\nFailures the records show\n");
  // Both counts come from the records inside the DAYS window, unlike unreadable, which covers the
  // whole file.
  int left = 0, unjudged = 0;
  for (const auto& v : verdicts) {
    if ((v.verdict == "spam" || v.verdict == "questionable") && v.folder == view.cfg(1)) ++left;
    if (v.verdict == "unjudged") ++unjudged;
  }
  if (left)
    printShown(stdout, "  %d caught job(s) stayed in the spool: their save failed (see the run logs)\n",
                left);
  if (unjudged) printShown(stdout, "  %d job(s) were not judged (see the run logs)\n", unjudged);
  if (unreadable) printShown(stdout, "  %zu line(s) of verdict.log are not records\n", unreadable);
  if (!left && !unjudged && !unreadable) printShown(stdout, "  none\n");
  return 0;
}

// ---- --suggest-listserv

namespace {

// One job as the suggestions see it. The addresses come from plainAddress() and are in lower case,
// as are the listserv.cfg lines they are compared with; where is the wording used in the evidence.
// A job is a list's when its headers or its sender say so.
struct SeenJob {
  std::string name, where, sender, from, listId;
  bool list = false, reply = false;
};

// Either threading header is enough. The subject is looked at only without them, for mail programs
// that leave them out; "aw:" is the German counterpart of "re:".
bool isReply(const Header& h) {
  if (!headerValue(h, "in-reply-to").empty() || !headerValue(h, "references").empty()) return true;
  std::string s = lower(headerValue(h, "subject"));
  // "[list] Re: ..." counts as a reply too
  if (s.starts_with("[")) {
    // For "[dev] re: x" the bracket closes at 4 and " re: x" is left, trimmed to "re: x". A
    // subject that opens a bracket and never closes it is tested as it stands.
    const std::size_t close = s.find(']');
    if (close != std::string::npos) s = std::string(trimBlanks(s.substr(close + 1)));
  }
  return s.starts_with("re:") || s.starts_with("aw:");
}

// A guess from the form of the local part alone: 16 characters or more, or at least three digits
// anywhere. "ann22" has two digits and is taken for a person, "ann2024" has four and is not.
bool machineMade(const std::string& sender) {
  const std::string local = localPart(sender);
  int digits = 0;
  for (char c : local) digits += c >= '0' && c <= '9';
  return local.size() >= 16 || digits >= 3;
}

// Tells whether text appended to the file would run on from its last line. A missing, unreadable
// or empty file gives false, as there is no unfinished line in it to join.
bool endsWithoutLineEnd(const SiteView& view, const char* name) {
  const std::optional<std::string> host = view.dos->resolve(name);
  if (!host) return false;
  // Opening with std::ios::ate puts the position at the end, so tellg() gives the size and the
  // last byte can be read without going through the file.
  std::ifstream in(*host, std::ios::binary | std::ios::ate);
  if (!in || in.tellg() <= 0) return false;
  in.seekg(-1, std::ios::end);
  char last = 0;
  in.get(last);
  return last != '\n' && last != '\r';
}

// Counts over all the jobs looked at, including those an existing listserv.cfg line covers and
// those of other groups. The number can therefore be larger than the message count in the same
// proposal's evidence.
int wouldPass(const std::vector<SeenJob>& jobs, const std::string& line) {
  int n = 0;
  for (const SeenJob& j : jobs) n += contains(j.sender, line);
  return n;
}

// Turns a group into text such as "3 in the spool, 1 saved". Places without a message from the
// group are left out.
std::string whereCounts(const std::vector<const SeenJob*>& js) {
  std::map<std::string, int> m;
  for (const SeenJob* j : js) ++m[j->where];
  std::string out;
  for (const auto& [w, n] : m) out += (out.empty() ? "" : ", ") + std::to_string(n) + " " + w;
  return out;
}

using JobGroups = std::map<std::string, std::vector<const SeenJob*>>;

// The lines proposed so far: each goes to standard output once, with the
// jobs it would let through and its evidence on standard error.
class Proposals {
 public:
  // Keeps a reference, so the vector must outlive this object.
  explicit Proposals(const std::vector<SeenJob>& jobs) : jobs_(jobs) {}
  void propose(const std::string& line, const std::string& evidence) {
    // The set refuses a line it already holds, so a line reached from two sections is printed
    // once, with the evidence of the first.
    if (!suggested_.insert(line).second) return;
    // Standard output gets the bare line and nothing else, because that stream is meant to be
    // appended to listserv.cfg.
    printShown(stdout, "%s\n", line.c_str());
    printShown(stderr, "  %s\n      %d job(s) would pass; %s\n", line.c_str(),
                 wouldPass(jobs_, line), evidence.c_str());
  }
  bool empty() const { return suggested_.empty(); }

 private:
  const std::vector<SeenJob>& jobs_;
  std::set<std::string> suggested_;
};

// A list server is named by the stable part of the list's envelope sender,
// and proposed when it carries a discussion or one author's announcements.
void proposeListServers(const JobGroups& lists, Proposals& out) {
  printShown(stderr, "\n# list servers\n");
  for (const auto& [line, js] : lists) {
    int replies = 0;
    std::map<std::string, int> authors;
    std::set<std::string> ids;
    for (const SeenJob* j : js) {
      replies += j->reply;
      ++authors[j->from];
      if (!j->listId.empty()) ids.insert(j->listId);
    }
    const int n = static_cast<int>(js.size());
    // Each group holds at least one job, so there is at least one author; the test for empty keeps
    // the [0] from depending on that.
    const int topAuthor = top(authors, 1).empty() ? 0 : top(authors, 1)[0].second;
    // Multiplying keeps the shares in whole numbers: at least one reply in five messages, or at
    // least three in five from one author. With 10 messages that means 2 replies, or 6 messages by
    // the same author.
    const bool discussion = replies * 5 >= n;         // a fair share of replies
    const bool announcements = topAuthor * 5 >= n * 3;  // most from one author
    std::string evidence = std::to_string(n) + " message(s) (" + whereCounts(js) + "), " +
                           std::to_string(replies) + " repl" + (replies == 1 ? "y" : "ies") + ", " +
                           std::to_string(authors.size()) + " author(s)";
    for (const std::string& id : ids) evidence += ", list " + id;
    // A group that fails is still shown on standard error with the reason, so the operator can
    // decide otherwise. The number of messages is tested first, because shares of one or two
    // messages say little.
    if (n < 3 || !(discussion || announcements)) {
      printShown(stderr, "  (not proposed) %s\n      %s: %s\n", line.c_str(), evidence.c_str(),
                   n < 3 ? "too few messages" : "no discussion and no single author: spam-overrun?");
      continue;
    }
    out.propose(line, evidence + (discussion ? "; a discussion list" : "; an announcement list"));
  }
}

// A correspondent (one exact sender we often answer) or a feed (one sender,
// always the same author) is proposed as the sender itself.  The senders
// that are neither come back grouped by their domain.
JobGroups proposeCorrespondentsAndFeeds(const JobGroups& senders, Proposals& out) {
  JobGroups domains;
  printShown(stderr, "\n# correspondents and feeds\n");
  for (const auto& [sender, js] : senders) {
    int replies = 0;
    std::set<std::string> froms;
    for (const SeenJob* j : js) {
      replies += j->reply;
      froms.insert(j->from);
    }
    const int n = static_cast<int>(js.size());
    // At least 40 percent replies. Of 3 messages, one reply gives 10 against 12 and is not enough,
    // while two give 20 and are.
    const bool correspondent = n >= 3 && replies * 10 >= n * 4;
    // A feed needs one message more than a correspondent, since the only evidence for it is that
    // From: does not vary.
    const bool feed = n >= 4 && froms.size() == 1;
    // What is neither goes on to the newsletter test. A sender proposed here stays out of the
    // domain groups, so its messages do not count towards proposing its whole domain.
    if (!correspondent && !feed) {
      domains[domainOf(sender)].push_back(js.front());
      for (std::size_t k = 1; k < js.size(); ++k) domains[domainOf(sender)].push_back(js[k]);
      continue;
    }
    out.propose(sender, std::to_string(n) + " message(s) (" + whereCounts(js) + "), " +
                            std::to_string(replies) + " repl" + (replies == 1 ? "y" : "ies") +
                            (feed ? ", all from " + *froms.begin() : std::string()));
  }
  return domains;
}

// A newsletter domain: several messages, each from another machine-made
// sender.  Risky, since anyone can send from a domain.
void proposeNewsletterDomains(const JobGroups& domains, Proposals& out) {
  printShown(stderr, "\n# newsletter domains (risky: anyone can send from a domain; review)\n");
  for (const auto& [domain, js] : domains) {
    // An empty domain would give the bare line "@", which matches any address.
    if (domain.empty() || js.size() < 3) continue;
    std::set<std::string> distinct;
    bool allMachine = true;
    for (const SeenJob* j : js) {
      distinct.insert(j->sender);
      allMachine = allMachine && machineMade(j->sender);
    }
    // Equal sizes mean that no sender occurs twice: 4 messages from 3 senders fail. One sender
    // that does not look machine-made also rules the domain out, as real people may then write
    // from it.
    if (distinct.size() != js.size() || !allMachine) continue;
    // The leading "@" ties the line to the start of the domain, so mail from a host below that
    // domain does not match it.
    out.propose("@" + domain, std::to_string(js.size()) + " message(s) (" + whereCounts(js) +
                                  "), each from another machine-made sender; RISKY");
  }
}

}  // namespace

// Collects the jobs, drops those that listserv.cfg covers already, groups the rest and hands the
// groups to the three proposers. With nothing to propose it says so on standard error, leaves
// standard output empty and still returns 0.
int suggestListservCommand() {
  int lockFd = -1;  // held until the command ends
  if (!lockSiteShared(lockFd)) {
    printShown(stderr, "kelvar: another kelvar is running in this directory\n");
    return kOperatorBusy;
  }
  const SiteView view = viewSite();
  if (!inASite(view, "--suggest-listserv")) return kOperatorErrors;
  std::vector<SeenJob> jobs;
  const std::pair<int, const char*> folders[] = {
      {1, "in the spool"}, {3, "saved"}, {4, "set aside"}};
  for (const auto& [line, where] : folders) {
    const DirectoryView* d = view.dir(line);
    // A folder that could not be resolved is passed over without a message, and the suggestions
    // then rest on the others.
    if (!d || !d->host) continue;
    for (const JobFiles& j : jobsIn(*view.dos, d->dosPath)) {
      // Without a .d file there are no headers to judge by.
      if (j.d.empty()) continue;
      const Header h = readHeader(j.d);
      SeenJob s;
      s.name = j.name;
      s.where = where;
      s.sender = envelopeSender(j);
      s.from = plainAddress(headerValue(h, "from"));
      s.listId = listIdOf(h);
      s.list = hasListHeaders(h) || !listSenderKind(s.sender).empty();
      s.reply = isReply(h);
      // An empty envelope sender, as bounces have, or one without "@" gives no usable line.
      // Dropping it here means every sender in the groups below has an "@".
      if (s.sender.find('@') != std::string::npos) jobs.push_back(std::move(s));
    }
  }
  std::vector<std::string> existing;
  std::size_t listEnd = 0;  // the line that ends listserv.cfg's list early, if any
  for (const std::string& l : fileLines(*view.dos, "listserv.cfg")) {
    if (l.size() < 2) {
      // Lines are counted from 1 and every line before this one was stored, so five entries
      // followed by a short line give 6. Zero is left to mean that the list runs to the end of the
      // file.
      listEnd = existing.size() + 1;
      break;
    }
    existing.push_back(lower(l));
  }
  // A stored line covers a sender when it occurs anywhere in the address. Both are in lower case
  // already.
  auto covered = [&](const std::string& sender) {
    for (const std::string& e : existing)
      if (contains(sender, e)) return true;
    return false;
  };
  printShown(stderr, "kelvar --suggest-listserv: %zu job(s) looked at in %s\n", jobs.size(),
               view.cwd.c_str());

  // Mail a listserv.cfg line already covers is left out; the rest is
  // grouped by list (list mail) or by sender (the rest).
  JobGroups lists, senders;
  // The groups point into jobs, so nothing may be added to that vector from here on: growing it
  // would move the elements and leave the pointers dangling.
  for (const SeenJob& j : jobs) {
    if (covered(j.sender)) continue;
    if (j.list)
      lists[stableLine(j.sender)].push_back(&j);
    else
      senders[j.sender].push_back(&j);
  }
  Proposals suggested(jobs);
  proposeListServers(lists, suggested);
  // The inner call runs first, as its result is the argument of the outer one, so the
  // correspondents appear before the newsletter domains.
  proposeNewsletterDomains(proposeCorrespondentsAndFeeds(senders, suggested), suggested);
  if (suggested.empty()) printShown(stderr, "\nnothing to propose\n");
  // What would spoil ">> listserv.cfg".
  if (!suggested.empty() && listEnd != 0)
    printShown(stderr,
                 "\nnote: listserv.cfg's list ends at line %zu (a line shorter than two "
                 "characters): lines appended after it are never read; take that line out "
                 "first\n",
                 listEnd);
  // Checked only when there are lines to append. It is independent of the note above, and both can
  // appear.
  if (!suggested.empty() && endsWithoutLineEnd(view, "listserv.cfg"))
    printShown(stderr,
                 "\nnote: listserv.cfg does not end with a line end: \">> listserv.cfg\" "
                 "would join the first line to its last entry; end that line first\n");
  return 0;
}

}  // namespace kelvar
