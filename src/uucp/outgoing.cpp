// NAME
//   outgoing.cpp - kelvar-uucp: kelvar's outgoing messages go out with uux
// SUMMARY
//   A message kelvar wrote (STAMPw.cmd, .xqt and .dat in the DOS spool) is
//   queued with uux to the neighbour's rmail, its address checked first; it
//   leaves the DOS spool only once uux took it.
#include "uucp/bridge.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "uucp/programs.h"
#include "uucp/spool_files.h"

namespace kelvar_uucp {

// kelvar's outgoing messages (STAMPw.cmd, .xqt, .dat) go out with uux.
void Bridge::queueOutgoing(const std::string& uux) {
  const auto names = namesByUpper(site_.spool);
  for (const auto& [up, cmdName] : names) {
    if (up.size() != 10 || !up.ends_with("W.CMD")) continue;
    const std::string stamp = up.substr(0, 5);
    bool digits = true;
    for (char c : stamp) digits = digits && c >= '0' && c <= '9';
    auto xqt = names.find(stamp + "W.XQT"), dat = names.find(stamp + "W.DAT");
    if (!digits || xqt == names.end() || dat == names.end()) continue;
    std::string rcpt, requestor;
    {
      const int fd = open((site_.spool + "/" + xqt->second).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      std::string text;
      char buf[4096];
      for (ssize_t n; fd >= 0 && text.size() < 65536 && (n = read(fd, buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
      if (fd >= 0) close(fd);
      std::size_t at = 0;
      while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with("C rmail ")) rcpt = line.substr(8);
        if (line.starts_with("R ")) requestor = line.substr(2);
        at = end + 1;
      }
    }
    if (!safeAddress(rcpt) || !safeNode(site_.isp)) {
      say("outgoing message " + stamp + "w is not queued: " +
          (safeNode(site_.isp) ? "its address is not a plain mail address" : "kelvar.cfg line 8 names no usable neighbour"));
      ++failures;
      continue;
    }
    std::vector<std::string> args;
    if (!config_.empty()) args.insert(args.end(), {"-I", config_});
    args.insert(args.end(), {"-r", "-p"});
    if (safeAddress(requestor)) args.insert(args.end(), {"-a", requestor});
    args.insert(args.end(), {site_.isp + "!rmail", "(" + rcpt + ")"});
    const int status = runProgram(uux, args, site_.spool + "/" + dat->second);
    if (status != 0) {
      say("uux ended with status " + std::to_string(status) + " for outgoing message " + stamp + "w; left in the DOS spool");
      ++failures;
      continue;
    }
    for (const std::string& f : {cmdName, xqt->second, dat->second}) unlink((site_.spool + "/" + f).c_str());
    syncDir(site_.spool);
    ++queued;
  }
}

// What reaches uux's command line: a plain address or node name only.
bool Bridge::safeAddress(const std::string& a) {
  if (a.empty() || a[0] == '-') return false;
  for (unsigned char c : a)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          std::strchr("._-+=@!%", c)))
      return false;
  return true;
}
bool Bridge::safeNode(const std::string& n) {
  if (n.empty() || n[0] == '-' || n.size() > 64) return false;
  for (unsigned char c : n)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '_' || c == '.'))
      return false;
  return true;
}

}  // namespace kelvar_uucp
