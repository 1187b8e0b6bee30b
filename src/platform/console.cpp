// NAME
//   console.cpp - the terminal console: stdout and stdin
#include "platform/console.h"

#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdarg>
#include <cstring>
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
    fwrite_unlocked(shown.data(), 1, shown.size(), stdout);
  } else {
    fwrite_unlocked(text.data(), 1, text.size(), stdout);
  }
}
}  // namespace

namespace {
#if defined(__SSE2__)
// The control bytes of 16 bytes from `at`, as a bit for each.
unsigned controlMask(const char* at) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i below32 = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(31)), bytes);
  const __m128i tab = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'));
  const __m128i del = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(127));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_andnot_si128(tab, below32), del)));
}
#endif
}  // namespace

bool hasTerminalControl(std::string_view text) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time; the last sixteen may overlap the ones before.
  if (text.size() >= 16) {
    for (; i + 16 <= text.size(); i += 16)
      if (controlMask(text.data() + i)) return true;
    return i < text.size() && controlMask(text.data() + text.size() - 16);
  }
#endif
  for (; i < text.size(); ++i)
    if (isControl(static_cast<unsigned char>(text[i]))) return true;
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

void printShown(std::FILE* to, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return;
  }
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  text.resize(static_cast<std::size_t>(n));
  if (!hasTerminalControl(text) || !isatty(fileno(to))) {
    std::fwrite(text.data(), 1, text.size(), to);
    return;
  }
  // The line ends stay line ends; every other control byte is shown.
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string shown =
        shownOnTerminal(std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start));
    std::fwrite(shown.data(), 1, shown.size(), to);
    if (end == std::string::npos) break;
    std::fputc('\n', to);
    start = end + 1;
  }
}

void Console::lines(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    line(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

namespace {
class TerminalConsole : public Console {
 public:
  void line(std::string_view text) override {
    // The program writes stdout from one thread: no lock for each line.
    writeShown(text);
    putc_unlocked('\n', stdout);
  }
  void lines(std::string_view text) override { fwrite_unlocked(text.data(), 1, text.size(), stdout); }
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
