// NAME
//   programs.cpp - kelvar-uucp: finding and running kelvar, uux and uuxqt
#include "uucp/programs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kelvar_uucp {

std::string findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
  std::size_t at = 0;
  // The last entry sets `at` to size + 1, which ends the loop: "/bin:/usr/bin" (13 characters)
  // goes 0, 5, 14.
  while (at <= p.size()) {
    std::size_t end = p.find(':', at);
    if (end == std::string::npos) end = p.size();
    const std::string dir = p.substr(at, end - at);
    at = end + 1;
    if (dir.empty() || dir[0] != '/') continue;
    const std::string candidate = dir + "/" + name;
    struct stat st;
    // Folders can carry execute permission too, so access() alone could accept one.
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

int runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& input) {
  // Opened before the fork, so an unreadable input gives 127 without starting a child.
  const int in = open(input.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return 127;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(in);
    return 127;
  }
  if (pid == 0) {
    // The copy on descriptor 0 does not inherit O_CLOEXEC, so it stays open across execv.
    if (dup2(in, 0) < 0) _exit(127);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails; _exit leaves out the exit handlers and buffered output copied
    // from the parent.
    _exit(127);
  }
  close(in);
  int status = 0;
  // A signal caught while waiting gives EINTR, and the wait starts again.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return 127;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Ended by signal 9, the child gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}

}  // namespace kelvar_uucp
