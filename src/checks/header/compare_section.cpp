// NAME
//   compare_section.cpp - cross-field and Message-ID stages
// SUMMARY
//   The first stages of the Compare section look for envelope and header
//   fields that disagree (missing To:, envelope recipient against To:, sender
//   claiming to be the addressee, "From " line against From:) and for
//   suspicious Message-IDs.  Each finding adds to ProblemCount; none ends the
//   job.  MisMatchDomainMessageID is also called by PostMasterSubjectTest.
#include "checks/header/compare_section.h"

#include <string>

#include "checks/envelope/envelope.h"

namespace kelvar {
namespace {

// The sender and Message-ID diagnostic line, in the form of the effective sender.
void senderDiag(const Job& job, Run& run) {
  if (usableXLine4(job))
    run.diag(" xLine4$: " + job.xLine4 + " MessageID$: " + job.MessageID);
  else
    run.diag(" From1$: " + job.From[1] + " MessageID$: " + job.MessageID);
}

std::string positions(const Job& job) {
  return " fPos1:" + num(job.fPos1) + "fPos2" + num(job.fPos2);
}

}  // namespace

Next CompareSection(Job&, Run&) { return Next::Continue; }

Next MissingTo(Job& job, Run& run) {
  if (!run.cfg.compare() || !job.To[2].empty()) return Next::Continue;
  job.ProblemCount += 1;
  const std::string text =
      "MissingTo: " + job.name + " 'To:' length.  To2$: '" + job.To[2] + "' No internal addressee.";
  run.screen(" Compare! " + text);
  run.log(compareError(job.ProblemCount) + text);
  return Next::Continue;
}

Next ReceiverX5Receiver2(Job& job, Run& run) {
  if (!run.cfg.compare()) return Next::Continue;
  // An empty To2 stands in any recipient: MissingTo has counted it already.
  if (contains(job.xLine5, job.To[2])) return Next::Continue;
  const std::string text = "ReceiverX5Receiver2: " + job.name +
                           " xLine5$(To:)/To2$(To:) - xLine5$(to): " + job.xLine5 +
                           " To2$: " + job.To[2];
  if (contains(job.To[2], run.site.forwarder)) {
    // Mail through the forwarding service is addressed to the forwarded name.
    const std::string exemption = "  " + run.site.forwarder + " forwarder exemption";
    run.screen(" Compare! " + text);
    run.screen(exemption);
    run.log("   Compare! " + text);
    run.log(exemption);
    return Next::Continue;
  }
  job.ProblemCount += 1;
  run.screen(" Compare! " + text);
  run.log(compareError(job.ProblemCount) + text);
  return Next::Continue;
}

Next SenderX4Receiver2(Job& job, Run& run) {
  if (job.To[2].empty() || !run.cfg.compare()) return Next::Continue;
  if (!contains(effectiveSender(job), job.To[2])) return Next::Continue;
  if (eBayException(job, run).spared()) {
    run.log(
        " eBayException: SenderX4Receiver2: sender=receiver, but this looks like a legitimate "
        "message from " +
        run.site.auctionDomain);
    return Next::Continue;
  }
  job.ProblemCount += 1;
  const std::string text =
      usableXLine4(job)
          ? "SenderX4Receiver2: " + job.name +
                " xLine4$(From:)/To2$(To:) - xLine4$(from): " + job.xLine4 + " To2$: " + job.To[2]
          : "SenderX4Receiver2: " + job.name +
                " From1$(From:)/To2$(To:) - From1$(from): " + job.From[1] + " To2$: " + job.To[2];
  run.screen(" Compare! " + text);
  run.log(compareError(job.ProblemCount) + text);
  return Next::Continue;
}

Next Sender1Sender2(Job& job, Run& run) {
  if (!run.cfg.compare()) return Next::Continue;
  if (contains(job.From[1], job.From[2])) return Next::Continue;
  job.ProblemCount += 1;
  const std::string text = "Sender1Sender2: " + job.name +
                           " From1$:/From2$: - From1$: " + job.From[1] + " From2$: " + job.From[2];
  run.screen(" Compare! " + text);
  run.log(compareError(job.ProblemCount) + text);
  return Next::Continue;
}

Next IncompleteMessageID(Job& job, Run& run) {
  // Only a job that is already suspect gets this stricter look.
  if (job.ProblemCount <= 0) return Next::Continue;
  run.diag("IncompleteMessageID: aggressive message-id @ search");
  if (job.Domain.empty()) return Next::Continue;
  senderDiag(job, run);
  job.fPos1 = 0;
  job.fPos2 = 0;
  job.MisMatch = kNoMisMatch;
  job.fPos1 = static_cast<double>(instr(job.MessageID, "@"));
  if (job.fPos1 > 0) return Next::Continue;
  run.diag(positions(job) + job.Domain);
  job.ProblemCount += 1;
  run.log(compareError(job.ProblemCount) + "IncompleteMessageID: " + job.name +
          " Message-ID0: '@' missing MessageID$: " + job.MessageID);
  return Next::Continue;
}

Next DomainMessageID(Job&, Run& run) {
  run.diag("DomainMessageID: aggressive domain messageID testing - DomainMessageID");
  return Next::Continue;
}

Next SpammerDomainMessageID(Job& job, Run& run) {
  run.diag("SpammerDomainMessageID: known spammer domains test.");
  const auto& domains = run.site.msgidDomains;
  job.BadDomain.clear();
  bool found = false;
  // Place 1, the name server of our own provider, never makes a Message-ID
  // of a genuine outside mail: it counts twice.
  if (!domains.empty() && contains(job.MessageID, domains[0])) {
    found = true;
    job.BadDomain = domains[0];
    job.ProblemCount += 1;
    run.log("   Compare! " + job.name + " Message-ID2: - BadDomain$ '" + job.BadDomain +
            "' (counts as 2) MessageID$: " + job.MessageID);
    run.log(" Compare! Error#" + num(job.ProblemCount) + "SpammerDomainMessageID:");
  } else {
    for (std::size_t place = 1; place < domains.size(); ++place) {
      if (contains(job.MessageID, domains[place])) {
        found = true;
        job.BadDomain = domains[place];
        break;
      }
    }
  }
  if (!found) return Next::Continue;
  job.ProblemCount += 1;
  const std::string text = "SpammerDomainMessageID: " + job.name + " Message-ID2: - BadDomain$: '" +
                           job.BadDomain + "' MessageID$: " + job.MessageID;
  run.screen(" Compare! " + text);
  run.log(compareError(job.ProblemCount) + text);
  return Next::Continue;
}

void MisMatchDomainMessageID(Job& job, Run& run) {
  if (job.Domain.empty()) {
    run.log("IF Domain$ = '' THEN Skip This Test.");
    return;
  }
  job.MisMatch = kNoMisMatch;
  job.fPos1 = static_cast<double>(instr(job.MessageID, job.Domain));
  job.fPos2 = static_cast<double>(instr(effectiveSender(job), job.Domain));
  senderDiag(job, run);
  run.diag(positions(job) + job.Domain);
  // Genuine mail names the sender's domain in its Message-ID.
  const bool both = job.fPos1 > 0 && job.fPos2 > 0;
  if (!both) job.MisMatch = job.Domain;
  run.diag(positions(job));
  run.diag("MisMatch compare: " + job.Domain + (both ? "-no " : "-yes ") + job.MisMatch);
  if (both) return;
  job.ProblemCount += 1;
  const std::string text = "MisMatchDomainMessageID: " + job.name + " Message-ID1: - Domain$: '" +
                           job.Domain + "' MessageID$: " + job.MessageID;
  run.screen(" Compare! " + text);
  run.log(compareError(job.ProblemCount) + text);
}

}  // namespace kelvar
