// The command-line front end: `orvo COMMAND ...`.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <iostream>

#include "app/cli_commands.h"

int main(int argc, char** argv) {
  CLI::App app{"orvo: image libraries of the game client: inspect, convert, export"};
  // Exactly one subcommand is required, so a call with none fails parsing.
  app.require_subcommand(1);
  orvo::cli::RegisterCommands(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    // app.exit prints the help or the error; help and version give 0, every other parse error
    // becomes 2.
    return code == 0 ? 0 : 2;
  }
  try {
    return orvo::cli::RunSelected(app);
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
}
