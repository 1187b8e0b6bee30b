// NAME
//   host_file.h - writing files on the host so that no reader sees half a file
// SUMMARY
//   Host path pieces; new files made without a name (or under a temporary
//   name no DOS listing sees) and named only when whole; replacing a file by
//   exchanging names; copying byte ranges; the unix2dos and dos2unix line-end
//   rewrites; naming or removing one file outright.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvar::hostfile {

constexpr std::size_t kCopyChunk = 1 << 17;

std::string join(const std::string& dir, std::string_view name);
std::string parentOf(const std::string& hostPath);
std::string baseOf(const std::string& hostPath);
bool statOf(const std::string& p, struct stat& st);
bool isDir(const std::string& p);

bool writeAll(int fd, const char* data, std::size_t n);
// A new, empty file under a temporary name in `dir`; its name never is a
// DOS name, so no listing or pattern ever sees it.
int createTemp(const std::string& dir, mode_t mode, std::string& tempPath);
// A source file opened for reading, regular files only (never through a
// symbolic link).
int openRegular(const std::string& hostPath, struct stat& st);
ssize_t readSome(int fd, char* buf, std::size_t n);
// Bytes [from, from + len) of `in` into `out`, whatever `in`'s offset.
bool copyRange(int in, int out, off_t from, off_t len);
// The rest of `in`, from its offset to its end, into `out`.
bool copyRest(int in, int out, std::vector<char>& buf);
// The same through the unix2dos conversion; `changed` tells whether it
// changed anything.
bool copyRestToDos(int in, int out, std::vector<char>& buf, bool& changed);

// Puts the finished temporary file `tempPath` in the place of `finalPath`,
// which names a whole file at every moment.
bool replaceWith(const std::string& tempPath, const std::string& finalPath, bool overFile);
// A new file for `finalPath` in `dir`: without a name (O_TMPFILE) where the
// file system allows, else under a temporary name (`tempPath`, empty for
// the first kind).  nameNewFile() then gives it its name.
int createNewFile(const std::string& dir, mode_t mode, std::string& tempPath);
// false with `retry` when an unnamed file cannot be named here (no /proc):
// the caller writes the file again the other way.
bool nameNewFile(int fd, const std::string& tempPath, const std::string& dir,
                 const std::string& finalPath, bool overFile, bool& retry);

// unix2dos and dos2unix of a host file, rewritten in place only when it
// changes.
bool rewriteToDos(const std::string& hostPath);
bool rewriteToUnix(const std::string& hostPath);

// Gives file `src` the name `dst` in one step, never replacing a file that
// already has that name.
bool renameNoReplace(const std::string& src, const std::string& dst);
// Removes a regular file; one that is already gone counts as removed.
bool removeRegular(const std::string& hostPath);

// A count of the times this process made, named, renamed or removed a file
// (noteChange() just before each such call), and of the times the run told
// that others may have done so (a new job).  The name index reads its
// inotify queue only when the count moved since it last did.
void noteChange();
unsigned long changeCount();

}  // namespace kelvar::hostfile
