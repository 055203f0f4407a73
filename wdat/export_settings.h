// The settings an export reads. The desktop program keeps one record; the command line, the
// benchmarks and the tests make their own. Texts are in the system's code page (GBK).
#pragma once

#include <string>

#include "imagelib/jpk_passwords.h"

namespace orvo {

struct ExportSettings {
  // The output folder, relative to the working folder of the moment.
  std::string WClientdatDir = ".\\WClientdat";
  // The password list that names JPK passwords, and the built-in password that presets the
  // prompt for a library without an entry.
  JpkPasswords Passwords;
};

}  // namespace orvo
