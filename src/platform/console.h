// NAME
//   console.h - the operator's screen and keyboard
// SUMMARY
//   Screen lines end in LF.  Clearing writes ESC[H ESC[2J, only on a terminal.
//   The fatal-stop prompt reads one line; end of input counts as Enter.
//   On a terminal, mail text never drives the terminal: a control byte
//   other than tab in a line is shown as ^ and a letter (ESC as ^[).
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace kelvar {

class Console {
 public:
  virtual ~Console() = default;
  virtual void line(std::string_view text) = 0;
  // Several lines at once, each ended by LF: as line() for each of them.
  // They hold no control byte but their LFs (a line that might hold one
  // goes through line()), so a terminal gets them as they are.
  virtual void lines(std::string_view text);
  virtual void clear() = 0;
  // Shows `text` without a line end and waits for Enter (or end of input).
  virtual void prompt(std::string_view text) = 0;
};

// `text` as a terminal shows it: every control byte but tab (0 to 31, and
// DEL) as ^ followed by the byte XOR 64, so ESC is ^[, CR ^M and DEL ^?.
// Text without control bytes comes back as it is.
std::string shownOnTerminal(std::string_view text);
bool hasTerminalControl(std::string_view text);

// printf to `to` (stdout or stderr) for the operator's commands, whose lines
// carry text from mail (senders, subjects, list addresses): where `to` is a
// terminal each line between line ends is shownOnTerminal; a file or pipe
// gets every byte.
void printShown(std::FILE* to, const char* format, ...) __attribute__((format(printf, 2, 3)));

// stdout / stdin.
std::unique_ptr<Console> makeTerminalConsole();

}  // namespace kelvar
