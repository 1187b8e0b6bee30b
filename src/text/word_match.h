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
//   Every distinct word is filed under one piece of itself, its anchor: four
//   bytes at some offset (the whole word when it is shorter), chosen where
//   the fewest other words are filed yet.  Each piece of four bytes of the
//   text (and of each shorter length some word has) is looked up, and the
//   words filed under it are compared in full where their anchor would put
//   them.  Every occurrence of a word holds its anchor, so none is missed.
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
  static constexpr std::size_t kAnchor = 4;  // bytes of an anchor, at most

  void build();
  std::uint32_t bucketOf(const char* p, std::size_t length) const;
  // Word number k of the list the matcher was made of.
  std::string_view at(std::uint32_t k) const { return (*list_)[lines_.empty() ? k : lines_[k]]; }
  std::string_view word(std::uint32_t d) const { return at(firstAt_[d]); }
  // Calls found(d) for every distinct word d that `text` contains, at most
  // once each; stops when found returns true.
  template <typename Found>
  void eachWordIn(std::string_view text, Found&& found) const;

  std::size_t listSize_ = 0;
  // The words: own_ when the matcher keeps its own copy; lines_ (when not
  // empty) the line of the list for each word.
  StringList own_;
  const StringList* list_ = &own_;
  std::vector<std::uint32_t> lines_;
  // Distinct word d is word firstAt_[d] of the list.
  std::vector<std::uint32_t> anchor_;    // offset of word d's anchor in it
  std::vector<std::uint32_t> next_;      // the next word filed in the same bucket
  std::vector<std::uint32_t> firstAt_;   // the first list position of word d
  std::vector<std::uint32_t> nextSame_;  // by list position: the next one of the same word
                                         // (empty: every word is listed once)
  std::uint32_t emptyWord_ = kNone;      // id of the empty word, if listed
  std::vector<std::uint32_t> head_;      // by bucket: the first word filed there
  std::vector<std::uint64_t> used_;      // by bucket, one bit: some word is filed there
  unsigned shift_ = 64;
  unsigned lengths_ = 0;  // bit k - 1 set when some anchor is k bytes long

  // Scratch for one query: the words found, and one bit each for "seen".
  mutable std::vector<std::uint32_t> found_;
  mutable std::vector<std::uint64_t> seen_;
};

}  // namespace kelvar
