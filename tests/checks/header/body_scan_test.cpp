// The body scan: every rule of a searched line, the MIME parts that decide
// which lines are searched, attachments, HTML comments, long messages and the
// spammer-list pass, on D. files written into the work directory.
#include "checks/header/body_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/test_site.h"

namespace kelvar {
namespace {

using testing::TestSite;
using Lines = std::vector<std::string>;

const Lines kHeader = {"From: sender@example.com", "To: bob@example.org", "Subject: hello", ""};

// A test gets its own site, list files and job. It may overwrite body.cfg or spam.cfg first, then
// calls scan(), which writes the work copy, runs the scan and hands back the run log. The counts
// are left in job for the test to read afterwards.
class BodyScan : public ::testing::Test {
 protected:
  // Declared before job, because members are initialised in the order they are declared and job is
  // made from site.
  TestSite site;
  Job job = site.job("A1");
  void SetUp() override {
    // The order of the two words matters: hits are expected in list order, so "click here" takes
    // the lower error number even where "free money" stands first in the text.
    site.write("body.cfg", "click here\r\nfree money\r\n");
    site.write("spam.cfg", "known@spammer.example\r\n");
    job.xLine5 = "bob@example.org";
    // The short name is what the doubled-name rule is tested with: "dear bobbob," holds "bob"
    // twice in a row and is reported as 'bobbob'.
    job.xLine5ShortName = "bob";
  }
  // Writes the D. work copy (header, then body) and scans it.  Returns the
  // run-log lines the scan wrote.
  Lines scan(const Lines& body, const Lines& header = kHeader) {
    std::string text;
    for (const auto& l : header) text += l + "\r\n";
    for (const auto& l : body) text += l + "\r\n";
    site.write("work/A1.D", text);
    // The scan learns from this count where the header ends. With a wrong value, header lines
    // would be searched or body lines skipped, so it follows the header passed in and not kHeader.
    job.MessageLineCount = static_cast<long>(header.size());
    // A fatal ASSERT cannot stand in a function that returns a value, so a wrong result is
    // recorded here and the test goes on.
    EXPECT_EQ(BodyNameSearch(job, site.run), Next::Continue);
    return site.logLines();
  }
  // The line number prefix of a body line: header lines come first.
  static std::string at(std::size_t bodyIndex) {
    // For example, at(0) is 4 + 0 + 1 and gives " line # 5 "; num puts a space on both sides of
    // the number. It holds for a header as long as kHeader, so a test with another header length
    // has to write its numbers out.
    return " line #" + num(static_cast<double>(kHeader.size() + bodyIndex + 1));
  }
};

// The expected log line for a word of body.cfg. The error number is the job's running problem
// count after this hit, not the position of the word, so an earlier double count shifts it. The
// line is given in lower case, as the scan reports it.
std::string hit(const std::string& at, int error, const std::string& word,
                const std::string& line) {
  return at + "Compare! Error#" + num(error) + "MessageBodySearch (spammer text): '" + word + "' " +
         line;
}

// ---------------------------------------------------------------- one searched line

struct LineCase {
  // One searched line with the counts and the complete log it must leave. The text in what is
  // shown when an expectation fails, to tell which case it was.
  const char* what;
  std::string line;  // as it stands in the file
  long problems;
  long spammer;
  Lines log;  // with "@" standing for the line-number prefix of the line
};

std::vector<LineCase> lineCases() {
  // This function stands outside the fixture, whose at() is protected, so the prefix is filled in
  // later by the test. Log lines that have no line number start with spaces and are left as they
  // are.
  const std::string p = "@";  // replaced by the line's number prefix
  // Errors are numbered by the running count. The feedback form text counts two but logs one line
  // as error 1, so "click here" after it is error 3 and the total is 3. In "go%2f%3a%2e" the digit
  // 2 follows a percent sign twice and the digit 3 once, which makes two problems and not three.
  // The length rule is tried on both sides of its limit, at 150 and at 151 characters.
  return {
      {"plain text", "hello there", 0, 0, {}},
      {"header lines are not searched: this body line is",
       "Click HERE now",
       1,
       0,
       {hit(p, 1, "click here", "click here now")}},
      {"list words in list order",
       "free money: click here",
       2,
       0,
       {hit(p, 1, "click here", "free money: click here"),
        hit(p, 2, "free money", "free money: click here")}},
      {"a control and a high character, each once",
       "a\x01\x01 b\xe9\xe9",
       2,
       0,
       {"    Compare! Error# 1 ASCIIword$/BodySearch$ (spammer text): '\x01' BodySearch:'a\x01\x01 "
        "b\xe9\xe9'",
        "    Compare! Error# 2 ASCIIword$/BodySearch$ (spammer text): '\xe9' BodySearch:'a\x01\x01 "
        "b\xe9\xe9'"}},
      {"tab and 146 pass", "a\tb\x92", 0, 0, {}},
      {"the recipient's name twice", "dear bobbob,", 1, 0, {hit(p, 1, "bobbob", "dear bobbob,")}},
      {"feedback form counts two",
       "below is the result of your feedback form. click here",
       3,
       0,
       {hit(p, 1, "(counts as 2) below is the result of your feedbackform",
            "below is the result of your feedback form. click here"),
        hit(p, 3, "click here", "below is the result of your feedback form. click here")}},
      {"one time mailing counts two",
       "this is a one time mailing",
       3,
       0,
       {hit(p, 1, "(counts as 2) this is a one time mailing", "this is a one time mailing"),
        hit(p, 3, "this is a ", "this is a one time mailing")}},
      {"\"this is a \"", "this is a test", 1, 0, {hit(p, 1, "this is a ", "this is a test")}},
      {"the MIME preamble is not \"this is a \"",
       "This is a multi-part message in MIME format.",
       0,
       0,
       {}},
      {"percent digits, each digit once",
       "go%2f%3a%2e",
       2,
       0,
       {p + "Compare! Error# 1 MessageBodyNameSearch (obscuredURLtest %#): 'go%2f%3a%2e",
        p + "Compare! Error# 2 MessageBodyNameSearch (obscuredURLtest %#): 'go%2f%3a%2e",
        p + "MessageBody (%2e obscured e-mail address): go%2f%3a%2e"}},
      {"150 characters pass", std::string(150, 'x'), 0, 0, {}},
      {"151 characters",
       std::string(151, 'x'),
       1,
       0,
       {p + "Compare! Error# 1 MessageBodyNameSearch (spammer length): ' 151 ' " +
        std::string(151, 'x')}},
      {"a link",
       "see http://www.example.com/",
       0,
       0,
       {p + "MessageBody (web site): see http://www.example.com/"}},
      {"a refresh tag is no link", "<meta http-equiv=refresh>", 0, 0, {}},
      {"encoded address marks (and the percent digit of %40)",
       "x%40y=40z=2e",
       1,
       0,
       {p + "Compare! Error# 1 MessageBodyNameSearch (obscuredURLtest %#): 'x%40y=40z=2e",
        p + "MessageBody (%40 obscured e-mail address): x%40y=40z=2e",
        p + "MessageBody (=40 obscured e-mail address): x%40y=40z=2e",
        p + "MessageBody (=2e obscured e-mail address): x%40y=40z=2e"}},
      {"an address",
       "write to alice@example.net",
       0,
       0,
       {p + "MessageBody (@ e-mail address): write to alice@example.net"}},
      {"a spammer's address",
       "write to known@spammer.example today",
       1,
       0,
       {p + "MessageBody (@ e-mail address): write to known@spammer.example today",
        "   Compare! Error# 1 BodyNameSearch: (spam.cfg) 'known@spammer.example'"}},
  };
}

// Runs the table with a site and a job for each case, so that counts and log start from nothing
// and the error numbers in the table hold.
TEST_F(BodyScan, EveryRuleOfASearchedLine) {
  for (const LineCase& c : lineCases()) {
    TestSite fresh;
    fresh.write("body.cfg", "click here\r\nfree money\r\n");
    fresh.write("spam.cfg", "known@spammer.example\r\n");
    std::string text;
    for (const auto& l : kHeader) text += l + "\r\n";
    // "first line" takes number 5, so the line under test is number 6, which is what at(1) gives
    // below.
    fresh.write("work/A1.D", text + "first line\r\n" + c.line + "\r\n");
    Job j = fresh.job("A1");
    j.xLine5ShortName = "bob";
    j.MessageLineCount = static_cast<long>(kHeader.size());
    BodyNameSearch(j, fresh.run);
    Lines expected;
    for (std::string l : c.log) {
      // Searching backwards from position 0 can match only at the very start, so this is a test
      // for a leading at-sign. An at-sign further on, as in a reported address, stays in place.
      if (l.rfind("@", 0) == 0) l = at(1) + l.substr(1);
      expected.push_back(l);
    }
    // Expectations that do not stop the test let the remaining cases run, each named by its own
    // text.
    EXPECT_EQ(fresh.logLines(), expected) << c.what;
    EXPECT_EQ(j.ProblemCount, c.problems) << c.what;
    EXPECT_EQ(j.SpammerCount, c.spammer) << c.what;
  }
}

// The screen numbers lines by how many were read before, from 0, while the run log counts from 1.
// With four header lines and two body lines the screen goes from 0 to 5, and header lines are
// shown as well although they are not searched.
TEST_F(BodyScan, ProgressLineForEveryLine) {
  site.clock.set(9, 3, 7);
  scan({"one", "two"});
  const std::size_t total = kHeader.size() + 2;
  // This must stop the test when it fails, since front() and back() may not be called on an empty
  // list. It also shows that nothing but progress lines reached the screen.
  ASSERT_EQ(site.console.lines.size(), total);
  EXPECT_EQ(site.console.lines.front(), "09:03:07 line # 0 A1.d");
  EXPECT_EQ(site.console.lines.back(),
            "09:03:07 line #" + num(static_cast<double>(total - 1)) + "A1.d");
}

// A body of lone CRs, bare LFs and CR LFs, with text between runs of empty
// lines longer and shorter than the scan reads ahead: one screen line per
// line, numbered in order.  A clock that moves on a second at each reading
// shows in every line a time of its own, later than the line before; a
// clock that stands still shows its time in all.
TEST_F(BodyScan, ProgressLinesForRunsOfEmptyLines) {
  // The middle piece "\r\n\r\n\r\r\n\n" is five empty lines: CR LF, CR LF, a lone CR, CR LF, a
  // bare LF. A reader that took CR LF as two ends, or joined the lone CR to what follows, would
  // get another count.
  std::string body = std::string(150, '\r') + "text\n" + std::string(70, '\n') + "more\n" +
                     "\r\n\r\n\r\r\n\n" + "http://203.0.113.9/\r" + std::string(64, '\r') + "end";
  std::string header;
  for (const auto& l : kHeader) header += l + "\r\n";
  // Adds up to 297: 4 header lines, 150 empty, "text", 70 empty, "more", 5 empty, the link, 64
  // empty and "end". The last line counts although no line end follows it.
  const long lines = static_cast<long>(kHeader.size()) + 150 + 1 + 70 + 1 + 5 + 1 + 64 + 1;
  job.MessageLineCount = static_cast<long>(kHeader.size());
  // With step 0 a time taken once for a whole run of lines would look right; step 1 shows whether
  // each line has its own reading of the clock.
  for (double step : {0.0, 1.0}) {
    TestSite fresh;
    fresh.write("body.cfg", "click here\r\n");
    fresh.write("work/A1.D", header + body);
    fresh.clock.set(9, 3, 7);
    fresh.clock.step = step;
    Job j = fresh.job("A1");
    j.MessageLineCount = job.MessageLineCount;
    BodyNameSearch(j, fresh.run);
    std::vector<std::string> progress;
    for (const std::string& l : fresh.console.lines)
      if (l.size() > 8 && l.compare(8, 7, " line #") == 0) progress.push_back(l);
    // Stops the test on a wrong count, because the loop below reads progress at every position up
    // to lines.
    ASSERT_EQ(static_cast<long>(progress.size()), lines) << step;
    int lastSecond = -1;
    for (long n = 0; n < lines; ++n) {
      const std::string& l = progress[static_cast<std::size_t>(n)];
      EXPECT_EQ(l.substr(8), " line #" + num(static_cast<double>(n)) + "A1.d") << n;
      // The time as seconds of the day, so that it can be compared across minutes: 09:03:07 is
      // 32400 + 180 + 7 = 32587.
      const int second = std::stoi(l.substr(0, 2)) * 3600 + std::stoi(l.substr(3, 2)) * 60 +
                         std::stoi(l.substr(6, 2));
      if (step == 0) {
        EXPECT_EQ(l.substr(0, 8), "09:03:07") << n;
      } else {
        // Strictly later, so two lines sharing one reading fail. The first line is compared with
        // -1 and passes.
        EXPECT_GT(second, lastSecond) << n;
      }
      lastSecond = second;
    }
    // The partial address's screen line comes right after its own line's.
    const auto at = std::find_if(fresh.console.lines.begin(), fresh.console.lines.end(),
                                 [](const std::string& l) { return l.find("IP AddressTest") != std::string::npos; });
    // The next line looks at the entry before this one, which needs a found position and not the
    // end.
    ASSERT_NE(at, fresh.console.lines.end());
    EXPECT_EQ(at[-1].substr(8), " line #" + num(static_cast<double>(kHeader.size() + 150 + 1 + 70 + 1 + 5)) + "A1.d");
  }
}

// The screen lines of a run of empty lines reach the console together,
// but never when the job's name holds a control byte: a terminal shows
// each of those lines with its control bytes as ^X.
TEST_F(BodyScan, RunsOfEmptyLinesTogetherOnlyWithoutControlBytes) {
  // A console that keeps each line shown and counts the calls that pass several at once.
  struct Recording : Console {
    std::vector<std::string> shown;
    int together = 0;
    void line(std::string_view text) override { shown.emplace_back(text); }
    void lines(std::string_view text) override {
      ++together;
      // The call goes on to the base class, which must bring the text to line() one line at a
      // time; otherwise shown would lack the lines that came together and the count below would
      // not be reached.
      Console::lines(text);
    }
    void clear() override {}
    void prompt(std::string_view) override {}
  };
  std::string header;
  for (const auto& l : kHeader) header += l + "\r\n";
  // The same message is scanned under a plain name and under one that holds the control bytes 27
  // and 7.
  for (const std::string name : {"A1", "A\x1b]0;x\x07"}) {
    TestSite fresh;
    Recording console;
    // The site's own console is replaced before the scan, so all screen output of this run goes to
    // the recording one.
    fresh.run.console = &console;
    fresh.write("body.cfg", "click here\r\n");
    fresh.write("work/" + name + ".D", header + std::string(3000, '\r') + "end");
    Job j = fresh.job(name);
    j.MessageLineCount = static_cast<long>(kHeader.size());
    BodyNameSearch(j, fresh.run);
    // 3000 lone CRs make 3000 empty lines and "end" is one more, so 3005 lines are due with the
    // header, whichever way they were passed on.
    ASSERT_EQ(console.shown.size(), kHeader.size() + 3001) << name;
    // Number 2000 lies inside the run of empty lines, which goes from 4 to 3003. The clock is not
    // set in this test, so the time is the one the site starts with.
    EXPECT_EQ(console.shown[2000], "14:05:09 line # 2000 " + name + ".d");
    // Both sides are truth values: for "A1" at least one call with several lines is required, and
    // for the other name there may be none.
    EXPECT_EQ(console.together > 0, name == "A1") << console.together;
  }
}

// Runs of empty lines after part headers, with diagnostic lines off and
// on: the part's first two lines, its end two lines on, and what is
// searched after it are as for any other lines (the run logs and counts
// below are what a scan of one line at a time wrote).
TEST_F(BodyScan, EmptyLinesAfterPartHeaders) {
  // One message body with its expected results in both modes. The problem count must be the same
  // with diagnostic lines off and on.
  struct Case {
    const char* what;
    std::string body;
    long problems;
    Lines log;                    // diagnostic lines off
    std::size_t paranoidLines;    // diagnostic lines on: how many in all,
    std::size_t emptySearched;    // and how many empty lines were searched
  };
  // Read as CR, CR, CR, CR LF, LF, CR LF, which mixes all three kinds of line end in one run.
  const std::string empties = "\r\r\r\r\n\n\r\n";  // six empty lines
  const std::string exe = "content-type: image/gif; name=\"a.exe\"";
  const std::string big5 = "content-type: text/html; charset=big5";
  const std::vector<Case> cases = {
      {"image", exe + "\r" + empties + "click here\r", 2,
       {" image found * " + exe, "  AttachName$: '" + exe + "'",
        "   Compare! Error# 1 Attachment FileCheck: A1 file is an executable.",
        "  AttachName$: '" + exe + "'",
        "   Compare! Error# 2 Attachment FileCheck: A1 file is an executable."},
       19, 0},
      {"big5 html", big5 + "\r" + empties + "click here\r", 2,
       {" html found * " + big5, "  AttachName$: '" + big5 + "'",
        "   Compare! Error# 1 Attachment FileCheck: A1 HTML is a binary attachment.",
        "  AttachName$: '" + big5 + "'",
        "   Compare! Error# 2 Attachment FileCheck: A1 HTML is a binary attachment."},
       19, 0},
      {"html", "content-type: text/html;\r" + empties + "charset=iso-8859-1\r" + empties + "click here\r", 1,
       {" html found * content-type: text/html;",
        " line # 19 Compare! Error# 1 MessageBodySearch (spammer text): 'click here' click here"},
       128, 24},
      {"plain", empties + "click here\r" + empties, 1,
       {" line # 11 Compare! Error# 1 MessageBodySearch (spammer text): 'click here' click here"}, 96, 24},
  };
  std::string header;
  for (const auto& l : kHeader) header += l + "\r\n";
  for (bool paranoid : {false, true}) {
    for (const Case& c : cases) {
      TestSite fresh;
      fresh.setParanoid(paranoid);
      fresh.write("body.cfg", "click here\r\n");
      fresh.write("work/A1.D", header + c.body);
      Job j = fresh.job("A1");
      j.MessageLineCount = static_cast<long>(kHeader.size());
      BodyNameSearch(j, fresh.run);
      EXPECT_EQ(j.ProblemCount, c.problems) << c.what << paranoid;
      const Lines log = fresh.logLines();
      if (!paranoid) {
        EXPECT_EQ(log, c.log) << c.what;
        // With diagnostic lines on, the log is checked by its counts below and not line by line.
        continue;
      }
      EXPECT_EQ(log.size(), c.paranoidLines) << c.what;
      // Compares whole log lines, so only searched lines with no text after the colon are counted.
      EXPECT_EQ(static_cast<std::size_t>(std::count(log.begin(), log.end(), "  MessageTextLine: ")),
                c.emptySearched)
          << c.what;
    }
  }
}

TEST_F(BodyScan, HeaderLinesAreNotSearched) {
  Lines header = kHeader;
  // The word stands in the third header line, and the header keeps its length, so the count given
  // to the scan still covers it.
  header[2] = "Subject: click here";
  const Lines log = scan({"nothing here"}, header);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(job.ProblemCount, 0);
}

// An entry is reported as often as it stands in the list. The blank entry between them is found in
// "click", since an empty text is contained in any text, yet the empty body line adds no report.
TEST_F(BodyScan, ListDuplicatesAndBlankLines) {
  site.write("body.cfg", "click\r\n\r\nclick\r\n");
  const Lines log = scan({"click", ""});
  EXPECT_EQ(log, (Lines{hit(at(0), 1, "click", "click"), hit(at(0), 2, "", "click"),
                        hit(at(0), 3, "click", "click")}));
}

TEST_F(BodyScan, ObscuredComAndWwwAreSpam) {
  // These two entries get wording of their own and count as spam, apart from the ordinary problem
  // report of a list word. Both lines of a hit are expected together before the next entry's.
  site.write("body.cfg", "%63%6f%6d\r\n%77%77%77\r\n");
  const Lines log = scan({"visit %77%77%77.x.%63%6f%6d"});
  const std::string line = "visit %77%77%77.x.%63%6f%6d";
  EXPECT_EQ(job.SpammerCount, 2);
  // Guards the copy of the first four lines below, which would run past the end of a shorter log.
  ASSERT_GE(log.size(), 4u);
  // The comparison stops after four lines because the percent digits in the same line are reported
  // by another rule as well.
  EXPECT_EQ(Lines(log.begin(), log.begin() + 4),
            (Lines{at(0) +
                       "Compare! Error# 1 MessageBodySearch (spammer text-obscured com=%63%6f%6d): "
                       "'%63%6f%6d' " +
                       line,
                   " SPAM! A1 Spammer text-obscured com=%63%6f%6d.",
                   at(0) +
                       "Compare! Error# 2 MessageBodySearch (spammer text-obscured www=%77%77%77): "
                       "'%77%77%77' " +
                       line,
                   " SPAM! A1 Spammer text-obscured www=%77%77%77."}));
}

// The first form is a slash, two numbers and their dots: '/12.34.' is cut from the full address in
// the link. The address counts one problem, and the link is still noted after it.
TEST_F(BodyScan, PartialIPAddressFirstForm) {
  const std::string line = "<a href=\"http://12.34.56.78/x\">";
  const Lines log = scan({line});
  EXPECT_EQ(job.ProblemCount, 1);
  // The screen line carries no error number, unlike the run-log line with the same message.
  const std::string screen =
      " Compare! IP AddressTest: A1 Partial IP address found in body of message. '/12.34.'";
  EXPECT_NE(std::find(site.console.lines.begin(), site.console.lines.end(), screen),
            site.console.lines.end());
  EXPECT_EQ(log,
            (Lines{" Compare! Error# 1 Partial IP address found in body of message. '/12.34.'",
                   at(0) +
                       "Compare! Error# 1 MessageBodyNameSearch (IP AddressTest): 'A1 Partial IP "
                       "address found in body of message. '" +
                       line + "'",
                   at(0) + "MessageBody (web site): " + line}));
}

// The second form starts with a dot and ends with a slash: '.10.20/' from "host.10.20/page". Here
// the screen shows the whole line and the log the part that was found.
TEST_F(BodyScan, PartialIPAddressSecondFormShowsTheLine) {
  const std::string line = "host.10.20/page";
  const Lines log = scan({line});
  EXPECT_EQ(job.ProblemCount, 1);
  const std::string screen =
      " Compare! IP AddressTest: A1 Partial IP address found in body of message. '" + line + "'";
  EXPECT_NE(std::find(site.console.lines.begin(), site.console.lines.end(), screen),
            site.console.lines.end());
  // front() needs at least one line. What other rules say about this line is left open.
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(),
            " Compare! Error# 1 Partial IP address found in body of message. '.10.20/'");
}

TEST_F(BodyScan, SpamListReplacements) {
  site.run.AcceptList = {"alice"};
  site.run.RejectList = {"gone"};
  site.write("spam.cfg",
             "nospammer\r\nalice@spam.example\r\ngone@spam.example\r\nknown@spammer.example\r\n"
             "\r\nknown@spammer.example\r\n");
  // A local user's address in the list is never reported under its name.
  Lines log = scan({"from alice@spam.example and gone@spam.example"});
  EXPECT_EQ(job.ProblemCount, 0);
  // The one line left is the note that the body line holds an e-mail address, which counts
  // nothing.
  EXPECT_EQ(log.size(), 1u);

  // The replacement texts themselves are searched, in file order; the
  // entry that stands twice is reported twice.
  TestSite other;
  // The lists belong to the run of a site, so the second site needs them set again.
  other.run.AcceptList = {"alice"};
  other.run.RejectList = {"gone"};
  // The file is there but holds no words: the scan still runs, and the errors below come from
  // spam.cfg alone.
  other.write("body.cfg", "");
  other.write("spam.cfg",
              "nospammer\r\nalice@spam.example\r\ngone@spam.example\r\nknown@spammer.example\r\n"
              "\r\nknown@spammer.example\r\n");
  // "invalid user name." contains "valid user name.", so this line matches both fixed texts. The
  // blank entry of spam.cfg has no at-sign and is searched as the long fixed text, so it does not
  // match every line as a blank entry of body.cfg does.
  other.write("work/A1.D", "Subject: x\r\n\r\nan invalid user name. known@spammer.example\r\n");
  Job j = other.job("A1");
  j.MessageLineCount = 2;
  BodyNameSearch(j, other.run);
  EXPECT_EQ(
      other.logLines(),
      (Lines{
          " line # 3 MessageBody (@ e-mail address): an invalid user name. known@spammer.example",
          "   Compare! Error# 1 BodyNameSearch: (spam.cfg) 'valid user name.'",
          "   Compare! Error# 2 BodyNameSearch: (spam.cfg) 'invalid user name.'",
          "   Compare! Error# 3 BodyNameSearch: (spam.cfg) 'known@spammer.example'",
          "   Compare! Error# 4 BodyNameSearch: (spam.cfg) 'known@spammer.example'"}));
}

// The accept list is applied first and the reject list then looks at its result. The entry becomes
// "valid user name.", which contains "user", and so ends as "invalid user name."; looking for
// "user" in the entry itself would find nothing.
TEST_F(BodyScan, ARejectedWordInTheValidUserTextMakesItInvalid) {
  site.run.AcceptList = {"alice"};
  site.run.RejectList = {"user"};  // contained in "valid user name."
  site.write("spam.cfg", "alice@spam.example\r\n");
  scan({"an invalid user name. @"});
  EXPECT_EQ(site.logLines().back(),
            "   Compare! Error# 1 BodyNameSearch: (spam.cfg) 'invalid user name.'");
}

// Two jobs of one run scan the same work copy, with an address appended to spam.cfg between them.
// A list index kept from the first job has to take in the new entry.
TEST_F(BodyScan, SpamListAppendedDuringTheRunIsSeen) {
  scan({"mail new@spammer.example"});
  EXPECT_EQ(job.ProblemCount, 0);
  ASSERT_TRUE(site.run.SpamFile.append("new@spammer.example"));
  // A new job starts its own counts, so the hit is error 1. Its header length has to be set again,
  // as scan() did that for the first job only.
  Job second = site.job("A1");
  second.MessageLineCount = static_cast<long>(kHeader.size());
  BodyNameSearch(second, site.run);
  EXPECT_EQ(second.ProblemCount, 1);
  EXPECT_EQ(site.logLines().back(),
            "   Compare! Error# 1 BodyNameSearch: (spam.cfg) 'new@spammer.example'");
}

// The first scan reads body.cfg without the word, then the file is rewritten during the same run.
// Words kept from the first job must not decide the second.
TEST_F(BodyScan, BodyCfgChangedBetweenJobsIsSeen) {
  scan({"win a prize"});
  EXPECT_EQ(job.ProblemCount, 0);
  site.write("body.cfg", "prize\r\n");
  Job second = site.job("A1");
  second.MessageLineCount = static_cast<long>(kHeader.size());
  BodyNameSearch(second, site.run);
  EXPECT_EQ(second.ProblemCount, 1);
}

// ---------------------------------------------------------------- MIME parts

TEST_F(BodyScan, MultipartWithAnExecutableAttachment) {
  const Lines body = {
      "This is a multi-part message in MIME format.",                // 0
      "--b",                                                         // 1
      "Content-Type: text/plain; charset=us-ascii",                  // 2
      "",                                                            // 3
      "please click here",                                           // 4
      "--b",                                                         // 5
      "Content-Type: application/octet-stream; name=\"setup.exe\"",  // 6
      "Content-Transfer-Encoding: base64",                           // 7
      "Content-Disposition: attachment",                             // 8
      "",                                                            // 9
      "TVqQAAMAAAAEAAAA free money",                                 // 10
      "--b--",                                                       // 11
  };
  const Lines log = scan(body);
  const std::string header = "content-type: application/octet-stream; name=\"setup.exe\"";
  EXPECT_EQ(log, (Lines{hit(at(4), 1, "click here", "please click here"),
                        " application found * " + header, "  AttachName$: '" + header + "'",
                        "   Compare! Error# 2 Attachment FileCheck: A1 file is an executable.",
                        "  AttachName$: '" + header + "'",
                        "   Compare! Error# 3 Attachment FileCheck: A1 file is an executable."}));
  EXPECT_EQ(job.ProblemCount, 3);
  EXPECT_EQ(job.SpammerCount, 0);  // the attachment's base64 line is not text
}

// The part header line has no name, so the name is found once, on the line after it, and counts
// one problem instead of two. The reported name keeps its leading tab.
TEST_F(BodyScan, AttachmentNamedOnTheNextLineCountsOnce) {
  const Lines body = {"--b", "Content-Type: image/gif;", "\tname=\"pic.scr\"", "", "R0lGOD"};
  const Lines log = scan(body);
  EXPECT_EQ(log,
            (Lines{" image found * content-type: image/gif;", "  AttachName$: '\tname=\"pic.scr\"'",
                   "   Compare! Error# 1 Attachment FileCheck: A1 file is an executable."}));
}

// Both file checks report the name, but a .gif file counts nothing. "click here" inside the image
// part is not searched.
TEST_F(BodyScan, AHarmlessAttachmentIsNamedOnly) {
  const Lines body = {"--b", "Content-Type: image/gif; name=\"pic.gif\"", "", "R0lGOD click here"};
  const Lines log = scan(body);
  const std::string header = "content-type: image/gif; name=\"pic.gif\"";
  EXPECT_EQ(log, (Lines{" image found * " + header, "  AttachName$: '" + header + "'",
                        "  AttachName$: '" + header + "'"}));
  EXPECT_EQ(job.ProblemCount, 0);
}

// The character set decides here: big5 makes the HTML part count as a binary attachment in both
// file checks, and its text is not searched.
TEST_F(BodyScan, HtmlInBig5IsABinaryAttachmentTwice) {
  const Lines body = {"--b", "Content-Type: text/html; charset=big5", "", "<p>click here</p>"};
  const Lines log = scan(body);
  const std::string header = "content-type: text/html; charset=big5";
  EXPECT_EQ(log,
            (Lines{" html found * " + header, "  AttachName$: '" + header + "'",
                   "   Compare! Error# 1 Attachment FileCheck: A1 HTML is a binary attachment.",
                   "  AttachName$: '" + header + "'",
                   "   Compare! Error# 2 Attachment FileCheck: A1 HTML is a binary attachment."}));
  EXPECT_EQ(job.ProblemCount, 2);
}

// With this character set no file check is reported and the part's lines are searched like plain
// text, including the address that follows two empty lines.
TEST_F(BodyScan, HtmlInIso88591IsReadAsPlainText) {
  const Lines body = {"--b",
                      "Content-Type: text/html; charset=iso-8859-1",
                      "",
                      "<a href=\"http://example.com\">click here</a>",
                      "",
                      "",
                      "mail x@example.net"};
  const Lines log = scan(body);
  const std::string link = "<a href=\"http://example.com\">click here</a>";
  EXPECT_EQ(log,
            (Lines{" html found * content-type: text/html; charset=iso-8859-1",
                   hit(at(3), 1, "click here", link), at(3) + "MessageBody (web site): " + link,
                   at(6) + "MessageBody (@ e-mail address): mail x@example.net"}));
  EXPECT_EQ(job.ProblemCount, 1);
}

TEST_F(BodyScan, AfterAnHtmlPartEveryLineIsSearched) {
  // The character set on the next line: HtmlSeen is set by the header line.
  const Lines body = {"--b",
                      "Content-Type: text/html;",
                      "\tcharset=\"windows-1252\"",
                      "",
                      "<p>click here</p>",
                      "--b",
                      "Content-Type: image/gif",
                      "",
                      "free money"};
  scan(body);
  EXPECT_EQ(job.ProblemCount, 2);  // both words, the second after an image part header
}

// The encoding line of a text part without a file name raises the spam count, not the problem
// count. The search ends there: neither "click here" nor "free money" further down is reported.
TEST_F(BodyScan, Base64TextIsSpamAndEndsTheSearch) {
  const Lines body = {"--b", "Content-Type: text/plain",    "Content-Transfer-Encoding: base64",
                      "",    "Y2xpY2sgaGVyZQ== click here", "free money"};
  const Lines log = scan(body);
  EXPECT_EQ(
      log,
      (Lines{at(2) + "Spam! A1 MessageBodySearch (spammer text): 'binary encoding, but no file "
                     "name' content-transfer-encoding: base64",
             " SPAM! A1 base64 encoding (body of message) without filename."}));
  EXPECT_EQ(job.SpammerCount, 1);
  EXPECT_EQ(job.ProblemCount, 0);
}

// ---------------------------------------------------------------- the end of the message

TEST_F(BodyScan, HtmlCommentCount) {
  struct Case {
    int comments;
    long weight;  // what they count for: nothing for five or fewer
  };
  // Above five, the weights agree with one for every five comments, rounded to the nearest whole:
  // 7 / 5 = 1.4 counts 1, 8 / 5 = 1.6 counts 2, 12 / 5 = 2.4 counts 2 and 13 / 5 = 2.6 counts 3.
  // Five comments would give 1 by that sum but count nothing, so 5 and 6 test the threshold and
  // the others the rounding.
  for (const Case& c : std::vector<Case>{{5, 0}, {6, 1}, {7, 1}, {8, 2}, {12, 2}, {13, 3}}) {
    TestSite fresh;
    // A word that stands in none of the lines, so that the comments alone can add problems.
    fresh.write("body.cfg", "zzz\r\n");
    std::string text = "Subject: x\r\n\r\n";
    for (int i = 0; i < c.comments; ++i) text += "<!-- hidden text -->\r\n";
    fresh.write("work/A1.D", text);
    Job j = fresh.job("A1");
    j.MessageLineCount = 2;
    BodyNameSearch(j, fresh.run);
    EXPECT_EQ(j.ProblemCount, c.weight) << c.comments;
    if (c.weight > 0) {
      // A single line reports the total after the scan, with the error number equal to the weight
      // because nothing was counted before.
      EXPECT_EQ(fresh.logLines(),
                Lines{" HTML Comment Count:" + num(c.comments) + "Compare! Error#" + num(c.weight) +
                      "MessageBodySearch (spammer text): '<!--' excessive count, counts as" +
                      num(c.weight)});
    } else {
      EXPECT_TRUE(fresh.logLines().empty());
    }
  }
}

TEST_F(BodyScan, LongMessage) {
  // The whole file counts, header included.
  Lines body(501 - kHeader.size(), "a line");
  Lines log = scan(body);
  EXPECT_EQ(log, Lines{"   Compare! Error# 1 BodyNameSearch: (long message) 501 "});

  TestSite shorter;
  shorter.write("body.cfg", "zzz\r\n");
  std::string text;
  // The first round writes two lines and the other 498 one each, which makes 500 lines, the
  // largest count that passes.
  for (int i = 0; i < 499; ++i) text += i == 0 ? "Subject: x\r\n\r\n" : "a line\r\n";  // 500 lines
  shorter.write("work/A1.D", text);
  Job j = shorter.job("A1");
  j.MessageLineCount = 2;
  BodyNameSearch(j, shorter.run);
  EXPECT_EQ(j.ProblemCount, 0);
}

// The file has 505 lines, more than the limit, but a part header among them keeps the length from
// counting.
TEST_F(BodyScan, ALongMessageWithAPartIsNotCounted) {
  Lines body(501, "a line");
  body[10] = "Content-Type: image/gif";
  scan(body);
  EXPECT_EQ(job.ProblemCount, 0);
}

TEST_F(BodyScan, AMessageWithoutHeaderIsSearchedFromItsSecondLine) {
  // An empty first line ends the header at once: line 2 is the first body
  // line and is no "second line after a part header" (there was none).
  const Lines log = scan({"click here", "mail x@example.net"}, Lines{""});
  // The numbers are written out because the header is one line long here, while at() would add the
  // four lines of kHeader.
  EXPECT_EQ(log, (Lines{hit(" line # 2 ", 1, "click here", "click here"),
                        " line # 3 MessageBody (@ e-mail address): mail x@example.net"}));
  EXPECT_EQ(job.ProblemCount, 1);
}

// ---------------------------------------------------------------- switched off, missing,
// diagnostics

TEST_F(BodyScan, NoBodyCfgNoScan) {
  site.run.BodyFile = ListFile(&site.dos, "none");
  // Diagnostic lines are switched on so that the log shows why nothing was scanned. Without
  // body.cfg the other rules rest too: the control character in the second line is not reported,
  // and no line is shown on the screen.
  site.setParanoid(true);
  const Lines log = scan({"click here", "\x01"});
  EXPECT_EQ(log, (Lines{"BodyNameSearch: start",
                        "  No BODY.CFG exists, so no spammers text file to compare to.",
                        "BodyNameSearch: end"}));
  EXPECT_TRUE(site.console.lines.empty());
  EXPECT_EQ(job.ProblemCount, 0);
}

TEST_F(BodyScan, AMissingWorkCopyReadsAsNoLines) {
  job.MessageLineCount = 4;
  // Called directly, since scan() would write the work copy that has to be absent here. The header
  // count of 4 promises lines that cannot be read, and the scan must still return as usual.
  EXPECT_EQ(BodyNameSearch(job, site.run), Next::Continue);
  EXPECT_TRUE(site.console.lines.empty());
  EXPECT_EQ(job.ProblemCount, 0);
}

// Compares the whole log, so the order of the steps is checked as well as their texts.
TEST_F(BodyScan, DiagnosticLines) {
  site.setParanoid(true);
  const Lines log = scan({"hello", "--b", "Content-Type: image/gif", "x"});
  const std::string d = "c:\\work\\A1.d";
  // The seven lines that each searched line leaves: both character tests show the text, and
  // body.cfg is reported as opened and closed for every line.
  const Lines searched = {"  Testing ASCII characters from 000-031",
                          "  MessageTextLine: hello",
                          "  Testing ASCII characters from 127-255",
                          "  MessageTextLine: hello",
                          "OPEN #5: body.cfg FOR INPUT AS #5. - spammer message text/URL",
                          "CLOSE #5: body.cfg FOR INPUT AS #5 - spammer message text/URL",
                          " Finished testing message against spammer text/URL"};
  Lines expected = {"BodyNameSearch: start",
                    "OPEN #2: " + d + " FOR INPUT AS #2 - read *WHOLE* MESSAGE (*.D) file."};
  expected.insert(expected.end(), searched.begin(), searched.end());
  for (std::string l : searched) {  // "--b" is searched the same way
    // Only the two lines that show the text differ between the searched lines.
    if (l == "  MessageTextLine: hello") l = "  MessageTextLine: --b";
    expected.push_back(l);
  }
  expected.push_back(" image found * content-type: image/gif");
  // The image part has no file name, so each of its two file checks ends in a skip. The line "x"
  // leaves no block of seven because it is not searched.
  expected.push_back("FileCheck:");
  expected.push_back("GOTO SkipBodyNameSearch");
  expected.push_back("FileCheck:");
  expected.push_back("GOTO SkipBodyNameSearch");
  expected.push_back("CLOSE #2: " + d + " FOR INPUT AS #2 - read *WHOLE* MESSAGE (*.D) file.");
  expected.push_back("BodyNameSearch: end");
  EXPECT_EQ(log, expected);
}

}  // namespace
}  // namespace kelvar
