// Fuzzes Lost, the address cutter.  First byte: bit 0 the body-search mode;
// bit 1 the position is any position, else the k-th "@" of the text, with k
// from the second byte.  The rest is the text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_site.h"
#include "message/address.h"

using namespace kelvar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  fuzz::FuzzSite& f = fuzz::fuzzSite();
  const fuzz::Picks picks(data[0]);
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
  f.begin(false);

  std::size_t at = 0;
  if (picks.bit(1)) {
    at = data[1];
  } else {
    std::size_t k = data[1];
    for (std::size_t p = text.find('@'); p != std::string_view::npos; p = text.find('@', p + 1)) {
      at = p + 1;
      if (k-- == 0) break;
    }
    if (at == 0) return 0;  // no "@": the callers never ask
  }
  const LostResult r = Lost(f.run(), text, at, picks.bit(0) ? "BodySearch$" : "");
  // The address is a piece of the text around the "@" (or the marker).
  if (r.address != "invalid" && text.find(r.address) == std::string_view::npos) std::abort();
  if (r.address.size() > text.size() && r.address != "invalid") std::abort();
  if (r.joined != r.user + "@" + r.domain) std::abort();
  f.end();
  return 0;
}
