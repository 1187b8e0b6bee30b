// NAME
//   body_scan.cpp - the scan of the message body
// SUMMARY
//   BodyNameSearch reads the whole D. work copy a second time and examines
//   every body line: base64 text, control and high characters, spam phrases
//   and the body.cfg words (BadBodySearch), encoded URLs, overlong lines,
//   numeric hosts in links (FindOctet), links and addresses, and spammer-list
//   addresses.  MIME part headers decide which lines are searched at all;
//   FileCheck looks at a part's first two lines for executables and binary
//   HTML.  At the end, many HTML comments and a long message count too.
// DESCRIPTION
//   body.cfg and spam.cfg are consulted for every line that gets that far;
//   their indexes (body_index.h, config/spam_list_index.h) give the same
//   hits, in list order, without going through the lists.  The D. file is
//   streamed.
#include "checks/header/body_scan.h"

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/header/body_index.h"
#include "checks/header/find_octet.h"
#include "text/phrase.h"

namespace kelvar {
namespace {

// What the body is showing: plain text (before any part header, and HTML in
// a Western character set), a part header of two lines ago (Ended), a part
// of a kind, or an HTML part found to be a binary or a part found to be a
// program (Virus).
enum class Part { PlainText, Ended, Application, Html, Image, Video, Audio, Binary, Virus };

struct PartHeader {
  std::string_view marker;  // looked for in the lower-cased line
  Part kind;                // PartKind it makes
  std::string_view name;    // as the run log names it
};
// Tested in this order; a later match on the same line wins.
constexpr std::array<PartHeader, 5> kPartHeaders = {{
    {"content-type: application/", Part::Application, "application"},
    {"content-type: text/html;", Part::Html, "html"},
    {"content-type: image/", Part::Image, "image"},
    {"content-type: video/", Part::Video, "video"},
    {"content-type: audio/", Part::Audio, "audio"},
}};

// Extensions of files that run when opened (".htm" also catches ".html").
constexpr std::array<std::string_view, 7> kAttachmentExtensions = {".bat", ".com", ".exe", ".htm",
                                                                   ".lnk", ".pif", ".scr"};

// Percent- and quoted-printable-encoded "@" and ".", in the order reported.
constexpr std::array<std::string_view, 4> kEncodedAddressMarks = {"%40", "=40", "=2e", "%2e"};

// Percent-encoded "com" and "www" hide a link from every reader but a
// browser: such a word of body.cfg is definite spam.
struct ObscuredWord {
  std::string_view word;
  std::string_view label;
};
constexpr std::array<ObscuredWord, 2> kObscuredWords = {{
    {"%63%6f%6d", "com=%63%6f%6d"},
    {"%77%77%77", "www=%77%77%77"},
}};

// The longer texts looked for in every line searched.
const Phrase kContentType("content-type: ");  // every part header starts so
const Phrase kBase64("content-transfer-encoding: base64");
const Phrase kThisIsA("this is a ");  // the start of three phrases below
const Phrase kOneTimeMailing("this is a one time mailing");
const Phrase kFeedbackForm("below is the result of your feedback form");
const Phrase kMimeFormat("this is a multi-part message in mime format");
const Phrase kMetaHttpEquiv("meta http-equiv");

constexpr double kMostComments = 5;   // more HTML comment lines count
constexpr double kLongestLine = 150;  // longer lines count
constexpr double kLongestMessage = 500;

// Empty lines read ahead at most, to show with one reading of the clock.
constexpr std::size_t kEmptyRun = 1024;

// The screen line shown for every line read, "HH:MM:SS line # N NAME.d": a
// message of empty lines or lone CRs has a million of them per MB, so the
// line is made in one buffer whose time is written again only when it
// changes.
class ProgressLine {
 public:
  explicit ProgressLine(std::string tail) : tail_(std::move(tail)) {
    std::memcpy(head_ + kTimeTextSize, " line #", kHeadSize - kTimeTextSize);
    text_.assign(head_, kHeadSize);
    paddedTail_.assign((tail_.size() + 15) / 16 * 16, ' ');
    std::memcpy(paddedTail_.data(), tail_.data(), tail_.size());
    plain_ = !hasTerminalControl(tail_);
  }
  // Whether the lines hold no control byte: only the job's name might.
  bool plain() const { return plain_; }
  static bool sameTime(const DateTime& a, const DateTime& b) {
    return a.second == b.second && a.minute == b.minute && a.hour == b.hour;
  }
  void setTime(const DateTime& t) {
    if (sameTime(t, shown_)) return;
    putTimeText(t, head_);
    std::memcpy(text_.data(), head_, kTimeTextSize);
    shown_ = t;
  }
  // The line for the line number `number` (as num() shows it).
  std::string_view make(std::string_view number) {
    text_.resize(kHeadSize);
    text_.append(number).append(tail_);
    return text_;
  }
  // The lines for `count` line numbers from `number` on, each ended by LF;
  // `number` moves on past them.  Each part is copied in whole blocks, past
  // its end into room that the next part then covers: no call to copy a
  // few bytes.
  std::string_view makeLines(CountText& number, std::size_t count) {
    const std::size_t most = sizeof head_ + sizeof(NumText::text) + paddedTail_.size() + 1;
    if (lines_.size() < count * most) lines_.resize(count * most);
    char* at = lines_.data();
    for (std::size_t k = 0; k < count; ++k, number.next()) {
      std::memcpy(at, head_, sizeof head_);
      at += kHeadSize;
      const NumText& n = number.text();
      std::memcpy(at, n.text, sizeof n.text);
      at += n.size;
      for (std::size_t i = 0; i < paddedTail_.size(); i += 16) std::memcpy(at + i, paddedTail_.data() + i, 16);
      at += tail_.size();
      *at++ = '\n';
    }
    return {lines_.data(), static_cast<std::size_t>(at - lines_.data())};
  }

 private:
  static constexpr std::size_t kHeadSize = kTimeTextSize + 7;  // "HH:MM:SS line #"
  char head_[16] = {};
  std::string tail_, text_, paddedTail_;
  std::vector<char> lines_;
  bool plain_ = true;
  DateTime shown_{.hour = -1};
};

class BodyScan {
 public:
  BodyScan(Job& job, Run& run, BodyScanIndex& index)
      : job_(job), run_(run), index_(index), twice_(job.xLine5ShortName + job.xLine5ShortName) {}
  void readMessage();

 private:
  void scanLine(const std::string& line);
  void scanEmptyLines(std::size_t count);
  void FileCheck(const std::string& line);
  void TextBodySearch(const std::string& line);
  void URLBodySearch(const std::string& line);
  void BadBodySearch(std::string_view word, const std::string& line);
  void FindOctet(const std::string& line);
  void SpamListSearch(const std::string& line);
  // " line #N ", as the log lines show the line number.
  std::string_view lineNo() {
    lineNo_.assign(" line #").append(numText(LineNo).view());
    return lineNo_;
  }
  // A run-log line made of `parts`: most of them quote the body line, and
  // some body lines get several, so they are made in one buffer.
  void log(std::initializer_list<std::string_view> parts) { run_.log(joinInto(logLine_, parts)); }

  Job& job_;
  Run& run_;
  BodyScanIndex& index_;
  // The receiver's short name twice: a body line that holds it is reported.
  const Phrase twice_;
  std::vector<std::size_t> hits_;
  std::string lineNo_, logLine_;
  // The lists as they read when the scan first needs them: nothing writes
  // them while one message is scanned, so one look per job suffices.
  const StringList* bodyWords_ = nullptr;
  const WordMatcher* bodyMatcher_ = nullptr;
  bool spamSynced_ = false;

  // Scan state, fresh for every job.
  long LineNo = 0;
  Part PartKind = Part::PlainText;
  long PartLine = 0;
  std::string AttachName;
  bool HtmlSeen = false;    // an HTML part header was read
  bool Base64Text = false;  // base64 text without a file name was read
  long CommentCount = 0;
};

void BodyScan::readMessage() {
  const std::string path = run_.cfg.WorkPrefix + job_.name + ".d";
  run_.diag("OPEN #2: " + path + " FOR INPUT AS #2 - read *WHOLE* MESSAGE (*.D) file.");
  index_.spam.useLists(listWords(run_));
  std::unique_ptr<LineReader> message = run_.dos->openRead(path);
  ProgressLine progress(job_.name + ".d");
  CountText shownLineNo(LineNo);
  // A line's screen line, with the clock read for it, and its number.
  auto show = [&] {
    progress.setTime(run_.now());
    run_.screen(progress.make(shownLineNo.view()));
    LineNo += 1;
    shownLineNo.next();
  };
  std::string line;
  while (message && message->next(line)) {
    const std::size_t more = line.empty() ? message->skipEmptyLines(kEmptyRun - 1) : 0;
    if (more == 0) {
      show();
      lowerInPlace(line);
      scanLine(line);
      continue;
    }
    // A run of empty lines (a message of lone CRs is nothing else), read
    // before the clock is: their screen lines are made between two readings
    // of it, and when both give the same time, so would a reading for each.
    // They are shown together, then searched (an empty line's search shows
    // nothing).  Otherwise each line reads the clock itself as it is shown
    // (and so does each line of a job whose name holds a control byte, to
    // be shown on a terminal as ^X).
    const DateTime first = run_.now();
    progress.setTime(first);
    CountText number = shownLineNo;
    const std::string_view group = progress.makeLines(number, more + 1);
    if (ProgressLine::sameTime(first, run_.now()) && progress.plain()) {
      run_.screenLines(group);
      shownLineNo = number;
      scanEmptyLines(more + 1);
      continue;
    }
    for (std::size_t k = 0; k <= more; ++k) {
      show();
      scanLine(line);
    }
  }

  if (CommentCount > kMostComments) {
    const long weight = static_cast<long>(roundHalfEven(CommentCount / 5.0));
    job_.ProblemCount += weight;
    run_.log(" HTML Comment Count:" + num(CommentCount) + "Compare! Error#" +
             num(job_.ProblemCount) + "MessageBodySearch (spammer text): '" + "<!--" +
             "' excessive count, counts as" + num(weight));
  }
  if (PartKind == Part::PlainText && LineNo > kLongestMessage) {
    job_.ProblemCount += 1;
    run_.log(compareError(job_.ProblemCount) + "BodyNameSearch: (long message)" + num(LineNo));
  }
  message.reset();
  run_.diag("CLOSE #2: " + path + " FOR INPUT AS #2 - read *WHOLE* MESSAGE (*.D) file.");
  run_.diag("BodyNameSearch: end");
}

// As scanLine("") for each of `count` lines.  Without diagnostic lines and
// with no part header still in view, an empty line past the first two is
// only counted: it ends no part, is no part's first or second line, holds
// nothing to search, and past the header it marks an HTML part as seen.
void BodyScan::scanEmptyLines(std::size_t count) {
  if (!run_.paranoid() && PartLine == 0 && LineNo >= 1) {
    LineNo += static_cast<long>(count);
    if (LineNo > job_.MessageLineCount && PartKind == Part::Html) HtmlSeen = true;
    return;
  }
  const std::string empty;
  for (std::size_t k = 0; k < count; ++k) {
    LineNo += 1;
    scanLine(empty);
  }
}

void BodyScan::scanLine(const std::string& line) {
  if (LineNo <= job_.MessageLineCount) return;  // the header was read before
  // Two lines after a part header the part counts as read.  PartLine 0 is
  // "no part header": it does not make line 2 the end of one.
  if (PartLine > 0 && LineNo == PartLine + 2) {
    PartLine = 0;
    PartKind = Part::Ended;
    AttachName.clear();
  }
  // Every part header starts "content-type: " (and an empty line holds none).
  if (kContentType.in(line)) {
    for (const PartHeader& part : kPartHeaders) {
      if (contains(line, part.marker)) {
        PartKind = part.kind;
        PartLine = LineNo;
        run_.log(" " + std::string(part.name) + " found * " + line);
      }
    }
  }
  if (PartKind != Part::PlainText && (LineNo == PartLine || LineNo == PartLine + 1))
    FileCheck(line);
  if (PartKind == Part::Html) HtmlSeen = true;
  // Plain text before the first part header is searched, and after an HTML
  // part header everything; after any other part header nothing.
  if (!HtmlSeen && PartKind != Part::PlainText) {
    run_.diag("GOTO SkipBodyNameSearch");
    return;
  }
  TextBodySearch(line);
}

void BodyScan::FileCheck(const std::string& line) {
  run_.diag("FileCheck:");
  if (contains(line, "name=")) AttachName = line;
  if (PartKind == Part::Html) {
    // The character set decides: big5 HTML is a binary in disguise, Western
    // HTML is read as plain text.
    if (contains(line, "big5")) PartKind = Part::Binary;
    if (contains(line, "iso-8859-1") || contains(line, "us-ascii")) PartKind = Part::PlainText;
    if (PartKind == Part::Binary) AttachName = line;
    if (PartKind == Part::PlainText) {
      PartLine = 0;
      return;
    }
  }
  if (PartKind == Part::Image || PartKind == Part::Video || PartKind == Part::Audio ||
      PartKind == Part::Application) {
    for (std::string_view extension : kAttachmentExtensions) {
      if (contains(line, extension)) {
        PartKind = Part::Virus;
        AttachName = line;
        break;
      }
    }
  } else if (contains(line, "name=")) {
    AttachName = line;
  }
  if (PartKind == Part::Binary || PartKind == Part::Virus) {
    job_.ProblemCount += 1;
    run_.log("  AttachName$: '" + AttachName + "'");
    run_.log(
        compareError(job_.ProblemCount) + "Attachment FileCheck: " + job_.name +
        (PartKind == Part::Binary ? " HTML is a binary attachment." : " file is an executable."));
  } else if (!AttachName.empty()) {
    run_.log("  AttachName$: '" + AttachName + "'");
  }
}

void BodyScan::TextBodySearch(const std::string& line) {
  // An empty line (a message of lone CRs is nothing else) holds nothing any
  // search below looks for: only the diagnostic lines would tell it was
  // searched.
  if (line.empty() && !run_.paranoid()) return;
  if (HtmlSeen) run_.diag("GOTO TextBodySearch 'html'");
  if (kBase64.in(line)) {
    job_.SpammerCount += 1;
    Base64Text = true;
    log({lineNo(), "Spam! ", job_.name, " MessageBodySearch (spammer text): '",
         "binary encoding, but no file name", "' ", line});
    run_.log(" SPAM! " + job_.name + " base64 encoding (body of message) without filename.");
    HtmlSeen = false;
  }
  if (Base64Text) return;  // nothing after base64 text can be read

  const std::vector<unsigned char> characters = rangeCharactersIn(line);
  auto characterLines = [&](bool high) {
    if (run_.paranoid()) {
      run_.diag(high ? "  Testing ASCII characters from 127-255"
                     : "  Testing ASCII characters from 000-031");
      run_.diag("  MessageTextLine: " + line);
    }
    for (unsigned char c : characters) {
      if ((c >= 127) != high) continue;
      job_.ASCIIword = std::string(1, static_cast<char>(c));
      job_.ProblemCount += 1;
      log({"    Compare! Error#", numText(job_.ProblemCount).view(),
           "ASCIIword$/BodySearch$ (spammer text): '", job_.ASCIIword, "' BodySearch:'", line,
           "'"});
    }
  };
  characterLines(false);
  characterLines(true);

  if (twice_.text().size() > 2 && twice_.in(line)) BadBodySearch(twice_.text(), line);
  // Three phrases here start "this is a ": a line without it holds none.
  const bool thisIsA = kThisIsA.in(line);
  // These two phrases count two: BadBodySearch's own and one more after its line.
  if (kFeedbackForm.in(line)) {
    BadBodySearch("(counts as 2) below is the result of your feedbackform", line);
    job_.ProblemCount += 1;
  }
  if (thisIsA && kOneTimeMailing.in(line)) {
    BadBodySearch("(counts as 2) this is a one time mailing", line);
    job_.ProblemCount += 1;
  }
  if (contains(line, "<!--")) CommentCount += 1;

  const std::string& listName = run_.BodyFile.name();
  const bool paranoid = run_.paranoid();
  if (paranoid) run_.diag("OPEN #5: " + listName + " FOR INPUT AS #5. - spammer message text/URL");
  if (!bodyWords_) {
    bodyWords_ = &run_.BodyFile.lines();
    bodyMatcher_ = &index_.body.sync(*bodyWords_, run_.BodyFile.generation());
  }
  hits_.clear();
  bodyMatcher_->findAll(line, hits_);
  for (std::size_t i : hits_) BadBodySearch((*bodyWords_)[i], line);
  if (paranoid) run_.diag("CLOSE #5: " + listName + " FOR INPUT AS #5 - spammer message text/URL");
  run_.diag(" Finished testing message against spammer text/URL");

  if (thisIsA && !kMimeFormat.in(line))
    BadBodySearch("this is a ", line);
  URLBodySearch(line);
}

void BodyScan::URLBodySearch(const std::string& line) {
  std::array<bool, 10> percentDigit{};
  const std::size_t firstPercent = line.find('%');
  for (std::size_t i = firstPercent; i != std::string::npos && i + 1 < line.size();
       i = line.find('%', i + 1))
    if (line[i + 1] >= '0' && line[i + 1] <= '9') percentDigit[line[i + 1] - '0'] = true;
  for (bool found : percentDigit) {
    if (!found) continue;
    job_.ProblemCount += 1;
    log({lineNo(), "Compare! Error#", numText(job_.ProblemCount).view(),
         "MessageBodyNameSearch (obscuredURLtest %#): '", line});
  }
  if (static_cast<double>(line.size()) > kLongestLine) {
    job_.ProblemCount += 1;
    log({lineNo(), "Compare! Error#", numText(job_.ProblemCount).view(),
         "MessageBodyNameSearch (spammer length): '",
         numText(static_cast<double>(line.size())).view(), "' ", line});
  }
  const bool http = contains(line, "http");
  if (http || contains(line, "/")) FindOctet(line);
  if (PartKind != Part::PlainText) return;  // the rest is for plain text only
  if (http && !kMetaHttpEquiv.in(line)) log({lineNo(), "MessageBody (web site): ", line});
  // Each mark starts with "%" or "=": a mark whose first byte the line
  // lacks is not looked for.
  const bool percent = firstPercent != std::string::npos;
  const bool equals = line.find('=') != std::string::npos;
  for (std::string_view mark : kEncodedAddressMarks)
    if ((mark[0] == '%' ? percent : equals) && contains(line, mark))
      log({lineNo(), "MessageBody (", mark, " obscured e-mail address): ", line});
  if (contains(line, "@")) {
    log({lineNo(), "MessageBody (@ e-mail address): ", line});
    SpamListSearch(line);
  }
}

void BodyScan::BadBodySearch(std::string_view word, const std::string& line) {
  job_.ProblemCount += 1;
  for (const ObscuredWord& obscured : kObscuredWords) {
    if (word == obscured.word) {
      log({lineNo(), "Compare! Error#", numText(job_.ProblemCount).view(),
           "MessageBodySearch (spammer text-obscured ", obscured.label, "): '", word, "' ", line});
      log({" SPAM! ", job_.name, " Spammer text-obscured ", obscured.label, "."});
      job_.SpammerCount += 1;
      return;
    }
  }
  log({lineNo(), "Compare! Error#", numText(job_.ProblemCount).view(),
       "MessageBodySearch (spammer text): '", word, "' ", line});
}

void BodyScan::FindOctet(const std::string& line) {
  const std::optional<OctetPattern> found = findOctetPattern(line);
  if (!found) return;
  job_.ProblemCount += 1;
  const std::string_view shown = found->secondForm ? std::string_view(line) : found->text;
  run_.screen(joinInto(logLine_, {" Compare! IP AddressTest: ", job_.name,
                                  " Partial IP address found in body of message. '", shown, "'"}));
  log({" Compare! Error#", numText(job_.ProblemCount).view(),
       "Partial IP address found in body of message. '", found->text, "'"});
  log({lineNo(), "Compare! Error#", numText(job_.ProblemCount).view(),
       "MessageBodyNameSearch (IP AddressTest): '", job_.name,
       " Partial IP address found in body of message. '", line, "'"});
}

void BodyScan::SpamListSearch(const std::string& line) {
  SpamAddressIndex& spam = index_.spam;
  if (!spamSynced_) {
    spam.sync(spamListIndex(run_));
    spamSynced_ = true;
  }
  hits_.clear();
  spam.find(line, hits_);
  for (std::size_t i : hits_) {
    job_.ProblemCount += 1;
    run_.log(compareError(job_.ProblemCount) + "BodyNameSearch: (spam.cfg) '" +
             std::string(spam.searched(i)) + "'");
  }
}

}  // namespace

Next BodyNameSearch(Job& job, Run& run) {
  run.diag("BodyNameSearch: start");
  if (run.BodyFile.off()) {  // no body scan without the word list
    run.diag("  No BODY.CFG exists, so no spammers text file to compare to.");
    run.diag("BodyNameSearch: end");
    return Next::Continue;
  }
  if (!run.bodyScanIndex) run.bodyScanIndex = std::make_shared<BodyScanIndex>();
  BodyScan(job, run, *run.bodyScanIndex).readMessage();
  return Next::Continue;
}

}  // namespace kelvar
