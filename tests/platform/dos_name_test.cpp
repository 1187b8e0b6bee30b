// The DOS name rules on their own: which names are 8.3 names, what a
// wildcard pattern matches, how a path and a command's argument are cut.
#include "platform/dos_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos.h"

namespace kelvar {
namespace {

TEST(DosNames, OnlyValidEightThreeNamesAreVisible) {
  struct Case {
    std::string name;
    bool visible;
  };
  // A base of 1 to 8 characters may stand alone, but a dot needs an extension of 1 to 3 after it
  // and a base before it, so "A." and ".X" both fail. Bytes above 0x7f are accepted; blanks, line
  // ends, a second dot, wildcards and separators are not.
  const std::vector<Case> cases = {
      {"A1.X", true},       {"a1.d", true},
      {"ABCDEFGH.X", true}, {"ABCDEFGH.TXT", true},
      {"README", true},     {"x1files.txt", true},
      {"1", true},          {"A-B_C~1.$$$", true},
      {"\x80\xff.d", true}, {"ABCDEFGHI.X", false},
      {"A.XXXX", false},    {"A.", false},
      {".X", false},        {".hidden", false},
      {"", false},          {"A B.X", false},
      {"A.B.C", false},     {"D.spoolfile", false},
      {"a*.x", false},      {"a?.x", false},
      {"a+b.x", false},     {"a,b.x", false},
      {"a:b", false},       {"a;b", false},
      {"a<b", false},       {"a=b", false},
      {"a>b", false},       {"a[b", false},
      {"a]b", false},       {"a\\b", false},
      {"a|b", false},       {"a\"b", false},
      {"a/b", false},       {"a\nb.x", false},
      {"a\rb", false},      {".kelvar-1-2.tmp", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Dos::isDosName(c.name), c.visible) << c.name;
}

TEST(DosNames, PathsAreCutAtEitherSlashAndDotsSettledOnTheText) {
  struct Case {
    std::string path;
    bool hasDrive;
    char drive;
    bool driveValid;
    std::vector<std::string> parts;
  };
  // Parts are settled from left to right: in "a\.\b\..\c" the "." adds nothing and ".." takes b
  // away again, which leaves a and c. Doubled slashes make no empty part. The drive comes back in
  // lower case while the parts keep theirs, and a path without a drive still counts as driveValid.
  const std::vector<Case> cases = {
      {"c:\\spool\\A1.X", true, 'c', true, {"spool", "A1.X"}},
      {"C:/Spool/a1.x", true, 'c', true, {"Spool", "a1.x"}},
      {"d:", true, 'd', true, {}},
      {"c:\\", true, 'c', true, {}},
      {"spool\\", false, 0, true, {"spool"}},
      {"", false, 0, true, {}},
      {"a\\.\\b\\..\\c", false, 0, true, {"a", "c"}},
      {"c:\\..\\..\\x", true, 'c', true, {"x"}},  // ".." stops at the drive
      {"..\\x", false, 0, true, {"x"}},
      {"c:\\\\spool//a1.x", true, 'c', true, {"spool", "a1.x"}},
      {"1:\\x", true, '1', false, {"x"}},
  };
  for (const auto& c : cases) {
    dosname::ParsedPath pp = dosname::parsePath(c.path);
    EXPECT_EQ(pp.hasDrive, c.hasDrive) << c.path;
    // The drive letter is compared only where the path names one; the 0 in the other rows is never
    // checked.
    if (c.hasDrive) {
      EXPECT_EQ(pp.drive, c.drive) << c.path;
    }
    EXPECT_EQ(pp.driveValid, c.driveValid) << c.path;
    EXPECT_EQ(pp.parts, c.parts) << c.path;
  }
}

TEST(DosNames, WildcardsMatchOnTheEightAndThreeFields) {
  struct Case {
    std::string pattern, name;
    bool matches;
  };
  // Pattern and name are compared as blank-padded fields, eight characters and three, without
  // regard to case. "*.X" misses "A1.XQ" because its extension field is X and two blanks, against
  // X, Q and a blank. In "a*b.d" the star fills the other seven base places with "?", so the b is
  // lost and AXYZ.D matches.
  const std::vector<Case> cases = {
      {"*.x", "A1.X", true},
      {"*.x", "a1.x", true},
      {"*.X", "A1.XQ", false},
      {"*.x", "A1", false},
      {"*", "README", true},
      {"*", "A1.X", false},  // "*" leaves the extension blank
      {"*.*", "README", true},
      {"*.*", "A1.X", true},
      {"a?.x", "A1.X", true},
      {"a?.x", "A.X", true},  // "?" takes the padding too
      {"a?.x", "ABC.X", false},
      {"a*.d", "ABCDEFGH.D", true},
      {"a*b.d", "AXYZ.D", true},  // after "*" the rest of the field is "?"
      {"?1.*", "B1.TXT", true},
      {"?1.*", "B2.TXT", false},
      {"A1.X", "a1.x", true},
      {"A1.X", "A1.XX", false},
      {"ABCDEFGHIJ.XYZW", "ABCDEFGH.XYZ", true},  // a pattern's fields are cut to size
  };
  for (const auto& c : cases)
    EXPECT_EQ(dosname::fcbMatch(dosname::fcbTemplate(c.pattern), c.name), c.matches)
        << c.pattern << " on " << c.name;
  // A template is 11 characters in capitals with no dot: eight for the base, three for the
  // extension. A star becomes "?" up to the end of its own field only, and places not given are
  // blanks.
  EXPECT_EQ(dosname::fcbTemplate("*.x"), "????????X  ");
  EXPECT_EQ(dosname::fcbTemplate("a1.*"), "A1      ???");
  EXPECT_EQ(dosname::fcbTemplate("readme"), "README     ");
}

TEST(DosNames, ACommandsArgumentIsCutIntoFolderAndName) {
  struct Case {
    std::string pattern, dirPart, namePart;
  };
  // The cut falls after the last slash of either kind, or after the drive's colon when there is
  // none. The separator stays with the folder, so the two parts joined give the argument back
  // unchanged, and either may be empty.
  const std::vector<Case> cases = {
      {"c:\\spool\\*.x", "c:\\spool\\", "*.x"},
      {"c:/spool/A1.D", "c:/spool/", "A1.D"},
      {"c:*.x", "c:", "*.x"},
      {"*.x", "", "*.x"},
      {"c:\\spool\\", "c:\\spool\\", ""},
      {"work\\sub/a1.d", "work\\sub/", "a1.d"},
  };
  for (const auto& c : cases) {
    std::string dirPart, namePart;
    dosname::splitPattern(c.pattern, dirPart, namePart);
    EXPECT_EQ(dirPart, c.dirPart) << c.pattern;
    EXPECT_EQ(namePart, c.namePart) << c.pattern;
  }
}

TEST(DosNames, ListingHeadingNamesTheFolderInCapitals) {
  struct Case {
    std::string dirPart, heading;
  };
  // The closing slash is dropped except at the root of a drive, where "d:" and "c:\" both end in
  // one. Dots are settled first, so "c:\a\..\b\" is headed C:\B, and an empty folder part gives
  // ".".
  const std::vector<Case> cases = {
      {"c:\\spool\\", "C:\\SPOOL"},
      {"c:/Spool/Sub/", "C:\\SPOOL\\SUB"},
      {"d:", "D:\\"},
      {"c:\\", "C:\\"},
      {"spool\\", "SPOOL"},
      {"", "."},
      {"c:\\a\\..\\b\\", "C:\\B"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dosname::listingDirectory(c.dirPart), c.heading) << c.dirPart;
}

TEST(DosNames, WildcardsAndLettersAreSeenInAName) {
  EXPECT_TRUE(dosname::hasWildcard("*.x"));
  EXPECT_TRUE(dosname::hasWildcard("a?"));
  EXPECT_FALSE(dosname::hasWildcard("A1.X"));
  // One letter anywhere is enough, here the a after two digits.
  EXPECT_TRUE(dosname::hasLetter("12a.34"));
  EXPECT_FALSE(dosname::hasLetter("1234.5$"));
  EXPECT_FALSE(dosname::hasLetter("\xc4\xe9"));  // only ASCII letters have a case
}

}  // namespace
}  // namespace kelvar
