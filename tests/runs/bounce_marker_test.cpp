// Whole runs of the real program over small spools: what the operator sees in
// the run log, the outgoing spool and the cumulative logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/line_checks.h"
#include "support/test_site.h"

namespace kelvar {
namespace {

namespace fs = std::filesystem;
using testing::countLine;
using testing::readFile;
using testing::TestSite;

// The recipients of every outgoing message the run left in the spool.
std::vector<std::string> outgoingRecipients(const fs::path& spool) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(spool)) {
    const std::string name = e.path().filename().string();
    if (name.size() < 4 || name.substr(name.size() - 4) != ".xqt") continue;
    for (const std::string& l : testing::splitLines(readFile(e.path())))
      if (l.rfind("C rmail ", 0) == 0) out.push_back(l.substr(8));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A spam job (its recipient is on the reject list) whose From: or Reply-To:
// address cannot be taken, so the field holds the marker "invalid".
struct MarkerCase {
  const char* label;
  const char* bounce;
  const char* multi;
  const char* fromLine;
  const char* replyToLine;
  std::vector<std::string> recipients;  // of the messages written
};
// How a failing row is shown.
void PrintTo(const MarkerCase& c, std::ostream* os) { *os << c.label; }

class BounceMarkerRun : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(BounceMarkerRun, NoMessageGoesToAFieldThatHeldNoAddress) {
  const MarkerCase& c = GetParam();
  TestSite site;
  std::vector<std::string> cfg = testing::defaultCfgLines();
  cfg[11] = c.bounce;
  cfg[12] = c.multi;
  testing::writeSite(site.root, cfg);
  site.write("spool/R1.X",
             "U uucp remote\nF D.R1\nI D.R1\nR new@fresh.example\nC rmail gone@example.org\n");
  site.write("spool/R1.D",
             std::string("From new@fresh.example Tue Dec 22 14:05:09 2026\n"
                         "Received: from relay.remote.example by mail.fernhill.example; Tue, 22 Dec 2026\n") +
                 c.fromLine + "\n" + c.replyToLine +
                 "\n"
                 "To: gone@example.org\n"
                 "Subject: s\n"
                 "Message-ID: <1@fresh.example>\n"
                 "\n"
                 "words\n");

  const testing::KelvarResult r = testing::runKelvar(site.root);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> log = testing::runLogOf(site.root);

  EXPECT_EQ(outgoingRecipients(site.path("spool")), c.recipients);
  EXPECT_EQ(countLine(log, "No bounce message created"), 1);
  EXPECT_EQ(countLine(log, "SeriousBounceMessage:  invalid"), 0);
  EXPECT_EQ(countLine(log, "SeriousBounceMessage:  From2$  invalid"), 0);
  EXPECT_EQ(countLine(log, "SillyBounceMessage: message created! invalid"), 0);
  // The job is still spam, gone from the spool and learned from.
  EXPECT_FALSE(site.exists("spool/R1.X"));
  EXPECT_EQ(countLine(log, " adding to list xLine4$: new@fresh.example"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, BounceMarkerRun,
    ::testing::Values(
        MarkerCase{"MultiReplyTo", "serious", "multi", "From: new@fresh.example",
                   "Reply-To: \"x;y\"@fresh.example",
                   {"new@fresh.example", "new@fresh.example", "new@fresh.example"}},
        MarkerCase{"SingleFrom", "silly", "single", "From: \"x;y\"@fresh.example",
                   "Reply-To: new@fresh.example", {"new@fresh.example", "uce@ftc.gov"}},
        MarkerCase{"SingleReplyTo", "serious", "single", "From: other@fresh.example",
                   "Reply-To: \"x;y\"@fresh.example",
                   {"new@fresh.example", "other@fresh.example", "uce@ftc.gov"}}),
    [](const ::testing::TestParamInfo<MarkerCase>& i) { return std::string(i.param.label); });

}  // namespace
}  // namespace kelvar
