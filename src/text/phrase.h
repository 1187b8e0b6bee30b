// NAME
//   phrase.h - a fixed text looked for in every line of a message
// SUMMARY
//   contains(line, text) stops at every byte of the line equal to the
//   text's first and compares from there; in ordinary text that is every few
//   bytes.  A Phrase gives the same answer, but looks at the line's byte
//   under the phrase's last one and, from a table made once, skips as far as
//   that byte allows (Horspool's search): a phrase of ten bytes mostly moves
//   ten bytes at a time.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kelvar {

class Phrase {
 public:
  explicit Phrase(std::string_view text) : text_(text), search_(text_.begin(), text_.end()) {}
  // The search refers to text_: a copy would refer to the original's.
  Phrase(const Phrase&) = delete;
  Phrase& operator=(const Phrase&) = delete;

  std::string_view text() const { return text_; }

  // contains(line, text()): an empty line holds nothing, and an empty
  // phrase stands in every other line.
  bool in(std::string_view line) const {
    if (line.empty()) return false;
    return search_(line.begin(), line.end()).first != line.end();
  }

 private:
  const std::string text_;
  const std::boyer_moore_horspool_searcher<std::string::const_iterator> search_;
};

}  // namespace kelvar
