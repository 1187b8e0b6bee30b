// NAME
//   word_match.cpp - the matcher behind the body scan's lists: words filed
//   under an anchor of four bytes
#include "text/word_match.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <stdexcept>

namespace kelvar {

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
  anchor_ = other.anchor_;
  next_ = other.next_;
  firstAt_ = other.firstAt_;
  nextSame_ = other.nextSame_;
  emptyWord_ = other.emptyWord_;
  head_ = other.head_;
  used_ = other.used_;
  shift_ = other.shift_;
  lengths_ = other.lengths_;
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
  anchor_ = std::move(other.anchor_);
  next_ = std::move(other.next_);
  firstAt_ = std::move(other.firstAt_);
  nextSame_ = std::move(other.nextSame_);
  emptyWord_ = other.emptyWord_;
  head_ = std::move(other.head_);
  used_ = std::move(other.used_);
  shift_ = other.shift_;
  lengths_ = other.lengths_;
  seen_ = std::move(other.seen_);
  other.list_ = &other.own_;
  other.listSize_ = 0;
  return *this;
}

// The bucket of the `length` bytes at p (1 to kAnchor): the bytes and their
// count, multiplied into the top bits.
std::uint32_t WordMatcher::bucketOf(const char* p, std::size_t length) const {
  std::uint32_t bytes = 0;
  std::memcpy(&bytes, p, length);
  const std::uint64_t key = (static_cast<std::uint64_t>(length) << 32) | bytes;
  return static_cast<std::uint32_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
}

void WordMatcher::build() {
  listSize_ = lines_.empty() ? list_->size() : lines_.size();
  if (listSize_ >= kNone) throw std::length_error("word list too long");

  // Distinct words in byte order; a stable sort keeps the list positions of
  // each word ascending, and they are chained in that order.
  std::vector<std::uint32_t> byText(listSize_);
  std::iota(byText.begin(), byText.end(), 0u);
  std::stable_sort(byText.begin(), byText.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return at(a) < at(b); });
  // The chains of a word listed more than once (few lists hold any).
  nextSame_.clear();
  for (std::size_t k = 0; k < byText.size(); ++k) {
    const std::string_view w = at(byText[k]);
    if (k > 0 && w == at(byText[k - 1])) {
      if (nextSame_.empty()) nextSame_.assign(listSize_, kNone);
      nextSame_[byText[k - 1]] = byText[k];
      continue;
    }
    if (w.empty()) emptyWord_ = static_cast<std::uint32_t>(firstAt_.size());
    if (w.size() >= kNone) throw std::length_error("word too long");
    firstAt_.push_back(byText[k]);
  }
  firstAt_.shrink_to_fit();
  const auto distinct = static_cast<std::uint32_t>(firstAt_.size());
  std::vector<std::uint32_t>().swap(byText);

  // At least as many buckets as words.
  unsigned bits = 4;
  while ((std::size_t{1} << bits) < static_cast<std::size_t>(distinct)) ++bits;
  shift_ = 64 - bits;
  head_.assign(std::size_t{1} << bits, kNone);
  used_.assign(((std::size_t{1} << bits) + 63) / 64, 0);
  anchor_.assign(distinct, 0);
  next_.assign(distinct, kNone);
  seen_.assign((distinct + 63) / 64, 0);

  // Each word under the piece of it whose bucket holds the fewest words yet,
  // so that words sharing a common part ("www.", "@example.com") spread out.
  std::vector<std::uint32_t> filed(head_.size(), 0);
  for (std::uint32_t d = 0; d < distinct; ++d) {
    if (d == emptyWord_) continue;
    const std::string_view w = word(d);
    const std::size_t length = std::min(w.size(), kAnchor);
    std::size_t best = 0;
    std::uint32_t bestBucket = bucketOf(w.data(), length);
    for (std::size_t off = 1; off + length <= w.size() && filed[bestBucket] > 0; ++off) {
      const std::uint32_t b = bucketOf(w.data() + off, length);
      if (filed[b] < filed[bestBucket]) {
        best = off;
        bestBucket = b;
      }
    }
    anchor_[d] = static_cast<std::uint32_t>(best);
    next_[d] = head_[bestBucket];
    head_[bestBucket] = d;
    ++filed[bestBucket];
    used_[bestBucket / 64] |= std::uint64_t{1} << (bestBucket % 64);
    lengths_ |= 1u << (length - 1);
  }
}

template <typename Found>
void WordMatcher::eachWordIn(std::string_view text, Found&& found) const {
  const char* t = text.data();
  const std::size_t n = text.size();
  for (std::size_t length = 1; length <= kAnchor; ++length) {
    if (!(lengths_ & (1u << (length - 1))) || length > n) continue;
    for (std::size_t i = 0; i + length <= n; ++i) {
      const std::uint32_t b = bucketOf(t + i, length);
      if (!(used_[b / 64] & (std::uint64_t{1} << (b % 64)))) continue;
      for (std::uint32_t d = head_[b]; d != kNone; d = next_[d]) {
        if (anchor_[d] > i) continue;
        const std::string_view w = word(d);
        if (std::min(w.size(), kAnchor) != length) continue;
        const std::size_t from = i - anchor_[d];
        if (from + w.size() > n) continue;
        if (seen_[d / 64] & (std::uint64_t{1} << (d % 64))) continue;
        if (std::memcmp(t + from, w.data(), w.size()) != 0) continue;
        seen_[d / 64] |= std::uint64_t{1} << (d % 64);
        found_.push_back(d);
        if (found(d)) return;
      }
    }
  }
}

void WordMatcher::findAll(std::string_view text, std::vector<std::size_t>& positions) const {
  if (listSize_ == 0 || text.empty()) return;  // an empty text contains no word
  found_.clear();
  eachWordIn(text, [](std::uint32_t) { return false; });
  if (emptyWord_ != kNone) found_.push_back(emptyWord_);
  const std::size_t from = positions.size();
  for (std::uint32_t d : found_) {
    seen_[d / 64] &= ~(std::uint64_t{1} << (d % 64));
    for (std::uint32_t p = firstAt_[d]; p != kNone; p = nextSame_.empty() ? kNone : nextSame_[p])
      positions.push_back(p);
  }
  if (found_.size() > 1) std::sort(positions.begin() + from, positions.end());
}

bool WordMatcher::containsAny(std::string_view text) const {
  if (listSize_ == 0 || text.empty()) return false;
  if (emptyWord_ != kNone) return true;
  found_.clear();
  bool any = false;
  eachWordIn(text, [&](std::uint32_t) { return any = true; });
  for (std::uint32_t d : found_) seen_[d / 64] &= ~(std::uint64_t{1} << (d % 64));
  return any;
}

}  // namespace kelvar
