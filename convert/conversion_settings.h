// The settings a conversion reads. The desktop program keeps one live record that the
// conversion window changes; the command line, the benchmarks and the tests make their own.
// Texts are in the system's code page (GBK).
#pragma once

#include <string>

namespace orvo {

// Values of TargetKind.
inline constexpr int kTargetNone = -1;
inline constexpr int kTargetJpk = 0;
inline constexpr int kTargetWzl = 1;

struct ConversionSettings {
  // The output folder, relative to the working folder of the moment.
  std::string ChangeLibDir = ".\\ChangeLib";
  // kTargetJpk, kTargetWzl, or kTargetNone until the conversion window first chooses.
  int TargetKind = kTargetNone;
  // The password every library of a conversion is opened and created with. Starts as the
  // built-in password; the conversion window's password command replaces it.
  std::string CurrentJpkPassword;
};

}  // namespace orvo
