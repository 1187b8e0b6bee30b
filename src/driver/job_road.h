// NAME
//   job_road.h - the road of one job, as one table
#pragma once

#include <span>

#include "run/stage.h"

namespace kelvar {

// The rows in order; read the table in job_road.cpp.
std::span<const Stage> jobRoad();

// Takes one job (name from the job list) along the road, ReadX to CleanUp.
void runJob(Job& job, Run& run);

}  // namespace kelvar
