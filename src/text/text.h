// NAME
//   text.h - the text rules every stage shares
// SUMMARY
//   The number format of screen and log lines, position search with the two
//   rules the tests rely on, ASCII-only lower-casing, rounding, dates and times,
//   and the two character ranges of the character tests.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kelvar {

// A number as every screen and log line writes it: a blank (or "-"), the
// digits with up to 7 significant digits, no decimal point for whole numbers,
// the exponent form where 7 digits cannot show the value (" 1.234568E+07 "),
// and one blank after.  num(2) == " 2 ".
std::string num(double value);

// num(value) in a buffer of its own, for text made at every line read.
struct NumText {
  char text[32];
  std::size_t size = 0;
  std::string_view view() const { return {text, size}; }
};
NumText numText(double value);

// num(count) for a count that goes up by one at a time (a line number): the
// digits are counted up in place, and past seven digits, where one text
// stands for a run of counts, the text is made once per run.
class CountText {
 public:
  explicit CountText(long count = 0) { set(count); }
  void set(long count);
  void next();  // the count goes up by one
  long count() const { return count_; }
  std::string_view view() const { return text_.view(); }
  const NumText& text() const { return text_; }

 private:
  void formatRun();
  long count_ = 0;
  long sameUntil_ = 0;  // text_ is num(c) for every c from count_ to sameUntil_
  NumText text_;
};

// Position (from 1) of the first `needle` in `hay` at or after position
// `start`; 0 when absent.  An empty `hay` holds nothing; an empty `needle` is
// found at `start` of any non-empty `hay` (several tests rely on this).
std::size_t instr(std::string_view hay, std::string_view needle);
std::size_t instr(std::size_t start, std::string_view hay, std::string_view needle);

// instr(hay, needle) > 0, with the same two rules.
bool contains(std::string_view hay, std::string_view needle);

// `parts` one after the other, made in `buffer`, whose room is kept from one
// use to the next: a log line written for many lines read costs no
// allocation each.  The text stands until `buffer` is used again.
std::string_view joinInto(std::string& buffer, std::initializer_list<std::string_view> parts);

// A to Z become a to z; no other byte changes.
std::string lower(std::string_view text);
void lowerInPlace(std::string& text);
std::string upper(std::string_view text);

// The text from position `start1` (from 1), at most `length` characters;
// empty when start1 lies beyond the end.
std::string mid(std::string_view text, std::size_t start1,
                std::size_t length = std::string_view::npos);

// Nearest whole number, a half going to the even neighbour.
double roundHalfEven(double value);

// Codes that the character tests look for: 1 to 31 except 9, then 127 to 255
// except 146.  Returns those present in `text`, each once, ascending.
std::vector<unsigned char> rangeCharactersIn(std::string_view text);
// Only the first range (1-31 without 9) or only the second (127-255 without 146).
std::vector<unsigned char> controlCharactersIn(std::string_view text);
std::vector<unsigned char> highCharactersIn(std::string_view text);

}  // namespace kelvar
