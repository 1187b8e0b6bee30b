// NAME
//   job_road.cpp - the road of one job
// SUMMARY
//   One row per stage, read top to bottom.  A stage that answers Continue
//   hands the job to the next row; Verdict jumps to Process3, Questionable to
//   FinishCompareQuestionable, CleanUp to CleanUp.  After CleanUp the job is
//   done.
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

// The road: label, stage, and what the stage decides.  "problem" adds to
// ProblemCount and goes on; "spam" is a definite finding (Verdict); "done"
// settles the job (CleanUp).
// clang-format off
constexpr std::array kRoad = {
    // reading the job
    Stage{"ReadX",                       ReadX,                       "D. copy missing, unreadable, or a news batch: done"},
    Stage{"ReadD",                       ReadD,                       "header read, job counted; D. copy gone: done"},
    // envelope: recipients and sender
    Stage{"InvalidSenderTest0",          InvalidSenderTest0,          "sender in the recipient's own domain: spam"},
    Stage{"ValidUserTest",               ValidUserTest,               "counts the recipients on the accept list"},
    Stage{"InvalidUserTest",             InvalidUserTest,             "a recipient on the reject list: spam"},
    Stage{"UnknownUserTest",             UnknownUserTest,             "recipients on neither list: problem, UnknownUser"},
    Stage{"xLine5InvalidCharacterCheck", xLine5InvalidCharacterCheck, "odd character in the recipient: problem"},
    Stage{"From2Test",                   From2Test,                   "no From: address: problem"},
    Stage{"ListServ",                    ListServ,                    "sender on listserv.cfg: done, kept"},
    Stage{"TooManyUserTest",             TooManyUserTest,             "more recipients than DupeCount: spam"},
    Stage{"InvalidSenderTest1",          InvalidSenderTest1,          "sender is one of our own users: spam"},
    Stage{"InvalidSenderTest2",          InvalidSenderTest2,          "sender holds the recipient's name: problem"},
    Stage{"xLine4InvalidCharacterCheck", xLine4InvalidCharacterCheck, "odd or control characters in the sender: problems"},
    // From line and special senders
    Stage{"From1InvalidCharacterCheck",  From1InvalidCharacterCheck,  "odd character in the \"From \" line sender: problem"},
    Stage{"AbuseTest",                   AbuseTest,                   "sender from an abuse desk: done, kept"},
    Stage{"FileGateListserv",            FileGateListserv,            "a command to our own gateway: done, kept"},
    Stage{"PostMasterSubjectTest",       PostMasterSubjectTest,       "delivery report: done, kept; with problems: questionable"},
    // spammer list and providers
    Stage{"ReadFile6",                   ReadFile6,                   "sender or header address on spam.cfg: spam"},
    Stage{"MisMatch1",                   MisMatch1,                   "provider sender without the provider's Message-ID: spam"},
    // first verdict
    Stage{"Process3",                    Process3,                    "spam so far: saved or deleted, done"},
    // the Compare section: cross-field and Message-ID
    Stage{"CompareSection",              CompareSection,              "opens the Compare section"},
    Stage{"MissingTo",                   MissingTo,                   "no To: address: problem"},
    Stage{"ReceiverX5Receiver2",         ReceiverX5Receiver2,         "envelope recipient not in To: (unless forwarded): problem"},
    Stage{"SenderX4Receiver2",           SenderX4Receiver2,           "sender claims to be the addressee: problem"},
    Stage{"Sender1Sender2",              Sender1Sender2,              "\"From \" line and From: disagree: problem"},
    Stage{"IncompleteMessageID",         IncompleteMessageID,         "already suspect, and no \"@\" in the Message-ID: problem"},
    Stage{"DomainMessageID",             DomainMessageID,             "(diagnostic line only)"},
    Stage{"SpammerDomainMessageID",      SpammerDomainMessageID,      "Message-ID from a spam service's domain: problem"},
    // subject, mailer, routing, MIME
    Stage{"SpamSubjectLine",             SpamSubjectLine,             "subject rules that fire: problems"},
    Stage{"SpammerXmailer",              SpammerXmailer,              "a known bulk mailer, odd mailer characters: problems"},
    Stage{"ReceivedRoutingCount",        ReceivedRoutingCount,        "many Received: lines (forwarding): problem"},
    Stage{"ContentTransferEncoding",     ContentTransferEncoding,     "a base64 body: spam"},
    Stage{"ContentType",                 ContentType,                 "a gb2312 character set: two problems"},
    Stage{"HeaderWarning",               HeaderWarning,               "a Warning: header: problem"},
    Stage{"SearchMessageBodyForSpam",    SearchMessageBodyForSpam,    "hands over to the body scan"},
    // final verdict: the body scan runs under its label, then the decision
    Stage{"BodyNameSearch",              BodyNameSearch,              "spam text in the body: problems; base64 without a file name: spam"},
    Stage{"FinishCompare",               FinishCompare,               "ProblemCountLimit reached or spam: spam; else OK or questionable"},
    // entered only by a jump (Questionable)
    Stage{"FinishCompareQuestionable",   FinishCompareQuestionable,   "problems or unknown recipients: questionable; else OK"},
    // the end of every job
    Stage{"CleanUp",                     CleanUp,                     "work copies removed: the job is done"},
};
// clang-format on

constexpr std::size_t rowOf(std::string_view label) {
  for (std::size_t i = 0; i < kRoad.size(); ++i)
    if (kRoad[i].label == label) return i;
  return kRoad.size();
}

constexpr std::size_t kProcess3 = rowOf("Process3");
constexpr std::size_t kFinishCompare = rowOf("FinishCompare");
constexpr std::size_t kQuestionable = rowOf("FinishCompareQuestionable");
constexpr std::size_t kCleanUp = rowOf("CleanUp");
static_assert(kProcess3 < kRoad.size() && kQuestionable < kRoad.size() &&
              kCleanUp + 1 == kRoad.size());

// Label trace: off as built.  When on, every stage writes "main-" + label + ":".
constexpr bool kLabelTrace = false;

}  // namespace

std::span<const Stage> jobRoad() { return kRoad; }

void runJob(Job& job, Run& run) {
  std::size_t row = 0;
  while (row < kRoad.size()) {
    const Stage& stage = kRoad[row];
    if (kLabelTrace) run.log("main-" + std::string(stage.label) + ":");
    const long problems = job.ProblemCount, spammer = job.SpammerCount;
    const Next next = stage.fn(job, run);
    // The verdict record names the stages that counted against the job; the
    // limit's own count in FinishCompare is the verdict, not a finding.
    if (job.ProblemCount > problems || (job.SpammerCount > spammer && row != kFinishCompare))
      job.Fired.push_back(stage.label);
    if (row == kCleanUp) break;
    switch (next) {
      case Next::Continue:
        ++row;
        // FinishCompare always decides; the row after it is reached by a jump only.
        if (row == kQuestionable) row = kCleanUp;
        break;
      case Next::Verdict:
        row = kProcess3;
        break;
      case Next::Questionable:
        row = kQuestionable;
        break;
      case Next::CleanUp:
        row = kCleanUp;
        break;
    }
  }
}

}  // namespace kelvar
