// Fuzzes the list loaders: the input, cut at 0xff bytes, is accept.cfg,
// reject.cfg, listserv.cfg and spam.cfg.  The three lists are loaded and
// checked for duplicate names (either may stop with the fatal stop); then
// spam.cfg is read through its cached list file, a line appended and read
// back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "config/lists.h"
#include "fuzz_site.h"

using namespace kelvar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzSite& f = fuzz::fuzzSite();
  f.begin(size > 0 && (data[0] & 1));
  std::vector<std::string> parts(4);
  std::size_t k = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0xff) {
      if (++k == parts.size()) break;
      continue;
    }
    parts[k] += static_cast<char>(data[i]);
  }
  f.put("accept.cfg", parts[0]);
  f.put("reject.cfg", parts[1]);
  f.put("listserv.cfg", parts[2]);
  f.put("spam.cfg", parts[3]);

  Run& run = f.run();
  try {
    TestCFGs(run);
    ReadFile2(run);
    ReadFile3(run);
    ReadFile4(run);
    DuplicateNameTest(run);
  } catch (const FatalStop&) {
  }
  for (const auto* list : {&run.AcceptList, &run.RejectList, &run.ListServList})
    for (const std::string_view e : *list)
      if (e.size() < 2 || e.find_first_of("\r\n") != std::string_view::npos) std::abort();

  const StringList before = run.SpamFile.lines();
  const std::string added = "new" + std::to_string(before.size()) + "@spammer.example";
  run.SpamFile.append(added);
  const StringList& after = run.SpamFile.lines();
  if (after.empty() || after.back() != added) std::abort();
  if (after.size() < before.size() + 1) std::abort();
  if (!std::equal(before.begin(), before.end(), after.begin())) std::abort();
  // What was appended reads back the same from a fresh reader.
  ListFile fresh(run.dos, "spam.cfg");
  if (fresh.lines() != after) std::abort();
  f.end();
  return 0;
}
