// NAME
//   header_reader.h - ReadD to FinishReading, and the header field extractor
#pragma once

#include <string>
#include <string_view>

#include "run/stage.h"

namespace kelvar {

// Reads the D. work copy's header, writes the analyze.log / incoming.log
// records and counts the job.
Next ReadD(Job& job, Run& run);

// Clears the header fields, ProblemCount, SpammerCount and MessageLineCount.
void clearHeaderFields(Job& job);

// One lower-cased header line; may replace `line` by "none".
void FoundFrom(Job& job, Run& run, std::string& line);

// Splits ReceiverText into ReceiverName / UnmatchedName; returns the count.
long MultipleIncomingAddresses(Job& job, Run& run, std::string_view receiverText);

}  // namespace kelvar
