// Text for the --json forms of the commands.
#pragma once

#include <string>
#include <string_view>

namespace orvo::cli {

// text as a JSON string, quotes included. Text is passed on as the bytes it is (UTF-8); quotes,
// backslashes and control characters are escaped.
std::string JsonString(std::string_view text);

}  // namespace orvo::cli
