// NAME
//   programs.h - kelvar-uucp: finding and running kelvar, uux and uuxqt
// SUMMARY
//   The programs are found in the absolute folders of PATH (an empty or
//   relative entry is skipped: the site directory's own files are never
//   run) and started directly with their arguments, never through a shell.
#pragma once

#include <string>
#include <vector>

namespace kelvar_uucp {

// The full path of `name` in PATH, or empty.
std::string findOnPath(const std::string& name);

// Runs `program` with `args` and waits: its exit status, 128 + the signal
// when a signal ended it, 127 when it could not be started.  Standard input
// is `input` (opened without following a link) or /dev/null.
int runProgram(const std::string& program, const std::vector<std::string>& args,
               const std::string& input = "/dev/null");

}  // namespace kelvar_uucp
