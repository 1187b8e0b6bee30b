// NAME
//   kelvar_cfg.h - the configuration file kelvar.cfg and its validation
// SUMMARY
//   Fourteen lines, each setting fixed by its line number.  ReadFile1 reads
//   them; TestActions validates them, writes what was chosen, runs the path
//   checks and derives the path prefixes and the pairing flag.
#pragma once

#include <optional>
#include <string_view>

#include "run/run.h"

namespace kelvar {

// Lines 6 and 14: leading blanks, an optional sign and digits make the
// number; whatever follows the digits is ignored; no digits is 0.
double cfgNumber(std::string_view line);

// Reads kelvar.cfg into run.cfg (and turns run.Paranoid on), with the paranoid echo of
// lines 11 to 14.
void ReadFile1(Run& run);

// The bounce style and the bounce addresses a line names; nullopt for any
// other line (the checks then choose none).
std::optional<BounceStyle> bounceStyleOf(std::string_view line);
std::optional<BounceTo> bounceToOf(std::string_view line);

// The pairing choice, the limits' defaults, Action and Unknown, the bounce
// style and addresses, the four path tests and DupePathTest, the closing
// lines of the configuration and the path prefixes.  Ends the run with the
// configuration or the fatal stop.
void TestActions(Run& run);

}  // namespace kelvar
