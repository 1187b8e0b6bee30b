// NAME
//   map_file.h - kelvar-uucp: the map file, the bridge's record and journal
// SUMMARY
//   kelvar-uucp.map in the site directory holds one line per step of every
//   job the bridge took from Taylor's spool, written and synced before or
//   after the step it names, so that a run that is killed is finished by the
//   next one and the operator can always tell which Taylor job a DOS name was:
//     DATE TIME take U0000001 SYSTEM X.NAME D.NAME    about to take it
//     DATE TIME linked U0000001                       in the DOS spool
//     DATE TIME kelvar STATUS                         kelvar ended its run
//     DATE TIME back U0000001 / gone U0000001         kelvar left / removed it
//     DATE TIME return U0000001                       released: back to Taylor
//     DATE TIME done U0000001 kept|removed [WHERE]    finished
#pragma once

#include <map>
#include <string>

namespace kelvar_uucp {

// Linked: in the DOS spool, not yet screened; Screened: kelvar ended a run
// after the job was linked, so what the DOS spool holds is its verdict.
enum class Step { Take, Linked, Screened, Back, Gone, Return, Done };

struct MapEntry {
  std::string system, xName, dName;
  Step step = Step::Take;
  bool removed = false;  // a finished job that kelvar removed
};

class MapFile {
 public:
  // Opens (creating) and locks the map file; false when another run holds it
  // (`busy`) or it cannot be opened.
  bool open(const std::string& path, bool& busy);
  ~MapFile();

  // Appends one whole line and syncs it; a line that cannot be written whole
  // is taken back.
  bool append(const std::string& words);

  // The jobs not yet done, and the finished ones (for a released job).
  std::map<std::string, MapEntry>& entries() { return entries_; }
  std::map<std::string, MapEntry>& finished() { return finished_; }
  // A DOS base name never used before: U and seven digits.
  std::string nextName();

 private:
  void load();
  int fd_ = -1;
  long last_ = 0;
  std::map<std::string, MapEntry> entries_, finished_;
};

// U and seven digits: the names the bridge gives.
bool bridgeName(const std::string& name);

}  // namespace kelvar_uucp
