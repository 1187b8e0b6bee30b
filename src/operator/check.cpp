// NAME
//   check.cpp - kelvar --check: the start-up checks, and what the settings mean
// SUMMARY
//   The checks a run makes at start-up run on a scratch copy of the site's
//   configuration (so that no run log, spam.cfg or probe file appears in the
//   site and the fatal prompt never waits); what they find, every setting
//   with its meaning, every DOS path with the host directory it resolves to,
//   the list sizes and the site table are printed.  Then the warnings for
//   settings that are valid but lose mail or bother others.
//   Exit 0 clean, 1 warnings, 2 an error that would stop a run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "config/kelvar_cfg.h"
#include "operator/operator.h"
#include "operator/site_view.h"
#include "text/text.h"

namespace kelvar {

namespace {

// One row of the report's key to kelvar.cfg: the setting's name and what it means to the operator.
struct Line {
  const char* name;
  const char* meaning;
};

// The index is the line number in kelvar.cfg, counted from 1, which is why row 0 is blank.
// checkCommand uses it for the settings table and, through DirectoryView::line, to name the
// directories, so a row inserted or moved here puts wrong names on both.
constexpr Line kLines[15] = {
    {"", ""},
    {"OrgPath", "incoming mail spool"},
    {"WorkPath", "work copies during a run"},
    {"SavePath", "where spam is saved (Action save)"},
    {"UnknownPath", "where questionable mail is set aside (Unknown reject)"},
    {"Action", "spam is saved (save) or deleted (delete)"},
    {"Dupe", "more recipients than this make a message spam (0: 2)"},
    {"Unknown", "questionable mail is set aside (reject) or delivered (accept)"},
    {"ISP", "the UUCP layout of the X. files"},
    {"FixMissingTests", "unpaired X./D. files are repaired first (fix)"},
    {"Compare", "the header compare tests run (compare)"},
    {"Paranoid", "diagnostic lines in the run log (yes, paranoid)"},
    {"Bounce", "bounce messages to senders of spam (silly, serious, none)"},
    {"Multi", "bounce to the main return address (single) or every one (multi)"},
    {"ProblemLimits", "problems that make a message spam (0: 3)"},
};

// Used both for the entry counts in the report and for the byte checks, so a list added here gets
// both; the order is the order of printing.
const char* const kListFiles[] = {"accept.cfg", "reject.cfg", "listserv.cfg",
                                  "spam.cfg",   "body.cfg",   "subject.cfg"};

// Filled by the checks while the report is being printed, and printed together at its end. One
// entry in errors outranks whatever is in warnings when the exit status is chosen.
struct Findings {
  std::vector<std::string> warnings, errors, notes;  // notes change no exit status
};

// Binary mode keeps byte-order marks, carriage returns and NUL bytes as they are, which
// checkListBytes depends on. A file that cannot be opened gives an empty string, the same as an
// empty file.
std::string readAll(const std::string& host) {
  std::ifstream in(host, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Entries as a run sees them: the list ends at its first line shorter than
// two characters.
struct ListCount {
  bool found = false;
  // endsAt is the number, from 1, of the first short line, and 0 while there is none; lines goes
  // on counting past it.
  std::size_t entries = 0, lines = 0, endsAt = 0;
};

ListCount countList(const Dos& dos, const std::string& name) {
  ListCount c;
  std::unique_ptr<LineReader> in = dos.openRead(name);
  if (!in) return c;
  c.found = true;
  std::string line;
  while (in->next(line)) {
    ++c.lines;
    // The end must be noted before the entry is counted: the short line then fails the next test
    // and is not an entry itself.
    if (c.endsAt == 0 && line.size() < 2) c.endsAt = c.lines;
    if (c.endsAt == 0) ++c.entries;
  }
  return c;
}

// Puts one blank between the items; an empty vector gives an empty string.
std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : " ") + s;
  return out;
}

// The keys site.cfg gives, as "mismatch 3", "mismatch 3 list", "host".
std::set<std::string> keysGiven(const Dos& dos) {
  // A set, so a key given twice counts once. A missing site.cfg leaves it empty, and printSite
  // then marks each default as built in.
  std::set<std::string> keys;
  std::unique_ptr<LineReader> in = dos.openRead("site.cfg");
  std::string line;
  while (in && in->next(line)) {
    const std::string_view t = trimBlanks(line);
    const std::size_t eq = t.find('=');
    // Blank lines, comments and lines without an equals sign give no key. The test for empty comes
    // first because front() must not be called on an empty view.
    if (t.empty() || t.front() == '#' || eq == std::string_view::npos) continue;
    std::vector<std::string> w;
    // Only the text before the equals sign is lower-cased and split at white space, so spelling
    // and spacing do not matter: "Mismatch  03 = ..." becomes the key "mismatch 3".
    std::stringstream ss(lower(std::string(t.substr(0, eq))));
    for (std::string x; ss >> x;) w.push_back(x);
    // The number is rewritten without leading zeros to match the keys printSite builds with
    // std::to_string. Requiring one to three digits first means std::stoi can neither fail to
    // convert nor overflow.
    if (w.size() >= 2 && w[0] == "mismatch" && !w[1].empty() && w[1].size() <= 3 &&
        std::all_of(w[1].begin(), w[1].end(), [](char c) { return c >= '0' && c <= '9'; }))
      w[1] = std::to_string(std::stoi(w[1]));
    std::string key;
    for (const std::string& x : w) key += (key.empty() ? "" : " ") + x;
    keys.insert(key);
  }
  return keys;
}

// Prints one row for each setting by comparing the loaded values with a fresh set of defaults. A
// new setting needs a row here, under the same key that site.cfg uses, or its mark will be wrong.
void printSite(const SiteConfig& s, const SiteView& view) {
  const SiteConfig d = defaultSiteConfig();
  // The file is read again for its keys because equal values alone cannot tell a setting left out
  // from one given with the default value.
  const std::set<std::string> given = keysGiven(Dos({}, "."));
  // Marked where the value is the built-in one: left out of site.cfg, or
  // given there with that same value.
  auto row = [&](const std::string& key, const std::string& value, bool builtIn) {
    // A value that differs from the default gets no mark, since it can only have come from
    // somewhere other than the defaults.
    const char* mark = !builtIn              ? ""
                       : given.count(key) ? "  (site.cfg, the same as built in)"
                                          : "  (built-in)";
    std::printf("  %-20s %s%s\n", key.c_str(), value.c_str(), mark);
  };
  if (s.drives.empty()) row("drive c", "/  (no drive line: c: is the host root)", true);
  for (const auto& [l, dir] : s.drives) {
    std::string shown = dir;
    // A drive directory without a leading slash depends on where the command is started, so the
    // base directory is shown beside it.
    if (!dir.empty() && dir[0] != '/') shown += "  (relative to " + view.cwd + ")";
    row(std::string("drive ") + l, shown, false);
  }
  row("host", s.host, s.host == d.host);
  row("node", s.node, s.node == d.node);
  row("provider", s.provider[0] + " " + s.provider[1], s.provider == d.provider);
  row("complaint", s.complaint, s.complaint == d.complaint);
  row("gateway", joined(s.gateway), s.gateway == d.gateway);
  row("forwarder", s.forwarder, s.forwarder == d.forwarder);
  row("msgid-domain", joined(s.msgidDomains), s.msgidDomains == d.msgidDomains);
  row("auction-domain", s.auctionDomain, s.auctionDomain == d.auctionDomain);
  // The rules are numbered from 1 as in site.cfg; element 0 of the array is not shown.
  for (int n = 1; n <= kProviderRows; ++n) {
    const ProviderRule& r = s.mismatch[n];
    const ProviderRule& dr = d.mismatch[n];
    // A rule counts as built in only when its three parts all equal the default; one changed part
    // removes the mark from the whole row.
    row("mismatch " + std::to_string(n), r.trigger + " " + r.seek4 + " " + r.look4,
        r.trigger == dr.trigger && r.seek4 == dr.seek4 && r.look4 == dr.look4);
  }
  row("mismatch 3 list", s.mismatch3ListHost + " " + s.mismatch3ListSeek4,
      s.mismatch3ListHost == d.mismatch3ListHost && s.mismatch3ListSeek4 == d.mismatch3ListSeek4);
  row("spam-placeholder", s.spamPlaceholder, s.spamPlaceholder == d.spamPlaceholder);
  row("x-placeholder", s.xPlaceholder, s.xPlaceholder == d.xPlaceholder);
  row("bounce-delay", std::string(trimBlanks(num(s.bounceDelay))), s.bounceDelay == d.bounceDelay);
  row("settle-seconds", std::string(trimBlanks(num(s.settleSeconds))),
      s.settleSeconds == d.settleSeconds);
  auto yn = [](bool b) { return std::string(b ? "yes" : "no"); };
  row("learn-list-headers", yn(s.learnListHeaders), s.learnListHeaders == d.learnListHeaders);
  row("learn-from-list-mail", yn(s.learnFromListMail), s.learnFromListMail == d.learnFromListMail);
  row("learn-known-senders", yn(s.learnKnownSenders), s.learnKnownSenders == d.learnKnownSenders);
  row("syslog", yn(s.syslog), s.syslog == d.syslog);
  row("sync-saves", yn(s.syncSaves), s.syncSaves == d.syncSaves);
}

// access() judges by the real user, not the effective one, and also fails for a path that does not
// exist, so a caller that wants to tell the two apart has to look for the file first.
bool writable(const std::string& host) { return ::access(host.c_str(), W_OK) == 0; }

void checkLogsWritable(const SiteView& view, Findings& f) {
  if (!writable(view.cwd))
    f.errors.push_back("the site directory " + view.cwd +
                       " is not writable: a run cannot create its run log (exit 3)");
  for (const char* log : {"incoming.log", "analyze.log", "verdict.log", "learned.log"}) {
    const std::optional<std::string> host = view.dos->resolve(log);
    struct stat st {};
    // A log that does not exist yet is no finding. Without this test writable() would fail for it
    // and report an error.
    if (!host || ::stat(host->c_str(), &st) != 0) continue;
    if (!writable(*host))
      f.errors.push_back(std::string(log) + " (" + *host + ") is not writable" +
                         (std::string(log) == "incoming.log" || std::string(log) == "analyze.log"
                              ? ": a run stops with exit 3"
                              : ""));
  }
}

// Looks at the raw bytes of each list, since these marks and NULs are hard to see in an editor yet
// spoil the match of an entry.
void checkListBytes(const SiteView& view, Findings& f) {
  for (const char* name : kListFiles) {
    const std::optional<std::string> host = view.dos->resolve(name);
    if (!host) continue;
    struct stat st {};
    // Only regular files are read; opening a pipe or a device under one of these names could block
    // the check.
    if (::stat(host->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const std::string bytes = readAll(*host);
    if (bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE") ||
        bytes.starts_with("\xFE\xFF"))
      f.warnings.push_back(std::string(name) +
                           " begins with a byte-order mark: its first entry never matches");
    const std::size_t nul = bytes.find('\0');
    if (nul != std::string::npos) {
      std::size_t line = 1;
      for (std::size_t i = 0; i < nul; ++i) line += bytes[i] == '\n';
      f.warnings.push_back(std::string(name) + " holds NUL bytes (first on line " +
                           std::to_string(line) + "): the entries holding them never match");
    }
  }
}

// A spool entry a run never takes as a job half: not a regular NAME.X or
// NAME.D with an 8.3 name.
bool isJobFileName(const std::string& name) {
  if (!Dos::isDosName(name)) return false;
  const std::size_t dot = name.find('.');
  // Exactly one character may follow the first dot: "AB.X" has its dot at 2 and size 4, so it
  // passes, while "A.XQT" has its dot at 1 and size 5 and is refused.
  if (dot == std::string::npos || dot + 2 != name.size()) return false;
  const char e = lowerChar(name[dot + 1]);
  return e == 'x' || e == 'd';
}

// The files of an outgoing message (a bounce or the complaint forward) the
// runs write into the spool for the transport: NNNNNw.cmd, .xqt and .dat.
bool isOutgoingFileName(const std::string& name) {
  // Six characters are the five of "w.cmd" and its like plus at least one of stem.
  if (!Dos::isDosName(name) || name.size() < 6) return false;
  const std::string l = lower(name);
  return l.ends_with("w.cmd") || l.ends_with("w.xqt") || l.ends_with("w.dat");
}

void checkSpool(const SiteView& view, Findings& f) {
  const DirectoryView* org = view.dir(1);
  // Without a host directory there is nothing to list; checkCommand has reported the unresolved
  // path by then.
  if (!org || !org->host) return;
  std::vector<std::string> strangers;
  std::size_t outgoing = 0;
  std::error_code ec;
  // With the error code passed in, a directory that cannot be opened gives an empty loop instead
  // of an exception.
  for (const auto& e : std::filesystem::directory_iterator(*org->host, ec)) {
    const std::string name = e.path().filename().string();
    // Outgoing files are sorted out first, because isJobFileName refuses their three-letter
    // extensions and they would be listed as strangers.
    if (isOutgoingFileName(name))
      ++outgoing;
    else if (!isJobFileName(name))
      strangers.push_back(name);
  }
  // A note and not a warning: waiting messages are ordinary, and the exit status must not change
  // because of them.
  if (outgoing > 0)
    f.notes.push_back(std::to_string(outgoing) +
                      " file(s) of outgoing messages (NNNNNw.cmd, .xqt, .dat: bounces and "
                      "complaint forwards) wait in the spool for the next exchange");
  // The order of a directory listing is unspecified; sorting makes the same five names appear on
  // each call.
  std::sort(strangers.begin(), strangers.end());
  if (!strangers.empty()) {
    std::string shown;
    for (std::size_t i = 0; i < strangers.size() && i < 5; ++i)
      shown += (i ? ", " : "") + strangers[i];
    // With seven strangers, five names are shown and the text ends in ", and 2 more".
    if (strangers.size() > 5) shown += ", and " + std::to_string(strangers.size() - 5) + " more";
    f.warnings.push_back(std::to_string(strangers.size()) + " file(s) in the spool " + *org->host +
                         " are not jobs (not an 8.3 NAME.X or NAME.D): " + shown +
                         "; a run leaves them alone and never screens them");
  }
  const ListCount listserv = countList(*view.dos, "listserv.cfg");
  // True also for a missing listserv.cfg and for one whose first line is already too short, since
  // both leave no entry for a run to use.
  if (listserv.entries == 0) {
    std::size_t listMail = 0;
    // A job without a D. file is passed over, as there is no header to read. Either sign of list
    // mail is enough, and a job showing both is counted once.
    for (const JobFiles& j : jobsIn(*view.dos, view.cfg(1)))
      if (!j.d.empty() &&
          (hasListHeaders(readHeader(j.d)) || !listSenderKind(envelopeSender(j)).empty()))
        ++listMail;
    if (listMail > 0)
      f.warnings.push_back("listserv.cfg is empty while " + std::to_string(listMail) +
                           " job(s) in the spool are list mail (list headers or a list's own "
                           "sender): it fails the compare tests "
                           "and is judged spam; see kelvar --suggest-listserv");
  }
}

void checkSettings(const SiteView& view, Findings& f) {
  // Only values below 0 are warned about; 0 stands for the default and is shown as such in the
  // settings table.
  const double dupe = cfgNumber(view.cfg(6)), limit = cfgNumber(view.cfg(14));
  if (limit < 0)
    f.warnings.push_back("ProblemLimits (kelvar.cfg line 14) is " +
                         std::string(trimBlanks(num(limit))) +
                         ", below 0: every job becomes spam (0 means the default, 3)");
  if (dupe < 0)
    f.warnings.push_back("Dupe (kelvar.cfg line 6) is " + std::string(trimBlanks(num(dupe))) +
                         ", below 0: every job becomes spam (0 means the default, 2)");
  const std::string& bounce = view.cfg(12);
  const std::string& multi = view.cfg(13);
  // Both settings have to ask for bounces: either one being none, or a word that is not
  // recognised, counts as off and makes the two address warnings below pointless.
  const bool bouncing = bounceStyleOf(bounce).value_or(BounceStyle::None) != BounceStyle::None &&
                        bounceToOf(multi).value_or(BounceTo::None) != BounceTo::None;
  if (bouncing) {
    const SiteConfig d = defaultSiteConfig();
    // This test and the one for the provider are independent, so a site with neither line in
    // site.cfg gets both warnings.
    if (view.site.complaint == d.complaint)
      f.warnings.push_back(
          "bounce messages are on (Bounce " + bounce +
          ") while the complaint address is the built-in " + d.complaint +
          ": every spam job copies a real outside address; set complaint in site.cfg");
    if (view.site.provider == d.provider)
      f.warnings.push_back("bounce messages are on (Bounce " + bounce +
                           ") while the provider addresses are the built-in ones (" +
                           d.provider[0] + ", " + d.provider[1] +
                           "): the real provider's mailboxes are not spared; name them with "
                           "provider lines in site.cfg");
  }
}

// The run log lines that tell why the scratch run stopped.
std::vector<std::string> stopLines(const Scratch& scratch, const ScratchRun& r) {
  std::vector<std::string> all;
  // A run that stopped before it had a run log leaves its reason only on the screen, so those
  // lines are returned instead.
  if (r.logName.empty()) return r.screen;
  std::ifstream in(scratch.cwd() + "/" + r.logName, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // The log may have DOS line ends; a carriage return left in place would spoil the printed
    // error text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    all.push_back(line);
  }
  std::vector<std::string> out;
  // Takes the last four lines and then drops the blank ones, so fewer may come back. With ten
  // lines it starts at index 6. The size test keeps the unsigned subtraction from wrapping when
  // there are fewer than four.
  for (std::size_t i = all.size() > 4 ? all.size() - 4 : 0; i < all.size(); ++i)
    if (!trimBlanks(all[i]).empty()) out.push_back(all[i]);
  return out;
}

}  // namespace

// Prints the sections in turn while gathering findings, then the findings, then derives the exit
// status from them. An error does not end the report early, except when the lock or the scratch
// copy cannot be had.
int checkCommand() {
  int lockFd = -1;
  // Taken before the site is read and held until the report is done, so that a run holding the
  // directory is not examined halfway through its work.
  if (!lockSiteShared(lockFd)) {
    std::fprintf(stderr, "kelvar: another kelvar is running in this directory\n");
    return kOperatorBusy;
  }
  const SiteView view = viewSite();
  Findings f;
  // The two cases are told apart by whether the file exists. The report goes on, because the
  // lists, logs and site table can still be checked.
  if (!view.cfgFound)
    f.errors.push_back(std::string(view.dos->exists("kelvar.cfg") ? "kelvar.cfg cannot be read"
                                                                  : "no kelvar.cfg") +
                       " in " + view.cwd +
                       ": this is not a site's directory, or its kelvar.cfg is missing");
  std::printf("kelvar --check in %s (nothing is written)\n", view.cwd.c_str());

  // The start-up checks themselves, as a run makes them.
  ScratchRun run;
  {
    // The inner block limits the life of the scratch copy: stopLines reads the run log from its
    // directory and so has to be called before the block ends.
    Scratch scratch(view, /*withJobs=*/false, /*withLogs=*/false);
    if (!scratch.ok()) {
      std::fprintf(stderr, "kelvar: %s\n", scratch.error().c_str());
      return kOperatorErrors;
    }
    run = runOnScratch(scratch, /*configurationOnly=*/true);
    // Any code other than 0 becomes one error carrying the last log lines. Codes 1 and 2 are put
    // into words, others are shown as numbers.
    if (run.code != 0) {
      std::string why;
      for (const std::string& l : stopLines(scratch, run)) why += "\n      " + l;
      f.errors.push_back(
          std::string(run.code == 1 ? "a run would stop at the configuration (exit 1):"
                      : run.code == 2
                          ? "a run would stop at the fatal prompt (exit 2):"
                          : "a run would stop (exit " + std::to_string(run.code) + "):") +
          why);
    }
  }

  std::printf("\nkelvar.cfg%s\n", view.cfgFound ? "" : "  (missing)");
  for (int n = 1; n <= 14; ++n) {
    // kelvar.cfg may have fewer than 14 lines; one that is absent is shown as such, apart from one
    // that is there but empty, which shows as ''.
    const bool has = n <= static_cast<int>(view.cfgLines.size());
    std::string value = has ? "'" + view.cfg(n) + "'" : "(no line)";
    if (n == 6 || n == 14) {
      double v = cfgNumber(view.cfg(n));
      const double inEffect = v == 0 ? (n == 6 ? 2 : 3) : v;
      value += " = " + std::string(trimBlanks(num(inEffect)));
    }
    std::printf("  %2d %-15s %-40s %s\n", n, kLines[n].name, value.c_str(), kLines[n].meaning);
  }

  std::printf("\nDOS paths\n");
  for (const DirectoryView& d : view.dirs) {
    if (d.host)
      std::printf("  %-12s %-16s -> %s\n", kLines[d.line].name, d.dosPath.c_str(), d.host->c_str());
    else
      std::printf("  %-12s %-16s -> %s\n", kLines[d.line].name, d.dosPath.c_str(), d.why.c_str());
    // Without kelvar.cfg the paths fail for that one reason, which is already an error; repeating
    // it for each directory would bury it.
    if (!d.host && view.cfgFound)
      f.errors.push_back(std::string(kLines[d.line].name) + " " + d.dosPath + ": " + d.why);
  }
  // The inner index starts one further on, so each pair is compared once and no directory with
  // itself.
  for (std::size_t i = 0; i < view.dirs.size(); ++i)
    for (std::size_t k = i + 1; k < view.dirs.size(); ++k) {
      const DirectoryView &a = view.dirs[i], &b = view.dirs[k];
      // Compares the resolved host paths, so two different DOS spellings that lead to the same
      // path are caught. Unresolved ones are skipped, as they have no path to compare.
      if (a.host && b.host && *a.host == *b.host)
        f.errors.push_back(std::string(kLines[a.line].name) + " " + a.dosPath + " and " +
                           kLines[b.line].name + " " + b.dosPath + " are one directory, " +
                           *a.host + ": the four directories must differ");
    }

  std::printf("\nLists\n");
  for (const char* name : kListFiles) {
    const ListCount c = countList(*view.dos, name);
    if (!c.found) {
      std::printf("  %-13s missing%s\n", name,
                  std::string(name) == "spam.cfg" ? " (a run creates it)" : "");
      continue;
    }
    std::printf("  %-13s %zu entr%s", name, c.entries, c.entries == 1 ? "y" : "ies");
    // A short line at the very end costs nothing and is not mentioned. With ten lines and the
    // first short one at 4, three entries count and six lines are reported as unread.
    if (c.endsAt != 0 && c.lines > c.endsAt)
      std::printf(
          "  (the list ends at line %zu, a short line; %zu line(s) after it are never read)",
          c.endsAt, c.lines - c.endsAt);
    std::printf("\n");
  }

  std::printf("\nSite table (site.cfg%s)\n",
              view.dos->exists("site.cfg") ? "" : " missing: the built-in values");
  // When site.cfg has an error its message takes the place of the table.
  if (view.siteCfgError) {
    std::printf(" %s\n", view.siteCfgError->c_str());
  } else {
    printSite(view.site, view);
  }

  // These four print nothing themselves; they only add to the findings, and so must come before
  // the loops that print them.
  checkLogsWritable(view, f);
  checkSettings(view, f);
  checkListBytes(view, f);
  checkSpool(view, f);

  std::printf("\n");
  for (const std::string& e : f.errors) std::printf("error: %s\n", e.c_str());
  for (const std::string& w : f.warnings) std::printf("warning: %s\n", w.c_str());
  for (const std::string& n : f.notes) std::printf("note: %s\n", n.c_str());
  // Notes are left out of this test, so a report with notes alone still ends with no problems
  // found and the clean exit status.
  if (f.errors.empty() && f.warnings.empty())
    std::printf("No problems found.\n");
  else
    std::printf("%zu error(s), %zu warning(s).\n", f.errors.size(), f.warnings.size());
  if (lockFd >= 0) ::close(lockFd);
  return !f.errors.empty()     ? kOperatorErrors
         : !f.warnings.empty() ? kOperatorWarnings
                               : kOperatorClean;
}

}  // namespace kelvar
