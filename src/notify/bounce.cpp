// NAME
//   bounce.cpp - fake delivery-failure notices and the complaint forward
// SUMMARY
//   bounceSelection decides which addresses of a spam job get a bounce (one
//   per field in multi mode; the envelope sender, From: and Reply-To: plus the
//   forward in single mode).  SeriousBounceMessage and SillyBounceMessage
//   write one notice unless the address is refused; FTCBounceMessage writes
//   the forward.  Each message is an outgoing UUCP job (notify/outgoing.h)
//   whose data file ends with the spam itself, as its work copy holds it.
#include "notify/bounce.h"
#include "platform/failures.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "notify/journal.h"
#include "notify/outgoing.h"
#include "text/text.h"

namespace kelvar {

namespace {

enum class Style { Serious, Silly, Forward };

// The waits that keep the messages of one job on different stamps.
void bounceWait(Run& run) {
  if (run.site.bounceDelay > 0) run.clock->sleep(run.site.bounceDelay);
}

// True when the address holds one of the site's own or a rejected user.
bool ForgedNameCheck(Run& run, std::string_view BounceAddress) {
  for (const auto* list : {&run.AcceptList, &run.RejectList})
    for (const std::string_view entry : *list)
      if (contains(BounceAddress, entry)) return true;
  return false;
}

// Lines 1 to 8, the same in every message.
void writeHead(LineWriter& w, Run& run, const MessageStamps& s, const std::string& DayName,
               std::string_view BounceAddress) {
  const std::string& H = run.site.host;
  w.line("From mailer-daemon " + DayName + ", " + s.BounceDate + "  remote from " + H);
  w.line("Received: by " + H);
  w.line("        id " + s.BounceStamp + " " + DayName + ", " + s.BounceDate + " GMT");
  w.line("From: mailer-daemon@" + H);
  w.line("Date: " + DayName + ", " + s.BounceDate + " GMT");
  w.line("Message-Id: <" + s.MessageStamp + "@" + H + ">");
  w.line("Organization: " + upper(H));
  w.line("To: " + std::string(BounceAddress));
}

// Lines 9 to 18 of a bounce: the delivery report.
void writeReport(LineWriter& w, const Job& job, Run& run, const MessageStamps& s,
                 const std::string& DayName) {
  w.line("Subject: Returned mail: see transcript for details");
  w.line("Auto-Submitted: auto-generated (failure)");
  w.line("");
  w.line("The original message was received at " + DayName + " " + s.BounceDate);
  w.line("from uucp@localhost");
  w.line("");
  w.line("   ----- The following addresses had permanent fatal errors -----");
  w.line(job.xLine5);
  w.line("    (reason: 550 <...@" + run.site.host + ">: Inactive sub-domain)");
  w.line("");
}

void writeSeriousText(LineWriter& w) {
  static constexpr const char* text[] = {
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
  for (const char* l : text) w.line(l);
}

void writeSillyText(LineWriter& w) {
  static constexpr const char* text[] = {
      "",
      "   -----This Sub-Domain is no longer available.-----",
      "The number you have dialed has been disconnected or is no longer in",
      "service.  If you feel that you have reached this number in error,",
      "please hang up and try again.",
      "",
      "Ooops.  I mean:",
      "",
      "The address that you sent this message to doesn't exist for one",
      "of the following reasons:",
      "",
      "- You entered the wrong domain name.",
      "  Try turning the keyboard around the other way.",
      "",
      "- The recipient doesn't exist.",
      "  Try checking the spelling, you may have mistyped the address.",
      "",
      "- The recipient used to exist here, but stopped using this account.",
      "  Try contacting the recipient some other way and getting new account.",
      "",
      "- The recipient never existed here.",
      "  You are a spammer.  When you bought this list of names you were",
      "  assured that the names were all valid.  Well, if you believe that,",
      "  then how would you like to buy the Brooklyn Bridge?  I also supply",
      "  certificates of authenticity, and proof of ownership.",
      "",
      "  I will even help you move it.",
      "",
      "The mail you sent is reproduced in full below, for resending",
      "to the correct address.  Sorry for the inconvenience!",
      "",
      "[-- Signed: Kelvar]",
      "",
      "   ----- Original message follows -----",
      "",
  };
  for (const char* l : text) w.line(l);
}

void writeForwardText(LineWriter& w, Run& run) {
  w.line("Subject: forward of SPAM message to the FTC.");
  w.line("Auto-Submitted: auto-generated (failure)");
  w.line("");
  w.line("[this message has been automatically generated by]");
  w.line("[" + run.Banner + "]");
  static constexpr const char* text[] = {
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
  };
  for (const char* l : text) w.line(l);
  w.line(std::string(68, '-'));
  w.line("");
}

// The spam itself, line by line as its work copy holds it, every byte of
// a line however long (it is read in pieces).
void writeOriginal(LineWriter& w, const Job& job, Run& run) {
  std::unique_ptr<LineReader> in = run.dos->openRead(run.cfg.WorkPrefix + job.name + ".d");
  std::string piece;
  bool lineEnds = false;
  while (in && in->nextPiece(piece, lineEnds)) {
    if (lineEnds)
      w.line(piece);
    else
      w.raw(piece);
  }
}

void refuse(Run& run) { run.both("No bounce message created"); }

// What every writer ends with: the day of the week, the stamps, the three files.
void writeMessage(const Job& job, Run& run, Style style, const std::string& BounceAddress) {
  // A run that was stopped may have written this one already.
  const int k = nextMessage(run, job);
  if (alreadySent(run, job, k, BounceAddress)) {
    run.log(" " + job.name + ": the message to " + BounceAddress +
            " was written by a run that was stopped, not written again.");
    return;
  }
  const std::string DayName = readDayName(run);
  const std::optional<DateTime> t = freeStampTime(run);
  if (!t) {
    refuse(run);  // every stamp is still taken by messages the transport has not fetched
    return;
  }
  const MessageStamps stamps = makeStamps(*t);
  bool recorded = false;
  const bool written = writeOutgoingJob(run, stamps, BounceAddress, [&](LineWriter& w) {
    writeHead(w, run, stamps, DayName, BounceAddress);
    switch (style) {
      case Style::Serious:
        writeReport(w, job, run, stamps, DayName);
        writeSeriousText(w);
        break;
      case Style::Silly:
        writeReport(w, job, run, stamps, DayName);
        writeSillyText(w);
        break;
      case Style::Forward:
        writeForwardText(w, run);
        break;
    }
    writeOriginal(w, job, run);
  }, [&] {
    recordSending(run, job, k, stamps.BounceStamp, BounceAddress);
    recorded = true;
  });
  if (!written && recorded) recordNotNamed(run, job, k, stamps.BounceStamp);
  if (!written) {
    noteFailure(Failure::Bounce);
    refuse(run);
  }
}

// The refusals of a bounce; true when the address may get one.
bool bounceAllowed(Run& run, const std::string& BounceAddress) {
  if (BounceAddress == run.site.provider[0] || BounceAddress == run.site.provider[1]) {
    refuse(run);
    return false;
  }
  // The address ends up on the remote rmail command line.
  if (!safeMailAddress(BounceAddress)) {
    refuse(run);
    return false;
  }
  // A header field whose address could not be taken holds one of these
  // markers; it names no mailbox, so a bounce to it would go nowhere.
  if (isAddressMarker(BounceAddress)) {
    refuse(run);
    return false;
  }
  if (ForgedNameCheck(run, BounceAddress)) {
    run.log(" forged sender name: " + BounceAddress + " no bounce message sent.");
    return false;
  }
  return true;
}

void SeriousBounceMessage(const Job& job, Run& run, const std::string& BounceAddress) {
  if (!bounceAllowed(run, BounceAddress)) return;
  run.log("SeriousBounceMessage: " + run.BounceSource + " " + BounceAddress);
  writeMessage(job, run, Style::Serious, BounceAddress);
}

void SillyBounceMessage(const Job& job, Run& run, const std::string& BounceAddress) {
  if (!bounceAllowed(run, BounceAddress)) return;
  run.log("SillyBounceMessage: message created! " + BounceAddress);
  writeMessage(job, run, Style::Silly, BounceAddress);
}

void FTCBounceMessage(const Job& job, Run& run, const std::string& BounceAddress) {
  if (!safeMailAddress(BounceAddress)) {
    refuse(run);
    return;
  }
  run.log("FTCBounceMessage: message created!  " + BounceAddress);
  writeMessage(job, run, Style::Forward, BounceAddress);
}

void bounceInStyle(const Job& job, Run& run, const std::string& BounceAddress) {
  if (run.cfg.bounceStyle == BounceStyle::Silly)
    SillyBounceMessage(job, run, BounceAddress);
  else if (run.cfg.bounceStyle == BounceStyle::Serious)
    SeriousBounceMessage(job, run, BounceAddress);
}

}  // namespace

void bounceSelection(Job& job, Run& run) {
  if (!(job.SpammerCount > 0) || run.cfg.bounceTo == BounceTo::None ||
      run.cfg.bounceStyle == BounceStyle::None)
    return;
  const std::string delay = num(run.site.bounceDelay);
  const std::string& From2 = job.From[2];
  const std::string& From4 = job.From[4];

  if (run.cfg.bounceTo == BounceTo::Single) {
    // Without a usable envelope sender the first bounce is dropped.
    if (usableXLine4(job)) {
      run.screen(" xLine4$ and/or From1$ bounce message.");
      run.screen(" 0 second delay as xLine4$ is the first bounce, so no delay needed.");
      run.BounceSource = " xLine4$ ";
      bounceInStyle(job, run, job.xLine4);
    }
    if (From2.size() >= 6 && From2 != job.xLine4) {
      run.BounceSource = " From2$ ";
      run.screen(delay + "second delay so From2$ doesn't reuse file name of prior bounce message.");
      bounceWait(run);
      bounceInStyle(job, run, From2);
    }
    if (From4.size() >= 6 && From4 != job.xLine4 && From4 != From2) {
      run.BounceSource = " From4$ ";
      run.screen(delay + "second delay so From4$ doesn't reuse file name of prior bounce message.");
      bounceWait(run);
      bounceInStyle(job, run, From4);
    }
    run.screen(delay + "second delay so " + run.site.complaint +
               " doesn't reuse file name of prior bounce message.");
    bounceWait(run);
    FTCBounceMessage(job, run, run.site.complaint);
    return;
  }

  if (run.cfg.bounceTo == BounceTo::Multi) {
    run.screen(delay + "second delay between bounce message creation.");
    std::vector<std::string> addresses;
    if (usableXLine4(job) && !job.xLine4.empty()) addresses.push_back(job.xLine4);
    for (int n = 1; n <= 18; ++n)
      if (!job.From[n].empty()) addresses.push_back(job.From[n]);
    for (const std::string& BounceAddress : addresses) {
      bounceWait(run);
      bounceInStyle(job, run, BounceAddress);
    }
  }
}

}  // namespace kelvar
