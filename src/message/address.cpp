// NAME
//   address.cpp - cutting an address out of a line around an "@"
// SUMMARY
//   From the "@" we walk left and right to the nearest delimiter; what lies
//   strictly between is the address, split at its own first "@" into user
//   part and domain.  An address that begins with "@" has no user and is
//   "invalid".  The body search also stops at "?" and at parentheses.
#include "message/address.h"

#include "run/job.h"

namespace kelvar {

namespace {

bool commonDelimiter(char c) {
  return c == ' ' || c == '"' || c == '\'' || c == ':' || c == ';' || c == ',';
}

bool leftDelimiter(char c, bool body) {
  return commonDelimiter(c) || c == '<' || (body && (c == '?' || c == '('));
}

bool rightDelimiter(char c, bool body) {
  return commonDelimiter(c) || c == '>' || (body && (c == '?' || c == ')'));
}

// The address around the "@" at `at` (from 1): what lies strictly between
// the nearest delimiters on either side.
std::string_view addressAround(std::string_view text, std::size_t at, std::string_view mode) {
  const bool body = mode == "BodySearch$";
  if (at < 1) at = 1;
  if (at > text.size()) at = text.size() + 1;

  // Positions from 1; left stops at 0 (the start passed), right beyond the end.
  std::size_t left = at;
  for (;;) {
    --left;
    if (left == 0 || leftDelimiter(text[left - 1], body)) break;
  }
  std::size_t right = at;
  for (;;) {
    ++right;
    if (right > text.size() || rightDelimiter(text[right - 1], body)) break;
  }
  return text.substr(left, right - left - 1);
}

std::string shownAddress(std::string_view address) {
  return (!address.empty() && address.front() == '@') ? std::string(kInvalidAddress) : std::string(address);
}

}  // namespace

LostResult Lost(Run& run, std::string_view text, std::size_t at, std::string_view mode) {
  run.diag("Lost: extract email address/domain.");
  const std::string_view address = addressAround(text, at, mode);
  LostResult r;
  const std::size_t a = address.find('@');
  if (a == std::string_view::npos) {
    r.user = std::string(address);
  } else {
    r.user = std::string(address.substr(0, a));
    r.domain = std::string(address.substr(a + 1));
  }
  r.joined = r.user + "@" + r.domain;
  r.address = shownAddress(address);
  run.diag("RETURN from Lost: process finished");
  return r;
}

std::string LostAddress(Run& run, std::string_view text, std::size_t at, std::string_view mode) {
  run.diag("Lost: extract email address/domain.");
  std::string address = shownAddress(addressAround(text, at, mode));
  run.diag("RETURN from Lost: process finished");
  return address;
}

}  // namespace kelvar
