// The recipient and sender stages: one table of cases per stage, each a job
// in, and the answer, the counters, the fields and the lines out.
#include "checks/envelope/envelope.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "driver/job_road.h"
#include "support/test_site.h"

namespace kelvar {
namespace {

using testing::TestSite;
using Lines = std::vector<std::string>;

// A job as the readers leave it: one recipient, a sender elsewhere.
Job plainJob(const TestSite& site) {
  Job job = site.job("A1");
  job.xLine4 = "sender@remote.example";
  job.Domain = "remote.example";
  job.xLine4ShortName = "sender";
  job.xLine5 = "alice@example.org";
  job.xLine5ShortName = "alice";
  job.xLine5Domain = "example.org";
  job.ReceiverText = "alice@example.org";
  job.ReceiverName = {"alice@example.org"};
  job.UnmatchedName = job.ReceiverName;
  job.TotalReceivers = 1;
  job.From[1] = "sender@remote.example";
  job.From[2] = "sender@remote.example";
  job.Subject = "hello";
  job.SubjectLength = 5;
  job.MessageID = "<1@remote.example>";
  job.SpammerCount = 0;
  job.ProblemCount = 0;
  return job;
}

void setRecipients(Job& job, const std::vector<std::string>& names) {
  job.ReceiverName = names;
  job.UnmatchedName = names;
  job.TotalReceivers = static_cast<long>(names.size());
  job.ReceiverText.clear();
  for (std::size_t i = 0; i < names.size(); ++i) job.ReceiverText += (i ? " " : "") + names[i];
  if (!names.empty()) job.xLine5 = names[0];
}

struct Case {
  std::string what;
  std::function<void(Job&, kelvar::Run&)> setup;
  Next next;
  long spammer, problems;
  Lines log;     // the whole run log of the stage
  Lines screen;  // the whole screen of the stage
  std::function<void(const Job&, const kelvar::Run&)> check = nullptr;
};

class Envelope : public ::testing::Test {
 protected:
  TestSite site;
  void SetUp() override {
    site.run.AcceptList = {"alice@example.org", "bob@example.org"};
    site.run.RejectList = {"gone@example.org"};
    site.run.ListServList = {"owner-list@lists.example.net"};
  }
  void runCases(StageFn stage, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      TestSite s;
      s.run.AcceptList = site.run.AcceptList;
      s.run.RejectList = site.run.RejectList;
      s.run.ListServList = site.run.ListServList;
      Job job = plainJob(s);
      c.setup(job, s.run);
      EXPECT_EQ(stage(job, s.run), c.next);
      EXPECT_EQ(job.SpammerCount, c.spammer);
      EXPECT_EQ(job.ProblemCount, c.problems);
      EXPECT_EQ(s.logLines(), c.log);
      EXPECT_EQ(s.console.lines, c.screen);
      if (c.check) c.check(job, s.run);
    }
  }
};

auto nothing = [](Job&, kelvar::Run&) {};
auto paranoid = [](kelvar::Run& run) { run.Paranoid = true; };

TEST_F(Envelope, SenderInTheRecipientsDomainIsSpam) {
  const std::string spam =
      " SPAM! A1 sender domain=receiver domain - xLine4$(from): 'forged@example.org' receivers "
      "domain used as senders domain.";
  const std::string spared =
      " eBayException: InvalidSenderTest0: sender=receiver, but this looks like a legitimate "
      "message from ebay.com";
  auto forged = [](Job& j, kelvar::Run&) { j.xLine4 = "forged@example.org"; };
  runCases(InvalidSenderTest0,
           {
               {"sender elsewhere", nothing, Next::Continue, 0, 0, {}, {}},
               {"sender in the recipient's domain", forged, Next::Verdict, 1, 0, {spam}, {spam}},
               {"a longer domain that begins with the recipient's still counts",
                [](Job& j, kelvar::Run&) { j.xLine4 = "x@example.org.evil"; },
                Next::Verdict,
                1,
                0,
                {" SPAM! A1 sender domain=receiver domain - xLine4$(from): 'x@example.org.evil' "
                 "receivers domain used as senders domain."},
                {" SPAM! A1 sender domain=receiver domain - xLine4$(from): 'x@example.org.evil' "
                 "receivers domain used as senders domain."}},
               {"the domain without its @ is not enough",
                [](Job& j, kelvar::Run&) { j.xLine4 = "x@mail.example.org"; },
                Next::Continue,
                0,
                0,
                {},
                {}},
               {"a recipient without a domain has no domain to forge",
                [](Job& j, kelvar::Run&) {
                  j.xLine5Domain.clear();
                  j.xLine4 = "someone@remote.example";
                },
                Next::Continue,
                0,
                0,
                {},
                {}},
               {"no sender",
                [](Job& j, kelvar::Run&) { j.xLine4 = "none"; },
                Next::Continue,
                0,
                0,
                {},
                {}},
               {"spared: question subject and auction Message-ID",
                [&](Job& j, kelvar::Run& r) {
                  forged(j, r);
                  j.Subject = "re: question from ebay member about 1234";
                  j.MessageID = "<abc@ebay.com>";
                },
                Next::Continue,
                0,
                0,
                {spared},
                {}},
               {"only the subject: spam",
                [&](Job& j, kelvar::Run& r) {
                  forged(j, r);
                  j.Subject = "question for seller -- item 99";
                },
                Next::Verdict,
                1,
                0,
                {spam},
                {spam}},
               {"only the Message-ID: spam",
                [&](Job& j, kelvar::Run& r) {
                  forged(j, r);
                  j.MessageID = "<abc@ebay.com>";
                },
                Next::Verdict,
                1,
                0,
                {spam},
                {spam}},
               {"diagnostic lines",
                [&](Job& j, kelvar::Run& r) {
                  forged(j, r);
                  paranoid(r);
                  j.Subject = "question for seller -- item 7";
                  j.MessageID = "<abc@ebay.com>";
                },
                Next::Continue,
                0,
                0,
                {"InvalidSenderTest0: look for receivers domain in senders address.",
                 " eBayException: test1-subject: yes question for seller -- item 7",
                 " eBayException: test1-subject: yes question for seller -- item 7",
                 " eBayException: test2-message-id: yes <abc@ebay.com>", spared},
                {}},
           });
}

TEST_F(Envelope, EbayExceptionTracesEachPhrase) {
  Job job = plainJob(site);
  site.setParanoid(true);
  job.Subject = "question from ebay member";
  job.MessageID = "<1@mail.example>";
  EbayAnswer a = eBayException(job, site.run);
  EXPECT_TRUE(a.subject);
  EXPECT_FALSE(a.messageId);
  EXPECT_FALSE(a.spared());
  EXPECT_EQ(site.logLines(), (Lines{" eBayException: test1-subject: no question from ebay member",
                                    " eBayException: test1-subject: yes question from ebay member",
                                    " eBayException: test2-message-id: no <1@mail.example>"}));
}

TEST_F(Envelope, EbayExceptionUsesTheSiteAuctionDomain) {
  Job job = plainJob(site);
  site.run.site.auctionDomain = "auction.example";
  job.Subject = "question from ebay member";
  job.MessageID = "<1@auction.example>";
  EXPECT_TRUE(eBayException(job, site.run).spared());
  job.MessageID = "<1@ebay.com>";
  EXPECT_FALSE(eBayException(job, site.run).spared());
}

// ValidUserTest, InvalidUserTest and UnknownUserTest, run as the road runs them.
struct RecipientCase {
  std::string what;
  std::vector<std::string> accept;
  std::vector<std::string> recipients;
  Next next;  // of the last stage that ran
  double valid, invalid, unknown, spammer, problems;
  std::string validNames, invalidNames, unknownNames, unknownUser;
  Lines log, screen;
};

TEST_F(Envelope, RecipientLists) {
  const std::vector<std::string> acc = {"alice@example.org", "bob@example.org"};
  const std::vector<RecipientCase> cases = {
      {"one known recipient",
       acc,
       {"alice@example.org"},
       Next::Continue,
       1,
       0,
       0,
       0,
       0,
       "alice@example.org ",
       "",
       "",
       "no",
       {},
       {}},
      {"one known, one on no list",
       acc,
       {"alice@example.org", "carol@example.org"},
       Next::Continue,
       1,
       0,
       1,
       0,
       1,
       "alice@example.org ",
       "",
       "carol@example.org",
       "yes",
       {" There are 1 more users than there are ValidUsers and InvalidUsers.",
        " UnknownUser! Error# 1 A1' xLine5$(to): 'carol@example.org'"},
       {" UnknownUser! A1' xLine5$(to): 'carol@example.org'"}},
      {"the second of three known",
       acc,
       {"carol@example.org", "bob@example.org", "dave@example.org"},
       Next::Continue,
       1,
       0,
       2,
       0,
       1,
       "bob@example.org ",
       "",
       "carol@example.org, dave@example.org",
       "yes",
       {" There are 2 more users than there are ValidUsers and InvalidUsers.",
        " UnknownUser! Error# 1 A1' xLine5$(to): 'carol@example.org, dave@example.org'"},
       {" UnknownUser! A1' xLine5$(to): 'carol@example.org, dave@example.org'"}},
      {"valid names in list order, not recipient order",
       acc,
       {"bob@example.org", "alice@example.org"},
       Next::Continue,
       2,
       0,
       0,
       0,
       0,
       "alice@example.org bob@example.org ",
       "",
       "",
       "no",
       {},
       {}},
      {"a bare local name is unknown",
       acc,
       {"alice"},
       Next::Continue,
       0,
       0,
       1,
       0,
       1,
       "",
       "",
       "alice",
       "yes",
       {" There are 1 more users than there are ValidUsers and InvalidUsers.",
        " UnknownUser! Error# 1 A1' xLine5$(to): 'alice'"},
       {" UnknownUser! A1' xLine5$(to): 'alice'"}},
      {"a doubled accept entry counts twice and hides an unknown recipient",
       {"alice@example.org", "alice@example.org"},
       {"alice@example.org", "carol@example.org"},
       Next::Continue,
       2,
       0,
       0,
       0,
       0,
       "alice@example.org alice@example.org ",
       "",
       "",
       "no",
       {},
       {}},
      {"an empty name is unknown but not named",
       acc,
       {"alice@example.org", "", "bob@example.org"},
       Next::Continue,
       2,
       0,
       1,
       0,
       1,
       "alice@example.org bob@example.org ",
       "",
       "",
       "yes",
       {" There are 1 more users than there are ValidUsers and InvalidUsers.",
        " UnknownUser! Error# 1 A1' xLine5$(to): ''"},
       {" UnknownUser! A1' xLine5$(to): ''"}},
      {"an empty accept list makes every recipient unknown",
       {},
       {"alice@example.org"},
       Next::Continue,
       0,
       0,
       1,
       0,
       1,
       "",
       "",
       "alice@example.org",
       "yes",
       {" There are 1 more users than there are ValidUsers and InvalidUsers.",
        " UnknownUser! Error# 1 A1' xLine5$(to): 'alice@example.org'"},
       {" UnknownUser! A1' xLine5$(to): 'alice@example.org'"}},
      {"a rejected recipient is spam at once",
       acc,
       {"alice@example.org", "gone@example.org"},
       Next::Verdict,
       1,
       1,
       0,
       1,
       0,
       "alice@example.org ",
       "gone@example.org",
       "",
       "no",
       {" SPAM! A1 RejectAddress - xLine5$(to): 'gone@example.org'"},
       {" SPAM! A1 RejectAddress - xLine5$(to): 'gone@example.org'"}},
      {"each rejected pair counts",
       acc,
       {"gone@example.org", "carol@example.org", "gone@example.org"},
       Next::Verdict,
       0,
       2,
       0,
       2,
       0,
       "",
       "gone@example.org, gone@example.org",
       "",
       "no",
       {" SPAM! A1 RejectAddress - xLine5$(to): 'gone@example.org, gone@example.org'"},
       {" SPAM! A1 RejectAddress - xLine5$(to): 'gone@example.org, gone@example.org'"}},
  };
  for (const RecipientCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestSite s;
    s.run.AcceptList = StringList(c.accept);
    s.run.RejectList = {"gone@example.org"};
    Job job = plainJob(s);
    setRecipients(job, c.recipients);
    Next next = ValidUserTest(job, s.run);
    ASSERT_EQ(next, Next::Continue);
    next = InvalidUserTest(job, s.run);
    if (next == Next::Continue) next = UnknownUserTest(job, s.run);
    EXPECT_EQ(next, c.next);
    EXPECT_EQ(job.ValidReceivers, c.valid);
    EXPECT_EQ(job.InvalidReceivers, c.invalid);
    if (c.next == Next::Continue) {
      EXPECT_EQ(job.UnknownReceivers, c.unknown);
    }
    EXPECT_EQ(job.SpammerCount, c.spammer);
    EXPECT_EQ(job.ProblemCount, c.problems);
    EXPECT_EQ(job.ValidNames, c.validNames);
    EXPECT_EQ(job.InvalidNames, c.invalidNames);
    EXPECT_EQ(job.UnknownNames, c.unknownNames);
    EXPECT_EQ(text(job.UnknownUser), c.unknownUser);
    EXPECT_EQ(s.logLines(), c.log);
    EXPECT_EQ(s.console.lines, c.screen);
  }
}

TEST_F(Envelope, RecipientDiagnostics) {
  site.setParanoid(true);
  Job job = plainJob(site);
  setRecipients(job, {"alice@example.org", "carol@example.org"});
  ValidUserTest(job, site.run);
  InvalidUserTest(job, site.run);
  UnknownUserTest(job, site.run);
  EXPECT_EQ(site.logLines(),
            (Lines{"ValidUserTest: Count valid Receivers names.",
                   " Compare recipient (xLine5$), to addresses in accept list",
                   " passed - ValidUserTest: found valid user name(s)",
                   "InvalidUserTest: Count invalid Receivers names.",
                   " Compare recipient (xLine5$), to addresses in reject list",
                   " passed - InvalidUserTest: *NO* invalid Receivers name(s) found.",
                   "UnknownUserTest: Count unknown Receivers names.",
                   " There are 1 more users than there are ValidUsers and InvalidUsers.",
                   " UnknownUser! Error# 1 A1' xLine5$(to): 'carol@example.org'"}));

  TestSite s;
  s.setParanoid(true);
  s.run.RejectList = {"gone@example.org"};
  Job spam = plainJob(s);
  setRecipients(spam, {"gone@example.org"});
  EXPECT_EQ(InvalidUserTest(spam, s.run), Next::Verdict);
  EXPECT_EQ(s.logLines(), (Lines{"InvalidUserTest: Count invalid Receivers names.",
                                 " Compare recipient (xLine5$), to addresses in reject list",
                                 " failed - InvalidUserTest: found invalid Receivers name(s).",
                                 " SPAM! A1 RejectAddress - xLine5$(to): 'gone@example.org'"}));
}

TEST_F(Envelope, RecipientStagesStartAfresh) {
  Job job = plainJob(site);
  setRecipients(job, {"alice@example.org"});
  job.ValidReceivers = 7;
  job.ValidNames = "stale ";
  job.InvalidReceivers = 3;
  job.InvalidNames = "stale";
  ValidUserTest(job, site.run);
  InvalidUserTest(job, site.run);
  EXPECT_EQ(job.ValidReceivers, 1);
  EXPECT_EQ(job.ValidNames, "alice@example.org ");
  EXPECT_EQ(job.InvalidReceivers, 0);
  EXPECT_EQ(job.InvalidNames, "");
  EXPECT_EQ(job.UnmatchedName[0], "");
}

TEST_F(Envelope, BadCharactersInTheRecipientCountAsProblems) {
  auto bad = [](Job& j, kelvar::Run&) { j.xLine5 = "a!b%c@example.org"; };
  runCases(
      xLine5InvalidCharacterCheck,
      {
          {"clean recipient", nothing, Next::Continue, 0, 0, {}, {}},
          {"list order decides: ! before %",
           bad,
           Next::Continue,
           0,
           1,
           {"   Compare! Error# 1 xLine5InvalidCharacterCheck: A1 receiver (invalid character) "
            "xLine5$: '!' xLine4$(from): 'sender@remote.example'  xLine5$(to): "
            "'a!b%c@example.org'"},
           {" Compare! xLine5InvalidCharacterCheck: A1 receiver (invalid character) xLine5$: '!' "
            "xLine5$(from): 'a!b%c@example.org'"},
           [](const Job& j, const kelvar::Run&) { EXPECT_EQ(j.BadCharacter, "!"); }},
          {"% before # in the address, # first in the list",
           [](Job& j, kelvar::Run&) { j.xLine5 = "a%b#c@example.org"; },
           Next::Continue,
           0,
           1,
           {"   Compare! Error# 1 xLine5InvalidCharacterCheck: A1 receiver (invalid character) "
            "xLine5$: '#' xLine4$(from): 'sender@remote.example'  xLine5$(to): "
            "'a%b#c@example.org'"},
           {" Compare! xLine5InvalidCharacterCheck: A1 receiver (invalid character) xLine5$: '#' "
            "xLine5$(from): 'a%b#c@example.org'"}},
          {"no usable sender: the From1 form",
           [&](Job& j, kelvar::Run& r) {
             bad(j, r);
             j.xLine4 = "invalid";
             j.From[1] = "f@from.example";
             j.ProblemCount = 2;
           },
           Next::Continue,
           0,
           3,
           {"   Compare! Error# 3 xLine5InvalidCharacterCheck: A1 receiver (invalid character) "
            "xLine5$: '!' From1$(from): 'f@from.example'  xLine5$(to): 'a!b%c@example.org'"},
           {" Compare! xLine5InvalidCharacterCheck: A1 receiver (invalid character) xLine5$: '!' "
            "xLine5$(from): 'a!b%c@example.org'"}},
          {"diagnostic line before the problem",
           [&](Job& j, kelvar::Run& r) {
             bad(j, r);
             paranoid(r);
           },
           Next::Continue,
           0,
           1,
           {"xLine5InvalidCharacterCheck:",
            "   Compare! Error# 1 xLine5InvalidCharacterCheck: A1 receiver (invalid character) "
            "xLine5$: '!' xLine4$(from): 'sender@remote.example'  xLine5$(to): "
            "'a!b%c@example.org'"},
           {" Compare! xLine5InvalidCharacterCheck: A1 receiver (invalid character) xLine5$: '!' "
            "xLine5$(from): 'a!b%c@example.org'"}},
          {"not run without Compare",
           [&](Job& j, kelvar::Run& r) {
             bad(j, r);
             paranoid(r);
             r.cfg.Compare = "nocompare";
           },
           Next::Continue,
           0,
           0,
           {},
           {}},
      });
}

TEST_F(Envelope, AMissingFromHeaderSenderCountsAProblem) {
  const std::string screen = " Compare! From2Test: A1 Missing From2$:  No internal sender.";
  const std::string log = "   Compare! Error# 1 From2Test: A1 Missing From2$:  No internal sender.";
  auto noFrom2 = [](Job& j, kelvar::Run&) { j.From[2].clear(); };
  runCases(From2Test,
           {
               {"From header present", nothing, Next::Continue, 0, 0, {}, {}},
               {"no From header address", noFrom2, Next::Continue, 0, 1, {log}, {screen}},
               {"one character passes",
                [](Job& j, kelvar::Run& r) {
                  j.From[2] = "x";
                  paranoid(r);
                },
                Next::Continue,
                0,
                0,
                {"From2Test: Length of 'From2$'", " passed - From2Test: Length of 'From2$' 1 "},
                {}},
               {"diagnostic before the problem",
                [&](Job& j, kelvar::Run& r) {
                  noFrom2(j, r);
                  paranoid(r);
                },
                Next::Continue,
                0,
                1,
                {"From2Test: Length of 'From2$'", log},
                {screen}},
               {"not run without Compare",
                [&](Job& j, kelvar::Run& r) {
                  noFrom2(j, r);
                  paranoid(r);
                  r.cfg.Compare = "nocompare";
                },
                Next::Continue,
                0,
                0,
                {},
                {}},
           });
}

TEST_F(Envelope, ListMailGoesStraightToCleanUp) {
  auto listMail = [](Job& j, kelvar::Run&) { j.xLine4 = "bounce-owner-list@lists.example.net"; };
  const Lines details = {
      " ListServ details: A1",
      "   Sender address length: 35  Sender (xLine4$): "
      "bounce-owner-list@lists.example.net",
      "   Total # receivers: 1  Receiver(s)(xLine5$): alice@example.org",
      "   # valid receivers: 0  Receiver(s)(xLine5$): ", "   Subject Length: 5  Subject$: 'hello'"};
  Lines xLine4Log = {
      " ListServ! A1 sender (listserv.cfg) - xLine4$: "
      "'bounce-owner-list@lists.example.net'  xLine5$(to): 'alice@example.org' "
      "NewSubject$: 'hello'"};
  xLine4Log.insert(xLine4Log.end(), details.begin(), details.end());
  runCases(
      ListServ,
      {
          {"not list mail",
           [](Job&, kelvar::Run& r) { paranoid(r); },
           Next::Continue,
           0,
           0,
           {"ListServTest: is incoming message from a pre-allowed user/ListServ?",
            " ListServTest: not a ListServ message."},
           {}},
          {"a longer sender containing the entry is list mail",
           listMail,
           Next::CleanUp,
           0,
           0,
           xLine4Log,
           {" ListServ! A1 sender (listserv.cfg) - xLine4$: 'bounce-owner-list@lists.example.net'"},
           [](const Job&, const kelvar::Run& r) { EXPECT_EQ(r.count.ListServ, 1); }},
          {"no envelope sender: From1 decides",
           [](Job& j, kelvar::Run&) {
             j.xLine4 = "none";
             j.From[1] = "owner-list@lists.example.net";
           },
           Next::CleanUp,
           0,
           0,
           {" ListServ! A1 sender (listserv.cfg) - From1$: 'owner-list@lists.example.net'  "
            "xLine5$(to): 'alice@example.org' NewSubject$: 'hello'",
            " ListServ details: A1",
            "   Sender address length: 28 Sender (From1$): owner-list@lists.example.net",
            "   Total # receivers: 1  Receiver(s)(xLine5$): alice@example.org",
            "   # valid receivers: 0  Receiver(s)(xLine5$): ",
            "   Subject Length: 5  Subject$: 'hello'"},
           {" ListServ! A1 sender (listserv.cfg) - From1$: 'owner-list@lists.example.net'"}},
          {"an empty list never matches",
           [&](Job& j, kelvar::Run& r) {
             listMail(j, r);
             r.ListServList.clear();
           },
           Next::Continue,
           0,
           0,
           {},
           {}},
      });
}

TEST_F(Envelope, MoreRecipientsThanTheLimitGoToTheVerdict) {
  auto three = [](Job& j, kelvar::Run&) {
    setRecipients(j, {"alice@example.org", "bob@example.org", "carol@example.org"});
    j.UnknownUser = YesNo::Yes;
  };
  runCases(
      TooManyUserTest,
      {
          {"three recipients, two allowed",
           three,
           Next::Verdict,
           1,
           0,
           {" SPAM! A1 receiver(s) (exceeded user count) - xLine5$(to): Message addressed to: 3 "
            "people. 2 allowed.alice@example.org bob@example.org carol@example.org"},
           {" SPAM! A1 receiver(s) (exceeded user count) - xLine5$(to): 'alice@example.org "
            "bob@example.org carol@example.org'"},
           [](const Job& j, const kelvar::Run&) { EXPECT_EQ(j.UnknownUser, YesNo::No); }},
          {"exactly the limit",
           [](Job& j, kelvar::Run& r) {
             setRecipients(j, {"alice@example.org", "bob@example.org"});
             paranoid(r);
           },
           Next::Continue,
           0,
           0,
           {"TooManyUserTest: compare # receivers vs limit.",
            " Finished TooManyUserTest count. DupeCount limit: 2 total receivers: 2 '"},
           {}},
      });
}

TEST_F(Envelope, ALocalUserAsSenderIsSpam) {
  auto local = [](Job& j, kelvar::Run&) {
    j.xLine4 = "bob@example.org";
    j.InvalidNames = "";
  };
  const std::string spam =
      " SPAM! A1 sender=receiver - xLine5$(to): 'bob@example.org' receivers address used as "
      "senders address";
  runCases(InvalidSenderTest1,
           {
               {"sender elsewhere",
                [](Job&, kelvar::Run& r) { paranoid(r); },
                Next::Continue,
                0,
                0,
                {"InvalidSenderTest1: look for complete receivers address in senders address."},
                {}},
               {"sender is a local user",
                local,
                Next::Verdict,
                1,
                0,
                {spam},
                {spam},
                [](const Job& j, const kelvar::Run&) {
                  EXPECT_EQ(j.xLine4, "invalid");
                  EXPECT_EQ(j.InvalidNames, "bob@example.org");
                  EXPECT_EQ(j.InvalidReceivers, 1);
                }},
               {"a longer sender that contains a local address",
                [](Job& j, kelvar::Run&) {
                  j.xLine4 = "xalice@example.org";
                  j.InvalidNames = "gone@example.org";
                  j.InvalidReceivers = 1;
                },
                Next::Verdict,
                1,
                0,
                {" SPAM! A1 sender=receiver - xLine5$(to): 'gone@example.org, alice@example.org' "
                 "receivers address used as senders address"},
                {" SPAM! A1 sender=receiver - xLine5$(to): 'gone@example.org, alice@example.org' "
                 "receivers address used as senders address"},
                [](const Job& j, const kelvar::Run&) { EXPECT_EQ(j.InvalidReceivers, 2); }},
               {"spared by the auction exception",
                [&](Job& j, kelvar::Run& r) {
                  local(j, r);
                  j.Subject = "question from ebay member";
                  j.MessageID = "<x@ebay.com>";
                },
                Next::Continue,
                0,
                0,
                {" eBayException: InvalidSenderTest1: sender=receiver, but this looks like a "
                 "legitimate message from ebay.com"},
                {},
                [](const Job& j, const kelvar::Run&) { EXPECT_EQ(j.xLine4, "bob@example.org"); }},
           });
}

TEST_F(Envelope, PartOfARecipientsNameInTheSenderCountsAProblem) {
  auto partial = [](Job& j, kelvar::Run&) { j.xLine4 = "alice.smith@remote.example"; };
  const Lines log = {" Compare! Error# 1 Partial receiver name in sender name. ",
                     "   Compare! Error# 1 SenderTest: A1 Partial receiver name in sender name. "
                     "'alice'"};
  const Lines screen = {" Compare! SenderTest: A1 Partial receiver name in sender name. 'alice'"};
  runCases(InvalidSenderTest2,
           {
               {"sender without the name", nothing, Next::Continue, 0, 0, {}, {}},
               {"sender holds the recipient's name", partial, Next::Continue, 0, 1, log, screen},
               {"an empty short name is in every sender",
                [](Job& j, kelvar::Run&) { j.xLine5ShortName.clear(); },
                Next::Continue,
                0,
                1,
                {" Compare! Error# 1 Partial receiver name in sender name. ",
                 "   Compare! Error# 1 SenderTest: A1 Partial receiver name in sender name. ''"},
                {" Compare! SenderTest: A1 Partial receiver name in sender name. ''"}},
               {"the marker word is searched too",
                [](Job& j, kelvar::Run&) {
                  j.xLine4 = "none";
                  j.xLine5ShortName = "on";
                },
                Next::Continue,
                0,
                1,
                {" Compare! Error# 1 Partial receiver name in sender name. ",
                 "   Compare! Error# 1 SenderTest: A1 Partial receiver name in sender name. 'on'"},
                {" Compare! SenderTest: A1 Partial receiver name in sender name. 'on'"}},
               {"spared",
                [&](Job& j, kelvar::Run& r) {
                  partial(j, r);
                  paranoid(r);
                  j.Subject = "question for seller -- item 1";
                  j.MessageID = "<x@ebay.com>";
                },
                Next::Continue,
                0,
                0,
                {"InvalidSenderTest2: look for partial receivers address in senders address.",
                 " eBayException: test1-subject: yes question for seller -- item 1",
                 " eBayException: test1-subject: yes question for seller -- item 1",
                 " eBayException: test2-message-id: yes <x@ebay.com>",
                 " eBayException: InvalidSenderTest2: sender=receiver, but this looks like a "
                 "legitimate message from ebay.com"},
                {}},
           });
}

TEST_F(Envelope, BadCharactersInTheSenderCountAsProblems) {
  const std::string bang = "a!b@remote.example";
  runCases(
      xLine4InvalidCharacterCheck,
      {
          {"clean sender",
           [](Job&, kelvar::Run& r) { paranoid(r); },
           Next::Continue,
           0,
           0,
           {"xLine4InvalidCharacterCheck:"},
           {}},
          {"invalid character",
           [&](Job& j, kelvar::Run&) { j.xLine4 = bang; },
           Next::Continue,
           0,
           1,
           {"   Compare! Error# 1 xLine4InvalidCharacterCheck: A1 sender (invalid character) "
            "xLine4$: '!' xLine4$(from): 'a!b@remote.example'  xLine5$(to): 'alice@example.org'"},
           {" Compare! xLine4InvalidCharacterCheck: A1 sender (invalid character) xLine4$: '!' "
            "xLine4$(from): 'a!b@remote.example'  xLine5$(to): 'alice@example.org'"}},
          {"codes 1 and 255: two problems",
           [](Job& j, kelvar::Run&) { j.xLine4 = std::string("a\xff") + "b\x01@remote.example"; },
           Next::Continue,
           0,
           2,
           {std::string("    Compare! Error# 1 ASCIIword$/xLine4$ (spammer text): '\x01' Sender: "
                        "'a\xff") +
                "b\x01@remote.example'",
            std::string("    Compare! Error# 2 ASCIIword$/xLine4$ (spammer text): '\xff' Sender: "
                        "'a\xff") +
                "b\x01@remote.example'"},
           {},
           [](const Job& j, const kelvar::Run&) { EXPECT_EQ(j.ASCIIword, "\xff"); }},
          {"a tab and code 146 are allowed",
           [](Job& j, kelvar::Run&) { j.xLine4 = "a\tb\x92@remote.example"; },
           Next::Continue,
           0,
           0,
           {},
           {}},
          {"a character counts once however often it occurs",
           [](Job& j, kelvar::Run&) { j.xLine4 = "a\x02\x02\x02@remote.example"; },
           Next::Continue,
           0,
           1,
           {"    Compare! Error# 1 ASCIIword$/xLine4$ (spammer text): '\x02' Sender: "
            "'a\x02\x02\x02@remote.example'"},
           {}},
          {"both kinds",
           [](Job& j, kelvar::Run&) { j.xLine4 = "a!\x7f@remote.example"; },
           Next::Continue,
           0,
           2,
           {"   Compare! Error# 1 xLine4InvalidCharacterCheck: A1 sender (invalid character) "
            "xLine4$: '!' xLine4$(from): 'a!\x7f@remote.example'  xLine5$(to): 'alice@example.org'",
            "    Compare! Error# 2 ASCIIword$/xLine4$ (spammer text): '\x7f' Sender: "
            "'a!\x7f@remote.example'"},
           {" Compare! xLine4InvalidCharacterCheck: A1 sender (invalid character) xLine4$: '!' "
            "xLine4$(from): 'a!\x7f@remote.example'  xLine5$(to): 'alice@example.org'"}},
          {"no usable sender",
           [](Job& j, kelvar::Run& r) {
             j.xLine4 = "invalid";
             paranoid(r);
           },
           Next::Continue,
           0,
           0,
           {},
           {}},
          {"not checked without Compare",
           [&](Job& j, kelvar::Run& r) {
             j.xLine4 = bang + "\x01";
             r.cfg.Compare = "nocompare";
           },
           Next::Continue,
           0,
           0,
           {},
           {}},
      });
}

// The envelope stages in road order, as the job loop runs them.
Next runEnvelope(Job& job, kelvar::Run& run) {
  bool inside = false;
  for (const Stage& s : jobRoad()) {
    if (s.label == "InvalidSenderTest0") inside = true;
    if (!inside) continue;
    Next n = s.fn(job, run);
    if (n != Next::Continue) return n;
    if (s.label == "xLine4InvalidCharacterCheck") break;
  }
  return Next::Continue;
}

TEST_F(Envelope, RoadOrder) {
  {
    SCOPED_TRACE("list mail with too many recipients is accepted: ListServ comes first");
    TestSite s;
    s.run.AcceptList = site.run.AcceptList;
    s.run.ListServList = site.run.ListServList;
    Job job = plainJob(s);
    setRecipients(job, {"alice@example.org", "bob@example.org", "x@example.org"});
    job.xLine4 = "owner-list@lists.example.net";
    EXPECT_EQ(runEnvelope(job, s.run), Next::CleanUp);
    EXPECT_EQ(job.SpammerCount, 0);
    EXPECT_EQ(s.run.count.ListServ, 1);
  }
  {
    SCOPED_TRACE("a rejected recipient: the list-server test does not run");
    TestSite s;
    s.run.RejectList = site.run.RejectList;
    s.run.ListServList = site.run.ListServList;
    Job job = plainJob(s);
    setRecipients(job, {"gone@example.org"});
    job.xLine4 = "owner-list@lists.example.net";
    EXPECT_EQ(runEnvelope(job, s.run), Next::Verdict);
    EXPECT_EQ(s.run.count.ListServ, 0);
  }
  {
    SCOPED_TRACE("a local sender outside the recipient's domain: spam by InvalidSenderTest1");
    TestSite s;
    s.run.AcceptList = site.run.AcceptList;
    Job job = plainJob(s);
    job.xLine5 = "carol@other.example";
    job.xLine5ShortName = "carol";
    job.xLine5Domain = "other.example";
    setRecipients(job, {"alice@example.org"});
    job.xLine5 = "carol@other.example";
    job.xLine4 = "bob@example.org";
    EXPECT_EQ(runEnvelope(job, s.run), Next::Verdict);
    EXPECT_EQ(job.xLine4, "invalid");
    EXPECT_EQ(job.InvalidNames, "bob@example.org");
    EXPECT_EQ(job.SpammerCount, 1);
  }
  {
    SCOPED_TRACE("problems add up over the stages and the job goes on");
    TestSite s;
    s.run.AcceptList = site.run.AcceptList;
    Job job = plainJob(s);
    setRecipients(job, {"carol@example.org"});
    job.xLine5ShortName = "carol";
    job.From[2].clear();
    job.xLine4 = "carol!x@remote.example";
    EXPECT_EQ(runEnvelope(job, s.run), Next::Continue);
    // unknown recipient, no From2, partial name, invalid character
    EXPECT_EQ(job.ProblemCount, 4);
    EXPECT_EQ(job.SpammerCount, 0);
  }
}

}  // namespace
}  // namespace kelvar
