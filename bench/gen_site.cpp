// NAME
//   kelvar_gen - writes a complete synthetic mail site for the benchmark and
//   the output guard
// SUMMARY
//   kelvar_gen --dir DIR [--jobs N] [--seed S] [--spam-entries N]
//              [--body-entries N] [--subject-entries N] [--size-kb K]
//              [--action save|delete] [--unknown accept|reject] [--paranoid]
//              [--bounce none|silly|serious] [--multi none|single|multi]
//              [--fix] [--orphans N] [--kinds k1,k2,...] [--drive HOSTDIR]
//              [--manifest FILE] [--mix default|save-heavy] [--real-sizes]
//              [--taken-every N]
//
//   DIR gets kelvar.cfg, site.cfg, the six list files and the folders spool,
//   work, save and unknown, with N queued mail jobs in spool.  The same seed
//   and options always give the same bytes: every random choice comes from a
//   fixed generator, never from the library's distributions, whose results
//   differ between standard libraries.
//
//   The spool is what a DOS UUCP transport leaves behind: pairs NAME.X and
//   NAME.D with 8.3 names and LF line ends.  The mix of jobs is plain mail
//   between real correspondents and local users, mailing-list traffic, mail
//   with attachments, mail for unknown and former users, and the usual range
//   of spam: HTML with many links, comments and numeric hosts, executable
//   attachments, base64 text, Asian character sets, bulk recipients, forged
//   free-mail senders and senders already on spam.cfg.
//
//   --mix save-heavy is list-heavy mail as a site sees it once its
//   listserv.cfg is out of date: most jobs are traffic of lists the file does
//   not name (judged spam), the rest spam and questionable mail, so that with
//   --action save --unknown reject nearly every job is saved or set aside.
//   --real-sizes pads each message to a size drawn like real mail's: median
//   about 4 KB, a tail to 100 KB (--size-kb, when given, wins).
//   --taken-every N puts, for every Nth job, a file of the job's names into
//   save and unknown already (an older job of that name, in upper case for
//   the X. file and lower case for the D. file), so that saving it cannot be
//   a move.
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- randomness

// splitmix64: small, fast, and the same sequence on every platform.
struct Rng {
  // The whole state of the generator. Each call of next() moves it on by one fixed step, so a copy
  // of an Rng would repeat the numbers of the original from that point.
  uint64_t s;
  // One value is thrown away before the first use, so the sequence a caller sees starts with the
  // second one. Dropping that step would change every generated byte for a given seed.
  explicit Rng(uint64_t seed) : s(seed ^ 0x6A09E667F3BCC909ull) { next(); }
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // The low 16 bits are dropped and the remaining 48 reduced modulo n, then cut to 32 bits, so n
  // has to fit in 32 bits. For n == 0 the result is 0 and no number is drawn.
  uint32_t below(uint64_t n) { return n ? static_cast<uint32_t>((next() >> 16) % n) : 0; }
  // Both ends are included: range(1, 3) calls below(3) and gives 1, 2 or 3. It needs lo <= hi,
  // since a negative span would turn into a huge unsigned one.
  int range(int lo, int hi) { return lo + static_cast<int>(below(static_cast<uint64_t>(hi - lo + 1))); }
  // Takes one number from the sequence whatever p is, so percent(0) and percent(100) still shift
  // the draws that follow.
  bool percent(int p) { return below(100) < static_cast<uint32_t>(p); }
  template <class T, std::size_t N>
  const T& pick(const T (&a)[N]) { return a[below(N)]; }
  // The container must not be empty: below(0) returns 0, and v[0] would then be read past the end.
  // The result is a reference into the container, not a copy.
  template <class V>
  const typename V::value_type& pick(const V& v) { return v[below(v.size())]; }
};

// Turns a pair of numbers into one seed. main() calls it with the site seed and the job index + 1,
// so a job's stream depends on its index and not on what earlier jobs drew. The two arguments are
// not interchangeable.
uint64_t mix(uint64_t a, uint64_t b) {
  Rng r(a * 0xD6E8FEB86659FD93ull + b);
  return r.next();
}

// ---------------------------------------------------------------- word pools

const char* const kLocalDomain = "fernhill.example";
// Named as the receiving host in the newest Received line of genuine, list and spam mail alike,
// and protected from bare spam.cfg entries in makePools().
const char* const kUpstream = "mx.uplink.example";

// The order matters: makePools() makes the first 48 names local users. The names from "cecil" on
// are therefore never local, but they still occur among the outside correspondents, who are drawn
// from the whole array.
const char* const kFirstNames[] = {
    "alice", "bob", "carol", "erin", "frank", "grace", "heidi", "ivan", "judy", "karl",
    "laura", "mallory", "nina", "oscar", "peggy", "quentin", "rita", "sybil", "trent", "ursula",
    "victor", "wendy", "xavier", "yvonne", "walter", "agnes", "bernard", "clara", "dennis", "edith",
    "felix", "gloria", "harold", "irene", "jasper", "kathleen", "leonard", "maud", "norman", "olive",
    "percy", "rosalind", "stanley", "thelma", "vernon", "winifred", "arthur", "beatrice", "cecil",
    "dorothy", "ernest", "florence", "gilbert", "hilda", "isaac", "josephine", "kenneth", "lillian"};
// These go to reject.cfg and must stay disjoint from the first 48 entries of kFirstNames, or a
// user would be both accepted and rejected.
const char* const kFormerNames[] = {"dave", "martha", "roger", "doreen", "cyril", "mabel", "horace"};
// Local parts that stand in neither accept.cfg nor reject.cfg. Some are near misses of real users,
// such as "alcie" for "alice" and "bbo" for "bob", so a loose comparison of names would show up.
const char* const kUnknownNames[] = {"zed", "jsmith", "sales", "info", "webmaster", "office", "alcie",
                                     "bbo", "caroll", "admin2", "hr", "orders", "accounts", "jobs"};
const char* const kLastNames[] = {
    "abbott", "barker", "calloway", "dunmore", "ellery", "fairfax", "garside", "hollins", "ingram",
    "jessop", "kendal", "lowther", "mercer", "northam", "oakes", "pritchard", "quayle", "rushworth",
    "saltmarsh", "thackeray", "underhill", "vickers", "whitlock", "yardley", "ashdown", "brennan",
    "cartwright", "delacey", "everard", "fenwick"};
// Two of these already begin with "mail." or "cs."; genuineReceived() uses such a domain as the
// host name unchanged. New entries are protected from bare spam.cfg domains because makePools()
// copies this array into its protect list.
const char* const kCorrespondentDomains[] = {
    "riverbend.example", "wideworld.example", "oakridge.example", "cs.uni-harbour.example",
    "mail.northshire.example", "parish.example", "seedmerchants.example", "harbourview.example",
    "county-council.example", "farmcoop.example", "lakeside-school.example", "timberyard.example",
    "vet-clinic.example", "choir.example", "rotary-club.example", "brightwater.example"};
// Free-mail services whose genuine mail carries the service's own domain in the Message-ID.
const char* const kFreeMail[] = {"hotmail.com", "yahoo.com", "aol.com", "juno.com",
                                 "excite.com", "lycos.com", "earthlink.net", "netscape.net"};
const char* const kListNames[] = {"gardening", "birding", "beekeepers", "vintage-radio", "quilting",
                                  "local-history", "orchard", "model-rail", "astronomy", "chess-club",
                                  "woodturning", "allotments"};
const char* const kListHosts[] = {"lists.greenthumb.example", "lists.fieldnotes.example",
                                  "lists.hivemind.example", "lists.valvetech.example",
                                  "lists.patchwork.example", "lists.oldrecords.example"};
// Lists the site reads but listserv.cfg does not name (--mix save-heavy).
const char* const kUnlistedLists[] = {"owner-rosarians@lists.petalpress.example",
                                      "owner-ham-swap@lists.sparkgap.example",
                                      "owner-genealogy@lists.rootsweb-mirror.example",
                                      "owner-canal-boats@lists.towpath.example",
                                      "owner-bread-bakers@lists.crumb.example",
                                      "owner-dos-users@lists.retrobits.example"};
// Used for the Newsgroups line of news jobs, which carry no envelope recipients.
const char* const kNewsGroups[] = {"comp.os.msdos.misc", "rec.gardens", "alt.binaries.test",
                                   "uk.local.northshire", "comp.mail.uucp", "rec.radio.amateur"};

// spamDomain() joins two or three of these, so the number of possible domains grows with the
// square or cube of the array length. Few entries here would slow makePools() down with
// duplicates.
const char* const kSpamSyllables[] = {
    "cheap", "best", "mega", "super", "hot", "easy", "fast", "smart", "top", "prime", "ultra",
    "rx", "pills", "deals", "offer", "cash", "loan", "bulk", "promo", "star", "gold", "win",
    "lucky", "casino", "lotto", "credit", "debt", "rate", "health", "diet", "slim", "vita", "herb",
    "max", "power", "profit", "bonus", "club", "zone", "direct", "global", "value", "discount",
    "sale", "galaxy", "dream", "vip", "elite", "turbo", "instant", "magic", "rich", "secret"};
// Some entries have two parts, such as "com.br", so the number of dots in a spam domain does not
// tell whether it has a host prefix.
const char* const kSpamTlds[] = {"com", "net", "biz", "info", "ru", "cn", "ro", "com.br", "co.kr",
                                 "net.cn", "ws", "tv", "cc"};
const char* const kSpamUsers[] = {"deals", "offers", "info", "sales", "promo", "news", "service",
                                  "support", "winner", "admin", "mail", "reply", "noreply",
                                  "customer", "specials", "update", "notice", "member", "club",
                                  "contact", "marketing", "bulk", "friend", "lucky"};

const char* const kLegitMailers[] = {
    "Pegasus Mail for Windows (v4.41)", "Microsoft Outlook Express 5.50.4133.2400",
    "Mutt/1.2.5i", "QUALCOMM Windows Eudora Pro Version 4.2.0.58", "Mozilla 4.75 [en] (Win98; U)",
    "Microsoft Outlook IMO, Build 9.0.2416 (9.0.2910.0)", "Pine 4.21", "Forte Agent 1.8/32.548"};
const char* const kSpamMailers[] = {
    "Group Mail 3.2", "Avalanche 3.0", "Stealth Mailer 2.1", "QuickSender 1.05", "The Bat! (v1.39)",
    "Mail1 Pro", "FastMail Express", "Calypso Version 3.00.00.13", "MMailer v3.0", "Mozzilla 4.7",
    "Extractor Pro", "Desktop Server 98", "dork mailer 1.0"};

const char* const kLegitSentences[] = {
    "I put together the seed order we talked about on Saturday.",
    "Could you check the quantities before Friday?",
    "The meeting moved to Thursday at ten in the small room.",
    "Thanks for sending the photos from the weekend.",
    "The minutes of the last committee meeting are below.",
    "Let me know if the new schedule works for you.",
    "We are still waiting for the parts from the supplier.",
    "The invoice for November should reach you next week.",
    "My sister arrives on the evening train, so I will be late.",
    "Do you still have the ladder I lent you in the spring?",
    "The pump in the lower field stopped again last night.",
    "I have booked the hall for the fourteenth of January.",
    "Please bring the survey maps when you come over.",
    "The children loved the visit to the harbour museum.",
    "Here is the recipe for the apple cake I promised.",
    "The roof repair will take two more days if the weather holds.",
    "Our neighbour has offered to water the greenhouse while we are away.",
    "The choir practice is cancelled this week because of the snow.",
    "Can you send me the address of the plumber?",
    "The draft report needs another pass before it goes to the board.",
    "I found a copy of the old parish records in the library.",
    "The new modem works much better than the old one.",
    "We should order more feed before the holidays.",
    "The test results came back and everything is fine.",
    "I will ring you when I get back from the coast.",
    "The committee agreed to plant the hedge along the lane.",
    "Remember to switch off the heater in the workshop.",
    "The price of timber has gone up again, so we may wait until March.",
    "The ferry timetable changes from the first of the month.",
    "Mother says the jam turned out well this year.",
    "I have attached nothing, but the figures are in the text below.",
    "The bus to the market leaves at half past eight.",
    "There was a heron on the pond again this morning.",
    "If the weather is fine we will walk over the hill on Sunday.",
    "The accounts for the club are nearly done.",
    "Could you bring the extension lead to the hall on Tuesday?",
    "The early potatoes are in and the beans are coming up.",
    "We have two spare tickets for the concert if you want them.",
    "The printer in the office has run out of toner again.",
    "I read your note about the boundary wall and I agree."};
// Serves both the text of list mail and, with a "> " prefix, its quoted passages and padding.
const char* const kListSentences[] = {
    "Has anyone else lost their dahlias to the early frost?",
    "I would recommend a thick mulch before the first hard frost.",
    "The spring meeting will be at the usual place.",
    "Photos of the show are now on the club pages.",
    "Does anybody have a spare copy of the autumn newsletter?",
    "The subscription for next year stays the same.",
    "Thanks to everyone who helped at the open day.",
    "I tried the method from last month and it worked well.",
    "Please keep replies on the list so everyone can follow.",
    "There is a talk on pruning at the library next Wednesday."};
// Some sentences contain a kBodyPhrases entry word for word, for example "exclusive offer", so a
// spam body can match body.cfg even where no phrase was inserted on purpose.
const char* const kSpamSentences[] = {
    "You have been specially selected to receive this exclusive offer.",
    "Earn $5,000 a week working from home in your spare time!",
    "No experience needed, no risk, 100% guaranteed results.",
    "Order today and receive a FREE bonus gift worth $99.",
    "Lose 30 pounds in 30 days without dieting or exercise!",
    "Lowest mortgage rates in years - apply now and save thousands.",
    "Your credit card debt can be eliminated TODAY.",
    "This message is sent in compliance with the new e-mail bill section 301.",
    "Millions of e-mail addresses on one CD for only $49.95!",
    "Act now, this offer expires at midnight!",
    "We are a legitimate company and this is not spam.",
    "Get your university diploma in two weeks, no exams required.",
    "Increase your website traffic by 1000% overnight.",
    "Buy cheap prescription drugs online with no prescription needed.",
    "You are a WINNER! Claim your prize within 24 hours."};
const char* const kLegitSubjects[] = {
    "Seed order for the spring", "Meeting on Thursday", "Photos from the weekend", "Re: the ladder",
    "Minutes of the committee", "Invoice for November", "Re: Re: hall booking", "Survey maps",
    "Harbour museum visit", "Apple cake recipe", "Roof repair", "Greenhouse while we are away",
    "Choir practice cancelled", "Plumber", "Draft report", "Parish records", "New modem",
    "Feed order", "Test results", "Back from the coast", "Hedge along the lane", "Timber prices",
    "Ferry timetable", "Concert tickets", "Re: boundary wall", "Club accounts", "Toner"};

// Spam phrases typical of bodies; the generated body.cfg starts with these.
const char* const kBodyPhrases[] = {
    "click here to be removed", "free money", "act now", "this is not spam",
    "to be removed from our mailing list", "reply with remove in the subject",
    "100% guaranteed", "no experience needed", "work from home", "earn $", "extra income",
    "make money fast", "credit card debt", "lowest mortgage rates", "lose weight",
    "without dieting", "no prescription needed", "cheap prescription", "viagra", "online casino",
    "you are a winner", "claim your prize", "exclusive offer", "limited time offer",
    "order today", "free bonus", "special promotion", "millions of e-mail addresses",
    "bulk e-mail", "increase your website traffic", "university diploma", "sent in compliance",
    "section 301", "opt-out", "optout", "unsubscribe here", "not to receive further",
    "%63%6f%6d", "%77%77%77", "/cgi-bin/remove", "remove.php?", "r.php?id=", "click.php?",
    ".biz/", ".info/", "dear friend", "risk free", "cash bonus", "investment opportunity",
    "financial freedom", "be your own boss", "home based business", "multi-level marketing",
    "adult entertainment", "hot singles", "double your", "satisfaction guaranteed",
    "what are you waiting for", "call toll free", "order now", "apply online", "pre-approved",
    "stock alert", "penny stock", "meet singles", "weight loss", "herbal remedy"};
// Taken in this order as the start of subject.cfg; a --subject-entries below the array's length
// keeps just the first ones.
const char* const kSubjectPhrases[] = {
    "make money fast", "free offer", "lose weight", "work from home", "adults only", "$$$",
    "get rich", "limited time", "you have been selected", "credit card debt", "mortgage rates",
    "cheap meds", "viagra", "you are a winner", "claim your prize", "100% free",
    "extra income", "double your", "act now", "special promotion", "!!!", "urgent reply",
    "casino bonus", "hot stock", "diploma", "bulk e-mail", "website traffic", "debt free",
    "risk free", "free trial"};
// With the 18 nouns below these 12 words give 216 pairs, which limits how many two-word entries
// makePools() can add to the body and subject lists.
const char* const kAdjectives[] = {"free", "cheap", "instant", "guaranteed", "exclusive", "secret",
                                   "amazing", "unlimited", "discount", "bonus", "huge", "easy"};
const char* const kNouns[] = {"cash", "vacation", "pills", "loans", "credit", "dating", "profits",
                              "income", "diploma", "software", "prizes", "savings", "stocks",
                              "membership", "traffic", "leads", "insurance", "watches"};
const char* const kVerbs[] = {"be removed", "unsubscribe", "claim", "order", "apply", "win",
                              "register", "save", "qualify", "get started", "opt out"};

// Indexed with month - 1, as Civil counts months from 1.
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};  // day 0 = 1970-01-01

// ---------------------------------------------------------------- helpers

// Joins the parts in order.  The parts of a braced list are evaluated left to
// right, while the operands of + and the arguments of a call are evaluated in
// an order that differs between compilers: every text that draws more than
// one random number is built with this, so that every compiler writes the
// same site for the same seed.
std::string cat(std::initializer_list<std::string> parts) {
  // The total length is summed first so that the result is allocated once.
  std::size_t n = 0;
  for (const auto& p : parts) n += p.size();
  std::string s;
  s.reserve(n);
  for (const auto& p : parts) s += p;
  return s;
}

// Writes the lowest `width` hex digits, padded with zeros, and drops higher bits without notice:
// hex(0x1234, 2, false) gives "34". Random tags rely on the cut; for job names main() keeps the
// number within seven digits.
std::string hex(uint64_t v, int width, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string s(static_cast<std::size_t>(width), '0');
  for (int i = width - 1; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = digits[v & 15];
  return s;
}

// Pads to two digits but does not cut: 7 gives "07", 123 gives "123".
std::string two(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

// Calendar from days since 1970-01-01 (proleptic Gregorian).
struct Civil { int y, m, d; };
// Counts years from 1 March, so that the leap day falls at the end of a year, in eras of 400 years
// or 146097 days. Day 0 becomes 719468: era 4, day 135080 of the era, year 369 of the era, day 306
// of that year, which is 1 January 1970.
Civil civilFromDays(int64_t z) {
  z += 719468;
  // Division rounds towards zero, so negative day numbers are shifted first to get the era below.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The three corrections take out the leap days, leaving a year of the era from 0 to 399.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March = 0. Five months from March have 153 days together, which lets one
  // linear formula give the month lengths; day 306 gives 1532 / 153 = 10, January.
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the year that began in the previous March, so the calendar year
  // is one higher.
  return {static_cast<int>(yoe + era * 400 + (m <= 2)), m, d};
}

// A clock time without a time zone. The methods take remainders of t and index kDays with them, so
// t must not be negative; main() starts in 2026 and the messages go back a few days at most.
struct Stamp {
  int64_t t;  // seconds since 1970-01-01 00:00, local time of the sender
  int64_t days() const { return t / 86400; }
  // The remainder of the day in seconds is split up: 33242 gives 9, 14 and 2, thus "09:14:02".
  std::string hms() const {
    int s = static_cast<int>(t % 86400);
    return two(s / 3600) + ":" + two(s / 60 % 60) + ":" + two(s % 60);
  }
  // "Mon Dec 21 09:14:02 2026", as in the envelope From line.
  std::string envelope() const {
    Civil c = civilFromDays(days());
    char d[4];
    // The day is padded with a blank to two columns, unlike in rfc822(), so the envelope date has
    // a constant width. The buffer holds two digits and the terminator.
    std::snprintf(d, sizeof d, "%2d", c.d);
    return std::string(kDays[days() % 7]) + " " + kMonths[c.m - 1] + " " + d + " " + hms() + " " +
           std::to_string(c.y);
  }
  // "Mon, 21 Dec 2026 09:13:58 +0000", as in Date: and Received: lines.
  std::string rfc822(const char* zone = "+0000") const {
    // The zone is just a label: t is not converted, and "-0500" prints the same clock time as
    // "+0000".
    Civil c = civilFromDays(days());
    return std::string(kDays[days() % 7]) + ", " + std::to_string(c.d) + " " + kMonths[c.m - 1] +
           " " + std::to_string(c.y) + " " + hms() + " " + zone;
  }
  std::string compact() const {  // 20261221091400, for Message-IDs
    Civil c = civilFromDays(days());
    int s = static_cast<int>(t % 86400);
    return std::to_string(c.y) + two(c.m) + two(c.d) + two(s / 3600) + two(s / 60 % 60) + two(s % 60);
  }
};

// The first number stays below 224, where multicast addresses begin, and the last avoids 0 and
// 255. The four draws go through cat() to keep their order.
std::string ip(Rng& r) {
  return cat({std::to_string(r.range(12, 223)), ".", std::to_string(r.range(0, 255)), ".",
              std::to_string(r.range(0, 255)), ".", std::to_string(r.range(1, 254))});
}

// Gives names such as "megadeals.com", "cash-loan.net", "bestpills42.biz" or
// "smtp.toprichgold.ru". Nothing here compares the result with genuine domains, so a caller that
// wants a bare spam.cfg entry or a link domain has to call overlapsAny().
std::string spamDomain(Rng& r) {
  std::string d = r.pick(kSpamSyllables);
  // The number of draws differs by case, so adding or reordering a case changes everything drawn
  // afterwards from the same stream.
  switch (r.below(4)) {
    case 0: d += r.pick(kSpamSyllables); break;
    case 1: d += "-"; d += r.pick(kSpamSyllables); break;
    case 2: d += r.pick(kSpamSyllables); d += std::to_string(r.range(1, 99)); break;
    default: d += r.pick(kSpamSyllables); d += r.pick(kSpamSyllables); break;
  }
  static const char* const kHostParts[] = {"mail.", "smtp.", "mx2.", "www."};
  // About one domain in seven gets a host prefix and so has at least two dots, which spamLink()
  // looks at.
  if (r.percent(15)) d = std::string(r.pick(kHostParts)) + d;
  return d + "." + r.pick(kSpamTlds);
}

// In one case of five the picked name stays as it is; the other cases append something or replace
// it.
std::string spamUser(Rng& r) {
  std::string u = r.pick(kSpamUsers);
  switch (r.below(5)) {
    case 0: u += std::to_string(r.range(1, 9999)); break;
    case 1: u += "."; u += r.pick(kSpamSyllables); break;
    case 2: u += "_"; u += std::to_string(r.range(10, 99)); break;
    case 3: {  // harvested-looking random letters
      // The name picked above is dropped, but its draw has already been taken from the stream.
      u.clear();
      int n = r.range(5, 10);
      for (int i = 0; i < n; ++i) u += static_cast<char>('a' + r.below(26));
      break;
    }
    default: break;
  }
  return u;
}

// Wraps words to lines of at most `width` characters, LF ended.
void wrap(std::string& out, const std::string& text, std::size_t width = 70, const char* prefix = "") {
  // `out` may already hold text, so the line length is measured from lineStart and not from the
  // start of the string. The prefix counts towards the width.
  std::size_t pos = 0, lineStart = out.size();
  out += prefix;
  while (pos < text.size()) {
    std::size_t sp = text.find(' ', pos);
    if (sp == std::string::npos) sp = text.size();
    std::string_view word(text.data() + pos, sp - pos);
    // The + 1 is the blank before the word. The second test keeps a word that is longer than the
    // width from causing an endless row of empty lines: it is written whole on a line of its own,
    // which is then the one case where a line exceeds the width.
    if (out.size() - lineStart + word.size() + 1 > width && out.size() - lineStart > std::strlen(prefix)) {
      out += '\n';
      lineStart = out.size();
      out += prefix;
    } else if (out.size() - lineStart > std::strlen(prefix)) {
      out += ' ';
    }
    out += word;
    // Two blanks in a row give an empty word, which adds one blank again, so runs of blanks
    // survive unless the line breaks there.
    pos = sp + 1;
  }
  // Empty text therefore still writes one line, made of the prefix alone.
  out += '\n';
}

// Sentences are drawn with repetition, one draw each, so the same one can occur twice in a
// paragraph.
std::string paragraph(Rng& r, const char* const* pool, std::size_t n, int sentences) {
  std::string p;
  for (int i = 0; i < sentences; ++i) {
    if (i) p += ' ';
    p += pool[r.below(n)];
  }
  return p;
}
// Takes the pool length from the array type, so that a call cannot pass a count that disagrees
// with the pool.
template <std::size_t N>
std::string paragraph(Rng& r, const char* const (&pool)[N], int sentences) {
  return paragraph(r, pool, N, sentences);
}

// Indexed with six bits, 0 to 63; the terminator behind the alphabet is never reached.
const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Appends base64 lines of 76 characters (pseudo-random file bytes) until `bytes` are written.
void base64Lines(std::string& out, Rng& r, std::size_t bytes) {
  // Counts the line feeds too, so a full line adds 77.
  std::size_t written = 0;
  while (written < bytes) {
    // Lines are cut to whole groups of four characters, with four as the minimum, so the end can
    // pass `bytes` slightly. For 100 bytes: 76 + 1, then 20 + 1, then 4 + 1, which is 103.
    std::size_t n = std::min<std::size_t>(76, bytes - written);
    n -= n % 4;
    if (n == 0) n = 4;
    // One random number supplies eight characters of six bits each; a full line of 76 takes ten
    // numbers and uses half of the last.
    for (std::size_t i = 0; i < n; i += 8) {
      uint64_t v = r.next();
      for (std::size_t k = 0; k < 8 && i + k < n; ++k, v >>= 6) out += kB64[v & 63];
    }
    out += '\n';
    written += n + 1;
  }
}

// ---------------------------------------------------------------- the site

struct Options {
  std::string dir;
  std::string drive;  // host directory of drive c:, default the absolute --dir
  long jobs = 1000;
  // The command line limits it to 2147483647, though the mixing works on 64 bits.
  uint64_t seed = 1;
  // A target rather than a promise: makePools() gives up after a bounded number of tries. Its size
  // also decides how many draws the spam list takes, so changing it alters the random entries of
  // body.cfg and subject.cfg too.
  long spamEntries = 100000;
  long bodyEntries = 1000;
  long subjectEntries = 300;
  // 0 leaves messages at their natural size, unless realSizes is set.
  long sizeKb = 0;
  std::string action = "delete";
  std::string unknown = "accept";
  bool paranoid = false;
  std::string bounce = "none";
  std::string multi = "none";
  bool fix = false;
  // Counted on top of jobs; they get the names that follow the last real job.
  long orphans = 0;
  // Empty selects the weighted mix; otherwise the named kinds are used in turn.
  std::string kindList;
  std::string manifest;  // file that gets one line per job: name, kind, X. layout
  bool saveHeavy = false;  // --mix save-heavy
  bool realSizes = false;  // --real-sizes
  // 0 turns it off. Job 0 is the first one affected, since the test is index % takenEvery == 0.
  long takenEvery = 0;     // --taken-every
};

// The order is free: the tables below name the kind in each row, and lookups compare that field
// instead of using the value as an index.
enum class Kind {
  Clean, Attach, List, Multi, Unknown, Rejected, Html, PlainSpam, Exe, Base64, Asian, Known,
  Forged, Bulk, News
};
// The name serves as the word accepted by --kinds, as the manifest entry and as the label in the
// closing summary.
struct KindInfo { Kind kind; const char* name; int weight; };
// --mix save-heavy: weights per thousand over the same kinds (list mail of unlisted lists).
const int kSaveHeavyWeights[] = {150, 20, 400, 10, 60, 10, 130, 60, 20, 0, 20, 60, 30, 30, 0};
// Weights per thousand jobs: about 45% spam, like a small site's inbound mail around 2000.
const KindInfo kKinds[] = {
    {Kind::Clean, "clean", 310},       {Kind::Attach, "attach", 70},  {Kind::List, "list", 80},
    {Kind::Multi, "multi", 40},        {Kind::Unknown, "unknown", 50}, {Kind::Rejected, "rejected", 20},
    {Kind::Html, "html", 150},         {Kind::PlainSpam, "plain-spam", 60}, {Kind::Exe, "exe", 30},
    {Kind::Base64, "base64", 20},      {Kind::Asian, "asian", 20},    {Kind::Known, "known", 60},
    {Kind::Forged, "forged", 40},      {Kind::Bulk, "bulk", 40},      {Kind::News, "news", 10},
};
// Checks the lengths alone. The save-heavy weights belong to kKinds by position, so a new or moved
// row there needs the same change in both tables, and each set of weights has to sum to 1000 for
// weightedKind().
static_assert(sizeof kSaveHeavyWeights / sizeof kSaveHeavyWeights[0] == sizeof kKinds / sizeof kKinds[0]);

// Filled once by makePools() and only read afterwards; JobWriter keeps a reference to it.
struct Pools {
  std::vector<std::string> accept, reject, listserv;
  std::vector<std::string> correspondents;  // genuine outside senders
  std::vector<std::string> spamFile;        // the lines of spam.cfg
  std::vector<std::string> spamAddresses;   // its full addresses, for senders already listed
  std::vector<std::string> linkDomains;     // spammers' web hosts; some are in body.cfg
  std::vector<std::string> body, subject;
  std::vector<std::string> phrases;         // the body.cfg entries that read as text
};

// A bare spam.cfg entry matches every field that contains it, so it must
// neither be part of nor contain a genuine domain.
bool overlapsAny(const std::string& s, const std::vector<std::string>& texts) {
  // Both directions are tested because either string may be the longer one: an entry inside a
  // genuine domain would match it, and one that contains a genuine domain is kept out as well.
  for (const auto& t : texts)
    if (t.find(s) != std::string::npos || s.find(t) != std::string::npos) return true;
  return false;
}

// All lists come from one stream, in a fixed order. Correspondents and link domains are drawn
// before the spam list, so they do not change with the --...-entries options, while the random
// body and subject entries do. A new draw early in this function alters everything behind it.
Pools makePools(const Options& o) {
  Pools p;
  // A stream of its own, apart from those of the jobs, so that the drawing of jobs cannot
  // influence the lists.
  Rng r(mix(o.seed, 0xA11CE));
  const std::string at = std::string("@") + kLocalDomain;
  for (const char* n : kFirstNames) {
    // Leaves the later first names for outsiders.
    if (p.accept.size() == 48) break;
    p.accept.push_back(n + at);
  }
  // These two must be the last entries of accept: pickLocal() finds them by position.
  p.accept.push_back("postmaster" + at);
  p.accept.push_back("abuse" + at);
  for (const char* n : kFormerNames) p.reject.push_back(n + at);
  // list() later cuts the six characters of "owner-" off again to get the list's name.
  for (const char* l : kListNames) p.listserv.push_back(std::string("owner-") + l + "@" + r.pick(kListHosts));

  for (int i = 0; i < 240; ++i) {
    // Yields "tom.barker" or "tbarker" style names. The dot matters later: displayName() and
    // firstName() split there, and a name without one stays a single word.
    std::string user = r.percent(60) ? cat({r.pick(kFirstNames), ".", r.pick(kLastNames)})
                                     : cat({std::string(r.pick(kFirstNames)).substr(0, 1), r.pick(kLastNames)});
    std::string dom = r.percent(25) ? r.pick(kFreeMail) : r.pick(kCorrespondentDomains);
    p.correspondents.push_back(user + "@" + dom);
  }
  // Gathers the genuine domains that no bare spam.cfg entry or link domain may overlap.
  std::vector<std::string> protect = {kLocalDomain, kUpstream};
  for (const char* d : kCorrespondentDomains) protect.push_back(d);
  for (const char* d : kFreeMail) protect.push_back(d);
  for (const char* d : kListHosts) protect.push_back(d);

  // A domain that overlaps is dropped without another try, so the pool can end up with fewer than
  // 400 entries. Duplicates stay in and are just picked more often.
  for (int i = 0; i < 400; ++i) {
    std::string d = spamDomain(r);
    if (!overlapsAny(d, protect)) p.linkDomains.push_back(d);
  }

  std::unordered_set<std::string> seen;
  // This fixed first line counts towards --spam-entries. It is not put into spamAddresses, so no
  // message is sent from it.
  if (o.spamEntries > 0) p.spamFile.push_back("nobody@spammer.invalid");
  // About six addresses share a domain: 100000 entries give 16666 domains. The minimum of 50 keeps
  // a small list varied.
  const std::size_t domainCount = std::max<std::size_t>(50, static_cast<std::size_t>(o.spamEntries) / 6);
  std::vector<std::string> domains;
  domains.reserve(domainCount);
  for (std::size_t i = 0; i < domainCount; ++i) domains.push_back(spamDomain(r));
  p.spamFile.reserve(static_cast<std::size_t>(std::max(0L, o.spamEntries)));
  // The guard ends the loop when duplicates make progress too slow; the file is then shorter than
  // asked for. For 100000 entries it allows 2000100 tries.
  for (long guard = 0; static_cast<long>(p.spamFile.size()) < o.spamEntries && guard < o.spamEntries * 20 + 100; ++guard) {
    // About one try in 25 gives a bare domain. Only those are compared with the genuine domains,
    // since a full address is specific to one sender.
    if (r.percent(4)) {
      std::string d = spamDomain(r);
      if (!overlapsAny(d, protect) && seen.insert(d).second) p.spamFile.push_back(d);
    } else {
      std::string a = cat({spamUser(r), "@", r.pick(domains)});
      // insert() reports whether the address is new, so one call both tests and records it.
      if (seen.insert(a).second) {
        p.spamFile.push_back(a);
        p.spamAddresses.push_back(a);
      }
    }
  }

  // One set serves the three lists in turn and is emptied between them, so the same text may stand
  // in more than one file.
  seen.clear();
  // Refuses an entry when the list is full, when it has fewer than four characters or when it is a
  // duplicate. Because of the first test the fixed phrases can be offered without counting them,
  // and a small --body-entries simply cuts them off.
  auto addBody = [&](const std::string& e) {
    if (static_cast<long>(p.body.size()) < o.bodyEntries && e.size() >= 4 && seen.insert(e).second)
      p.body.push_back(e);
  };
  for (const char* b : kBodyPhrases) addBody(b);
  // Up to 50 tries per wanted entry; with --body-entries 0 the loop does not run.
  for (long guard = 0; static_cast<long>(p.body.size()) < o.bodyEntries && guard < o.bodyEntries * 50; ++guard) {
    switch (r.below(6)) {
      case 0: addBody(cat({r.pick(kAdjectives), " ", r.pick(kNouns)})); break;
      case 1: addBody(std::string("click here to ") + r.pick(kVerbs)); break;
      case 2: addBody(r.pick(p.linkDomains)); break;
      case 3: addBody(std::string("www.") + r.pick(p.linkDomains)); break;
      case 4: addBody(cat({r.pick(kAdjectives), " ", r.pick(kNouns), " ", r.pick(kVerbs)})); break;
      // The 800 x 9000 possible numbers are what lets a large --body-entries be filled after the
      // word combinations, which are few, have run out.
      default: addBody(cat({"1-800-", std::to_string(r.range(200, 999)), "-", std::to_string(r.range(1000, 9999))})); break;
    }
  }
  // Keeps entries that look like words: "lose weight" passes, while "remove.php?" has no blank and
  // "100% guaranteed" has a percent sign. The JobWriter inserts these phrases into visible text,
  // so URLs and encoded pieces would look odd there.
  for (const auto& b : p.body)
    if (b.find(' ') != std::string::npos && b.find_first_of("./%?") == std::string::npos) p.phrases.push_back(b);
  seen.clear();
  // Works like addBody, but with a minimum of three characters, which lets "$$$" and "!!!" in.
  auto addSubject = [&](const std::string& e) {
    if (static_cast<long>(p.subject.size()) < o.subjectEntries && e.size() >= 3 && seen.insert(e).second)
      p.subject.push_back(e);
  };
  for (const char* s : kSubjectPhrases) addSubject(s);
  // The four patterns give at most 216 + 18 + 216 + 17820 = 18270 different entries, so for a much
  // larger --subject-entries the guard ends the loop and the list stays shorter.
  for (long guard = 0; static_cast<long>(p.subject.size()) < o.subjectEntries && guard < o.subjectEntries * 50; ++guard) {
    switch (r.below(4)) {
      case 0: addSubject(cat({r.pick(kAdjectives), " ", r.pick(kNouns)})); break;
      case 1: addSubject(std::string(r.pick(kNouns)) + " for you"); break;
      case 2: addSubject(cat({r.pick(kAdjectives), " ", r.pick(kNouns), " inside"})); break;
      default: addSubject(cat({"win ", r.pick(kNouns), " ", std::to_string(r.range(10, 999))})); break;
    }
  }
  return p;
}

// ---------------------------------------------------------------- one job

enum class Fill { Text, SpamText, Quoted, Html, Base64 };
// Variants of the X. file, written by xFile(). main() uses the value as an index into
// kLayoutNames, so the order here and there must agree.
enum class Layout { Standard, NoSender, SursumZ, SursumR };

// What build() hands over to xFile() and dFile(). The text parts hold complete lines with their
// LF; the blank line between headers and body is not in here but added by dFile(), and padding
// goes between body and tail.
struct Draft {
  std::string sender;               // envelope sender: the R line and the From line
  std::vector<std::string> rcpts;   // envelope recipients: the rmail line
  std::string received;             // the Received block, newest first
  std::string headers;              // the other header lines
  std::string body;
  std::string tail;                 // text after the padding (closing boundary, </html>)
  // Chosen to suit the place where the body stops, so that padding continues the text, the HTML or
  // the encoded attachment instead of breaking it.
  Fill fill = Fill::Text;
  // Switches both files of the job to the rnews form; rcpts and received then stay empty.
  bool news = false;
};

// An address without '@' comes back whole, because substr() accepts npos as a length.
std::string userOf(const std::string& a) { return a.substr(0, a.find('@')); }
// An address without '@' has an empty domain.
std::string domainOf(const std::string& a) {
  std::size_t p = a.find('@');
  return p == std::string::npos ? std::string() : a.substr(p + 1);
}
// Changes plain ASCII letters only, so the result does not depend on the locale; text that begins
// with a digit or a sign stays as it is.
std::string capital(std::string s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}
// "Tom Barker" from tom.barker@...
std::string displayName(const std::string& addr) {
  // Splits at the first dot. Without one the whole local part is the name, so "tbarker" becomes
  // "Tbarker".
  std::string u = userOf(addr), out;
  std::size_t dot = u.find('.');
  if (dot == std::string::npos) return capital(u);
  return capital(u.substr(0, dot)) + " " + capital(u.substr(dot + 1));
}
// The part before the first dot, or the whole local part if there is none.
std::string firstName(const std::string& addr) {
  std::string u = userOf(addr);
  return capital(u.substr(0, u.find('.')));
}

class JobWriter {
 public:
  // Keeps a reference, so the Pools object must outlive the writer. unlistedLists changes nothing
  // but the choice of the list owner in list().
  explicit JobWriter(const Pools& p, bool unlistedLists = false) : p_(p), unlistedLists_(unlistedLists) {}

  // The same kind, time and state of r give the same draft, as nothing else is read but the pools.
  // Calls that need a random sender draw it in a statement of its own, ahead of the call, since
  // the arguments of a call have no fixed order of evaluation.
  Draft build(Kind kind, Rng& r, const Stamp& when) {
    Draft d;
    switch (kind) {
      case Kind::Clean: clean(d, r, when, {pickLocal(r)}); break;
      case Kind::Attach: attach(d, r, when); break;
      case Kind::List: list(d, r, when); break;
      case Kind::Multi: {
        // Drawn again until the two differ. With 50 accepted users this soon ends; a pool with one
        // user would loop for ever.
        std::string a = pickLocal(r);
        std::string b = pickLocal(r);
        while (b == a) b = pickLocal(r);
        clean(d, r, when, {a, b});
        break;
      }
      case Kind::Unknown: {
        // In three cases of ten a real user is put in front of the unknown one, which gives mail
        // with one good and one bad recipient. clean() addresses the greeting and the Received
        // line to the first.
        std::vector<std::string> to = {std::string(r.pick(kUnknownNames)) + "@" + kLocalDomain};
        if (r.percent(30)) to.insert(to.begin(), pickLocal(r));
        clean(d, r, when, to);
        break;
      }
      case Kind::Rejected: clean(d, r, when, {r.pick(p_.reject)}); break;
      case Kind::Html: {
        // Drawn before the call because spamRcpts() in the argument list draws as well.
        std::string s = freshSpammer(r);
        html(d, r, when, s, spamRcpts(r, false));
        break;
      }
      case Kind::PlainSpam: {
        std::string s = freshSpammer(r);
        plainSpam(d, r, when, s, spamRcpts(r, false));
        break;
      }
      case Kind::Exe: exe(d, r, when); break;
      case Kind::Base64: base64Spam(d, r, when); break;
      case Kind::Asian: asian(d, r, when); break;
      case Kind::Known: {
        // The pool is empty when --spam-entries is 0 or 1, as the fixed first line is not in it;
        // an unlisted sender then takes the place.
        std::string s = p_.spamAddresses.empty() ? freshSpammer(r) : r.pick(p_.spamAddresses);
        if (r.percent(50)) html(d, r, when, s, spamRcpts(r, false));
        else plainSpam(d, r, when, s, spamRcpts(r, false));
        break;
      }
      case Kind::Forged: {
        // A random user at a free-mail service. The headers are built as for other spam, and
        // afterwards the Message-ID is replaced.
        std::string s = cat({spamUser(r), "@", r.pick(kFreeMail)});
        if (r.percent(50)) html(d, r, when, s, spamRcpts(r, false));
        else plainSpam(d, r, when, s, spamRcpts(r, false));
        // The Message-ID names the spammer's own host, not the free-mail service.
        replaceHeader(d, "Message-ID: ", cat({"<", hex(r.next(), 12, false), "@", r.pick(p_.linkDomains), ">"}));
        break;
      }
      case Kind::Bulk: {
        bool asHtml = r.percent(60);
        std::string s = freshSpammer(r);
        if (asHtml) html(d, r, when, s, spamRcpts(r, true));
        else plainSpam(d, r, when, s, spamRcpts(r, true));
        break;
      }
      case Kind::News: news(d, r, when); break;
    }
    return d;
  }

 private:
  const Pools& p_;
  bool unlistedLists_;

  // Relies on the order of accept: the last two entries are the postmaster and the abuse desk, the
  // others are people. With 50 entries the usual case draws an index from 0 to 47. The list must
  // have more than two entries.
  std::string pickLocal(Rng& r) {
    // Mostly people; now and then the postmaster or the abuse desk.
    if (r.percent(3)) return p_.accept[p_.accept.size() - 1 - r.below(2)];
    return p_.accept[r.below(p_.accept.size() - 2)];
  }
  // A body.cfg phrase, so that the body scan has something to find.
  std::string pickBody(Rng& r) { return p_.phrases.empty() ? std::string("special offer") : r.pick(p_.phrases); }
  // Half of the senders use a link domain, which may itself stand in body.cfg. The address is not
  // compared with spam.cfg, so it can by chance be listed there.
  std::string freshSpammer(Rng& r) {
    std::string user = spamUser(r);
    return user + "@" + (r.percent(50) ? r.pick(p_.linkDomains) : spamDomain(r));
  }
  // Never returns an empty list, which the spam builders rely on when they read to[0]. Of 100
  // recipients about 75 are accepted users, 17 unknown and 8 former ones. Bulk mail has 3 to 12
  // and may name the same one twice.
  std::vector<std::string> spamRcpts(Rng& r, bool bulk) {
    std::vector<std::string> v;
    int n = bulk ? r.range(3, 12) : 1;
    for (int i = 0; i < n; ++i) {
      int k = static_cast<int>(r.below(100));
      if (k < 75) v.push_back(pickLocal(r));
      else if (k < 92) v.push_back(std::string(r.pick(kUnknownNames)) + "@" + kLocalDomain);
      else v.push_back(r.pick(p_.reject));
    }
    return v;
  }
  // Replaces the text from the end of `name` to the end of that line, so it suits headers of one
  // line and not folded ones.
  static void replaceHeader(Draft& d, const std::string& name, const std::string& value) {
    std::size_t p = d.headers.find(name);
    // Happens in practice: spamHeaders() leaves the Message-ID out of about 8 messages in 100, and
    // such a message stays without one.
    if (p == std::string::npos) return;
    std::size_t e = d.headers.find('\n', p);
    d.headers.replace(p + name.size(), e - p - name.size(), value);
  }

  // ---- header pieces

  static std::string sendmailId(Rng& r) {
    // Three capitals and five digits, such as "QKD40718". The loops draw one character per
    // statement and so keep the order fixed.
    std::string s;
    for (int i = 0; i < 3; ++i) s += static_cast<char>('A' + r.below(26));
    for (int i = 0; i < 5; ++i) s += static_cast<char>('0' + r.below(10));
    return s;
  }

  // The hop into our provider, then the sender's own hops.
  void genuineReceived(Draft& d, Rng& r, const Stamp& when, const std::string& from, const std::string& rcpt,
                       bool longHeader) {
    std::string dom = domainOf(from);
    // rfind(x, 0) == 0 tests for a prefix. Without this test "mail.northshire.example" would
    // become "mail.mail.northshire.example".
    std::string host = (dom.rfind("mail.", 0) == 0 || dom.rfind("cs.", 0) == 0) ? dom : "mail." + dom;
    Stamp t = when;
    // The newest hop comes first, as each host puts its line on top. It is dated two seconds
    // before the arrival time.
    d.received += cat({"Received: from ", host, " (", host, " [", ip(r), "])\n\tby ", kUpstream,
                       " (8.9.3/8.9.3) with ESMTP id ", sendmailId(r), "\n\tfor <", rcpt, ">; ",
                       Stamp{t.t - 2}.rfc822("GMT"), "\n"});
    // Eight messages in 100 ask for the long form, whose 11 to 21 extra lines give a header far
    // longer than usual.
    int extra = longHeader ? r.range(11, 21) : r.range(0, 2);
    for (int i = 0; i < extra; ++i) {
      // Older hops go back in steps of seven seconds: 5, 12, 19 and so on before arrival.
      Stamp h{t.t - 5 - 7 * i};
      if (longHeader) {
        d.received += cat({"Received: from relay", std::to_string(i + 1), ".", dom, " (relay", std::to_string(i + 1),
                           ".", dom, " [", ip(r), "]) by relay", std::to_string(i + 2), ".", dom,
                           " (8.8.8/8.8.8) with ESMTP id ", sendmailId(r), "; ", h.rfc822(), "\n"});
      } else if (i == 0) {
        // The first extra hop is the local submission on the sender's host. Plain + is enough
        // here, as this text draws just one value, the id.
        d.received += "Received: (from " + userOf(from) + "@localhost)\n\tby " + host + " (8.9.3/8.9.3) id " +
                      sendmailId(r) + ";\n\t" + h.rfc822() + "\n";
      } else {
        d.received += "Received: from [" + ip(r) + "] by " + host + " with SMTP; " + h.rfc822() + "\n";
      }
    }
    if (longHeader && r.percent(50)) d.received += "X-Originating-IP: [" + ip(r) + "]\n";
  }

  void spamReceived(Draft& d, Rng& r, const Stamp& when, const std::string& from, const std::string& rcpt) {
    // The relay is drawn once and named in the older hops of the message, so that they belong
    // together.
    std::string relay = r.pick(p_.linkDomains);
    std::string helo = r.percent(50) ? std::string("unknown (HELO mail)") : "mail." + relay;
    d.received += cat({"Received: from ", helo, " (", ip(r), ")\n\tby ", kUpstream, " with SMTP; ",
                       Stamp{when.t - 3}.rfc822("GMT"), "\n"});
    // The ordinary count is drawn even when the long form replaces it afterwards; skipping that
    // draw would change the rest of the message.
    int hops = r.range(1, 3);
    bool longHeader = r.percent(10);
    if (longHeader) hops = r.range(11, 20);
    for (int i = 0; i < hops; ++i) {
      std::string origin = r.percent(50) ? domainOf(from) : r.pick(p_.linkDomains);
      std::string line = "Received: from " + origin + " ([" + ip(r) + "]";
      if (r.percent(25)) line += " (may be forged)";
      line += ") by ";
      // Starts the line afresh without origin and address; the "by" part added next completes
      // either form.
      if (r.percent(8)) line = "Received: (from unknown) by ";
      line += cat({"smtp", std::to_string(r.range(1, 9)), ".", relay, " (8.8.5/8.8.5) with SMTP id ", sendmailId(r)});
      if (i == 0 && r.percent(50)) line += " for <" + rcpt + ">";
      // Each hop gets its own random age of 0 to 30 hours, so the times along a spam path need not
      // run in order.
      Stamp sent{when.t - 3600 * r.range(0, 30)};
      line += "; " + sent.rfc822(r.percent(50) ? "-0500" : "+0800") + "\n";
      d.received += line;
    }
  }

  // Picks one of three common spellings: the bare address, a name with the address in angle
  // brackets, and the same with the name in quotes.
  static std::string addrHeader(Rng& r, const std::string& a) {
    switch (r.below(3)) {
      case 0: return a;
      case 1: return displayName(a) + " <" + a + ">";
      default: return "\"" + displayName(a) + "\" <" + a + ">";
    }
  }

  static std::string toHeader(Rng& r, const std::vector<std::string>& to) {
    std::string s;
    // One draw per statement, so the order in which + evaluates its operands has no effect.
    for (std::size_t i = 0; i < to.size(); ++i) s += (i ? ", " : "") + addrHeader(r, to[i]);
    return s;
  }

  // For a free-mail sender the id ends in the service's own domain; for others "mail." is put
  // before the domain. Forged spam breaks the first rule on purpose, which is the difference
  // between the two.
  static std::string genuineMessageId(Rng& r, const Stamp& when, const std::string& from) {
    std::string dom = domainOf(from);
    for (const char* f : kFreeMail)
      if (dom == f) return "<" + when.compact() + "." + std::to_string(r.range(100, 99999)) + "@" + dom + ">";
    return "<" + when.compact() + "." + std::to_string(r.range(100, 9999)) + "@mail." + dom + ">";
  }

  // ---- genuine mail

  // The greeting and text go into the body; the sign-off is returned, so that
  // padding can stand before it.
  std::string greetingAndText(Draft& d, Rng& r, const std::string& to, const std::string& from, int paragraphs) {
    d.body += (r.percent(50) ? "Hi " : "Dear ") + firstName(to) + ",\n\n";
    for (int i = 0; i < paragraphs; ++i) {
      // Sentences are wrapped after joining, so line breaks fall inside them as in typed mail.
      wrap(d.body, paragraph(r, kLegitSentences, r.range(2, 5)));
      d.body += "\n";
    }
    if (r.percent(15)) d.body += "http://www." + domainOf(from) + "/news/winter.html\n\n";
    static const char* const kClosings[] = {"Regards,", "Best wishes,", "Thanks,", "Cheers,", "See you soon,"};
    std::string closing = std::string(r.pick(kClosings)) + "\n" + firstName(from) + "\n";
    // The line "-- " with its blank is the usual mark for the start of a signature.
    if (r.percent(40)) closing += "\n-- \n" + displayName(from) + "   " + from + "\n";
    return closing;
  }

  // `to` must hold at least one address: the first one is used in the Received line and the
  // greeting. Callers decide through `to` whether the mail is for known, unknown, former or
  // several users; the text is the same in each case.
  void clean(Draft& d, Rng& r, const Stamp& when, const std::vector<std::string>& to) {
    std::string from = r.pick(p_.correspondents);
    d.sender = from;
    d.rcpts = to;
    genuineReceived(d, r, when, from, to[0], r.percent(8));
    std::string subject = r.pick(kLegitSubjects);
    if (r.percent(30)) subject = "Re: " + subject;
    d.headers += "Message-ID: " + genuineMessageId(r, when, from) + "\n";
    // Written 20 to 400 seconds before it arrives, so the date is older than the newest hop.
    d.headers += "Date: " + Stamp{when.t - r.range(20, 400)}.rfc822() + "\n";
    d.headers += "From: " + addrHeader(r, from) + "\n";
    // Half of the mails with several recipients show the others under Cc. The envelope in rcpts
    // lists them all in either case.
    if (to.size() > 1 && r.percent(50)) {
      d.headers += "To: " + addrHeader(r, to[0]) + "\n";
      d.headers += "Cc: " + toHeader(r, {to.begin() + 1, to.end()}) + "\n";
    } else {
      d.headers += "To: " + toHeader(r, to) + "\n";
    }
    d.headers += "Subject: " + subject + "\n";
    if (r.percent(60)) {
      d.headers += "MIME-Version: 1.0\nContent-Type: text/plain; charset=us-ascii\n";
      d.headers += "Content-Transfer-Encoding: 7bit\n";
    }
    if (r.percent(70)) d.headers += "X-Mailer: " + std::string(r.pick(kLegitMailers)) + "\n";
    // The sign-off becomes the tail, so that padding lengthens the text above it.
    d.tail = greetingAndText(d, r, to[0], from, r.range(1, 4));
    d.fill = Fill::Text;
  }

  void attach(Draft& d, Rng& r, const Stamp& when) {
    static const char* const kFiles[][2] = {
        {"application/pdf", "minutes.pdf"},    {"application/msword", "report.doc"},
        {"image/jpeg", "garden.jpg"},          {"application/zip", "accounts.zip"},
        {"image/gif", "map.gif"},              {"application/vnd.ms-excel", "budget.xls"}};
    std::string to = pickLocal(r);
    std::string from = r.pick(p_.correspondents);
    d.sender = from;
    d.rcpts = {to};
    genuineReceived(d, r, when, from, to, r.percent(8));
    // Three draws in one text, hence cat(). The same boundary is used in the header, in front of
    // both parts and in the tail.
    std::string boundary =
        cat({"----=_NextPart_000_", hex(r.next(), 4, true), "_", hex(r.next(), 8, true), ".", hex(r.next(), 8, true)});
    // The 6 is the number of rows in kFiles and has to follow it.
    const auto& f = kFiles[r.below(6)];
    d.headers += "Message-ID: " + genuineMessageId(r, when, from) + "\n";
    d.headers += "Date: " + Stamp{when.t - r.range(20, 400)}.rfc822() + "\n";
    d.headers += "From: " + addrHeader(r, from) + "\n";
    d.headers += "To: " + addrHeader(r, to) + "\n";
    d.headers += "Subject: " + std::string(r.pick(kLegitSubjects)) + "\n";
    d.headers += "MIME-Version: 1.0\nContent-Type: multipart/mixed;\n\tboundary=\"" + boundary + "\"\n";
    d.headers += "X-Mailer: " + std::string(r.pick(kLegitMailers)) + "\n";
    d.body += "This is a multi-part message in MIME format.\n\n--" + boundary + "\n";
    d.body += "Content-Type: text/plain;\n\tcharset=\"iso-8859-1\"\nContent-Transfer-Encoding: 7bit\n\n";
    // The function appends greeting and text to d.body itself and returns the sign-off, which is
    // added right behind them. It does not go into the tail here because padding belongs to the
    // attachment that follows.
    d.body += greetingAndText(d, r, to, from, r.range(1, 2));
    d.body += "\n--" + boundary + "\nContent-Type: " + f[0] + ";\n\tname=\"" + f[1] +
              "\"\nContent-Transfer-Encoding: base64\nContent-Disposition: attachment;\n\tfilename=\"" + f[1] +
              "\"\n\n";
    // 20 to 150 KB of encoded text. A size from --size-kb or --real-sizes below that has no
    // effect, as dFile() never shortens a body.
    base64Lines(d.body, r, static_cast<std::size_t>(r.range(20, 150)) * 1024);
    // Kept apart so that padding lands inside the attachment, before the closing boundary.
    d.tail = "\n--" + boundary + "--\n\n";
    d.fill = Fill::Base64;
  }

  void list(Draft& d, Rng& r, const Stamp& when) {
    std::string owner = unlistedLists_ ? std::string(r.pick(kUnlistedLists)) : r.pick(p_.listserv);
    // 6 is the length of "owner-", with which the entries of both owner pools begin:
    // "owner-chess-club" gives "chess-club".
    std::string name = userOf(owner).substr(6), host = domainOf(owner);
    std::string listAddr = name + "@" + host;
    std::string poster = r.pick(p_.correspondents);
    std::string to = pickLocal(r);
    // The envelope names the list owner, while the From header names the poster. That separation
    // is what marks list mail here.
    d.sender = owner;
    d.rcpts = {to};
    d.received += cat({"Received: from ", host, " (", host, " [", ip(r), "])\n\tby ", kUpstream,
                       " (8.9.3/8.9.3) with ESMTP id ", sendmailId(r), "\n\tfor <", to, ">; ",
                       Stamp{when.t - 2}.rfc822("GMT"), "\n"});
    // The times run in order: written 100 seconds before arrival, id made at 95, at the list host
    // at 90, passed on at 2.
    d.received += "Received: from mail." + domainOf(poster) + " ([" + ip(r) + "]) by " + host +
                  " with SMTP; " + Stamp{when.t - 90}.rfc822() + "\n";
    d.headers += "Message-ID: " + genuineMessageId(r, Stamp{when.t - 95}, poster) + "\n";
    d.headers += "Date: " + Stamp{when.t - 100}.rfc822() + "\n";
    d.headers += "From: " + addrHeader(r, poster) + "\n";
    d.headers += "To: " + listAddr + "\n";
    std::string re = r.percent(40) ? "Re: " : "";
    d.headers += cat({"Subject: [", name, "] ", re, r.pick(kLegitSubjects), "\n"});
    d.headers += "Sender: " + owner + "\nErrors-To: " + owner + "\nPrecedence: bulk\n";
    d.headers += "X-BeenThere: " + listAddr + "\nList-Id: <" + name + "." + host + ">\n";
    d.headers += "List-Unsubscribe: <mailto:" + name + "-request@" + host + "?subject=unsubscribe>\n";
    wrap(d.body, paragraph(r, kListSentences, r.range(2, 4)));
    d.body += "\n";
    if (r.percent(60)) {
      d.body += "On " + Stamp{when.t - 86400}.rfc822() + ", someone wrote:\n";
      // The prefix is written on every wrapped line, including the continuation lines.
      wrap(d.body, paragraph(r, kListSentences, r.range(1, 3)), 70, "> ");
      d.body += "\n";
    }
    // The poster's name and the list footer stay at the end, below any quoted padding.
    d.tail = firstName(poster) + "\n\n_______________________________________________\n" + name + " mailing list\n" + listAddr +
             "\nhttp://" + host + "/mailman/listinfo/" + name + "\n";
    d.fill = Fill::Quoted;
  }

  void news(Draft& d, Rng& r, const Stamp& when) {
    std::string poster = r.pick(p_.correspondents);
    // Makes xFile() write an rnews command and dFile() a "#! rnews" line in place of the From
    // line. There is no Received block, the Path line takes its role.
    d.news = true;
    d.sender = poster;
    d.headers += "Path: uplink!news." + domainOf(poster) + "!not-for-mail\n";
    d.headers += "From: " + addrHeader(r, poster) + "\n";
    d.headers += "Newsgroups: " + std::string(r.pick(kNewsGroups)) + "\n";
    d.headers += "Subject: " + std::string(r.pick(kLegitSubjects)) + "\n";
    d.headers += "Message-ID: " + genuineMessageId(r, when, poster) + "\n";
    d.headers += "Date: " + when.rfc822() + "\nLines: 6\n";
    wrap(d.body, paragraph(r, kLegitSentences, r.range(2, 5)));
    d.fill = Fill::Text;
  }

  // ---- spam

  std::string spamSubject(Rng& r, const std::vector<std::string>& to) {
    // One draw selects the sort of subject. If subject.cfg is empty, the first 55 values fall
    // through to the second branch, so the function works without it.
    int k = static_cast<int>(r.below(100));
    std::string s;
    if (k < 55 && !p_.subject.empty()) {
      s = capital(r.pick(p_.subject));
      if (r.percent(50)) s += "!!";
    } else if (k < 70) {
      s = cat({r.pick(kAdjectives), " ", r.pick(kNouns), " - ", std::to_string(r.range(1, 999))});
    } else if (k < 78) {  // over the 64-character limit, some far over
      // Four characters are added at a time until the wanted length is reached, so the result can
      // be up to three longer. About one in three aims at 100 to 260 characters.
      s = "Re: your " + std::string(r.pick(kNouns)) + " request";
      int pad = r.percent(30) ? r.range(100, 260) : r.range(60, 90);
      while (static_cast<int>(s.size()) < pad) s += r.percent(50) ? " !!!" : " $$$";
    } else if (k < 84) {
      s = "Hello " + userOf(to[0]) + ", " + r.pick(kNouns) + " for you";
    } else if (k < 88) {
      s = "Earn 50% more " + std::string(r.pick(kNouns));
    } else if (k < 92) {
      // A long run of blanks pushes a random tag far to the right, making otherwise equal subjects
      // differ.
      s = cat({r.pick(kNouns), "                    ", hex(r.next(), 6, false)});
    } else {
      // A genuine subject with a number behind it, so that the subject line alone does not give
      // the mail away.
      s = cat({r.pick(kLegitSubjects), " ", std::to_string(r.range(1000, 99999))});
    }
    return s;
  }

  // From, Reply-To, To, Subject and the rest of a spammer's header.
  void spamHeaders(Draft& d, Rng& r, const Stamp& when, const std::string& from, const std::vector<std::string>& to,
                   const std::string& contentType) {
    // Of 100 messages about 80 get a normal id, 8 an empty one, 4 the word "none" and 8 no header.
    int idKind = static_cast<int>(r.below(100));
    if (idKind < 80)
      d.headers += cat({"Message-ID: <", hex(r.next(), 10, false), ".", hex(r.next(), 4, false), "@",
                        r.percent(50) ? domainOf(from) : r.pick(p_.linkDomains), ">\n"});
    else if (idKind < 88) d.headers += "Message-ID: <>\n";
    else if (idKind < 92) d.headers += "Message-ID: <none>\n";
    // otherwise no Message-ID at all
    Stamp sent{when.t - 3600 * r.range(0, 72)};
    d.headers += "Date: " + sent.rfc822(r.percent(50) ? "-0500" : "+0900") + "\n";
    // In four cases of ten the visible sender differs from the envelope sender, so a check of one
    // of them does not cover the other.
    std::string headerFrom = r.percent(60) ? from : freshSpammer(r);
    d.headers += "From: " + addrHeader(r, headerFrom) + "\n";
    if (r.percent(40)) d.headers += "Reply-To: " + freshSpammer(r) + "\n";
    // With several recipients their addresses never appear in the headers. A single recipient is
    // hidden in one case of five, and in some others replaced by an address at a link domain, so
    // the To line need not match the envelope.
    if (to.size() > 1 || r.percent(20)) d.headers += "To: undisclosed-recipients:;\n";
    else if (r.percent(15)) d.headers += cat({"To: ", spamUser(r), "@", r.pick(p_.linkDomains), "\n"});
    else d.headers += "To: " + to[0] + "\n";
    d.headers += "Subject: " + spamSubject(r, to) + "\n";
    d.headers += "MIME-Version: 1.0\n";
    // An empty contentType means that the header is left out.
    if (!contentType.empty()) d.headers += "Content-Type: " + contentType + "\n";
    if (r.percent(60)) d.headers += "X-Mailer: " + std::string(r.pick(kSpamMailers)) + "\n";
    if (r.percent(40)) d.headers += "X-Priority: 1\nX-MSMail-Priority: High\n";
    if (r.percent(3)) d.headers += "Warning: this message has been altered by a relay\n";
    if (r.percent(10)) d.headers += "Errors-To: " + freshSpammer(r) + "\n";
  }

  std::string spamLink(Rng& r) {
    int k = static_cast<int>(r.below(100));
    if (k < 35) return cat({"http://", ip(r), "/", r.pick(kNouns), "/index.html"});
    if (k < 45) return cat({"http://", ip(r), ":8080/cgi-bin/r.cgi?u=", std::to_string(r.range(1000, 999999))});
    // The host name is partly percent-encoded. The encoded pieces also stand in kBodyPhrases, so
    // this link can match a body.cfg entry in its raw form.
    if (k < 50) return "http://%77%77%77.cheap%2e" + std::string(r.pick(kSpamSyllables)) + "%2e%63%6f%6d/";
    const std::string& host = r.pick(p_.linkDomains);
    return "http://" + std::string(host.find('.') == host.rfind('.') ? "www." : "") + host + "/" +
           (r.percent(50) ? "r.php?id=" + std::to_string(r.range(1, 99999)) : std::string(r.pick(kNouns)) + ".html");
  }

  // links + comments is the exact number of lines, but the split is random: with 10 and 5 each
  // line is a comment with a chance of 5 in 15. Of the other lines about half hold a link, so
  // `links` is an upper figure for a typical message, not a count.
  void htmlLines(std::string& out, Rng& r, int links, int comments) {
    for (int i = 0, n = links + comments; i < n; ++i) {
      if (static_cast<int>(r.below(static_cast<uint64_t>(n))) < comments) {
        out += cat({"<!-- ", hex(r.next(), 8, false), " ", r.pick(kSpamSyllables), " -->\n"});
        continue;
      }
      switch (r.below(4)) {
        case 0:
          out += "<p><font size=\"4\" color=\"#ff0000\"><b>" + capital(pickBody(r)) + "</b></font></p>\n";
          break;
        case 1: out += "<p>" + std::string(r.pick(kSpamSentences)) + "</p>\n"; break;
        default:
          out += cat({"<a href=\"", spamLink(r), "\">", capital(pickBody(r)), "</a><br>\n"});
          break;
      }
    }
  }

  std::string removeFooter(Rng& r, const std::string& from, bool html) {
    // Usually the sender's own address, otherwise one at a link domain, which need not occur
    // elsewhere in the message.
    std::string addr = r.percent(70) ? from : "remove@" + r.pick(p_.linkDomains);
    if (html)
      return "<p><font size=\"1\">To be removed from our mailing list <a href=\"mailto:" + addr +
             "?subject=remove\">click here</a>.</font></p>\n";
    return "To be removed from our mailing list reply to " + addr + " with REMOVE in the subject.\n";
  }

  // Envelope, Received block and headers come first, in this order; each draws from r, so swapping
  // two calls changes the output. `to` must not be empty.
  void html(Draft& d, Rng& r, const Stamp& when, const std::string& from, const std::vector<std::string>& to) {
    d.sender = from;
    d.rcpts = to;
    spamReceived(d, r, when, from, to[0]);
    spamHeaders(d, r, when, from, to, "text/html; charset=\"iso-8859-1\"");
    d.body += "<html>\n<head><title>" + capital(pickBody(r)) + "</title></head>\n<body bgcolor=\"#ffffff\">\n";
    int links = r.range(5, 25);
    int comments = r.range(0, 15);
    htmlLines(d.body, r, links, comments);
    // Sentences are added until 400 characters are reached, and the line is not wrapped, which
    // gives a reader with a line buffer something to cope with.
    if (r.percent(10)) {  // one enormous line
      std::string l = "<p>";
      while (l.size() < 400) l += std::string(r.pick(kSpamSentences)) + " ";
      d.body += l + "</p>\n";
    }
    // The footer and the closing tags stand in the tail, so htmlLines() padding remains inside the
    // body element.
    d.tail = (r.percent(70) ? removeFooter(r, from, true) : std::string()) + "</body>\n</html>\n";
    d.fill = Fill::Html;
  }

  void plainSpam(Draft& d, Rng& r, const Stamp& when, const std::string& from, const std::vector<std::string>& to) {
    d.sender = from;
    d.rcpts = to;
    spamReceived(d, r, when, from, to[0]);
    // Half of the messages pass no type and so carry a MIME-Version without a Content-Type.
    spamHeaders(d, r, when, from, to, r.percent(50) ? "text/plain; charset=us-ascii" : "");
    d.body += "Dear Friend,\n\n";
    if (r.percent(20)) d.body += "This is a one time mailing, you will not receive another message from us.\n\n";
    if (r.percent(8)) d.body += "Below is the result of your feedback form.  It was submitted on " + when.rfc822() + ".\n\n";
    for (int i = 0, n = r.range(2, 5); i < n; ++i) {
      std::string p = paragraph(r, kSpamSentences, r.range(1, 3));
      // The inserted phrase comes from body.cfg, but with its first letter made a capital, so a
      // match depends on ignoring case. The wrapping below may also split it over two lines.
      if (r.percent(60)) {
        p += ' ';
        p += capital(pickBody(r));
        p += '!';
      }
      wrap(d.body, p);
      if (r.percent(25)) {  // bullets and hard blanks from a Windows mailer
        d.body += "   \x95 ";
        d.body += capital(pickBody(r));
        d.body += " \xA0\xA0 only $";
        d.body += std::to_string(r.range(9, 99));
        d.body += ".95\n";
      }
      d.body += "\n";
    }
    for (int i = 0, n = r.range(1, 4); i < n; ++i) d.body += spamLink(r) + "\n";
    // Both addresses have the at sign written in an encoded form, so a search for "@" does not
    // find them.
    if (r.percent(10))
      d.body += cat({"Write to us: orders=40", r.pick(p_.linkDomains), " or sales%40", r.pick(p_.linkDomains), "\n"});
    d.tail = "\n" + removeFooter(r, from, false);
    d.fill = Fill::SpamText;
  }

  void exe(Draft& d, Rng& r, const Stamp& when) {
    // The declared type and the file name disagree in some rows, such as an image type with
    // "picture.jpg.lnk", so looking at the type alone would miss the executable.
    static const char* const kExe[][2] = {{"application/octet-stream", "setup.exe"},
                                          {"application/x-msdownload", "photo.scr"},
                                          {"application/octet-stream", "readme.pif"},
                                          {"application/octet-stream", "update.bat"},
                                          {"audio/x-wav", "song.exe"},
                                          {"image/jpeg", "picture.jpg.lnk"}};
    // Half of the senders are at a free-mail service. The Message-ID is left as spamHeaders() made
    // it, unlike in forged mail.
    std::string from = r.percent(50) ? freshSpammer(r) : cat({spamUser(r), "@", r.pick(kFreeMail)});
    std::vector<std::string> to = spamRcpts(r, false);
    d.sender = from;
    d.rcpts = to;
    spamReceived(d, r, when, from, to[0]);
    std::string boundary = "====_" + hex(r.next(), 12, false) + "_====";
    spamHeaders(d, r, when, from, to, "multipart/mixed; boundary=\"" + boundary + "\"");
    const auto& f = kExe[r.below(6)];
    d.body += "--" + boundary + "\nContent-Type: text/plain; charset=us-ascii\n\n";
    d.body += r.percent(50) ? "Hi,\nPlease have a look at the attached file and tell me what you think.\n"
                            : "Your account will be closed unless you run the attached update.\n";
    d.body += "\n--" + boundary + "\n";
    // The name stands on the same line as the type or on a folded line that begins with a tab.
    // Both shapes are valid, and a scanner that reads single lines sees them differently.
    if (r.percent(50)) d.body += "Content-Type: " + std::string(f[0]) + "; name=\"" + f[1] + "\"\n";
    else d.body += "Content-Type: " + std::string(f[0]) + ";\n\tname=\"" + f[1] + "\"\n";
    d.body += "Content-Transfer-Encoding: base64\nContent-Disposition: attachment; filename=\"" +
              std::string(f[1]) + "\"\n\n";
    base64Lines(d.body, r, static_cast<std::size_t>(r.range(8, 60)) * 1024);
    // Padding goes in front of this, into the encoded attachment.
    d.tail = "\n--" + boundary + "--\n";
    d.fill = Fill::Base64;
  }

  void base64Spam(Draft& d, Rng& r, const Stamp& when) {
    std::string from = freshSpammer(r);
    std::vector<std::string> to = spamRcpts(r, false);
    d.sender = from;
    d.rcpts = to;
    spamReceived(d, r, when, from, to[0]);
    // In the first form the encoding is declared in the message header and the tail stays empty,
    // so padding simply continues the encoded lines. In the second it is declared in the part's
    // header, and the tail closes the boundary.
    if (r.percent(50)) {  // the whole message body encoded
      spamHeaders(d, r, when, from, to, "text/html; charset=\"iso-8859-1\"");
      d.headers += "Content-Transfer-Encoding: base64\n";
      base64Lines(d.body, r, static_cast<std::size_t>(r.range(2, 12)) * 1024);
    } else {  // an encoded text part without a file name
      std::string boundary = "----" + hex(r.next(), 16, false);
      spamHeaders(d, r, when, from, to, "multipart/alternative; boundary=\"" + boundary + "\"");
      d.body += "--" + boundary + "\nContent-Type: text/plain; charset=\"iso-8859-1\"\n";
      d.body += "Content-Transfer-Encoding: base64\n\n";
      base64Lines(d.body, r, static_cast<std::size_t>(r.range(2, 12)) * 1024);
      d.tail = "\n--" + boundary + "--\n";
    }
    d.fill = Fill::Base64;
  }

  // Spam in an Asian character set: GB2312 in the header, or a Big5 HTML part.
  void asian(Draft& d, Rng& r, const Stamp& when) {
    std::string from = freshSpammer(r);
    std::vector<std::string> to = spamRcpts(r, false);
    d.sender = from;
    d.rcpts = to;
    spamReceived(d, r, when, from, to[0]);
    // Builds two-byte characters with lead bytes 0xB0 to 0xF7 and trail bytes 0xA1 to 0xFE. Both
    // are above the ASCII range, so no byte can be taken for a line end or a tag. The bytes are
    // added in two statements to fix the order of the draws.
    auto cjk = [&](int chars) {
      std::string s;
      for (int i = 0; i < chars; ++i) {
        s += static_cast<char>(0xB0 + r.below(0x48));
        s += static_cast<char>(0xA1 + r.below(0x5E));
      }
      return s;
    };
    if (r.percent(50)) {
      spamHeaders(d, r, when, from, to, "text/plain; charset=\"gb2312\"");
      // 5 to 20 lines of 20 to 70 bytes, as each character takes two.
      for (int i = 0, n = r.range(5, 20); i < n; ++i) d.body += cjk(r.range(10, 35)) + "\n";
      d.tail = spamLink(r) + "\n";
      d.fill = Fill::SpamText;
    } else {
      std::string boundary = "----=_NextPart_" + hex(r.next(), 12, true);
      spamHeaders(d, r, when, from, to, "multipart/alternative;\n\tboundary=\"" + boundary + "\"");
      d.body += "--" + boundary + "\nContent-Type: text/html; charset=\"big5\"\n";
      d.body += "Content-Transfer-Encoding: 8bit\n\n<html><body>\n";
      for (int i = 0, n = r.range(5, 20); i < n; ++i)
        d.body += cat({"<p>", cjk(r.range(10, 30)), "</p>\n<a href=\"", spamLink(r), "\">", cjk(4), "</a>\n"});
      d.tail = "</body></html>\n\n--" + boundary + "--\n";
      d.fill = Fill::Html;
    }
  }

 public:
  // Appends one padding line of the draft's kind.
  void padLine(const Draft& d, std::string& out, Rng& r) {
    // Each case appends at least one line; the loop in dFile() relies on that to come to an end.
    // It works on the fill alone, so padding matches the last part of the body.
    switch (d.fill) {
      case Fill::Text: wrap(out, paragraph(r, kLegitSentences, r.range(2, 5))); out += "\n"; break;
      case Fill::SpamText: wrap(out, paragraph(r, kSpamSentences, r.range(1, 4))); out += "\n"; break;
      case Fill::Quoted: wrap(out, paragraph(r, kListSentences, r.range(1, 3)), 70, "> "); break;
      case Fill::Html: htmlLines(out, r, 4, 0); break;
      // 77 * 64 is 64 full lines with their line feeds, so large sizes are reached in few calls.
      case Fill::Base64: base64Lines(out, r, 77 * 64); break;
    }
  }
};

// ---------------------------------------------------------------- files

class Writer {
 public:
  // Opens in binary mode, so CR LF and LF are written as given. The result of fclose() is tested
  // too, because buffered data may fail to reach the disk only then. An error ends the program, so
  // callers need no check.
  void file(const fs::path& p, const std::string& content) {
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!f || std::fwrite(content.data(), 1, content.size(), f) != content.size() || std::fclose(f) != 0) {
      std::fprintf(stderr, "kelvar_gen: cannot write %s\n", p.c_str());
      std::exit(1);
    }
    // Counted after success. main() takes differences of this sum to tell list bytes from spool
    // bytes.
    bytes += content.size();
    ++files;
  }
  uint64_t bytes = 0;
  long files = 0;
};

// List files are written the DOS way, CR LF.
std::string dosLines(const std::vector<std::string>& lines) {
  // The last line is ended as well, and an empty list gives an empty file. The 2 in the sum below
  // stands for CR LF.
  std::string s;
  std::size_t n = 0;
  for (const auto& l : lines) n += l.size() + 2;
  s.reserve(n);
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

// Fourteen values without names, so a line's position is its meaning; inserting or dropping one
// would shift the others. The folders are given as paths on drive c:, which site.cfg maps to a
// host directory.
std::string kelvarCfg(const Options& o) {
  return dosLines({"c:\\spool", "c:\\work", "c:\\save", "c:\\unknown", o.action, "2", o.unknown, "uplink",
                   o.fix ? "fix" : "nofix", "compare", o.paranoid ? "yes" : "no", o.bounce, o.multi, "3"});
}

std::string xFile(const std::string& job, const Draft& d, Layout layout) {
  std::string remote = "D.uplink" + job.substr(1);
  std::string rmail = "C rmail";
  for (const auto& a : d.rcpts) rmail += " " + a;
  // News has neither recipients nor an R line, and the layout chosen by main() is ignored.
  if (d.news) return "U news uplink\nF " + remote + "\nI " + remote + "\nC rnews\n";
  switch (layout) {
    // Without an R line the sender is found only in the From line of the D. file.
    case Layout::NoSender: return "U uucp uplink\nF " + remote + "\nI " + remote + "\n" + rmail + "\n";
    // Starts with a comment, has a Z line and no R line.
    case Layout::SursumZ: return "# sursum x-file\nU uucp uplink\nZ\nF " + remote + "\nI " + remote + "\n" + rmail + "\n";
    case Layout::SursumR: return "#\nU uucp uplink\nF " + remote + "\nI " + remote + "\nR " + d.sender + "\n" + rmail + "\n";
    // Leaves the switch for the common return below, so every enumerator has its case.
    case Layout::Standard: break;
  }
  return "U uucp uplink\nF " + remote + "\nI " + remote + "\nR " + d.sender + "\n" + rmail + "\n";
}

// A size like real mail's for --real-sizes: median about 4 KB, a fifth
// above 8 KB, one in twenty-five above 40 KB, none above 100 KB.  Whole
// numbers only, so that every platform draws the same.
std::size_t realSize(Rng& r) {
  // One draw picks the range, a second the size within it: 550 of 1000 give 1200 to 4095 bytes,
  // 200 give 4096 to 8191, 210 give 8192 to 40959 and 40 give 40960 to 102399.
  uint32_t x = r.below(1000);
  if (x < 550) return 1200 + r.below(4096 - 1200);
  if (x < 750) return 4096 + r.below(8192 - 4096);
  if (x < 960) return 8192 + r.below(40960 - 8192);
  return 40960 + r.below(102400 - 40960);
}

// Puts the D. file together in the order From line, Received block, headers, blank line, body,
// padding, tail. `target` is a minimum: a longer message is kept whole, and 0 means no padding.
std::string dFile(JobWriter& w, const Draft& d, const Stamp& when, Rng& r, std::size_t target) {
  std::string s;
  s.reserve(target > 0 ? target + 4096 : 8192);
  if (d.news) {
    // The 1 is the blank line between headers and body.
    s += "#! rnews " + std::to_string(d.headers.size() + d.body.size() + 1) + "\n";
  } else {
    s += "From " + d.sender + " " + when.envelope();
    if (r.percent(30)) s += " remote from uplink";
    s += "\n";
  }
  s += d.received;
  s += d.headers;
  s += "\n";
  s += d.body;
  if (target > 0) {
    std::string pad;
    // The tail is counted in advance, so the finished message and not just its body reaches the
    // target. Text and HTML may pass it by part of the last padding piece.
    while (s.size() + d.tail.size() < target) {
      pad.clear();
      w.padLine(d, pad, r);
      std::size_t room = target - s.size() - d.tail.size();
      if (pad.size() > room && d.fill == Fill::Base64) {  // end on a whole, shorter line
        // One byte is kept for the LF and the rest cut to a multiple of four. With 50 bytes of
        // room, 48 characters and the LF are added; the one byte still open brings a last line of
        // four, so the file ends 4 bytes over the target.
        std::size_t keep = room > 5 ? room - 1 : 4;
        keep -= keep % 4;
        if (keep == 0) keep = 4;
        pad = pad.substr(0, keep) + "\n";
      }
      s += pad;
    }
  }
  s += d.tail;
  return s;
}

// ---------------------------------------------------------------- options

[[noreturn]] void usage(const char* why) {
  // With a reason this is an error and the exit status is 2; with a null pointer it is the answer
  // to --help and the status is 0.
  if (why) std::fprintf(stderr, "kelvar_gen: %s\n", why);
  std::fprintf(stderr,
               "usage: kelvar_gen --dir DIR [--jobs N] [--seed S] [--spam-entries N] [--body-entries N]\n"
               "                  [--subject-entries N] [--size-kb K] [--action save|delete]\n"
               "                  [--unknown accept|reject] [--paranoid] [--bounce none|silly|serious]\n"
               "                  [--multi none|single|multi] [--fix] [--orphans N] [--kinds k1,k2,...]\n"
               "                  [--drive HOSTDIR] [--manifest FILE] [--mix default|save-heavy]\n"
               "                  [--real-sizes] [--taken-every N]\n"
               "kinds: ");
  // Printed from the table, so a new kind appears in the help by itself.
  for (const auto& k : kKinds) std::fprintf(stderr, "%s ", k.name);
  std::fprintf(stderr, "\n");
  std::exit(why ? 2 : 0);
}

long number(const std::string& opt, const std::string& v, long lo, long hi) {
  char* end = nullptr;
  // strtol() sets errno on overflow but does not clear it, so an older error would otherwise be
  // taken for this one.
  errno = 0;
  long n = std::strtol(v.c_str(), &end, 10);
  // *end must be the terminator, which refuses "10k". The test for an empty string is needed apart
  // from that, because there strtol() stops at the terminator too.
  if (v.empty() || *end || errno || n < lo || n > hi) {
    std::string m = opt + " wants a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
    usage(m.c_str());
  }
  return n;
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i], v;
    // "--jobs=5" is split at the first '=', so a value may contain further ones. Arguments without
    // the leading dashes are not split.
    std::size_t eq = a.find('=');
    bool inlineValue = a.rfind("--", 0) == 0 && eq != std::string::npos;
    if (inlineValue) {
      v = a.substr(eq + 1);
      a = a.substr(0, eq);
    }
    // Call it once per option: without an inline value it moves i on to the next argument.
    auto value = [&]() -> std::string {
      if (inlineValue) return v;
      if (i + 1 >= argc) usage((a + " needs a value").c_str());
      return argv[++i];
    };
    // No return follows the loop because usage() does not come back.
    auto oneOf = [&](std::initializer_list<const char*> allowed) {
      std::string x = value();
      for (const char* w : allowed)
        if (x == w) return x;
      usage(("bad value for " + a + ": " + x).c_str());
    };
    if (a == "--help" || a == "-h") usage(nullptr);
    else if (a == "--dir") o.dir = value();
    else if (a == "--drive") o.drive = value();
    else if (a == "--jobs") o.jobs = number(a, value(), 0, 10000000);
    else if (a == "--seed") o.seed = static_cast<uint64_t>(number(a, value(), 0, 2147483647));
    else if (a == "--spam-entries") o.spamEntries = number(a, value(), 0, 50000000);
    else if (a == "--body-entries") o.bodyEntries = number(a, value(), 0, 1000000);
    else if (a == "--subject-entries") o.subjectEntries = number(a, value(), 0, 1000000);
    else if (a == "--size-kb") o.sizeKb = number(a, value(), 0, 1000000);
    else if (a == "--action") o.action = oneOf({"save", "delete"});
    else if (a == "--unknown") o.unknown = oneOf({"accept", "reject"});
    else if (a == "--bounce") o.bounce = oneOf({"none", "silly", "serious"});
    else if (a == "--multi") o.multi = oneOf({"none", "single", "multi"});
    else if (a == "--paranoid") o.paranoid = true;
    else if (a == "--fix") o.fix = true;
    else if (a == "--orphans") o.orphans = number(a, value(), 0, 100000);
    else if (a == "--kinds") o.kindList = value();
    else if (a == "--manifest") o.manifest = value();
    else if (a == "--mix") o.saveHeavy = oneOf({"default", "save-heavy"}) == "save-heavy";
    else if (a == "--real-sizes") o.realSizes = true;
    else if (a == "--taken-every") o.takenEvery = number(a, value(), 0, 10000000);
    else usage(("unknown option " + a).c_str());
  }
  // Tested after the loop, so --dir may stand anywhere among the options.
  if (o.dir.empty()) usage("--dir is required");
  return o;
}

std::vector<Kind> parseKinds(const std::string& list) {
  std::vector<Kind> v;
  std::size_t pos = 0;
  // The test with <= also takes an empty name after a trailing comma, so "html," is refused as an
  // unknown kind. An empty list skips the loop and returns no kinds, which main() reads as the
  // weighted mix.
  while (pos <= list.size() && !list.empty()) {
    std::size_t c = list.find(',', pos);
    if (c == std::string::npos) c = list.size();
    std::string name = list.substr(pos, c - pos);
    bool found = false;
    // Repeated names are kept: "html,html,exe" makes two jobs of three HTML spam.
    for (const auto& k : kKinds)
      if (name == k.name) { v.push_back(k.kind); found = true; }
    if (!found) usage(("unknown kind " + name).c_str());
    pos = c + 1;
  }
  return v;
}

Kind weightedKind(Rng& r, bool saveHeavy) {
  // Walks through the weights and subtracts each one passed. With the default mix, x = 350 is not
  // below 310, leaves 40, and 40 is below 70, so the kind is "attach".
  uint32_t x = r.below(1000);
  for (std::size_t i = 0; i < sizeof kKinds / sizeof kKinds[0]; ++i) {
    const auto w = static_cast<uint32_t>(saveHeavy ? kSaveHeavyWeights[i] : kKinds[i].weight);
    if (x < w) return kKinds[i].kind;
    x -= w;
  }
  // Reached only if the weights sum to less than 1000.
  return Kind::Clean;
}

// The reverse of civilFromDays(), with the same year that begins in March: 1 January 1970 becomes
// year 1969, day 306, and gives 0.
int64_t daysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

int main(int argc, char** argv) {
  // Options and kinds are checked completely before the disk is touched, so a wrong call leaves no
  // files behind.
  const Options o = parse(argc, argv);
  const std::vector<Kind> kinds = parseKinds(o.kindList);

  std::error_code ec;
  fs::path dir = fs::absolute(o.dir);
  // is_empty() returns false on an error, so a directory that cannot be read is treated as not
  // empty and refused. This keeps files of an earlier run from mixing with the new site.
  if (fs::exists(dir) && !fs::is_empty(dir, ec)) {
    std::fprintf(stderr, "kelvar_gen: %s exists and is not empty; give a new or empty directory\n", dir.c_str());
    return 1;
  }
  // Creates DIR itself as well when it does not exist yet.
  for (const char* sub : {"spool", "work", "save", "unknown"}) {
    fs::create_directories(dir / sub, ec);
    if (ec) {
      std::fprintf(stderr, "kelvar_gen: cannot create %s: %s\n", (dir / sub).c_str(), ec.message().c_str());
      return 1;
    }
  }

  const Pools pools = makePools(o);
  Writer out;
  out.file(dir / "kelvar.cfg", kelvarCfg(o));
  // The default is absolute, so the site works from any current directory. Trailing slashes are
  // removed below, but a lone "/" is kept.
  std::string drive = o.drive.empty() ? dir.lexically_normal().string() : o.drive;
  while (drive.size() > 1 && drive.back() == '/') drive.pop_back();
  // This file has LF line ends, unlike kelvar.cfg and the lists.
  out.file(dir / "site.cfg", "drive c = " + drive + "\nbounce-delay = 0\n");
  out.file(dir / "accept.cfg", dosLines(pools.accept));
  out.file(dir / "reject.cfg", dosLines(pools.reject));
  out.file(dir / "listserv.cfg", dosLines(pools.listserv));
  out.file(dir / "spam.cfg", dosLines(pools.spamFile));
  out.file(dir / "body.cfg", dosLines(pools.body));
  out.file(dir / "subject.cfg", dosLines(pools.subject));
  // Taken before the first job, so it covers the configuration and list files alone.
  const uint64_t listBytes = out.bytes;

  // Sequential job names as the transport hands them out: D + 7 hex digits.
  const uint64_t total = static_cast<uint64_t>(o.jobs + o.orphans);
  uint64_t first = 0x10000 + mix(o.seed, 0x5EED) % 0x8000000;
  // hex() would drop an eighth digit and names would repeat. With the limits set in parse() the
  // highest sum is 0x89B1D1F, so the test matters once those limits or the starting range are
  // raised.
  if (first + total > 0xFFFFFFF) first = 0x10000;
  const int64_t start = daysFromCivil(2026, 12, 21) * 86400 + 5 * 60;  // Monday, 00:05

  JobWriter writer(pools, o.saveHeavy);
  // Indexed by the row in kKinds, not by the value of Kind.
  std::array<long, sizeof kKinds / sizeof kKinds[0]> counts{};
  std::string manifest;
  // In the order of enum Layout.
  static const char* const kLayoutNames[] = {"standard", "no-sender", "sursum-z", "sursum-r"};
  long spoolFiles = 0;
  uint64_t spoolBytes = 0;
  for (uint64_t i = 0; i < total; ++i) {
    // A fresh stream per job: a change in how one message is drawn leaves the other jobs as they
    // were. The + 1 is part of the seed, so it must stay for the output to remain the same.
    Rng r(mix(o.seed, i + 1));
    const bool orphan = static_cast<long>(i) >= o.jobs;
    // The kind is drawn only without --kinds, so naming kinds also shifts the job's later draws.
    // With a list the jobs take its entries in turn.
    Kind kind = kinds.empty() ? weightedKind(r, o.saveHeavy) : kinds[i % kinds.size()];
    // Set after the draw, so an orphan's stream runs like that of a job.
    if (orphan) kind = Kind::Clean;
    // Jobs are 47 seconds apart and the random part is at most 40, so arrival times rise strictly
    // with the job names: job 0 arrives by 00:05:40, job 1 not before 00:05:47.
    Stamp when{start + static_cast<int64_t>(i) * 47 + r.range(0, 40)};
    Draft d = writer.build(kind, r, when);
    Layout layout = Layout::Standard;
    // Two jobs in 100 get each sursum form, one has no sender line and 95 are standard. The draw
    // is made for news too, where xFile() ignores it.
    int l = static_cast<int>(r.below(100));
    if (l < 2) layout = Layout::SursumZ;
    else if (l < 4) layout = Layout::SursumR;
    else if (l < 5) layout = Layout::NoSender;
    const std::string job = "D" + hex(first + i, 7, true);
    const std::string x = xFile(job, d, layout);
    std::size_t target = static_cast<std::size_t>(o.sizeKb) * 1024;
    if (target == 0 && o.realSizes) {
      Rng sizes(mix(o.seed ^ 0x51E5, i + 1));  // its own draws: the message's stay as without the option
      target = realSize(sizes);
    }
    const std::string dtext = dFile(writer, d, when, r, target);
    // Orphans alternate: an X. file whose D. file never arrived, and the other way round.
    const bool writeX = !orphan || (i - static_cast<uint64_t>(o.jobs)) % 2 == 0;
    // An orphan has exactly one of the two files, a job has both.
    const bool writeD = !orphan || !writeX;
    // The difference is taken around these two writes, so the files put into save and unknown do
    // not count as spool.
    uint64_t before = out.bytes;
    if (writeX) out.file(dir / "spool" / (job + ".X"), x);
    if (writeD) out.file(dir / "spool" / (job + ".D"), dtext);
    spoolBytes += out.bytes - before;
    // With N = 3 this takes jobs 0, 3, 6 and so on; orphans are left out.
    if (!orphan && o.takenEvery > 0 && i % static_cast<uint64_t>(o.takenEvery) == 0) {
      std::string lower = job;
      // tolower() needs a value in the range of unsigned char, hence the inner cast.
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (const char* folder : {"save", "unknown"}) {
        out.file(dir / folder / (job + ".X"), "U uucp uplink\nF D.older\nI D.older\nR old@older.example\nC rmail x\n");
        out.file(dir / folder / (lower + ".d"), "From old@older.example Mon Dec 20 10:00:00 2026\nSubject: older\n\nan older job\n");
      }
    }
    spoolFiles += (writeX ? 1 : 0) + (writeD ? 1 : 0);
    for (std::size_t k = 0; k < counts.size(); ++k)
      if (kKinds[k].kind == kind) {
        // Orphans get their manifest line but stay out of the summary counts.
        if (!orphan) ++counts[k];
        // Three fields: job name, kind or which half of an orphan exists, and layout, with "news"
        // in place of a layout that was not used.
        manifest += job + " " + (orphan ? (writeX ? "orphan-x" : "orphan-d") : kKinds[k].name) + " " +
                    (d.news ? "news" : kLayoutNames[static_cast<int>(layout)]) + "\n";
      }
  }

  if (!o.manifest.empty()) {
    // A Writer of its own, so the manifest does not enter the byte counts. The path is used as
    // given, relative to the current directory and not to DIR.
    Writer m;
    m.file(o.manifest, manifest);
  }
  std::printf("kelvar_gen: %s: %ld jobs", dir.c_str(), o.jobs);
  if (o.orphans) std::printf(" + %ld orphan files", o.orphans);
  std::printf(", %ld spool files, %.1f MB spool, %.1f MB lists (spam.cfg %zu lines)\n", spoolFiles,
              static_cast<double>(spoolBytes) / 1048576.0, static_cast<double>(listBytes) / 1048576.0,
              pools.spamFile.size());
  std::printf("  mix:");
  // Kinds without a job are left out of the line.
  for (std::size_t k = 0; k < counts.size(); ++k)
    if (counts[k]) std::printf(" %s %ld", kKinds[k].name, counts[k]);
  std::printf("\n");
  return 0;
}
