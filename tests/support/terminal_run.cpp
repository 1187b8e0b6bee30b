#include "support/terminal_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace kelvar::testing {

TerminalRun runOnTerminal(const std::filesystem::path& dir, const std::vector<std::string>& args,
                          bool stderrOnTerminal) {
  TerminalRun r;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return r;
  const std::string slave = ::ptsname(master);
  r.terminal = true;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int s = ::open(slave.c_str(), O_RDWR);
    const int in = ::open("/dev/null", O_RDONLY);
    const int err = stderrOnTerminal ? s : ::open((dir / ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (s < 0 || in < 0 || err < 0 || ::chdir(dir.c_str()) != 0) _exit(127);
    termios t{};
    ::tcgetattr(s, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(s, TCSANOW, &t);
    ::dup2(in, STDIN_FILENO);
    ::dup2(s, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::close(master);
    std::vector<char*> argv{const_cast<char*>(KELVAR_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(KELVAR_BINARY, argv.data());
    _exit(127);
  }
  // Read until the last holder of the terminal's other end has closed it.
  char buf[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) break;
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO once the program has ended
    r.screen.append(buf, static_cast<std::size_t>(n));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

}  // namespace kelvar::testing
