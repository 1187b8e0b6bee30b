// NAME
//   operator.cpp - which operator command the arguments name
#include "operator/operator.h"

#include <cstdio>

namespace kelvar {

namespace {

// Returns the status as well as printing, so a caller can refuse with a single return statement.
int usage(const std::string& what) {
  std::fprintf(stderr, "kelvar: %s (try --help)\n", what.c_str());
  return kOperatorUsage;
}

}  // namespace

// Only the first argument picks the command: "--allow --release JOB" gives nullopt, as an empty
// list does.
std::optional<int> operatorCommand(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  const std::string& cmd = args[0];
  const std::size_t extra = args.size() - 1;
  if (cmd == "--check") return extra ? usage("--check takes no arguments") : checkCommand();
  if (cmd == "--dry-run") return extra ? usage("--dry-run takes no arguments") : dryRunCommand();
  if (cmd == "--suggest-listserv")
    return extra ? usage("--suggest-listserv takes no arguments") : suggestListservCommand();
  if (cmd == "--report") {
    if (extra == 0) return reportCommand(std::nullopt);
    if (extra > 1) return usage("--report takes one number of days");
    const std::string& d = args[1];
    // The five-character cap keeps the value within int, so std::stoi cannot throw out of range;
    // "00007" passes as 7, "000007" is refused.
    bool digits = !d.empty() && d.size() <= 5;
    for (char c : d) digits = digits && c >= '0' && c <= '9';
    // The digits test must come first, since std::stoi throws on text such as "abc".
    if (!digits || std::stoi(d) == 0)
      return usage("--report takes a number of days, 1 to 99999, not '" + d + "'");
    return reportCommand(std::stoi(d));
  }
  if (cmd == "--release") {
    std::vector<std::string> names;
    bool allow = false;
    // --allow may stand before, between or after the names, and repeating it changes nothing.
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--allow")
        allow = true;
      else if (args[i].starts_with("-"))
        return usage("--release takes job names and --allow: " + args[i]);
      else
        names.push_back(args[i]);
    }
    if (names.empty()) return usage("--release needs the name of a job");
    return releaseCommand(names, allow);
  }
  return std::nullopt;
}

}  // namespace kelvar
