// The commands of `orvo`, registered on one CLI11 app.
#pragma once

#include <CLI/CLI.hpp>

namespace orvo::cli {

void RegisterCommands(CLI::App& app);
// Runs the command the user chose; gives the exit code.
int RunSelected(CLI::App& app);

}  // namespace orvo::cli
