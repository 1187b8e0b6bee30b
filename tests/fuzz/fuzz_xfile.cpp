// Fuzzes the X. file reader: the input is the X. work copy of job A1.  ReadX
// converts it, fills the slots, takes xLine4 and xLine5 apart and splits the
// recipients.  First byte: bit 0 Paranoid, bit 1 the D. copy is missing.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_site.h"
#include "driver/job_loop.h"
#include "message/x_file.h"

using namespace kelvar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::FuzzSite& f = fuzz::fuzzSite();
  const fuzz::Picks picks(data[0]);
  const std::string_view x(reinterpret_cast<const char*>(data) + 1, size - 1);
  f.begin(picks.bit(0));
  f.emptyDir("work");
  f.put("work/A1.X", x);
  if (!picks.bit(1)) f.put("work/A1.D", "From a@b.example\n\nbody\n");

  Job job = f.site.job("A1");
  const Next next = ReadX(job, f.run());
  if (next == Next::Continue) {
    // What the stages after ReadX rely on.
    if (job.TotalReceivers != static_cast<double>(job.ReceiverName.size())) std::abort();
    if (job.ReceiverName.size() != job.UnmatchedName.size()) std::abort();
    if (job.xLine4.empty()) std::abort();  // an address, "none" or "invalid"
    for (const std::string& s : job.slot)
      if (s.find_first_of("\r\n") != std::string::npos) std::abort();
  }
  f.end();
  return 0;
}
