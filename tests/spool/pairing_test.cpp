// Pairing the spool before the run: orphan X. files deleted, missing X. files
// rebuilt from their D. files, news batches left alone, and the count lines.
#include "spool/pairing.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/line_checks.h"
#include "support/test_site.h"

namespace kelvar {
namespace {

using testing::TestSite;
using Lines = std::vector<std::string>;

const std::string kX = "U uucp uplink\nF D.A1\nI D.A1\nR sender@remote.example\nC rmail joe@fernhill.example\n";
// There is no From: or To: line, so a rebuilt .X file can take its sender only from the envelope
// line and its recipient only from the "for <...>" part of Received.
const std::string kD =
    "From sender@remote.example Tue Dec 22 10:00:00 2026 remote from uplink\n"
    "Received: from uplink by fernhill (1.0) for <joe@fernhill.example>; Tue, 22 Dec 2026\n"
    "Subject: hello\n"
    "\n"
    "body\n";

// Runs the two passes directly on a fresh site for each test, with the log, the screen lines and
// the counters open to inspection.
class Pairing : public ::testing::Test {
 protected:
  TestSite site;
  // Pairing is switched on through both the setting text and the flag; the test for the
  // switched-off state resets both. The placeholder is the address written where a header gives no
  // usable one.
  void SetUp() override {
    site.run.cfg.FixMissingTests = "fix";
    site.run.cfg.pairing = true;
    site.run.site.xPlaceholder = "nobody@fernhill.example";
  }
  // The X pass goes first because the D pass writes the closing report, which includes the count
  // of .X files the X pass deleted.
  void pair() {
    PreProcessTestX(site.run);
    PreProcessTestD(site.run);
  }
  Lines spool() const { return site.files("spool"); }
  Lines log() { return site.logLines(); }
  bool logged(const std::string& line) { return testing::hasLine(log(), line); }
  bool shown(const std::string& line) const { return testing::hasLine(site.console.lines, line); }
};

TEST_F(Pairing, OrphanXDeletedMissingXRebuiltPairLeftAlone) {
  site.write("spool/A1.X", kX);
  site.write("spool/A1.D", kD);
  site.write("spool/B2.X", kX);
  site.write("spool/C3.D", kD);
  pair();
  // B2.X has been deleted, and the new C3.x carries a small x, which tells a rebuilt file from one
  // that arrived.
  EXPECT_EQ(spool(), (Lines{"A1.D", "A1.X", "C3.D", "C3.x"}));
  EXPECT_EQ(site.read("spool/A1.X"), kX);
  EXPECT_EQ(site.run.count.DeletedX, 1);
  EXPECT_EQ(site.run.count.CreatedX, 1);
  EXPECT_TRUE(shown(" c:\\spool\\B2.D file is missing, so I am now deleting the .X file (as it is worthless "
                    "without the .D file)."));
  // The number at the end is the running count of created files, here the first.
  EXPECT_TRUE(shown(" .X file is missing: C3.x  So, I will create one. 1 "));
  EXPECT_TRUE(logged(" .X file is missing: C3.x  So, I will create one. 1 "));
  EXPECT_TRUE(shown("  1  mail *.X files deleted."));
  EXPECT_TRUE(shown("  1  mail *.X files created."));
  Lines l = log();
  // Guards the step back of four lines from the end, which would leave the vector if the log were
  // shorter.
  ASSERT_GE(l.size(), 4u);
  EXPECT_EQ(Lines(l.end() - 4, l.end()),
            (Lines{"  1  mail *.X files deleted.", "  1  mail *.X files created.",
                   " Finished testing for missing *..D and *.X.", " " + std::string(42, '-')}));
}

// The job name DA1B2C3 becomes D.uunetA1B2C: the leading D is dropped, the next five characters
// follow the system name, and the final 3 is not carried over.
TEST_F(Pairing, RebuiltXNamesTheDFileAndTheAddressesOfItsHeader) {
  site.write("spool/DA1B2C3.D", kD);
  pair();
  EXPECT_EQ(site.read("spool/DA1B2C3.x"),
            "U daemon uunet\n"
            "F D.uunetA1B2C\n"
            "I D.uunetA1B2C\n"
            "R sender@remote.example\n"
            "C rmail joe@fernhill.example\n");
  // The D. file is read in CR LF form and left with LF line ends.
  EXPECT_EQ(site.read("spool/DA1B2C3.D"), kD);
  // Records the change to CR LF that comes before the header is read.
  EXPECT_TRUE(logged(" unix2dos.com c:\\spool\\DA1B2C3.d"));
  EXPECT_TRUE(logged(" I am now reading the .D file, and using the information to create a .X file."));
  EXPECT_TRUE(logged("RETURN from FixMissingX: Finished creating missing .X file from present .D file."));
  EXPECT_TRUE(shown(" Finished creating missing .X file from present .D file."));
}

// The small letters of Dxyz12 come out as XYZ12 in the references. The second block repeats the
// same .D reference and recipient but has a Z line and no R line.
TEST_F(Pairing, SursumFormatAddsTheSecondBlock) {
  site.run.cfg.ISP = "sursum";
  site.run.cfg.UucpFormatName = "sursum";
  site.write("spool/Dxyz12.D", kD);
  pair();
  EXPECT_EQ(site.read("spool/DXYZ12.x"),
            "U daemon sursum\n"
            "F D.sursumXYZ12\n"
            "I D.sursumXYZ12\n"
            "R sender@remote.example\n"
            "C rmail joe@fernhill.example\n"
            "\n"
            "U uucp sursum\n"
            "Z\n"
            "F D.sursumXYZ12\n"
            "I D.sursumXYZ12\n"
            "C rmail joe@fernhill.example\n");
}

// d is the complete .D file of the case; R and C are the complete fourth and fifth lines expected
// in the .X file rebuilt from it.
struct PlaceholderCase {
  const char* name;
  const char* d;
  const char* R;
  const char* C;
};
// How a failing row is shown.
void PrintTo(const PlaceholderCase& c, std::ostream* os) { *os << c.name; }
// Joins the fixture to the parameter interface, so each row gets its own site and the SetUp above
// before its .D file is written.
class Placeholder : public Pairing, public ::testing::WithParamInterface<PlaceholderCase> {};

TEST_P(Placeholder, StandsInForAnUnusableAddress) {
  site.write("spool/C3.D", GetParam().d);
  pair();
  const Lines x = testing::splitLines(site.read("spool/C3.x"));
  // The default layout has exactly five lines, and the two checks below index the last two of
  // them.
  ASSERT_EQ(x.size(), 5u);
  EXPECT_EQ(x[3], GetParam().R);
  EXPECT_EQ(x[4], GetParam().C);
}

// Sender and recipient are judged separately: the hostile recipient is replaced while its sender
// is kept, and the other way round in the last row. An empty .D file still yields a full .X file
// with the placeholder twice. The row names become part of the test names, so they must be unique
// and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Pairing, Placeholder,
    ::testing::Values(
        PlaceholderCase{"NoHeader", "\nbody\n", "R nobody@fernhill.example", "C rmail nobody@fernhill.example"},
        PlaceholderCase{"EmptyFile", "", "R nobody@fernhill.example", "C rmail nobody@fernhill.example"},
        PlaceholderCase{"ShortAddresses", "From a@b.c x\nReceived: by h for <j@k.l>; x\n\n",
                        "R nobody@fernhill.example", "C rmail nobody@fernhill.example"},
        // Header text must never reach the rmail command line the local transport runs.
        PlaceholderCase{"HostileRecipient",
                        "From sender@remote.example x\nReceived: by h for <`reboot`|x@fernhill.example>; x\n\n",
                        "R sender@remote.example", "C rmail nobody@fernhill.example"},
        PlaceholderCase{"HostileSender", "From $(id)&x@remote.example x\nReceived: by h for <joe@fernhill.example>\n\n",
                        "R nobody@fernhill.example", "C rmail joe@fernhill.example"}),
    [](const ::testing::TestParamInfo<PlaceholderCase>& i) { return std::string(i.param.name); });

// A .D file that begins with "#! rnews" is left without a partner.
TEST_F(Pairing, NewsBatchGetsNoXFileAndIsCounted) {
  site.write("spool/C3.D", "#! rnews 1234\nPath: uplink!news\nFrom: someone@remote.example\n\nan article\n");
  pair();
  EXPECT_EQ(spool(), (Lines{"C3.D"}));
  EXPECT_EQ(site.run.count.NewsGroup, 1);
  // The batch raises this counter although no file is written, so CreatedX counts the .X files
  // found missing rather than those on disk afterwards.
  EXPECT_EQ(site.run.count.CreatedX, 1);
  EXPECT_TRUE(shown(" NewsGroup! C3 newsgroup"));
  EXPECT_TRUE(logged(" NewsGroup! C3 is a newsgroup, therefore, this will not be processed."));
  EXPECT_FALSE(logged("RETURN from FixMissingX: Finished creating missing .X file from present .D file."));
}

TEST_F(Pairing, SwitchedOffTouchesNothing) {
  site.run.cfg.FixMissingTests = "nofix";
  site.run.cfg.pairing = false;
  site.write("spool/B2.X", kX);
  site.write("spool/C3.D", kD);
  pair();
  // Called directly as well, to show that this function obeys the switch itself and does not
  // depend on the two passes to hold it back.
  FixMissingX(site.run, "C3");
  EXPECT_EQ(spool(), (Lines{"B2.X", "C3.D"}));
  EXPECT_TRUE(log().empty());
  EXPECT_TRUE(site.console.lines.empty());
}

// A count of zero leaves its line out, so the log holds just the closing line and the rule.
TEST_F(Pairing, CompleteSpoolWritesNoCountLines) {
  site.write("spool/A1.X", kX);
  site.write("spool/A1.D", kD);
  pair();
  EXPECT_EQ(spool(), (Lines{"A1.D", "A1.X"}));
  EXPECT_EQ(log(), (Lines{" Finished testing for missing *..D and *.X.", " " + std::string(42, '-')}));
  // The progress lines go to the screen and not to the log at this setting: four from the X pass,
  // then four from the D pass.
  EXPECT_EQ(site.console.lines,
            (Lines{" Start creating xFiles (list of file names-for testing that there is a *.D for every *.X file).",
                   " Start editing xFiles (list of file names).",
                   " Finished reading/creating xFiles (list of file names).",
                   " test for missing .D file (compared to .X list): ",
                   " Start creating dFiles (list of file names-testing that there is a *.X for every *.D file).",
                   " Start editing dFiles (list of file names).",
                   " Finished reading/creating dFiles (list of file names).",
                   " test for missing .X file (compared to .D list): "}));
}

// Only the X pass runs, so neither the count lines nor the closing rule appear.
TEST_F(Pairing, DiagnosticLinesOfTheXPass) {
  site.setParanoid(true);
  site.write("spool/A1.X", kX);
  site.write("spool/A1.D", kD);
  site.write("spool/B2.X", kX);
  PreProcessTestX(site.run);
  // The order shows how the channels are used. #1 reads the raw listing while #2 writes the names;
  // then #1 reads those names while #2 tries each .D file. A1 opens and is kept, B2 does not and
  // its .X is deleted. The listing files go last, after #1 is closed.
  const Lines want = {
      "PreProcessTestX:",
      " Start creating xFiles (list of file names-for testing that there is a *.D for every *.X file).",
      " Start creating xFiles (list of file names).",
      " dir c:\\spool\\*.x > c:\\spool\\x1files.txt",
      "OPEN #1: 'c:\\spool\\x1files.txt' FOR INPUT AS #1 - read raw directory list",
      "OPEN #2: 'c:\\spool\\x2files.txt' FOR OUTPUT AS #2 - write list of xFile names (garbage removed)",
      " Start editing xFiles (list of file names).",
      "CLOSE #2: 'x2files.txt' FOR OUTPUT AS #2",
      "CLOSE #1: 'x1files.txt' FOR INPUT AS #1",
      " Finished reading/creating xFiles (list of file names).",
      " test for missing .D file (compared to .X list): ",
      "OPEN #1: 'c:\\spool\\x2files.txt' FOR INPUT AS #1 - read list of xFiles in directory.",
      "OPEN #2: c:\\spool\\A1.d FOR INPUT AS #2 - test for existance of .D files.",
      "CLOSE #2: A1.d FOR INPUT AS #2",
      " No problem with: A1.x",
      "OPEN #2: c:\\spool\\B2.d FOR INPUT AS #2 - test for existance of .D files.",
      " not OPENed",
      " c:\\spool\\B2.D file is missing, so I am now deleting the .X file (as it is worthless without the .D file).",
      " del c:\\spool\\B2.x 1 ",
      "CLOSE #1: 'x2files.txt' FOR INPUT AS #1",
      " del c:\\spool\\x1files.txt",
      " del c:\\spool\\x2files.txt",
  };
  EXPECT_EQ(log(), want);
  EXPECT_EQ(spool(), (Lines{"A1.D", "A1.X"}));
}

}  // namespace
}  // namespace kelvar
