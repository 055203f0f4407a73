#include "cli/commands.h"

#include <string>

namespace orvo::cli {

CLI::Validator JobsValidator() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        size_t used = 0;
        long value = 0;
        try {
          value = std::stol(text, &used);
        } catch (const std::exception&) {
          used = 0;
        }
        if (used == 0 || used != text.size()) return "'" + text + "' is not a number";
        if (value < 1 || value > 256) return "'" + text + "' is not between 1 and 256";
        return {};
      },
      "1 to 256");
}

CLI::Validator TargetKindValidator() { return CLI::IsMember({"wzl", "jpk"}, CLI::ignore_case); }

}  // namespace orvo::cli
