// NAME
//   word_match.cpp - the Aho-Corasick matcher behind the body scan's lists
#include "text/word_match.h"

#include <algorithm>
#include <numeric>

namespace kelvar {

WordMatcher::WordMatcher(const std::vector<std::string_view>& words) { build(words); }

WordMatcher::WordMatcher(const std::vector<std::string>& words) {
  build(std::vector<std::string_view>(words.begin(), words.end()));
}

void WordMatcher::build(const std::vector<std::string_view>& words) {
  listSize_ = words.size();

  // Distinct words in byte order, each with the list positions where it
  // stands (a stable sort keeps those ascending).
  std::vector<std::uint32_t> byText(words.size());
  std::iota(byText.begin(), byText.end(), 0u);
  std::stable_sort(byText.begin(), byText.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return words[a] < words[b]; });
  std::vector<std::string_view> distinct;
  for (std::size_t k = 0; k < byText.size(); ++k) {
    const std::string_view w = words[byText[k]];
    if (k == 0 || w != words[byText[k - 1]]) {
      if (w.empty()) emptyWord_ = static_cast<std::int32_t>(distinct.size());
      distinct.push_back(w);
      positionsOf_.emplace_back();
    }
    positionsOf_.back().push_back(byText[k]);
  }
  seen_.assign(distinct.size(), 0);

  // The non-empty words side by side in one buffer: the depth-by-depth walk
  // below then reads memory in order instead of jumping between strings.
  const std::size_t firstWord = emptyWord_ == kNoWord ? 0 : 1;  // the empty word sorts first
  std::string pool;
  std::vector<std::size_t> start;
  start.reserve(distinct.size() + 1);
  for (std::size_t id = firstWord; id < distinct.size(); ++id) {
    start.push_back(pool.size());
    pool += distinct[id];
  }
  start.push_back(pool.size());
  const std::size_t count = start.size() - 1;
  for (char ch : pool) classOf_[static_cast<unsigned char>(ch)] = 1;
  classes_ = 1;
  for (auto& cls : classOf_)
    if (cls) cls = static_cast<std::uint16_t>(classes_++);

  // The trie, one depth at a time.  In byte order the words that share a
  // prefix stand together, so the children of a node are made one after the
  // other, in ascending byte order, and after the children of every node
  // before it.
  constexpr std::uint32_t kUnset = ~std::uint32_t{0};
  nodes_.reserve(pool.size() + 2);  // at most one node per character
  label_.reserve(pool.size() + 1);
  nodes_.assign(1, Node{kRoot, kRoot, kUnset, kNoWord});
  label_.assign(1, 0);
  std::vector<std::uint32_t> parent{kRoot};
  parent.reserve(pool.size() + 1);
  std::vector<std::uint32_t> at(count, kRoot);  // node of each word at the depth reached
  std::vector<std::uint32_t> active(count);     // words longer than that depth
  std::iota(active.begin(), active.end(), 0u);
  for (std::size_t depth = 0; !active.empty(); ++depth) {
    std::size_t kept = 0;
    std::uint32_t lastParent = kRoot, node = kRoot;
    int lastByte = -1;
    for (std::uint32_t k : active) {
      const auto c = static_cast<unsigned char>(pool[start[k] + depth]);
      if (node == kRoot || at[k] != lastParent || c != lastByte) {
        node = static_cast<std::uint32_t>(nodes_.size());
        if (nodes_[at[k]].firstChild == kUnset) nodes_[at[k]].firstChild = node;
        nodes_.push_back(Node{kRoot, kRoot, kUnset, kNoWord});
        label_.push_back(c);
        parent.push_back(at[k]);
        lastParent = at[k];
        lastByte = c;
      }
      at[k] = node;
      if (start[k + 1] - start[k] == depth + 1)
        nodes_[node].word = static_cast<std::int32_t>(k + firstWord);
      else
        active[kept++] = k;
    }
    active.resize(kept);
  }
  nodeCount_ = static_cast<std::uint32_t>(nodes_.size());
  nodes_.push_back(Node{kRoot, kRoot, nodeCount_, kNoWord});
  for (std::uint32_t v = nodeCount_; v-- > 0;)  // a leaf's empty range starts where the next begins
    if (nodes_[v].firstChild == kUnset) nodes_[v].firstChild = nodes_[v + 1].firstChild;

  denseNodes_ = static_cast<std::uint32_t>(
      std::min<std::size_t>(nodeCount_, std::max<std::size_t>(1, kDenseBytes / (4 * classes_))));
  dense_.assign(denseNodes_ * classes_, kRoot);
  for (std::uint32_t v = 0; v < denseNodes_; ++v)
    for (std::uint32_t u = nodes_[v].firstChild; u < nodes_[v + 1].firstChild; ++u)
      dense_[v * classes_ + classOf_[label_[u]]] = u;

  // Failure links in breadth-first order: a node's parent, and every node on
  // its parent's fail chain, is shallower and so already done.
  for (std::uint32_t v = 1; v < nodeCount_; ++v) {
    const std::uint32_t p = parent[v];
    const unsigned char c = label_[v];
    std::uint32_t g = kRoot;
    if (p != kRoot) {
      std::uint32_t f = nodes_[p].fail;
      for (;;) {
        g = child(f, classOf_[c], c);
        if (g != kRoot || f == kRoot) break;
        f = nodes_[f].fail;
      }
    }
    nodes_[v].fail = g;
    nodes_[v].out = nodes_[v].word != kNoWord ? v : nodes_[g].out;
  }
}

std::uint32_t WordMatcher::child(std::uint32_t node, std::uint16_t cls, unsigned char c) const {
  if (node < denseNodes_) return dense_[node * classes_ + cls];
  const std::uint32_t end = nodes_[node + 1].firstChild;
  for (std::uint32_t u = nodes_[node].firstChild; u < end; ++u) {
    if (label_[u] == c) return u;
    if (label_[u] > c) break;
  }
  return kRoot;
}

std::uint32_t WordMatcher::step(std::uint32_t state, std::uint16_t cls, unsigned char c) const {
  if (cls == 0) return kRoot;  // a byte of no word
  for (;;) {
    const std::uint32_t g = child(state, cls, c);
    if (g != kRoot || state == kRoot) return g;
    state = nodes_[state].fail;
  }
}

void WordMatcher::findAll(std::string_view text, std::vector<std::size_t>& positions) const {
  if (listSize_ == 0 || text.empty()) return;  // an empty text contains no word
  if (++epoch_ == 0) {
    std::fill(seen_.begin(), seen_.end(), 0);
    epoch_ = 1;
  }
  found_.clear();
  if (emptyWord_ != kNoWord) found_.push_back(emptyWord_);
  if (nodeCount_ > 1) {
    std::uint32_t s = kRoot;
    for (char ch : text) {
      const auto c = static_cast<unsigned char>(ch);
      s = step(s, classOf_[c], c);
      // Every word ending here lies on the output chain.  A word seen
      // before had its whole chain marked then, so the walk can stop there.
      for (std::uint32_t u = nodes_[s].out; u != kRoot; u = nodes_[nodes_[u].fail].out) {
        const std::int32_t id = nodes_[u].word;
        if (seen_[id] == epoch_) break;
        seen_[id] = epoch_;
        found_.push_back(id);
      }
    }
  }
  const std::size_t from = positions.size();
  for (std::int32_t id : found_)
    positions.insert(positions.end(), positionsOf_[id].begin(), positionsOf_[id].end());
  if (found_.size() > 1) std::sort(positions.begin() + from, positions.end());
}

bool WordMatcher::containsAny(std::string_view text) const {
  if (listSize_ == 0 || text.empty()) return false;
  if (emptyWord_ != kNoWord) return true;
  if (nodeCount_ <= 1) return false;
  std::uint32_t s = kRoot;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    s = step(s, classOf_[c], c);
    if (nodes_[s].out != kRoot) return true;
  }
  return false;
}

}  // namespace kelvar
