// The command-line front end: `orvo COMMAND ...`.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cli/commands.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include "platform/codepage.h"

namespace {

// The arguments as UTF-8, from the wide command line: the narrow one is in the ANSI code page,
// which cannot hold every name.
std::vector<std::string> Utf8Arguments() {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(orvo::platform::Utf8FromWide(wide[i]));
  LocalFree(wide);
  return arguments;
}

// UTF-8 on the console for the run, as on Linux; the console's own code pages come back at
// the end, so the shell it belongs to is left as it was.
class Utf8Console {
 public:
  Utf8Console() : m_output(GetConsoleOutputCP()), m_input(GetConsoleCP()) {
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    // Lines end in "\n" as on Linux, so the output of a script is the same on both systems.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // The console decodes each write on its own: an unbuffered stream, written a byte at a
    // time, would cut every character of more than one byte. Buffered, each output operation
    // reaches the console whole (both streams flush after each one).
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) {
      std::setvbuf(stdout, nullptr, _IOFBF, kConsoleBuffer);
      std::cout << std::unitbuf;
    }
    if (GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode)) std::setvbuf(stderr, nullptr, _IOFBF, kConsoleBuffer);
  }
  ~Utf8Console() {
    std::cout.flush();
    std::cerr.flush();
    if (m_output != 0) SetConsoleOutputCP(m_output);
    if (m_input != 0) SetConsoleCP(m_input);
  }
  Utf8Console(const Utf8Console&) = delete;
  Utf8Console& operator=(const Utf8Console&) = delete;

 private:
  static constexpr size_t kConsoleBuffer = 1 << 16;
  UINT m_output;
  UINT m_input;
};

}  // namespace
#endif

int main(int argc, char** argv) {
  using namespace orvo::cli;
#ifdef SIGXFSZ
  // A file grown past the size limit gives a write error that names the file, not a silent end.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
#ifdef _WIN32
  const Utf8Console console;
  std::vector<std::string> utf8 = Utf8Arguments();
  std::vector<char*> pointers;
  for (std::string& argument : utf8) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  argc = static_cast<int>(utf8.size());
  argv = pointers.data();
#endif
  CLI::App app{"orvo: image libraries of the game client: inspect, convert, export"};
  // "/home/me/x.wzl" is a path, not an option, on every system; set before the commands are
  // added, which take it over.
  app.allow_windows_style_options(false);
  app.require_subcommand(1);
  // The command table, in the order the help lists the commands.
  const Command commands[] = {ConvertCommand(), ScanCommand(), ExportCommand(), VerifyWdatCommand(), ExtractCommand(),
                              PackCommand(),    EditCommand(), InfoCommand(),   SampleCommand()};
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
  } catch (const std::bad_alloc&) {
    // Decoders name the file and the image themselves (OutOfMemoryError); this is the rest.
    std::cerr << "out of memory\n";
    return 1;
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
}
