// The partial IP test of the body scan against the literal search it stands
// in for: the a/b loop over every pattern pair.
#include "checks/header/find_octet.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "text/text.h"

namespace kelvar {
namespace {

struct Literal {
  std::string pattern;
  bool secondForm = false;
};

// For a from 1 to 255 and b from 0 to 255: "/a.b." then ".a.b/"; the first
// found is the answer.
class LiteralOctetLoop {
 public:
  LiteralOctetLoop() {
    for (int a = 1; a <= 255; ++a)
      for (int b = 0; b <= 255; ++b) {
        const std::string pair = std::to_string(a) + "." + std::to_string(b);
        patterns_.push_back("/" + pair + ".");
        patterns_.push_back("." + pair + "/");
      }
  }
  std::optional<Literal> find(const std::string& line) const {
    for (std::size_t i = 0; i < patterns_.size(); ++i)
      if (contains(line, patterns_[i])) return Literal{patterns_[i], i % 2 == 1};
    return std::nullopt;
  }

 private:
  std::vector<std::string> patterns_;
};

const LiteralOctetLoop& literalLoop() {
  static const LiteralOctetLoop loop;
  return loop;
}

void expectSame(const std::string& line) {
  const std::optional<Literal> want = literalLoop().find(line);
  const std::optional<OctetPattern> got = findOctetPattern(line);
  ASSERT_EQ(got.has_value(), want.has_value()) << "'" << line << "'";
  if (want) {
    EXPECT_EQ(got->text, want->pattern) << "'" << line << "'";
    EXPECT_EQ(got->secondForm, want->secondForm) << "'" << line << "'";
  }
}

TEST(FindOctet, ChosenCases) {
  struct Case {
    std::string line;
    const char* pattern;  // nullptr: none
  };
  for (const Case& c : std::vector<Case>{
           {"http://12.34.56.78/x", "/12.34."},
           {"/1.2.", "/1.2."},
           {"/01.2.", nullptr},  // a leading zero is another number
           {"/1.02.", nullptr},
           {"/1.0.", "/1.0."},
           {"/0.1.", nullptr},  // a starts at 1
           {"/1.00.", nullptr},
           {"/255.255.", "/255.255."},
           {"/256.1.", nullptr},
           {"/1.256.", nullptr},
           {"/1.2", nullptr},
           {"/12.34.56.78", "/12.34."},
           {"x.3.4/", ".3.4/"},
           {"/2.1.1/", ".1.1/"},      // the smaller a wins whatever the form
           {"/5.6.x.5.6/", "/5.6."},  // same pair: the first form
           {"x.5.6/ /5.6.", "/5.6."},
           {"/1.5. .1.2/", ".1.2/"},  // within one a, the smaller b whatever the form
           {".1.2/ /1.5.", ".1.2/"},
           {"/1.2.3/", "/1.2."},
           {"/9.9./1.1.", "/1.1."},
           {"/10.0.0.1/", "/10.0."},
           {"/1111.2.", nullptr},
           {"/1.2222.", nullptr},
           {".1.2./", nullptr},
           {"", nullptr},
       }) {
    const auto got = findOctetPattern(c.line);
    if (!c.pattern) {
      EXPECT_FALSE(got.has_value()) << c.line;
    } else {
      ASSERT_TRUE(got.has_value()) << c.line;
      EXPECT_EQ(got->text, c.pattern) << c.line;
    }
    expectSame(c.line);
  }
}

TEST(FindOctet, SameAsTheLiteralLoopOnGeneratedLines) {
  // Wide numbers (the edges 0, 255, 256, leading zeros) and, separately, a
  // few small ones, so that one line often holds several candidates.
  const std::vector<std::vector<std::string>> tokenSets = {
      {"/",   "/",   ".",   ".",   ".",    "0",   "00",    "01",  "001", "1",
       "2",   "9",   "10",  "25",  "99",   "100", "199",   "200", "249", "250",
       "255", "256", "300", "999", "1000", "x",   "http:", "-",   "%"},
      {"/", "/", ".", ".", ".", "/", ".", "0", "1", "2", "01", "255", "256", " "},
  };
  std::mt19937 rng(20261222);
  for (const auto& tokens : tokenSets) {
    std::uniform_int_distribution<std::size_t> pick(0, tokens.size() - 1);
    std::uniform_int_distribution<int> length(1, 14);
    for (int n = 0; n < 800; ++n) {
      std::string line;
      const int parts = length(rng);
      for (int i = 0; i < parts; ++i) line += tokens[pick(rng)];
      expectSame(line);
    }
  }
}

}  // namespace
}  // namespace kelvar
