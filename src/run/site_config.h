// NAME
//   site_config.h - the site table (site.cfg) and its built-in defaults
// SUMMARY
//   The values of the installation that the messages and some tests need:
//   drive map, host and node names, provider and complaint addresses, gateway
//   and forwarder addresses, the Message-ID domain list, the provider table,
//   placeholders and the bounce delay.  Missing site.cfg: the defaults.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

namespace kelvar {

struct ProviderRule {
  std::string trigger;  // looked for in Domain
  std::string seek4;    // looked for in MessageID
  std::string look4;    // looked for in the effective sender
};

// The provider table has twelve rows, numbered from 1 as site.cfg's
// "mismatch N" keys number them.  Two rows work together: the sister
// service's Message-IDs carry the shared domain of a big provider, and one
// provider's mailing-list service mails from a host of its own.
inline constexpr int kProviderRows = 12;
inline constexpr int kSharedDomainRow = 2;
inline constexpr int kSisterServiceRow = 8;
inline constexpr int kListServiceRow = 3;
using ProviderTable = std::array<ProviderRule, kProviderRows + 1>;  // index 0 unused

struct SiteConfig {
  std::map<char, std::string> drives;  // lower-case letter -> host directory
  std::string host;                    // SiteHostName
  std::string node;                    // SiteNodeName (5 or more characters)
  std::string nodePrefix() const { return node.substr(0, 5); }  // SiteNodePrefix
  std::array<std::string, 2> provider;                          // ProviderAddresses
  std::string complaint;                                        // ComplaintAddress
  std::vector<std::string> gateway;                             // file-gate / list-server addresses
  std::string forwarder;                                        // forwarder suffix, begins with "@"
  std::vector<std::string> msgidDomains;  // Message-ID domain list, place 1 first
  std::string auctionDomain;
  ProviderTable mismatch;                 // rows 1 to kProviderRows
  std::string mismatch3ListHost;          // kListServiceRow's mailing-list return host
  std::string mismatch3ListSeek4;         // ... and its Seek4
  std::string spamPlaceholder;            // line written into a new spam.cfg
  std::string xPlaceholder;               // rebuilt X. file placeholder address
  double bounceDelay = 5;                 // seconds between messages of one job
  // A job whose X. or D. file changed less than this many seconds before
  // the listing is left for the next run (0: only files that change).
  double settleSeconds = 0;
  // What the learning may take into spam.cfg (yes: everything, as always).
  bool learnListHeaders = true;   // list headers, In-Reply-To/References, "?" addresses
  bool learnFromListMail = true;  // anything from a job carrying list headers
  bool learnKnownSenders = true;  // senders of three or more delivered jobs
  bool syslog = false;            // verdict.log lines to the mail facility too
  // A saved or set-aside job's copies are on disk before its spool files go.
  bool syncSaves = true;
};

// The built-in defaults, written once, here.
SiteConfig defaultSiteConfig();

}  // namespace kelvar
