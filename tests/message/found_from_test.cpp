// FoundFrom: header lines in, the job's header fields out.  Every case lists
// all fields that end up filled, so a line feeding a wrong field shows.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "message/header_reader.h"
#include "support/test_site.h"

namespace kelvar {
namespace {

using Fields = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;

// Every filled field of the header part of the job, by its name.
Fields filled(const Job& job) {
  Fields f;
  for (int i = 1; i <= 18; ++i)
    if (!job.From[i].empty()) f["From" + std::to_string(i)] = job.From[i];
  for (int i = 1; i <= 5; ++i)
    if (!job.To[i].empty()) f["To" + std::to_string(i)] = job.To[i];
  for (int i : {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 11})
    if (!job.Received[i].empty()) f["Received" + std::to_string(i)] = job.Received[i];
  auto text = [&](const char* name, const std::string& v) {
    if (!v.empty()) f[name] = v;
  };
  text("Subject", job.Subject);
  text("Mailer", job.Mailer);
  text("Content", job.Content);
  text("Encoder", job.Encoder);
  text("Warning", job.Warning);
  text("MessageID", job.MessageID);
  auto count = [&](const char* name, double v) {
    if (v != 0) f[name] = std::to_string(static_cast<long>(v));
  };
  count("SubjectLength", job.SubjectLength);
  count("ReceivedCount", job.ReceivedCount);
  count("ProblemCount", job.ProblemCount);
  return f;
}

struct ExtractCase {
  std::string what;
  Lines lines;  // as in the D. file; lower-cased like the reader does
  Fields fields;
};

const std::vector<ExtractCase> kExtractCases = {
    {"the envelope From line feeds From1",
     {"From alice@Example.ORG Mon Dec 22 10:00:00 2026"},
     {{"From1", "alice@example.org"}}},
    {"From: with a display name feeds From2", {"From: Bob <bob@x.org>"}, {{"From2", "bob@x.org"}}},
    {"the first From: line wins", {"from: a@x.org", "from: b@y.org"}, {{"From2", "a@x.org"}}},
    {"Resent-From feeds From6, a second one From2",
     {"resent-from: a@x.org", "resent-from: c@d.org"},
     {{"From6", "a@x.org"}, {"From2", "c@d.org"}}},
    {"the envelope line is tried for Sender: but not for From:",
     {"from a@x.org from: b@y.org sender: c@z.org"},
     {{"From1", "a@x.org"}, {"From3", "a@x.org"}}},
    {"Return-Receipt-To feeds To5, Apparently-To To4",
     {"return-receipt-to: r@x.org", "apparently-to: p@x.org"},
     {{"To5", "r@x.org"}, {"To4", "p@x.org"}}},
    {"To: only at the start of the line",
     {" to: a@x.org", "cc: to: b@x.org", "to: c@x.org"},
     {{"To2", "c@x.org"}}},
    {"In-Reply-To carries reply-to: and feeds From4",
     {"in-reply-to: <123@x.org>"},
     {{"From4", "123@x.org"}}},
    {"a second Reply-To and a second Delivered-To feed To4",
     {"reply-to: a@x.org", "delivered-to: d@x.org", "reply-to: b@x.org"},
     {{"From4", "a@x.org"}, {"From11", "d@x.org"}, {"To4", "b@x.org"}}},
    {"a prefix without an @ fills nothing and leaves the field open",
     {"reply-to: nobody", "reply-to: a@b.org"},
     {{"From4", "a@b.org"}}},
    {"a prefix stands anywhere, after as many other fields as there may be",
     {"a: b: c: d: e: f: g: h: i: j: errors-to: e@x.org", "k: x-loop: l@x.org"},
     {{"From5", "e@x.org"}, {"From15", "l@x.org"}}},
    {"a prefix's colon must be followed by its blank",
     {"errors-to:: x-loop:  sender:x reply-to:: comments: c@x.org"},
     {{"From10", "c@x.org"}}},
    {"one line feeds one field of the chain",
     {"errors-to: x return-path: <r@x.org>"},
     {{"From5", "r@x.org"}}},
    {"every sender-side field by its header",
     {"sender: s@x.org", "errors-to: e@x.org", "return-path: <rp@x.org>", "x-beenthere: b@x.org",
      "x-mdrcpt-to: m@x.org", "comments: c@x.org", "comment: cm@x.org", "complaints-to: cp@x.org",
      "list-unsubscribe: <mailto:u@x.org>", "x-loop: l@x.org", "auto-forward: af@x.org",
      "x-sent-from: sf@x.org", "complain-to: ct@x.org", "deliver-to: dt@x.org"},
     {{"From3", "s@x.org"},
      {"From5", "e@x.org"},
      {"From7", "rp@x.org"},
      {"From8", "b@x.org"},
      {"From9", "m@x.org"},
      {"From10", "c@x.org"},
      {"From12", "cm@x.org"},
      {"From13", "cp@x.org"},
      {"From14", "u@x.org"},
      {"From15", "l@x.org"},
      {"From16", "af@x.org"},
      {"From6", "sf@x.org"},
      {"From17", "sf@x.org"},
      {"From18", "ct@x.org"},
      {"To3", "dt@x.org"}}},
    {"a Received line with a for clause fills To1 and a slot",
     {"from env@x.org", "Received: from relay (relay [10.1.2.3]) by here for <u@here.org>; Mon"},
     {{"From1", "env@x.org"},
      {"To1", "u@here.org"},
      {"Received1", "from relay (relay [10.1.2.3]) by here for <u@here.org>; mon"},
      {"ReceivedCount", "1"}}},
    {"the for clause with two blanks",
     {"from env@x.org", "received: by here for  <u@here.org>"},
     {{"From1", "env@x.org"},
      {"To1", "u@here.org"},
      {"Received1", "by here for  <u@here.org>"},
      {"ReceivedCount", "1"}}},
    {"Subject from its 10th character; bare and one-character subjects stay open",
     {"subject: ", "subject: x", "x-subject: no", "Subject: Make Money"},
     {{"Subject", "make money"}, {"SubjectLength", "10"}}},
    {"the value fields",
     {"Content-Type: text/plain", "content-transfer-encoding: 7bit", "x-warning: odd",
      "message-id: <abc@x.org>", "X-Mailer: Foo 1.0"},
     {{"Content", "text/plain"},
      {"Encoder", "7bit"},
      {"Warning", "x-warning: odd"},
      {"MessageID", "abc@x.org"},
      {"Mailer", "foo 1.0"}}},
    {"the fixed positions count from the start of the line",
     {"x-content-type: abc"},
     {{"Content", ": abc"}}},
    {"an empty Message-ID is none and a problem",
     {"message-id: <>", "message-id: <later@x.org>"},
     {{"MessageID", "none"}, {"ProblemCount", "1"}}},
    {"an empty X-Mailer value leaves the field open",
     {"x-mailer: ", "x-mailer: bar"},
     {{"Mailer", "bar"}}},
    {"a tab after the colon matches nothing",
     {"from:\tbob@x.org", "subject:\thello", "to:\ta@x.org"},
     {}},
    {"Originating-IP feeds Received11 from the 11th character",
     {"X-Originating-IP: [10.0.0.1]"},
     {{"Received11", "ing-ip: [10.0.0.1]"}, {"ReceivedCount", "1"}}},
    {"twelve Received lines fill ten slots",
     {"received: r1", "received: r2", "received: r3", "received: r4", "received: r5",
      "received: r6", "received: r7", "received: r8", "received: r9", "received: r10",
      "received: r11 (may be forged)", "received: r12"},
     {{"Received1", "r1"},
      {"Received2", "r2"},
      {"Received3", "r3"},
      {"Received4", "r4"},
      {"Received5", "r5"},
      {"Received6", "r6"},
      {"Received7", "r7"},
      {"Received8", "r8"},
      {"Received9", "r9"},
      {"Received0", "r10"},
      {"ReceivedCount", "10"}}},
    {"both forged-header marks count two",
     {"received: from unknown (may be forged) (from unknown)"},
     {{"Received1", "from unknown (may be forged) (from unknown)"},
      {"ReceivedCount", "1"},
      {"ProblemCount", "2"}}},
    {"a one-character Received value is counted but leaves the slot open",
     {"received: x", "received: second"},
     {{"Received1", "second"}, {"ReceivedCount", "2"}}},
    {"an envelope line whose address begins with @ is an invalid From1",
     {"from @x.org mon"},
     {{"From1", "invalid"}, {"ProblemCount", "1"}}},
};

TEST(FoundFrom, FillsTheFieldsEachLineFeeds) {
  for (const ExtractCase& c : kExtractCases) {
    SCOPED_TRACE(c.what);
    testing::TestSite site;
    Job job = site.job();
    clearHeaderFields(job);
    for (std::string line : c.lines) {
      lowerInPlace(line);
      FoundFrom(job, site.run, line);
    }
    EXPECT_EQ(filled(job), c.fields);
  }
}

TEST(FoundFrom, AReceivedLineBecomesNone) {
  testing::TestSite site;
  Job job = site.job();
  std::string line = "received: by here";
  FoundFrom(job, site.run, line);
  EXPECT_EQ(line, "none");
  line = "subject: hi";
  FoundFrom(job, site.run, line);
  EXPECT_EQ(line, "subject: hi");
  // An eleventh Received line is left as it is.
  for (int i = 0; i < 10; ++i) {
    line = "received: more";
    FoundFrom(job, site.run, line);
  }
  EXPECT_EQ(line, "received: more");
}

TEST(FoundFrom, HeaderProblemsWriteTheirLines) {
  testing::TestSite site;
  Job job = site.job("B7");
  for (std::string line :
       {"from @bad.org", "message-id: <>", "received: from unknown (may be forged) (from unknown)"})
    FoundFrom(job, site.run, line);
  EXPECT_EQ(job.ProblemCount, 4);
  EXPECT_EQ(
      site.logLines(),
      (Lines{"   Compare! Error# 1 FoundFrom1: B7 invalid sender(From1$): invalid",
             " Compare! Error# 2 missing MessageID$ ' 4 none'",
             "   Compare! Error# 3 MayBeForgedHeader: B7 possibly forged header (may be forged)",
             "   Compare! Error# 4 FromUnknownHeader: B7 possibly forged header (from unknown)"}));
  EXPECT_EQ(site.console.lines,
            (Lines{" Compare! FoundFrom1: B7 invalid sender(From1$): invalid",
                   " Compare! FoundReceived: B7 possibly forged header (may be forged)",
                   " Compare! B7 possibly forged header (from unknown)"}));
}

TEST(FoundFrom, DiagnosticLinesOfAnAddressAndAValue) {
  testing::TestSite site;
  site.setParanoid(true);
  Job job = site.job();
  std::string line = "from: a@x.org";
  FoundFrom(job, site.run, line);
  line = "to: b@y.org";
  FoundFrom(job, site.run, line);
  line = "subject: hi there";
  FoundFrom(job, site.run, line);
  line = "received: by relay";
  FoundFrom(job, site.run, line);
  line = "message-id: <m@x.org>";
  FoundFrom(job, site.run, line);
  EXPECT_EQ(site.logLines(), (Lines{"FoundFrom2:",
                                    "Look4From: - From2$",
                                    "GOSUB Lost: (from)",
                                    "Lost: extract email address/domain.",
                                    "RETURN from Lost: process finished",
                                    " found From2$ a@x.org",
                                    "RETURN from FoundFrom:",
                                    "FoundTo2:",
                                    "To2$",
                                    "GOSUB Lost: (to)",
                                    "Lost: extract email address/domain.",
                                    "RETURN from Lost: process finished",
                                    " found To2$ b@y.org",
                                    "RETURN from FoundFrom:",
                                    "FoundSubject:",
                                    " 8 Subject$: 'hi there' found.",
                                    "RETURN from FoundFrom:",
                                    "FoundReceived: received: ",
                                    "received:  found: ' 8 'by relay'",
                                    "RETURN from FoundFrom:",
                                    "FoundMessageID:",
                                    " found MessageID$ ' 7 m@x.org'",
                                    "RETURN from FoundFrom:"}));
}

TEST(FoundFrom, OneLineOfTwentyMegabytes) {
  testing::TestSite site;
  Job job = site.job();
  std::string line = "received: " + std::string(20'000'000, 'a') + " from x@y.org";
  FoundFrom(job, site.run, line);
  EXPECT_EQ(line, "none");
  EXPECT_EQ(job.From[1], "x@y.org");
  EXPECT_EQ(job.Received[1].size(), 20'000'000u + 13u);
}

}  // namespace
}  // namespace kelvar
