// The command table of `orvo`, its help, its version and what it says about a command line it
// cannot take.
#include <exception>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/completion.h"
#include "cli/messages.h"
#include "platform/file_stream.h"
#include "platform/path_text.h"

namespace orvo::cli {
namespace {

// "orvo edit set-offset": the program and the commands the parse went into.
std::string CommandPath(const CLI::App& app) {
  std::string path = app.get_name();
  const CLI::App* at = &app;
  while (!at->get_subcommands().empty()) {
    at = at->get_subcommands().front();
    path += " " + at->get_name();
  }
  return path;
}

const CLI::App& DeepestCommand(const CLI::App& app) {
  const CLI::App* at = &app;
  while (!at->get_subcommands().empty()) at = at->get_subcommands().front();
  return *at;
}

// The names of the commands below command that the help lists, "a, b, c".
std::string CommandNames(const CLI::App& command) {
  std::string names;
  for (const CLI::App* sub : command.get_subcommands([](const CLI::App*) { return true; })) {
    if (sub->get_group().empty()) continue;
    names += (names.empty() ? "" : ", ") + sub->get_name();
  }
  return names;
}

// `orvo help [COMMAND...]`: the help of the program or of a command, on standard output.
Command HelpCommand(const CLI::App& root) {
  auto words = std::make_shared<std::vector<std::string>>();
  return {[words](CLI::App& app) {
            CLI::App* help = app.add_subcommand("help", "Show the help of orvo, or of a command");
            help->add_option("COMMAND", *words, "A command, and for edit an action")->type_name("");
            return help;
          },
          [words, &root] {
            // The help of a command is made with the path of the commands above it.
            const CLI::App* at = &root;
            std::string above;
            for (const std::string& word : *words) {
              const CLI::App* sub = nullptr;
              try {
                sub = at->get_subcommand(word);
              } catch (const CLI::OptionNotFound&) {
              }
              if (sub == nullptr || sub->get_group().empty()) {
                Diagnose("'" + word + "' is not a command" +
                         (at == &root ? "" : " of " + above + " " + at->get_name()) +
                         "; the commands are: " + CommandNames(*at));
                return 2;
              }
              above += (above.empty() ? "" : " ") + at->get_name();
              at = sub;
            }
            // Made by the formatter itself: the help of an app shows that of the command parsed,
            // here help.
            std::cout << at->get_formatter()->make_help(
                at, above.empty() ? at->get_name() : above + " " + at->get_name(), CLI::AppFormatMode::Normal);
            return 0;
          }};
}

// `orvo completion bash|zsh [-o FILE]`: the shell completion made from the command table. Not
// listed in the help: the installed program brings its completion files.
Command CompletionCommand(const CLI::App& root) {
  struct Options {
    std::string shell;
    std::string out;
  };
  auto options = std::make_shared<Options>();
  return {[options](CLI::App& app) {
            CLI::App* completion = app.add_subcommand("completion", "Print the shell completion of orvo");
            completion->group("");
            completion->add_option("SHELL", options->shell, "bash or zsh")
                ->required()
                ->type_name("bash|zsh")
                ->check(CLI::IsMember({"bash", "zsh"}));
            AddOutOption(*completion, options->out, "File to write (default: standard output)")->type_name(kFileValue);
            return completion;
          },
          [options, &root] {
            const std::string script = CompletionScript(root, options->shell);
            if (options->out.empty()) {
              std::cout << script;
            } else {
              platform::WriteWholeFile(platform::PathFromText(options->out),
                                       {reinterpret_cast<const uint8_t*>(script.data()), script.size()});
            }
            return 0;
          }};
}

// Says what is wrong with the command line, and which help to read.
int UsageError(const CLI::App& app, const CLI::ParseError& error) {
  const CLI::App& deepest = DeepestCommand(app);
  const bool noCommand = dynamic_cast<const CLI::RequiredError*>(&error) != nullptr &&
                         deepest.get_require_subcommand_min() > 0 && deepest.get_subcommands().empty();
  if (noCommand) {
    Diagnose(&deepest == &app
                 ? "a command is required: " + CommandNames(deepest)
                 : CommandPath(app).substr(app.get_name().size() + 1) + " needs an action: " + CommandNames(deepest));
  } else {
    Diagnose(error.what());
  }
  std::cerr << "Try '" << CommandPath(app) << " --help' for more information.\n";
  return 2;
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  CLI::App app{"Image libraries of the game client: inspect, convert, export", kProgramName};
  // "/home/me/x.wzl" is a path, not an option, on every system; set before the commands are
  // added, which take it over.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", std::string(kProgramName) + " " + ORVO_VERSION);
  app.require_subcommand(1);
  app.footer(
      "Run 'orvo help COMMAND' or 'orvo COMMAND --help' for the options of a command. Exit codes: 0 done, 1 the "
      "work could not be done or ended early, 2 bad usage, 130 stopped with Ctrl+C (143 SIGTERM, 129 SIGHUP).");
  const auto formatter = app.get_formatter();
  formatter->label("SUBCOMMAND", "COMMAND");
  // The command table, in the order the help lists the commands.
  const Command commands[] = {ConvertCommand(), ScanCommand(),    ExportCommand(),       VerifyWdatCommand(),
                              ExtractCommand(), PackCommand(),    EditCommand(),         InfoCommand(),
                              SampleCommand(),  HelpCommand(app), CompletionCommand(app)};
  std::vector<CLI::App*> subcommands;
  for (const Command& command : commands) {
    CLI::App* subcommand = command.add(app);
    if (!subcommand->get_group().empty()) subcommand->group("Commands");
    subcommands.push_back(subcommand);
  }

  if (argc < 2) {
    std::cerr << app.help();
    return 2;
  }
  // A word where the command belongs that names none is named, with the commands there are.
  const std::string first = argv[1];
  if (!first.empty() && first[0] != '-') {
    bool known = false;
    for (const CLI::App* subcommand : subcommands) known = known || subcommand->get_name() == first;
    if (!known) {
      Diagnose("'" + first + "' is not a command; the commands are: " + CommandNames(app));
      return 2;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForVersion& version) {
    return app.exit(version);
  } catch (const CLI::ParseError& error) {
    return UsageError(app, error);
  }
  try {
    for (size_t i = 0; i < subcommands.size(); ++i) {
      if (subcommands[i]->parsed()) return commands[i].run();
    }
    std::cerr << app.help();
    return 2;
  } catch (const std::bad_alloc&) {
    // Decoders name the file and the image themselves (OutOfMemoryError); this is the rest.
    Diagnose("out of memory");
    return 1;
  } catch (const std::exception& error) {
    Diagnose(error.what());
    return 1;
  }
}

}  // namespace orvo::cli
