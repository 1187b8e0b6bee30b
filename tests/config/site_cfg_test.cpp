// Reading site.cfg: what each key does to the site values, and the line and
// text of every error.
#include "config/site_cfg.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/case_name.h"
#include "support/test_site.h"

namespace kelvar {
namespace {

using testing::TestSite;

class SiteCfgParse : public ::testing::Test {
 protected:
  TestSite site;
  SiteConfig values = defaultSiteConfig();

  std::optional<SiteCfgError> parse(const std::string& content) {
    site.write("site.cfg", content);
    int fd = ::open(site.path("site.cfg").c_str(), O_RDONLY | O_CLOEXEC);
    LineReader in(fd);
    return parseSiteCfg(in, values);
  }
};

TEST_F(SiteCfgParse, EmptyFileAndCommentsKeepTheBuiltInValues) {
  for (const std::string content : {"", "\n\n", "# only a comment\n   # indented comment\n\t\n"}) {
    values = defaultSiteConfig();
    EXPECT_FALSE(parse(content)) << content;
    SiteConfig d = defaultSiteConfig();
    EXPECT_EQ(values.host, d.host);
    EXPECT_EQ(values.gateway, d.gateway);
    EXPECT_EQ(values.msgidDomains, d.msgidDomains);
    EXPECT_EQ(values.drives, d.drives);
    EXPECT_EQ(values.bounceDelay, d.bounceDelay);
  }
}

TEST_F(SiteCfgParse, EveryKeySetsItsValue) {
  ASSERT_FALSE(
      parse("# site of the test\n"
            "Drive C = /Srv/Mail Dir  \n"
            "drive d=/tmp\n"
            "HOST = Mail.Example.ORG\n"
            "node = Uplink7\n"
            "provider = UUCP@up.example\n"
            "provider = news@up.example\n"
            "complaint = spam@fed.example\n"
            "gateway = one@x.example two@x.example\n"
            "gateway = three@x.example\n"
            "msgid-domain = First.example .ro\n"
            "auction-domain = Auction.example\n"
            "forwarder = @Fwd.example\n"
            "mismatch 1 = Trig.example SEEK look\n"
            "MISMATCH 12 =  a\tb   c \n"
            "mismatch 3 list = returns.example seek.example\n"
            "spam-placeholder = nobody@here.invalid\n"
            "x-placeholder = Somebody@here.invalid\n"
            "bounce-delay = 0\n"));
  EXPECT_EQ(values.drives.at('c'), "/Srv/Mail Dir");  // a host path keeps its case
  EXPECT_EQ(values.drives.at('d'), "/tmp");
  EXPECT_EQ(values.host, "mail.example.org");
  EXPECT_EQ(values.node, "uplink7");
  EXPECT_EQ(values.nodePrefix(), "uplin");
  EXPECT_EQ(values.provider[0], "uucp@up.example");
  EXPECT_EQ(values.provider[1], "news@up.example");
  EXPECT_EQ(values.complaint, "spam@fed.example");
  EXPECT_EQ(values.gateway,
            (std::vector<std::string>{"one@x.example", "two@x.example", "three@x.example"}));
  EXPECT_EQ(values.msgidDomains, (std::vector<std::string>{"first.example", ".ro"}));
  EXPECT_EQ(values.auctionDomain, "auction.example");
  EXPECT_EQ(values.forwarder, "@fwd.example");
  EXPECT_EQ(values.mismatch[1].trigger, "trig.example");
  EXPECT_EQ(values.mismatch[1].seek4, "seek");
  EXPECT_EQ(values.mismatch[1].look4, "look");
  EXPECT_EQ(values.mismatch[12].trigger, "a");
  EXPECT_EQ(values.mismatch[12].look4, "c");
  EXPECT_EQ(values.mismatch[2].trigger, defaultSiteConfig().mismatch[2].trigger);
  EXPECT_EQ(values.mismatch3ListHost, "returns.example");
  EXPECT_EQ(values.mismatch3ListSeek4, "seek.example");
  EXPECT_EQ(values.spamPlaceholder, "nobody@here.invalid");
  EXPECT_EQ(values.xPlaceholder, "somebody@here.invalid");
  EXPECT_EQ(values.bounceDelay, 0);
}

TEST_F(SiteCfgParse, AListKeyWithoutEntriesEmptiesTheList) {
  ASSERT_FALSE(parse("gateway =\n"));
  EXPECT_TRUE(values.gateway.empty());
  EXPECT_EQ(values.msgidDomains, defaultSiteConfig().msgidDomains);
}

TEST_F(SiteCfgParse, LineEndsOfEveryKindCountAsLines) {
  // LF, CR LF and lone CR; the third physical line is the bad one.
  for (const std::string sep : {"\n", "\r\n", "\r"}) {
    values = defaultSiteConfig();
    auto e = parse("host = a.example" + sep + "# note" + sep + "node = abc" + sep);
    ASSERT_TRUE(e) << "separator size " << sep.size();
    EXPECT_EQ(e->line, 3);
    EXPECT_EQ(e->what, "node must have at least 5 characters");
  }
}

struct BadSite {
  std::string content;
  long long line;
  std::string what;
};
// How a failing row is shown.
void PrintTo(const BadSite& c, std::ostream* os) { *os << ::testing::PrintToString(c.content); }

class SiteCfgErrors : public SiteCfgParse, public ::testing::WithParamInterface<BadSite> {};

TEST_P(SiteCfgErrors, NameTheLineAndWhatIsWrong) {
  auto e = parse(GetParam().content);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->line, GetParam().line);
  EXPECT_EQ(e->what, GetParam().what);
}

const char* const kSet = "may hold only letters, digits and . _ - + = @ ! %";

INSTANTIATE_TEST_SUITE_P(
    BadLines, SiteCfgErrors,
    ::testing::Values(
        BadSite{"just words\n", 1, "not a key = value line"},
        BadSite{"= value\n", 1, "not a key = value line"},
        BadSite{std::string("\x01\x02\0\xff", 4) + "\n", 1, "not a key = value line"},
        BadSite{"# c\n\ncolour = blue\n", 3, "unknown key 'colour'"},
        BadSite{"host = a.example\nHOST = b.example\n", 2,
                "'host' is given twice (first on line 1)"},
        BadSite{"mismatch 3 = a b c\nmismatch 03 = d e f\n", 2,
                "'mismatch 3' is given twice (first on line 1)"},
        BadSite{"drive c = /a\nDRIVE C = /b\n", 2, "'drive c' is given twice (first on line 1)"},
        BadSite{"host =\n", 1, "'host' needs a value"},
        BadSite{"drive c =   \n", 1, "'drive c' needs a value"},
        BadSite{"drive 1 = /x\n", 1, "'drive 1' does not name a drive letter"},
        BadSite{"drive = /x\n", 1, "'drive' does not name a drive letter"},
        BadSite{"host = a b\n", 1, std::string("host ") + kSet},
        BadSite{"host = a;rm\n", 1, std::string("host ") + kSet},
        BadSite{"node = abcd\n", 1, "node must have at least 5 characters"},
        BadSite{"node = ab|cde\n", 1, std::string("node ") + kSet},
        BadSite{"complaint = `x`@y\n", 1, std::string("complaint ") + kSet},
        BadSite{"provider = a$b@x c@d\n", 1, std::string("provider ") + kSet},
        BadSite{"provider = a@b\nhost = h.example\n", 1,
                "provider needs exactly two addresses, not 1"},
        BadSite{"provider = a@b c@d\nprovider = e@f\n", 2,
                "provider needs exactly two addresses, not 3"},
        BadSite{"forwarder = pobox.com\n", 1, "forwarder must be one suffix beginning with \"@\""},
        BadSite{"forwarder = @\n", 1, "forwarder must be one suffix beginning with \"@\""},
        BadSite{"auction-domain = a b\n", 1, "auction-domain must be one domain without blanks"},
        BadSite{"mismatch 13 = a b c\n", 1, "'mismatch 13' does not name a row from 1 to 12"},
        BadSite{"mismatch x = a b c\n", 1, "'mismatch x' does not name a row from 1 to 12"},
        BadSite{"mismatch 2 = a b\n", 1, "mismatch 2 needs three texts: trigger, Seek4 and Look4"},
        BadSite{"mismatch 4 = a b c d\n", 1,
                "mismatch 4 needs three texts: trigger, Seek4 and Look4"},
        BadSite{"mismatch 3 list = a\n", 1,
                "mismatch 3 list needs two texts: return host and Seek4"},
        BadSite{"mismatch 2 list = a b\n", 1, "unknown key 'mismatch 2 list'"},
        BadSite{"spam-placeholder = x\n", 1, "spam-placeholder must have at least 2 characters"},
        BadSite{"x-placeholder = a@b.c\n", 1, "x-placeholder must have at least 6 characters"},
        BadSite{"x-placeholder = a@b.c d\n", 1, "x-placeholder must be one address without blanks"},
        BadSite{"x-placeholder = NOBODY@spammer.invalid\n", 1,
                "x-placeholder must differ from spam-placeholder"},
        BadSite{"spam-placeholder = same@x.example\n#\nx-placeholder = same@x.example\n", 3,
                "x-placeholder must differ from spam-placeholder"},
        BadSite{"x-placeholder = same@x.example\nspam-placeholder = same@x.example\n", 2,
                "x-placeholder must differ from spam-placeholder"},
        BadSite{"bounce-delay = -1\n", 1, "bounce-delay must be whole seconds from 0 to 3600"},
        BadSite{"bounce-delay = 1.5\n", 1, "bounce-delay must be whole seconds from 0 to 3600"},
        BadSite{"bounce-delay = 3601\n", 1, "bounce-delay must be whole seconds from 0 to 3600"},
        BadSite{"bounce-delay = 99999999999999999999999999\n", 1,
                "bounce-delay must be whole seconds from 0 to 3600"},
        BadSite{"bounce-delay = 5s\n", 1, "bounce-delay must be whole seconds from 0 to 3600"},
        BadSite{"settle-seconds = -5\n", 1, "settle-seconds must be whole seconds from 0 to 3600"},
        BadSite{"settle-seconds = 2.5\n", 1, "settle-seconds must be whole seconds from 0 to 3600"}),
    testing::NameBy<&BadSite::content>());

TEST_F(SiteCfgParse, LongAndBinaryLinesEndInAnError) {
  auto e = parse("host = ok.example\n" + std::string(5 << 20, 'k') + "\n");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->line, 2);
  EXPECT_EQ(e->what, "not a key = value line");

  values = defaultSiteConfig();
  e = parse(std::string(5 << 20, 'k') + " = 1\n");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->what, "unknown key '" + std::string(40, 'k') + "...'");
}

}  // namespace
}  // namespace kelvar
