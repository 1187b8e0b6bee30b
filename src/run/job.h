// NAME
//   job.h - the job record: everything known about the job being judged
// SUMMARY
//   A fresh record is made for every job.  The X. file reader fills the
//   envelope part, the D. file reader the header part, and the stages their
//   results.  All text is lower case; counts are numbers like every counter.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "run/flags.h"

namespace kelvar {

class LineReader;

// Whether the subject stands on subject.log: not looked up yet ("missing",
// also for an empty subject), or the answer.
enum class SubjectOnLog { Missing, Yes, No };

inline std::string text(SubjectOnLog s) {
  switch (s) {
    case SubjectOnLog::Yes:
      return "yes";
    case SubjectOnLog::No:
      return "no";
    case SubjectOnLog::Missing:
      break;
  }
  return "missing";
}

// What MisMatch holds while no provider row has found a Message-ID that
// does not fit the sender; a mismatch puts what did not fit there instead.
inline constexpr std::string_view kNoMisMatch = "no";

struct Job {
  // --- from the X. file (job loop) ---
  std::string name;                  // job name as the listing shows it
  std::string UucpFormat;            // ISP value, or "sursum"
  std::array<std::string, 10> slot;  // X-file slots 0..9
  std::string xLine4;                // envelope sender, "none" or "invalid"
  std::string Domain;                // domain of xLine4 as first taken apart
  std::string xLine4ShortName;       // user part of xLine4
  std::string xLine5;                // first recipient
  std::string xLine5ShortName;
  std::string xLine5Domain;
  std::string ReceiverText;                // recipients after " rmail "
  std::vector<std::string> ReceiverName;   // index 0 = name 1
  std::vector<std::string> UnmatchedName;  // copy; tests blank matched entries
  long TotalReceivers = 0;

  // --- from the D. file header ---
  std::array<std::string, 19> From;      // From[1]..From[18]
  std::array<std::string, 6> To;         // To[1]..To[5]
  std::array<std::string, 12> Received;  // Received[1..9], [0] the tenth, [11] Originating-IP
  std::string Subject;
  long SubjectLength = 0;
  std::string Mailer, Content, Encoder, Warning, MessageID;
  long ReceivedCount = 0;
  long MessageLineCount = 0;

  // --- results ---
  long SpammerCount = 0;
  long ProblemCount = 0;
  long ValidReceivers = 0, InvalidReceivers = 0, UnknownReceivers = 0;
  std::string ValidNames, InvalidNames, UnknownNames;
  YesNo UnknownUser = YesNo::No;
  SubjectOnLog SubjectSeen = SubjectOnLog::Missing;
  long SubjectLogLine = 0;              // line of subject.log that matched

  // --- working values the stages share ---
  std::string BadCharacter, ASCIIword, SubjectWord;
  std::string MisMatch{kNoMisMatch}, Seek4, Look4, BadDomain;
  double fPos1 = 0, fPos2 = 0;
  YesNo FileGateRecipient = YesNo::No, FileGateCommand = YesNo::No, AdminSender = YesNo::No;

  // --- for the verdict record and the learning's choices ---
  std::string HeaderField;                // field of the header line being read ("in-reply-to")
  std::array<std::string, 19> FromField;  // the field each From[n] was taken from
  bool ListHeaders = false;               // List-*:, X-BeenThere:, Mailing-List:, Precedence: list
  std::vector<std::string_view> Fired;    // labels of the stages that counted a problem
  std::string WentTo;                     // folder the job was saved in, "deleted", or empty
  // The saved .x and .d where they are links of the spool files (else empty):
  // a spool file that cannot be deleted must not keep sharing its data.
  std::array<std::string, 2> SavedLinks;
  // The D. work copy as ReadX opened it to see that it can be read: ReadD
  // reads the header from it.
  std::shared_ptr<LineReader> OpenedD;
};

// The markers an address field holds in place of an address, and that the
// logs show as its value: none where the line has no address, invalid where
// the one it has cannot be used (no "@" or ".", a character no address
// holds, or an "@" first).
inline constexpr std::string_view kNoAddress = "none";
inline constexpr std::string_view kInvalidAddress = "invalid";
inline bool isAddressMarker(std::string_view field) {
  return field == kNoAddress || field == kInvalidAddress;
}

inline bool usableXLine4(const Job& job) { return !isAddressMarker(job.xLine4); }
// xLine4, or From1 when xLine4 holds a marker.
inline const std::string& effectiveSender(const Job& job) {
  return usableXLine4(job) ? job.xLine4 : job.From[1];
}

}  // namespace kelvar
