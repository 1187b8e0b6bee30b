// NAME
//   word_match.h - which words of a list a text contains, in one pass
// SUMMARY
//   The body scan asks, for every body line, which words of body.cfg it
//   contains and which entries of the spammer list.  Trying each word in turn
//   costs the whole list for every line; this matcher reads the text once and
//   reports the same words, in list order, and holds a list in little more
//   than its own bytes (a list of a million addresses in a few tens of MB).
// DESCRIPTION
//   The answer is exactly what "for each word in list order: is it contained
//   in the text?" gives: a word that stands twice in the list is reported
//   twice, and an empty word is contained in every non-empty text (and in no
//   empty one).
//   Every distinct word of four bytes or more is filed under one piece of
//   itself, its anchor: four bytes at some offset (among the first few
//   hundred), chosen where the fewest other words are filed yet.  Each piece
//   of four bytes of the text is looked up; the words filed under it whose
//   anchor holds the same bytes are compared in full where their anchor
//   would put them.  Every occurrence of a word holds its anchor, so none is
//   missed.  Words of one to three bytes stand in a small table of their
//   own, looked up only where the text holds the first byte of one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/string_list.h"

namespace kelvar {

class WordMatcher {
 public:
  WordMatcher() = default;
  // A matcher of its own copy of the words.
  explicit WordMatcher(const std::vector<std::string_view>& words);
  explicit WordMatcher(const std::vector<std::string>& words);
  // A matcher that reads the words where they stand: the list must outlive
  // it, and may only grow (the words it was made of stay where they are)
  // until the matcher is made again.  With `lines`, the words are those
  // lines of the list, in that order.
  explicit WordMatcher(const StringList& words);
  WordMatcher(const StringList& words, std::vector<std::uint32_t> lines);

  WordMatcher(const WordMatcher& other) { *this = other; }
  WordMatcher(WordMatcher&& other) noexcept { *this = std::move(other); }
  WordMatcher& operator=(const WordMatcher& other);
  WordMatcher& operator=(WordMatcher&& other) noexcept;

  // Number of words in the list, duplicates included.
  std::size_t size() const { return listSize_; }

  // Appends to `positions` the list positions (from 0) of every word that
  // `text` contains, ascending.
  void findAll(std::string_view text, std::vector<std::size_t>& positions) const;

  // True when `text` contains at least one word of the list.
  bool containsAny(std::string_view text) const;

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;
  static constexpr std::size_t kAnchor = 4;      // bytes of an anchor
  static constexpr std::size_t kFarthest = 255;  // the farthest offset of an anchor
  static constexpr std::uint64_t kHash = 0x9E3779B97F4A7C15ull;

  // Words filed by a key of four bytes: those filed under bucket b are slots
  // [start[b], start[b + 1]) of key, word and offset.
  struct Table {
    std::vector<std::uint32_t> start;
    std::vector<std::uint32_t> key;   // the anchor's bytes (a short word: its bytes and length)
    std::vector<std::uint32_t> word;  // its list position
    std::vector<std::uint8_t> offset; // of the anchor in the word
    unsigned shift = 64;
    std::uint32_t bucketOf(std::uint32_t k) const {
      return static_cast<std::uint32_t>((k * kHash) >> shift);
    }
    void clear() { *this = Table(); }
  };

  void build();
  // Word number k of the list the matcher was made of.
  std::string_view at(std::uint32_t k) const { return (*list_)[lines_.empty() ? k : lines_[k]]; }
  // Looks for the words `text` contains.  With kAll, appends every distinct
  // one (by its first list position) to found_, once, marking it in seen_;
  // otherwise stops at the first.  True when some word was found.
  template <bool kAll, bool kShort>
  bool wordsIn(std::string_view text) const;
  template <bool kAll>
  bool wordsIn(std::string_view text) const;

  std::size_t listSize_ = 0;
  // The words: own_ when the matcher keeps its own copy; lines_ (when not
  // empty) the line of the list for each word.
  StringList own_;
  const StringList* list_ = &own_;
  std::vector<std::uint32_t> lines_;
  // A distinct word is known by its first list position.
  Table long_, short_;                   // words of kAnchor bytes or more; shorter ones
  std::uint64_t shortFirst_[4] = {};     // one bit per byte: some short word starts with it
  unsigned shortLengths_ = 0;            // bit k - 1 set when some short word is k bytes long
  std::vector<std::uint32_t> nextSame_;  // by list position: the next one of the same word
                                         // (empty: every word is listed once)
  std::uint32_t emptyWord_ = kNone;      // the first empty word, if listed

  // Scratch for one query: the words found, and one bit each for "seen".
  mutable std::vector<std::uint32_t> found_;
  mutable std::vector<std::uint64_t> seen_;
};

}  // namespace kelvar
