// NAME
//   test_site.h - a whole site in a temporary folder, for unit and end-to-end tests
// SUMMARY
//   TestSite makes a temporary folder that stands for drive c: and the
//   current directory, with the four spool directories, a Run wired to a
//   capturing console and a fixed clock, and helpers to write files and read
//   back the run log.  runKelvar() runs the real binary in such a folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "run/job.h"
#include "run/run.h"

namespace kelvar::testing {

class FakeConsole : public Console {
 public:
  std::vector<std::string> lines;
  std::string input;  // what the "operator" types at a prompt
  int clears = 0;
  void line(std::string_view text) override { lines.emplace_back(text); }
  void clear() override { ++clears; }
  void prompt(std::string_view text) override { lines.emplace_back(text); }
};

class FakeClock : public Clock {
 public:
  DateTime t;
  double slept = 0;
  double step = 0;  // seconds added at every now()
  FakeClock();
  DateTime now() override;
  void sleep(double seconds) override;
  void set(int hour, int minute, int second);
};

class TestSite {
 public:
  TestSite();
  ~TestSite();
  TestSite(const TestSite&) = delete;
  TestSite& operator=(const TestSite&) = delete;

  std::filesystem::path root;  // drive c: and the current directory
  FakeConsole console;
  FakeClock clock;
  Dos dos;
  Run run;  // settings of a ready site: c:\spool, c:\work, c:\save, c:\unknown

  // Host path of a file under root ("spool/A1.X").
  std::filesystem::path path(const std::string& rel) const { return root / rel; }
  void write(const std::string& rel, const std::string& content) const;
  std::string read(const std::string& rel) const;
  bool exists(const std::string& rel) const;
  std::vector<std::string> files(const std::string& dirRel) const;  // sorted names

  // The run log so far, as lines (CR LF removed).
  std::vector<std::string> logLines();
  // Switches diagnostic lines on or off.
  void setParanoid(bool on) { run.Paranoid = on; }
  // A job as the job loop leaves it after ReadX: name, xLine4, xLine5 ...
  Job job(const std::string& name = "A1") const;
};

// Splits `text` at LF / CR LF / CR into lines.
std::vector<std::string> splitLines(const std::string& text);

struct KelvarResult {
  int exitCode = -1;
  std::string out, err;
  std::vector<std::string> outLines() const { return splitLines(out); }
};
// Runs build/kelvar in `dir` with `input` on stdin and `args`.
KelvarResult runKelvar(const std::filesystem::path& dir, const std::vector<std::string>& args = {},
                       const std::string& input = "");

// Writes a complete small site (kelvar.cfg, lists, site.cfg, spool dirs) into
// `dir`.  `cfgLines` replaces the default 14 lines of kelvar.cfg when given.
void writeSite(const std::filesystem::path& dir, const std::vector<std::string>& cfgLines = {});
std::vector<std::string> defaultCfgLines();

// The run log written in `dir` (the one file named ????????.log).
std::vector<std::string> runLogOf(const std::filesystem::path& dir);

}  // namespace kelvar::testing
