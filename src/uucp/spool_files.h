// NAME
//   spool_files.h - kelvar-uucp: the small file steps the bridge is made of
// SUMMARY
//   Saying what went wrong, finding a DOS name in any letter case, syncing a
//   folder and placing a file into another folder (a hard link, or a copy
//   where the folders are on different file systems).
#pragma once

#include <map>
#include <string>

namespace kelvar_uucp {

// One line on standard error, "kelvar-uucp: " first.
void say(const std::string& line);

std::string upper(std::string s);

// True when something of that name is there (a link is not followed).
bool exists(const std::string& path);

bool syncDir(const std::string& dir);

// The names in a folder, keyed by their upper-case form (DOS names match
// without regard to letter case).
std::map<std::string, std::string> namesByUpper(const std::string& dir);

// Copies a file byte for byte under a hidden name, syncs it and names it.
bool copyFile(const std::string& from, const std::string& dir, const std::string& name);

// A hard link where the two folders share a file system, else a copy.
bool place(const std::string& from, const std::string& dir, const std::string& name);

}  // namespace kelvar_uucp
