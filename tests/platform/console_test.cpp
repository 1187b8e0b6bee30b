// The terminal console away from a terminal.
#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kelvar {
namespace {

using testing::TempDir;

// Runs `body` with stdin from `input` and stdout into a file; returns what
// was written to stdout.
template <typename Body>
std::string withStdio(const std::string& input, Body body) {
  TempDir tmp;
  tmp.write("in", input);
  std::fflush(stdout);
  int savedIn = ::dup(STDIN_FILENO), savedOut = ::dup(STDOUT_FILENO);
  int in = ::open(tmp.path("in").c_str(), O_RDONLY);
  int out = ::open(tmp.path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(in, STDIN_FILENO);
  ::dup2(out, STDOUT_FILENO);
  ::close(in);
  ::close(out);
  std::clearerr(stdin);
  body();
  std::fflush(stdout);
  ::dup2(savedIn, STDIN_FILENO);
  ::dup2(savedOut, STDOUT_FILENO);
  ::close(savedIn);
  ::close(savedOut);
  std::clearerr(stdin);
  return tmp.read("out");
}

TEST(TerminalConsole, WritesLinesWithLfAndNeverClearsAFile) {
  auto console = makeTerminalConsole();
  std::string out = withStdio("", [&] {
    console->clear();
    console->line(" Start: 12-22-2026 14:05:09");
    console->line("");
    console->clear();
  });
  EXPECT_EQ(out, " Start: 12-22-2026 14:05:09\n\n");
}

TEST(TerminalConsole, PromptTakesOneLineOrTheEndOfInput) {
  auto console = makeTerminalConsole();
  // Typed text and Enter: the rest of the input stays unread.
  std::string out = withStdio("whatever typed\nnext line\n", [&] {
    console->prompt(" There is a fatal problem with the configuration files! ? ");
  });
  EXPECT_EQ(out, " There is a fatal problem with the configuration files! ? \n");
  // No input at all counts as Enter.
  out = withStdio("", [&] { console->prompt("? "); });
  EXPECT_EQ(out, "? \n");
  out = withStdio("no line end", [&] { console->prompt("? "); });
  EXPECT_EQ(out, "? \n");
}

// On a terminal a screen line shows every control byte but tab as ^ and a
// letter; the rest stays as it is.
TEST(ShownOnTerminal, ControlBytesBecomeCaretLetters) {
  struct Case {
    std::string text, shown;
  };
  const std::vector<Case> cases = {
      {"plain text, 8-bit \xe9 and a\ttab", "plain text, 8-bit \xe9 and a\ttab"},
      {"\x1b]0;title\x07", "^[]0;title^G"},
      {"\x1b[2J\x1b[31mred", "^[[2J^[[31mred"},
      {std::string("nul\0cr\rdel\x7f", 11), "nul^@cr^Mdel^?"},
      {"\x1f\x01", "^_^A"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shownOnTerminal(c.text), c.shown) << c.text;
    EXPECT_EQ(hasTerminalControl(c.text), c.text != c.shown) << c.text;
  }
}

// A screen line of any length holds a control byte wherever it stands, and
// none when its only low byte is a tab (or its high bytes are 8-bit text).
TEST(ShownOnTerminal, FindsAControlByteAnywhereInALongLine) {
  for (std::size_t length = 1; length <= 48; ++length) {
    const std::string plain(length, 'x');
    EXPECT_FALSE(hasTerminalControl(plain)) << length;
    for (std::size_t at = 0; at < length; ++at) {
      for (char c : {'\x1b', '\x00', '\x1f', '\x7f', '\r'}) {
        std::string text = plain;
        text[at] = c;
        ASSERT_TRUE(hasTerminalControl(text)) << length << " at " << at << " byte " << int(c);
      }
      for (char c : {'\t', ' ', '\x80', '\xe9', '\xff', '~'}) {
        std::string text = plain;
        text[at] = c;
        ASSERT_FALSE(hasTerminalControl(text)) << length << " at " << at << " byte " << int(c);
      }
    }
  }
}

// Away from a terminal every byte is written as it is; several lines at
// once follow the lines before them.
TEST(TerminalConsole, AFileGetsControlBytesUnchanged) {
  auto console = makeTerminalConsole();
  std::string out = withStdio("", [&] {
    console->line("a\x1b[2Jb\x07");
    console->lines("one\n\ntwo\n");
    console->line("last");
  });
  EXPECT_EQ(out, "a\x1b[2Jb\x07\none\n\ntwo\nlast\n");
}

// Several lines at once reach any console as one line() each.
TEST(Console, LinesAtOnceAreLinesOneByOne) {
  struct Recording : Console {
    std::vector<std::string> seen;
    void line(std::string_view text) override { seen.emplace_back(text); }
    void clear() override {}
    void prompt(std::string_view) override {}
  } console;
  console.lines("a\n\nb c\n");
  console.lines("");
  console.lines("\n");
  EXPECT_EQ(console.seen, (std::vector<std::string>{"a", "", "b c", ""}));
}

}  // namespace
}  // namespace kelvar
