// NAME
//   spam_list_index.cpp - spam.cfg indexed once for all of its readers
#include "config/spam_list_index.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <random>

#include "run/run.h"

namespace kelvar {
namespace {

constexpr std::uint64_t kMul = 0x9e3779b97f4a7c15ull;

std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 32;
  x *= 0xd6e8feb86659fd93ull;
  x ^= x >> 32;
  x *= 0xd6e8feb86659fd93ull;
  x ^= x >> 32;
  return x;
}

// A hash of some bytes, eight at a time, from a seed drawn at random for the
// index, so that no list can be written to make its entries collide.
std::uint64_t hashBytes(const char* p, std::size_t n, std::uint64_t seed) {
  std::uint64_t h = seed ^ (n * kMul);
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = mix(h ^ w) + kMul;
    p += 8;
    n -= 8;
  }
  if (n > 0) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, n);
    h = mix(h ^ w) + kMul;
  }
  return mix(h);
}

std::uint64_t randomSeed() {
  std::random_device rd;
  return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
}

std::size_t tableSizeFor(std::size_t count) {
  return std::bit_ceil(std::max<std::size_t>(16, 2 * count));
}

bool holdsAtSign(std::string_view s) { return s.find('@') != std::string_view::npos; }

}  // namespace

std::uint64_t SpamListIndex::anchorHash(const char* from, std::size_t before,
                                        std::size_t after) const {
  return hashBytes(from, before + 1 + after, seed_ ^ ((before * (kAfter + 1) + after + 1) * kMul));
}

std::uint64_t SpamListIndex::anchorOf(std::string_view entry) const {
  const std::size_t at = entry.find('@');
  const std::size_t before = std::min(kBefore, at);
  const std::size_t after = std::min(kAfter, entry.size() - at - 1);
  return anchorHash(entry.data() + at - before, before, after);
}

void SpamListIndex::clear(std::size_t expected) {
  if (seed_ == 0) seed_ = randomSeed() | 1;
  seen_ = 0;
  firstBlank_.reset();
  firstShort_.reset();
  anchorHead_.assign(tableSizeFor(expected), kNone);
  anchorNext_.clear();
  anchorNext_.reserve(expected);
  anchorCount_ = 0;
  shapes_ = 0;
  bareLines_.clear();
  bareMainCount_ = 0;
  bareMain_ = WordMatcher();
  bareTail_ = WordMatcher();
}

void SpamListIndex::sync(const StringList& lines, std::uint64_t epoch) {
  const bool extend = synced_ && epoch == epoch_ && &lines == lines_ && lines.size() >= seen_;
  lines_ = &lines;
  if (extend && lines.size() == seen_) return;
  if (!extend) clear(lines.size());
  const std::size_t bareBefore = bareLines_.size();
  for (std::size_t i = seen_; i < lines.size(); ++i) add(static_cast<std::uint32_t>(i));
  seen_ = lines.size();
  epoch_ = epoch;
  synced_ = true;
  if (!extend || bareLines_.size() - bareMainCount_ > kTailLimit)
    rebuildBare(true);
  else if (bareLines_.size() > bareBefore)
    rebuildBare(false);
}

void SpamListIndex::add(std::uint32_t i) {
  const std::string_view entry = line(i);
  anchorNext_.push_back(kNone);
  if (entry.size() < 2 && !firstShort_) firstShort_ = i;
  if (entry.empty()) {
    if (!firstBlank_) firstBlank_ = i;
    return;
  }
  if (holdsAtSign(entry))
    anchorInsert(i);
  else
    bareLines_.push_back(i);
}

void SpamListIndex::anchorInsert(std::uint32_t i) {
  if (2 * (anchorCount_ + 1) > anchorHead_.size()) anchorGrow();
  const std::string_view entry = line(i);
  const std::size_t at = entry.find('@');
  shapes_ |= std::uint64_t{1}
             << (std::min(kBefore, at) * (kAfter + 1) + std::min(kAfter, entry.size() - at - 1));
  const std::size_t bucket = anchorOf(entry) & (anchorHead_.size() - 1);
  anchorNext_[i] = anchorHead_[bucket];
  anchorHead_[bucket] = i;
  ++anchorCount_;
}

void SpamListIndex::anchorGrow() {
  std::vector<std::uint32_t> old = std::move(anchorHead_);
  anchorHead_.assign(old.size() * 2, kNone);
  const std::size_t mask = anchorHead_.size() - 1;
  for (std::uint32_t head : old) {
    for (std::uint32_t i = head; i != kNone;) {
      const std::uint32_t next = anchorNext_[i];
      const std::size_t bucket = anchorOf(line(i)) & mask;
      anchorNext_[i] = anchorHead_[bucket];
      anchorHead_[bucket] = i;
      i = next;
    }
  }
}

void SpamListIndex::rebuildBare(bool all) {
  if (all) bareMainCount_ = bareLines_.size();
  // The matchers read the entries in the list itself, by line number: the
  // list only grows until it is indexed afresh.
  std::vector<std::uint32_t> words(bareLines_.begin() + static_cast<std::ptrdiff_t>(all ? 0 : bareMainCount_),
                                   bareLines_.end());
  if (all) {
    bareMain_ = WordMatcher(*lines_, std::move(words));
    bareTail_ = WordMatcher();
  } else {
    bareTail_ = WordMatcher(*lines_, std::move(words));
  }
}

template <typename Found>
void SpamListIndex::eachAddressIn(std::string_view text, Found&& found) const {
  if (anchorCount_ == 0) return;
  const std::size_t mask = anchorHead_.size() - 1;
  for (std::size_t p = text.find('@'); p != std::string_view::npos; p = text.find('@', p + 1)) {
    const std::size_t roomAfter = text.size() - p - 1;
    for (std::uint64_t shapes = shapes_; shapes != 0; shapes &= shapes - 1) {
      const auto shape = static_cast<std::size_t>(std::countr_zero(shapes));
      const std::size_t before = shape / (kAfter + 1), after = shape % (kAfter + 1);
      if (before > p || after > roomAfter) continue;
      const std::size_t bucket = anchorHash(text.data() + p - before, before, after) & mask;
      for (std::uint32_t i = anchorHead_[bucket]; i != kNone; i = anchorNext_[i]) {
        // The entry stands at p - at when its first at-sign falls on p.
        const std::string_view entry = line(i);
        const std::size_t at = entry.find('@');
        if (std::min(kBefore, at) != before || std::min(kAfter, entry.size() - at - 1) != after)
          continue;  // another shape in the same bucket: it is looked up under its own
        if (at > p || entry.size() - at - 1 > roomAfter) continue;
        if (std::memcmp(text.data() + p - at, entry.data(), entry.size()) == 0) found(i);
      }
    }
  }
}

std::uint32_t SpamListIndex::firstAddressEqual(std::string_view text) const {
  // An equal entry has its first at-sign where the text has its own, and
  // the same bytes around it.
  if (anchorCount_ == 0 || !holdsAtSign(text)) return kNone;
  const std::size_t bucket = anchorOf(text) & (anchorHead_.size() - 1);
  std::uint32_t first = kNone;
  for (std::uint32_t i = anchorHead_[bucket]; i != kNone; i = anchorNext_[i])
    if (i < first && line(i) == text) first = i;
  return first;
}

std::uint32_t SpamListIndex::firstBareIn(std::string_view text) const {
  // Every word of the main matcher stands before every word of the tail, and
  // each matcher reports its words in list order.
  found_.clear();
  bareMain_.findAll(text, found_);
  if (!found_.empty()) return bareLines_[found_.front()];
  bareTail_.findAll(text, found_);
  if (!found_.empty()) return bareLines_[bareMainCount_ + found_.front()];
  return kNone;
}

std::uint32_t SpamListIndex::firstAddressIn(std::string_view text) const {
  std::uint32_t first = kNone;
  eachAddressIn(text, [&](std::uint32_t i) { first = std::min(first, i); });
  return first;
}

void SpamListIndex::addressesIn(std::string_view text, std::vector<std::uint32_t>& out) const {
  const std::size_t from = out.size();
  eachAddressIn(text, [&](std::uint32_t i) { out.push_back(i); });
  std::sort(out.begin() + static_cast<std::ptrdiff_t>(from), out.end());
  out.erase(std::unique(out.begin() + static_cast<std::ptrdiff_t>(from), out.end()), out.end());
}

SpamListIndex& spamListIndex(Run& run) {
  if (!run.spamIndex) run.spamIndex = std::make_shared<SpamListIndex>();
  // lines() reads the file again when it changed, appends of this run included.
  const StringList& lines = run.SpamFile.lines();
  run.spamIndex->sync(lines, run.SpamFile.epoch());
  return *run.spamIndex;
}

}  // namespace kelvar
