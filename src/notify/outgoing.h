// NAME
//   outgoing.h - one outgoing UUCP mail job in the spool
// SUMMARY
//   A bounce or forward is handed to the transport as three files in OrgPath
//   named after the time of day: T + "w.cmd", T + "w.xqt" and T + "w.dat".
//   This module finds a stamp whose files are all free, writes the three
//   files and converts them to LF line ends.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "run/run.h"

namespace kelvar {

// The three texts a message takes from one reading of the clock.
struct MessageStamps {
  std::string BounceStamp;   // second digit of the hour, minutes, seconds: "40509"
  std::string MessageStamp;  // YYYYMMDDHHMMSS
  std::string BounceDate;    // "22 Dec 2026 14:05:09"
};
MessageStamps makeStamps(const DateTime& t);

// True when every character is a letter, a digit or one of . _ - + = @ ! %,
// and the address does not begin with "-": only such an address may stand on
// the remote rmail command line.
bool safeMailAddress(std::string_view address);

// Runs `day` and reads the first line of day.txt; "unk" (with the run-log
// line " 'day.txt' is missing.") when there is none.
std::string readDayName(Run& run);

// Reads the clock until its stamp names no existing file in OrgPath, waiting
// in small steps meanwhile.  nullopt when no stamp came free within a whole
// cycle of stamps.
std::optional<DateTime> freeStampTime(Run& run);

// Writes the command, execute and data files for `address` (the data file's
// lines come from `writeData`), then converts xqt, cmd and dat to LF line
// ends.  When a file cannot be written whole, the three are removed again and
// false is returned, so that the transport never sees half a job.
// `beforeNaming` runs once the three are whole under their hidden names,
// just before they are named.
bool writeOutgoingJob(Run& run, const MessageStamps& stamps, std::string_view address,
                      const std::function<void(LineWriter&)>& writeData,
                      const std::function<void()>& beforeNaming = {});

}  // namespace kelvar
