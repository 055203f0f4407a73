// Text for the --json forms of the commands.
#pragma once

#include <string>
#include <string_view>

namespace orvo::cli {

// text as a JSON string, quotes included, always valid UTF-8. Valid UTF-8 is passed on as it is;
// quotes, backslashes and control characters are escaped, and every byte that is not part of a
// valid UTF-8 sequence (a GBK name read from a disk as it is) becomes U+FFFD, the replacement
// character that file managers show for such names.
std::string JsonString(std::string_view text);

// Whether text is valid UTF-8: no stray or missing continuation bytes, no overlong forms, no
// surrogates, nothing beyond U+10FFFF.
bool IsUtf8(std::string_view text);

// The bytes as base64 text with padding, for names that are not UTF-8.
std::string Base64(std::string_view bytes);

}  // namespace orvo::cli
