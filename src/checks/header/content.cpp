// NAME
//   content.cpp - subject, mailer, routing and MIME header stages
// SUMMARY
//   The header-content stages of the Compare section, in road order:
//   SpamSubjectLine (with BadSubject for every subject rule that fires),
//   SpammerXmailer, ReceivedRoutingCount, ContentTransferEncoding (the one
//   hard test: a base64 body is spam), ContentType, HeaderWarning and
//   SearchMessageBodyForSpam, the hand-over to the body scan.
#include "checks/header/content.h"

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "checks/header/body_index.h"
#include "run/logs.h"

namespace kelvar {
namespace {

constexpr std::string_view kLengthWord = "*Subject Length Exceeded*";
constexpr double kLongestSubject = 64;    // longer subjects are a problem
constexpr double kWeightedSubject = 100;  // longer ones multiply the count
constexpr std::string_view kTenBlanks = "          ";
constexpr double kForwardedReceived = 5;  // this many Received lines is forwarding

// Mailer names of known bulk mailers, searched in this order.  The site's
// own host name followed by "!" stands after "dork": mail claiming to come
// from this very host was not written here.
constexpr std::array<std::string_view, 8> kMailersBeforeHost = {
    "2.0-b55-vc_ipa",         "blastoise",     "calypso",      "communigate",
    "custom-cgi: web mailer", "currentmailer", "diffondicool", "dork"};
constexpr std::array<std::string_view, 10> kMailersAfterHost = {
    "fastmail", "fletmail", "greenrider", "mail1",       "mimie",
    "mmailer",  "mozzilla", "postlite",   "quicksender", "the bat"};

std::vector<std::string> mailerNames(const Run& run) {
  std::vector<std::string> names(kMailersBeforeHost.begin(), kMailersBeforeHost.end());
  names.push_back(run.site.host + "!");
  names.insert(names.end(), kMailersAfterHost.begin(), kMailersAfterHost.end());
  return names;
}

// One subject rule fired; `word` is what it found.
void BadSubject(Job& job, Run& run, std::string_view word) {
  job.SubjectWord = word;
  job.ProblemCount += 1;
  run.screen(" Compare! BadSubject: " + job.name + " Subject$: '" + job.SubjectWord +
             "' NewSubject$: '" + job.Subject + "'");
  if (job.SubjectWord == kLengthWord && job.SubjectLength > kLongestSubject) {
    if (job.SubjectLength > kWeightedSubject) {
      // The weight multiplies every problem counted for the job so far.
      const long weight = static_cast<long>(roundHalfEven(job.SubjectLength / 100.0));
      job.ProblemCount *= weight;
      if (weight > 2) run.log("Excessive subject length.");
    }
    run.log(compareError(job.ProblemCount) + "SpamSubjectLine: " + job.name +
            " Subject Length Exceeded:" + num(job.SubjectLength) + "' NewSubject$: '" +
            job.Subject + "'");
  } else {
    run.log(compareError(job.ProblemCount) + "SpamSubjectLine: " + job.name + " SubjectWord$: '" +
            job.SubjectWord + "' NewSubject$: '" + job.Subject + "'");
    // A list entry " ebay" would count the auction site's own member mail.
    if (job.SubjectWord == " ebay" && contains(job.Subject, "question from ebay member")) {
      job.ProblemCount -= 1;
      run.log(" eBayException reversal SubjectWord$ ' ebay'");
    }
  }
  job.SubjectWord.clear();
}

// One problem for each code of the two ranges present in `text`.
void characterRule(Job& job, Run& run, const std::string& text, std::string_view field) {
  for (unsigned char c : rangeCharactersIn(text)) {
    job.ASCIIword = std::string(1, static_cast<char>(c));
    job.ProblemCount += 1;
    run.log("    Compare! Error#" + num(job.ProblemCount) + "ASCIIword$/" + std::string(field) +
            "$ (spammer text): '" + job.ASCIIword + "' " + std::string(field) + ": '" + text + "'");
  }
}

}  // namespace

Next SpamSubjectLine(Job& job, Run& run) {
  if (run.SubjectFile.off()) return Next::Continue;  // no subject.cfg: no subject rules
  run.diag("SpamSubjectLine: (partial) subject line testing.");
  run.diag("SpamSubjectLine: start search");

  if (job.SubjectLength > kLongestSubject) BadSubject(job, run, kLengthWord);
  characterRule(job, run, job.Subject, "Subject");
  // "%20" is an encoded blank, which honest mailers write too.
  if (!contains(job.Subject, "%20") && contains(job.Subject, "%")) BadSubject(job, run, "%");
  if (contains(job.Subject, kTenBlanks)) {
    job.ProblemCount += 1;  // with BadSubject's own, this rule counts two
    BadSubject(job, run, "          (blank space counts as 2)");
  }
  // An empty recipient would be found in every subject.
  if (!job.xLine5.empty() && contains(job.Subject, job.xLine5))
    BadSubject(job, run, "full recipient address in subject line");
  if (!job.xLine5ShortName.empty() && contains(job.Subject, job.xLine5ShortName))
    BadSubject(job, run, "partial recipient address in subject line");

  const std::string& listName = run.SubjectFile.name();
  run.diag("OPEN #5: " + listName + " FOR INPUT AS #5. - spammer subject text.");
  // The words the subject contains, in list order, in one pass over it.
  if (!run.bodyScanIndex) run.bodyScanIndex = std::make_shared<BodyScanIndex>();
  const StringList& words = run.SubjectFile.lines();
  std::vector<std::size_t> hits;
  run.bodyScanIndex->subject.sync(words, run.SubjectFile.generation()).findAll(job.Subject, hits);
  for (std::size_t i : hits) BadSubject(job, run, words[i]);
  run.diag("CLOSE #5: " + listName + " FOR INPUT AS #5 - spammer subject text.");
  run.diag(" Finished testing subject against spammer text.");

  SubjectLog(job, run);
  if (job.SubjectSeen == SubjectOnLog::Yes)
    run.log(compareError(job.ProblemCount) + "SpammerSubjectLine: " + job.name +
            " OldSubject$:= NewSubject$: '" + job.Subject + "'");
  return Next::Continue;
}

Next SpammerXmailer(Job& job, Run& run) {
  run.diag("SpammerXmailer: X-Mailer name test.");
  for (const std::string& name : mailerNames(run)) {
    if (contains(job.Mailer, name)) {
      job.ProblemCount += 1;
      run.screen(" Compare! SpammerXmailer: " + job.name + " spammer X-Mailer$: " + job.Mailer);
      run.log(compareError(job.ProblemCount) + "SpammerXmailer: " + job.name +
              " spammer X-Mailer$: " + job.Mailer);
      break;
    }
  }
  characterRule(job, run, job.Mailer, "Mailer");
  return Next::Continue;
}

Next ReceivedRoutingCount(Job& job, Run& run) {
  run.diag("ReceivedRoutingCount: domain forwarding test.");
  if (job.ReceivedCount >= kForwardedReceived) {
    job.ProblemCount += 1;
    run.screen(" Compare! ReceivedRoutingCount: " + job.name +
               " ReceivedCount:" + num(job.ReceivedCount));
    run.log(compareError(job.ProblemCount) + "ReceivedRoutingCount: " + job.name +
            " ReceivedCount:" + num(job.ReceivedCount) + "(forwarding)");
  }
  return Next::Continue;
}

Next ContentTransferEncoding(Job& job, Run& run) {
  run.diag("ContentTransferEncoding: test");
  // A message whose whole body is base64 hides its text from every test.
  if (job.Encoder == "base64") {
    job.SpammerCount += 1;
    run.both(" SPAM! " + job.name + " ContentTransferEncoding: " + job.Encoder);
    return Next::Verdict;
  }
  return Next::Continue;
}

Next ContentType(Job& job, Run& run) {
  run.diag("ContentType: test");
  if (contains(job.Content, "gb2312")) {
    job.ProblemCount += 2;
    run.screen(" Compare! ContentType (counts as 2): " + job.name + " Content$: " + job.Content);
    run.log(compareError(job.ProblemCount) + "ContentType (counts as 2): " + job.name +
            " Content$: " + job.Content);
  }
  return Next::Continue;
}

Next HeaderWarning(Job& job, Run& run) {
  run.diag("HeaderWarning: test");
  if (!job.Warning.empty()) {
    job.ProblemCount += 1;
    run.screen(" Compare! Warning: " + job.name + " Warning$: " + job.Warning);
    run.log(compareError(job.ProblemCount) + "HeaderWarning: " + job.name +
            " Warning$: " + job.Warning);
  }
  return Next::Continue;
}

Next SearchMessageBodyForSpam(Job&, Run& run) {
  run.diag("SearchMessageBodyForSpam:");
  return Next::Continue;
}

}  // namespace kelvar
