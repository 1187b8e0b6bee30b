// ReadD: where the header ends, the line count, and what reaches the logs.
#include "message/header_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/logs.h"
#include "support/line_checks.h"
#include "support/test_site.h"

namespace kelvar {
namespace {

using Lines = std::vector<std::string>;
using testing::hasLine;
using testing::TestSite;

struct Reader {
  TestSite site;
  Reader() { EXPECT_TRUE(openCumulativeLogs(site.run)); }
  Job read(const std::string& d, const std::string& name = "A1") {
    site.write("work/" + name + ".D", d);
    Job job = site.job(name);
    job.xLine4 = "s@remote.example";
    job.xLine5 = "alice@example.org";
    EXPECT_EQ(ReadD(job, site.run), Next::Continue);
    return job;
  }
};

struct EndCase {
  std::string what;
  std::string d;
  double lines;
  bool countLine;  // the header ran to the end of the file
  std::string subject;
};

const std::vector<EndCase> kEndCases = {
    {"empty file", "", 0, true, ""},
    {"three lines and the empty line", "From: a@x.org\nTo: b@y.org\nSubject: hi\n\nbody\n", 4,
     false, "hi"},
    {"CR LF line ends", "Subject: hi\r\n\r\nSubject: body\r\n", 2, false, "hi"},
    {"a lone blank ends the header", "Subject: hi\n \nSubject: no\n", 2, false, "hi"},
    {"a single character ends the header", "x\nSubject: no\n", 1, false, ""},
    {"no empty line: read to the end", "Subject: hi\nX-A: b\n", 2, true, "hi"},
    {"no line end at all", "Subject: hi", 1, true, "hi"},
    {"a Received line taken as none does not end it", "Received: by x\nSubject: hi\n\n", 3, false,
     "hi"},
    {"NUL and 8-bit bytes are characters", std::string("Subject: \0\xe9\xff\n\n", 14), 2, false,
     std::string("\0\xe9\xff", 3)},
};

TEST(ReadD, TheHeaderEndsAtTheFirstShortLine) {
  for (const EndCase& c : kEndCases) {
    SCOPED_TRACE(c.what);
    Reader r;
    Job job = r.read(c.d);
    EXPECT_EQ(job.MessageLineCount, c.lines);
    EXPECT_EQ(job.Subject, c.subject);
    const Lines log = r.site.logLines();
    EXPECT_EQ(hasLine(log, "Message Header count - MessageLineCount:" + num(c.lines)), c.countLine);
    EXPECT_EQ(r.site.run.count.Total, 1);
  }
}

TEST(ReadD, ClearsWhatAnEarlierReadLeft) {
  Reader r;
  r.site.write("work/A1.D", "");
  Job job = r.site.job("A1");
  job.From[2] = "old@x.org";
  job.To[1] = "old@x.org";
  job.Received[0] = "old";
  job.Subject = "old";
  job.SubjectLength = 3;
  job.ProblemCount = 2;
  job.SpammerCount = 1;
  job.ReceivedCount = 4;
  ReadD(job, r.site.run);
  EXPECT_EQ(job.From[2], "");
  EXPECT_EQ(job.To[1], "");
  EXPECT_EQ(job.Received[0], "");
  EXPECT_EQ(job.Subject, "");
  EXPECT_EQ(job.SubjectLength, 0);
  EXPECT_EQ(job.ProblemCount, 0);
  EXPECT_EQ(job.SpammerCount, 0);
  EXPECT_EQ(job.ReceivedCount, 0);
}

TEST(ReadD, CapitalsReachTheRecordInLowerCase) {
  Reader r;
  Job job = r.read("FROM: Bob <BOB@X.ORG>\n\n");
  EXPECT_EQ(job.From[2], "bob@x.org");
}

TEST(ReadD, TheRunLogAroundTheRecords) {
  Reader r;
  r.read("Subject: hi\n\n");
  const Lines log = r.site.logLines();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(Lines(log.end() - 2, log.end()),
            (Lines{" log message 'to:' and 'from:' addresses to analyze.log.",
                   " log incoming message to incoming.log"}));
}

TEST(ReadD, ParanoidLinesAndAnalyze2) {
  Reader r;
  r.site.setParanoid(true);
  r.read("Subject: Hi\n\nbody\n");
  r.read("X: y", "B2");
  const Lines log = r.site.logLines();
  const Lines want = {
      "OPEN #2: c:\\work\\A1.d for input as #2 - read contents of .D file.",
      "OPEN #7: analyze2.log FOR APPEND AS #7",
      "GOSUB FoundFrom - Start read *.D",
      "FoundSubject:",
      " 2 Subject$: 'hi' found.",
      "RETURN from FoundFrom:",
      "GOSUB FoundFrom - Start read *.D",
      "RETURN from FoundFrom:",
      "CLOSE #2: c:\\work\\A1.d for input as #2",
      "FinishReading: message header.",
      " log message 'to:' and 'from:' addresses to analyze.log.",
      " log incoming message to incoming.log",
      "OPEN #2: c:\\work\\B2.d for input as #2 - read contents of .D file.",
      "OPEN #7: analyze2.log FOR APPEND AS #7",
      "GOSUB FoundFrom - Start read *.D",
      "RETURN from FoundFrom:",
      "Message Header count - MessageLineCount: 1 ",
      "CLOSE #2: c:\\work\\B2.d for input as #2",
      "FinishReading: message header.",
  };
  std::size_t at = 0;
  for (const auto& w : want) {
    while (at < log.size() && log[at] != w) ++at;
    ASSERT_LT(at, log.size()) << "missing or out of order: " << w;
    ++at;
  }
  r.site.run.analyze2Log->flush();
  EXPECT_EQ(r.site.read("analyze2.log"),
            " ------------------------------- " + r.site.run.Banner +
                "\r\n message name: A1\r\n 11 *subject: hi*\r\n 0 **\r\n"
                " ------------------------------- " +
                r.site.run.Banner + "\r\n message name: B2\r\n 4 *x: y*\r\n");
}

TEST(ReadD, NoAnalyze2BelowParanoid) {
  Reader r;
  r.read("Subject: hi\n\n");
  EXPECT_FALSE(r.site.exists("analyze2.log"));
  EXPECT_FALSE(r.site.run.analyze2Log);
}

// A header line longer than 1 MiB is judged on its first 1 MiB.
TEST(ReadD, ManyHeaderLinesAndOneHugeLine) {
  Reader r;
  std::string d;
  for (int i = 0; i < 200000; ++i) d += "X-Filler-" + std::to_string(i) + ": value\n";
  Job job = r.read(d);
  EXPECT_EQ(job.MessageLineCount, 200000);
  Job big = r.read("Subject: " + std::string(20'000'000, 'z'), "B2");
  EXPECT_EQ(big.MessageLineCount, 1);
  EXPECT_EQ(big.SubjectLength, static_cast<double>(kLongestLine - std::string("Subject: ").size()));
}

}  // namespace
}  // namespace kelvar
