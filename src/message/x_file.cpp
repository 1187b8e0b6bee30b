// NAME
//   x_file.cpp - ReadX: the X. file of a job
// SUMMARY
//   ReadX, the first stage of a job's road, checks the D. work copy, converts
//   both copies to CR LF, reads the X. file into its slots and takes the
//   envelope sender (xLine4) and the recipients (xLine5) apart.
// DESCRIPTION
//   The sender and the recipients stand in fixed slots: line 4 and line 5
//   of the DOS package's files.  Other UUCP packages write one-letter lines
//   of their own before or between those (B, M, Q, Z, N, ...), or leave the R
//   line out.  Where the fixed slots would take a plainly wrong line for the
//   sender or the recipients, the lines are read by their letter instead: the
//   first R line is the sender, the first C line the command and its
//   recipients.  A file the slots read right is read exactly as before.
#include "message/x_file.h"

#include "platform/lines.h"
#include "platform/failures.h"

#include "message/address.h"
#include "message/header_reader.h"

namespace kelvar {

namespace {

// A line of command letter `letter` (lower-cased): the letter alone, or the
// letter and a blank.
bool isLetterLine(const std::string& line, char letter) {
  return !line.empty() && line[0] == letter && (line.size() == 1 || line[1] == ' ');
}

// The lines that matter, found by their letter among the slots.
struct Letters {
  const std::string* r = nullptr;  // first R line: the requestor, the sender
  const std::string* c = nullptr;  // first C line: the command and its arguments
  bool quoted = false;             // a Q line: R and C were written with \ooo escapes
  std::string command;             // first word of the C line
};

// Backslash escapes of a quoted line: a backslash and one to three octal
// digits stand for that byte, two backslashes for one; any other backslash
// stays as written.
std::string unescape(const std::string& line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\' || i + 1 == line.size()) {
      out += line[i];
      continue;
    }
    if (line[i + 1] == '\\') {
      out += '\\';
      ++i;
      continue;
    }
    std::size_t n = 0;
    unsigned value = 0;
    while (n < 3 && i + 1 + n < line.size() && line[i + 1 + n] >= '0' && line[i + 1 + n] <= '7') {
      value = value * 8 + static_cast<unsigned>(line[i + 1 + n] - '0');
      ++n;
    }
    if (n == 0) {
      out += line[i];
      continue;
    }
    out += static_cast<char>(value & 0xff);
    i += n;
  }
  lowerInPlace(out);
  return out;
}

// Finds the lines by their letter; in a quoted file the R and C lines are
// decoded in their slots first.
Letters findLetters(std::array<std::string, 10>& slot) {
  Letters l;
  for (std::size_t k = 1; k < slot.size(); ++k)
    if (isLetterLine(slot[k], 'q')) l.quoted = true;
  for (std::size_t k = 1; k < slot.size(); ++k) {
    std::string& line = slot[k];
    const bool r = isLetterLine(line, 'r'), c = isLetterLine(line, 'c');
    if (l.quoted && (r || c)) line = unescape(line);
    if (!l.r && r) l.r = &line;
    if (!l.c && c) l.c = &line;
  }
  if (l.c) {
    const std::size_t from = l.c->find_first_not_of(' ', 1);
    if (from != std::string::npos) {
      const std::size_t to = l.c->find(' ', from);
      l.command = l.c->substr(from, to == std::string::npos ? std::string::npos : to - from);
    }
  }
  return l;
}

// Would slots 4 and 5 give the sender and the recipients that the letters
// give?  With no R line, slot 4 may be the I line (no sender) or the C line
// itself, which the sender tests hand on as the recipient line only when it
// looks like an address (an "@", a ".", none of "/", ":", "<").
bool slotsReadRight(const std::array<std::string, 10>& slot, const Letters& l) {
  const std::string& s4 = slot[4];
  if (l.r) return &s4 == l.r && (!l.c || &slot[5] == l.c);
  if (s4.starts_with("i") || s4.size() < 3) return !l.c || &slot[5] == l.c;
  if (&s4 == l.c)
    return contains(s4, "@") && contains(s4, ".") && !contains(s4, "/") && !contains(s4, ":") &&
           !contains(s4, "<") && contains(s4, " rmail ");
  return !l.c;
}

std::string ruleLine(Run& run) {
  const DateTime t = run.now();
  return " ---------- " + dateText(t) + " " + timeText(t) + " ------------------------------";
}

// A problem with the sender line found while the X. file is read.  The D.
// file reader clears ProblemCount again, so it is reported but not judged.
void InvalidSender2(Job& job, Run& run) {
  job.ProblemCount += 1;
  const std::string what =
      "InvalidSender2: " + job.name + " invalid sender(xLine4$): " + job.xLine4;
  run.screen(" Compare! " + what);
  run.log(compareError(job.ProblemCount) + what);
}

void resetJob(Job& job, Run& run) {
  job.Domain.clear();
  for (auto& s : job.slot) s.clear();
  job.ReceiverText.clear();
  job.xLine5ShortName.clear();
  job.xLine5Domain.clear();
  job.xLine4ShortName.clear();
  job.UnknownNames.clear();
  job.ReceiverName.clear();
  job.UnmatchedName.clear();
  job.TotalReceivers = 0;
  job.ProblemCount = 0;
  job.SubjectSeen = SubjectOnLog::Missing;
  job.UucpFormat = run.cfg.UucpFormatName;
}

void xLine4configuration(Job& job, Run& run) {
  run.diag("xLine4configuration:");
  std::string& x4 = job.xLine4;
  if (x4.starts_with("i") || x4.size() < 3) {
    // The "I" line stands where the sender line would: there is none.
    x4 = kNoAddress;
    run.log(" No sender address on xLine4$.");
  } else if (!contains(x4, "@")) {
    InvalidSender2(job, run);
    run.log(" No valid sender address on line 4.  Missing '@' (xLine4$) " + x4);
    x4 = kInvalidAddress;
  } else if (!contains(x4, ".")) {
    InvalidSender2(job, run);
    run.log(" No valid sender address on line 4.  Missing '.' (xLine4$) " + x4);
    x4 = kInvalidAddress;
  } else if (contains(x4, "/") || contains(x4, ":") || contains(x4, "<")) {
    InvalidSender2(job, run);
    run.log(" No valid sender address on line 4.  Invalid characters. (xLine4$) " + x4);
    x4 = kInvalidAddress;
  } else if (contains(x4, " rmail ")) {
    // No sender line: slot 4 is the recipient line.
    if (x4.size() > 8) job.xLine5 = x4;
    x4 = kNoAddress;
    run.log(" No xLine4$ (sender address).  xLine4$ is receiver address. " + x4);
  } else {
    if (run.paranoid()) run.diag(" Normal xLine4$: '" + x4 + "'");
    run.diag("GOSUB Lost: find xLine4$");
    LostResult r = Lost(run, x4, x4.find('@') + 1);
    x4 = r.address;
    job.Domain = r.domain;
    job.xLine4ShortName = r.user;
    if (run.paranoid())
      run.diag(" " + job.name + " xLine4$: '" + x4 + "' Domain$: '" + job.Domain + "'");
  }
}

void xLine5configuration(Job& job, Run& run) {
  run.diag("xLine5configuration:");
  const std::size_t rmail = instr(job.xLine5, " rmail ");
  if (rmail == 0) {
    run.log(" No sender address on xLine5$.");
    return;
  }
  if (job.xLine5.size() > 8) job.ReceiverText = mid(job.xLine5, rmail + 7);
  job.TotalReceivers = MultipleIncomingAddresses(job, run, job.ReceiverText);

  if (run.paranoid()) run.diag(" xLine5$: '" + job.xLine5 + "'");
  run.diag("GOSUB Lost: find xLine5$");
  const std::size_t at = job.xLine5.find('@');
  if (at != std::string::npos) {
    LostResult r = Lost(run, job.xLine5, at + 1);
    job.xLine5 = r.address;
    job.xLine5ShortName = r.user;
    job.xLine5Domain = r.domain;
  } else {
    // A purely local recipient: its name is all there is, and no domain.
    const std::string first = job.ReceiverName.empty() ? std::string() : job.ReceiverName.front();
    job.xLine5 = first;
    job.xLine5ShortName = first;
    job.xLine5Domain.clear();
  }
  if (run.paranoid())
    run.diag(" " + job.name + " xLine5$: '" + job.xLine5 + "' xLine5ShortName$: '" +
             job.xLine5ShortName + "'");
}

}  // namespace

Next ReadX(Job& job, Run& run) {
  const std::string& work = run.cfg.WorkPrefix;
  const std::string dFile = work + job.name + ".d";
  const std::string xFile = work + job.name + ".x";

  run.diag(" Start reviewing new message. " + job.name);
  run.diag("OPEN #2: " + dFile + " FOR INPUT AS #2 - test if file exists");
  // The D. copy's line ends are made CR LF before it is opened (unix2dos
  // leaves a file that needs no change, and a linked copy, as they are), so
  // that the copy opened to see that it can be read is the one ReadD reads.
  // A missing copy makes no difference to it.
  run.dos->unix2dos(dFile);
  // A copy that cannot be opened at all is as good as missing: the job then
  // stays in the spool untouched rather than being judged on nothing.
  job.OpenedD = run.dos->openRead(dFile);
  if (!job.OpenedD) {
    // With its spool file there, the work copy is what failed.
    if (run.dos->exists(run.cfg.OrgPrefix + job.name + ".d")) noteFailure(Failure::Unscreened);
    run.screen(" " + dFile + " is missing.");
    run.log(ruleLine(run));
    run.log(" " + dFile + " is missing.");
    run.log(" Missing! " + dFile + " is missing.");
    run.diag("CLOSE #2: " + dFile + " is missing.");
    return Next::CleanUp;
  }
  run.log(ruleLine(run));
  run.diag("CLOSE #2: " + dFile + " - test if file exists");
  run.both(" " + dFile + " exists.");

  run.diag(" unix2dos.com " + xFile);
  run.dos->unix2dos(xFile);
  run.diag(" unix2dos.com " + dFile);

  run.log(" Start reading new message: " + job.name);
  resetJob(job, run);

  run.diag("OPEN #2: " + xFile + " for input as #2 - read contents of .X files.");
  auto in = run.dos->openRead(xFile);
  if (!in) {
    if (run.dos->exists(run.cfg.OrgPrefix + job.name + ".x")) noteFailure(Failure::Unscreened);
    run.both(" " + xFile + " is missing.");
    return Next::CleanUp;
  }
  // Only the first nine lines matter; the rest is read past, never kept.
  std::string line;
  for (std::size_t k = 1; in->next(line); ++k) {
    if (k > 9) continue;
    lowerInPlace(line);
    job.slot[k] = std::move(line);
    line = std::string();
  }
  in.reset();
  run.diag("CLOSE #2: " + xFile + " for input as #2");

  if (job.slot[1].starts_with("#")) {
    // The sursum layout: a "#" line first, every other line one place later.
    job.UucpFormat = "sursum";
    for (std::size_t k = 0; k < 9; ++k) job.slot[k] = std::move(job.slot[k + 1]);
    job.slot[9].clear();
  }
  run.log("UUCP format used: '" + job.UucpFormat + "'");

  const Letters letters = findLetters(job.slot);  // may decode R and C in their slots

  // xLine1configuration: the command tells news from mail; only a job whose
  // command is neither rnews nor rmail is known by "news" in its first line.
  const bool news =
      letters.command == "rnews" || (letters.command != "rmail" && contains(job.slot[1], "news"));
  if (news) {
    run.count.NewsGroup += 1;
    run.screen(" NewsGroup! " + job.name + " not processed by Kelvar.");
    run.log(" NewsGroup! " + job.name + " is a newsgroup, therefore, this will not be processed.");
    run.diag(" NewsGroup, therefore no processing needed.  GOTO CleanUp:");
    run.diag("CLOSE #2: " + xFile + " for input as #2");
    return Next::CleanUp;
  }

  if (slotsReadRight(job.slot, letters)) {
    job.xLine4 = job.slot[4];
    job.xLine5 = job.slot[5];
    xLine4configuration(job, run);
  } else if (letters.r) {
    job.xLine4 = *letters.r;
    job.xLine5 = letters.c ? *letters.c : std::string();
    xLine4configuration(job, run);
  } else {
    // No R line: no sender, and the C line holds the recipients whatever
    // they look like.
    job.xLine4 = kNoAddress;
    job.xLine5 = letters.c ? *letters.c : std::string();
    run.log(" No sender address on xLine4$.");
  }
  xLine5configuration(job, run);
  return Next::Continue;
}

}  // namespace kelvar
