// The command-line front end: `orvo COMMAND ...`.
#include <CLI/CLI.hpp>

#include <csignal>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"

int main(int argc, char** argv) {
  using namespace orvo::cli;
#ifdef SIGXFSZ
  // A file grown past the size limit gives a write error that names the file, not a silent end.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  CLI::App app{"orvo: image libraries of the game client: inspect, convert, export"};
  app.require_subcommand(1);
  // The command table, in the order the help lists the commands.
  const Command commands[] = {ConvertCommand(), ScanCommand(), ExportCommand(), VerifyWdatCommand(),
                              ExtractCommand(), PackCommand(), InfoCommand(),   SampleCommand()};
  std::vector<CLI::App*> subcommands;
  for (const Command& command : commands) subcommands.push_back(command.add(app));

  // A word where the command belongs that names none is named, with the commands there are.
  if (argc < 2) {
    std::cerr << app.help();
    return 2;
  }
  const std::string first = argv[1];
  if (!first.empty() && first[0] != '-') {
    bool known = false;
    std::string names;
    for (CLI::App* subcommand : subcommands) {
      known = known || subcommand->get_name() == first;
      names += (names.empty() ? "" : ", ") + subcommand->get_name();
    }
    if (!known) {
      std::cerr << "orvo: '" << first << "' is not a command; the commands are: " << names << '\n';
      return 2;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? 0 : 2;
  }
  try {
    for (size_t i = 0; i < subcommands.size(); ++i) {
      if (subcommands[i]->parsed()) return commands[i].run();
    }
    std::cerr << app.help();
    return 2;
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
}
