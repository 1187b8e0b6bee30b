// NAME
//   lists.h - the list files: presence checks, loading, duplicate names
// SUMMARY
//   TestCFGs checks that accept.cfg, reject.cfg, kelvar.cfg, spam.cfg
//   (created when missing), listserv.cfg, body.cfg and subject.cfg exist,
//   each under a fresh title screen.  ReadFile2 to ReadFile4 load
//   reject.cfg, accept.cfg and listserv.cfg for the whole run; a line shorter
//   than two characters ends a list.  DuplicateNameTest refuses a name that is
//   both valid and rejected.
#pragma once

#include "run/run.h"

namespace kelvar {

void checkAcceptFile(Run& run);    // accept.cfg
void checkRejectFile(Run& run);    // reject.cfg
void checkConfigFile(Run& run);    // kelvar.cfg
void checkSpamFile(Run& run);      // spam.cfg
void checkListServFile(Run& run);  // listserv.cfg
void checkBodyFile(Run& run);      // body.cfg (run.BodyFile named "none" when missing)
void checkSubjectFile(Run& run);   // subject.cfg (run.SubjectFile named "none" when missing)
// All seven in this order.
void TestCFGs(Run& run);

void ReadFile2(Run& run);  // reject.cfg -> RejectList
void ReadFile3(Run& run);  // accept.cfg -> AcceptList
void ReadFile4(Run& run);  // listserv.cfg -> ListServList
void DuplicateNameTest(Run& run);

}  // namespace kelvar
