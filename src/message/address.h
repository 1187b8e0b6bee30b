// NAME
//   address.h - cutting an address out of a line around an "@"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "run/run.h"

namespace kelvar {

struct LostResult {
  std::string address;  // "invalid" when the address begins with "@"
  std::string user;     // before the first "@" of the address
  std::string domain;   // after it
  std::string joined;   // user + "@" + domain
};

// `at` is the position (from 1) of an "@" in `text`.  Mode "BodySearch$" also
// stops at "?", "(" on the left and "?", ")" on the right.
LostResult Lost(Run& run, std::string_view text, std::size_t at, std::string_view mode = "");
// Lost(...).address alone, with the same diagnostic lines.
std::string LostAddress(Run& run, std::string_view text, std::size_t at, std::string_view mode = "");

}  // namespace kelvar
