// NAME
//   dos_site.h - a Dos on a scratch folder for the command and host-file tests
// SUMMARY
//   Drive c: is the scratch folder and the current folder; the folders spool
//   and work are there and empty.
#pragma once

#include <gtest/gtest.h>

#include "platform/dos.h"
#include "support/temp_dir.h"

namespace kelvar::testing {

class DosSite : public ::testing::Test {
 protected:
  DosSite() : dos({{'c', tmp.path("")}}, tmp.path("")) {
    tmp.mkdir("spool");
    tmp.mkdir("work");
  }
  TempDir tmp;
  Dos dos;
  DateTime now;
};

}  // namespace kelvar::testing
