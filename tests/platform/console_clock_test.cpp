// The terminal console away from a terminal, and the clock's texts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "platform/clock.h"
#include "platform/console.h"
#include "support/temp_dir.h"

namespace kelvar {
namespace {

using testing::TempDir;

// Runs `body` with stdin from `input` and stdout into a file; returns what
// was written to stdout.
template <typename Body>
std::string withStdio(const std::string& input, Body body) {
  // Holds both the input and the output file, so it must live until the output has been read back
  // at the end.
  TempDir tmp;
  tmp.write("in", input);
  // Text still buffered from before must go to the real stdout; flushed after the switch, it would
  // land in the file and in the result.
  std::fflush(stdout);
  // Duplicates keep the original streams open while descriptors 0 and 1 point at the files, so
  // that they can be put back afterwards.
  int savedIn = ::dup(STDIN_FILENO), savedOut = ::dup(STDOUT_FILENO);
  int in = ::open(tmp.path("in").c_str(), O_RDONLY);
  int out = ::open(tmp.path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(in, STDIN_FILENO);
  ::dup2(out, STDOUT_FILENO);
  ::close(in);
  ::close(out);
  // The end-of-file mark belongs to the FILE, not to the descriptor: one left from earlier reading
  // could make the new input look empty.
  std::clearerr(stdin);
  body();
  // Must come before stdout is put back, or what body printed would miss the file and the returned
  // text.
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
  // Neither clear() leaves a byte, and the empty line gives the second line feed.
  EXPECT_EQ(out, " Start: 12-22-2026 14:05:09\n\n");
}

TEST(TerminalConsole, PromptTakesOneLineOrTheEndOfInput) {
  auto console = makeTerminalConsole();
  // Typed text and Enter: the rest of the input stays unread.
  std::string out = withStdio("whatever typed\nnext line\n", [&] {
    console->prompt(" There is a fatal problem with the configuration files! ? ");
  });
  // The typed text is not in the output, but a line feed follows the prompt, with or without
  // input.
  EXPECT_EQ(out, " There is a fatal problem with the configuration files! ? \n");
  // No input at all counts as Enter.
  out = withStdio("", [&] { console->prompt("? "); });
  EXPECT_EQ(out, "? \n");
  out = withStdio("no line end", [&] { console->prompt("? "); });
  EXPECT_EQ(out, "? \n");
}

TEST(Clock, DateTimeAndWeekdayTexts) {
  DateTime t;
  t.year = 2026, t.month = 3, t.day = 7, t.hour = 9, t.minute = 5, t.second = 3, t.weekday = 6;
  EXPECT_EQ(dateText(t), "03-07-2026");
  EXPECT_EQ(timeText(t), "09:05:03");
  EXPECT_EQ(weekdayName(t), "Sat");
  t.weekday = 0;
  EXPECT_EQ(weekdayName(t), "Sun");
  t.weekday = 1;
  EXPECT_EQ(weekdayName(t), "Mon");
}

TEST(Clock, SystemClockReadsLocalTimeWithFractions) {
  auto clock = makeSystemClock();
  DateTime t = clock->now();
  // The hour, minute and second must agree with secondsSinceMidnight to within its fraction: 32703
  // for 09:05:03.
  const double whole = t.hour * 3600.0 + t.minute * 60.0 + t.second;
  EXPECT_GE(t.secondsSinceMidnight, whole);
  EXPECT_LT(t.secondsSinceMidnight, whole + 1);
  EXPECT_GE(t.month, 1);
  EXPECT_LE(t.month, 12);
  EXPECT_GE(t.weekday, 0);
  EXPECT_LE(t.weekday, 6);
  std::time_t secs = std::time(nullptr);
  std::tm tm{};
  localtime_r(&secs, &tm);
  EXPECT_EQ(t.year, tm.tm_year + 1900);
}

}  // namespace
}  // namespace kelvar
