// NAME
//   site_cfg.cpp - reading the site table, site.cfg
// SUMMARY
//   One table names every key: how its name is written, what its value must
//   be, and which site value it sets.  A new key is one row of kKeys.  One
//   pass over the lines; each key is checked as it comes.  The checks that
//   need the whole file (two provider addresses, the two placeholders
//   differing) run at the end and name the line that settled the value.
#include "config/site_cfg.h"

#include <cstdint>
#include <map>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "text/text.h"

namespace kelvar {

namespace {

constexpr long long kMaxBounceDelay = 3600;
constexpr long long kMaxSettleSeconds = 3600;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isBlank(s[i])) ++i;
    std::size_t start = i;
    while (i < s.size() && !isBlank(s[i])) ++i;
    if (i > start) out.emplace_back(s.substr(start, i - start));
  }
  return out;
}

// Text that reaches a remote rmail command line or a mail header may hold
// nothing a command interpreter would read as more than a name.
bool addressCharactersOnly(std::string_view s) {
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) {
      switch (c) {
        case '.':
        case '_':
        case '-':
        case '+':
        case '=':
        case '@':
        case '!':
        case '%':
          ok = true;
          break;
        default:
          break;
      }
    }
    if (!ok) return false;
  }
  return true;
}

bool hasBlank(std::string_view s) {
  for (char c : s)
    if (isBlank(c)) return true;
  return false;
}

// A key as the error lines show it: an absurdly long one is cut.
std::string shown(const std::string& key) {
  return key.size() <= 40 ? key : key.substr(0, 40) + "...";
}

// 1 to 12 from a row number written in digits; 0 otherwise.
int rowNumber(std::string_view s) {
  if (s.empty() || s.size() > 3) return 0;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= kProviderRows ? n : 0;
}

// Whole seconds from 0 to `max`, written in digits only; nothing otherwise.
std::optional<long long> wholeSeconds(std::string_view s, long long max) {
  long long secs = 0;
  for (char c : s) {
    if (c < '0' || c > '9' || secs > max) return std::nullopt;
    secs = secs * 10 + (c - '0');
  }
  if (secs > max) return std::nullopt;
  return secs;
}

constexpr const char* kAddressSet = "may hold only letters, digits and . _ - + = @ ! %";

// ---- the checks of a value (or of one entry of a list): what is wrong, or ""

using Check = std::string (*)(const std::string& key, const std::string& value);

std::string anyText(const std::string&, const std::string&) { return ""; }

std::string addressCharacters(const std::string& key, const std::string& value) {
  return addressCharactersOnly(value) ? "" : key + " " + kAddressSet;
}

std::string nodeName(const std::string& key, const std::string& value) {
  if (std::string e = addressCharacters(key, value); !e.empty()) return e;
  return value.size() < 5 ? "node must have at least 5 characters" : "";
}

std::string forwarderSuffix(const std::string&, const std::string& value) {
  return value.size() < 2 || value[0] != '@' || hasBlank(value)
             ? "forwarder must be one suffix beginning with \"@\""
             : "";
}

std::string oneDomain(const std::string&, const std::string& value) {
  return hasBlank(value) ? "auction-domain must be one domain without blanks" : "";
}

// A line shorter than two characters would end spam.cfg for its readers.
std::string spamCfgLine(const std::string&, const std::string& value) {
  return value.size() < 2 ? "spam-placeholder must have at least 2 characters" : "";
}

std::string placeholderAddress(const std::string&, const std::string& value) {
  if (value.size() < 6) return "x-placeholder must have at least 6 characters";
  return hasBlank(value) ? "x-placeholder must be one address without blanks" : "";
}

template <long long Max>
std::string secondsUpTo(const std::string& key, const std::string& value) {
  return wholeSeconds(value, Max) ? ""
                                  : key + " must be whole seconds from 0 to " + std::to_string(Max);
}

std::string yesNo(const std::string& key, const std::string& value) {
  return value == "yes" || value == "no" ? "" : key + " must be yes or no";
}

std::string threeTexts(const std::string& key, const std::string& value) {
  return words(value).size() == 3 ? "" : key + " needs three texts: trigger, Seek4 and Look4";
}

std::string twoTexts(const std::string& key, const std::string& value) {
  return words(value).size() == 2 ? "" : key + " needs two texts: return host and Seek4";
}

// ---- the table

// How a key is written and how often it may come.
enum class KeyKind {
  Single,  // the key itself, once
  List,    // the key itself, on any number of lines: each adds its entries
  Drive,   // "drive X": once per drive letter X
  Row,     // "mismatch N": once per provider row N from 1 to 12
};

// A value of two texts that go to two places.
struct TextPair {
  std::string SiteConfig::*first;
  std::string SiteConfig::*second;
};

// Where a value goes; the type says how it is stored.
using Field = std::variant<std::string SiteConfig::*,                    // the value
                           double SiteConfig::*,                         // whole seconds
                           bool SiteConfig::*,                           // yes or no
                           TextPair,                                     // two texts
                           std::vector<std::string> SiteConfig::*,       // all entries
                           std::array<std::string, 2> SiteConfig::*,     // exactly two entries
                           std::map<char, std::string> SiteConfig::*,    // drive letter -> path
                           ProviderTable SiteConfig::*>;                 // row -> three texts

struct KeyRow {
  std::string_view key;
  KeyKind kind;
  Check check;  // the value of a single key, each entry of a list
  Field field;
};

// Every key of site.cfg.  A new key is one row; a new way of storing a value
// is one more alternative of Field and its branch in store().
const KeyRow kKeys[] = {
    {"drive", KeyKind::Drive, anyText, &SiteConfig::drives},
    {"host", KeyKind::Single, addressCharacters, &SiteConfig::host},
    {"node", KeyKind::Single, nodeName, &SiteConfig::node},
    {"provider", KeyKind::List, addressCharacters, &SiteConfig::provider},
    {"complaint", KeyKind::Single, addressCharacters, &SiteConfig::complaint},
    {"gateway", KeyKind::List, anyText, &SiteConfig::gateway},
    {"forwarder", KeyKind::Single, forwarderSuffix, &SiteConfig::forwarder},
    {"msgid-domain", KeyKind::List, anyText, &SiteConfig::msgidDomains},
    {"auction-domain", KeyKind::Single, oneDomain, &SiteConfig::auctionDomain},
    {"mismatch", KeyKind::Row, threeTexts, &SiteConfig::mismatch},
    {"mismatch 3 list", KeyKind::Single, twoTexts,
     TextPair{&SiteConfig::mismatch3ListHost, &SiteConfig::mismatch3ListSeek4}},
    {"spam-placeholder", KeyKind::Single, spamCfgLine, &SiteConfig::spamPlaceholder},
    {"x-placeholder", KeyKind::Single, placeholderAddress, &SiteConfig::xPlaceholder},
    {"bounce-delay", KeyKind::Single, secondsUpTo<kMaxBounceDelay>, &SiteConfig::bounceDelay},
    {"settle-seconds", KeyKind::Single, secondsUpTo<kMaxSettleSeconds>, &SiteConfig::settleSeconds},
    {"learn-list-headers", KeyKind::Single, yesNo, &SiteConfig::learnListHeaders},
    {"learn-from-list-mail", KeyKind::Single, yesNo, &SiteConfig::learnFromListMail},
    {"learn-known-senders", KeyKind::Single, yesNo, &SiteConfig::learnKnownSenders},
    {"syslog", KeyKind::Single, yesNo, &SiteConfig::syslog},
    {"sync-saves", KeyKind::Single, yesNo, &SiteConfig::syncSaves},
};

// The row of a key as written (lower case, one blank between words), with
// "mismatch 03 ..." read as "mismatch 3 ...".  A drive or row key is found
// by its first word, so that a bad letter or number gets its own error.
const KeyRow* rowOf(const std::vector<std::string>& keyWords, std::string& canonical) {
  std::vector<std::string> w = keyWords;
  if (w.size() >= 2 && w[0] == "mismatch" && rowNumber(w[1]) != 0)
    w[1] = std::to_string(rowNumber(w[1]));
  canonical.clear();
  for (const auto& x : w) canonical += (canonical.empty() ? "" : " ") + x;
  for (const KeyRow& row : kKeys) {
    switch (row.kind) {
      case KeyKind::Single:
      case KeyKind::List:
        if (canonical == row.key) return &row;
        break;
      case KeyKind::Drive:
        if (w[0] == row.key) return &row;
        break;
      case KeyKind::Row:
        if (w[0] == row.key && w.size() == 2) return &row;
        break;
    }
  }
  return nullptr;
}

template <class>
[[maybe_unused]] constexpr bool kAlwaysFalse = false;

// Sets the field of a single, drive or row key from its checked value.
void store(const KeyRow& row, SiteConfig& site, const std::vector<std::string>& keyWords,
           const std::string& value, std::string_view rawValue) {
  std::visit(
      [&](auto field) {
        using F = decltype(field);
        if constexpr (std::is_same_v<F, std::string SiteConfig::*>) {
          site.*field = value;
        } else if constexpr (std::is_same_v<F, double SiteConfig::*>) {
          // the check has held the value to its row's range
          site.*field = static_cast<double>(std::stoll(value));
        } else if constexpr (std::is_same_v<F, bool SiteConfig::*>) {
          site.*field = value == "yes";
        } else if constexpr (std::is_same_v<F, TextPair>) {
          std::vector<std::string> w = words(value);
          site.*(field.first) = w[0];
          site.*(field.second) = w[1];
        } else if constexpr (std::is_same_v<F, std::map<char, std::string> SiteConfig::*>) {
          (site.*field)[keyWords[1][0]] = std::string(rawValue);  // a host path keeps its case
        } else if constexpr (std::is_same_v<F, ProviderTable SiteConfig::*>) {
          std::vector<std::string> w = words(value);
          (site.*field)[rowNumber(keyWords[1])] = ProviderRule{w[0], w[1], w[2]};
        } else if constexpr (std::is_same_v<F, std::vector<std::string> SiteConfig::*> ||
                             std::is_same_v<F, std::array<std::string, 2> SiteConfig::*>) {
          // list fields are set at the end of the file
        } else {
          static_assert(kAlwaysFalse<F>, "a field type without a way to store it");
        }
      },
      row.field);
}

// The entries a list key gathered over its lines.
struct ListValue {
  long long lastLine = 0;
  std::vector<std::string> entries;
};

// Replaces a list field by the entries of all its lines; a two-entry field
// takes exactly two.
std::optional<SiteCfgError> storeList(const KeyRow& row, SiteConfig& site, const ListValue& list) {
  if (auto* all = std::get_if<std::vector<std::string> SiteConfig::*>(&row.field)) {
    site.** all = list.entries;
  } else if (auto* two = std::get_if<std::array<std::string, 2> SiteConfig::*>(&row.field)) {
    if (list.entries.size() != 2)
      return SiteCfgError{list.lastLine, std::string(row.key) +
                                             " needs exactly two addresses, not " +
                                             std::to_string(list.entries.size())};
    site.** two = {list.entries[0], list.entries[1]};
  }
  return std::nullopt;
}

}  // namespace

std::optional<SiteCfgError> parseSiteCfg(LineReader& in, SiteConfig& site) {
  in.setLongest(SIZE_MAX);  // the operator's own file: its lines are taken whole
  std::map<std::string, long long> firstLine;  // single keys already given
  std::map<const KeyRow*, ListValue> lists;    // list keys given, in the order of kKeys

  std::string raw;
  long long n = 0;
  while (in.next(raw)) {
    ++n;
    std::string_view t = trim(raw);
    if (t.empty() || t.front() == '#') continue;
    auto fail = [&](std::string what) { return SiteCfgError{n, std::move(what)}; };

    std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) return fail("not a key = value line");
    std::vector<std::string> keyWords = words(lower(t.substr(0, eq)));
    if (keyWords.empty()) return fail("not a key = value line");
    std::string key;
    for (const auto& w : keyWords) key += (key.empty() ? "" : " ") + w;
    std::string_view rawValue = trim(t.substr(eq + 1));
    std::string value = lower(rawValue);

    std::string canonical;
    const KeyRow* row = rowOf(keyWords, canonical);
    if (!row) return fail("unknown key '" + shown(key) + "'");

    if (row->kind == KeyKind::List) {
      std::string list(row->key);
      std::vector<std::string> entries = words(value);
      for (const auto& e : entries)
        if (std::string what = row->check(list, e); !what.empty()) return fail(what);
      ListValue& v = lists[row];
      v.lastLine = n;
      v.entries.insert(v.entries.end(), entries.begin(), entries.end());
      continue;
    }

    if (row->kind == KeyKind::Drive && (keyWords.size() != 2 || keyWords[1].size() != 1 ||
                                        keyWords[1][0] < 'a' || keyWords[1][0] > 'z'))
      return fail("'" + shown(key) + "' does not name a drive letter");
    if (row->kind == KeyKind::Row && rowNumber(keyWords[1]) == 0)
      return fail("'" + shown(key) + "' does not name a row from 1 to 12");
    if (auto it = firstLine.find(canonical); it != firstLine.end())
      return fail("'" + canonical + "' is given twice (first on line " +
                  std::to_string(it->second) + ")");
    firstLine.emplace(canonical, n);
    if (value.empty()) return fail("'" + canonical + "' needs a value");
    if (std::string what = row->check(canonical, value); !what.empty()) return fail(what);
    store(*row, site, keyWords, value, rawValue);
  }

  for (const KeyRow& row : kKeys)
    if (auto it = lists.find(&row); it != lists.end())
      if (std::optional<SiteCfgError> e = storeList(row, site, it->second)) return e;
  if (site.xPlaceholder == site.spamPlaceholder) {
    auto lineOf = [&](const char* key) {
      auto it = firstLine.find(key);
      return it == firstLine.end() ? 0 : it->second;
    };
    return SiteCfgError{std::max(lineOf("spam-placeholder"), lineOf("x-placeholder")),
                        "x-placeholder must differ from spam-placeholder"};
  }
  return std::nullopt;
}

void readSiteCfg(Run& run) {
  run.site = defaultSiteConfig();
  OpenStatus status = OpenStatus::Ok;
  std::unique_ptr<LineReader> in = run.dos->openRead("site.cfg", &status);
  if (!in) {
    if (status == OpenStatus::NotFound) return;  // the built-in values, silently
    // The drive map lives here: running on without it would check the wrong
    // directories.
    run.both(" site.cfg cannot be read.");
    configurationStop(run);
  }
  if (std::optional<SiteCfgError> e = parseSiteCfg(*in, run.site)) {
    run.both(" site.cfg line " + std::to_string(e->line) + ": " + e->what);
    configurationStop(run);
  }
}

}  // namespace kelvar
