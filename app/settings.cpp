/*
 * Fills the start record: one password, read from the environment, serves both export and
 * conversion.
 */
#include "app/settings.h"

namespace orvo {

Settings StartSettings() {
  Settings settings;
  settings.Export.Passwords.DefaultPassword = DefaultJpkPasswordFromEnvironment();
  settings.Conversion.CurrentJpkPassword = settings.Export.Passwords.DefaultPassword;
  return settings;
}

}  // namespace orvo
