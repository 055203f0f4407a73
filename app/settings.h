// The settings the two tools share. The desktop program owns the one live record, made at
// start-up, and hands its parts to the windows. None is saved between runs: every start
// begins with the start values.
#pragma once

#include "convert/conversion_settings.h"
#include "wdat/export_settings.h"

namespace orvo {

struct Settings {
  // WClientdatDir, and DefaultJpkPassword with the password list.
  ExportSettings Export;
  // ChangeLibDir, TargetKind and CurrentJpkPassword.
  ConversionSettings Conversion;
};

// The start values: the output folders ".\ChangeLib" and ".\WClientdat", no target kind, the
// built-in password from the environment or as shipped, CurrentJpkPassword equal to it, and
// an empty password list (start-up loads it).
Settings StartSettings();

}  // namespace orvo
