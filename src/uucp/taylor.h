// NAME
//   taylor.h - kelvar-uucp: a Taylor UUCP spool
// SUMMARY
//   Taylor UUCP keeps a folder per neighbour in its spool directory, with the
//   execute files in SYSTEM/X./ and their data in SYSTEM/D./.  This module
//   finds the spool directory in Taylor's configuration file and the received
//   mail jobs in it: an X. file whose command is rmail and whose one data file
//   is there.  Every name taken from the spool is checked before it is used
//   in a path, so that no name can lead outside the spool.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvar_uucp {

// The spool directory named by `spool` in Taylor's configuration file
// (/etc/uucp/config when `configFile` is empty), or Taylor's default.
std::string taylorSpool(const std::string& configFile, std::string& error);

// A file or folder name as Taylor writes them: letters, digits, ".", "-",
// "_", not beginning with a dot, at most 255 characters.
bool safeSpoolName(const std::string& name);

struct TaylorJob {
  std::string system;  // the neighbour's folder
  std::string xName;   // X.siteaN0001
  std::string dName;   // D.siteaN0001, from the F line
};

// The received mail jobs of every neighbour folder (by system, then name).
std::vector<TaylorJob> receivedMailJobs(const std::string& spool);

// An X. file whose command is rmail with its data file named on its F line;
// nothing for any other command, a file that is not whole, or an unsafe name.
std::optional<std::string> mailDataFile(const std::string& xPath);

}  // namespace kelvar_uucp
