// Checking a whole exported tree against the client it was exported from: every library folder,
// map and sound that the client's scan lists, and every file of the tree that belongs to none of
// them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace orvo {

struct TreeCheckSteps {
  // The password of a JPK library of the client (code-page bytes).
  std::function<std::string(const std::string& path)> passwordFor;
  // A library, map or sound checked, by its path below the tree ("data/hum.wzl"): its images
  // (0 for a map or sound) and nothing when it agrees with its source, else what differs.
  std::function<void(const std::string& name, int32_t images, const std::optional<std::string>& difference)> checked;
  // A file of the tree that belongs to no source, by its path below the tree.
  std::function<void(const std::string& path)> stray;
};

struct TreeCheck {
  int sources = 0;      // libraries, maps and sounds checked
  int differences = 0;  // of them, those that do not agree
  int strays = 0;       // files that belong to no source
};

// Checks the exported tree at exportFolder against the client at clientFolder. Every library is
// read as a thin client reads it and compared image by image with its source; every map and
// sound copy is inflated and compared with its source. The files an export keeps for itself
// (its record, its lock) belong to the tree.
TreeCheck CheckWdatTree(const std::filesystem::path& exportFolder, const std::string& clientFolder,
                        const TreeCheckSteps& steps);

}  // namespace orvo
