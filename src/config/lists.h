// NAME
//   lists.h - the list files: presence checks, loading, duplicate names
// SUMMARY
//   TestCFG0 to TestCFG6 check that accept.cfg, reject.cfg, kelvar.cfg,
//   spam.cfg (created when missing), listserv.cfg, body.cfg and subject.cfg
//   exist, each under a fresh title screen.  ReadFile2 to ReadFile4 load
//   reject.cfg, accept.cfg and listserv.cfg for the whole run; a line shorter
//   than two characters ends a list.  DuplicateNameTest refuses a name that is
//   both valid and rejected.
#pragma once

#include "run/run.h"

namespace kelvar {

void TestCFG0(Run& run);  // accept.cfg
void TestCFG1(Run& run);  // reject.cfg
void TestCFG2(Run& run);  // kelvar.cfg
void TestCFG3(Run& run);  // spam.cfg
void TestCFG4(Run& run);  // listserv.cfg
void TestCFG5(Run& run);  // body.cfg (run.BodyFile named "none" when missing)
void TestCFG6(Run& run);  // subject.cfg (run.SubjectFile named "none" when missing)
// All seven in order.
void TestCFGs(Run& run);

void ReadFile2(Run& run);  // reject.cfg -> RejectList
void ReadFile3(Run& run);  // accept.cfg -> AcceptList
void ReadFile4(Run& run);  // listserv.cfg -> ListServList
void DuplicateNameTest(Run& run);

}  // namespace kelvar
