// NAME
//   learning.cpp - learning spammer addresses into spam.cfg
// SUMMARY
//   dFileSpam takes the sender-type addresses of a spam job in a fixed order
//   (CompareSpam0 to CompareSpam18); ReadSpam looks each one up in spam.cfg,
//   InvalidSender keeps local and rejected users out, AddSpamToList appends
//   what is left, and DesperateNameSearch lists the body lines that carry an
//   address in message.log.
// DESCRIPTION
//   A lookup behaves as a read of spam.cfg from its first line: the list ends
//   at the first line shorter than two characters, the administrative-name
//   test decides on the first line, and the first identical line holding an
//   "@" is the match, reported with its line number.  The lines come from the
//   cached SpamFile and are looked up in the run's index of spam.cfg
//   (config/spam_list_index.h), which takes in our own appends in place, so
//   that a spam job costs the same whatever the size of the list.
#include "verdict/learning.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <cstdint>
#include <string>
#include <string_view>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "text/word_match.h"
#include "config/spam_list_index.h"
#include "message/address.h"
#include "text/text.h"
#include "run/decisions.h"
#include "run/list_words.h"
#include "run/logs.h"

namespace kelvar {

// The accept and reject lists as the learning consults them for every spam
// job, made once for the run (and again should the lists change).
struct LearningLists {
  std::uint64_t acceptStamp = 0, rejectStamp = 0;  // of the lists the two below were made from
  // Every entry of both by number (reject.cfg's after accept.cfg's), in
  // byte order of the entries, for the equality of InvalidSender.
  const StringList* accept = nullptr;
  const StringList* reject = nullptr;
  std::vector<std::uint32_t> localOrRejected;
  const ListWords* words = nullptr;  // does a body line hold any of them?
  bool made = false;
  std::string_view entry(std::uint32_t k) const {
    return k < accept->size() ? (*accept)[k] : (*reject)[k - accept->size()];
  }
  bool isLocalOrRejected(std::string_view address) const {
    auto it = std::lower_bound(localOrRejected.begin(), localOrRejected.end(), address,
                               [&](std::uint32_t k, std::string_view a) { return entry(k) < a; });
    return it != localOrRejected.end() && entry(*it) == address;
  }
  bool anyIn(std::string_view line) const {
    return words->accept.containsAny(line) || words->reject.containsAny(line);
  }
  // For the site's learning choices: the domains of the site's own users,
  // and how many delivered jobs verdict.log shows for each envelope sender.
  std::unordered_set<std::string> ownDomains;
  std::unordered_map<std::string, int> delivered;
  bool deliveredRead = false;
};

namespace {

const LearningLists& learningLists(Run& run) {
  if (!run.learningLists) run.learningLists = std::make_shared<LearningLists>();
  LearningLists& lists = *run.learningLists;
  lists.words = &listWords(run);  // one pass over a line whatever the lists' size
  if (lists.made && lists.acceptStamp == run.AcceptList.stamp() &&
      lists.rejectStamp == run.RejectList.stamp())
    return lists;
  lists.acceptStamp = run.AcceptList.stamp();
  lists.rejectStamp = run.RejectList.stamp();
  lists.accept = &run.AcceptList;
  lists.reject = &run.RejectList;
  lists.localOrRejected.resize(run.AcceptList.size() + run.RejectList.size());
  std::iota(lists.localOrRejected.begin(), lists.localOrRejected.end(), 0u);
  std::sort(lists.localOrRejected.begin(), lists.localOrRejected.end(),
            [&](std::uint32_t a, std::uint32_t b) { return lists.entry(a) < lists.entry(b); });
  lists.ownDomains.clear();
  for (const std::string_view a : run.AcceptList)
    if (const std::size_t at = a.rfind('@'); at != std::string_view::npos && at + 1 < a.size())
      lists.ownDomains.insert(std::string(a.substr(at + 1)));
  lists.made = true;
  return lists;
}

constexpr std::array<std::string_view, 7> kAdminNames = {
    "abuse@", "admin@", "daemon@", "postmaster@", "root@", "uucp@", "webmaster@"};

// The working values of one dFileSpam call.
struct Learning {
  Job& job;
  Run& run;
  const LearningLists& lists;
  std::string Look4;
  std::string FieldLabel;
  std::string FieldName;  // for learned.log: "envelope" or the header field
  YesNo AlreadyListed = YesNo::No;
  // spam.cfg as looked at for this job: nothing but our own appends changes
  // it while one job is learned from, and after each of them it is looked
  // at again.
  const SpamListIndex* spam = nullptr;

  Learning(Job& j, Run& r) : job(j), run(r), lists(learningLists(r)) {}
  const SpamListIndex& spamList() {
    if (!spam) spam = &spamListIndex(run);
    return *spam;
  }
};

void ReadSpam(Learning& L) {
  Run& run = L.run;
  run.diag("OPEN #4: spam.cfg FOR INPUT AS #4 - ReadSpam:");
  const SpamListIndex& index = L.spamList();
  if (index.size() == 0) {
    run.diag("CLOSE #4: spam.cfg FOR INPUT AS #4 ReadSpam:");
    return;
  }
  if (index.line(0).size() < 2) {
    run.diag("CLOSE #4: spam.cfg FOR INPUT AS #4 - ReadSpam: (too short)");
    return;
  }
  // The administrative names depend on Look4 alone: the first line decides.
  // (Each of them ends in "@": a Look4 without one holds none.)
  const bool atSign = L.Look4.find('@') != std::string::npos;
  for (std::string_view admin : kAdminNames)
    if (atSign && contains(L.Look4, admin)) {
      L.AlreadyListed = YesNo::Yes;
      run.log("  " + L.FieldLabel + " *NOT* added to list: " + L.Look4);
      run.diag("CLOSE #4: spam.cfg FOR INPUT AS #4 - ReadSpam: (admin name)");
      return;
    }
  // The list ends at its first short line: an address first seen beyond it
  // is not on the list.
  const std::size_t listEnd = index.firstShort().value_or(index.size());
  const std::uint32_t hit = index.firstAddressEqual(L.Look4);
  if (hit < listEnd) {
    run.log(num(static_cast<double>(hit + 1)) + L.FieldLabel + " already on list: " + L.Look4);
    const bool usable = usableXLine4(L.job);
    if ((L.FieldLabel == "xLine4$" && usable) || (L.FieldLabel == "From1$" && !usable))
      run.count.OldSender += 1;
    L.AlreadyListed = YesNo::Yes;
    run.diag("CLOSE #4: spam.cfg FOR INPUT AS #4 - ReadSpam: (already on list)");
    return;
  }
  if (index.firstShort())
    run.diag("CLOSE #4: spam.cfg FOR INPUT AS #4 - ReadSpam: (too short)");
  else
    run.diag("CLOSE #4: spam.cfg FOR INPUT AS #4 ReadSpam:");
}

void InvalidSender(Learning& L) {
  if (!L.Look4.empty() && L.lists.isLocalOrRejected(L.Look4)) {
    L.AlreadyListed = YesNo::Yes;
    L.Look4.clear();
  }
  if (!contains(L.Look4, "@")) L.AlreadyListed = YesNo::Yes;
  if (!contains(L.Look4, ".")) L.AlreadyListed = YesNo::Yes;
}

// Fields a mailing list fills with its own addresses (and the Message-IDs
// that "reply-to: " finds inside In-Reply-To:).
bool isListField(const std::string& field) {
  return field.starts_with("list-") || field == "x-beenthere" || field == "delivered-to" ||
         field == "mailing-list" || field == "in-reply-to" || field == "references";
}

int deliveredJobsOf(Learning& L, const std::string& sender) {
  LearningLists& lists = *L.run.learningLists;
  if (!lists.deliveredRead) {
    lists.deliveredRead = true;
    if (std::unique_ptr<LineReader> in = L.run.dos->openRead(kVerdictLog)) {
      std::string line;
      while (in->next(line))
        if (auto r = parseVerdictLine(line); r && r->leftForDelivery()) ++lists.delivered[r->sender];
    }
  }
  auto it = lists.delivered.find(sender);
  return it == lists.delivered.end() ? 0 : it->second;
}

// The site's learning choices (site.cfg learn-*); all "yes" learns as always.
// Returns why an address is not learned, or nothing.
std::string siteRefuses(Learning& L) {
  const SiteConfig& site = L.run.site;
  const Job& job = L.job;
  if (!site.learnFromListMail && job.ListHeaders) return "list mail, learn-from-list-mail = no";
  if (!site.learnListHeaders) {
    if (isListField(L.FieldName)) return L.FieldName + ":, learn-list-headers = no";
    if (contains(L.Look4, "?")) return "holds \"?\", learn-list-headers = no";
    const std::size_t at = L.Look4.rfind('@');
    if (at != std::string::npos && L.lists.ownDomains.count(L.Look4.substr(at + 1)))
      return "the site's own domain, learn-list-headers = no";
  }
  if (!site.learnKnownSenders && deliveredJobsOf(L, L.Look4) >= 3)
    return "a sender of delivered mail, learn-known-senders = no";
  return {};
}

void AddSpamToList(Learning& L) {
  Run& run = L.run;
  const Job& job = L.job;
  run.diag("AddSpamToList: " + L.FieldLabel);
  if (contains(L.Look4, job.xLine5Domain)) {
    run.log(" Look4$: '" + L.Look4 + "' xLine5Domain$: '" + job.xLine5Domain + "'");
    run.log(" Compare! *NOT* adding to list " + L.FieldLabel + " '" + L.Look4 +
            "' receivers domain in senders address.");
    return;
  }
  const std::string kept = job.xLine4ShortName + "@" + job.Domain;
  if (job.xLine4 == kInvalidAddress) {
    run.log(" Compare!  Invalid e-mail address.  *NOT* adding to list: '" + kept + "'");
    return;
  }
  if (job.xLine4 == kNoAddress) {
    run.log(" Compare!  No e-mail address.  *NOT* adding to list: '" + kept + "'");
    return;
  }
  if (const std::string why = siteRefuses(L); !why.empty()) {
    run.log(" *NOT* adding to list " + L.FieldLabel + " '" + L.Look4 + "' (" + why + ")");
    return;
  }
  run.diag("OPEN #5: spam.cfg FOR APPEND AS #5");
  run.log(" adding to list " + L.FieldLabel + ": " + L.Look4);

  if (run.SpamFile.append(L.Look4)) recordLearned(run, L.Look4, L.FieldName, job.name);
  L.spam = nullptr;  // the next lookup takes the new line in
  run.diag("CLOSE #5: spam.cfg FOR APPEND AS #5");
}

void DesperateNameSearch(Learning& L) {
  Run& run = L.run;
  Job& job = L.job;
  run.log("DesperateNameSearch:");
  const std::string file = run.cfg.WorkPrefix + job.name + ".d";
  run.diag("OPEN #2: " + file + " FOR INPUT AS #2 - read *WHOLE* MESSAGE (*.D) file.");
  std::unique_ptr<LineReader> in = run.dos->openRead(file);
  std::unique_ptr<LineWriter> messageLog = openMessageLog(job, run);

  std::string line;
  long lineNumber = 0;
  while (in && in->next(line)) {
    lineNumber += 1;
    if (lineNumber <= job.MessageLineCount) continue;  // the header
    // A line without an "@" is passed over whatever the lists hold: the
    // matchers of both lists go through a line only when it has one.  (The
    // "@" stands where it stood before the line is lower-cased.)
    const std::size_t at = instr(line, "@");
    if (at == 0) continue;
    lowerInPlace(line);
    if (L.lists.anyIn(line)) continue;
    if (messageLog) messageLogLine(*messageLog, lineNumber, line);
    const long length = static_cast<long>(line.size());
    if (line.size() > 150) {
      job.ProblemCount += 1;
      run.screen(" Compare! DesperateNameSearch: " + job.name + " header LineLength problem." + num(length));
      run.log(compareError(job.ProblemCount) + "DesperateNameSearch: " + job.name +
              " header LineLength problem." + num(length));
    }
    L.FieldLabel = "BodySearch$";
    L.Look4 = LostAddress(run, line, at, "BodySearch$");
    L.AlreadyListed = YesNo::No;
    ReadSpam(L);
    InvalidSender(L);  // body addresses are reported, never added
  }
  in.reset();
  run.diag("CLOSE #2: " + file + " FOR INPUT AS #2 - read *WHOLE* MESSAGE (*.D) file.");
  closeMessageLog(run, std::move(messageLog));
}

void compareSpamLines(Learning& L, int step, const std::string& label, const std::string& value) {
  if (!L.run.paranoid()) return;  // diagnostic lines only: not made for nothing
  L.run.diag("CompareSpam" + std::to_string(step) + ":");
  L.run.diag(" comparing " + label + ": " + value);
}

}  // namespace

void dFileSpam(Job& job, Run& run) {
  run.diag("dFileSpam: compare various spam senders addresses against SPAM.CFG and add if necessary.");
  Learning L(job, run);
  const bool usable = usableXLine4(job);

  // CompareSpam0: the envelope sender.
  compareSpamLines(L, 0, "xLine4$(from)", job.xLine4);
  if (job.xLine4 == kInvalidAddress) run.log(job.xLine4ShortName + "@" + job.Domain);
  if (usable) {
    L.FieldLabel = "xLine4$";
    L.FieldName = "envelope";
    L.Look4 = job.xLine4;
    L.AlreadyListed = YesNo::No;
    ReadSpam(L);
    InvalidSender(L);
    if (L.Look4.size() > 1 && L.AlreadyListed == YesNo::No) {
      // A refusal by AddSpamToList does not make the sender less new.
      AddSpamToList(L);
      run.count.NewSender += 1;
      DesperateNameSearch(L);
    }
  }

  // CompareSpam1 to CompareSpam18: the header's sender-type addresses.
  for (int n = 1; n <= 18; ++n) {
    const std::string label = "From" + std::to_string(n) + "$";
    compareSpamLines(L, n, label, job.From[n]);
    L.FieldLabel = label;
    L.FieldName = job.FromField[n];
    L.Look4 = job.From[n];
    L.AlreadyListed = YesNo::No;
    ReadSpam(L);
    InvalidSender(L);
    if (L.Look4.size() > 1 && L.AlreadyListed == YesNo::No) {
      AddSpamToList(L);
      // Without an envelope sender the message counts through From1.
      if (n == 1 && !usable) run.count.NewSender += 1;
    }
  }

  run.diag("CompareSpam19:");
  run.diag("RETURN from dFileSpam: finished reading secondary spammer addresses - CompareSpam10:");
}

}  // namespace kelvar
