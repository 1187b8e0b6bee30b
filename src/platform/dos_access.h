// NAME
//   dos_access.h - what resolving a DOS path learnt, for the files of Dos
// SUMMARY
//   Resolving a path that exists as written costs one lstat; Found keeps it,
//   so that opening, testing and the commands need not ask again.
#pragma once

#include <sys/stat.h>

#include <cerrno>

#include <optional>
#include <string>
#include <string_view>

#include "platform/dos.h"
#include "platform/host_file.h"

namespace kelvar {

struct Dos::Found {
  bool statKnown = false;  // st is the lstat of the path found as written
  bool missing = false;    // the path found is no file: its lstat failed and no other case stands
  bool fromIndex = false;  // st came from the folder's index, not from an lstat made now
  struct stat st {};
};

// Gives the callers in this file the resolver that tells what it found.
struct DosAccess {
  using Found = Dos::Found;
  static std::optional<std::string> resolve(const Dos& dos, std::string_view dosPath,
                                            Dos::Found& found) {
    return dos.resolve(dosPath, found);
  }
  static Dos::DirIndex* index(const Dos& dos) { return dos.index_.get(); }
  static std::vector<std::string> caseVariants(const Dos& dos, const std::string& dir,
                                               std::string_view name, const struct stat* dirStat) {
    return dos.caseVariants(dir, name, dirStat);
  }
  // stat() of a resolved path, from what resolving learnt when that is the
  // same (no symbolic link in the last place).
  static bool statOfFound(const Dos::Found& found, const std::string& host, struct stat& st) {
    if (found.missing) {
      errno = ENOENT;
      return false;
    }
    if (found.statKnown && !S_ISLNK(found.st.st_mode)) {
      st = found.st;
      return true;
    }
    return hostfile::statOf(host, st);
  }
};

}  // namespace kelvar
