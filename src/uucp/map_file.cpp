// NAME
//   map_file.cpp - kelvar-uucp: the map file, the bridge's record and journal
#include "uucp/map_file.h"

#include "uucp/taylor.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <vector>

namespace kelvar_uucp {

bool MapFile::open(const std::string& path, bool& busy) {
  busy = false;
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd_ < 0) return false;
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    busy = errno == EWOULDBLOCK;
    return false;
  }
  load();
  return true;
}

MapFile::~MapFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool bridgeName(const std::string& name) {
  if (name.size() != 8 || name[0] != 'U') return false;
  for (std::size_t i = 1; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

void MapFile::load() {
  std::string text;
  char buf[65536];
  off_t at = 0;
  for (ssize_t n; (n = pread(fd_, buf, sizeof buf, at)) > 0; at += n) text.append(buf, static_cast<std::size_t>(n));
  // A last line without its line end was cut short by a kill: it says
  // nothing and goes (a step is taken only after its line is whole and
  // synced, and a step recorded after it was taken is taken again, to the
  // same end, when its line is missing).
  const std::size_t end = text.rfind('\n');
  const std::size_t whole = end == std::string::npos ? 0 : end + 1;
  if (whole < text.size()) {
    text.resize(whole);
    if (ftruncate(fd_, static_cast<off_t>(whole)) == 0) fsync(fd_);
  }
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream ws(line);
    std::vector<std::string> w;
    for (std::string x; ws >> x;) w.push_back(x);
    if (w.size() < 4) continue;
    const std::string& verb = w[2];
    const std::string& name = w[3];
    if (verb == "kelvar") {
      for (auto& [n, e] : entries_)
        if (e.step == Step::Linked) e.step = Step::Screened;
      continue;
    }
    if (!bridgeName(name)) continue;
    last_ = std::max(last_, std::stol(name.substr(1)));
    if (verb == "take") {
      // The names are used in paths: only what the bridge itself writes.
      if (w.size() < 7 || !safeSpoolName(w[4]) || !safeSpoolName(w[5]) || !safeSpoolName(w[6]) ||
          !w[5].starts_with("X.") || !w[6].starts_with("D."))
        continue;
      finished_.erase(name);
      entries_[name] = {w[4], w[5], w[6], Step::Take, false};
      continue;
    }
    auto it = entries_.find(name);
    if (verb == "return") {
      // A finished job released into the DOS spool again.
      auto f = finished_.find(name);
      if (f == finished_.end()) continue;
      f->second.step = Step::Return;
      entries_[name] = f->second;
      finished_.erase(f);
      continue;
    }
    if (it == entries_.end()) continue;
    if (verb == "linked") it->second.step = Step::Linked;
    if (verb == "back") it->second.step = Step::Back;
    if (verb == "gone") it->second.step = Step::Gone;
    if (verb == "done") {
      it->second.step = Step::Done;
      it->second.removed = w.size() >= 5 && w[4] == "removed";
      finished_[name] = it->second;
      entries_.erase(it);
    }
  }
}

std::string MapFile::nextName() {
  char name[16];
  std::snprintf(name, sizeof name, "U%07ld", ++last_ % 10000000);
  return name;
}

bool MapFile::append(const std::string& words) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  const std::string line = std::string(stamp) + " " + words + "\n";

  struct stat st;
  if (fstat(fd_, &st) != 0) return false;
  const ssize_t n = write(fd_, line.data(), line.size());
  if (n != static_cast<ssize_t>(line.size()) || fsync(fd_) != 0) {
    // A line that is not whole is taken back (a full disk).
    if (ftruncate(fd_, st.st_size) == 0) fsync(fd_);
    return false;
  }
  return true;
}

}  // namespace kelvar_uucp
