// NAME
//   find_octet.cpp - the partial IP address test in one pass over the line
#include "checks/header/find_octet.h"

#include <tuple>

namespace kelvar {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The number written from `pos` up to the first non-digit, when it is 0 to
// 255 without leading zeros; -1 otherwise.  `end` is where the digits stop.
int numberAt(std::string_view line, std::size_t pos, std::size_t& end) {
  end = pos;
  int value = 0;
  while (end < line.size() && isDigit(line[end])) {
    if (end - pos == 3) {  // four digits or more: no number of ours
      while (end < line.size() && isDigit(line[end])) ++end;
      return -1;
    }
    value = value * 10 + (line[end] - '0');
    ++end;
  }
  const std::size_t digits = end - pos;
  if (digits == 0 || (digits > 1 && line[pos] == '0') || value > 255) return -1;
  return value;
}

// The pair written from `pos`: a, a dot, b, then `closing`.
std::optional<std::pair<int, int>> pairAt(std::string_view line, std::size_t pos, char closing) {
  std::size_t end = 0;
  const int a = numberAt(line, pos, end);
  if (a < 1 || end >= line.size() || line[end] != '.') return std::nullopt;
  const int b = numberAt(line, end + 1, end);
  if (b < 0 || end >= line.size() || line[end] != closing) return std::nullopt;
  return std::make_pair(a, b);
}

}  // namespace

std::optional<OctetPattern> findOctetPattern(std::string_view line) {
  std::optional<OctetPattern> best;
  auto offer = [&](int a, int b, bool second) {
    if (!best || std::tie(a, b, second) < std::tie(best->a, best->b, best->secondForm)) {
      if (!best) best.emplace();
      best->a = a;
      best->b = b;
      best->secondForm = second;
    }
  };
  // Every pattern holds a slash: "/a.b." starts at one, and ".a.b/" ends at
  // the first one after its dot, which stands at most eight bytes before it
  // (".255.255/").  So only the slashes of the line and the dots just before
  // them are looked at.
  for (std::size_t slash = line.find('/'); slash != std::string_view::npos;
       slash = line.find('/', slash + 1)) {
    if (auto p = pairAt(line, slash + 1, '.')) offer(p->first, p->second, false);
    for (std::size_t i = slash >= 8 ? slash - 8 : 0; i < slash; ++i)
      if (line[i] == '.')
        if (auto p = pairAt(line, i + 1, '/')) offer(p->first, p->second, true);
  }
  if (best) {
    const std::string pair = std::to_string(best->a) + "." + std::to_string(best->b);
    best->text = best->secondForm ? "." + pair + "/" : "/" + pair + ".";
  }
  return best;
}

}  // namespace kelvar
