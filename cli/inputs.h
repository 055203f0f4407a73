// Paths as the commands that read libraries take them: a file is taken as it is named, a
// folder gives the libraries in it.
#pragma once

#include <string>
#include <vector>

#include "cli/messages.h"

namespace orvo::cli {

struct LibraryInputs {
  // The libraries to work on, in the order of the arguments, those of a folder by name.
  std::vector<std::string> paths;
  // Folders that gave no library; each was named on standard error.
  int emptyFolders = 0;
  // Whether a folder was among the arguments.
  bool folders = false;
};

// The WIL, WIS, WZL and JPK libraries of a folder, in name order: the files in it whose
// extension names a library kind (folders never, whatever their names). A client folder, one
// that holds none but has a data folder, gives those of its data folder. The files left out
// (index files and others) are counted on standard error in one line per folder, and named
// there with verbose.
std::vector<std::string> LibrariesOfFolder(const std::string& folder, const Verbosity& verbosity);

// Each argument that names a folder is replaced with LibrariesOfFolder; files, and names of
// nothing, stay as they are for the command to report.
LibraryInputs ExpandFolders(const std::vector<std::string>& arguments, const Verbosity& verbosity);

bool IsFolder(const std::string& path);

}  // namespace orvo::cli
