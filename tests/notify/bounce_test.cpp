// Bounce and forward messages: the outgoing UUCP jobs a spam job leaves in
// the spool, their names, every line of their files, and the refusals.
#include "notify/bounce.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/host_file.h"
#include "support/case_name.h"
#include "support/line_checks.h"
#include "support/test_site.h"

namespace kelvar {
namespace {

using testing::TestSite;
using Lines = std::vector<std::string>;

// The spam as it lies in the work folder, with CRLF line ends. Bounce files are expected to carry
// the same five lines with bare LF.
const std::string kOriginal =
    "From spammer@spam.example Tue Dec 22 14:00:00 2026\r\n"
    "From: Spammer <Spammer@Spam.Example>\r\n"
    "Subject: Make Money Fast\r\n"
    "\r\n"
    "Send $5 to the first name on the list.\r\n";
// Five entries, with no empty one after the last line end. They are compared with lines of an LF
// file, so this split has to drop the CR as well.
const Lines kOriginalLines = testing::splitLines(kOriginal);

// Sets up a site with one spam job, A1, that is ready to bounce in Serious style and Single mode.
// A test changes the settings it is about, calls bounceSelection, then reads the result from the
// spool files, the log and the console lines.
class Bounces : public ::testing::Test {
 protected:
  TestSite site;
  Job job;
  void SetUp() override {
    kelvar::Run& run = site.run;
    run.site.host = "mail.example.net";
    // Longer than five letters, which shows where the node name is cut: the D. file names carry
    // "kestr", while the U line of the .xqt file has the full "kestrel".
    run.site.node = "kestrel";
    run.site.provider = {"uucp@mx.upstream.example", "postmaster@mx.upstream.example"};
    run.site.complaint = "uce@ftc.gov";
    run.cfg.bounceStyle = BounceStyle::Serious;
    run.cfg.bounceTo = BounceTo::Single;
    // A sender that matches an entry in either list counts as a forged name and gets no bounce.
    // The spammer addresses used here must therefore stay clear of both.
    run.AcceptList = {"joe@example.net"};
    run.RejectList = {"gone@example.net"};
    // The job's name picks this file: A1 reads work/A1.D. Its text ends up below the "Original
    // message follows" line of each message.
    site.write("work/A1.D", kOriginal);
    job = site.job("A1");
    // At zero the job is merely questionable and nothing is sent, so the other tests depend on
    // this being set.
    job.SpammerCount = 1;
    job.xLine4 = "spammer@spam.example";
    // The address the spam was sent to. It shows up in the bounce head as the one with the
    // permanent fatal error.
    job.xLine5 = "joe@example.net";
    // Repeats xLine4. Single mode sends one bounce for the two, Multi mode sends one for each.
    job.From[1] = "spammer@spam.example";
  }
  std::string file(const std::string& name) const { return site.read("spool/" + name); }
  Lines lines(const std::string& name) const { return testing::splitLines(file(name)); }
  Lines spool() const { return site.files("spool"); }
  Lines log() { return site.logLines(); }
  bool logged(const std::string& line) { return testing::hasLine(log(), line); }
  bool shown(const std::string& line) const { return testing::hasLine(site.console.lines, line); }
  // The addresses the outgoing jobs in the spool go to, in stamp order.
  Lines recipients() const {
    // Holds the whole "C rmail ..." line of each job, not the bare address. The order is that of
    // the file names, and stamps of equal length sort by time within these tests.
    Lines to;
    // The length test comes first because size() - 4 would wrap around on a shorter name. Index 4
    // is the C line, the fifth and last of an .xqt file; at() throws if the file is cut short.
    for (const std::string& f : spool())
      if (f.size() > 4 && f.substr(f.size() - 4) == ".xqt") to.push_back(testing::splitLines(file(f)).at(4));
    return to;
  }
};

const Lines kHead = {
    "From mailer-daemon Tue, 22 Dec 2026 14:05:09  remote from mail.example.net",
    "Received: by mail.example.net",
    "        id 40509 Tue, 22 Dec 2026 14:05:09 GMT",
    "From: mailer-daemon@mail.example.net",
    "Date: Tue, 22 Dec 2026 14:05:09 GMT",
    "Message-Id: <20261222140509@mail.example.net>",
    "Organization: MAIL.EXAMPLE.NET",
    "To: spammer@spam.example",
    "Subject: Returned mail: see transcript for details",
    "Auto-Submitted: auto-generated (failure)",
    "",
    "The original message was received at Tue 22 Dec 2026 14:05:09",
    "from uucp@localhost",
    "",
    "   ----- The following addresses had permanent fatal errors -----",
    "joe@example.net",
    "    (reason: 550 <...@mail.example.net>: Inactive sub-domain)",
    "",
};

TEST_F(Bounces, SeriousBounceFilesAreNamedAfterTheTimeAndWrittenLineForLine) {
  bounceSelection(job, site.run);  // 14:05:09
  // One stamp ties the three files together: the .cmd file queues the .dat and .xqt files for
  // sending. Names on disk are lower case here, while the text inside uses capitals.
  EXPECT_EQ(file("40509w.cmd"),
            "S 40509W.DAT D.kestr40509W root - 40509W.CMD 0666\n"
            "S 40509W.XQT D.kestr40509W root - 40509W.CMD 0666\n");
  EXPECT_EQ(file("40509w.xqt"),
            "U mailer-daemon kestrel\n"
            "R mailer-daemon\n"
            "F D.kestr40509W\n"
            "I D.kestr40509W\n"
            "C rmail spammer@spam.example\n");
  const std::string dat = file("40509w.dat");
  // Checked on the raw text, since splitting into lines would hide a stray CR left over from the
  // CRLF original.
  EXPECT_EQ(dat.find('\r'), std::string::npos) << "LF line ends";
  Lines want = kHead;
  const Lines serious = {
      "   -----This Sub-Domain is no longer available.----",
      "Please note that this sub-domain is no longer in use, and",
      "nowadays receives nothing but unsolicited commercial mail.",
      "",
      "If you genuinely want to contact the owner of the address,",
      "please re-check your contact lists, or search the web, to",
      "find their current e-mail address.",
      "",
      "The mail you sent is reproduced in full below, for resending",
      "to the correct address.  Sorry for the inconvenience!",
      "",
      "[-- Signed: Kelvar]",
      "",
      "   ----- Original message follows -----",
      "",
  };
  // The full file is 18 head lines, 15 lines of Serious text and the 5 lines of the spam, 38 in
  // all. Comparing whole lists also catches an extra or missing blank line.
  want.insert(want.end(), serious.begin(), serious.end());
  want.insert(want.end(), kOriginalLines.begin(), kOriginalLines.end());
  EXPECT_EQ(testing::splitLines(dat), want);
  EXPECT_TRUE(logged("SeriousBounceMessage:  xLine4$  spammer@spam.example"));
  EXPECT_TRUE(shown(" xLine4$ and/or From1$ bounce message."));
  // No bounceDelay is set in this test, and the first message in Single mode would not wait for
  // one anyway.
  EXPECT_TRUE(shown(" 0 second delay as xLine4$ is the first bounce, so no delay needed."));
}

TEST_F(Bounces, ForwardFollowsOnAFreeStampWithTheSpamAttached) {
  bounceSelection(job, site.run);
  // Written in the same second as the bounce: it waits for the next stamp.
  EXPECT_EQ(spool(), (Lines{"40509w.cmd", "40509w.dat", "40509w.xqt", "40510w.cmd", "40510w.dat", "40510w.xqt"}));
  // The complaint address gets the last message of a Single mode run, after the bounces.
  EXPECT_EQ(lines("40510w.xqt").at(4), "C rmail uce@ftc.gov");
  EXPECT_EQ(lines("40509w.xqt").at(4), "C rmail spammer@spam.example");
  // The head carries 14:05:10 in the envelope line, the id, the date and the Message-Id, so the
  // time must be read after the wait for a free stamp. Using the earlier time would give both
  // messages the same Message-Id.
  Lines want = {
      "From mailer-daemon Tue, 22 Dec 2026 14:05:10  remote from mail.example.net",
      "Received: by mail.example.net",
      "        id 40510 Tue, 22 Dec 2026 14:05:10 GMT",
      "From: mailer-daemon@mail.example.net",
      "Date: Tue, 22 Dec 2026 14:05:10 GMT",
      "Message-Id: <20261222140510@mail.example.net>",
      "Organization: MAIL.EXAMPLE.NET",
      "To: uce@ftc.gov",
      "Subject: forward of SPAM message to the FTC.",
      "Auto-Submitted: auto-generated (failure)",
      "",
      "[this message has been automatically generated by]",
      "[" + site.run.Banner + "]",
      "",
      "The (below attached) message flunked a number of my tests, and",
      "therefore is probably SPAM, and is being forwarded to you.",
      "",
      "Kelvar has less than .1% false positive reports.",
      "Of the false positives, most are ListServs sending their",
      "first message, or messages with worm/virus attachments.",
      "",
      "If you have any questions about this forwarded message,",
      "or the Kelvar, please feel free to contact me.",
      "",
      "[-- Signed: Kelvar]",
      "",
      "   ----- Original message follows -----",
      "",
      std::string(68, '-'),
      "",
  };
  want.insert(want.end(), kOriginalLines.begin(), kOriginalLines.end());
  EXPECT_EQ(lines("40510w.dat"), want);
  EXPECT_TRUE(logged("FTCBounceMessage: message created!  uce@ftc.gov"));
  // The configured delay is 0, so the step from 40509 to 40510 comes from the stamp being taken
  // and not from this delay.
  EXPECT_TRUE(shown(" 0 second delay so uce@ftc.gov doesn't reuse file name of prior bounce message."));
}

TEST_F(Bounces, SillyStyle) {
  site.run.cfg.bounceStyle = BounceStyle::Silly;
  bounceSelection(job, site.run);
  const Lines dat = lines("40509w.dat");
  // Stops the test here on a wrong length, because the fixed indexes below would otherwise run
  // past the end. 53 lines of head and text plus 5 of the spam make 58.
  ASSERT_EQ(dat.size(), 53 + kOriginalLines.size());
  EXPECT_EQ(Lines(dat.begin(), dat.begin() + 18), kHead);
  EXPECT_EQ(dat[18], "");
  EXPECT_EQ(dat[19], "   -----This Sub-Domain is no longer available.-----");
  EXPECT_EQ(dat[20], "The number you have dialed has been disconnected or is no longer in");
  EXPECT_EQ(dat[41], "  then how would you like to buy the Brooklyn Bridge?  I also supply");
  EXPECT_EQ(dat[49], "[-- Signed: Kelvar]");
  EXPECT_EQ(dat[51], "   ----- Original message follows -----");
  EXPECT_EQ(dat[52], "");
  // The spam begins at index 53, right after the blank line at 52.
  EXPECT_EQ(Lines(dat.begin() + 53, dat.end()), kOriginalLines);
  EXPECT_TRUE(logged("SillyBounceMessage: message created! spammer@spam.example"));
}

// With a delay of 5 seconds, the four messages get the stamps 40509, 40514, 40519 and 40524. The
// order is envelope sender, From2, From4, then the forward.
TEST_F(Bounces, SingleModeBouncesFromAndReplyToThenForwards) {
  site.run.site.bounceDelay = 5;
  job.From[2] = "sales@spam.example";
  job.From[4] = "orders@spam.example";
  bounceSelection(job, site.run);
  EXPECT_EQ(recipients(), (Lines{"C rmail spammer@spam.example", "C rmail sales@spam.example",
                                 "C rmail orders@spam.example", "C rmail uce@ftc.gov"}));
  EXPECT_TRUE(site.exists("spool/40514w.dat"));
  EXPECT_TRUE(site.exists("spool/40519w.dat"));
  EXPECT_TRUE(site.exists("spool/40524w.dat"));
  // Three waits of 5 seconds for four messages: the first one goes out without a wait.
  EXPECT_EQ(site.clock.slept, 15);
  EXPECT_TRUE(shown(" 5 second delay so From2$ doesn't reuse file name of prior bounce message."));
  EXPECT_TRUE(shown(" 5 second delay so From4$ doesn't reuse file name of prior bounce message."));
  EXPECT_TRUE(shown(" 5 second delay so uce@ftc.gov doesn't reuse file name of prior bounce message."));
  EXPECT_TRUE(logged("SeriousBounceMessage:  From2$  sales@spam.example"));
  EXPECT_TRUE(logged("SeriousBounceMessage:  From4$  orders@spam.example"));
}

// One row of the Single mode table: the three sender values put into the job and the full list of
// C lines expected, the forward included. The name labels the test and is what a failing row
// prints.
struct SingleCase {
  const char* name;
  const char* xLine4;
  const char* From2;
  const char* From4;
  Lines recipients;
};
// How a failing row is shown.
void PrintTo(const SingleCase& c, std::ostream* os) { *os << c.name; }
class SingleMode : public Bounces, public ::testing::WithParamInterface<SingleCase> {};

TEST_P(SingleMode, ChoosesItsAddresses) {
  const SingleCase& c = GetParam();
  job.xLine4 = c.xLine4;
  job.From[2] = c.From2;
  job.From[4] = c.From4;
  bounceSelection(job, site.run);
  EXPECT_EQ(recipients(), c.recipients);
}

INSTANTIATE_TEST_SUITE_P(
    Bounces, SingleMode,
    ::testing::Values(
        SingleCase{"ShortFromAndReplyTo", "spammer@spam.example", "a@b.c", "x@y.z",
                   {"C rmail spammer@spam.example", "C rmail uce@ftc.gov"}},
        SingleCase{"FromEqualsEnvelope", "spammer@spam.example", "spammer@spam.example", "",
                   {"C rmail spammer@spam.example", "C rmail uce@ftc.gov"}},
        SingleCase{"ReplyToEqualsFrom", "spammer@spam.example", "sales@spam.example", "sales@spam.example",
                   {"C rmail spammer@spam.example", "C rmail sales@spam.example", "C rmail uce@ftc.gov"}},
        SingleCase{"NoEnvelopeSender", "none", "sales@spam.example", "",
                   {"C rmail sales@spam.example", "C rmail uce@ftc.gov"}},
        SingleCase{"InvalidEnvelopeSender", "invalid", "", "orders@spam.example",
                   {"C rmail orders@spam.example", "C rmail uce@ftc.gov"}}),
    [](const ::testing::TestParamInfo<SingleCase>& i) { return std::string(i.param.name); });

TEST_F(Bounces, MultiModeBouncesEveryFieldWithoutForward) {
  site.run.cfg.bounceTo = BounceTo::Multi;
  job.From[2] = "sales@spam.example";
  job.From[7] = "bounces@spam.example";
  bounceSelection(job, site.run);
  // Equal values are not merged: xLine4 and From1 each get one.
  EXPECT_EQ(recipients(), (Lines{"C rmail spammer@spam.example", "C rmail spammer@spam.example",
                                 "C rmail sales@spam.example", "C rmail bounces@spam.example"}));
  // Four messages of three files each. A shared stamp would leave fewer.
  EXPECT_EQ(spool().size(), 12u);
  EXPECT_TRUE(shown(" 0 second delay between bounce message creation."));
  EXPECT_TRUE(logged("SeriousBounceMessage:  spammer@spam.example"));
  // A complaint address is configured, yet Multi mode sends no forward to it.
  EXPECT_FALSE(logged("FTCBounceMessage: message created!  uce@ftc.gov"));
}

TEST_F(Bounces, MultiModeWaitsBeforeEveryMessageTheFirstIncluded) {
  site.run.site.bounceDelay = 5;
  site.run.cfg.bounceTo = BounceTo::Multi;
  // An empty field gets no message and costs no wait, which leaves xLine4 and From3.
  job.From[1].clear();
  job.From[3] = "sales@spam.example";
  bounceSelection(job, site.run);
  // Two messages with 5 seconds before each: 14:05:09 becomes 14:05:14 and then 14:05:19. Single
  // mode would have written the first one at 40509.
  EXPECT_EQ(site.clock.slept, 10);
  EXPECT_EQ(spool(), (Lines{"40514w.cmd", "40514w.dat", "40514w.xqt", "40519w.cmd", "40519w.dat", "40519w.xqt"}));
  // The delay is announced once for the whole job, not once per message.
  EXPECT_EQ(site.console.lines, (Lines{" 5 second delay between bounce message creation."}));
}

// Each step switches off one condition and puts the one before it back, so an empty spool can be
// traced to that single setting. The spool is not cleared in between, which works because each
// step must leave it empty.
TEST_F(Bounces, NothingForQuestionableJobsOrWhenSwitchedOff) {
  job.SpammerCount = 0;
  bounceSelection(job, site.run);
  EXPECT_TRUE(spool().empty());
  job.SpammerCount = 1;
  site.run.cfg.bounceTo = BounceTo::None;
  bounceSelection(job, site.run);
  EXPECT_TRUE(spool().empty());
  site.run.cfg.bounceTo = BounceTo::Multi;
  site.run.cfg.bounceStyle = BounceStyle::None;
  bounceSelection(job, site.run);
  EXPECT_TRUE(spool().empty());
}

// Both senders are on the provider list, so each is refused on its own, while the forward of the
// spam still goes out.
TEST_F(Bounces, ProviderAddressesGetNoBounce) {
  job.xLine4 = "postmaster@mx.upstream.example";
  job.From[2] = "uucp@mx.upstream.example";
  bounceSelection(job, site.run);
  EXPECT_EQ(recipients(), (Lines{"C rmail uce@ftc.gov"}));
  // Kept in a variable because log() returns a new list on each call, and begin() and end() must
  // come from the same one.
  Lines l = log();
  EXPECT_EQ(std::count(l.begin(), l.end(), "No bounce message created"), 2);
  EXPECT_TRUE(shown("No bounce message created"));
}

TEST_F(Bounces, OwnAndRejectedUsersAreForgedNames) {
  job.xLine4 = "xjoe@example.net.spam.example";  // holds a local address inside it
  job.From[2] = "gone@example.net";
  bounceSelection(job, site.run);
  EXPECT_EQ(recipients(), (Lines{"C rmail uce@ftc.gov"}));
  EXPECT_TRUE(logged(" forged sender name: xjoe@example.net.spam.example no bounce message sent."));
  EXPECT_TRUE(logged(" forged sender name: gone@example.net no bounce message sent."));
}

// Addresses with characters that a shell or a command line would take as more than plain text. The
// address becomes an argument of the rmail command in the C line, where a blank would split it and
// a leading dash could pass for an option.
class HostileAddress : public Bounces, public ::testing::WithParamInterface<const char*> {};

TEST_P(HostileAddress, GetsNoMessage) {
  job.From[2] = GetParam();
  bounceSelection(job, site.run);
  // The refusal concerns From2 alone: the envelope sender still gets its bounce and the spam is
  // still forwarded.
  EXPECT_EQ(recipients(), (Lines{"C rmail spammer@spam.example", "C rmail uce@ftc.gov"}));
  EXPECT_TRUE(logged("No bounce message created"));
  EXPECT_TRUE(shown("No bounce message created"));
}

// The raw addresses cannot serve as test names, which may hold just letters, digits and
// underscores, so caseName derives one from each.
INSTANTIATE_TEST_SUITE_P(Bounces, HostileAddress,
                         ::testing::Values("a;rm-rf@spam.example", "a|mail@spam.example", "`id`@spam.example",
                                           "$(id)@spam.example", "\"quoted\"@spam.example", "'quoted'@spam.example",
                                           "two words@spam.example", "tab\tx@spam.example", "-oevil@spam.example",
                                           "a&b@spam.example", "a>b@spam.example"),
    [](const auto& info) { return testing::caseName(info.param); });

TEST_F(Bounces, AddressesWithTheUsualMailCharactersAreAccepted) {
  // Holds the dot, plus, equals, underscore, dash, percent and exclamation mark. The dash is
  // accepted here because it is not the first character.
  job.From[2] = "first.last+tag=x_y-z%relay!host@spam.example";
  bounceSelection(job, site.run);
  EXPECT_EQ(recipients(), (Lines{"C rmail spammer@spam.example",
                                 "C rmail first.last+tag=x_y-z%relay!host@spam.example", "C rmail uce@ftc.gov"}));
}

TEST_F(Bounces, TwoSpamJobsWithinOneSecondNeverShareFiles) {
  site.run.cfg.bounceTo = BounceTo::Multi;
  // Leaves one message per job, so any second stamp must come from the second job.
  job.From[1].clear();
  bounceSelection(job, site.run);
  Job second = job;
  // The new name makes the copy read work/B2.D, so the two messages differ in text as well as in
  // recipient.
  second.name = "B2";
  second.xLine4 = "other@spam.example";
  site.write("work/B2.D", "Subject: second\r\n\r\nbody\r\n");
  bounceSelection(second, site.run);
  // The second call starts while 40509 is taken and moves on to 40510. The last lines below show
  // that each .dat file kept the text of its own job.
  EXPECT_EQ(lines("40509w.xqt").at(4), "C rmail spammer@spam.example");
  EXPECT_EQ(lines("40510w.xqt").at(4), "C rmail other@spam.example");
  EXPECT_EQ(lines("40510w.dat").back(), "body");
  EXPECT_EQ(lines("40509w.dat").back(), "Send $5 to the first name on the list.");
  EXPECT_EQ(lines("40510w.dat").at(5), "Message-Id: <20261222140510@mail.example.net>");
}

TEST_F(Bounces, ExistingOutgoingFileIsNeverReplaced) {
  // A message of an earlier run still waits for the transport.
  site.write("spool/40509w.dat", "earlier\n");
  bounceSelection(job, site.run);
  EXPECT_EQ(file("40509w.dat"), "earlier\n");
  EXPECT_FALSE(site.exists("spool/40509w.cmd"));
  EXPECT_EQ(lines("40510w.xqt").at(4), "C rmail spammer@spam.example");
  EXPECT_EQ(lines("40511w.xqt").at(4), "C rmail uce@ftc.gov");
  // The next stamp is reached by sleeping on the clock, not by counting up the number.
  EXPECT_GT(site.clock.slept, 0);
}

// The transport takes the earlier message while the writer waits for its
// stamp to come free: with the spool's names and stats kept by its index
// and looked at once per job, the wait still sees the files go.
TEST_F(Bounces, AStampTheTransportFreesWhileTheWriterWaitsIsTaken) {
  site.write("spool/40509w.dat", "earlier\n");
  site.dos.keepStats({"c:\\spool"});
  site.dos.lookOncePerJob(true);
  // Starts a fresh look at the spool, so that what is remembered from here on includes the earlier
  // file.
  hostfile::noteChange();  // a new job
  // Makes the index see the file before it goes. The later removal bypasses site.dos, so a wait
  // that relied on this remembered answer would find the stamp taken for good.
  ASSERT_TRUE(site.dos.exists("c:\\spool\\40509w.dat"));
  // A clock that plays the transport: it removes the file during the first wait and otherwise
  // passes calls on to the fake clock.
  struct Transport : Clock {
    testing::FakeClock& base;
    std::filesystem::path taken;
    double slept = 0;
    Transport(testing::FakeClock& c, std::filesystem::path p) : base(c), taken(std::move(p)) {}
    DateTime now() override { return base.now(); }
    // The first wait stands still while the transport takes the file; the
    // later ones (the next message's own stamp) move the time on.
    void sleep(double seconds) override {
      // Time must not move in the first wait. If it did, the writer could go on with 40510 and the
      // test would not show that the freed 40509 was noticed.
      if (slept > 0)
        base.sleep(seconds);
      else
        std::filesystem::remove(taken);
      // Added after the test above, since a nonzero total is what marks the first wait as over.
      slept += seconds;
    }
  } transport(site.clock, site.path("spool/40509w.dat"));
  site.run.clock = &transport;
  bounceSelection(job, site.run);
  site.dos.lookOncePerJob(false);
  EXPECT_GT(transport.slept, 0);
  // The bounce got the very stamp that was blocked at the start, and the last line of its .dat
  // file is now that of the spam, not "earlier".
  EXPECT_EQ(lines("40509w.xqt").at(4), "C rmail spammer@spam.example");
  EXPECT_EQ(lines("40509w.dat").back(), "Send $5 to the first name on the list.");
}

TEST_F(Bounces, DayNameComesFromTheDayCommand) {
  // The date stays 22 Dec 2026, a Tuesday, but the head is expected to say Mon. The day name
  // therefore follows the clock's weekday field and is not worked out from the date.
  site.clock.t.weekday = 1;
  bounceSelection(job, site.run);
  EXPECT_EQ(lines("40509w.dat").at(0),
            "From mailer-daemon Mon, 22 Dec 2026 14:05:09  remote from mail.example.net");
}

}  // namespace
}  // namespace kelvar
