// NAME
//   sender_compare.cpp - the spammer-list pass and the provider comparison
// SUMMARY
//   ReadFile6 compares the job's sender and header addresses with every entry
//   of spam.cfg (after the sender-length check); MisMatch1 holds the twelve
//   provider rows, MisMatchTest and DoneMatch.  A hit in either raises
//   SpammerCount once and sends the job to Process3.
// DESCRIPTION
//   The pass is defined entry by entry (for each entry: the length check,
//   xLine4, From1 to From18, To2), but its outcome depends only on the first
//   entry that matches any field, so it is answered from an index of the
//   list (config/spam_list_index.h) that is kept across jobs and follows
//   every change of the file.  A blank entry stops the program, but only when the pass
//   reaches it: an earlier entry that fails the job ends the pass first.
#include "checks/header/sender_compare.h"

#include <string>

#include "checks/header/spam_index.h"

namespace kelvar {
namespace {

// The longest sender address a genuine mail carries.
constexpr std::size_t kLongestSender = 80;

std::string openCloseText(const Run& run) {
  return run.SpamFile.name() + " for input as #4 - read prior spammer addresses.";
}

void closeList(Run& run) { run.diag("CLOSE #4: " + openCloseText(run)); }

// A blank line in spam.cfg would match every field; the operator must remove
// it.  The work copies and the job list go, the spool stays for the next run.
[[noreturn]] void blankLineStop(Run& run) {
  const std::string& file = run.SpamFile.name();
  run.screen("");
  run.both(" The '" + file + "' cannot have any blank lines.");
  run.both(" Remove any blank lines from the '" + file + "' and try to run this program again.");
  run.screen("");
  run.dos->del(run.cfg.WorkPrefix + "*.d");
  run.dos->del(run.cfg.WorkPrefix + "*.x");
  run.diag("CLOSE #1:");
  run.jobList.reset();
  run.dos->del(run.cfg.OrgPrefix + "x1files.txt");
  run.dos->del(run.cfg.OrgPrefix + "x2files.txt");
  fatalStop(run);
}

Next spammerHit(Job& job, Run& run, const std::string& stage, const std::string& message) {
  run.diag(stage + ":");
  run.both(message);
  job.SpammerCount += 1;
  closeList(run);
  return Next::Verdict;
}

// The sender and Message-ID line of the provider diagnostics.
std::string senderAndMessageId(const Job& job) {
  if (usableXLine4(job)) return " xLine4$: " + job.xLine4 + " MessageID$: " + job.MessageID;
  return " From1$: " + job.From[1] + " MessageID$: " + job.MessageID;
}

enum class RowResult { Undecided, Match, MisMatch };

// MisMatchTest: the provider's text must stand in both the Message-ID and
// the sender, or in neither.
RowResult MisMatchTest(Job& job, Run& run) {
  job.fPos1 = static_cast<double>(instr(job.MessageID, job.Seek4));
  job.fPos2 = static_cast<double>(instr(effectiveSender(job), job.Look4));
  if (job.fPos1 == 0 && job.fPos2 == 0) {
    job.MisMatch = kNoMisMatch;
    return RowResult::Undecided;
  }
  const bool both = job.fPos1 > 0 && job.fPos2 > 0;
  job.MisMatch = both ? std::string(kNoMisMatch) : job.Look4;
  run.diag("MisMatchTest:");
  run.diag(" Seek4$: " + job.Seek4 + " Look4$: " + job.Look4);
  run.diag(" fPos1:" + num(job.fPos1) + "fPos2:" + num(job.fPos2));
  run.diag("MisMatch compare: " + job.Look4 + (both ? "-no " : "-yes ") + job.MisMatch);
  return both ? RowResult::Match : RowResult::MisMatch;
}

Next DoneMatch(Job& job, Run& run) {
  run.diag("finish MisMatch compare: " + job.MisMatch);
  if (job.MisMatch == kNoMisMatch) return Next::Continue;
  run.diag(" MisMatch$: " + job.MisMatch);
  job.SpammerCount += 1;
  const std::string sender =
      usableXLine4(job) ? "' xLine4$(from): " + job.xLine4 : "' From1$(from): " + job.From[1];
  run.both(" Spam! " + job.name + " Message-ID MisMatch$: '" + job.MisMatch + sender +
           " MessageID$: " + job.MessageID);
  return Next::Verdict;
}

}  // namespace

Next ReadFile6(Job& job, Run& run) {
  run.diag("ReadFile6: read dFile lines to compare with prior spammers addresses.");
  run.diag(" Compare senders addresses (From?$), to previous senders of spam.");
  run.log(" Start single address compare (sender/receiver) routines.");
  run.diag("Process0: comparing lines in dFile against prior spammers list.");
  run.diag("OPEN #4: " + openCloseText(run));

  const SpamListIndex& index = spamListIndex(run);
  if (index.size() > 0) {
    // The first entry is read before anything is compared with it.
    if (index.firstBlank() == std::size_t{0}) blankLineStop(run);

    // CheckSenderAddressLength does not depend on the entry: made for the
    // first one, it decides for all.
    const std::string& sender = effectiveSender(job);
    if (run.cfg.compare() && sender.size() > kLongestSender) {
      const std::string shown = usableXLine4(job) ? "sender - xLine4$(from): '" + job.xLine4
                                                  : "sender - From1$(from): '" + job.From[1];
      return spammerHit(
          job, run, "CheckSenderAddressLength",
          " SPAM! " + job.name + " length" + num(static_cast<double>(sender.size())) + shown + "'");
    }

    const std::size_t blank = index.firstBlank().value_or(index.size());
    const auto hit = firstSpamListMatch(index, job);
    if (hit && hit->entry < blank) {
      const std::string SpamEntry(index.line(hit->entry));
      if (hit->field == SpamListHit::kFieldXLine4)
        return spammerHit(
            job, run, "SkipFrom0",
            " SPAM! " + job.name + " sender (spam.cfg) - xLine4$(from): '" + SpamEntry + "'");
      if (hit->field == SpamListHit::kFieldTo2)
        return spammerHit(job, run, "SkipTo2",
                          " SPAM! " + job.name + " recipient (spam.cfg) - To2$: '" + SpamEntry +
                              "' '" + job.To[2] + "'");
      const std::string n = std::to_string(hit->field);
      return spammerHit(
          job, run, "SkipFrom" + n,
          " SPAM! " + job.name + " sender (spam.cfg) - From" + n + "$: '" + SpamEntry + "'");
    }
    if (blank < index.size()) blankLineStop(run);
  }

  run.log(" Finished reading list (line 4), " + job.xLine4 + " not in spammers list.");
  closeList(run);
  run.diag(" Finished comparing sending address against known spammers.");
  return Next::Continue;
}

Next MisMatch1(Job& job, Run& run) {
  if (!run.cfg.compare()) return Next::Continue;
  run.diag("start MisMatch compare: " + job.MisMatch);
  run.diag(senderAndMessageId(job));

  const SiteConfig& site = run.site;
  for (int row = 1; row <= kProviderRows; ++row) {
    job.MisMatch = kNoMisMatch;
    job.fPos1 = 0;
    job.fPos2 = 0;
    const ProviderRule& rule = site.mismatch[row];
    if (!contains(job.Domain, rule.trigger)) continue;
    // The sister service carries the big provider's domain in its
    // Message-IDs; the sister's own row judges that mail.
    if (row == kSharedDomainRow && contains(job.Domain, site.mismatch[kSisterServiceRow].trigger))
      continue;
    job.Seek4 = rule.seek4;
    job.Look4 = rule.look4;
    // This provider's mailing-list service returns mail from its own host.
    if (row == kListServiceRow && contains(job.Domain, site.mismatch3ListHost)) {
      job.Seek4 = site.mismatch3ListSeek4;
      job.Look4 = site.mismatch3ListHost;
    }
    switch (MisMatchTest(job, run)) {
      case RowResult::Undecided:
        break;
      case RowResult::Match:
        return Next::Continue;  // the provider's own mail
      case RowResult::MisMatch:
        return DoneMatch(job, run);
    }
  }
  // No row decided (the label MisMatch13).
  job.MisMatch = kNoMisMatch;
  job.Seek4.clear();
  job.Look4.clear();
  return DoneMatch(job, run);
}

}  // namespace kelvar
