// NAME
//   site_config.cpp - the built-in site values, in one place
// SUMMARY
//   Every value here can be replaced by a key of site.cfg.  The provider rows
//   name large free-mail services whose genuine mail carries their own domain
//   in the Message-ID.
#include "run/site_config.h"

namespace kelvar {

SiteConfig defaultSiteConfig() {
  SiteConfig s;
  s.host = "mail.fernhill.example";
  s.node = "fernhill";
  s.provider = {"uucp@mx.uplink.example", "postmaster@mx.uplink.example"};
  s.complaint = "uce@ftc.gov";
  s.gateway = {
      "listserv@mail.fernhill.example", "majordomo@mail.fernhill.example",
      "filegate@mail.fernhill.example", "bbs@mail.fernhill.example",
      "qwk@mail.fernhill.example",      "rime@mail.fernhill.example",
      "files@mail.fernhill.example",
  };
  s.forwarder = "@pobox.com";
  s.msgidDomains = {
      "ns1.uplink.example",  // place 1: the provider's name server, counts twice
      "none",                // a broken mailer's Message-ID
      "co.kr",
      "ne.kr",  // one country's second-level suffixes
      "mail.ru",
      "bigfoot.com",
      "cyberpromo.com",
      "bulkmail",
      ".pp.ru",
      "emailfree.net",
      ".net.cn",
      "netvigator.com",
      "mailexcite.com",
      "t-online.de",
      "freeyellow.com",
      "hknet.com",
      "pacific.net.sg",
      "chinatimes.com",
      "sinanet.com",
      "yesmail.com",
      "mailcity.com",
      "ozemail.com.au",
      "nettaxi.com",
      "nettaxi.com",
      "flashmail.com",
  };
  s.auctionDomain = "ebay.com";
  s.mismatch = {{
      {},                                                    // rows count from 1
      {"hotmail.com", "hotmail.com", "hotmail.com"},         // 1
      {"yahoo.com", "@yahoo.com", "@yahoo.com"},             // 2, kSharedDomainRow
      {"aol.com", "aol.com", "aol.com"},                     // 3, kListServiceRow
      {"excite.com", "excite.com", "excite.com"},            // 4
      {"juno.com", "juno.com", "juno.com"},                  // 5
      {"netscape.net", "netscape.net", "netscape.net"},      // 6
      {"lycos.com", "lycos.com", "lycos.com"},               // 7
      {"rocketmail.com", "yahoo.com", "rocketmail.com"},     // 8, kSisterServiceRow, row 2's domain
      {"earthlink.net", "earthlink.net", "earthlink.net"},   // 9
      {"msn.com", "hotmail.com", "msn.com"},                 // 10, with a second domain of its own
      {"bounce.email.com", "mail.com", "bounce.email.com"},  // 11, a bounce host and a mailbox host
      {"usa.net", ".usa.net", "usa.net"},                    // 12
  }};
  s.mismatch3ListHost = "returns.groups.aol.com";
  s.mismatch3ListSeek4 = "groups.aol.com";
  s.spamPlaceholder = "nobody@spammer.invalid";
  s.xPlaceholder = "postmaster@localhost";
  s.bounceDelay = 5;
  s.settleSeconds = 0;
  return s;
}

}  // namespace kelvar
