// Environment variables as UTF-8 text on every system.
#pragma once

#include <optional>
#include <string>

namespace orvo::platform {

// The UTF-8 value of the variable name; nothing when it is not set.
std::optional<std::string> EnvironmentText(const char* name);

}  // namespace orvo::platform
