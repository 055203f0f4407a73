// Each command file of `orvo` registers itself here with a static CommandRegistration.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <vector>

namespace orvo::cli {

struct Command {
  // Adds the subcommand and its options; the options write into the command file's state.
  std::function<CLI::App*(CLI::App&)> add;
  // Runs the command after a successful parse; gives the exit code.
  std::function<int()> run;
  CLI::App* subcommand = nullptr;
};

inline std::vector<Command>& Commands() {
  static std::vector<Command> commands;
  return commands;
}

struct CommandRegistration {
  CommandRegistration(std::function<CLI::App*(CLI::App&)> add, std::function<int()> run) {
    Commands().push_back({std::move(add), std::move(run), nullptr});
  }
};

}  // namespace orvo::cli
