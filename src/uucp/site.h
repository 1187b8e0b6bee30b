// NAME
//   site.h - kelvar-uucp: what the bridge reads of the kelvar site
// SUMMARY
//   The bridge reads only what it needs of the site it runs in: the spool
//   directory (kelvar.cfg line 1), where saved and set-aside jobs go (lines 3
//   and 4, to say so in the map file) and the neighbour's node name (line 8),
//   with site.cfg's drive map to find the spool on this host.  It shares no
//   code with kelvar: kelvar itself runs as a program.
#pragma once

#include <optional>
#include <string>

namespace kelvar_uucp {

struct Site {
  std::string orgPath;  // kelvar.cfg line 1, as written (lower-cased)
  std::string isp;      // kelvar.cfg line 8: the neighbour that delivers the mail
  std::string spool;    // host directory of orgPath
  std::string save;     // host directory of SavePath (line 3), or empty
  std::string unknown;  // host directory of UnknownPath (line 4), or empty
};

// Reads the site in the current directory.  On failure, `error` says why.
std::optional<Site> readSite(std::string& error);

// The host directory of a DOS path under a drive map ("c:\uucp\spool"):
// "\" and "/" separate, "." is ignored, ".." never climbs above the drive,
// and each name is found without regard to letter case.  Empty when the
// drive is not mapped (c: is "/") or the path is not a DOS path.
std::string hostDirectory(const std::string& dosPath, const std::string& driveRoot);

}  // namespace kelvar_uucp
