// NAME
//   outgoing.cpp - one outgoing UUCP mail job in the spool
#include "notify/outgoing.h"

#include "platform/host_file.h"

#include <array>
#include <cstdio>
#include <memory>

#include "text/text.h"

namespace kelvar {

namespace {

// A stamp repeats every ten hours (only the hour's last digit is in it).
constexpr double kStampCycleSeconds = 10 * 3600.0;
constexpr double kWaitStep = 0.1;

std::string two(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", ((v % 100) + 100) % 100);
  return buf;
}

std::string stampOf(const DateTime& t) { return std::to_string(((t.hour % 10) + 10) % 10) + two(t.minute) + two(t.second); }

}  // namespace

MessageStamps makeStamps(const DateTime& t) {
  static constexpr std::array<const char*, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char year[8];
  std::snprintf(year, sizeof year, "%04d", t.year % 10000);
  MessageStamps s;
  s.BounceStamp = stampOf(t);
  s.MessageStamp = std::string(year) + two(t.month) + two(t.day) + two(t.hour) + two(t.minute) + two(t.second);
  s.BounceDate = two(t.day) + " " + months[((t.month - 1) % 12 + 12) % 12] + " " + year + " " + timeText(t);
  return s;
}

bool safeMailAddress(std::string_view address) {
  if (address.empty() || address.front() == '-') return false;
  for (unsigned char c : address) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-' || c == '+' || c == '=' || c == '@' || c == '!' || c == '%';
    if (!ok) return false;
  }
  return true;
}

std::string readDayName(Run& run) {
  run.dos->day(run.now());
  std::unique_ptr<LineReader> in = run.dos->openRead("day.txt");
  if (!in) {
    run.log(" 'day.txt' is missing.");
    return "unk";
  }
  std::string day;
  in->next(day);
  return day;
}

std::optional<DateTime> freeStampTime(Run& run) {
  const std::string& prefix = run.cfg.OrgPrefix;
  double waited = 0;
  for (;;) {
    const DateTime t = run.now();
    const std::string T = stampOf(t);
    if (!run.dos->exists(prefix + T + "w.cmd") && !run.dos->exists(prefix + T + "w.xqt") &&
        !run.dos->exists(prefix + T + "w.dat"))
      return t;
    // The files belong to a message still waiting for the transport.
    if (waited >= kStampCycleSeconds) return std::nullopt;
    run.clock->sleep(kWaitStep);
    waited += kWaitStep;
    // The transport may have taken them meanwhile: the next look reads
    // what changed in the spool.
    hostfile::noteChange();
  }
}

bool writeOutgoingJob(Run& run, const MessageStamps& stamps, std::string_view address,
                      const std::function<void(LineWriter&)>& writeData,
                      const std::function<void()>& beforeNaming) {
  const std::string& T = stamps.BounceStamp;
  const std::string remote = "D." + run.site.nodePrefix() + T + "W";
  const std::string base = run.cfg.OrgPrefix + T;
  const std::string cmd = base + "w.cmd", xqt = base + "w.xqt", dat = base + "w.dat";
  // The three files are written and converted under names the transport
  // never takes (not 8.3: a leading dot), then named in one step each, the
  // command file last: a crash never leaves a half message for the transport.
  const std::string hidden = run.cfg.OrgPrefix + "." + T;
  const std::string cmdNew = hidden + "w.cmd.new", xqtNew = hidden + "w.xqt.new",
                    datNew = hidden + "w.dat.new";

  auto writeFile = [&](const std::string& path, const std::function<void(LineWriter&)>& body) {
    std::unique_ptr<LineWriter> w = run.dos->openWrite(path, WriteMode::Create);
    if (!w || !w->ok()) return false;
    body(*w);
    return w->close();
  };

  bool whole = writeFile(cmdNew, [&](LineWriter& w) {
    w.line("S " + T + "W.DAT " + remote + " root - " + T + "W.CMD 0666");
    w.line("S " + T + "W.XQT " + remote + " root - " + T + "W.CMD 0666");
  });
  whole = whole && writeFile(xqtNew, [&](LineWriter& w) {
    w.line("U mailer-daemon " + run.site.node);
    w.line("R mailer-daemon");
    w.line("F " + remote);
    w.line("I " + remote);
    w.line("C rmail " + std::string(address));
  });
  whole = whole && writeFile(datNew, writeData);
  if (whole) {
    run.dos->dos2unix(xqtNew);
    run.dos->dos2unix(cmdNew);
    run.dos->dos2unix(datNew);
    if (beforeNaming) beforeNaming();
    whole = run.dos->renameNew(datNew, dat) && run.dos->renameNew(xqtNew, xqt) &&
            run.dos->renameNew(cmdNew, cmd);
    if (!whole) {
      // A message named only in part is no message: take back what was named.
      for (const auto& [tmp, real] : {std::pair{datNew, dat}, {xqtNew, xqt}})
        if (!run.dos->exists(tmp)) run.dos->del(real);
    }
  }
  for (const std::string& f : {cmdNew, xqtNew, datNew}) run.dos->removeNamed(f);
  return whole;
}

}  // namespace kelvar
