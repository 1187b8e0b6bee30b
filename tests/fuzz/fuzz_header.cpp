// Fuzzes the header field extractor: every line of the input (split as the
// line reader splits a D. file) is lower-cased and handed to FoundFrom, the
// end of the header ignored, then the job's analyze.log and incoming.log
// records are written.  First byte: bit 0 Paranoid, bit 1 xLine4 unusable.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_site.h"
#include "message/header_reader.h"
#include "run/logs.h"

using namespace kelvar;

namespace {

// The input as a file descriptor the line reader can take.
int inputFd(const std::uint8_t* data, std::size_t size) {
  int fd = ::memfd_create("header", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::FuzzSite& f = fuzz::fuzzSite();
  const fuzz::Picks picks(data[0]);
  f.begin(picks.bit(0));
  Run& run = f.run();

  Job job = f.site.job("A1");
  job.xLine4 = picks.bit(1) ? "none" : "sender@remote.example";
  job.xLine5 = "alice@example.org";
  clearHeaderFields(job);

  LineReader in(inputFd(data + 1, size - 1));
  std::string line;
  while (in.next(line)) {
    job.MessageLineCount += 1;
    lowerInPlace(line);
    analyze2Line(run, line);
    FoundFrom(job, run, line);
    for (const std::string& v : job.From)
      if (v.find_first_of("\r\n") != std::string::npos) std::abort();
  }
  writeJobRecords(job, run);
  f.end();
  return 0;
}
