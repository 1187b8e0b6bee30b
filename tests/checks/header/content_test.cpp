// The subject, mailer, routing and MIME header stages: every subject rule and
// the length weight, the mailer list, the Received count, base64, gb2312 and
// the Warning header, as the operator sees them in the run log and on screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checks/header/content.h"
#include "support/test_site.h"

namespace kelvar {
namespace {

using testing::TestSite;
using Lines = std::vector<std::string>;

// Runs the header stages on a Job and a TestSite and compares what they leave behind: the returned
// Next, the counters on the job, the run log and the screen. Hits add to ProblemCount, and the new
// total is the number printed after Error#, so an expected log also fixes the order and weight of
// the rules. Tests on the shared site rely on the files SetUp writes, while the table tests build
// a new site per row so that lines and counts start from nothing. Logs are compared whole in most
// places, which works because trace lines appear after setParanoid(true) and not otherwise.
class HeaderContent : public ::testing::Test {
 protected:
  // Must stay declared before job: members are built in declaration order, and job is made by
  // calling this site.
  TestSite site;
  Job job = site.job("A1");
  void SetUp() override {
    site.write("subject.cfg", "make money fast\r\n");
    site.write("subject.log", "");  // present and empty: SubjectLog writes nothing
    // Both forms of the recipient are searched for in the subject, so a test subject that happens
    // to contain "bob" gains a problem.
    job.xLine5 = "bob@example.org";
    job.xLine5ShortName = "bob";
  }
  // Keeps the text and its stored length in step. A test that fills in another Job by hand has to
  // set both fields itself.
  void subject(const std::string& s) {
    job.Subject = s;
    job.SubjectLength = static_cast<long>(s.size());
  }
};

// ---------------------------------------------------------------- SpamSubjectLine

struct SubjectCase {
  const char* what;
  std::string subject;
  // Needed because the length rule multiplies: the same 150 characters end at 2 from a start of 0,
  // but at 4 from a start of 1.
  long before;              // ProblemCount when the stage starts
  std::string words;        // subject.cfg
  double after;             // ProblemCount when it ends
  // Compared in full and in order, so an extra line fails the row just as a missing one does.
  Lines log;                // the whole run log of the stage
  std::size_t screenLines;  // one per BadSubject
};

// The error argument is the total after the hit, not the number of hits: 250 characters from a
// start of 0 give Error# 2 on the first line. num brings its own blanks, so 65 appears as
// "Exceeded: 65 '".
std::string lengthLine(int error, const std::string& s) {
  return "   Compare! Error#" + num(error) +
         "SpamSubjectLine: A1 Subject Length Exceeded:" + num(static_cast<double>(s.size())) +
         "' NewSubject$: '" + s + "'";
}
// Serves the percent, blank-run and recipient rules as well as the word list; those rules put a
// fixed label where the list puts its word.
std::string wordLine(int error, const std::string& word, const std::string& s) {
  return "   Compare! Error#" + num(error) + "SpamSubjectLine: A1 SubjectWord$: '" + word +
         "' NewSubject$: '" + s + "'";
}
// Character hits have their own layout: four leading blanks instead of three, and no job name.
// They go to the log without a BadSubject screen line, which is why those rows expect 0 on screen.
std::string charLine(int error, char c, const std::string& s) {
  return "    Compare! Error#" + num(error) + "ASCIIword$/Subject$ (spammer text): '" +
         std::string(1, c) + "' Subject: '" + s + "'";
}

// The length rows all fit one formula: (before + 1) times length / 100, rounded to the nearest
// whole number with halves going to the even one. So 101 characters after 2 problems give 3 * 1 =
// 3, 150 after 1 give 2 * 2 = 4, 250 after 0 give 1 * 2 = 2, and 350 after 1 give 2 * 4 = 8. The
// rule starts at 65 characters; 64 add nothing.
std::vector<SubjectCase> subjectCases() {
  // A run of one plain letter triggers no rule but length, so these rows measure the weight alone.
  // The sizes sit on both sides of each change in the result.
  const std::string s64(64, 'a'), s65(65, 'a'), s100(100, 'a'), s101(101, 'a');
  const std::string s150(150, 'a'), s250(250, 'a'), s251(251, 'a'), s350(350, 'a');
  const std::string blanks10 = "buy" + std::string(10, ' ') + "now";
  // Five copies of one byte give one problem, since a character is counted by presence. A hex
  // escape swallows all hex digits after it, so do not put a digit or a letter from a to f
  // directly behind one of these.
  const std::string high5 = "caf\xe9 \xe9\xe9\xe9\xe9";
  const std::string twoHigh = "a\x80 b\xff";
  // Byte 31 stands before byte 1 in the text, yet the expected log names 1 first: the order
  // follows the character value, not the position.
  const std::string ctrl = "x\x1fy\x01z\x7f";
  // Starts with "tab", a real tab character and "here"; \x92 is 146 in decimal. Both bytes lie in
  // ranges where neighbouring values are counted, so this row guards the two exceptions.
  const std::string tab146 = "tab\there \x92quoted\x92";
  const std::string w = "make money fast today";
  // Some rows depend on rules working together. A full recipient address contains the short name
  // too, so it counts twice. The auction row logs Error# 1 for " ebay" and then takes that problem
  // back, ending at 0 with the screen line still written. In the last row \x01 plus 64 percent
  // signs make 65 characters: length brings the total to 1, the character to 2 and the percent
  // sign to 3.
  return {
      {"64 characters pass", s64, 0, "", 0, {}, 0},
      {"65 characters add one", s65, 0, "", 1, {lengthLine(1, s65)}, 1},
      {"100 characters add one", s100, 0, "", 1, {lengthLine(1, s100)}, 1},
      {"101 characters: weight 1", s101, 2, "", 3, {lengthLine(3, s101)}, 1},
      {"150 characters double every problem so far", s150, 1, "", 4, {lengthLine(4, s150)}, 1},
      {"250 characters: a half goes to the even 2", s250, 0, "", 2, {lengthLine(2, s250)}, 1},
      {"251 characters: weight 3, excessive",
       s251,
       1,
       "",
       6,
       {"Excessive subject length.", lengthLine(6, s251)},
       1},
      {"350 characters: a half goes to the even 4",
       s350,
       1,
       "",
       8,
       {"Excessive subject length.", lengthLine(8, s350)},
       1},
      {"percent sign", "save 50% now", 0, "", 1, {wordLine(1, "%", "save 50% now")}, 1},
      {"an encoded blank silences the percent rule", "save%20now 50%", 0, "", 0, {}, 0},
      {"ten blanks count two",
       blanks10,
       0,
       "",
       2,
       {wordLine(2, "          (blank space counts as 2)", blanks10)},
       1},
      {"nine blanks pass", "buy" + std::string(9, ' ') + "now", 0, "", 0, {}, 0},
      {"a high character five times counts once", high5, 0, "", 1, {charLine(1, '\xe9', high5)}, 0},
      {"two high characters count two",
       twoHigh,
       0,
       "",
       2,
       {charLine(1, '\x80', twoHigh), charLine(2, '\xff', twoHigh)},
       0},
      {"control characters ascending, then 127",
       ctrl,
       0,
       "",
       3,
       {charLine(1, '\x01', ctrl), charLine(2, '\x1f', ctrl), charLine(3, '\x7f', ctrl)},
       0},
      {"tab and 146 are not counted", tab146, 0, "", 0, {}, 0},
      {"the full and the partial recipient",
       "hi bob@example.org",
       0,
       "",
       2,
       {wordLine(1, "full recipient address in subject line", "hi bob@example.org"),
        wordLine(2, "partial recipient address in subject line", "hi bob@example.org")},
       2},
      {"the partial recipient alone",
       "hi bob",
       0,
       "",
       1,
       {wordLine(1, "partial recipient address in subject line", "hi bob")},
       1},
      {"word list hits in list order",
       w,
       0,
       "fast\r\nnothing\r\nmake money\r\n",
       2,
       {wordLine(1, "fast", w), wordLine(2, "make money", w)},
       2},
      {"a list word is lower-cased", w, 0, "MONEY\r\n", 1, {wordLine(1, "money", w)}, 1},
      {"a word that stands twice in the list counts twice",
       w,
       0,
       "money\r\nmake\r\nmoney\r\n",
       3,
       {wordLine(1, "money", w), wordLine(2, "make", w), wordLine(3, "money", w)},
       3},
      {"a blank list line is in every subject",
       "hello",
       0,
       "zzz\r\n\r\n",
       1,
       {wordLine(1, "", "hello")},
       1},
      {"a blank list line is not in an empty subject",
       "",
       0,
       "\r\n",
       0,
       {" No subject. Skip test subject line."},
       0},
      {"the auction reversal",
       "question from ebay member about item",
       0,
       " ebay\r\n",
       0,
       {wordLine(1, " ebay", "question from ebay member about item"),
        " eBayException reversal SubjectWord$ ' ebay'"},
       1},
      {"no reversal for other auction mail",
       "buy on ebay now",
       0,
       " ebay\r\n",
       1,
       {wordLine(1, " ebay", "buy on ebay now")},
       1},
      {"rules in order: length, character, percent",
       "\x01" + std::string(64, '%'),
       0,
       "",
       3,
       {lengthLine(1, "\x01" + std::string(64, '%')),
        charLine(2, '\x01', "\x01" + std::string(64, '%')),
        wordLine(3, "%", "\x01" + std::string(64, '%'))},
       2},
  };
}

TEST_F(HeaderContent, EverySubjectRuleAndWeight) {
  for (const SubjectCase& c : subjectCases()) {
    // A site per row keeps the log and the screen to that row's lines; on a shared site the
    // whole-log comparison would fail from the second hit on.
    TestSite fresh;
    fresh.write("subject.cfg", c.words);
    // With no earlier subjects on file, the seen-before rule cannot add a problem to the totals in
    // the table.
    fresh.write("subject.log", "");
    Job j = fresh.job("A1");
    j.xLine5 = "bob@example.org";
    j.xLine5ShortName = "bob";
    j.Subject = c.subject;
    j.SubjectLength = static_cast<long>(c.subject.size());
    j.ProblemCount = c.before;
    EXPECT_EQ(SpamSubjectLine(j, fresh.run), Next::Continue) << c.what;
    EXPECT_EQ(j.ProblemCount, c.after) << c.what;
    EXPECT_EQ(fresh.logLines(), c.log) << c.what;
    EXPECT_EQ(fresh.console.lines.size(), c.screenLines) << c.what;
    // Holds after hits as well: the matched word is reported in the log but must not remain on the
    // job when the stage ends.
    EXPECT_EQ(j.SubjectWord, "") << c.what;
  }
}

// The subject has 70 + 16 = 86 characters, so it breaks the length rule and also holds the listed
// phrase. The screen shows the length hit first, with a label between asterisks in place of a
// word.
TEST_F(HeaderContent, BadSubjectScreenLines) {
  subject(std::string(70, 'x') + " make money fast");
  SpamSubjectLine(job, site.run);
  const std::string s = job.Subject;
  EXPECT_EQ(
      site.console.lines,
      (Lines{
          " Compare! BadSubject: A1 Subject$: '*Subject Length Exceeded*' NewSubject$: '" + s + "'",
          " Compare! BadSubject: A1 Subject$: 'make money fast' NewSubject$: '" + s + "'"}));
}

// The file is rewritten while the same run goes on, so a list kept in memory from the first job
// would leave the second at 0. The total of 2 also means that the first job's identical subject
// does not count as seen before.
TEST_F(HeaderContent, SubjectListChangedBetweenJobsIsSeen) {
  subject("win a prize");
  SpamSubjectLine(job, site.run);
  EXPECT_EQ(job.ProblemCount, 0);
  site.write("subject.cfg", "prize\r\nwin\r\n");
  Job second = site.job("A2");
  second.Subject = "win a prize";
  second.SubjectLength = 11;
  SpamSubjectLine(second, site.run);
  EXPECT_EQ(second.ProblemCount, 2);
  const Lines log = site.logLines();
  // Hits come in list order, prize before win, although the subject has them the other way round.
  // The parentheses around the braces keep the macro from taking the commas as argument
  // separators.
  EXPECT_EQ(log, (Lines{"   Compare! Error# 1 SpamSubjectLine: A2 SubjectWord$: 'prize' "
                        "NewSubject$: 'win a prize'",
                        "   Compare! Error# 2 SpamSubjectLine: A2 SubjectWord$: 'win' "
                        "NewSubject$: 'win a prize'"}));
}

// An empty string is found in every text, so without a guard both recipient rules would hit and
// the count would be 2.
TEST_F(HeaderContent, AnEmptyRecipientIsNotLookedFor) {
  job.xLine5.clear();
  job.xLine5ShortName.clear();
  subject("hello there");
  SpamSubjectLine(job, site.run);
  EXPECT_EQ(job.ProblemCount, 0);
  EXPECT_TRUE(site.logLines().empty());
}

TEST_F(HeaderContent, ASubjectSeenBeforeCountsOnceMore) {
  // The match is the second line, so the search has to go past the first entry to find it.
  site.write("subject.log", "older subject\r\nmake money fast\r\n");
  subject("make money fast");
  SpamSubjectLine(job, site.run);
  EXPECT_EQ(job.SubjectSeen, SubjectOnLog::Yes);
  EXPECT_EQ(job.ProblemCount, 2);  // the list word and the subject log
  const Lines log = site.logLines();
  // Stops the test here if the log is empty, because back() on an empty vector is undefined.
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(
      log.back(),
      "   Compare! Error# 2 SpammerSubjectLine: A1 OldSubject$:= NewSubject$: 'make money fast'");
}

TEST_F(HeaderContent, ANewSubjectWritesNoSeenLine) {
  subject("hello there");
  SpamSubjectLine(job, site.run);
  // No means that the subject log was there and lacked this subject; Missing is the state when it
  // was not consulted.
  EXPECT_EQ(job.SubjectSeen, SubjectOnLog::No);
  EXPECT_TRUE(site.logLines().empty());
}

TEST_F(HeaderContent, WithoutSubjectCfgNoSubjectRuleRuns) {
  // Replaces the list by one named "none", which switches off the whole stage and not just the
  // word search.
  site.run.SubjectFile = ListFile(&site.dos, "none");
  // Makes the empty log below a stronger check: not even a trace line is written, so the stage
  // leaves before its first one.
  site.setParanoid(true);
  // Would break the length, percent, control-character and recipient rules at once if any of them
  // ran.
  subject(std::string(300, '%') + "\x01" + "          bob@example.org");
  EXPECT_EQ(SpamSubjectLine(job, site.run), Next::Continue);
  EXPECT_EQ(job.ProblemCount, 0);
  EXPECT_EQ(job.SubjectSeen, SubjectOnLog::Missing);  // the subject log is not consulted either
  EXPECT_TRUE(site.logLines().empty());
  EXPECT_TRUE(site.console.lines.empty());
}

TEST_F(HeaderContent, SubjectDiagnosticLines) {
  site.setParanoid(true);
  subject("hello there");
  SpamSubjectLine(job, site.run);
  Lines log = site.logLines();
  // Guards begin() + 5 below. More lines may follow the first five, so the size is a minimum and
  // not an exact count.
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(
      Lines(log.begin(), log.begin() + 5),
      (Lines{"SpamSubjectLine: (partial) subject line testing.", "SpamSubjectLine: start search",
             "OPEN #5: subject.cfg FOR INPUT AS #5. - spammer subject text.",
             "CLOSE #5: subject.cfg FOR INPUT AS #5 - spammer subject text.",
             " Finished testing subject against spammer text."}));
}

// ---------------------------------------------------------------- SpammerXmailer

TEST_F(HeaderContent, MailerList) {
  struct Case {
    std::string mailer;
    bool listed;
  };
  // The own-host rows show that the "!" belongs to the match: the same host without it passes.
  // Names are not added up either, so "dork fastmail mail1" gives one problem.
  const std::vector<Case> cases = {
      {"the bat! v1.53", true},
      {"mozzilla 4.7", true},
      {"mozilla 4.7 [en]", false},  // the real browser is not on the list
      {"2.0-b55-vc_ipa", true},
      {"custom-cgi: web mailer 2", true},
      {"quicksender 1.0", true},
      {"mail.fernhill.example! relay", true},  // the site's own host and "!"
      {"mail.fernhill.example relay", false},
      {"dork fastmail mail1", true},  // one problem however many names
      {"microsoft outlook express 6", false},
      {"", false},
  };
  for (const Case& c : cases) {
    TestSite fresh;
    Job j = fresh.job("A1");
    j.Mailer = c.mailer;
    EXPECT_EQ(SpammerXmailer(j, fresh.run), Next::Continue);
    EXPECT_EQ(j.ProblemCount, c.listed ? 1 : 0) << c.mailer;
    if (c.listed) {
      EXPECT_EQ(fresh.console.lines,
                Lines{" Compare! SpammerXmailer: A1 spammer X-Mailer$: " + c.mailer});
      EXPECT_EQ(fresh.logLines(),
                Lines{"   Compare! Error# 1 SpammerXmailer: A1 spammer X-Mailer$: " + c.mailer});
    } else {
      EXPECT_TRUE(fresh.logLines().empty()) << c.mailer;
    }
  }
}

TEST_F(HeaderContent, MailerOwnHostComesFromTheSiteTable) {
  // Set after the site is built, so the stage has to read the host when it runs. The default host
  // is the one used in the MailerList table.
  site.run.site.host = "gate.example";
  job.Mailer = "gate.example! 1.0";
  SpammerXmailer(job, site.run);
  EXPECT_EQ(job.ProblemCount, 1);
}

// From a start of 1, the name brings the total to 2, \x01 to 3 and \x80 to 4. The second \x80 adds
// nothing, as in subjects.
TEST_F(HeaderContent, MailerCharactersAfterTheName) {
  job.Mailer = "calypso\x01 \x80\x80";
  job.ProblemCount = 1;
  SpammerXmailer(job, site.run);
  EXPECT_EQ(job.ProblemCount, 4);
  EXPECT_EQ(site.logLines(),
            (Lines{"   Compare! Error# 2 SpammerXmailer: A1 spammer X-Mailer$: " + job.Mailer,
                   "    Compare! Error# 3 ASCIIword$/Mailer$ (spammer text): '\x01' Mailer: '" +
                       job.Mailer + "'",
                   "    Compare! Error# 4 ASCIIword$/Mailer$ (spammer text): '\x80' Mailer: '" +
                       job.Mailer + "'"}));
}

// ---------------------------------------------------------------- routing, MIME, Warning

TEST_F(HeaderContent, ReceivedRoutingCount) {
  // Four is the highest count that passes and five the first that does not. The same job is used
  // for both calls, so Error# 1 confirms that the first added nothing.
  job.ReceivedCount = 4;
  ReceivedRoutingCount(job, site.run);
  EXPECT_EQ(job.ProblemCount, 0);
  job.ReceivedCount = 5;
  EXPECT_EQ(ReceivedRoutingCount(job, site.run), Next::Continue);
  EXPECT_EQ(job.ProblemCount, 1);
  EXPECT_EQ(site.console.lines, Lines{" Compare! ReceivedRoutingCount: A1 ReceivedCount: 5 "});
  EXPECT_EQ(site.logLines(),
            Lines{"   Compare! Error# 1 ReceivedRoutingCount: A1 ReceivedCount: 5 (forwarding)"});
}

TEST_F(HeaderContent, OnlyExactlyBase64IsSpam) {
  // The near misses cover a trailing blank, a prefix, a parameter and a shortened word; a search
  // for "base64" inside the text would wrongly catch the first three.
  for (const std::string encoder :
       {"base64 ", "x-base64", "base64; charset", "7bit", "", "base6"}) {
    Job j = site.job("A1");
    j.Encoder = encoder;
    EXPECT_EQ(ContentTransferEncoding(j, site.run), Next::Continue) << encoder;
    EXPECT_EQ(j.SpammerCount, 0);
  }
  EXPECT_TRUE(site.logLines().empty());
  job.Encoder = "base64";
  // Unlike the other stages here, a hit returns Verdict and raises SpammerCount, leaving
  // ProblemCount alone.
  EXPECT_EQ(ContentTransferEncoding(job, site.run), Next::Verdict);
  EXPECT_EQ(job.SpammerCount, 1);
  EXPECT_EQ(job.ProblemCount, 0);
  EXPECT_EQ(site.console.lines, Lines{" SPAM! A1 ContentTransferEncoding: base64"});
  EXPECT_EQ(site.logLines(), Lines{" SPAM! A1 ContentTransferEncoding: base64"});
}

TEST_F(HeaderContent, ChineseCharacterSetCountsTwo) {
  job.Content = "text/plain; charset=\"gb2312\"";
  // Starting at 1 tells a weight of 2 from a doubling of the first problem plus one: the total
  // goes to 3, in a single line numbered 3.
  job.ProblemCount = 1;
  EXPECT_EQ(ContentType(job, site.run), Next::Continue);
  EXPECT_EQ(job.ProblemCount, 3);
  EXPECT_EQ(site.console.lines,
            Lines{" Compare! ContentType (counts as 2): A1 Content$: " + job.Content});
  EXPECT_EQ(site.logLines(),
            Lines{"   Compare! Error# 3 ContentType (counts as 2): A1 Content$: " + job.Content});
  Job other = site.job("A2");
  other.Content = "text/plain; charset=big5";
  ContentType(other, site.run);
  EXPECT_EQ(other.ProblemCount, 0);
}

TEST_F(HeaderContent, WarningHeader) {
  // The new job carries no warning, so this call must add nothing; the later Error# 1 on the same
  // job depends on it.
  HeaderWarning(job, site.run);
  EXPECT_EQ(job.ProblemCount, 0);
  job.Warning = "could not verify sender";
  EXPECT_EQ(HeaderWarning(job, site.run), Next::Continue);
  EXPECT_EQ(job.ProblemCount, 1);
  EXPECT_EQ(site.console.lines, Lines{" Compare! Warning: A1 Warning$: could not verify sender"});
  EXPECT_EQ(site.logLines(),
            Lines{"   Compare! Error# 1 HeaderWarning: A1 Warning$: could not verify sender"});
}

// A job with nothing to find still gets one trace line from each stage, in call order, and no
// problem. This pins the trace texts apart from the hit messages.
TEST_F(HeaderContent, StageDiagnosticLines) {
  site.setParanoid(true);
  SpammerXmailer(job, site.run);
  ReceivedRoutingCount(job, site.run);
  ContentTransferEncoding(job, site.run);
  ContentType(job, site.run);
  HeaderWarning(job, site.run);
  EXPECT_EQ(SearchMessageBodyForSpam(job, site.run), Next::Continue);
  EXPECT_EQ(site.logLines(),
            (Lines{"SpammerXmailer: X-Mailer name test.",
                   "ReceivedRoutingCount: domain forwarding test.", "ContentTransferEncoding: test",
                   "ContentType: test", "HeaderWarning: test", "SearchMessageBodyForSpam:"}));
  EXPECT_EQ(job.ProblemCount, 0);
}

}  // namespace
}  // namespace kelvar
