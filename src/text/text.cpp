// NAME
//   text.cpp - the number format, position search, lower-casing, rounding
#include "text/text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kelvar {

std::string num(double value) {
  // Counters are single-precision numbers: show what such a number shows.
  // Seven significant digits; the fixed form when it needs no more than seven
  // digits (".05", "1234567"), otherwise the exponent form ("1.234568E+07",
  // "1.234568E-02"); no trailing zeros, no zero before the point.
  const float f = static_cast<float>(value);
  const std::string sign = std::signbit(f) && f != 0 ? "-" : " ";
  if (f == 0) return " 0 ";
  if (!std::isfinite(f)) return sign + (std::isnan(f) ? "NaN" : "Inf") + " ";
  // Whole numbers of up to seven digits (nearly every count) need no
  // floating-point formatting: the digits as they are.
  if (std::fabs(f) <= 9999999.0f && std::nearbyint(f) == f) {
    long whole = std::labs(static_cast<long>(f));
    char digitsBuf[12];
    char* end = digitsBuf + sizeof digitsBuf;
    char* p = end;
    do {
      *--p = static_cast<char>('0' + whole % 10);
      whole /= 10;
    } while (whole > 0);
    std::string out = sign;
    out.append(p, end);
    out += ' ';
    return out;
  }
  std::string digits;
  int exp = 0;
  if (std::fabs(f) < 1e18f && std::nearbyint(f) == f) {
    // A large whole number (a line count past ten million): its seven
    // significant digits rounded as printf rounds them (to nearest, a tie
    // to even), without the cost of floating-point formatting.
    unsigned long long whole = static_cast<unsigned long long>(std::fabs(f));
    unsigned long long divisor = 1;
    int length = 1;
    for (unsigned long long v = whole; v >= 10; v /= 10) ++length;
    for (int k = 7; k < length; ++k) divisor *= 10;
    unsigned long long q = whole / divisor;
    const unsigned long long r = whole % divisor;
    if (2 * r > divisor || (2 * r == divisor && (q & 1))) ++q;
    exp = length - 1;
    if (q == 10000000ull) {
      q = 1000000ull;
      ++exp;
    }
    digits = std::to_string(q);
  } else {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6e", static_cast<double>(std::fabs(f)));
    // buf is "d.dddddde+XX": seven digits and the decimal exponent.
    digits = std::string(1, buf[0]) + std::string(buf + 2, 6);
    exp = std::atoi(std::strchr(buf, 'e') + 1);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int n = static_cast<int>(digits.size());
  std::string text;
  if (exp >= 0 && exp <= 6) {
    if (n <= exp + 1) {
      text = digits + std::string(static_cast<std::size_t>(exp + 1 - n), '0');
    } else {
      text = digits.substr(0, static_cast<std::size_t>(exp + 1)) + "." +
             digits.substr(static_cast<std::size_t>(exp + 1));
    }
  } else if (exp < 0 && (-exp - 1) + n <= 7) {
    text = "." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
  } else {
    char e[16];
    std::snprintf(e, sizeof e, "E%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    text = digits.substr(0, 1) + (n > 1 ? "." + digits.substr(1) : "") + e;
  }
  return sign + text + " ";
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

void lowerInPlace(std::string& text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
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
  // table of all 256.
  const bool any = std::any_of(text.begin(), text.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c >= 1 && c <= 31 && c != 9) || (c >= 127 && c != 146);
  });
  if (!any) return {};
  auto seen = presence(text);
  std::vector<unsigned char> out;
  collect(seen, 1, 31, 9, out);
  collect(seen, 127, 255, 146, out);
  return out;
}

}  // namespace kelvar
