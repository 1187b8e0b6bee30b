// NAME
//   list_words.h - accept.cfg and reject.cfg as word matchers, made once
// SUMMARY
//   The body scan (which spam.cfg entries hold a local user's name) and the
//   learning (does a body line hold one) ask whether a text contains an
//   entry of accept.cfg or reject.cfg.  One matcher per list serves both,
//   made again only when a list changes (its stamp).
#pragma once

#include <cstdint>

#include "text/word_match.h"

namespace kelvar {

struct Run;

struct ListWords {
  bool made = false;
  std::uint64_t acceptStamp = 0, rejectStamp = 0;  // of the lists they were made from
  WordMatcher accept, reject;
};

// run.listWords, brought up to date with run.AcceptList and run.RejectList.
const ListWords& listWords(Run& run);

}  // namespace kelvar
