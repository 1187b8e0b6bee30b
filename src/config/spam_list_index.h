// NAME
//   spam_list_index.h - spam.cfg indexed once for all of its readers
// SUMMARY
//   Three stages ask spam.cfg something for every job: the spammer-list pass
//   (is a field equal to an address entry, does it contain a bare entry,
//   which entries does the To: address contain), the body scan (which address
//   entries does a body line contain) and the learning (on which line does an
//   address first stand).  The list may hold a hundred thousand entries and
//   grows with every spam job.  One index answers all three, refers to the
//   lines by number instead of copying them, and takes in the lines appended
//   during the run at the cost of those lines alone.
// DESCRIPTION
//   An entry holding an at-sign (an address) is found inside a text through
//   its first at-sign: the few bytes around it are hashed, and for every
//   at-sign of the text the entries with the same bytes around theirs are
//   compared in full.  A whole address is looked up the same way, through
//   the bytes around its own first at-sign.  Entries without an at-sign
//   (bare domains and fragments, a small part of a list) go into a word
//   matcher, with a small second one for the bare entries appended since it
//   was made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/word_match.h"

namespace kelvar {

struct Run;

struct SpamListIndex {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  // Brings the index up to date with `lines` (ListFile::lines()) and their
  // ListFile::epoch(): with the epoch unchanged only the lines past those
  // seen are added, otherwise everything is indexed afresh.  The queries read
  // `lines`: they must stay as they are, or only grow through a later sync.
  void sync(const StringList& lines, std::uint64_t epoch);

  std::size_t size() const { return seen_; }
  std::string_view line(std::size_t i) const { return (*lines_)[i]; }
  std::uint64_t epoch() const { return epoch_; }

  // The first line of length 0, and the first shorter than two characters.
  std::optional<std::size_t> firstBlank() const { return firstBlank_; }
  std::optional<std::size_t> firstShort() const { return firstShort_; }

  // The first line holding an at-sign that equals `text`, or kNone.
  std::uint32_t firstAddressEqual(std::string_view text) const;
  // The first non-empty line without an at-sign that `text` contains, or kNone.
  std::uint32_t firstBareIn(std::string_view text) const;
  // The first line holding an at-sign that `text` contains, or kNone.
  std::uint32_t firstAddressIn(std::string_view text) const;
  // Appends every line holding an at-sign that `text` contains, once each,
  // ascending.
  void addressesIn(std::string_view text, std::vector<std::uint32_t>& lines) const;

 private:
  // Bytes hashed before and after an entry's first at-sign, at most.
  static constexpr std::size_t kBefore = 4, kAfter = 8;
  // Appended bare entries beyond this many go into the main matcher again.
  static constexpr std::size_t kTailLimit = 1024;

  void clear(std::size_t expected);
  void add(std::uint32_t i);
  std::uint64_t anchorHash(const char* from, std::size_t before, std::size_t after) const;
  std::uint64_t anchorOf(std::string_view entry) const;  // of an entry holding "@"
  void anchorInsert(std::uint32_t i);
  void anchorGrow();
  void rebuildBare(bool all);
  // Calls found(line) for every occurrence of an address entry in `text`.
  template <typename Found>
  void eachAddressIn(std::string_view text, Found&& found) const;

  const StringList* lines_ = nullptr;
  bool synced_ = false;
  std::uint64_t epoch_ = 0;
  std::size_t seen_ = 0;
  std::uint64_t seed_ = 0;
  std::optional<std::size_t> firstBlank_, firstShort_;

  // Addresses by the bytes around their first at-sign: a chain per bucket,
  // linked through next_ (by line number).  Bit before * (kAfter + 1) + after
  // of shapes_ is set when some entry has that many bytes around it.
  std::vector<std::uint32_t> anchorHead_, anchorNext_;
  std::size_t anchorCount_ = 0;
  std::uint64_t shapes_ = 0;

  // Bare entries: their lines, in file order; [0, bareMain_) in bareMain,
  // the rest in bareTail.
  std::vector<std::uint32_t> bareLines_;
  std::size_t bareMainCount_ = 0;
  WordMatcher bareMain_, bareTail_;
  mutable std::vector<std::size_t> found_;  // scratch for one query
};

// run.spamIndex, made on first use and brought up to date with spam.cfg as
// it reads now.
SpamListIndex& spamListIndex(Run& run);

}  // namespace kelvar
