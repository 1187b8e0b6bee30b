// NAME
//   journal.h - outgoing.jnl: what a run has sent and disposed of, for the
//   run after one that was stopped
// SUMMARY
//   A run killed in the middle leaves jobs that the next run judges again.
//   So that it sends no bounce or forward a second time and finishes a
//   disposal that was half done, the run writes one line to outgoing.jnl in
//   the current directory before each step that cannot be taken twice:
//     S NAME XSIZE DSIZE K STAMP ADDRESS   message K of the job (from 1, in
//                                          the order the selection writes
//                                          them), whole under its hidden
//                                          names, about to be named
//     C NAME XSIZE DSIZE K STAMP           that message could not be named
//     D NAME XSIZE DSIZE TARGET            the job's copies are whole in
//                                          TARGET ("-": none, deleted), its
//                                          spool files are being deleted
//   A job is NAME with the sizes its spool X. and D. files had (-1: none).
//   The next run reads the file first: it deletes what a disposal left in
//   the spool, takes back a message whose command file was never named, and
//   writes no message the journal holds.  When the job loop ends the file
//   keeps only the lines of jobs still in the spool; it is removed when
//   none are left, so that after an ordinary run there is none.
#pragma once

#include <string>

#include "run/job.h"
#include "run/run.h"

namespace kelvar {

inline constexpr const char* kJournal = "outgoing.jnl";

// Start of a run, once the folders are checked: finishes what a stopped run
// began and removes the hidden and temporary files it left.
void finishStoppedRun(Run& run);

// The number of the job's next outgoing message, from 1.
int nextMessage(Run& run, const Job& job);
// True when a stopped run already wrote message `k` of the job to `address`.
bool alreadySent(Run& run, const Job& job, int k, const std::string& address);
// Before message `k` with stamp `stamp` is named; `named` false afterwards
// when it could not be.
void recordSending(Run& run, const Job& job, int k, const std::string& stamp, const std::string& address);
void recordNotNamed(Run& run, const Job& job, int k, const std::string& stamp);
// Before the job's spool files are deleted; its copies are in job.WentTo.
void recordDisposal(Run& run, const Job& job);

// End of the job loop: only the lines of jobs still in the spool stay.
void closeJournal(Run& run);

}  // namespace kelvar
