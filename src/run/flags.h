// NAME
//   flags.h - the yes/no flags of the job record and the settings
// SUMMARY
//   A flag is an enum, so that a misspelt word cannot compile; text() gives
//   the word the logs show for it.
#pragma once

#include <string>

namespace kelvar {

enum class YesNo : bool { No, Yes };

inline std::string text(YesNo f) { return f == YesNo::Yes ? "yes" : "no"; }
inline YesNo yesNo(bool b) { return b ? YesNo::Yes : YesNo::No; }

}  // namespace kelvar
