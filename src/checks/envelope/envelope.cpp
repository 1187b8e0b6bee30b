// NAME
//   envelope.cpp - the recipient and sender stages
// SUMMARY
//   Eleven stages, in the order of the road, judge a job by its envelope: the recipients against
//   the accept, reject and listserv lists, the recipient limit, the sender against the recipient
//   and the local users, and the characters of both addresses.
// DESCRIPTION
//   A definite finding raises SpammerCount and sends the job to Process3 at
//   once; a problem raises ProblemCount and the stages go on.  Mail from a
//   trusted list sender is accepted here and goes to CleanUp.
#include "checks/envelope/envelope.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "run/details.h"

namespace kelvar {

const char kInvalidCharacters[28] = "~!#$%^&*()+={}[]:;\"?'<>,/\\|";

namespace {

// How many recipient slots the record really holds: the count and both arrays
// normally agree, but a short array must never be read past its end.
std::size_t receiverSlots(const Job& job) {
  std::size_t n = job.TotalReceivers > 0 ? static_cast<std::size_t>(job.TotalReceivers) : 0;
  return std::min(n, job.ReceiverName.size());
}

void blankUnmatched(Job& job, std::size_t i) {
  if (i < job.UnmatchedName.size()) job.UnmatchedName[i].clear();
}

void appendListed(std::string& names, std::string_view entry) {
  if (!names.empty()) names += ", ";
  names += entry;
}

// The first character of the invalid-character list that occurs in `text`:
// list order decides, not the position in the address.
bool findInvalidCharacter(std::string_view text, std::string& found) {
  for (const char* c = kInvalidCharacters; *c; ++c) {
    if (text.find(*c) != std::string_view::npos) {
      found.assign(1, *c);
      return true;
    }
  }
  return false;
}

// Pairs (list entry, recipient) that are equal, taken entry by entry in list
// order and within an entry in recipient order.  The recipients are indexed
// first, so the list is walked once however many recipients the job has.
template <typename OnMatch>
void matchRecipients(const Job& job, const StringList& list, OnMatch onMatch) {
  const std::size_t n = receiverSlots(job);
  if (n == 0) return;
  std::unordered_map<std::string_view, std::vector<std::size_t>> where;
  for (std::size_t i = 0; i < n; ++i) where[job.ReceiverName[i]].push_back(i);
  for (const std::string_view entry : list) {
    auto hit = where.find(entry);
    if (hit == where.end()) continue;
    for (std::size_t i : hit->second) onMatch(entry, i);
  }
}

void sparedLine(Run& run, std::string_view stage) {
  run.log(" eBayException: " + std::string(stage) +
          ": sender=receiver, but this looks like a legitimate message from " +
          run.site.auctionDomain);
}

}  // namespace

EbayAnswer eBayException(Job& job, Run& run) {
  EbayAnswer answer;
  answer.subject = contains(job.Subject, "question for seller -- item");
  run.diag(" eBayException: test1-subject: " + std::string(answer.subject ? "yes" : "no") + " " +
           job.Subject);
  answer.subject = answer.subject || contains(job.Subject, "question from ebay member");
  run.diag(" eBayException: test1-subject: " + std::string(answer.subject ? "yes" : "no") + " " +
           job.Subject);
  answer.messageId = contains(job.MessageID, run.site.auctionDomain);
  run.diag(" eBayException: test2-message-id: " + std::string(answer.messageId ? "yes" : "no") +
           " " + job.MessageID);
  return answer;
}

// A sender in the recipient's own domain is forged.
Next InvalidSenderTest0(Job& job, Run& run) {
  run.diag("InvalidSenderTest0: look for receivers domain in senders address.");
  // A recipient without a domain gives nothing to compare with.
  if (job.xLine5Domain.empty() || !contains(job.xLine4, "@" + job.xLine5Domain))
    return Next::Continue;
  if (eBayException(job, run).spared()) {
    sparedLine(run, "InvalidSenderTest0");
    return Next::Continue;
  }
  job.SpammerCount += 1;
  run.both(" SPAM! " + job.name + " sender domain=receiver domain - xLine4$(from): '" + job.xLine4 +
           "' receivers domain used as senders domain.");
  return Next::Verdict;
}

// Recipients that are local users.
Next ValidUserTest(Job& job, Run& run) {
  run.diag("ValidUserTest: Count valid Receivers names.");
  run.diag(" Compare recipient (xLine5$), to addresses in accept list");
  job.ValidReceivers = 0;
  job.ValidNames.clear();
  matchRecipients(job, run.AcceptList, [&](std::string_view entry, std::size_t i) {
    job.ValidReceivers += 1;
    job.ValidNames.append(entry).append(" ");
    blankUnmatched(job, i);
  });
  if (job.ValidReceivers > 0) run.diag(" passed - ValidUserTest: found valid user name(s)");
  return Next::Continue;
}

// A recipient on the reject list is spam.
Next InvalidUserTest(Job& job, Run& run) {
  run.diag("InvalidUserTest: Count invalid Receivers names.");
  run.diag(" Compare recipient (xLine5$), to addresses in reject list");
  job.InvalidReceivers = 0;
  job.InvalidNames.clear();
  bool matched = false;
  matchRecipients(job, run.RejectList, [&](std::string_view entry, std::size_t i) {
    matched = true;
    job.SpammerCount += 1;
    job.InvalidReceivers += 1;
    appendListed(job.InvalidNames, entry);
    blankUnmatched(job, i);
  });
  if (!matched) {
    run.diag(" passed - InvalidUserTest: *NO* invalid Receivers name(s) found.");
    return Next::Continue;
  }
  run.diag(" failed - InvalidUserTest: found invalid Receivers name(s).");
  run.both(" SPAM! " + job.name + " RejectAddress - xLine5$(to): '" + job.InvalidNames + "'");
  return Next::Verdict;
}

// Recipients on neither list make the job questionable (one problem).
Next UnknownUserTest(Job& job, Run& run) {
  run.diag("UnknownUserTest: Count unknown Receivers names.");
  job.UnknownReceivers = job.TotalReceivers - job.ValidReceivers - job.InvalidReceivers;
  if (!(job.UnknownReceivers > 0)) return Next::Continue;
  job.ProblemCount += 1;
  job.UnknownUser = YesNo::Yes;
  const std::size_t n = std::min(receiverSlots(job), job.UnmatchedName.size());
  for (std::size_t i = 0; i < n; ++i)
    if (!job.UnmatchedName[i].empty()) appendListed(job.UnknownNames, job.UnmatchedName[i]);
  run.screen(" UnknownUser! " + job.name + "' xLine5$(to): '" + job.UnknownNames + "'");
  run.log(" There are" + num(job.UnknownReceivers) +
          "more users than there are ValidUsers and InvalidUsers.");
  run.log(" UnknownUser! Error#" + num(job.ProblemCount) + job.name + "' xLine5$(to): '" +
          job.UnknownNames + "'");
  return Next::Continue;
}

// Characters that no genuine recipient address holds.
Next xLine5InvalidCharacterCheck(Job& job, Run& run) {
  if (!run.cfg.compare()) return Next::Continue;
  if (!findInvalidCharacter(job.xLine5, job.BadCharacter)) return Next::Continue;
  job.ProblemCount += 1;
  run.diag("xLine5InvalidCharacterCheck:");
  run.screen(" Compare! xLine5InvalidCharacterCheck: " + job.name +
             " receiver (invalid character) xLine5$: '" + job.BadCharacter + "' xLine5$(from): '" +
             job.xLine5 + "'");
  const std::string sender =
      usableXLine4(job) ? "' xLine4$(from): '" + job.xLine4 : "' From1$(from): '" + job.From[1];
  run.log(compareError(job.ProblemCount) + "xLine5InvalidCharacterCheck: " + job.name +
          " receiver (invalid character) xLine5$: '" + job.BadCharacter + sender +
          "'  xLine5$(to): '" + job.xLine5 + "'");
  return Next::Continue;
}

// A message without a From header address.
Next From2Test(Job& job, Run& run) {
  if (!run.cfg.compare()) return Next::Continue;
  run.diag("From2Test: Length of 'From2$'");
  if (!job.From[2].empty()) {
    run.diag(" passed - From2Test: Length of 'From2$'" +
             num(static_cast<double>(job.From[2].size())));
    return Next::Continue;
  }
  job.ProblemCount += 1;
  run.screen(" Compare! From2Test: " + job.name + " Missing From2$:  No internal sender.");
  run.log(compareError(job.ProblemCount) + "From2Test: " + job.name +
          " Missing From2$:  No internal sender.");
  return Next::Continue;
}

// Mail from a trusted list sender is accepted as it is.
Next ListServ(Job& job, Run& run) {
  run.diag("ListServTest: is incoming message from a pre-allowed user/ListServ?");
  const std::string& sender = effectiveSender(job);
  for (const std::string_view entry : run.ListServList) {
    if (!contains(sender, entry)) continue;
    run.count.ListServ += 1;
    const std::string who = usableXLine4(job) ? " sender (listserv.cfg) - xLine4$: '" + job.xLine4
                                              : " sender (listserv.cfg) - From1$: '" + job.From[1];
    run.screen(" ListServ! " + job.name + who + "'");
    run.log(" ListServ! " + job.name + who + "'  xLine5$(to): '" + job.xLine5 + "' NewSubject$: '" +
            job.Subject + "'");
    Details(job, run, " ListServ details: ");
    return Next::CleanUp;
  }
  run.diag(" ListServTest: not a ListServ message.");
  return Next::Continue;
}

// More recipients than the configured limit is bulk mail.
Next TooManyUserTest(Job& job, Run& run) {
  run.diag("TooManyUserTest: compare # receivers vs limit.");
  if (job.TotalReceivers > run.cfg.DupeCount) {
    job.SpammerCount += 1;
    run.screen(" SPAM! " + job.name + " receiver(s) (exceeded user count) - xLine5$(to): '" +
               job.ReceiverText + "'");
    run.log(" SPAM! " + job.name +
            " receiver(s) (exceeded user count) - xLine5$(to): Message addressed to:" +
            num(job.TotalReceivers) + "people." + num(run.cfg.DupeCount) + "allowed." +
            job.ReceiverText);
    job.UnknownUser = YesNo::No;
    return Next::Verdict;
  }
  run.diag(" Finished TooManyUserTest count. DupeCount limit:" + num(run.cfg.DupeCount) +
           "total receivers:" + num(job.TotalReceivers) + "'");
  return Next::Continue;
}

// A sender that is one of our own users is forged.
Next InvalidSenderTest1(Job& job, Run& run) {
  run.diag("InvalidSenderTest1: look for complete receivers address in senders address.");
  for (const std::string_view entry : run.AcceptList) {
    if (!contains(job.xLine4, entry)) continue;
    if (eBayException(job, run).spared()) {
      sparedLine(run, "InvalidSenderTest1");
      return Next::Continue;
    }
    job.SpammerCount += 1;
    job.InvalidReceivers += 1;
    appendListed(job.InvalidNames, entry);
    run.both(" SPAM! " + job.name + " sender=receiver - xLine5$(to): '" + job.InvalidNames +
             "' receivers address used as senders address");
    // From here on the verdict, learning and bounces take From1 as the sender.
    job.xLine4 = kInvalidAddress;
    return Next::Verdict;
  }
  return Next::Continue;
}

// A sender that holds the recipient's local name.
Next InvalidSenderTest2(Job& job, Run& run) {
  run.diag("InvalidSenderTest2: look for partial receivers address in senders address.");
  if (!contains(job.xLine4, job.xLine5ShortName)) return Next::Continue;
  if (eBayException(job, run).spared()) {
    sparedLine(run, "InvalidSenderTest2");
    return Next::Continue;
  }
  job.ProblemCount += 1;
  run.screen(" Compare! SenderTest: " + job.name + " Partial receiver name in sender name. '" +
             job.xLine5ShortName + "'");
  run.log(" Compare! Error#" + num(job.ProblemCount) + "Partial receiver name in sender name. ");
  run.log(compareError(job.ProblemCount) + "SenderTest: " + job.name +
          " Partial receiver name in sender name. '" + job.xLine5ShortName + "'");
  return Next::Continue;
}

// Invalid, control and high characters in the sender.
Next xLine4InvalidCharacterCheck(Job& job, Run& run) {
  if (!usableXLine4(job)) return Next::Continue;
  run.diag("xLine4InvalidCharacterCheck:");
  if (!run.cfg.compare()) return Next::Continue;
  if (findInvalidCharacter(job.xLine4, job.BadCharacter)) {
    job.ProblemCount += 1;
    const std::string rest = " sender (invalid character) xLine4$: '" + job.BadCharacter +
                             "' xLine4$(from): '" + job.xLine4 + "'  xLine5$(to): '" + job.xLine5 +
                             "'";
    run.screen(" Compare! xLine4InvalidCharacterCheck: " + job.name + rest);
    run.log(compareError(job.ProblemCount) + "xLine4InvalidCharacterCheck: " + job.name + rest);
  }
  // Every distinct control or high character counts once.
  for (unsigned char c : rangeCharactersIn(job.xLine4)) {
    job.ASCIIword.assign(1, static_cast<char>(c));
    job.ProblemCount += 1;
    run.log("    Compare! Error#" + num(job.ProblemCount) + "ASCIIword$/xLine4$ (spammer text): '" +
            job.ASCIIword + "' Sender: '" + job.xLine4 + "'");
  }
  return Next::Continue;
}

}  // namespace kelvar
