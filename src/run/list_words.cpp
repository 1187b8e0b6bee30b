// NAME
//   list_words.cpp - the shared matchers of accept.cfg and reject.cfg
#include "run/list_words.h"

#include <memory>

#include "run/run.h"

namespace kelvar {

// Rebuilds just the matcher whose list's stamp has moved; `made` forces both on the first call,
// when a list stamp of 0 would equal the initial 0. The returned reference is to the copy held by
// `run`, which a later call may update in place.
const ListWords& listWords(Run& run) {
  if (!run.listWords) run.listWords = std::make_shared<ListWords>();
  ListWords& w = *run.listWords;
  if (!w.made || w.acceptStamp != run.AcceptList.stamp()) w.accept = WordMatcher(run.AcceptList);
  if (!w.made || w.rejectStamp != run.RejectList.stamp()) w.reject = WordMatcher(run.RejectList);
  w.acceptStamp = run.AcceptList.stamp();
  w.rejectStamp = run.RejectList.stamp();
  w.made = true;
  return w;
}

}  // namespace kelvar
