// NAME
//   found_from.cpp - the header field extractor
// SUMMARY
//   Called once for every lower-cased header line.  Three groups run on the
//   line in order: the address chain (which sender- or recipient-side field
//   the line feeds), the value fields (Subject, X-Mailer, encoding, Warning,
//   Content-Type, Message-ID), and the eleven Received slots.  A field is
//   open while it holds at most one character: the first line that gives it
//   more wins.  A Received line, once taken, is replaced by "none".
// DESCRIPTION
//   Each prefix is looked for at most once per line (only while its field is
//   open), so a line costs a fixed number of scans whatever its length.
#include <algorithm>
#include <string>
#include <string_view>

#include "message/address.h"
#include "message/header_reader.h"
#include "run/logs.h"

namespace kelvar {

namespace {

// A Received line a slot has taken is replaced by this, so that no other
// slot takes it too.
constexpr std::string_view kTakenLine = "none";

bool isOpen(const std::string& field) { return field.size() <= 1; }

bool holds(std::string_view line, std::string_view prefix) {
  return line.find(prefix) != std::string_view::npos;
}

std::string lengthOf(const std::string& text) { return num(static_cast<double>(text.size())); }

// The address around the line's first "@", or empty text when it has none.
// (The diagnostic lines that quote it are made only when they are shown.)
std::string Look4From(Run& run, const std::string& line, std::string_view compare4) {
  if (run.paranoid()) run.diag("Look4From: - " + std::string(compare4));
  const std::size_t at = line.find('@');
  if (at == std::string::npos) return {};
  run.diag("GOSUB Lost: (from)");
  std::string address = LostAddress(run, line, at + 1);
  if (run.paranoid()) run.diag(" found " + std::string(compare4) + " " + address);
  return address;
}

std::string Look4To(Run& run, const std::string& line, std::string_view compare4) {
  run.diag(compare4);
  const std::size_t at = line.find('@');
  if (at == std::string::npos) return {};
  run.diag("GOSUB Lost: (to)");
  std::string address = LostAddress(run, line, at + 1);
  if (run.paranoid()) run.diag(" found " + std::string(compare4) + " " + address);
  return address;
}

enum class Side { From, To };

struct AddressRule {
  Side side;
  int index;                // From[index] or To[index]
  std::string_view prefix;  // looked for anywhere in the line ...
  bool atStart;             // ... or only at its start
  std::string_view found;   // the diagnostic line of a match
  std::string_view compare4;
};

// The sender fields: the first that matches, and the line goes on to kChain.
constexpr AddressRule kSenderHead[] = {
    {Side::From, 1, "from ", false, "FoundFrom1:", "From1$"},
    {Side::From, 6, "-from: ", false, "FoundFrom6:", "From6$"},
    {Side::From, 2, "from: ", false, "FoundFrom2:", "From2$"},
};

// The other fields: the first that matches ends the chain for the line.  The
// order decides which field a line feeds (Return-Receipt-To feeds To5 before
// "-to: " could take it).
constexpr AddressRule kChain[] = {
    {Side::From, 3, "sender: ", false, "FoundFrom3:", "From3$"},
    {Side::To, 1, "for <", false, "FoundTo1a:", "To1$ (single space)"},
    {Side::To, 1, "for  <", false, "FoundTo1b:", "To1$ (double space)"},
    {Side::From, 4, "reply-to: ", false, "FoundFrom4:", "From4$"},
    {Side::From, 5, "errors-to: ", false, "FoundFrom5:", "From5$"},
    {Side::From, 7, "return-path: ", false, "FoundFrom7:", "From7$"},
    {Side::From, 8, "x-beenthere: ", false, "FoundFrom8:", "From8$"},
    {Side::From, 9, "x-mdrcpt-to: ", false, "FoundFrom9:", "From9$"},
    {Side::From, 10, "comments: ", false, "FoundFrom10:", "From10$"},
    {Side::From, 11, "delivered-to: ", false, "FoundFrom11:", "From11$"},
    {Side::From, 12, "comment: ", false, "FoundFrom12:", "From12$"},
    {Side::From, 13, "complaints-to: ", false, "FoundFrom13:", "From13$"},
    {Side::From, 14, "subscribe: ", false, "FoundFrom14:", "From14$"},
    {Side::From, 15, "x-loop: ", false, "FoundFrom15:", "From15$"},
    {Side::From, 16, "auto-forward: ", false, "FoundFrom16:", "From16$"},
    {Side::From, 17, "x-sent-from: ", false, "FoundFrom17:", "From17$"},
    {Side::From, 18, "complain-to: ", false, "FoundFrom18:", "From18$"},
    {Side::To, 3, "deliver-to: ", false, "FoundTo3:", "To3$"},
    {Side::To, 5, "receipt-to: ", false, "FoundTo5:", "To5$"},
    {Side::To, 4, "-to: ", false, "FoundTo4:", "To4$"},
    {Side::To, 2, "to: ", true, "FoundTo2:", "To2$"},
};

std::string& fieldOf(Job& job, const AddressRule& rule) {
  return rule.side == Side::From ? job.From[rule.index] : job.To[rule.index];
}

// Where ": " stands in a line, found once for all the rules: a prefix that
// ends in ": " stands in the line exactly where the rest of it ends at one
// of them.
struct ColonMarks {
  std::size_t at[8];
  std::size_t count = 0;
  bool all = true;  // every ": " of the line is marked (else the rules search the line)
  explicit ColonMarks(std::string_view line) {
    for (std::size_t p = line.find(": "); p != std::string_view::npos; p = line.find(": ", p + 2)) {
      if (count == std::size(at)) {
        all = false;
        break;
      }
      at[count++] = p;
    }
  }
  bool holds(std::string_view line, std::string_view prefix) const {
    if (!all || !prefix.ends_with(": ")) return kelvar::holds(line, prefix);
    const std::string_view stem = prefix.substr(0, prefix.size() - 2);
    // The byte before the mark settles most rules without a compare.
    for (std::size_t i = 0; i < count; ++i)
      if (at[i] >= stem.size() && line[at[i] - 1] == stem.back() &&
          line.substr(at[i] - stem.size(), stem.size()) == stem)
        return true;
    return false;
  }
};

// True when the rule's field is open and the line carries its prefix.
bool applies(Job& job, const std::string& line, const ColonMarks& marks, const AddressRule& rule) {
  if (!isOpen(fieldOf(job, rule))) return false;
  return rule.atStart ? line.starts_with(rule.prefix) : marks.holds(line, rule.prefix);
}

// When the rule applies, the field takes the lookup result, empty text
// included.
bool tryRule(Job& job, Run& run, const std::string& line, const ColonMarks& marks,
             const AddressRule& rule) {
  if (!applies(job, line, marks, rule)) return false;
  std::string& field = fieldOf(job, rule);
  run.diag(rule.found);
  if (rule.side == Side::From) job.FromField[rule.index] = job.HeaderField;
  field = rule.side == Side::From ? Look4From(run, line, rule.compare4)
                                  : Look4To(run, line, rule.compare4);
  return true;
}

void addressChain(Job& job, Run& run, const std::string& line, const ColonMarks& marks) {
  for (const AddressRule& rule : kSenderHead) {
    if (!tryRule(job, run, line, marks, rule)) continue;
    if (rule.index == 1 && isAddressMarker(job.From[1])) {
      job.ProblemCount += 1;
      const std::string what =
          "FoundFrom1: " + job.name + " invalid sender(From1$): " + job.From[1];
      run.screen(" Compare! " + what);
      run.log(compareError(job.ProblemCount) + what);
    }
    break;
  }
  for (const AddressRule& rule : kChain)
    if (tryRule(job, run, line, marks, rule)) break;
}

void valueFields(Job& job, Run& run, const std::string& line, const ColonMarks& marks) {
  if (isOpen(job.Subject) && line.starts_with("subject: ")) {
    run.diag("FoundSubject:");
    if (line.size() > 9) {
      job.Subject = line.substr(9);
      job.SubjectLength = static_cast<long>(job.Subject.size());
      if (run.paranoid())
        run.diag(num(job.SubjectLength) + "Subject$: '" + job.Subject + "' found.");
    } else {
      run.diag(" No subject found.");
    }
  }

  if (isOpen(job.Mailer)) {
    const std::size_t at = line.find("x-mailer: ");
    if (at != std::string::npos) {
      run.diag("FoundMailer:");
      if (line.size() > 9) {
        job.Mailer = line.substr(at + 10);
        if (run.paranoid()) run.diag(" found Mailer$ '" + lengthOf(job.Mailer) + job.Mailer + "'");
        run.diag("FindMailer: find X-Mailer in message header.");
        // Even an empty value is recorded: the line named a mailer.
        recordMailer(run, job.Mailer);
      } else {
        run.diag(" No Mailer found.");
      }
    }
  }

  if (isOpen(job.Encoder) && marks.holds(line, "content-transfer-encoding: ")) {
    job.Encoder = mid(line, 28);
    run.diag("FoundContentEncoding:");
    if (run.paranoid()) run.diag("Encoder: '" + job.Encoder + "' found.");
  }

  if (isOpen(job.Warning) && marks.holds(line, "warning: ")) {
    job.Warning = line;
    run.diag("FoundWarning:");
    if (run.paranoid()) run.diag("Warning: '" + job.Warning + "' found.");
  }

  if (isOpen(job.Content) && marks.holds(line, "content-type: ")) {
    run.diag("FoundContent:");
    if (line.size() > 9) {
      job.Content = mid(line, 15);
      if (run.paranoid())
        run.diag(" found Content-Type$ '" + lengthOf(job.Content) + job.Content + "'");
    } else {
      run.diag(" No Content-Type found.");
    }
  }

  if (isOpen(job.MessageID) && marks.holds(line, "message-id: ")) {
    run.diag("FoundMessageID:");
    if (line.size() > 14) {
      // From the 14th character up to the last but one: the id without its
      // angle brackets.
      job.MessageID = line.substr(13, line.size() - 14);
      if (run.paranoid())
        run.diag(" found MessageID$ '" + lengthOf(job.MessageID) + job.MessageID + "'");
    } else {
      job.MessageID = "none";
      job.ProblemCount += 1;
      run.log(" Compare! Error#" + num(job.ProblemCount) + "missing MessageID$ '" +
              lengthOf(job.MessageID) + job.MessageID + "'");
    }
  }
}

void FindIP(Run& run, const std::string& value) {
  run.diag("FindIP: look for IP address in message header.");
  const std::size_t open = value.find('[');
  const std::size_t close = value.find(']');
  // Only a "]" after the "[" with something between makes an address.
  if (open == std::string::npos || close == std::string::npos || close <= open + 1) return;
  recordIP(run, std::string_view(value).substr(open + 1, close - open - 1));
}

// The value of a line that carries `prefix` (the line from its 11th
// character), its forged-header problems, and the line replaced by "none".
std::string FoundReceived(Job& job, Run& run, std::string& line, std::string_view prefix) {
  std::string value;
  if (run.paranoid()) run.diag("FoundReceived: " + std::string(prefix));
  if (line.size() > 10) {
    job.ReceivedCount += 1;
    value = line.substr(10);
    if (run.paranoid())
      run.diag(std::string(prefix) + " found: '" + lengthOf(value) + "'" + value + "'");
  }
  if (holds(line, "(may be forged)")) {
    job.ProblemCount += 1;
    run.screen(" Compare! FoundReceived: " + job.name + " possibly forged header (may be forged)");
    run.log(compareError(job.ProblemCount) + "MayBeForgedHeader: " + job.name +
            " possibly forged header (may be forged)");
  }
  if (holds(line, "(from unknown)")) {
    job.ProblemCount += 1;
    run.screen(" Compare! " + job.name + " possibly forged header (from unknown)");
    run.log(compareError(job.ProblemCount) + "FromUnknownHeader: " + job.name +
            " possibly forged header (from unknown)");
  }
  line = kTakenLine;
  return value;
}

void receivedSlots(Job& job, Run& run, std::string& line, const ColonMarks& marks) {
  static constexpr int kSlots[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 11};
  // Whether the line holds each prefix is settled once: the line only
  // changes when a slot takes it, and then the extractor is done with it.
  int receivedHere = -1, originatingHere = -1;
  for (int slot : kSlots) {
    if (!isOpen(job.Received[slot])) continue;
    const bool tenth = slot != 11;
    const std::string_view prefix = tenth ? "received: " : "originating-ip: ";
    int& here = tenth ? receivedHere : originatingHere;
    if (here < 0) here = marks.holds(line, prefix) ? 1 : 0;
    if (here == 0) continue;
    const std::string value = FoundReceived(job, run, line, prefix);
    if (value.size() > 1) job.Received[slot] = value;
    if (value.find('[') != std::string::npos) FindIP(run, value);
    if (line == kTakenLine || line == kInvalidAddress) break;
  }
}

// The field a line belongs to (a folded line keeps its field), and whether
// the header marks the message as list mail.  Only the verdict record and
// the learning's site choices look at them.
void noteHeaderField(Job& job, const std::string& line) {
  if (line.empty() || line[0] == ' ' || line[0] == '\t') return;
  const std::size_t colon = line.find(':');
  // The first blank or tab (the line's length when none), each byte tested
  // in place.
  const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  const auto blank =
      static_cast<std::size_t>(std::find_if(line.begin(), line.end(), isBlank) - line.begin());
  if (colon != std::string::npos && colon > 0 && colon < blank)
    job.HeaderField = line.substr(0, colon);
  else if (line.starts_with("from "))
    job.HeaderField = "from_";
  else
    job.HeaderField = "?";
  const std::string& f = job.HeaderField;
  if (f.starts_with("list-") || f == "x-beenthere" || f == "mailing-list" ||
      (f == "precedence" && line.find("list", colon) != std::string::npos))
    job.ListHeaders = true;
}

}  // namespace

void FoundFrom(Job& job, Run& run, std::string& line) {
  noteHeaderField(job, line);
  // The marks hold for the line as it reads until a Received slot takes it,
  // and once taken no prefix is looked for again.
  const ColonMarks marks(line);
  addressChain(job, run, line, marks);
  valueFields(job, run, line, marks);
  receivedSlots(job, run, line, marks);
  run.diag("RETURN from FoundFrom:");
}

}  // namespace kelvar
