// The command-line front end: `orvo COMMAND ...`.
#include <csignal>
#include <cstdio>
#include <iostream>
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
  return RunCommandLine(argc, argv);
}
