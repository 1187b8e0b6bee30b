// NAME
//   sender_compare.h - the spammer-list pass and the provider comparison
#pragma once

#include "run/stage.h"

namespace kelvar {

// Spammer-list pass (CheckSenderAddressLength, SkipFrom0..SkipFrom19,
// SkipTo2, SkipTo3): Verdict on a hit.
Next ReadFile6(Job& job, Run& run);
// Provider comparison MisMatch1..MisMatch13 and DoneMatch; always goes on to
// Process3 (Verdict on a mismatch, Continue otherwise).
Next MisMatch1(Job& job, Run& run);

}  // namespace kelvar
