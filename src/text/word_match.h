// NAME
//   word_match.h - which words of a list a text contains, in one pass
// SUMMARY
//   The body scan asks, for every body line, which words of body.cfg it
//   contains and which entries of the spammer list.  Trying each word in turn
//   costs the whole list for every line; this matcher (an Aho-Corasick
//   automaton over the distinct words) reads the text once and reports the
//   same words, in list order.
// DESCRIPTION
//   The answer is exactly what "for each word in list order: is it contained
//   in the text?" gives: a word that stands twice in the list is reported
//   twice, and an empty word is contained in every non-empty text (and in no
//   empty one).  The trie is kept in flat arrays in breadth-first order, so
//   that a list of a hundred thousand addresses is built in a few tens of
//   milliseconds and fits in a few tens of MB.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvar {

class WordMatcher {
 public:
  WordMatcher() = default;
  explicit WordMatcher(const std::vector<std::string_view>& words);
  explicit WordMatcher(const std::vector<std::string>& words);

  // Number of words in the list, duplicates included.
  std::size_t size() const { return listSize_; }

  // Appends to `positions` the list positions (from 0) of every word that
  // `text` contains, ascending.
  void findAll(std::string_view text, std::vector<std::size_t>& positions) const;

  // True when `text` contains at least one word of the list.
  bool containsAny(std::string_view text) const;

 private:
  void build(const std::vector<std::string_view>& words);
  std::uint32_t child(std::uint32_t node, std::uint16_t cls, unsigned char c) const;
  std::uint32_t step(std::uint32_t state, std::uint16_t cls, unsigned char c) const;

  static constexpr std::uint32_t kRoot = 0;
  static constexpr std::int32_t kNoWord = -1;
  static constexpr std::size_t kDenseBytes = 1 << 20;  // budget for the full rows

  struct Node {
    std::uint32_t fail = kRoot;    // longest proper suffix that is a trie node
    std::uint32_t out = kRoot;     // this node or the nearest on the fail chain ending a word
    std::uint32_t firstChild = 0;  // children: firstChild up to the next node's firstChild
    std::int32_t word = kNoWord;   // distinct word ending here
  };

  std::size_t listSize_ = 0;
  std::vector<std::vector<std::size_t>> positionsOf_;  // per distinct word
  std::int32_t emptyWord_ = kNoWord;                   // id of the empty word, if listed

  // The trie in breadth-first order (node 0 is the root, one extra node at
  // the end closes the last child range): a node's children are consecutive
  // nodes in ascending byte order, and a shallow node comes before a deep one.
  std::vector<Node> nodes_;
  std::uint32_t nodeCount_ = 0;
  std::vector<unsigned char> label_;  // byte on the edge into each node
  // Bytes that occur in some word have a class from 1; the others are 0 and
  // always lead back to the root.
  std::array<std::uint16_t, 256> classOf_{};
  std::size_t classes_ = 1;
  // Full rows of children (0: none) for the first denseNodes_ nodes, the
  // shallow ones where a scan spends most of its steps.
  std::vector<std::uint32_t> dense_;
  std::uint32_t denseNodes_ = 0;

  // Scratch for one query: which words were seen already.
  mutable std::vector<std::uint32_t> seen_;
  mutable std::uint32_t epoch_ = 0;
  mutable std::vector<std::int32_t> found_;
};

}  // namespace kelvar
