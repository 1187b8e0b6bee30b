// NAME
//   find_octet.h - the partial IP address test of a body line
// SUMMARY
//   A link to a bare numeric host shows two numbers of its address next to a
//   slash: "/a.b." (the first two, right after the slash) or ".a.b/" (the
//   last two, right before it), with a from 1 to 255, b from 0 to 255, both
//   written without leading zeros.  The test reports the pattern that comes
//   first when a and then b are counted upwards and, for the same pair, the
//   "/a.b." form before the ".a.b/" form.
// DESCRIPTION
//   Every slash can start at most one "/a.b." and every dot at most one
//   ".a.b/" (the digits between the marks must be exactly the number), so
//   one pass over the slashes of the line (and the dots just before each)
//   finds all candidates and the smallest one wins.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvar {

struct OctetPattern {
  int a = 0, b = 0;
  bool secondForm = false;  // ".a.b/" rather than "/a.b."
  std::string text;         // the pattern as it stands in the line
};

std::optional<OctetPattern> findOctetPattern(std::string_view line);

}  // namespace kelvar
