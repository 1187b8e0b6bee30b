// Fuzzes a whole job: the input is one spool job, A1.X and A1.D, run
// through Process1 (listing, work copies, every stage, disposal, CleanUp)
// under settings picked from the first byte.  The second byte is the length
// of the X. file, the rest after it the D. file.  Afterwards the job is in
// exactly one place, whole, and the work directory is empty.  With bit 7 of
// the first byte the spool holds the D. file alone and the repair rebuilds
// its X. file from the header first.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "fuzz_site.h"
#include "driver/job_loop.h"
#include "spool/pairing.h"

using namespace kelvar;
namespace fs = std::filesystem;

namespace {

bool isFile(const fuzz::FuzzSite& f, const std::string& rel) {
  return fs::is_regular_file(f.site.root / rel);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  fuzz::FuzzSite& f = fuzz::fuzzSite();
  const fuzz::Picks picks(data[0]);
  const std::size_t xLen = std::min<std::size_t>(data[1], size - 2);
  const std::string x(reinterpret_cast<const char*>(data) + 2, xLen);
  const std::string d(reinterpret_cast<const char*>(data) + 2 + xLen, size - 2 - xLen);

  f.begin(picks.bit(0));
  Run& run = f.run();
  Settings& c = run.cfg;
  c.spamAction = picks.bit(1) ? SpamAction::Save : SpamAction::Delete;
  c.unknownMail = picks.bit(2) ? UnknownMail::Reject : UnknownMail::Accept;
  c.Compare = picks.bit(3) ? "nocompare" : "compare";
  static const std::pair<BounceStyle, BounceTo> kBounce[4] = {{BounceStyle::None, BounceTo::None},
                                                              {BounceStyle::Silly, BounceTo::Single},
                                                              {BounceStyle::Serious, BounceTo::Multi},
                                                              {BounceStyle::Silly, BounceTo::Multi}};
  std::tie(c.bounceStyle, c.bounceTo) = kBounce[(data[0] >> 4) & 3];
  // the lines as kelvar.cfg would hold them
  c.Action = text(c.spamAction);
  c.Unknown = text(c.unknownMail);
  c.Bounce = text(c.bounceStyle);
  c.Multi = text(c.bounceTo);
  c.ProblemCountLimit = picks.bit(6) ? 1 : 3;
  f.put("body.cfg", "click here\r\nfree money\r\n%63%6f%6d\r\n");
  f.put("spam.cfg", "nobody@spam-placeholder.invalid\r\nknown@spammer.example\r\n");
  ::unlink((f.site.root / "subject.log").c_str());
  for (const char* dir : {"spool", "work", "save", "unknown"}) f.emptyDir(dir);
  const bool repair = picks.bit(7);
  if (!repair) f.put("spool/A1.X", x);
  f.put("spool/A1.D", d);

  if (repair) {
    c.FixMissingTests = "fix";
    c.pairing = true;
    PreProcessTestX(run);
    PreProcessTestD(run);
  }
  // What the job is once the repair has been over the spool.
  const std::string wantD = repair ? fuzz::slurp((f.site.root / "spool/A1.D").string()) : d;
  const std::string wantX = fuzz::slurp((f.site.root / "spool/A1.X").string());
  if (!repair && wantX != x) std::abort();
  if (repair && !isFile(f, "spool/A1.X")) {
    // Only a news batch gets no X. file; the D. file then stays as it is.
    f.end();
    return 0;
  }
  Process1(run);
  run.jobList.reset();

  // The work copies are gone; the job is whole in the spool, whole in the
  // save or unknown folder, or (spam with Action delete) nowhere.
  if (!fs::is_empty(f.site.root / "work")) std::abort();
  const bool inSpool = isFile(f, "spool/A1.X") || isFile(f, "spool/A1.D");
  if (inSpool && !(isFile(f, "spool/A1.X") && isFile(f, "spool/A1.D"))) std::abort();
  int places = inSpool;
  for (const char* dir : {"save", "unknown"}) {
    const bool px = isFile(f, std::string(dir) + "/A1.X"), pd = isFile(f, std::string(dir) + "/A1.D");
    if (px != pd) std::abort();
    if (px) {
      ++places;
      if (fuzz::slurp((f.site.root / dir / "A1.X").string()) != wantX) std::abort();
      if (fuzz::slurp((f.site.root / dir / "A1.D").string()) != wantD) std::abort();
    }
  }
  if (places > 1) std::abort();
  if (places == 0 && (c.spamAction != SpamAction::Delete || !(run.count.Spam > 0))) std::abort();
  if (inSpool && fuzz::slurp((f.site.root / "spool/A1.X").string()) != wantX) std::abort();
  if (inSpool && fuzz::slurp((f.site.root / "spool/A1.D").string()) != wantD) std::abort();
  // spam.cfg only ever grows by whole lines.
  fuzz::requireWholeLines(fuzz::slurp((f.site.root / "spam.cfg").string()), "spam.cfg");
  f.end();
  return 0;
}
