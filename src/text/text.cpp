// NAME
//   text.cpp - the number format, position search, lower-casing, rounding
#include "text/text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kelvar {

namespace {
// A whole number past seven digits (and below 10^18) rounded to seven
// significant digits as printf rounds them (to nearest, a tie to even),
// without the cost of floating-point formatting: the digits and the
// decimal exponent.  num() shows such a number from these two alone.
struct SevenDigits {
  unsigned long long q;  // 1000000 to 9999999
  int exp;
  bool operator==(const SevenDigits&) const = default;
};
SevenDigits sevenDigits(unsigned long long value) {
  unsigned long long divisor = 10, top = 100000000;  // value < top, 8 digits or more
  int length = 8;
  for (; value >= top; top *= 10, divisor *= 10) ++length;
  unsigned long long q = value / divisor;
  const unsigned long long r = value % divisor;
  if (2 * r > divisor || (2 * r == divisor && (q & 1))) ++q;
  if (q == 10000000ull) return {1000000ull, length};
  return {q, length - 1};
}
}  // namespace

NumText numText(double value) {
  // Counters are single-precision numbers: show what such a number shows.
  // Seven significant digits; the fixed form when it needs no more than seven
  // digits (".05", "1234567"), otherwise the exponent form ("1.234568E+07",
  // "1.234568E-02"); no trailing zeros, no zero before the point.
  NumText out;
  char* p = out.text;
  auto put = [&p](std::string_view part) {
    std::memcpy(p, part.data(), part.size());
    p += part.size();
  };
  auto done = [&] {
    *p++ = ' ';
    out.size = static_cast<std::size_t>(p - out.text);
    return out;
  };
  const float f = static_cast<float>(value);
  if (f == 0) {
    put(" 0");
    return done();
  }
  *p++ = std::signbit(f) ? '-' : ' ';
  if (!std::isfinite(f)) {
    put(std::isnan(f) ? "NaN" : "Inf");
    return done();
  }
  // Whole numbers of up to seven digits (nearly every count) need no
  // floating-point formatting: the digits as they are.
  // (Below 1e18 a float is whole when cutting its fraction leaves it as it is.)
  const float size = std::fabs(f);
  const bool whole = size < 1e18f && static_cast<float>(static_cast<long long>(size)) == size;
  if (size <= 9999999.0f && whole) {
    p = std::to_chars(p, out.text + sizeof out.text, std::labs(static_cast<long>(f))).ptr;
    return done();
  }
  char digits[24];
  int n = 0;
  int exp = 0;
  if (whole) {
    // A large whole number (a line count past ten million): the text is
    // made from its seven digits and exponent alone.
    const SevenDigits seven = sevenDigits(static_cast<unsigned long long>(size));
    exp = seven.exp;
    n = static_cast<int>(std::to_chars(digits, digits + sizeof digits, seven.q).ptr - digits);
  } else {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6e", static_cast<double>(std::fabs(f)));
    // buf is "d.dddddde+XX": seven digits and the decimal exponent.
    digits[0] = buf[0];
    std::memcpy(digits + 1, buf + 2, 6);
    n = 7;
    exp = std::atoi(std::strchr(buf, 'e') + 1);
  }
  while (n > 1 && digits[n - 1] == '0') --n;
  const std::string_view all(digits, static_cast<std::size_t>(n));
  auto zeros = [&p](int count) {
    for (; count > 0; --count) *p++ = '0';
  };
  if (exp >= 0 && exp <= 6) {
    if (n <= exp + 1) {
      put(all);
      zeros(exp + 1 - n);
    } else {
      put(all.substr(0, static_cast<std::size_t>(exp + 1)));
      *p++ = '.';
      put(all.substr(static_cast<std::size_t>(exp + 1)));
    }
  } else if (exp < 0 && (-exp - 1) + n <= 7) {
    *p++ = '.';
    zeros(-exp - 1);
    put(all);
  } else {
    put(all.substr(0, 1));
    if (n > 1) {
      *p++ = '.';
      put(all.substr(1));
    }
    // "E+07": the exponent's sign and at least two digits.
    *p++ = 'E';
    *p++ = exp < 0 ? '-' : '+';
    const int e = exp < 0 ? -exp : exp;
    if (e < 10) *p++ = '0';
    p = std::to_chars(p, out.text + sizeof out.text, e).ptr;
  }
  return done();
}

std::string num(double value) { return std::string(numText(value).view()); }

void CountText::set(long count) {
  count_ = count;
  formatRun();
}

void CountText::next() {
  ++count_;
  if (count_ <= sameUntil_) return;
  if (count_ >= 1 && count_ <= 9999999) {
    // text_ is " digits " of count_ - 1: add one to the digits.
    char* first = text_.text + 1;
    char* d = text_.text + text_.size - 2;
    for (; d >= first && *d == '9'; --d) *d = '0';
    if (d >= first) {
      ++*d;
    } else {  // all nines: one digit more
      std::memmove(first + 1, first, text_.size - 1);
      *first = '1';
      ++text_.size;
    }
    sameUntil_ = count_;
    return;
  }
  formatRun();
}

// Makes the text of count_ and finds how far it holds.  Past seven digits a
// count shows as a single-precision number rounded to seven significant
// digits: every whole value from q * d - d / 2 to q * d + d / 2 (a tie going
// to an even q) shows as q.  The last count whose float lies in that
// stretch ends the run; its seven digits and exponent, from which num()
// makes the text, are worked out again to confirm it, so that the run never
// reaches past a change (the text only grows with the count, so two counts
// of one text have that text between them).
void CountText::formatRun() {
  text_ = numText(static_cast<double>(count_));
  sameUntil_ = count_;
  if (count_ <= 9999999 || count_ >= 100000000000000000L) return;
  const auto whole =
      static_cast<unsigned long long>(static_cast<float>(static_cast<double>(count_)));
  unsigned long long divisor = 1, top = 10000000;
  while (whole >= top) {
    divisor *= 10;
    top *= 10;
  }
  unsigned long long q = whole / divisor;
  const unsigned long long r = whole % divisor;
  if (2 * r > divisor || (2 * r == divisor && (q & 1))) ++q;
  unsigned long long last = q * divisor + divisor / 2 - (q & 1);
  if (last >= top) last = top - 1;
  // The last count whose float lies in the stretch: floats a step apart
  // stand for the counts around them, so it lies within a step of `last`.
  auto inStretch = [last](unsigned long long c) {
    return static_cast<unsigned long long>(static_cast<float>(static_cast<double>(c))) <= last;
  };
  // A float holds 24 bits: from 2^24 on, whole floats lie 2, 4, ... apart.
  const int e = std::bit_width(last) - 1;
  const unsigned long long step = e > 23 ? 1ull << (e - 23) : 1;
  unsigned long long low = last - step, high = last + step;  // inStretch(low), maybe high
  while (low < high) {
    const unsigned long long mid = low + (high - low + 1) / 2;
    if (inStretch(mid)) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  const auto candidate = static_cast<long>(low);
  auto floatOf = [](long c) {
    return static_cast<unsigned long long>(static_cast<float>(static_cast<double>(c)));
  };
  if (candidate > count_ && sevenDigits(floatOf(candidate)) == sevenDigits(floatOf(count_)))
    sameUntil_ = candidate;
}

std::size_t instr(std::size_t start, std::string_view hay, std::string_view needle) {
  if (start < 1) start = 1;
  if (hay.empty() || start > hay.size()) return 0;
  if (needle.empty()) return start;
  std::size_t p = hay.find(needle, start - 1);
  return p == std::string_view::npos ? 0 : p + 1;
}

std::size_t instr(std::string_view hay, std::string_view needle) { return instr(1, hay, needle); }

bool contains(std::string_view hay, std::string_view needle) { return instr(hay, needle) > 0; }

std::string lower(std::string_view text) {
  std::string s(text);
  lowerInPlace(s);
  return s;
}

std::string_view joinInto(std::string& buffer, std::initializer_list<std::string_view> parts) {
  buffer.clear();
  for (std::string_view part : parts) buffer.append(part);
  return buffer;
}

void lowerInPlace(std::string& text) {
  // Every byte is written, changed or not: the compiler then treats many
  // bytes at a time (a long body line is lower-cased for every line read).
  for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string upper(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string mid(std::string_view text, std::size_t start1, std::size_t length) {
  if (start1 < 1) start1 = 1;
  if (start1 > text.size()) return {};
  return std::string(text.substr(start1 - 1, length));
}

double roundHalfEven(double value) {
  // Explicit, so that no floating-point rounding mode can change it.
  const double down = std::floor(value), rest = value - down;
  if (rest > 0.5) return down + 1;
  if (rest < 0.5) return down;
  return std::fmod(down, 2.0) == 0 ? down : down + 1;
}

namespace {
std::array<bool, 256> presence(std::string_view text) {
  std::array<bool, 256> seen{};
  for (unsigned char c : text) seen[c] = true;
  return seen;
}
void collect(const std::array<bool, 256>& seen, int from, int to, int except,
             std::vector<unsigned char>& out) {
  for (int c = from; c <= to; ++c)
    if (c != except && seen[c]) out.push_back(static_cast<unsigned char>(c));
}
}  // namespace

std::vector<unsigned char> controlCharactersIn(std::string_view text) {
  std::vector<unsigned char> out;
  collect(presence(text), 1, 31, 9, out);
  return out;
}

std::vector<unsigned char> highCharactersIn(std::string_view text) {
  std::vector<unsigned char> out;
  collect(presence(text), 127, 255, 146, out);
  return out;
}

std::vector<unsigned char> rangeCharactersIn(std::string_view text) {
  // Most lines hold none: one look at each byte settles that, without the
  // table of all 256 that the answer is made from.
  static constexpr std::array<bool, 256> kInRange = [] {
    std::array<bool, 256> in{};
    for (int c = 1; c <= 255; ++c) in[c] = (c <= 31 && c != 9) || (c >= 127 && c != 146);
    return in;
  }();
  const bool any = std::any_of(text.begin(), text.end(),
                               [](char c) { return kInRange[static_cast<unsigned char>(c)]; });
  if (!any) return {};
  auto seen = presence(text);
  std::vector<unsigned char> out;
  collect(seen, 1, 31, 9, out);
  collect(seen, 127, 255, 146, out);
  return out;
}

}  // namespace kelvar
