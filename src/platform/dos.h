// NAME
//   dos.h - the DOS file system and command interpreter, in-process
// SUMMARY
//   Drive letters map to host directories (site.cfg); names are matched
//   without regard to letter case; only valid 8.3 names are visible to
//   listings and patterns.  dir, copy, del, unix2dos.com, dos2unix.com and day
//   run here, never through a shell: no outside text reaches a command line.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/clock.h"
#include "platform/lines.h"

struct stat;

namespace kelvar {

enum class OpenStatus { Ok, NotFound, OtherError };

class Dos {
 public:
  // `drives` maps a lower-case letter to a host directory.  Without an entry
  // "c" is the host root "/"; other unmapped letters do not exist.  Paths
  // without a drive are relative to `currentDir` (the host working directory).
  explicit Dos(std::map<char, std::string> drives = {}, std::string currentDir = ".");

  // The host path of a DOS path.  Every existing component is found exactly or
  // else case-insensitively (first in byte order); a last component that does
  // not exist keeps its name as written.  nullopt when the drive does not
  // exist or a directory on the way is missing (or is a regular file).
  std::optional<std::string> resolve(std::string_view dosPath) const;

  // True when `name` is a valid 8.3 name (base 1-8, optional dot and 1-3 ext,
  // no blank, no second dot, none of "*+,/:;<=>?[\]|).
  static bool isDosName(std::string_view name);

  // A symbolic link in the file's place is not followed (OtherError), but
  // for the operator's own files in the current directory (*.cfg: kelvar.cfg,
  // site.cfg and the lists), which may be links.
  std::unique_ptr<LineReader> openRead(std::string_view dosPath, OpenStatus* status = nullptr) const;
  // Never null: when the file cannot be opened the writer's ok() is false and
  // its lines go nowhere, so a caller that does not look still runs on.
  std::unique_ptr<LineWriter> openWrite(std::string_view dosPath, WriteMode mode,
                                        OpenStatus* status = nullptr) const;
  // Size and modification time of a regular file (as itself, no link
  // followed); nullopt for anything else or nothing.
  struct Stamp {
    long long size = 0;
    long long mtimeNs = 0;  // since the epoch
    bool operator==(const Stamp&) const = default;
  };
  std::optional<Stamp> stamp(std::string_view dosPath) const;
  // True when any entry stands under the name (a link too, named or not).
  bool exists(std::string_view dosPath) const;
  // The host path of `dosPath` and, in `st`, its stat() (`statOk` false when
  // there is none): what resolving saw is used, so this mostly costs one
  // call.
  std::optional<std::string> resolveStat(std::string_view dosPath, struct ::stat& st,
                                         bool& statOk) const;
  // The size of a regular file; nullopt for anything else (a link too).
  std::optional<long long> fileSize(std::string_view dosPath) const;
  bool isDirectory(std::string_view dosPath) const;

  // The commands.  Each reports success to its caller; the stages ignore it.
  // dir DIRPREFIX*.EXT > OUTFILE, in the fixed DOS layout.
  bool dir(std::string_view pattern, std::string_view outFile, const DateTime& now) const;
  // copy PATTERN TARGETDIR: every visible match, atomically (temp + rename).
  bool copy(std::string_view pattern, std::string_view targetDir) const;
  // The same, but a match whose upper-cased base name is in `toDos` arrives
  // with its line ends as unix2dos.com would leave them.
  bool copy(std::string_view pattern, std::string_view targetDir,
            const std::set<std::string>& toDos) const;
  // The same result as copy(pattern, targetDir), cheaper: a match goes into
  // the target by a hard link when the target is on the same file system, the
  // match is a regular file standing as itself (no symbolic link) and no file
  // of its name, in any letter case, stands in the target; every other match
  // is copied as copy() copies it.  The target then shares the source's data:
  // for work copies, and for saves whose source is deleted next.
  struct Placed {
    bool linked = false;        // the (last) match went by a link
    long long sourceSize = -1;  // its size when it was opened or linked
  };
  // A match that is copied arrives as copy(pattern, targetDir, *toDos)
  // leaves it.
  bool linkOrCopy(std::string_view pattern, std::string_view targetDir, Placed* placed = nullptr,
                  const std::set<std::string>* toDos = nullptr) const;
  // The work copies of a run, with no file of their own: every match that
  // linkOrCopy would link into `targetDir` gets a name there that only this
  // Dos sees (and its copies).  The name reads as the file the match was,
  // whatever happens to the match's own name later, as a link would: the
  // first open takes the file only if it is still the one matched, and
  // holds it while the name stands.  openRead, exists and unix2dos (which
  // leaves it) see such a name, del removes it; nothing else does.  Every
  // other match is placed as linkOrCopy places it.
  bool workCopies(std::string_view pattern, std::string_view targetDir,
                  const std::set<std::string>* toDos = nullptr) const;
  // Gives a file that shares its data with another name data of its own: a
  // copy beside it takes its place (same bytes, date and time).  A file with
  // one name is left as it is.
  bool unshare(std::string_view dosPath) const;
  // del PATTERN: every visible match.
  bool del(std::string_view pattern) const;
  // del of one named file in two halves, for a removal made elsewhere (on
  // another thread): the host path of the file del would remove (nullopt:
  // none, nothing to do), and then, back here, what came of its unlink
  // (`error` 0, or its errno).  True when the file is gone.
  std::optional<std::string> delTarget(std::string_view dosPath) const;
  bool delDone(const std::string& hostPath, int error) const;
  // Gives the file `from` the name `to` (both DOS paths) in one step, never
  // replacing a file that already has that name.
  bool renameNew(std::string_view from, std::string_view to) const;
  // Removes the one file named outright, whatever its form (del sees 8.3
  // names only).
  bool removeNamed(std::string_view dosPath) const;
  bool unix2dos(std::string_view dosPath) const;
  bool dos2unix(std::string_view dosPath) const;
  // day: writes day.txt (three-letter weekday, CR LF) in the current directory.
  bool day(const DateTime& now) const;

  // on: lookups read what changed in the folders only after this process
  // changed a file (hostfile::noteChange) since they last did, so what
  // others change is seen at the next such note (the job loop makes one per
  // job).  off (the default): every lookup reads it.
  void lookOncePerJob(bool on) const;

  // The folders (DOS paths) whose index keeps each name's stat as well,
  // dropped by any event for the name: the run's own folders, where most
  // files are looked at again and again and none is written in place.
  void keepStats(const std::vector<std::string>& dosDirs) const;

  // The visible entries matching a pattern such as "c:\spool\*.x", sorted by
  // upper-cased name; host paths.
  std::vector<std::string> match(std::string_view pattern) const;
  // The names (as on disk, sorted the same way) of the entries a pattern
  // with wildcards would match that are not regular files: symbolic links,
  // folders and the like, which the commands never see.
  std::vector<std::string> matchNotRegular(std::string_view pattern) const;

 private:
  // copy and linkOrCopy: every visible match of `pattern` into `targetDir`,
  // by a hard link where `mayLink` and the match may go so, else copied.
  // `unwritten`: a match that could be linked gets a name of workCopies
  // instead.
  bool place(std::string_view pattern, std::string_view targetDir, bool mayLink, Placed* placed,
             const std::set<std::string>* toDos, bool unwritten = false) const;

  std::map<char, std::string> drives_;
  std::string currentDir_;

  // Host paths of the work copies linkOrCopy linked into a folder: their
  // line ends are the source's, which every reader reads as the same lines,
  // so unix2dos leaves them (a rewrite would cost a copy).  Shared by copies
  // of this Dos.
  std::shared_ptr<std::unordered_set<std::string>> linked_;
  // Files appended to, kept open by host path: a log written a line at a
  // time costs one look (is it still the same file?) and one write per
  // line.  Shared by copies of this Dos.
  std::shared_ptr<std::map<std::string, std::shared_ptr<KeptAppend>>> appends_;
  // Case-insensitive name index per host directory, kept current through
  // inotify; shared by copies of this Dos.
  struct DirIndex;
  std::shared_ptr<DirIndex> index_;
  // The folder part of a DOS path as written, and the host folder it names
  // (ok false: no such drive), by the text; shared by copies of this Dos.
  struct FolderPart {
    bool ok = false;
    std::string host;                // the drive's folder
    std::vector<std::string> parts;  // the folders under it, as written
    std::string dir;                 // host and parts joined
  };
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::shared_ptr<std::unordered_map<std::string, FolderPart, TextHash, std::equal_to<>>> folders_;
  // The names workCopies gave, by host folder and upper-cased name; shared
  // by copies of this Dos.
  struct Unwritten {
    std::string name;    // as the matched file is named
    std::string source;  // the matched file's host path
    dev_t dev = 0;
    ino_t ino = 0;
    int held = -1;  // the file, from its first open on
    // A small file is read whole at its first open, and every reader reads
    // those bytes (`held` stays -1).
    std::shared_ptr<const ReadBuffer> bytes;
  };
  struct UnwrittenCopies {
    using Names = std::unordered_map<std::string, Unwritten>;  // by upper-cased name
    std::unordered_map<std::string, Names> byDir;
    std::size_t count = 0;
    ~UnwrittenCopies();  // closes what is held
    // The names of the folder of `hostPath`, and in `key` the key of its
    // last name; null where that folder has none.
    Names* namesOf(const std::string& hostPath, std::string& key);
  };
  std::shared_ptr<UnwrittenCopies> unwritten_;
  Unwritten* unwrittenAt(const std::string& hostPath) const;
  std::unique_ptr<LineReader> openUnwritten(Unwritten& u, OpenStatus* status) const;
  // Removes the names of workCopies that `pattern` matches; true when it
  // names one file and that was such a name.
  bool dropUnwritten(std::string_view pattern) const;

  const FolderPart* folderPart(std::string_view dosPath, std::string_view& last) const;
  // What resolving learnt about the file itself, so that callers need not
  // ask the file system again.
  struct Found;
  std::optional<std::string> resolve(std::string_view dosPath, Found& found) const;
  std::optional<std::string> resolveIn(const std::string& host,
                                       const std::vector<std::string>& folders,
                                       const std::string& dir, const std::string& last,
                                       Found& found) const;
  // The on-disk name of `name` in host directory `dir`: the exact name when
  // it exists, else the first case-insensitive match in byte order.
  std::optional<std::string> findName(const std::string& dir, std::string_view name) const;
  // Every entry of `dir` that equals `name` but for letter case, sorted.
  // `dirStat`, when given, is a fresh stat of `dir`.
  std::vector<std::string> caseVariants(const std::string& dir, std::string_view name,
                                        const struct ::stat* dirStat = nullptr) const;
  // The pattern matcher of the commands (dos.cpp) resolves through Found.
  friend struct DosAccess;
};

}  // namespace kelvar
