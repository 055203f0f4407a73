/*
 * Adds every registered command to the CLI11 app and keeps its subcommand pointer, so that
 * RunSelected can later run the one the parse chose.
 */
#include "app/cli_commands.h"

#include "app/cli_registry.h"

namespace orvo::cli {

void RegisterCommands(CLI::App& app) {
  for (Command& command : Commands()) command.subcommand = command.add(app);
}

int RunSelected(CLI::App& app) {
  for (Command& command : Commands()) {
    if (command.subcommand != nullptr && command.subcommand->parsed()) return command.run();
  }
  std::cerr << app.help();
  return 2;
}

}  // namespace orvo::cli
