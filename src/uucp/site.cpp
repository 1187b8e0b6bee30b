// NAME
//   site.cpp - kelvar-uucp: what the bridge reads of the kelvar site
#include "uucp/site.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <vector>

namespace kelvar_uucp {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string s) {
  for (char& c : s) c = lower(c);
  return s;
}

std::string trimmed(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  const std::size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// A name in `dir`: as written first, then the first entry in byte order that
// matches without regard to letter case.
std::string findName(const std::string& dir, const std::string& name) {
  struct stat st;
  if (lstat((dir + "/" + name).c_str(), &st) == 0) return name;
  std::vector<std::string> matches;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (lowered(e->d_name) == lowered(name)) matches.emplace_back(e->d_name);
    closedir(d);
  }
  if (matches.empty()) return name;
  return *std::min_element(matches.begin(), matches.end());
}

}  // namespace

std::string hostDirectory(const std::string& dosPath, const std::string& driveRoot) {
  if (dosPath.size() < 2 || dosPath[1] != ':' || driveRoot.empty()) return {};
  std::vector<std::string> parts;
  std::string part;
  for (std::size_t i = 2; i <= dosPath.size(); ++i) {
    const char c = i < dosPath.size() ? dosPath[i] : '\\';
    if (c != '\\' && c != '/') {
      part += c;
      continue;
    }
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
  }
  std::string dir = driveRoot == "/" ? std::string() : driveRoot;
  for (const std::string& p : parts) dir += "/" + findName(dir.empty() ? "/" : dir, p);
  return dir.empty() ? "/" : dir;
}

std::optional<Site> readSite(std::string& error) {
  std::ifstream cfg("kelvar.cfg");
  if (!cfg) {
    // kelvar finds its files without regard to letter case.
    cfg.open(findName(".", "kelvar.cfg"));
    if (!cfg) {
      error = "cannot read kelvar.cfg in this directory";
      return std::nullopt;
    }
  }
  std::vector<std::string> lines;
  for (std::string line; lines.size() < 8 && std::getline(cfg, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(lowered(line));
  }
  if (lines.empty() || lines[0].empty()) {
    error = "kelvar.cfg names no spool directory on line 1";
    return std::nullopt;
  }
  Site site;
  site.orgPath = lines[0];
  site.isp = lines.size() >= 8 ? trimmed(lines[7]) : std::string();

  // site.cfg: only the drive map matters here.  Without one, c: is "/".
  std::map<char, std::string> drives = {{'c', "/"}};
  std::ifstream sc(findName(".", "site.cfg"));
  for (std::string line; std::getline(sc, line);) {
    line = trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = lowered(trimmed(line.substr(0, eq)));
    if (key.size() == 7 && key.starts_with("drive ")) drives[key[6]] = trimmed(line.substr(eq + 1));
    // kelvar leaves a job whose files changed less than settle-seconds ago
    // in the spool, and the bridge gives back to Taylor whatever kelvar left:
    // such a job would reach uuxqt unscreened.  The bridge hands over only
    // whole jobs, so there is nothing to wait for.
    if (key == "settle-seconds") {
      const std::string value = trimmed(line.substr(eq + 1));
      if (value.find_first_not_of('0') != std::string::npos) {
        error = "site.cfg sets settle-seconds = " + value +
                "; keep it 0 with kelvar-uucp, or a job kelvar leaves to settle goes back to Taylor unscreened";
        return std::nullopt;
      }
    }
  }
  auto host = [&](const std::string& dosPath) {
    if (dosPath.empty()) return std::string();
    auto it = drives.find(lower(dosPath[0]));
    return it == drives.end() ? std::string() : hostDirectory(dosPath, it->second);
  };
  site.spool = host(site.orgPath);
  site.save = lines.size() >= 3 ? host(lines[2]) : std::string();
  site.unknown = lines.size() >= 4 ? host(lines[3]) : std::string();
  struct stat st;
  if (site.spool.empty() || stat(site.spool.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = "the spool directory " + site.orgPath + " of kelvar.cfg is missing";
    return std::nullopt;
  }
  return site;
}

}  // namespace kelvar_uucp
