#include "support/test_site.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kelvar::testing {

namespace fs = std::filesystem;

FakeClock::FakeClock() {
  t.year = 2026; t.month = 12; t.day = 22;
  t.weekday = 2;  // Tuesday
  set(14, 5, 9);
}

void FakeClock::set(int hour, int minute, int second) {
  t.hour = hour; t.minute = minute; t.second = second;
  t.secondsSinceMidnight = hour * 3600.0 + minute * 60.0 + second;
}

DateTime FakeClock::now() {
  DateTime r = t;
  if (step > 0) {
    double s = t.secondsSinceMidnight + step;
    int whole = static_cast<int>(s);
    set(whole / 3600 % 24, whole / 60 % 60, whole % 60);
    t.secondsSinceMidnight = s;
  }
  return r;
}

void FakeClock::sleep(double seconds) {
  slept += seconds;
  double s = t.secondsSinceMidnight + seconds;
  int whole = static_cast<int>(s);
  set(whole / 3600 % 24, whole / 60 % 60, whole % 60);
  t.secondsSinceMidnight = s;
}

static fs::path makeTempDir() {
  std::string templ = (fs::temp_directory_path() / "kelvar-test-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  return fs::path(templ);
}

TestSite::TestSite() : root(makeTempDir()), dos({{'c', root.string()}}, root.string()) {
  for (const char* d : {"spool", "work", "save", "unknown"}) fs::create_directories(root / d);
  run.dos = &dos;
  run.console = &console;
  run.clock = &clock;
  run.Banner = std::string(" Kelvar - KELVAR.EXE, v") + kVersion + ", " + kReleaseDate;
  run.site = defaultSiteConfig();
  run.site.bounceDelay = 0;
  Settings& c = run.cfg;
  c.OrgPath = "c:\\spool"; c.WorkPath = "c:\\work"; c.SavePath = "c:\\save"; c.UnknownPath = "c:\\unknown";
  c.OrgPrefix = c.OrgPath + "\\"; c.WorkPrefix = c.WorkPath + "\\";
  c.SavePrefix = c.SavePath + "\\"; c.UnknownPrefix = c.UnknownPath + "\\";
  c.Action = "delete"; c.Unknown = "accept"; c.DupeCount = 2; c.ProblemCountLimit = 3;
  c.ISP = "uunet"; c.UucpFormatName = "uunet"; c.Compare = "compare";
  c.Bounce = "none"; c.Multi = "none";
  run.SpamFile = ListFile(&dos, "spam.cfg");
  run.BodyFile = ListFile(&dos, "body.cfg");
  run.SubjectFile = ListFile(&dos, "subject.cfg");
  run.runLog = std::make_unique<LineWriter>((root / "run.log").string(), WriteMode::Create);
}

TestSite::~TestSite() {
  std::error_code ec;
  fs::remove_all(root, ec);
}

void TestSite::write(const std::string& rel, const std::string& content) const {
  fs::path p = root / rel;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

std::string TestSite::read(const std::string& rel) const {
  std::ifstream in(root / rel, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TestSite::exists(const std::string& rel) const { return fs::exists(root / rel); }

std::vector<std::string> TestSite::files(const std::string& dirRel) const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root / dirRel)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> TestSite::logLines() {
  run.runLog->flush();
  return splitLines(read("run.log"));
}

Job TestSite::job(const std::string& name) const {
  Job j;
  j.name = name;
  j.UucpFormat = run.cfg.UucpFormatName;
  return j;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (ch == '\n' || ch == '\r') {
      out.push_back(cur);
      cur.clear();
      if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur += ch;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

KelvarResult runKelvar(const fs::path& dir, const std::vector<std::string>& args, const std::string& input) {
  fs::path in = dir / ".stdin", out = dir / ".stdout", err = dir / ".stderr";
  std::ofstream(in, std::ios::binary) << input;
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    FILE* i = freopen(in.c_str(), "rb", stdin);
    FILE* o = freopen(out.c_str(), "wb", stdout);
    FILE* e = freopen(err.c_str(), "wb", stderr);
    if (!i || !o || !e) _exit(127);
    std::vector<char*> argv{const_cast<char*>(KELVAR_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(KELVAR_BINARY, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  KelvarResult r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  auto slurp = [](const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  };
  r.out = slurp(out);
  r.err = slurp(err);
  fs::remove(in);
  fs::remove(out);
  fs::remove(err);
  return r;
}

std::vector<std::string> defaultCfgLines() {
  return {"c:\\spool", "c:\\work", "c:\\save", "c:\\unknown", "delete", "2", "accept",
          "uunet", "nofix", "compare", "no", "none", "none", "3"};
}

void writeSite(const fs::path& dir, const std::vector<std::string>& cfgLines) {
  auto put = [&](const std::string& rel, const std::string& content) {
    fs::path p = dir / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  };
  for (const char* d : {"spool", "work", "save", "unknown"}) fs::create_directories(dir / d);
  std::string cfg;
  for (const auto& l : cfgLines.empty() ? defaultCfgLines() : cfgLines) cfg += l + "\r\n";
  put("kelvar.cfg", cfg);
  put("accept.cfg", "alice@example.org\r\nbob@example.org\r\n");
  put("reject.cfg", "gone@example.org\r\n");
  put("listserv.cfg", "owner-list@lists.example.net\r\n");
  put("spam.cfg", "nobody@spam-placeholder.invalid\r\nknown@spammer.example\r\n");
  put("body.cfg", "click here\r\nfree money\r\n");
  put("subject.cfg", "make money fast\r\n");
  put("site.cfg", "drive c = " + dir.string() + "\nbounce-delay = 0\n");
}

std::vector<std::string> runLogOf(const fs::path& dir) {
  // A test whose runs cross a minute finds two dated run logs: the one written
  // last is the latest run's.
  fs::path newest;
  fs::file_time_type newestTime{};
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    if (n.size() == 12 && n.substr(8) == ".log" &&
        std::all_of(n.begin(), n.begin() + 8, [](char c) { return c >= '0' && c <= '9'; })) {
      const fs::file_time_type t = fs::last_write_time(e.path());
      if (newest.empty() || t > newestTime || (t == newestTime && e.path() > newest)) {
        newest = e.path();
        newestTime = t;
      }
    }
  }
  if (newest.empty()) return {};
  std::ifstream f(newest, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return splitLines(s.str());
}

}  // namespace kelvar::testing
