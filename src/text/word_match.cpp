// NAME
//   word_match.cpp - the matcher behind the body scan's lists: words filed
//   under an anchor of four bytes
#include "text/word_match.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <stdexcept>

namespace kelvar {
namespace {

std::uint32_t load4(const char* p) {
  std::uint32_t k;
  std::memcpy(&k, p, 4);
  return k;
}

// The key of a word of one to three bytes: its bytes and its length.
std::uint32_t shortKey(const char* p, std::size_t length) {
  std::uint32_t k = 0;
  std::memcpy(&k, p, length);
  return k | static_cast<std::uint32_t>(length) << 24;
}

bool bit(const std::vector<std::uint64_t>& bits, std::uint32_t k) {
  return (bits[k / 64] >> (k % 64)) & 1;
}

}  // namespace

WordMatcher::WordMatcher(const std::vector<std::string_view>& words) {
  for (std::string_view w : words) own_.push_back(w);
  build();
}

WordMatcher::WordMatcher(const std::vector<std::string>& words) : own_(words) { build(); }

WordMatcher::WordMatcher(const StringList& words) : list_(&words) { build(); }

WordMatcher::WordMatcher(const StringList& words, std::vector<std::uint32_t> lines)
    : list_(&words), lines_(std::move(lines)) {
  if (lines_.empty()) list_ = &own_;  // no words
  build();
}

WordMatcher& WordMatcher::operator=(const WordMatcher& other) {
  if (this == &other) return *this;
  listSize_ = other.listSize_;
  own_ = other.own_;
  list_ = other.list_ == &other.own_ ? &own_ : other.list_;
  lines_ = other.lines_;
  long_ = other.long_;
  short_ = other.short_;
  std::copy(std::begin(other.shortFirst_), std::end(other.shortFirst_), std::begin(shortFirst_));
  shortLengths_ = other.shortLengths_;
  nextSame_ = other.nextSame_;
  emptyWord_ = other.emptyWord_;
  seen_ = other.seen_;
  return *this;
}

WordMatcher& WordMatcher::operator=(WordMatcher&& other) noexcept {
  if (this == &other) return *this;
  const bool owned = other.list_ == &other.own_;
  listSize_ = other.listSize_;
  own_ = std::move(other.own_);
  list_ = owned ? &own_ : other.list_;
  lines_ = std::move(other.lines_);
  long_ = std::move(other.long_);
  short_ = std::move(other.short_);
  std::copy(std::begin(other.shortFirst_), std::end(other.shortFirst_), std::begin(shortFirst_));
  shortLengths_ = other.shortLengths_;
  nextSame_ = std::move(other.nextSame_);
  emptyWord_ = other.emptyWord_;
  seen_ = std::move(other.seen_);
  other.list_ = &other.own_;
  other.listSize_ = 0;
  other.long_.clear();
  other.short_.clear();
  other.shortLengths_ = 0;
  other.emptyWord_ = kNone;
  return *this;
}

void WordMatcher::build() {
  listSize_ = lines_.empty() ? list_->size() : lines_.size();
  if (listSize_ >= kNone) throw std::length_error("word list too long");
  const auto size = static_cast<std::uint32_t>(listSize_);

  // A word listed more than once is filed under its first position; the
  // others are chained to it, in ascending order (few lists hold any).
  std::vector<std::uint64_t> repeated;  // one bit by list position: not the first
  std::size_t longWords = 0, shortWords = 0;
  {
    std::vector<std::uint32_t> byText(size);
    std::iota(byText.begin(), byText.end(), 0u);
    std::sort(byText.begin(), byText.end(), [&](std::uint32_t a, std::uint32_t b) {
      const int order = at(a).compare(at(b));
      return order < 0 || (order == 0 && a < b);
    });
    for (std::size_t k = 0; k < byText.size(); ++k) {
      const std::string_view w = at(byText[k]);
      if (k > 0 && w == at(byText[k - 1])) {
        if (nextSame_.empty()) {
          nextSame_.assign(size, kNone);
          repeated.assign((listSize_ + 63) / 64, 0);
        }
        nextSame_[byText[k - 1]] = byText[k];
        repeated[byText[k] / 64] |= std::uint64_t{1} << (byText[k] % 64);
        continue;
      }
      if (w.empty())
        emptyWord_ = byText[k];
      else if (w.size() < kAnchor)
        ++shortWords;
      else
        ++longWords;
    }
  }
  auto filed = [&](std::uint32_t k) { return !at(k).empty() && (repeated.empty() || !bit(repeated, k)); };

  // At least as many buckets as words; for a short list sixteen times as
  // many (up to 65,536), so that most pieces of a text meet an empty bucket.
  auto size_table = [](Table& table, std::size_t words) {
    unsigned bits = 4;
    while ((std::size_t{1} << bits) < words) ++bits;
    while (bits < 16 && (std::size_t{1} << bits) < 16 * words) ++bits;
    table.shift = 64 - bits;
    table.start.assign((std::size_t{1} << bits) + 1, 0);
    table.key.resize(words);
    table.word.resize(words);
    table.offset.resize(words);
  };
  size_table(long_, longWords);
  size_table(short_, shortWords);

  // Each word under the piece of it whose bucket holds the fewest words yet,
  // so that words sharing a common part ("www.", "@example.com") spread out.
  // The count of bucket b stands in start[b + 1] until the words are placed.
  std::vector<std::uint8_t> chosen(longWords > 0 ? size : 0);
  for (std::uint32_t k = 0; k < size; ++k) {
    if (!filed(k)) continue;
    const std::string_view w = at(k);
    if (w.size() < kAnchor) {
      const auto c = static_cast<unsigned char>(w[0]);
      shortFirst_[c / 64] |= std::uint64_t{1} << (c % 64);
      shortLengths_ |= 1u << (w.size() - 1);
      ++short_.start[short_.bucketOf(shortKey(w.data(), w.size())) + 1];
      continue;
    }
    const std::size_t last = std::min(w.size() - kAnchor, kFarthest);
    std::size_t best = 0;
    std::uint32_t bestBucket = long_.bucketOf(load4(w.data()));
    for (std::size_t off = 1; off <= last && long_.start[bestBucket + 1] > 0; ++off) {
      const std::uint32_t b = long_.bucketOf(load4(w.data() + off));
      if (long_.start[b + 1] < long_.start[bestBucket + 1]) {
        best = off;
        bestBucket = b;
      }
    }
    chosen[k] = static_cast<std::uint8_t>(best);
    ++long_.start[bestBucket + 1];
  }

  // The words placed bucket by bucket: start[b] runs from the first slot of
  // bucket b to the first of b + 1, and is then moved back one bucket.
  for (Table* table : {&long_, &short_})
    std::partial_sum(table->start.begin(), table->start.end(), table->start.begin());
  auto place = [](Table& table, std::uint32_t key, std::uint32_t k, std::size_t offset) {
    const std::uint32_t j = table.start[table.bucketOf(key)]++;
    table.key[j] = key;
    table.word[j] = k;
    table.offset[j] = static_cast<std::uint8_t>(offset);
  };
  for (std::uint32_t k = 0; k < size; ++k) {
    if (!filed(k)) continue;
    const std::string_view w = at(k);
    if (w.size() < kAnchor)
      place(short_, shortKey(w.data(), w.size()), k, 0);
    else
      place(long_, load4(w.data() + chosen[k]), k, chosen[k]);
  }
  for (Table* table : {&long_, &short_}) {
    std::copy_backward(table->start.begin(), table->start.end() - 1, table->start.end());
    table->start[0] = 0;
  }
  seen_.assign((listSize_ + 63) / 64, 0);
}

template <bool kAll, bool kShort>
bool WordMatcher::wordsIn(std::string_view text) const {
  const char* t = text.data();
  const std::size_t n = text.size();
  bool any = false;
  // A word found at k: with kAll noted once, otherwise the end of the search.
  auto take = [&](std::uint32_t k) {
    any = true;
    if constexpr (kAll) {
      seen_[k / 64] |= std::uint64_t{1} << (k % 64);
      found_.push_back(k);
    }
    return !kAll;
  };
  // The short words that start at i (their key is the whole word).
  auto shortAt = [&](std::size_t i) {
    const auto c = static_cast<unsigned char>(t[i]);
    if (!((shortFirst_[c / 64] >> (c % 64)) & 1)) return false;
    for (std::size_t length = 1; length < kAnchor && i + length <= n; ++length) {
      if (!(shortLengths_ & (1u << (length - 1)))) continue;
      const std::uint32_t key = shortKey(t + i, length);
      const std::uint32_t b = short_.bucketOf(key);
      for (std::uint32_t j = short_.start[b], end = short_.start[b + 1]; j < end; ++j) {
        if (short_.key[j] != key) continue;
        const std::uint32_t k = short_.word[j];
        if ((!kAll || !bit(seen_, k)) && take(k)) return true;
        break;  // one word for each key
      }
    }
    return false;
  };

  std::size_t i = 0;
  if (!long_.word.empty()) {
    // The tables in locals: found_ may be written to on the way.
    const std::uint32_t* const start = long_.start.data();
    const std::uint32_t* const key = long_.key.data();
    const std::uint8_t* const offset = long_.offset.data();
    const unsigned shift = long_.shift;
    for (; i + kAnchor <= n; ++i) {
      if constexpr (kShort)
        if (shortAt(i)) return true;
      const std::uint32_t piece = load4(t + i);
      const auto b = static_cast<std::uint32_t>((piece * kHash) >> shift);
      for (std::uint32_t j = start[b], end = start[b + 1]; j < end; ++j) {
        if (key[j] != piece || offset[j] > i) continue;
        const std::uint32_t k = long_.word[j];
        const std::string_view w = at(k);
        const std::size_t from = i - offset[j];
        if (w.size() > n - from) continue;
        if (kAll && bit(seen_, k)) continue;
        if (std::memcmp(t + from, w.data(), w.size()) != 0) continue;
        if (take(k)) return true;
      }
    }
  }
  if constexpr (kShort)
    for (; i < n; ++i)
      if (shortAt(i)) return true;
  return any;
}

template <bool kAll>
bool WordMatcher::wordsIn(std::string_view text) const {
  return shortLengths_ != 0 ? wordsIn<kAll, true>(text) : wordsIn<kAll, false>(text);
}

void WordMatcher::findAll(std::string_view text, std::vector<std::size_t>& positions) const {
  if (listSize_ == 0 || text.empty()) return;  // an empty text contains no word
  found_.clear();
  wordsIn<true>(text);
  if (emptyWord_ != kNone) found_.push_back(emptyWord_);
  const std::size_t from = positions.size();
  for (std::uint32_t k : found_) {
    seen_[k / 64] &= ~(std::uint64_t{1} << (k % 64));
    for (std::uint32_t p = k; p != kNone; p = nextSame_.empty() ? kNone : nextSame_[p])
      positions.push_back(p);
  }
  if (found_.size() > 1) std::sort(positions.begin() + from, positions.end());
}

bool WordMatcher::containsAny(std::string_view text) const {
  if (listSize_ == 0 || text.empty()) return false;
  if (emptyWord_ != kNone) return true;
  return wordsIn<false>(text);
}

}  // namespace kelvar
