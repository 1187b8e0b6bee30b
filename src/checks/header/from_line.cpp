// NAME
//   from_line.cpp - From-line and special-sender stages
// SUMMARY
//   From1InvalidCharacterCheck looks at the "From " line address when the
//   envelope had no usable sender; AbuseTest lets abuse desks through;
//   FileGateListserv lets valid commands to the site's own list server and
//   file gate through; PostMasterSubjectTest lets typical delivery reports
//   from administrative senders through.
// DESCRIPTION
//   None of these stages touches SpammerCount.  A let-through job goes to
//   CleanUp and stays in the spool; a delivery report that already has
//   problems goes to FinishCompareQuestionable.
#include "checks/header/from_line.h"

#include <array>
#include <string>
#include <string_view>

#include "checks/envelope/envelope.h"
#include "checks/header/compare_section.h"
#include "run/details.h"

namespace kelvar {
namespace {

// --- the texts these stages look for ---

struct GatewayKeyword {
  std::string_view text;
  bool anywhere;  // accepted wherever it stands, else only at the first character
};

// The first keyword that occurs anywhere in the subject decides.
constexpr std::array<GatewayKeyword, 19> kGatewayKeywords = {{
    {"out of the office", true},
    {"out of office", true},
    {"autoreply", true},
    {"daily rime", false},
    {"info", false},
    {"qwk ", false},
    {"rep ", false},
    {"net ", false},
    {"net_", false},
    {"unsubscribe", false},
    {"subscribe", false},
    {"archive", false},
    {"review", false},
    {"lists", false},
    {"help", false},
    {"pointer.zip", false},
    {"file ", false},
    {"give ", false},
    {"take ", false},
}};

// A gateway command subject is short.
constexpr std::size_t kLongestGatewaySubject = 30;

constexpr std::array<std::string_view, 4> kAdminWords = {"postmaster", "daemon", "admin", "uucp"};

constexpr std::array<std::string_view, 13> kDeliveryReportPhrases = {
    "autoreply",           "delivery failed", "delivery notification", "delivery status",
    "failed mail",         "failure notice",  "mail delivery problem", "mail returned",
    "nondeliverable mail", "returned mail",   "undeliverable:",        "undelivered mail",
    "warning: could not",
};

}  // namespace

Next From1InvalidCharacterCheck(Job& job, Run& run) {
  // With a usable envelope sender, xLine4InvalidCharacterCheck has judged it.
  if (usableXLine4(job) || !run.cfg.compare()) return Next::Continue;
  run.diag("From1InvalidCharacterCheck:");
  const std::string& From1 = job.From[1];
  job.BadCharacter.clear();
  for (const char* c = kInvalidCharacters; *c; ++c) {
    if (From1.find(*c) != std::string::npos) {
      job.BadCharacter = std::string(1, *c);
      break;
    }
  }
  if (job.BadCharacter.empty()) return Next::Continue;
  job.ProblemCount += 1;
  run.diag("From1InvalidCharacterCheck:");
  const std::string text = "From1InvalidCharacterCheck: " + job.name +
                           " sender (invalid character) From1$: '" + job.BadCharacter +
                           "' From1$(from): '" + From1 + "'  xLine5$(to): '" + job.xLine5 + "'";
  run.screen(" Compare! " + text);
  run.log(compareError(job.ProblemCount) + text);
  return Next::Continue;
}

Next AbuseTest(Job& job, Run& run) {
  run.diag("AbuseTest:");
  std::string shown;
  if (contains(effectiveSender(job), "abuse"))
    shown = usableXLine4(job) ? "xLine4$(from): '" + job.xLine4 : "From1$(from): '" + job.From[1];
  else if (contains(job.From[1], "abuse"))
    shown = "From1$: '" + job.From[1];
  else
    return Next::Continue;
  // Complaints to and from abuse desks must always get through.
  run.count.Valid += 1;
  const std::string head = " Abuse! " + job.name + " sender - " + shown + "'";
  run.screen(head);
  run.log(head + "  xLine5$(to): '" + job.xLine5 + "' NewSubject$: '" + job.Subject + "'");
  return Next::CleanUp;
}

Next FileGateListserv(Job& job, Run& run) {
  run.diag("FileGateListServ:");
  job.FileGateRecipient = YesNo::No;
  job.FileGateCommand = YesNo::No;
  bool gateway = false;
  for (const std::string& address : run.site.gateway)
    if (job.xLine5 == address) gateway = true;
  if (!gateway) return Next::Continue;
  job.FileGateRecipient = YesNo::Yes;

  const std::string& Subject = job.Subject;
  for (const GatewayKeyword& keyword : kGatewayKeywords) {
    const std::size_t at = instr(Subject, keyword.text);
    if (at == 0) continue;
    if (keyword.anywhere || at == 1) job.FileGateCommand = YesNo::Yes;
    break;
  }
  // A file request names a file.
  for (std::string_view request : {std::string_view("take "), std::string_view("give ")}) {
    if (!contains(Subject, request)) continue;
    if (contains(Subject, ".")) {
      job.FileGateCommand = YesNo::Yes;
    } else {
      job.FileGateCommand = YesNo::No;
      run.log("   Invalid FileGateListServ:! missing file extension in Subject$: '" + Subject +
              "'");
    }
  }
  if (contains(Subject, "help") && Subject.size() > 4) job.FileGateCommand = YesNo::No;
  if (contains(Subject, "info") && Subject.size() > 4) job.FileGateCommand = YesNo::No;
  if (instr(Subject, "info") > 1) job.FileGateCommand = YesNo::No;
  if (Subject.size() > kLongestGatewaySubject) job.FileGateCommand = YesNo::No;
  if (contains(Subject, "listserv")) {
    job.FileGateCommand = YesNo::No;
    run.log("   Invalid FileGateListServ:! receivers name in Subject$: '" + Subject + "'");
  }
  if (contains(Subject, "information")) {
    job.FileGateCommand = YesNo::No;
    run.log("   Invalid FileGateListServ:! common spammer phase in Subject$: '" + Subject + "'");
  }

  if (job.FileGateCommand == YesNo::No) {
    job.ProblemCount += 1;
    const std::string text = "Invalid FileGateListServ:! " + job.name +
                             " Receiver(xLine5$): " + job.xLine5 + " Subject$: '" + Subject + "'";
    run.screen("   " + text);
    run.log("   Error#" + num(job.ProblemCount) + text);
    return Next::Continue;
  }
  run.both("   Valid FileGateListServ:! " + job.name + " Receiver(xLine5$): " + job.xLine5 +
           " Subject$: " + Subject);
  Details(job, run, " FileGateListServ details: ");
  run.count.FileGate += 1;
  return Next::CleanUp;
}

Next PostMasterSubjectTest(Job& job, Run& run) {
  job.AdminSender = YesNo::No;
  for (std::string_view word : kAdminWords)
    if (contains(job.xLine4, word)) job.AdminSender = YesNo::Yes;
  if (job.AdminSender == YesNo::No) return Next::Continue;

  run.log(" PostMasterSubjectTest: (and message ID test).");
  bool deliveryReport = false;
  for (std::string_view phrase : kDeliveryReportPhrases) {
    if (contains(job.Subject, phrase)) {
      deliveryReport = true;
      break;
    }
  }
  // A genuine report comes from the sender's own domain.
  MisMatchDomainMessageID(job, run);
  job.AdminSender = YesNo::No;

  if (deliveryReport) {
    if (job.ProblemCount > 0) {
      run.log("   Bounce of forged original sender.");
      return Next::Questionable;
    }
    run.log(" OK.  Typical PostMaster subject line.");
    run.count.Bounce += 1;
    Details(job, run, " Admin details: ");
    return Next::CleanUp;
  }
  job.ProblemCount += 1;
  run.log(compareError(job.ProblemCount) + "Non-typical PostMaster subject line.");
  return Next::Continue;
}

}  // namespace kelvar
