// NAME
//   dos_name.cpp - DOS names, wildcards and path text
// DESCRIPTION
//   A DOS path is cut at "\" and "/", and "." and ".." are settled on the
//   text alone (".." never climbs above the drive).  Nothing here looks at
//   the file system.
#include "platform/dos_name.h"

#include <algorithm>
#include <cstring>

#include "text/text.h"

namespace kelvar::dosname {

// DOS names are checked and matched by their 8.3 fields, and paths are reduced to a drive and a
// list of components, with no state kept between calls. For a match, pattern and name pass through
// the same conversion to 11-character templates, which are then compared position by position.
// Directory text of the kind splitPattern() cuts off goes through parsePath() again to become a
// heading.
bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool hasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

bool hasLetter(std::string_view s) {
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

namespace {
// The characters no DOS name holds, besides blanks, dots and control codes.
struct Refused {
  bool no[256] = {};
  constexpr Refused() {
    for (const char* c = "\"*+,/:;<=>?[\\]|"; *c; ++c) no[static_cast<unsigned char>(*c)] = true;
  }
};
constexpr Refused kRefused;
}  // namespace

bool isDosName(std::string_view name) {
  // Without a dot, `dot` is npos and substr(0, npos) takes the whole name as the base.
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos) {
    std::string_view ext = name.substr(dot + 1);
    if (ext.empty() || ext.size() > 3) return false;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // Only the first dot is skipped, so a second one is refused below.
    if (i == dot) continue;
    // Control codes too: a line end in a name would break the listing's lines.
    if (c < 0x20 || c == ' ' || c == '.') return false;
    if (kRefused.no[c]) return false;
  }
  return true;
}

ParsedPath parsePath(std::string_view p) {
  ParsedPath r;
  // The colon alone marks a drive: "1:X" sets hasDrive but leaves driveValid false, so callers
  // need to look at both.
  if (p.size() >= 2 && p[1] == ':') {
    r.hasDrive = true;
    char d = p[0];
    if (d >= 'A' && d <= 'Z') d = static_cast<char>(d - 'A' + 'a');
    r.drive = d;
    r.driveValid = d >= 'a' && d <= 'z';
    p.remove_prefix(2);
  }
  std::size_t i = 0;
  // "\A\..\B" gives "", "A", ".." and "B", which leaves just "B". With `<=`, a trailing separator
  // yields one last empty part, which is dropped.
  while (i <= p.size()) {
    std::size_t j = i;
    while (j < p.size() && !isSeparator(p[j])) ++j;
    std::string_view part = p.substr(i, j - i);
    if (part == "..") {
      if (!r.parts.empty()) r.parts.pop_back();
    } else if (!part.empty() && part != ".") {
      r.parts.emplace_back(part);
    }
    i = j + 1;
  }
  return r;
}

std::string fcbTemplate(std::string_view name) {
  std::string t(11, ' ');
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  auto fill = [&](std::string_view field, std::size_t at, std::size_t width) {
    for (std::size_t i = 0; i < field.size() && i < width; ++i) {
      if (field[i] == '*') {
        for (std::size_t k = i; k < width; ++k) t[at + k] = '?';
        return;
      }
      char c = field[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      t[at + i] = c;
    }
  };
  fill(base, 0, 8);
  fill(ext, 8, 3);
  return t;
}

// `tpl` must hold 11 characters, as fcbTemplate() returns, since the loop indexes it without a
// length check.
bool fcbMatch(const std::string& tpl, std::string_view name) {
  std::string n = fcbTemplate(name);  // a DOS name holds no wildcard
  for (std::size_t i = 0; i < 11; ++i)
    if (tpl[i] != '?' && tpl[i] != n[i]) return false;
  return true;
}

// "C:\SPOOL\*.PRN" splits into "C:\SPOOL\" and "*.PRN", and "C:*.PRN" into "C:" and "*.PRN".
// `pattern` must not view `dirPart`, which is overwritten before the name is read.
void splitPattern(std::string_view pattern, std::string& dirPart, std::string& namePart) {
  std::size_t cut = pattern.find_last_of("\\/");
  if (cut == std::string_view::npos) {
    bool drive = pattern.size() >= 2 && pattern[1] == ':';
    dirPart = drive ? std::string(pattern.substr(0, 2)) : std::string();
    namePart = std::string(pattern.substr(drive ? 2 : 0));
  } else {
    dirPart = std::string(pattern.substr(0, cut + 1));
    namePart = std::string(pattern.substr(cut + 1));
  }
}

std::string listingDirectory(std::string_view dirPart) {
  ParsedPath pp = parsePath(dirPart);
  std::string d;
  if (pp.hasDrive) {
    d = upper(std::string(1, pp.drive)) + ":";
    // A bare drive shows as its root, "C:\"; otherwise the loop puts the separator before each
    // component.
    if (pp.parts.empty()) d += "\\";
  }
  for (std::size_t i = 0; i < pp.parts.size(); ++i) {
    if (pp.hasDrive || i > 0) d += "\\";
    d += upper(pp.parts[i]);
  }
  return d.empty() ? "." : d;
}

}  // namespace kelvar::dosname
