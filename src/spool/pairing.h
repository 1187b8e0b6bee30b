// NAME
//   pairing.h - pairing X. and D. files before the run, and FixMissingX
#pragma once

#include <string_view>

#include "run/run.h"

namespace kelvar {

// Both run only when the pairing flag is "yes".
void PreProcessTestX(Run& run);
void PreProcessTestD(Run& run);
void FixMissingX(Run& run, std::string_view jobName);

}  // namespace kelvar
