// NAME
//   dos_name.h - DOS names, wildcards and path text, with no file system
// SUMMARY
//   What a DOS path or pattern says, read from its text alone: the 8.3 name
//   rule, the wildcard template a pattern matches names by, a path cut into
//   drive and components, and a listing's directory heading.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvar::dosname {

bool isSeparator(char c);
bool hasWildcard(std::string_view s);
bool hasLetter(std::string_view s);

// True when `name` is a valid 8.3 name (base 1-8, optional dot and 1-3 ext,
// no blank, no second dot, no control code, none of the characters
// "*+,/:;<=>?[\]| and the double quote).
bool isDosName(std::string_view name);

// A DOS path cut into drive, components (settled for "." and "..") and
// whether it ended in a separator.
struct ParsedPath {
  bool hasDrive = false;
  char drive = 0;  // lower case
  bool driveValid = true;
  std::vector<std::string> parts;
};

ParsedPath parsePath(std::string_view p);

// DOS wildcard matching on the 8 + 3 name: "*" fills the rest of its field
// with "?", "?" takes one character or the blank padding, letters match
// without regard to case.
std::string fcbTemplate(std::string_view name);
bool fcbMatch(const std::string& tpl, std::string_view name);

// The directory part and the name part of a command's argument.
void splitPattern(std::string_view pattern, std::string& dirPart, std::string& namePart);

// "C:\SPOOL" for the directory part of a listing's pattern.
std::string listingDirectory(std::string_view dirPart);

}  // namespace kelvar::dosname
