// NAME
//   body_index.h - the body scan's lists, prepared once for each change
// SUMMARY
//   Every searched body line is compared with the whole of body.cfg, and
//   every plain-text line with an at-sign with the whole of spam.cfg.  The
//   body.cfg matcher answers in one pass over the line and is made again
//   only when the list changes (its generation); spam.cfg is searched
//   through its shared index, and only the replacement texts of its entries
//   are kept here, extended in place when learned spammers are appended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/word_match.h"
#include "config/spam_list_index.h"
#include "run/list_words.h"

namespace kelvar {

// body.cfg: the words of the list as they read at one generation.
class BodyWordIndex {
 public:
  const WordMatcher& sync(const StringList& lines, std::uint64_t generation);

 private:
  bool built_ = false;
  std::uint64_t generation_ = 0, stamp_ = 0;
  WordMatcher matcher_;
};

// spam.cfg as the body scan searches it: an entry without an at-sign, or one
// that holds a local user's name (accept.cfg) or a refused recipient's
// (reject.cfg), is searched as a fixed text in its place.  The entries are
// found through the shared index of spam.cfg; what is kept here is which of
// the three texts stands for which entry, decided for an entry when it is
// first found, and for the whole list only when a line holds one of the
// texts (which few do).
class SpamAddressIndex {
 public:
  static constexpr std::string_view kNoAtSign =
      "We will not look for this name in the message body, as any valid e-mail address must "
      "include an '@' symbol.";
  static constexpr std::string_view kValidUser = "valid user name.";
  static constexpr std::string_view kInvalidUser = "invalid user name.";

  // The accept and reject lists the replacements are decided by.
  void useLists(const ListWords& words);
  // Brings the replacements up to date with the index of spam.cfg as synced
  // last; find() and searched() read that index until the next sync.
  void sync(const SpamListIndex& list);

  // Appends the positions (from 0, ascending) of the entries whose searched
  // text `line` contains.
  void find(std::string_view line, std::vector<std::size_t>& positions) const;
  // The text searched for the entry at `position`.
  std::string_view searched(std::size_t position) const;

 private:
  enum class Kind : unsigned char { Undecided, AsIs, NoAtSign, ValidUser, InvalidUser };
  Kind classify(std::string_view entry) const;
  Kind kindOf(std::size_t position) const;
  void decideAll() const;

  // The stamps of the lists the decisions were made by.
  bool listsUsed_ = false;
  std::uint64_t acceptStamp_ = 0, rejectStamp_ = 0;
  const WordMatcher* acceptWords_ = nullptr;
  const WordMatcher* rejectWords_ = nullptr;
  bool validUserRejected_ = false;  // a reject entry is contained in kValidUser

  const SpamListIndex* list_ = nullptr;
  bool built_ = false;
  std::uint64_t epoch_ = 0;
  mutable std::vector<Kind> kind_;  // one per entry
  // The entries replaced by each fixed text, ascending, among the first
  // listed_ entries.
  mutable std::size_t listed_ = 0;
  mutable std::vector<std::uint32_t> noAtSign_, validUser_, invalidUser_;
  mutable std::vector<std::uint32_t> found_;  // scratch for one line
};

// What a run keeps between jobs.
struct BodyScanIndex {
  BodyWordIndex body;
  SpamAddressIndex spam;
  BodyWordIndex subject;  // subject.cfg, for the subject stage
};

}  // namespace kelvar
