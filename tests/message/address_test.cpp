// Lost and LostAddress: the address around an "@", with the delimiters of each
// side and the body-search mode.
#include "message/address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_site.h"

namespace kelvar {
namespace {

struct LostCase {
  std::string text;
  std::string mode;
  std::string address, user, domain;
};

// The "@" is always the text's first one.
const std::vector<LostCase> kLostCases = {
    // a sender line: "r " and the address to the end
    {"r alice@example.org", "", "alice@example.org", "alice", "example.org"},
    {"r alice@example.org remote from uunet", "", "alice@example.org", "alice", "example.org"},
    // angle brackets and a comma around a recipient
    {"c rmail <bob@x.org>, carol@y.org", "", "bob@x.org", "bob", "x.org"},
    // each delimiter that both sides share
    {"\"q@x.org\"", "", "q@x.org", "q", "x.org"},
    {"'s@x.org'", "", "s@x.org", "s", "x.org"},
    {"to:t@x.org;next", "", "t@x.org", "t", "x.org"},
    {"a,u@x.org,b", "", "u@x.org", "u", "x.org"},
    // "<" stops only the left scan, ">" only the right one
    {"a>b@c<d", "", "a>b@c<d", "a>b", "c<d"},
    // at the very start and the very end of the text
    {"@x.org", "", "invalid", "", "x.org"},
    {"nobody@", "", "nobody@", "nobody", ""},
    {"@", "", "invalid", "", ""},
    // a second "@" stays in the domain
    {"a@b@c", "", "a@b@c", "a", "b@c"},
    // parentheses and "?" only stop the body search
    {"(x@y.org)", "", "(x@y.org)", "(x", "y.org)"},
    {"(x@y.org)", "BodySearch$", "x@y.org", "x", "y.org"},
    {"mailto:x@y.org?subject=hi", "", "x@y.org?subject=hi", "x", "y.org?subject=hi"},
    {"mailto:x@y.org?subject=hi", "BodySearch$", "x@y.org", "x", "y.org"},
    {"?x@y.org", "BodySearch$", "x@y.org", "x", "y.org"},
    // bytes are bytes
    {std::string("\x01\xe9@\x7f.org", 8), "", std::string("\x01\xe9@\x7f.org", 8),
     std::string("\x01\xe9", 2), "\x7f.org"},
};

TEST(Lost, CutsTheAddressBetweenTheDelimiters) {
  testing::TestSite site;
  for (const LostCase& c : kLostCases) {
    SCOPED_TRACE(c.text + " / " + c.mode);
    LostResult r = Lost(site.run, c.text, c.text.find('@') + 1, c.mode);
    EXPECT_EQ(r.address, c.address);
    EXPECT_EQ(r.user, c.user);
    EXPECT_EQ(r.domain, c.domain);
    EXPECT_EQ(r.joined, c.user + "@" + c.domain);
    EXPECT_EQ(LostAddress(site.run, c.text, c.text.find('@') + 1, c.mode), c.address);
  }
}

TEST(Lost, WritesItsTwoDiagnosticLinesOnlyWhenParanoid) {
  testing::TestSite site;
  Lost(site.run, "a@b.org", 2);
  EXPECT_TRUE(site.logLines().empty());
  site.setParanoid(true);
  Lost(site.run, "a@b.org", 2);
  EXPECT_EQ(site.logLines(), (std::vector<std::string>{"Lost: extract email address/domain.",
                                                       "RETURN from Lost: process finished"}));
  LostAddress(site.run, "a@b.org", 2);
  EXPECT_EQ(site.logLines().size(), 4u);
  EXPECT_EQ(site.logLines()[2], "Lost: extract email address/domain.");
}

TEST(Lost, ALongLineIsCutAroundTheAt) {
  testing::TestSite site;
  std::string line(1'000'000, 'x');
  line[500'000] = '@';
  line[10] = ' ';
  line[900'000] = ',';
  LostResult r = Lost(site.run, line, 500'001);
  EXPECT_EQ(r.address.size(), 900'000u - 11u);
  EXPECT_EQ(r.user.size(), 500'000u - 11u);
}

}  // namespace
}  // namespace kelvar
