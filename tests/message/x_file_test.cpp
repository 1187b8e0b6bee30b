// ReadX: the D. work copy test, the X. file's slots and both layouts, the
// sender and recipient lines taken apart, news jobs, and odd X. files.
#include "message/x_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/job_loop.h"
#include "support/line_checks.h"
#include "support/test_site.h"

namespace kelvar {
namespace {

using Lines = std::vector<std::string>;
using testing::expectInOrder;
using testing::hasLine;
using testing::TestSite;

std::string crlf(const Lines& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

struct XCase {
  std::string what;
  Lines x;  // the X. file
  Next next;
  std::string format, xLine4, domain, shortName4, xLine5, shortName5, domain5, receiverText;
  double receivers;
  double problems;
  Lines log;  // in this order in the run log, after " Start reading new message: A1"
};

const std::vector<XCase> kXCases = {
    {"standard layout",
     {"U uucp remote", "F D.remoteA1234", "I D.remoteA1234", "R Sender@Remote.Example",
      "C rmail alice@example.org Bob@example.org"},
     Next::Continue,
     "uunet",
     "sender@remote.example",
     "remote.example",
     "sender",
     "alice@example.org",
     "alice",
     "example.org",
     "alice@example.org bob@example.org",
     2,
     0,
     {"UUCP format used: 'uunet'"}},
    {"no R line: slot 4 is the rmail line",
     {"U uucp remote", "F D.remoteA1234", "I D.remoteA1234",
      "C rmail alice@example.org bob@example.org"},
     Next::Continue,
     "uunet",
     "none",
     "",
     "",
     "alice@example.org",
     "alice",
     "example.org",
     "alice@example.org bob@example.org",
     2,
     0,
     {"UUCP format used: 'uunet'",
      " No xLine4$ (sender address).  xLine4$ is receiver address. none"}},
    {"sursum layout: the # line is set aside",
     {"# sursum job", "U uucp node1", "Z", "F D.node1A1234", "I D.node1A1234",
      "C rmail alice@example.org"},
     Next::Continue,
     "sursum",
     "none",
     "",
     "",
     "alice@example.org",
     "alice",
     "example.org",
     "alice@example.org",
     1,
     0,
     {"UUCP format used: 'sursum'", " No sender address on xLine4$."}},
    {"sender in angle brackets",
     {"U uucp remote", "F D.x", "I D.x", "R <s@remote.example>", "C rmail alice@example.org"},
     Next::Continue,
     "uunet",
     "invalid",
     "",
     "",
     "alice@example.org",
     "alice",
     "example.org",
     "alice@example.org",
     1,
     1,
     {"   Compare! Error# 1 InvalidSender2: A1 invalid sender(xLine4$): r <s@remote.example>",
      " No valid sender address on line 4.  Invalid characters. (xLine4$) r <s@remote.example>"}},
    {"sender without a dot",
     {"U uucp remote", "F D.x", "I D.x", "R s@localhost", "C rmail alice@example.org"},
     Next::Continue,
     "uunet",
     "invalid",
     "",
     "",
     "alice@example.org",
     "alice",
     "example.org",
     "alice@example.org",
     1,
     1,
     {"   Compare! Error# 1 InvalidSender2: A1 invalid sender(xLine4$): r s@localhost",
      " No valid sender address on line 4.  Missing '.' (xLine4$) r s@localhost"}},
    {"sender without an @",
     {"U uucp remote", "F D.x", "I D.x", "R uucp", "C rmail alice@example.org"},
     Next::Continue,
     "uunet",
     "invalid",
     "",
     "",
     "alice@example.org",
     "alice",
     "example.org",
     "alice@example.org",
     1,
     1,
     {"   Compare! Error# 1 InvalidSender2: A1 invalid sender(xLine4$): r uucp",
      " No valid sender address on line 4.  Missing '@' (xLine4$) r uucp"}},
    {"a sender line of two characters",
     {"U uucp remote", "F D.x", "I D.x", "R ", "C rmail alice@example.org"},
     Next::Continue,
     "uunet",
     "none",
     "",
     "",
     "alice@example.org",
     "alice",
     "example.org",
     "alice@example.org",
     1,
     0,
     {" No sender address on xLine4$."}},
    {"a recipient line without rmail",
     {"U uucp remote", "F D.x", "I D.x", "R s@remote.example", "C uux something"},
     Next::Continue,
     "uunet",
     "s@remote.example",
     "remote.example",
     "s",
     "c uux something",
     "",
     "",
     "",
     0,
     0,
     {" No sender address on xLine5$."}},
    {"a purely local recipient",
     {"U uucp remote", "F D.x", "I D.x", "R s@remote.example", "C rmail alice bob"},
     Next::Continue,
     "uunet",
     "s@remote.example",
     "remote.example",
     "s",
     "alice",
     "alice",
     "",
     "alice bob",
     2,
     0,
     {}},
    {"an empty X. file",
     {},
     Next::Continue,
     "uunet",
     "none",
     "",
     "",
     "",
     "",
     "",
     "",
     0,
     0,
     {" No sender address on xLine4$.", " No sender address on xLine5$."}},
    {"lines after the ninth are ignored",
     {"U uucp remote", "F D.x", "I D.x", "R s@remote.example", "C rmail alice@example.org", "6",
      "7", "8", "9", "U news", "C rmail bob@example.org"},
     Next::Continue,
     "uunet",
     "s@remote.example",
     "remote.example",
     "s",
     "alice@example.org",
     "alice",
     "example.org",
     "alice@example.org",
     1,
     0,
     {}},
    {"a news job ends here",
     {"U news remote", "F D.x", "I D.x", "R s@remote.example", "C rnews"},
     Next::CleanUp,
     "uunet",
     "",
     "",
     "",
     "",
     "",
     "",
     "",
     0,
     0,
     {" NewsGroup! A1 is a newsgroup, therefore, this will not be processed."}},
};

// X. files exactly as a Taylor UUCP site stores them after an exchange
// (uux on the sending site, uucico into the receiving spool).  Their own
// one-letter lines (B, M, Q, N, Z) do not shift the sender and recipient
// lines, a missing R line leaves the sender "none", and a quoted file's R
// and C lines are decoded.
const std::vector<XCase> kTaylorCases = {
    {"uux -b: a B line before U",
     {"B", "U root sitea", "F D.siteaN0001", "I D.siteaN0001", "R alice@sitea.example",
      "C rmail bob@siteb.example"},
     Next::Continue,
     "uunet",
     "alice@sitea.example",
     "sitea.example",
     "alice",
     "bob@siteb.example",
     "bob",
     "siteb.example",
     "bob@siteb.example",
     1,
     0,
     {"UUCP format used: 'uunet'"}},
    {"uux -s: an M line before U",
     {"M /tmp/tx/stat", "U root sitea", "F D.siteaN0003", "I D.siteaN0003", "R alice@sitea.example",
      "C rmail bob@siteb.example carol@siteb.example"},
     Next::Continue,
     "uunet",
     "alice@sitea.example",
     "sitea.example",
     "alice",
     "bob@siteb.example",
     "bob",
     "siteb.example",
     "bob@siteb.example carol@siteb.example",
     2,
     0,
     {}},
    {"a requestor with blanks: Q first, the R line decoded, N and Z after C",
     {"Q", "U root sitea", "F D.siteaN0002", "I D.siteaN0002",
      "R Alice\\040Example\\040<alice@sitea.example>", "C rmail bob@siteb.example", "N", "Z"},
     Next::Continue,
     "uunet",
     "invalid",
     "",
     "",
     "bob@siteb.example",
     "bob",
     "siteb.example",
     "bob@siteb.example",
     1,
     1,
     {"   Compare! Error# 1 InvalidSender2: A1 invalid sender(xLine4$): r alice example "
      "<alice@sitea.example>",
      " No valid sender address on line 4.  Invalid characters. (xLine4$) r alice example "
      "<alice@sitea.example>"}},
    {"Q, B and M together, and a quoted C line",
     {"Q", "B", "M /tmp/tx/stat", "U root sitea", "F D.siteaN0005", "I D.siteaN0005",
      "R \\101lice@sitea.example", "C rmail\\040bob"},
     Next::Continue,
     "uunet",
     "alice@sitea.example",
     "sitea.example",
     "alice",
     "bob",
     "bob",
     "",
     "bob",
     1,
     0,
     {}},
    {"no R line and a local recipient",
     {"U root sitea", "F D.siteaN0007", "I D.siteaN0007", "C rmail bob"},
     Next::Continue,
     "uunet",
     "none",
     "",
     "",
     "bob",
     "bob",
     "",
     "bob",
     1,
     0,
     {" No sender address on xLine4$."}},
    {"no R line and a bang path, kept as written",
     {"U root sitea", "F D.siteaN0003", "I D.siteaN0003", "C rmail othersite!bob"},
     Next::Continue,
     "uunet",
     "none",
     "",
     "",
     "othersite!bob",
     "othersite!bob",
     "",
     "othersite!bob",
     1,
     0,
     {" No sender address on xLine4$."}},
    {"no R line behind a B line, read as before",
     {"B", "U root sitea", "F D.siteaN0005", "I D.siteaN0005", "C rmail bob@siteb.example carol"},
     Next::Continue,
     "uunet",
     "none",
     "",
     "",
     "bob@siteb.example",
     "bob",
     "siteb.example",
     "bob@siteb.example carol",
     2,
     0,
     {" No sender address on xLine4$."}},
    {"R MAILER-DAEMON, read as before",
     {"U root sitea", "F D.siteaN0003", "I D.siteaN0003", "R MAILER-DAEMON",
      "C rmail bob@siteb.example"},
     Next::Continue,
     "uunet",
     "invalid",
     "",
     "",
     "bob@siteb.example",
     "bob",
     "siteb.example",
     "bob@siteb.example",
     1,
     1,
     {" No valid sender address on line 4.  Missing '@' (xLine4$) r mailer-daemon"}},
    {"uux -z: a trailing Z, read as before",
     {"U root sitea", "F D.siteaN0009", "I D.siteaN0009", "R alice@sitea.example",
      "C rmail bob@siteb.example", "Z"},
     Next::Continue,
     "uunet",
     "alice@sitea.example",
     "sitea.example",
     "alice",
     "bob@siteb.example",
     "bob",
     "siteb.example",
     "bob@siteb.example",
     1,
     0,
     {}},
    {"a short file: R and C found by their letter",
     {"U uucp remote", "R s@remote.example", "C rmail a@b.org"},
     Next::Continue,
     "uunet",
     "s@remote.example",
     "remote.example",
     "s",
     "a@b.org",
     "a",
     "b.org",
     "a@b.org",
     1,
     0,
     {}},
};

void expectReading(const XCase& c) {
  TestSite site;
  site.write("work/A1.X", crlf(c.x));
  site.write("work/A1.D", "Subject: hi\n\nbody\n");
  Job job = site.job("A1");
  EXPECT_EQ(ReadX(job, site.run), c.next);
  EXPECT_EQ(job.UucpFormat, c.format);
  EXPECT_EQ(job.xLine4, c.xLine4);
  EXPECT_EQ(job.Domain, c.domain);
  EXPECT_EQ(job.xLine4ShortName, c.shortName4);
  EXPECT_EQ(job.xLine5, c.xLine5);
  EXPECT_EQ(job.xLine5ShortName, c.shortName5);
  EXPECT_EQ(job.xLine5Domain, c.domain5);
  EXPECT_EQ(job.ReceiverText, c.receiverText);
  EXPECT_EQ(job.TotalReceivers, c.receivers);
  EXPECT_EQ(job.ReceiverName.size(), static_cast<std::size_t>(c.receivers));
  EXPECT_EQ(job.ProblemCount, c.problems);
  EXPECT_EQ(job.SubjectSeen, SubjectOnLog::Missing);
  Lines want = {" ---------- 12-22-2026 14:05:09 ------------------------------",
                " c:\\work\\A1.d exists.", " Start reading new message: A1"};
  want.insert(want.end(), c.log.begin(), c.log.end());
  expectInOrder(site.logLines(), want);
}

TEST(ReadX, TaylorFilesReadByTheirLetters) {
  for (const XCase& c : kTaylorCases) {
    SCOPED_TRACE(c.what);
    expectReading(c);
  }
}

TEST(ReadX, NoRLineNeverMakesTheRecipientAnInvalidSender) {
  TestSite site;
  site.write("work/A1.X",
             crlf({"U root sitea", "F D.siteaN0007", "I D.siteaN0007", "C rmail bob"}));
  site.write("work/A1.D", "");
  Job job = site.job("A1");
  ReadX(job, site.run);
  for (const auto& l : site.logLines()) EXPECT_EQ(l.find("InvalidSender2"), std::string::npos) << l;
  for (const auto& l : site.console.lines) EXPECT_EQ(l.find("Compare!"), std::string::npos) << l;
}

// News is known by its command: rnews is news, rmail is mail whatever the U
// line says; only another command leaves it to "news" in the first line.
TEST(ReadX, NewsIsKnownByItsCommand) {
  struct NewsCase {
    std::string what;
    Lines x;
    bool news;
  };
  const std::vector<NewsCase> cases = {
      {"an rnews batch queued by root",
       {"U root kelsite", "F D.kelsiteN0004", "I D.kelsiteN0004", "C rnews"},
       true},
      {"mail queued by a user named news",
       {"U news kelsite", "F D.kelsiteN0008", "I D.kelsiteN0008", "R news@kelsite.example",
        "C rmail bob@siteb.example"},
       false},
      {"mail from a neighbour whose name holds news",
       {"U root thenewshost", "F D.thenewsN0001", "I D.thenewsN0001", "R carol@example.net",
        "C rmail bob@siteb.example"},
       false},
      {"the DOS package's news job",
       {"U news remote", "F D.x", "I D.x", "R s@remote.example", "C rnews"},
       true},
      {"another command: news in the first line",
       {"U news remote", "F D.x", "I D.x", "C uux something"},
       true},
      {"another command, no news in the first line",
       {"U uucp remote", "F D.x", "I D.x", "C uux something"},
       false},
  };
  for (const NewsCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestSite site;
    site.write("work/A1.X", crlf(c.x));
    site.write("work/A1.D", "");
    Job job = site.job("A1");
    EXPECT_EQ(ReadX(job, site.run), c.news ? Next::CleanUp : Next::Continue);
    EXPECT_EQ(site.run.count.NewsGroup, c.news ? 1 : 0);
    EXPECT_EQ(hasLine(site.logLines(),
                      " NewsGroup! A1 is a newsgroup, therefore, this will not be processed."),
              c.news);
  }
}

TEST(ReadX, TakesTheEnvelopeApart) {
  for (const XCase& c : kXCases) {
    SCOPED_TRACE(c.what);
    expectReading(c);
  }
}

TEST(ReadX, ANewsJobIsCountedAndShown) {
  TestSite site;
  site.write("work/A1.X", crlf({"U uucp newsfeed", "C rnews"}));
  site.write("work/A1.D", "#! rnews 12\n");
  Job job = site.job("A1");
  EXPECT_EQ(ReadX(job, site.run), Next::CleanUp);
  EXPECT_EQ(site.run.count.NewsGroup, 1);
  EXPECT_TRUE(hasLine(site.console.lines, " NewsGroup! A1 not processed by Kelvar."));
}

TEST(ReadX, TheInvalidSenderIsShownOnTheScreen) {
  TestSite site;
  site.write("work/A1.X", crlf({"U uucp remote", "F D.x", "I D.x", "R <s@remote.example>",
                                "C rmail alice@example.org"}));
  site.write("work/A1.D", "");
  Job job = site.job("A1");
  ReadX(job, site.run);
  EXPECT_TRUE(
      hasLine(site.console.lines,
              " Compare! InvalidSender2: A1 invalid sender(xLine4$): r <s@remote.example>"));
}

TEST(ReadX, AMissingDCopyEndsTheJob) {
  TestSite site;
  site.write("work/A1.X", crlf({"U uucp remote", "R s@remote.example", "C rmail a@b.org"}));
  Job job = site.job("A1");
  EXPECT_EQ(ReadX(job, site.run), Next::CleanUp);
  EXPECT_EQ(site.logLines(),
            (Lines{" ---------- 12-22-2026 14:05:09 ------------------------------",
                   " c:\\work\\A1.d is missing.", " Missing! c:\\work\\A1.d is missing."}));
  EXPECT_EQ(site.console.lines, (Lines{" c:\\work\\A1.d is missing."}));
  // Nothing was converted.
  EXPECT_EQ(site.read("work/A1.X"), "U uucp remote\nR s@remote.example\nC rmail a@b.org\n");
}

TEST(ReadX, AMissingXCopyEndsTheJob) {
  TestSite site;
  site.write("work/A1.D", "Subject: hi\n");
  Job job = site.job("A1");
  EXPECT_EQ(ReadX(job, site.run), Next::CleanUp);
  EXPECT_TRUE(hasLine(site.logLines(), " c:\\work\\A1.x is missing."));
  EXPECT_TRUE(hasLine(site.console.lines, " c:\\work\\A1.x is missing."));
}

TEST(ReadX, BothWorkCopiesGetCrLf) {
  TestSite site;
  site.write("work/A1.X", "U uucp remote\nR s@remote.example\nC rmail a@b.org\n");
  site.write("work/A1.D", "Subject: hi\n\nbody\n");
  Job job = site.job("A1");
  ReadX(job, site.run);
  EXPECT_EQ(site.read("work/A1.X"), "U uucp remote\r\nR s@remote.example\r\nC rmail a@b.org\r\n");
  EXPECT_EQ(site.read("work/A1.D"), "Subject: hi\r\n\r\nbody\r\n");
}

TEST(ReadX, DiagnosticLinesInOrder) {
  TestSite site;
  site.setParanoid(true);
  site.write("work/A1.X",
             crlf({"U uucp remote", "F D.x", "I D.x", "R s@remote.example", "C rmail a@b.org"}));
  site.write("work/A1.D", "");
  Job job = site.job("A1");
  ReadX(job, site.run);
  expectInOrder(site.logLines(),
                {" Start reviewing new message. A1",
                 "OPEN #2: c:\\work\\A1.d FOR INPUT AS #2 - test if file exists",
                 " ---------- 12-22-2026 14:05:09 ------------------------------",
                 "CLOSE #2: c:\\work\\A1.d - test if file exists",
                 " c:\\work\\A1.d exists.",
                 " unix2dos.com c:\\work\\A1.x",
                 " unix2dos.com c:\\work\\A1.d",
                 " Start reading new message: A1",
                 "OPEN #2: c:\\work\\A1.x for input as #2 - read contents of .X files.",
                 "CLOSE #2: c:\\work\\A1.x for input as #2",
                 "UUCP format used: 'uunet'",
                 "xLine4configuration:",
                 " Normal xLine4$: 'r s@remote.example'",
                 "GOSUB Lost: find xLine4$",
                 " A1 xLine4$: 's@remote.example' Domain$: 'remote.example'",
                 "xLine5configuration:",
                 "MultipleIncomingAddresses:",
                 " xLine5$: 'c rmail a@b.org'",
                 "GOSUB Lost: find xLine5$",
                 " A1 xLine5$: 'a@b.org' xLine5ShortName$: 'a'"});
}

TEST(ReadX, OddXFilesDoNotStopTheJob) {
  struct Odd {
    std::string what, content;
  };
  std::string many;
  for (int i = 0; i < 10000; ++i) many += "C rmail user" + std::to_string(i) + "@example.org\n";
  std::string wide = "U uucp remote\nF D.x\nI D.x\nR s@remote.example\nC rmail";
  for (int i = 0; i < 5000; ++i) wide += " u" + std::to_string(i) + "@example.org";
  const std::vector<Odd> odd = {
      {"binary", std::string("\0\x01\xff\xfe\r\r\n\0@\0.\0", 12)},
      {"no line end", "U uucp remote"},
      {"ten thousand lines", many},
      {"five thousand recipients", wide},
      {"one long line", std::string(2'000'000, 'r')},
  };
  for (const Odd& o : odd) {
    SCOPED_TRACE(o.what);
    TestSite site;
    site.write("work/A1.X", o.content);
    site.write("work/A1.D", "");
    Job job = site.job("A1");
    EXPECT_EQ(ReadX(job, site.run), Next::Continue);
    if (o.what == "five thousand recipients") {
      EXPECT_EQ(job.TotalReceivers, 5000);
      EXPECT_EQ(job.xLine5, "u0@example.org");
    }
  }
}

}  // namespace
}  // namespace kelvar
