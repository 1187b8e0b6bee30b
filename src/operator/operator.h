// NAME
//   operator.h - the operator commands: check, try, explain and undo
// SUMMARY
//   --check makes the start-up checks on a scratch copy and explains the
//   settings; --dry-run judges the spool on a scratch copy; --report and
//   --suggest-listserv read verdict.log, learned.log and the jobs' headers;
//   --release puts a saved job back and takes out what it taught.  Only
//   --release changes the site.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvar {

inline constexpr int kOperatorClean = 0, kOperatorWarnings = 1, kOperatorErrors = 2;
inline constexpr int kOperatorBusy = 4, kOperatorUsage = 64;

// The exit status of an operator command, or nullopt when the arguments
// are not one (main then reports a bad argument).
std::optional<int> operatorCommand(const std::vector<std::string>& args);

int checkCommand();
int dryRunCommand();
int reportCommand(std::optional<int> days);
int suggestListservCommand();
int releaseCommand(const std::vector<std::string>& names, bool allow);

}  // namespace kelvar
