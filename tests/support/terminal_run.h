// NAME
//   terminal_run.h - running kelvar with its screen on a pseudo-terminal
// SUMMARY
//   What the operator's terminal is shown of mail text is tested on a real
//   pseudo-terminal in raw mode, so that the bytes arrive as written.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kelvar::testing {

struct TerminalRun {
  bool terminal = false;  // a pseudo-terminal could be had
  int exitCode = -1;
  std::string screen;  // every byte the terminal received
};

// Runs build/kelvar with `args` in `dir`, stdin from /dev/null, stdout on a
// pseudo-terminal; stderr on it too when `stderrOnTerminal`, else into the
// file .stderr in `dir`.
TerminalRun runOnTerminal(const std::filesystem::path& dir, const std::vector<std::string>& args,
                          bool stderrOnTerminal);

}  // namespace kelvar::testing
