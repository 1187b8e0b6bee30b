// What the operator's terminal shows of mail text: ESC sequences and other
// control bytes in a message reach the screen lines as ^X, never as bytes
// the terminal obeys; the logs and a screen that is a file keep every byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "robust/robust_site.h"
#include "support/terminal_run.h"
#include "support/test_site.h"

namespace kelvar {
namespace {

namespace fs = std::filesystem;
using robust::readFile;
using robust::xFile;

using testing::runOnTerminal;
using testing::TerminalRun;

std::string withoutClears(std::string s) {
  const std::string clear = "\x1b[H\x1b[2J";  // the program's own clearing of the screen
  for (std::size_t at; (at = s.find(clear)) != std::string::npos;) s.erase(at, clear.size());
  return s;
}

bool anyControl(const std::string& s) {
  for (unsigned char c : s)
    if ((c < 32 && c != '\t' && c != '\n') || c == 127) return true;
  return false;
}

TEST(TerminalScreen, MailTextShowsControlBytesAsCaretLetters) {
  testing::TestSite site;
  testing::writeSite(site.root);
  // A subject of subject.cfg followed by a window title, a screen clear,
  // a colour, a bell and a DEL; the subject is shown on the screen.
  const std::string subject = "make money fast \x1b]0;owned\x07 \x1b[2J\x1b[31m red\x7f\tend";
  site.write("spool/T1.X", xFile("U uucp remote", "writer@remote.example", "alice@example.org", "T1"));
  site.write("spool/T1.D", "From writer@remote.example Tue Dec 22 14:05:09 2026\nFrom: writer@remote.example\n"
                           "To: alice@example.org\nSubject: " + subject + "\n\nBody text\n" +
                           std::string(100, '\r') + "after\n");
  const fs::path copy = site.root.string() + "-file";
  fs::copy(site.root, copy, fs::copy_options::recursive);
  std::string cfg = readFile(copy / "site.cfg");
  cfg.replace(cfg.find(site.root.string()), site.root.string().size(), copy.string());
  std::ofstream(copy / "site.cfg", std::ios::binary) << cfg;

  const TerminalRun t = runOnTerminal(site.root, {}, false);
  if (!t.terminal) GTEST_SKIP() << "no pseudo-terminal here";
  ASSERT_EQ(t.exitCode, 0) << t.screen;
  const std::string shown = withoutClears(t.screen);
  EXPECT_FALSE(anyControl(shown)) << shown;
  EXPECT_NE(shown.find("make money fast ^[]0;owned^G ^[[2j^[[31m red^?\tend"), std::string::npos) << shown;
  // A progress line for each of the lone CRs' lines, and the line after them.
  for (int n : {6, 50, 105, 106})
    EXPECT_NE(shown.find(" line #" + num(n) + "T1.d\n"), std::string::npos) << n << shown;

  // The run log keeps the bytes as they came.
  bool logged = false;
  for (const std::string& l : testing::runLogOf(site.root))
    logged = logged || l.find("make money fast \x1b]0;owned\x07 \x1b[2j\x1b[31m red\x7f\tend") != std::string::npos;
  EXPECT_TRUE(logged);

  // A screen that is a file gets every byte too.
  const testing::KelvarResult f = testing::runKelvar(copy);
  ASSERT_EQ(f.exitCode, 0) << f.err;
  EXPECT_NE(f.out.find("make money fast \x1b]0;owned\x07 \x1b[2j\x1b[31m red\x7f\tend"), std::string::npos);
  EXPECT_EQ(f.out.find("^["), std::string::npos);
  fs::remove_all(copy);
}

}  // namespace
}  // namespace kelvar
