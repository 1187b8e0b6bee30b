// NAME
//   spool_files.cpp - kelvar-uucp: the small file steps the bridge is made of
#include "uucp/spool_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

namespace kelvar_uucp {

void say(const std::string& line) { std::cerr << "kelvar-uucp: " << line << "\n"; }

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// lstat also succeeds for a link whose target is gone, so such a name still counts as taken.
bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Flushes the folder itself, since fsync on a file does not make a new or renamed directory entry
// last through a crash. O_DIRECTORY makes the open fail on anything but a folder.
bool syncDir(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

// emplace keeps the first of two names that differ only in case, in whatever order readdir gives
// them. A folder that cannot be opened yields an empty map.
std::map<std::string, std::string> namesByUpper(const std::string& dir) {
  std::map<std::string, std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) names.emplace(upper(e->d_name), e->d_name);
    closedir(d);
  }
  return names;
}

bool copyFile(const std::string& from, const std::string& dir, const std::string& name) {
  // The temporary file lies in the target folder so that the rename stays within one file system
  // and the final name never shows a half-written file.
  const std::string tmp = dir + "/." + name + ".new";
  const int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return false;
  const int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = true;
  char buf[65536];
  for (ssize_t n; ok && (n = read(in, buf, sizeof buf)) != 0;) {
    if (n < 0) {
      ok = false;
      break;
    }
    // write may take fewer bytes than asked for, so the rest is offered again from where it
    // stopped.
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = write(out, buf + done, static_cast<std::size_t>(n - done));
      if (w <= 0) ok = false;
      done += w;
    }
  }
  ok = ok && fsync(out) == 0;
  // close stands first so that it runs even after an earlier failure.
  ok = close(out) == 0 && ok;
  close(in);
  ok = ok && rename(tmp.c_str(), (dir + "/" + name).c_str()) == 0;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

bool place(const std::string& from, const std::string& dir, const std::string& name) {
  const std::string to = dir + "/" + name;
  if (link(from.c_str(), to.c_str()) == 0) return true;
  // A taken name must stop here: copyFile ends in a rename, which would replace the file already
  // there.
  if (errno == EEXIST) return false;
  return copyFile(from, dir, name);
}

}  // namespace kelvar_uucp
