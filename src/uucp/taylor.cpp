// NAME
//   taylor.cpp - kelvar-uucp: a Taylor UUCP spool
#include "uucp/taylor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace kelvar_uucp {

namespace {

constexpr const char* kDefaultConfig = "/etc/uucp/config";
constexpr const char* kDefaultSpool = "/var/spool/uucp";
constexpr std::size_t kMaxXFile = 64 * 1024;  // an rmail X. file is a few lines

std::string lowered(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// lstat does not follow links, so a link to a directory is refused; isRegular does the same for
// files.
bool isDirectory(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegular(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
    closedir(d);
  }
  // readdir promises no order; sorting gives the job list its fixed order by system, then name.
  std::sort(names.begin(), names.end());
  return names;
}

// Taylor's quoting in a file with a Q line: a backslash and octal digits
// stand for a byte, two backslashes for one.
std::string unquote(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A backslash that is the last character has nothing to quote and is kept as it is.
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
    } else if (s[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else {
      std::size_t n = 0;
      unsigned v = 0;
      // Takes at most three octal digits: "\101" gives 1, 8, then 65, the letter A. The bound on
      // the size keeps a short sequence at the end of the string from reading past it.
      while (n < 3 && i + 1 + n < s.size() && s[i + 1 + n] >= '0' && s[i + 1 + n] <= '7')
        v = v * 8 + static_cast<unsigned>(s[i + 1 + n++] - '0');
      // No octal digit follows, so the backslash itself is kept and the next pass copies the
      // character after it.
      if (n == 0) {
        out += s[i];
      } else {
        // Three digits can exceed a byte: "\777" is 511 and is cut to 255. Moving i by n leaves it
        // on the last digit, and the loop's own step then passes that.
        out += static_cast<char>(v & 0xff);
        i += n;
      }
    }
  }
  return out;
}

// Splits at runs of spaces and tabs, so leading, trailing and doubled blanks never make an empty
// word.
std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> w;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    const std::size_t b = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > b) w.push_back(s.substr(b, i - b));
  }
  return w;
}

}  // namespace

std::string taylorSpool(const std::string& configFile, std::string& error) {
  const std::string file = configFile.empty() ? kDefaultConfig : configFile;
  std::ifstream in(file);
  if (!in) {
    // Only the default file may be absent; a file the caller named must be readable, or the result
    // is empty with the reason in error.
    if (configFile.empty()) return kDefaultSpool;  // no configuration: Taylor's defaults
    error = "cannot read the Taylor UUCP configuration " + file;
    return {};
  }
  std::string spool = kDefaultSpool;
  std::string line, joined;
  while (std::getline(in, line)) {
    // A backslash at the end joins the next line; "#" starts a comment.
    if (!line.empty() && line.back() == '\\') {
      joined += line.substr(0, line.size() - 1);
      continue;
    }
    joined += line;
    // The comment is cut after joining, so a "#" also drops whatever continuation lines added
    // behind it.
    const std::size_t hash = joined.find('#');
    if (hash != std::string::npos) joined.erase(hash);
    const std::vector<std::string> w = words(joined);
    // The keyword matches in any letter case while the path keeps its own. A later spool line
    // replaces an earlier one.
    if (w.size() >= 2 && lowered(w[0]) == "spool") spool = w[1];
    joined.clear();
  }
  if (spool.empty() || spool[0] != '/') {
    error = "the spool directory of " + file + " is not an absolute path";
    return {};
  }
  return spool;
}

bool safeSpoolName(const std::string& name) {
  // Refusing a leading dot rules out "." and "..", and the character set below leaves no "/", so
  // an accepted name stays a single path component.
  if (name.empty() || name.size() > 255 || name[0] == '.') return false;
  for (unsigned char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          c == '.' || c == '-' || c == '_'))
      return false;
  return true;
}

std::optional<std::string> mailDataFile(const std::string& xPath) {
  const int fd = open(xPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    // Reading stops once the limit is passed, so a huge file costs at most one buffer beyond 64
    // KiB; the check after the loop then refuses it. Exactly 65536 bytes still pass.
    if (text.size() > kMaxXFile) break;
  }
  close(fd);
  // A file still being written has no line end yet after its last line.
  if (text.empty() || text.size() > kMaxXFile || text.back() != '\n') return std::nullopt;

  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    // The text is known to end in a line feed, so find succeeds on every pass and end + 1 cannot
    // wrap round.
    std::size_t end = text.find('\n', at);
    std::string l = text.substr(at, end - at);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(std::move(l));
    at = end + 1;
  }
  // Q is looked for in a pass of its own because it may stand after the C line whose quoting it
  // governs.
  bool quoted = false;
  for (const std::string& l : lines)
    if (l == "Q") quoted = true;
  std::vector<std::string> data;
  std::string command;
  bool haveCommand = false;
  for (const std::string& l : lines) {
    if (l.size() < 2 || l[1] != ' ') continue;
    if (l[0] == 'F') {
      const std::vector<std::string> w = words(l.substr(2));
      if (!w.empty()) data.push_back(w[0]);
    } else if (l[0] == 'C' && !haveCommand) {
      // Set even when the line holds no word, so that the first C line decides and a later one
      // cannot supply the command.
      haveCommand = true;
      // Unquoting comes before the split: with a Q line, "\162mail" becomes "rmail", since octal
      // 162 is 114, the letter r.
      const std::vector<std::string> w = words(quoted ? unquote(l.substr(2)) : l.substr(2));
      if (!w.empty()) command = w[0];
    }
  }
  // Two F lines are refused as well as none, because a job here carries exactly one data file.
  if (command != "rmail" || data.size() != 1) return std::nullopt;
  if (!safeSpoolName(data[0]) || !data[0].starts_with("D.")) return std::nullopt;
  return data[0];
}

std::vector<TaylorJob> receivedMailJobs(const std::string& spool) {
  std::vector<TaylorJob> jobs;
  for (const std::string& system : entries(spool)) {
    if (!safeSpoolName(system)) continue;  // also Taylor's own .Status, .Temp, ...
    const std::string xDir = spool + "/" + system + "/X.";
    if (!isDirectory(spool + "/" + system) || !isDirectory(xDir)) continue;
    for (const std::string& x : entries(xDir)) {
      if (!x.starts_with("X.") || !safeSpoolName(x) || !isRegular(xDir + "/" + x)) continue;
      const std::optional<std::string> d = mailDataFile(xDir + "/" + x);
      // An X. file whose data file is not there is passed over without an error; a later call
      // looks at it afresh.
      if (!d || !isRegular(spool + "/" + system + "/D./" + *d)) continue;
      jobs.push_back({system, x, *d});
    }
  }
  return jobs;
}

}  // namespace kelvar_uucp
