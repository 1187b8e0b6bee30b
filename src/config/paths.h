// NAME
//   paths.h - the path checks of the four configured directories
// SUMMARY
//   TestPath proves a directory usable by creating and deleting a probe file
//   junk.txt in it; DupePathTest refuses two directories that are the same
//   text, since jobs are copied, moved and deleted between them.
#pragma once

#include <string>

#include "run/run.h"

namespace kelvar {

// Returns when `path` is usable; " Valid path: " + path + description is then
// in the run log.  No drive letter: configuration stop.  Missing directory:
// fatal stop.
void TestPath(Run& run, const std::string& path, const std::string& description);

// Returns when the four directories differ; otherwise configuration stop.
void DupePathTest(Run& run);

}  // namespace kelvar
