// NAME
//   line_checks.h - what the tests ask of the lines a run wrote and the files it left
// SUMMARY
//   The run log, the screen and the outgoing files are lists of lines; a test
//   asks whether a line is there, how often, whether lines stand in an order,
//   and what a file holds.  stopOf() tells how a start-up step ended.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kelvar::testing {

// `line` is one of `lines`.
bool hasLine(const std::vector<std::string>& lines, const std::string& line);
// One of `lines` begins with `prefix`.
bool hasPrefix(const std::vector<std::string>& lines, const std::string& prefix);
// How often `line` is one of `lines`.
int countLine(const std::vector<std::string>& lines, const std::string& line);
// `want` stands in `have` in this order (other lines may stand between);
// a failure names the first line missing or out of order.
void expectInOrder(const std::vector<std::string>& have, const std::vector<std::string>& want);

// The bytes of a host file ("" when it cannot be read).
std::string readFile(const std::filesystem::path& p);

// Runs `step`: "config" when it ends in a configuration stop, "fatal" in a
// fatal stop, "ok" when it returns.
std::string stopOf(const std::function<void()>& step);

}  // namespace kelvar::testing
