// Path texts as the system writes them: "\" or "/" between folders, names compared and
// lowered with only the ASCII letters folded, so double-byte names stay as they are.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvo::platform {

// Turns a path text of the system into a path. Both "\" and "/" separate folders, so
// texts written for the original platform (".\ChangeLib") work here too.
std::filesystem::path PathFromText(const std::string& text);

// The text form of a path, with "/" between folders.
std::string TextFromPath(const std::filesystem::path& path);

// The UTF-8 text of a path as it is written, its separators as they are (for messages and for
// texts handed on). Paths go to and from text only through these functions: a path's narrow
// string on Windows is in the ANSI code page, not UTF-8.
std::string NativePathText(const std::filesystem::path& path);

// The UTF-8 text of a path's file name.
std::string FileNameText(const std::filesystem::path& path);

// Compares two names with ASCII letters folded; other bytes must be equal.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Lowers the letters A-Z and leaves every other byte alone.
std::string LowerAscii(std::string_view text);

// The file name of a path text (behind the last "\" or "/").
std::string FileNameOfPath(const std::string& path);

// The directory part of a path text, with its separator ("" for a bare name).
std::string ExtractFileDir(const std::string& path);
// The same as a view into path, for many paths at little cost.
std::string_view FileDirOfPath(std::string_view path);

// The file name without directory and extension: the name up to the first place where the
// extension's text occurs in it (Objects.WIL.wil gives Objects.WIL).
std::string ExtractBaseName(const std::string& path);

// The extension of the file name: the text from its last "." on; empty without one.
std::string_view FileExtension(std::string_view path);

// The path text with the platform's own separator between folders ("\" on Windows, "/"
// elsewhere), for paths the system shows and the user may paste.
std::string PlatformPathText(std::string text);

// name inside the folder text. The separator follows the folder text's own style: a folder
// written with "\" only (".\ChangeLib", "D:\Client") gets "\", any other gets "/".
std::string JoinPathText(const std::string& folder, const std::string& name);

}  // namespace orvo::platform
