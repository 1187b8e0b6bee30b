// NAME
//   details.cpp - the run-log block that sums up a job's envelope and subject
#include "run/details.h"

namespace kelvar {

// Writes the job's sender, receiver groups and subject to the run log without changing the record,
// so the receiver counts and name lists must be filled in before the call.
void Details(Job& job, Run& run, std::string_view title) {
  run.log(std::string(title) + job.name);
  if (usableXLine4(job))
    run.log("   Sender address length:" + num(static_cast<double>(job.xLine4.size())) +
            " Sender (xLine4$): " + job.xLine4);
  else
    run.log("   Sender address length:" + num(static_cast<double>(job.From[1].size())) +
            "Sender (From1$): " + job.From[1]);
  run.log("   Total # receivers:" + num(job.TotalReceivers) +
          " Receiver(s)(xLine5$): " + job.ReceiverText);
  run.log("   # valid receivers:" + num(job.ValidReceivers) +
          " Receiver(s)(xLine5$): " + job.ValidNames);
  // No line here means a count of zero; the valid count above is logged even at zero.
  if (job.InvalidReceivers > 0)
    run.log("   # invalid receivers:" + num(job.InvalidReceivers) +
            " Receiver(s)(xLine5$): " + job.InvalidNames);
  if (job.UnknownReceivers > 0)
    run.log("   unknown receivers:" + num(job.UnknownReceivers) +
            " Receiver(s)(xLine5$): " + job.UnknownNames);
  // The quotes make an empty subject or blanks at its ends visible.
  run.log("   Subject Length:" + num(job.SubjectLength) + " Subject$: '" + job.Subject + "'");
}

}  // namespace kelvar
