// Creating empty libraries: the targets of a conversion and of a pack.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace orvo {

// The title of new WZL and WZX headers.
inline constexpr const char* WzlLibraryTitle = "ZALTOR Entertainment inc.";

// Writes a title field: one length byte, then at most 40 characters; the rest of the
// 41 bytes stays zero.
void WriteTitleField(uint8_t* field, const std::string& title);

// Creates an empty library at path, replacing what is there: kind 1 an empty WZL file and
// its WZX index, kind 3 an empty JPK file enciphered under password (GBK bytes; 80 zero bytes
// when it is empty) with createTime as its creation time (default: now). Other kinds create
// nothing.
void CreateEmptyLibrary(const std::string& path, int kind, const std::string& password = {},
                        std::optional<double> createTime = {});

// The same at the files given: data, and index for a WZL library, each made anew.
void CreateEmptyLibraryFiles(const std::filesystem::path& data, const std::filesystem::path& index, int kind,
                             const std::string& password = {}, std::optional<double> createTime = {});

}  // namespace orvo
