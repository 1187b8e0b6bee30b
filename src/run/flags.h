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

// kelvar.cfg's choices, as the start-up checks decided them from the lines.
// text() is the word the line must hold.

// Action: what becomes of spam.
enum class SpamAction { Delete, Save };
inline std::string text(SpamAction a) { return a == SpamAction::Save ? "save" : "delete"; }

// Unknown: what becomes of mail with recipients on neither list.
enum class UnknownMail { Accept, Reject };
inline std::string text(UnknownMail u) { return u == UnknownMail::Reject ? "reject" : "accept"; }

// Bounce: the style of a bounce message; none sends none.
enum class BounceStyle { None, Silly, Serious };
inline std::string text(BounceStyle b) {
  return b == BounceStyle::Silly ? "silly" : b == BounceStyle::Serious ? "serious" : "none";
}

// Multi: which return addresses get a bounce: the main one (with the other
// header senders and the complaint address), every one, or none.
enum class BounceTo { None, Single, Multi };
inline std::string text(BounceTo b) {
  return b == BounceTo::Single ? "single" : b == BounceTo::Multi ? "multi" : "none";
}

}  // namespace kelvar
