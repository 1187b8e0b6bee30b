// The kelvar binary on whole temporary sites: arguments, the directory lock,
// a complete run on an empty spool, every early stop with its exit status
// and last lines, logs that cannot be created, and malformed input files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>

#include "support/line_checks.h"
#include "support/test_site.h"

namespace kelvar {
namespace {

namespace fs = std::filesystem;
using testing::countLine;
using testing::hasLine;
using testing::KelvarResult;
using testing::runKelvar;
using testing::writeSite;

const std::string kBanner = std::string(" Kelvar - KELVAR.EXE, v") + kVersion + ", " + kReleaseDate;
// '#' stands for any digit; everything else for itself.
bool matches(const std::string& text, const std::string& pattern) {
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The conditional picks the test for this position: a # fails on anything but 0 to 9, and
    // another character fails unless it is equal. The range comparison works for negative char
    // values too, for which isdigit is undefined.
    if (pattern[i] == '#' ? !(text[i] >= '0' && text[i] <= '9') : text[i] != pattern[i])
      return false;
  }
  return true;
}

const std::string kStamp = "##-##-#### ##:##:##";

const std::string kPrompt = " There is a fatal problem with the configuration files! ? ";

// Gives each test a temporary folder of its own, in which the real program runs as on a live site.
// The helpers read and write relative to that folder.
class ProgramRun : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so it needs a string that can be
    // changed, and dir is set only after the call.
    std::string templ = (fs::temp_directory_path() / "kelvar-run-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(templ.data()));
    dir = templ;
  }
  void TearDown() override {
    // With an error code remove_all does not throw when something cannot be deleted, so cleaning
    // up cannot fail the test.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void put(const std::string& rel, const std::string& content) {
    fs::create_directories((dir / rel).parent_path());
    // Binary mode keeps \r\n and bare line ends as given. The stream is a temporary that closes at
    // the end of the statement, so the file is complete before the program starts.
    std::ofstream(dir / rel, std::ios::binary) << content;
  }
  // Every file and folder with its size: what "nothing touched" compares.
  std::map<std::string, std::uintmax_t> snapshot() {
    std::map<std::string, std::uintmax_t> s;
    // Folders count as 0. The map sorts by relative path, so two snapshots compare equal whatever
    // order the directory is read in.
    for (const auto& e : fs::recursive_directory_iterator(dir))
      s[fs::relative(e.path(), dir).string()] = e.is_regular_file() ? e.file_size() : 0;
    return s;
  }
  std::string runLogName() {
    // The run log is known by its eight digits. incoming.log has the same length as the pattern
    // but fails on its letters. The result leaves out .log, and is empty when no run log exists.
    for (const auto& e : fs::directory_iterator(dir)) {
      std::string n = e.path().filename().string();
      if (matches(n, "########.log")) return n.substr(0, 8);
    }
    return "";
  }
  std::vector<std::string> log() { return testing::runLogOf(dir); }
};

TEST_F(ProgramRun, HelpAndVersionTouchNoFile) {
  writeSite(dir);
  auto before = snapshot();
  for (const std::string arg : {"--help", "--version"}) {
    KelvarResult r = runKelvar(dir, {arg});
    EXPECT_EQ(r.exitCode, 0) << arg;
    EXPECT_FALSE(r.out.empty()) << arg;
    EXPECT_TRUE(r.err.empty()) << arg;
    EXPECT_EQ(snapshot(), before) << arg;
  }
  EXPECT_NE(runKelvar(dir, {"--version"}).out.find(kVersion), std::string::npos);
}

TEST_F(ProgramRun, AnyOtherArgumentIsRefused) {
  writeSite(dir);
  auto before = snapshot();
  // The rows show that the match is exact: an empty argument, two valid options together and
  // --help in capitals are all refused, with one line on stderr and no run log made.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-x"}, {"kelvar.cfg"}, {""}, {"--help", "--version"}, {"--HELP"}}) {
    KelvarResult r = runKelvar(dir, args);
    EXPECT_EQ(r.exitCode, 64) << args[0];
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(testing::splitLines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(ProgramRun, ASecondRunInTheSameDirectoryIsRefused) {
  writeSite(dir);
  auto before = snapshot();
  // The lock is taken on the directory itself, so no lock file appears in the snapshot.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // LOCK_NB makes the test fail at once, rather than hang, if the lock is already held. A flock
  // belongs to this open descriptor, so the close below gives it up.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  KelvarResult r = runKelvar(dir);
  ::close(fd);
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(testing::splitLines(r.err).size(), 1u) << r.err;
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(snapshot(), before);
  // Once the lock is gone the run goes ahead.
  EXPECT_EQ(runKelvar(dir).exitCode, 0);
}

TEST_F(ProgramRun, AWholeRunOnAnEmptySpool) {
  writeSite(dir);
  KelvarResult r = runKelvar(dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;

  const std::string name = runLogName();
  ASSERT_FALSE(name.empty());
  auto lines = log();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], kBanner);
  EXPECT_EQ(lines[1], "OPEN #9: " + name + ".log for output as #9 - create log file.");
  // This check also guards the fixed offsets used next: after the 8 characters of " Start: " the
  // month is at 8, the day at 11, the hour at 19 and the minute at 22. Joined, they must give the
  // log's name.
  ASSERT_TRUE(matches(lines[2], " Start: " + kStamp)) << lines[2];
  // One reading of the clock names the log and dates the Start line.
  EXPECT_EQ(lines[2].substr(8, 2) + lines[2].substr(11, 2) + lines[2].substr(19, 2) +
                lines[2].substr(22, 2),
            name);

  auto isFooter = [](const std::string& l) {
    return matches(l, " ---------- " + kStamp + " " + std::string(30, '-'));
  };
  // The running time has no fixed length, so the start and the end of the line are matched apart.
  // The size test demands at least one character between them and keeps substr and compare within
  // the line.
  auto isEnd = [](const std::string& l) {
    const std::string head = " End: " + kStamp + " Total running time: ";
    const std::string tail = " seconds.";
    return l.size() > head.size() + tail.size() && matches(l.substr(0, head.size()), head) &&
           l.compare(l.size() - tail.size(), tail.size(), tail) == 0;
  };
  auto f = std::find_if(lines.begin(), lines.end(), isFooter);
  ASSERT_NE(f, lines.end());
  // The search starts at the footer, so a finishing line that came before it would not count.
  EXPECT_TRUE(std::find(f, lines.end(), " Finished KELVAR deleting spam messages.") != lines.end());
  EXPECT_TRUE(isEnd(lines[lines.size() - 2])) << lines[lines.size() - 2];
  EXPECT_EQ(lines.back(), "CLOSE #9: " + name + ".log for output as #9 - create log file.");

  // The configuration's lines, in order, before the footer.
  for (const std::string l :
       {" Valid path: c:\\spool incoming mail path",
        " Valid path: c:\\unknown path to use to unknown/problem messages",
        " Finished testing configuration file: 'kelvar.cfg'.  Everything OK."})
    EXPECT_LT(std::find(lines.begin(), lines.end(), l), f) << l;

  auto out = r.outLines();
  EXPECT_EQ(countLine(out, kBanner), 7);
  EXPECT_TRUE(hasLine(out, " Action = Delete spam."));
  EXPECT_TRUE(hasLine(out, " Unknown = accept unknown recipient."));
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), lines[lines.size() - 2]);  // the End line, on screen too
  // The work lists and junk.txt must not be left in the spool after a run.
  EXPECT_FALSE(fs::exists(dir / "spool" / "x1files.txt"));
  EXPECT_FALSE(fs::exists(dir / "spool" / "x2files.txt"));
  EXPECT_FALSE(fs::exists(dir / "spool" / "junk.txt"));
}

TEST_F(ProgramRun, WithoutSiteCfgTheBuiltInValuesServe) {
  writeSite(dir);
  fs::remove(dir / "site.cfg");
  // Without a drive map c: is the host root, so the paths name the site's
  // folders from there.
  std::string d = dir.string();
  // The configuration takes paths with backslashes, so the host path is turned round first.
  std::replace(d.begin(), d.end(), '/', '\\');
  std::vector<std::string> cfg = testing::defaultCfgLines();
  for (int i = 0; i < 4; ++i) cfg[i] = "c:" + d + "\\" + cfg[i].substr(3);
  writeSite(dir, cfg);
  // Removed again after the second writeSite, so that no site.cfg is there when the program
  // starts.
  fs::remove(dir / "site.cfg");
  KelvarResult r = runKelvar(dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The program logs the path in lower case, whatever letters mkdtemp chose.
  EXPECT_TRUE(hasLine(log(), " Valid path: " + lower(cfg[0]) + " incoming mail path"));
}

// --- early stops -------------------------------------------------------------

struct Stop {
  std::string name;
  // Called twice for each row, first with an empty path to change the lines and then with the
  // site's folder to change files. A change that works on files must do nothing on the first call.
  std::function<void(const fs::path&, std::vector<std::string>&)> change;  // a file, or cfg lines
  int exitCode;
  std::vector<std::string> logTail;  // the last lines of the run log
  std::vector<std::string> outTail;  // the last screen lines
};
// How a failing row is shown.
void PrintTo(const Stop& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds the parameter without a second Test base, which ProgramRun already has.
class StoppedRun : public ProgramRun, public ::testing::WithParamInterface<Stop> {};

TEST_P(StoppedRun, EndWithTheirLinesAndStatus) {
  const Stop& s = GetParam();
  std::vector<std::string> cfg = testing::defaultCfgLines();
  // The order matters: kelvar.cfg is written from these lines, so a change to them after writeSite
  // would not reach the program, and a change to a file before it would be lost.
  s.change(fs::path(), cfg);  // the kelvar.cfg lines first: the site is written with them
  writeSite(dir, cfg);
  s.change(dir, cfg);  // then the site's files
  KelvarResult r = runKelvar(dir);
  EXPECT_EQ(r.exitCode, s.exitCode) << r.err;
  auto lines = log();
  // Without this check a short log would move the iterator below to before the first line.
  ASSERT_GE(lines.size(), s.logTail.size());
  EXPECT_EQ(std::vector<std::string>(lines.end() - s.logTail.size(), lines.end()), s.logTail);
  // An early stop ends without the closing line of the run log, which a whole run writes last.
  EXPECT_FALSE(lines.back().rfind("CLOSE #9", 0) == 0);
  auto out = r.outLines();
  ASSERT_GE(out.size(), s.outTail.size());
  EXPECT_EQ(std::vector<std::string>(out.end() - s.outTail.size(), out.end()), s.outTail);
}

auto removeFile(const std::string& f) {
  // The name is captured by value, because the lambda is kept in the table long after this call
  // has returned.
  return [f](const fs::path& d, std::vector<std::string>&) {
    if (!d.empty()) fs::remove(d / f);
  };
}
auto writeFile(const std::string& f, const std::string& content) {
  return [f, content](const fs::path& d, std::vector<std::string>&) {
    if (!d.empty()) std::ofstream(d / f, std::ios::binary) << content;
  };
}
auto cfgLine(int n, const std::string& value) {
  // n counts from 1, as the lines of kelvar.cfg do. The second call sets the same line again,
  // which has no effect because the file is already written.
  return [n, value](const fs::path&, std::vector<std::string>& cfg) { cfg[n - 1] = value; };
}

INSTANTIATE_TEST_SUITE_P(
    Settings, StoppedRun,
    ::testing::Values(
        Stop{"MissingAccept",
             removeFile("accept.cfg"),
             2,
             {" AcceptFile (valid user list) is missing: accept.cfg This is a fatal flaw, this "
              "program won't run."},
             {"", " AcceptFile (valid user list) is missing: accept.cfg", "", kPrompt}},
        Stop{"MissingKelvarCfg",
             removeFile("kelvar.cfg"),
             2,
             {" ConfigFile (Kelvar configuration file) is missing: kelvar.cfg This is a fatal "
              "flaw, this program won't run."},
             {"", " ConfigFile (Kelvar configuration file) is missing: kelvar.cfg", "", kPrompt}},
        Stop{"ActionWithTrailingBlank",
             cfgLine(5, "delete "),
             1,
             {" Action 'delete ' (save/delete) is not a valid option.",
              " You must fix configuration file problem(s) before this program can run."},
             {" Action 'delete ' is not a valid option."}},
        Stop{"InvalidUnknown",
             cfgLine(7, "sometimes"),
             1,
             {" Unknown 'sometimes' (accept/reject) is not a valid option.",
              " You must fix configuration file problem(s) before this program can run."},
             {" Action = Delete spam.", " Unknown 'sometimes' is not a valid option."}},
        Stop{"NoDriveLetter",
             cfgLine(1, "uucp\\spool"),
             1,
             {" 'uucp\\spool' is an invalid path name.", " ",
              " uucp\\spool is an invalid file name (including path)."},
             {" ", " uucp\\spool is an invalid file name (including path).", " "}},
        Stop{"MissingDirectory",
             cfgLine(2, "c:\\nowork"),
             2,
             {" Valid path: c:\\spool incoming mail path",
              "TestAction6: no bounce messages will be created for spam.",
              "TestAction7: no bounce messages will be generated.",
              " Missing/invalid path: c:\\nowork"},
             {" Missing/invalid path: c:\\nowork", kPrompt}},
        Stop{"DuplicatePaths",
             cfgLine(4, "C:\\Save"),
             1,
             {" Valid path: c:\\spool incoming mail path",
              "TestAction6: no bounce messages will be created for spam.",
              "TestAction7: no bounce messages will be generated.",
              " Valid path: c:\\work path to use for temporary/work files",
              " Valid path: c:\\save path to use to save spam messages",
              " Valid path: c:\\save path to use to unknown/problem messages", " 'c:\\spool'",
              " 'c:\\work'", " 'c:\\save'", " 'c:\\save'",
              " Each path must be different, or this program won't work.", " "},
             {" Each path must be different, or this program won't work.", " ", " "}},
        Stop{"EmptyFirstLineOfReject",
             writeFile("reject.cfg", "\r\nx@y.org\r\n"),
             2,
             {" The 'reject.cfg' must have at least 1 name in.",
              " Put an e-mail address into the 'reject.cfg' and try to run this program again."},
             {"", " The 'reject.cfg' must have at least 1 name in.",
              " Put an e-mail address into the 'reject.cfg' and try to run this program again.", "",
              kPrompt}},
        Stop{"DuplicateName",
             writeFile("reject.cfg", "ALICE@example.org\r\n"),
             2,
             {" DuplicateName! 'alice@example.org' matches 'alice@example.org'", "",
              " Remove 'alice@example.org' from  'reject.cfg'", " or ",
              " Remove 'alice@example.org' from  'accept.cfg'"},
             {" DuplicateName! 'alice@example.org' matches 'alice@example.org'", "",
              " Remove 'alice@example.org' from  'reject.cfg'", " or ",
              " Remove 'alice@example.org' from  'accept.cfg'", kPrompt}},
        Stop{"SiteCfgError",
             [](const fs::path& d, std::vector<std::string>&) {
               if (!d.empty())
                 std::ofstream(d / "site.cfg", std::ios::binary)
                     << "drive c = " << d.string() << "\n# colours\nColour = blue\n";
             },
             1,
             {"OPEN #6: analyze.log FOR APPEND AS #6 - record contents of header",
              " site.cfg line 3: unknown key 'colour'"},
             {" site.cfg line 3: unknown key 'colour'"}}),
    [](const ::testing::TestParamInfo<Stop>& i) { return i.param.name; });

TEST_F(ProgramRun, SiteCfgErrorComesBeforeTheTitleScreen) {
  writeSite(dir);
  put("site.cfg", "drive c = " + dir.string() + "\nnode = abc\n");
  KelvarResult r = runKelvar(dir);
  EXPECT_EQ(r.exitCode, 1);
  // The whole screen output is compared, so even one line of the title screen before the error
  // would fail here.
  EXPECT_EQ(r.outLines(),
            (std::vector<std::string>{" site.cfg line 2: node must have at least 5 characters"}));
  auto lines = log();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), " site.cfg line 2: node must have at least 5 characters");
}

TEST_F(ProgramRun, AFolderWhereAFileShouldBe) {
  // site.cfg that cannot be read: the drive map would be missing, so the run stops.
  writeSite(dir);
  fs::remove(dir / "site.cfg");
  fs::create_directory(dir / "site.cfg");
  KelvarResult r = runKelvar(dir);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.outLines(), (std::vector<std::string>{" site.cfg cannot be read."}));
  EXPECT_EQ(log().back(), " site.cfg cannot be read.");

  // kelvar.cfg that is there but cannot be read holds no settings.
  fs::remove_all(dir);
  // The folder starts anew so that the run log of the first half cannot be taken for that of the
  // second.
  fs::create_directory(dir);
  writeSite(dir);
  fs::remove(dir / "kelvar.cfg");
  // A folder in its place differs from a missing kelvar.cfg, which stops with status 2: here the
  // settings count as empty, so the run stops at the empty Action with status 1.
  fs::create_directory(dir / "kelvar.cfg");
  r = runKelvar(dir);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.outLines().back(), " Action '' is not a valid option.");
}

// --- logs that cannot be created ---------------------------------------------

std::string logNameAt(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  // Month, day, hour and minute make eight digits, which with the closing zero fit well within
  // buf. The time is local, as the program's own name for the log has to match it.
  std::strftime(buf, sizeof buf, "%m%d%H%M", &tm);
  return buf;
}

TEST_F(ProgramRun, ARunLogThatCannotBeCreatedExitsThree) {
  writeSite(dir);
  // A waiting job shows, through the snapshot, that a run without a log leaves the mail where it
  // is.
  put("spool/a1.x", "U uucp uunet\r\n");
  // A folder stands where this minute's (or the next minute's) run log goes.
  std::time_t now = std::time(nullptr);
  fs::create_directory(dir / (logNameAt(now) + ".log"));
  // The minute may change between reading the clock here and the program's start, so the next name
  // is blocked too.
  fs::create_directory(dir / (logNameAt(now + 60) + ".log"));
  auto before = snapshot();
  KelvarResult r = runKelvar(dir);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(testing::splitLines(r.err).size(), 1u) << r.err;
  EXPECT_NE(r.err.find("run log"), std::string::npos) << r.err;
  EXPECT_EQ(snapshot(), before);
}

TEST_F(ProgramRun, ACumulativeLogThatCannotBeOpenedExitsThree) {
  for (const std::string f : {"incoming.log", "analyze.log"}) {
    writeSite(dir);
    // remove_all takes either a file or a folder, so it also clears the folder that the pass
    // before put there. Then just one of the two logs is blocked.
    fs::remove_all(dir / "incoming.log");
    fs::remove_all(dir / "analyze.log");
    fs::create_directory(dir / f);
    // The job must still be in the spool afterwards and not in work: the logs are opened before
    // any mail is moved.
    put("spool/a1.x", "U uucp uunet\r\n");
    KelvarResult r = runKelvar(dir);
    EXPECT_EQ(r.exitCode, 3) << f;
    EXPECT_EQ(testing::splitLines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(f), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(dir / "spool" / "a1.x"));
    EXPECT_FALSE(fs::exists(dir / "work" / "a1.x"));
    EXPECT_TRUE(r.out.empty());
  }
}

// --- malformed input ----------------------------------------------------------

struct Malformed {
  std::string name;
  std::string file;
  std::string content;
  int exitCode;
};
// How a failing row is shown.
void PrintTo(const Malformed& c, std::ostream* os) { *os << c.name; }

class MalformedFileRun : public ProgramRun, public ::testing::WithParamInterface<Malformed> {};

// Joins the default settings with the given line end after each line, the last one included, so
// rows can differ in line ends alone.
std::string defaultCfgWith(const std::string& end) {
  std::string s;
  for (const auto& l : testing::defaultCfgLines()) s += l + end;
  return s;
}

// Only the exit status is compared, since the point is that the program ends in an orderly way
// whatever the file holds.
TEST_P(MalformedFileRun, NeverCrashes) {
  writeSite(dir);
  std::string content = GetParam().content;
  // The table is built before the folder exists, so @DIR@ stands for it until here. Without the
  // real path drive c would not lead to the site.
  if (GetParam().file == "site.cfg" && content.find("@DIR@") != std::string::npos)
    content.replace(content.find("@DIR@"), 5, dir.string());
  put(GetParam().file, content);
  KelvarResult r = runKelvar(dir);
  EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.err;
}

// Holds each byte value from 0 to 255 twice, 512 bytes in all, so zero bytes, \r and \n turn up in
// the middle of other data.
std::string binary() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s + s;
}

// CfgNul gives its length, 8 + 1 + 2 = 11, because a string built from the literal alone would end
// at the zero byte. The huge lines are 5 << 20 characters, 5 MiB; in CfgHugeLine that line comes
// first and pushes each setting down by one, hence status 1. CfgMoreLines passes because lines
// after the settings are ignored, and CfgNumbersWithText because 5 people and 3x are accepted as
// numbers.
INSTANTIATE_TEST_SUITE_P(
    Files, MalformedFileRun,
    ::testing::Values(
        Malformed{"CfgCrOnly", "kelvar.cfg", defaultCfgWith("\r"), 0},
        Malformed{"CfgLfOnly", "kelvar.cfg", defaultCfgWith("\n"), 0},
        Malformed{"CfgMoreLines", "kelvar.cfg", defaultCfgWith("\r\n") + "extra\r\nmore\r\n", 0},
        Malformed{"CfgFewerLines", "kelvar.cfg", "c:\\spool\r\nc:\\work\r\n", 1},
        Malformed{"CfgEmpty", "kelvar.cfg", "", 1},
        Malformed{"CfgBinary", "kelvar.cfg", binary(), 1},
        Malformed{"CfgNul", "kelvar.cfg", std::string("c:\\spool\0\r\n", 11), 1},
        Malformed{"CfgHugeLine", "kelvar.cfg",
                  std::string(5 << 20, 'a') + "\r\n" + defaultCfgWith("\r\n"), 1},
        Malformed{
            "CfgNumbersWithText", "kelvar.cfg",
            "c:\\spool\r\nc:\\work\r\nc:\\save\r\nc:\\unknown\r\ndelete\r\n5 people\r\naccept\r\n"
            "uunet\r\nno\r\ncompare\r\nno\r\nnone\r\nnone\r\n3x\r\n",
            0},
        Malformed{"SiteBinary", "site.cfg", binary(), 1},
        Malformed{"SiteHugeLine", "site.cfg",
                  "drive c = @DIR@\n" + std::string(5 << 20, '#') + "\n", 0},
        Malformed{"SiteHugeValue", "site.cfg",
                  "drive c = @DIR@\nhost = " + std::string(5 << 20, 'h') + "\n", 0},
        Malformed{"SiteCrOnly", "site.cfg", "drive c = @DIR@\rbounce-delay = 0\r", 0},
        Malformed{"AcceptBinary", "accept.cfg", "ok@x.org\r\n" + binary(), 0},
        Malformed{"RejectHugeLine", "reject.cfg", std::string(5 << 20, 'r') + "\r\n", 0},
        Malformed{"BodyBinary", "body.cfg", binary(), 0},
        Malformed{"ListservOnlyCr", "listserv.cfg", "\r\r\r", 0}),
    [](const ::testing::TestParamInfo<Malformed>& i) { return i.param.name; });

}  // namespace
}  // namespace kelvar
