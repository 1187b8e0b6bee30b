// NAME
//   site_cfg.h - reading the site table, site.cfg
// SUMMARY
//   site.cfg is optional; without it the built-in values stand.  Lines are
//   "key = value"; blank lines and lines starting with "#" are ignored; keys
//   are case-insensitive; values are trimmed and lower-cased (drive paths keep
//   their case).  A list key (provider, gateway, msgid-domain) holds
//   blank-separated entries; every line of that key adds its entries, and the
//   entries of all its lines together replace the built-in list.  Any other
//   key given twice is an error.  The first error stops the reading.
#pragma once

#include <optional>
#include <string>

#include "run/site_config.h"
#include "run/run.h"
#include "platform/lines.h"

namespace kelvar {

struct SiteCfgError {
  long long line = 0;  // physical line of the file, from 1
  std::string what;
};

// Applies the lines of `in` to `site` (which holds the built-in values).
// Returns the first error; `site` is then partly changed.
std::optional<SiteCfgError> parseSiteCfg(LineReader& in, SiteConfig& site);

// Start-up: run.site becomes the built-in values changed by site.cfg of the
// current directory.  An error is shown on the screen and written to the run
// log as " site.cfg line N: " + what is wrong, then the configuration stop.
void readSiteCfg(Run& run);

}  // namespace kelvar
