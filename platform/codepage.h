// Text in the system's double-byte code page (simplified Chinese, GBK). The password list,
// library names and passwords are GBK bytes; text typed or taken from file names on a
// system whose native text is UTF-8 is converted at the edge.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvo::platform {

// The GBK bytes of a UTF-8 text; nothing when the text is not valid UTF-8 or holds a
// character that GBK cannot write.
std::optional<std::string> Utf8ToGbk(std::string_view utf8);

// The UTF-8 form of GBK bytes; nothing when the bytes are not valid GBK.
std::optional<std::string> GbkToUtf8(std::string_view gbk);

#ifdef _WIN32
// Between UTF-8 and the wide text of the Windows interfaces (arguments, environment, console
// input). Invalid sequences become U+FFFD.
std::string Utf8FromWide(std::wstring_view wide);
std::wstring WideFromUtf8(std::string_view utf8);
#endif

}  // namespace orvo::platform
