// NAME
//   temp_dir.h - a scratch folder for the platform tests
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvar::testing {

class TempDir {
 public:
  TempDir() {
    std::string templ =
        (std::filesystem::temp_directory_path() / "kelvar-platform-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    root = templ;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::filesystem::path root;

  std::string path(const std::string& rel) const { return (root / rel).string(); }
  void write(const std::string& rel, const std::string& content) const {
    std::filesystem::path p = root / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  void mkdir(const std::string& rel) const { std::filesystem::create_directories(root / rel); }
  std::string read(const std::string& rel) const {
    std::ifstream in(root / rel, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists(const std::string& rel) const { return std::filesystem::exists(root / rel); }
  // Every name in the folder, hidden ones included, sorted.
  std::vector<std::string> names(const std::string& rel = "") const {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(root / rel))
      v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }
  // Sets a file's modification time to a local date and time.
  void setTime(const std::string& rel, int year, int month, int day, int hour, int minute) const {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_isdst = -1;
    struct timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = std::mktime(&tm);
    ts[0].tv_nsec = ts[1].tv_nsec = 0;
    utimensat(AT_FDCWD, path(rel).c_str(), ts, 0);
  }
  struct timespec mtime(const std::string& rel) const {
    struct stat st {};
    ::stat(path(rel).c_str(), &st);
    return st.st_mtim;
  }
};

}  // namespace kelvar::testing
