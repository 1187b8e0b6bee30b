// NAME
//   spam_index.h - the spammer-list pass, answered from the index of spam.cfg
// SUMMARY
//   The spammer list grows with every spam job and may hold a hundred
//   thousand entries, while a job has twenty address fields.  Comparing every
//   entry with every field would cost the whole list times twenty per job;
//   the index of spam.cfg (config/spam_list_index.h) answers "which entry, in
//   file order, is the first to match one of this job's fields, and in which
//   field" with work that grows with the length of the fields only.
// DESCRIPTION
//   Entries holding an at-sign match an address field only when equal to it;
//   other entries match any field that contains them; the To: address
//   contains-matches every entry.
#pragma once

#include <cstddef>
#include <optional>

#include "config/spam_list_index.h"
#include "run/job.h"

namespace kelvar {

struct SpamListHit {
  // The fields in the order the pass compares them: 0 is xLine4, 1 to 18
  // From1 to From18, 19 To2.
  static constexpr int kFieldXLine4 = 0;
  static constexpr int kFieldTo2 = 19;

  std::size_t entry = 0;  // line index, from 0
  int field = 0;          // kFieldXLine4, n for From n, or kFieldTo2
};

// The first non-empty entry in file order that matches one of the job's
// fields, and the first of the fields it matches.  xLine4 takes part only
// when usable, a From field or To2 only when it has two characters or more.
std::optional<SpamListHit> firstSpamListMatch(const SpamListIndex& list, const Job& job);

}  // namespace kelvar
