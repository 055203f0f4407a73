// The JPK password a command opens a library with.
#pragma once

#include <optional>
#include <string>

#include "imagelib/jpk_password_list.h"

namespace orvo::cli {

// The password typed with --password (UTF-8) as GBK bytes; nothing when it has characters
// GBK cannot hold. Without a typed password, the built-in one.
std::optional<std::string> TypedOrDefaultPassword(const std::optional<std::string>& typed);

// The typed password as above; without one, for a JPK library the entry of the password list
// in the working folder (created when missing) for its name, else the built-in password; the
// empty password for other libraries.
std::optional<std::string> TypedOrListedPassword(const std::optional<std::string>& typed, const std::string& library);

// The password list of the working folder, created when missing. A list that can be neither
// read nor made (a read-only folder) gives way to the built-in password alone, with a warning
// on standard error.
JpkPasswordList WorkingFolderPasswordList(const std::string& defaultPassword);

// Said when a typed password has no GBK form.
inline constexpr const char* kPasswordHasNoGbkForm =
    "the password has characters that the client's code page cannot hold";

}  // namespace orvo::cli
