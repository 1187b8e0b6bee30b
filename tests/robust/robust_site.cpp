/*
 * Builds spools of made-up UUCP jobs, runs the program under test on them in a child process, and
 * reads back what it left on disk. knownJobs() composes each job from xFile() and message(),
 * writeSpool() puts the jobs into a folder, and runAndKill() or runWithLimit() runs the binary to
 * its end. Afterwards snapshot(), logFiles() and outgoing() collect the bytes for wholeLines() and
 * quotedJobs() to judge. The functions share no state but the files, so the site's folders must
 * exist before runAndKill(), which sets its watches once, ahead of the start.
 */
#include "robust/robust_site.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kelvar::robust {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Snapshot snapshot(const fs::path& dir) {
  Snapshot s;
  std::error_code ec;
  // With `ec` a folder that cannot be opened gives no entries instead of throwing, so a missing
  // folder and an empty one have equal snapshots.
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    s[name] = e.is_directory() ? std::string("<dir>") : readFile(e.path());
  }
  return s;
}

void writeSpool(const fs::path& spoolDir, const std::vector<SpoolJob>& jobs) {
  fs::create_directories(spoolDir);
  for (const SpoolJob& j : jobs) {
    std::ofstream(spoolDir / (j.name + ".X"), std::ios::binary) << j.x;
    // An empty but present D. text still creates an empty file; only nullopt leaves the file out.
    if (j.d) std::ofstream(spoolDir / (j.name + ".D"), std::ios::binary) << *j.d;
  }
}

bool wholeLines(const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      ++i;
      continue;
    }
    if (bytes[i] == '\r' || bytes[i] == '\n') return false;
  }
  // By now every CR and LF is known to be part of a pair, so only an unfinished last line is left
  // to find: "a\r\nb" passes the loop and fails here. An empty file counts as whole.
  return bytes.empty() || (bytes.size() >= 2 && bytes.ends_with("\r\n"));
}

std::vector<fs::path> logFiles(const fs::path& site) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(site)) {
    const std::string n = e.path().filename().string();
    if (e.is_regular_file() && (n.ends_with(".log") || n == "spam.cfg")) out.push_back(e.path());
  }
  return out;
}

std::string unix2dos(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The look back is at the input, not at `out`, so an existing pair stays as it is: "a\r\nb\n"
    // becomes "a\r\nb\r\n".
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

pid_t startKelvar(const fs::path& site) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // _exit, not exit: the forked child must not flush the test's stdio buffers or run its exit
    // handlers.
    if (::chdir(site.c_str()) != 0) _exit(127);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    char* argv[] = {const_cast<char*>(KELVAR_BINARY), nullptr};
    ::execv(KELVAR_BINARY, argv);
    _exit(127);
  }
  return pid;
}

KillResult runAndKill(const fs::path& site, long killAt, const std::string& onlyIn) {
  // Non-blocking, so that the loops that drain the queue end when it is empty instead of waiting
  // for another change.
  int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (in < 0) throw std::runtime_error("inotify_init1 failed");
  const uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE | IN_MODIFY;
  int counted = -1;  // the watch whose changes count; -1: every watch
  for (const char* d : {"", "spool", "work", "save", "unknown"}) {
    const int wd = ::inotify_add_watch(in, (site / d).c_str(), mask);
    // If `onlyIn` matches none of the names, `counted` stays -1 and changes in every folder count.
    if (!onlyIn.empty() && onlyIn == d) counted = wd;
  }
  long seen = 0;

  pid_t pid = startKelvar(site);
  // The run's end is a readable pidfd: wait on both without a timer.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  KillResult r;
  alignas(struct inotify_event) char buf[1 << 16];
  bool done = false;
  while (!done) {
    struct pollfd fds[2] = {{in, POLLIN, 0}, {pidfd, POLLIN, 0}};
    if (::poll(fds, pidfd >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      ssize_t n;
      while ((n = ::read(in, buf, sizeof buf)) > 0) {
        for (char* p = buf; p < buf + n;) {
          auto* ev = reinterpret_cast<struct inotify_event*>(p);
          // Events vary in length: a fixed header, then `len` bytes of padded name.
          p += sizeof(struct inotify_event) + ev->len;
          ++r.events;
          // With killAt 3 and onlyIn "save", changes in the spool raise `events` alone, and the
          // third change in save triggers the kill.
          if (counted < 0 || ev->wd == counted) ++seen;
          // The rest of the buffer is still walked after the kill; `killed` keeps the signal from
          // being sent twice.
          if (killAt > 0 && !r.killed && seen >= killAt) {
            ::kill(pid, SIGKILL);
            r.killed = true;
          }
        }
      }
    }
    if (pidfd >= 0 && (fds[1].revents & POLLIN)) done = true;
    if (pidfd < 0 && ::waitpid(pid, nullptr, WNOHANG) == pid) break;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (pidfd >= 0) ::close(pidfd);
  // What the last moments changed still counts toward the run's total.
  ssize_t n;
  while ((n = ::read(in, buf, sizeof buf)) > 0)
    for (char* p = buf; p < buf + n;) {
      // These go into `events` but not `seen`, since the process is gone and no kill can follow.
      auto* ev = reinterpret_cast<struct inotify_event*>(p);
      p += sizeof(struct inotify_event) + ev->len;
      ++r.events;
    }
  ::close(in);
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  // Killed only when the kill landed: the run may have ended just before.
  r.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  // The shell's convention: an abort (signal 6) gives 134. After our own kill exitCode stays -1.
  if (WIFSIGNALED(status) && !r.killed) r.exitCode = 128 + WTERMSIG(status);
  return r;
}

LimitedRun runWithFileSizeLimit(const fs::path& site, long fileSizeLimit) {
  return runWithLimit(site, RLIMIT_FSIZE, fileSizeLimit);
}

LimitedRun runWithLimit(const fs::path& site, int resource, long limit) {
  // The process id keeps test processes that run side by side apart; within one process each call
  // removes the file before it returns.
  const fs::path err = fs::temp_directory_path() / ("kelvar-limited-" + std::to_string(::getpid()));
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(site.c_str()) != 0) _exit(127);
    int null = ::open("/dev/null", O_RDWR);
    // A file rather than a pipe lets the parent simply wait, with nothing to drain. It is opened
    // before the limit is set, but a file size limit holds for what the program writes to it too.
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(e, 2);
    struct rlimit lim {};
    // Lowering the hard limit as well keeps an unprivileged program from raising its own limit
    // again. Set in the child, it leaves the test process alone.
    lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(limit);
    // 126 tells a refused limit from a failed chdir or exec, which give 127.
    if (::setrlimit(static_cast<__rlimit_resource_t>(resource), &lim) != 0) _exit(126);
    char* argv[] = {const_cast<char*>(KELVAR_BINARY), nullptr};
    ::execv(KELVAR_BINARY, argv);
    _exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  LimitedRun r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.err = readFile(err);
  fs::remove(err);
  return r;
}

}  // namespace kelvar::robust

namespace kelvar::robust {

std::string message(const std::string& sender, const std::string& to, const std::string& subject,
                    const std::string& body, int i) {
  const std::string n = std::to_string(i);
  return "From " + sender + " Tue Dec 22 14:05:09 2026\n"
         "Received: from relay" + n + ".remote.example by mail.fernhill.example; Tue, 22 Dec 2026\n"
         "From: " + sender + "\n"
         "To: " + to + "\n"
         "Subject: " + subject + "\n"
         "Message-ID: <" + n + "." + sender.substr(0, sender.find('@')) + "@remote.example>\n"
         "\n" + body;
}

std::string xFile(const std::string& uline, const std::string& sender, const std::string& rcpt,
                  const std::string& name) {
  return uline + "\nF D." + name + "\nI D." + name + "\nR " + sender + "\nC rmail " + rcpt + "\n";
}

const char* kindName(Kind k) {
  switch (k) {
    case Kind::Clean: return "clean";
    case Kind::KnownSpammer: return "known spammer";
    case Kind::Rejected: return "rejected recipient";
    case Kind::TooMany: return "too many recipients";
    case Kind::UnknownRecipient: return "unknown recipient";
    case Kind::ListMail: return "list mail";
    case Kind::News: return "news";
    case Kind::NoDFile: return "no D. file";
  }
  return "?";
}

std::vector<KnownJob> knownJobs(int count) {
  std::vector<KnownJob> jobs;
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "K%05d", i);
    // Relies on Kind having eight values numbered from 0: job 11 gets 3, TooMany. A new kind needs
    // a new divisor here.
    const Kind kind = static_cast<Kind>(i % 8);
    // Spam senders are spam-only addresses, so whatever a killed run learned
    // into spam.cfg never touches a job that is not spam.
    std::string sender = "writer" + std::to_string(i) + "@remote.example";
    std::string rcpt = "alice@example.org", uline = "U uucp remote";
    std::string subject = "note number " + std::to_string(i);
    switch (kind) {
      case Kind::KnownSpammer: sender = "known@spammer.example"; subject = "offer " + std::to_string(i); break;
      case Kind::Rejected: sender = "bulk" + std::to_string(i) + "@bulk.example"; rcpt = "gone@example.org"; break;
      case Kind::TooMany:
        sender = "bulk" + std::to_string(i) + "@bulk.example";
        rcpt = "alice@example.org bob@example.org dave@example.org";
        break;
      case Kind::UnknownRecipient: rcpt = "carol" + std::to_string(i) + "@example.org"; break;
      case Kind::ListMail: sender = "owner-list@lists.example.net"; break;
      case Kind::News: uline = "U news remote"; break;
      // Clean and NoDFile share the default envelope; they differ only in the D. file below.
      default: break;
    }
    KnownJob k;
    k.kind = kind;
    k.job.name = name;
    k.job.x = xFile(uline, sender, rcpt, name);
    // The To line names just the first recipient, while the X. file's command line carries them
    // all.
    if (kind != Kind::NoDFile)
      k.job.d = message(sender, rcpt.substr(0, rcpt.find(' ')), subject,
                        "Some words for message " + std::to_string(i) + ".\n", i);
    jobs.push_back(std::move(k));
  }
  return jobs;
}

}  // namespace kelvar::robust

namespace kelvar::robust {

std::vector<std::string> withMode(std::vector<std::string> cfg, const Mode& mode) {
  // Index n holds line n + 1 of the file, so `cfg` must have at least 13 entries. It is taken by
  // value, and the caller's lines stay unchanged.
  cfg[8] = mode.fix ? "fix" : "nofix";
  cfg[11] = mode.bounce;
  cfg[12] = mode.multi;
  return cfg;
}

bool isOutgoingName(const std::string& shown) {
  std::string name = shown;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The length is tested first, which makes the fixed indexes valid: five digits, "w.", and three
  // letters.
  if (name.size() != 10 || name[5] != 'w' || name[6] != '.') return false;
  for (int i = 0; i < 5; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  const std::string ext = name.substr(7);
  return ext == "cmd" || ext == "xqt" || ext == "dat";
}

std::string Outgoing::address() const {
  const std::size_t at = xqt.find("\nC rmail ");
  if (at == std::string::npos) return "";
  // 9 is the length of "\nC rmail "; its leading LF ties the match to the start of a line. Without
  // a closing LF, substr takes the rest of the text.
  const std::size_t from = at + 9;
  return xqt.substr(from, xqt.find('\n', from) - from);
}

std::map<std::string, Outgoing> outgoing(const fs::path& spoolDir) {
  std::map<std::string, Outgoing> out;
  for (const auto& [name, bytes] : snapshot(spoolDir)) {
    if (!isOutgoingName(name)) continue;
    Outgoing& o = out[name.substr(0, 5)];
    const std::string ext = name.substr(7);
    (ext == "cmd" ? o.cmd : ext == "xqt" ? o.xqt : o.dat) = bytes;
  }
  return out;
}

std::vector<std::string> quotedJobs(const Outgoing& o, const std::map<std::string, std::string>& dFiles) {
  // The data file ends with the message's lines, LF after each.
  auto asQuoted = [](const std::string& d) {
    // The leading LF makes a match begin at a line start. "Hi\r\nBob" becomes "\nHi\nBob\n", so
    // data ending in "Oh Hi\nBob\n" does not match.
    std::string q = "\n";
    for (std::size_t i = 0; i < d.size(); ++i) {
      if (d[i] == '\r') {
        q += '\n';
        if (i + 1 < d.size() && d[i + 1] == '\n') ++i;
      } else {
        q += d[i];
      }
    }
    if (!q.ends_with('\n')) q += '\n';
    return q;
  };
  std::vector<std::string> jobs;
  // An empty D. file would turn into a lone LF and match almost any data file, so it is passed
  // over. Several names can come back when messages are equal or one is the tail of another.
  for (const auto& [name, d] : dFiles)
    if (!d.empty() && o.dat.ends_with(asQuoted(d))) jobs.push_back(name);
  return jobs;
}

}  // namespace kelvar::robust
