// NAME
//   fuzz_site.cpp - the fuzzing process's site and its checks
#include "fuzz_site.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kelvar::fuzz {

namespace fs = std::filesystem;

namespace {

int memoryFile(const char* name) {
  int fd = ::memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) {
    std::perror("memfd_create");
    std::abort();
  }
  return fd;
}

std::string fdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::string contentOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  std::string s(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::pread(fd, s.data() + done, s.size() - done, static_cast<off_t>(done));
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  s.resize(done);
  return s;
}

// The logs opened for each record, in the current directory.
constexpr const char* kRecordLogs[] = {"ip.log", "mailer.log", "message.log", "subject.log"};

}  // namespace

void requireWholeLines(std::string_view bytes, const char* what) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const bool cr = bytes[i] == '\r', lf = bytes[i] == '\n';
    if (cr && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      ++i;
      continue;
    }
    if (cr || lf) {
      std::fprintf(stderr, "%s: a lone %s at byte %zu\n", what, cr ? "CR" : "LF", i);
      std::abort();
    }
  }
  if (!bytes.empty() && !bytes.ends_with("\r\n")) {
    std::fprintf(stderr, "%s: the last line has no CR LF\n", what);
    std::abort();
  }
}

std::string slurp(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

FuzzSite::FuzzSite() {
  runLogFd_ = memoryFile("run.log");
  incomingFd_ = memoryFile("incoming.log");
  analyzeFd_ = memoryFile("analyze.log");
  analyze2Fd_ = memoryFile("analyze2.log");
  // The lists the stages read from the current directory.
  put("accept.cfg", "alice@example.org\r\nbob@example.org\r\n");
  put("reject.cfg", "gone@example.org\r\n");
  put("listserv.cfg", "owner-list@lists.example.net\r\n");
  put("subject.cfg", "make money fast\r\nfree\r\n");
  put("kelvar.cfg", "");
}

void FuzzSite::reopenLogs() {
  Run& r = site.run;
  auto fresh = [](int fd) {
    // Create truncates the memory file, so every input starts empty.
    return std::make_unique<LineWriter>(fdPath(fd), WriteMode::Create);
  };
  r.runLog = fresh(runLogFd_);
  r.incomingLog = fresh(incomingFd_);
  r.analyzeLog = fresh(analyzeFd_);
  r.analyze2Log = fresh(analyze2Fd_);
}

void FuzzSite::begin(bool paranoid) {
  Run& r = site.run;
  site.console.lines.clear();
  site.console.input.clear();
  site.clock.set(14, 5, 9);
  site.clock.slept = 0;
  reopenLogs();
  r.Paranoid = paranoid;
  r.site = defaultSiteConfig();
  r.site.bounceDelay = 0;
  r.count = Counters{};
  r.BounceSource.clear();
  Settings& c = r.cfg;
  c = Settings{};
  c.OrgPath = "c:\\spool"; c.WorkPath = "c:\\work"; c.SavePath = "c:\\save"; c.UnknownPath = "c:\\unknown";
  c.OrgPrefix = c.OrgPath + "\\"; c.WorkPrefix = c.WorkPath + "\\";
  c.SavePrefix = c.SavePath + "\\"; c.UnknownPrefix = c.UnknownPath + "\\";
  c.Action = "delete"; c.Unknown = "accept"; c.DupeCount = 2; c.ProblemCountLimit = 3;
  c.ISP = "uunet"; c.UucpFormatName = "uunet"; c.Compare = "compare";
  c.FixMissingTests = "nofix";
  c.ParanoidLine = paranoid ? "yes" : "no";
  c.Bounce = "none"; c.Multi = "none";
  r.AcceptList = {"alice@example.org", "bob@example.org"};
  r.RejectList = {"gone@example.org"};
  r.ListServList = {"owner-list@lists.example.net"};
  // Fresh list files and no indexes carried over from the last input.
  r.SpamFile = ListFile(r.dos, "spam.cfg");
  r.BodyFile = ListFile(r.dos, "body.cfg");
  r.SubjectFile = ListFile(r.dos, "subject.cfg");
  r.subjectLogCache.reset();
  r.spamIndex.reset();
  r.bodyScanIndex.reset();
  r.learningLists.reset();
  r.jobList.reset();
  for (const char* f : kRecordLogs) ::unlink((site.root / f).c_str());
}

void FuzzSite::end() {
  Run& r = site.run;
  for (auto* w : {&r.runLog, &r.incomingLog, &r.analyzeLog, &r.analyze2Log})
    if (*w) (*w)->flush();
  requireWholeLines(contentOf(runLogFd_), "run log");
  requireWholeLines(contentOf(incomingFd_), "incoming.log");
  requireWholeLines(contentOf(analyzeFd_), "analyze.log");
  requireWholeLines(contentOf(analyze2Fd_), "analyze2.log");
  for (const char* f : kRecordLogs) requireWholeLines(slurp((site.root / f).string()), f);
  for (const std::string& l : site.console.lines) {
    if (l.find_first_of("\r\n") != std::string::npos) {
      std::fprintf(stderr, "screen: a line end inside a screen line\n");
      std::abort();
    }
  }
  site.console.lines.clear();
}

void FuzzSite::put(const std::string& rel, std::string_view content) const {
  fs::path p = site.root / rel;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(content.data(),
                                                             static_cast<std::streamsize>(content.size()));
}

void FuzzSite::emptyDir(const std::string& rel) const {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(site.root / rel, ec)) fs::remove_all(e.path(), ec);
}

FuzzSite& fuzzSite() {
  static FuzzSite* s = [] {
    auto* made = new FuzzSite;
    std::atexit([] { delete s; });
    return made;
  }();
  return *s;
}

}  // namespace kelvar::fuzz
