// NAME
//   main_line.h - one run, from the run log's first line to its last
// SUMMARY
//   Start-up, site.cfg, the list checks, kelvar.cfg and the path checks, the
//   optional pairing, the lists, the job loop and the end of the run, in that
//   order.  The fatal and configuration stops leave as exceptions.
#pragma once

#include <map>
#include <string>

#include "run/run.h"
#include "driver/startup.h"
#include "platform/dir_lock.h"

namespace kelvar {

struct MainLineOptions {
  // In place of site.cfg's drive map (the operator commands' scratch copy).
  const std::map<char, std::string>* drives = nullptr;
  // Stop once the lists are loaded: the start-up checks only.
  bool configurationOnly = false;
  // When given, each of kelvar.cfg's four directories is locked here once
  // kelvar.cfg is read, before any file in them is touched; one that another
  // run holds ends the run with StartUp::FolderBusy.
  DirLocks* folderLocks = nullptr;
};

// `currentDir` is the host directory that holds kelvar.cfg and the logs;
// *run.dos is replaced by one with site.cfg's drive map once it is read.
StartUp runMainLine(Run& run, const std::string& currentDir, const MainLineOptions& options = {});

}  // namespace kelvar
