// NAME
//   job_road.cpp - the road of one job
// SUMMARY
//   One row per stage, read top to bottom.  A stage that answers Continue
//   hands the job to the next row; Verdict jumps to Process3, Questionable to
//   FinishCompare's step 3, CleanUp to CleanUp.  After CleanUp the job is done.
#include "driver/job_road.h"

#include <array>

#include "checks/envelope/envelope.h"
#include "checks/header/body_scan.h"
#include "checks/header/compare_section.h"
#include "checks/header/content.h"
#include "checks/header/from_line.h"
#include "checks/header/sender_compare.h"
#include "message/header_reader.h"
#include "message/x_file.h"
#include "verdict/verdict.h"

namespace kelvar {
namespace {

constexpr std::array kRoad = {
    // reading the job
    Stage{"ReadX", ReadX},
    Stage{"ReadD", ReadD},
    // envelope: recipients and sender
    Stage{"InvalidSenderTest0", InvalidSenderTest0},
    Stage{"ValidUserTest", ValidUserTest},
    Stage{"InvalidUserTest", InvalidUserTest},
    Stage{"UnknownUserTest", UnknownUserTest},
    Stage{"xLine5InvalidCharacterCheck", xLine5InvalidCharacterCheck},
    Stage{"From2Test", From2Test},
    Stage{"ListServ", ListServ},
    Stage{"TooManyUserTest", TooManyUserTest},
    Stage{"InvalidSenderTest1", InvalidSenderTest1},
    Stage{"InvalidSenderTest2", InvalidSenderTest2},
    Stage{"xLine4InvalidCharacterCheck", xLine4InvalidCharacterCheck},
    // From line and special senders
    Stage{"From1InvalidCharacterCheck", From1InvalidCharacterCheck},
    Stage{"AbuseTest", AbuseTest},
    Stage{"FileGateListserv", FileGateListserv},
    Stage{"PostMasterSubjectTest", PostMasterSubjectTest},
    // spammer list and providers
    Stage{"ReadFile6", ReadFile6},
    Stage{"MisMatch1", MisMatch1},
    // first verdict
    Stage{"Process3", Process3},
    // the Compare section: cross-field and Message-ID
    Stage{"CompareSection", CompareSection},
    Stage{"MissingTo", MissingTo},
    Stage{"ReceiverX5Receiver2", ReceiverX5Receiver2},
    Stage{"SenderX4Receiver2", SenderX4Receiver2},
    Stage{"Sender1Sender2", Sender1Sender2},
    Stage{"IncompleteMessageID", IncompleteMessageID},
    Stage{"DomainMessageID", DomainMessageID},
    Stage{"SpammerDomainMessageID", SpammerDomainMessageID},
    // subject, mailer, routing, MIME
    Stage{"SpamSubjectLine", SpamSubjectLine},
    Stage{"SpammerXmailer", SpammerXmailer},
    Stage{"ReceivedRoutingCount", ReceivedRoutingCount},
    Stage{"ContentTransferEncoding", ContentTransferEncoding},
    Stage{"ContentType", ContentType},
    Stage{"HeaderWarning", HeaderWarning},
    Stage{"SearchMessageBodyForSpam", SearchMessageBodyForSpam},
    // final verdict: the body scan runs under its label, then the decision
    Stage{"BodyNameSearch", BodyNameSearch},
    Stage{"FinishCompare", FinishCompare},
    // entered only by a jump (Questionable): FinishCompare from its step 3
    Stage{"FinishCompareStep3", FinishCompareQuestionable},
    // the end of every job
    Stage{"CleanUp", CleanUp},
};

constexpr std::size_t rowOf(std::string_view label) {
  for (std::size_t i = 0; i < kRoad.size(); ++i)
    if (kRoad[i].label == label) return i;
  return kRoad.size();
}

constexpr std::size_t kProcess3 = rowOf("Process3");
constexpr std::size_t kFinishCompare = rowOf("FinishCompare");
constexpr std::size_t kStep3 = rowOf("FinishCompareStep3");
constexpr std::size_t kCleanUp = rowOf("CleanUp");
static_assert(kProcess3 < kRoad.size() && kStep3 < kRoad.size() && kCleanUp + 1 == kRoad.size());

// Label trace: off as built.  When on, every stage writes "main-" + label + ":".
constexpr bool kLabelTrace = false;

}  // namespace

std::span<const Stage> jobRoad() { return kRoad; }

void runJob(Job& job, Run& run) {
  std::size_t row = 0;
  while (row < kRoad.size()) {
    const Stage& stage = kRoad[row];
    if (kLabelTrace) run.log("main-" + std::string(stage.label) + ":");
    const double problems = job.ProblemCount, spammer = job.SpammerCount;
    const Next next = stage.fn(job, run);
    // The verdict record names the stages that counted against the job; the
    // limit's own count in FinishCompare is the verdict, not a finding.
    if (job.ProblemCount > problems || (job.SpammerCount > spammer && row != kFinishCompare))
      job.Fired.push_back(stage.label);
    if (row == kCleanUp) break;
    switch (next) {
      case Next::Continue:
        ++row;
        // FinishCompare always decides; its step-3 row is reached by a jump only.
        if (row == kStep3) row = kCleanUp;
        break;
      case Next::Verdict:
        row = kProcess3;
        break;
      case Next::Questionable:
        row = kStep3;
        break;
      case Next::CleanUp:
        row = kCleanUp;
        break;
    }
  }
}

}  // namespace kelvar
