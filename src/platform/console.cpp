// NAME
//   console.cpp - the terminal console: stdout and stdin
#include "platform/console.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace kelvar {

namespace {
bool isControl(unsigned char c) { return (c < 32 && c != '\t') || c == 127; }

// A message's text reaches the screen lines as it stands: on a terminal its
// ESC sequences would retitle the window, recolour or hide text.  Files and
// pipes get every byte, as the logs do.
void writeShown(std::string_view text) {
  if (hasTerminalControl(text) && isatty(STDOUT_FILENO)) {
    const std::string shown = shownOnTerminal(text);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
}
}  // namespace

bool hasTerminalControl(std::string_view text) {
  for (char c : text)
    if (isControl(static_cast<unsigned char>(c))) return true;
  return false;
}

std::string shownOnTerminal(std::string_view text) {
  std::string shown;
  shown.reserve(text.size() + 8);
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (isControl(u)) {
      shown += '^';
      shown += static_cast<char>(u ^ 64);
    } else {
      shown += c;
    }
  }
  return shown;
}

namespace {
class TerminalConsole : public Console {
 public:
  void line(std::string_view text) override {
    writeShown(text);
    std::fputc('\n', stdout);
  }
  void clear() override {
    if (isatty(STDOUT_FILENO)) std::fputs("\x1b[H\x1b[2J", stdout);
  }
  void prompt(std::string_view text) override {
    writeShown(text);
    std::fflush(stdout);
    // One line, until Enter; end of input counts as Enter.
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
    }
    // On a terminal the typed Enter already ended the line.
    if (!isatty(STDIN_FILENO)) std::fputc('\n', stdout);
    std::fflush(stdout);
  }
};
}  // namespace

std::unique_ptr<Console> makeTerminalConsole() { return std::make_unique<TerminalConsole>(); }

}  // namespace kelvar
