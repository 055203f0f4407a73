// `orvo scan CLIENT_DIR`, `orvo export [--out DIR] [--password-list FILE] PATH...` and
// `orvo verify-wdat EXPORTED_LIBRARY_FOLDER SOURCE_LIBRARY [--password P]`.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#endif

#include "cli/commands.h"
#include "cli/passwords.h"
#include "cli/progress.h"
#include "imagelib/library_factory.h"
#include "platform/file_lookup.h"
#include "platform/file_stream.h"
#include "wdat/export_driver.h"
#include "wdat/wdat_reader.h"

namespace orvo::cli {
namespace {

struct ExportCommandOptions {
  std::string out;
  std::string passwordList;
  std::vector<std::string> paths;
};

struct VerifyOptions {
  std::string folder;
  std::string source;
  std::optional<std::string> password;
};

// The export's stop request. The interrupt handler sets it, so it lives as long as the
// process does.
platform::StopFlag g_interrupted{false};

bool StandardInputIsTerminal() {
#ifdef _WIN32
  return false;
#else
  return isatty(STDIN_FILENO) != 0;
#endif
}

#ifndef _WIN32
// Shows prompt and reads a line from the terminal without showing it: one "*" per
// character. Enter ends it; Escape, Ctrl+D and an interrupt cancel it. Nothing when cancelled.
std::optional<std::string> ReadMaskedLine(const std::string& prompt) {
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return std::nullopt;
  termios masked = saved;
  masked.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON));
  masked.c_cc[VMIN] = 1;
  masked.c_cc[VTIME] = 0;
  // Echo is off before the prompt shows, so nothing typed in answer to it is ever echoed.
  tcsetattr(STDIN_FILENO, TCSANOW, &masked);
  // An interrupt is let through only while the prompt waits for input, so one that comes
  // at any moment ends the wait instead of being missed between a test and a read.
  sigset_t interrupt;
  sigset_t open;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigprocmask(SIG_BLOCK, &interrupt, &open);
  std::cerr << prompt << std::flush;
  std::string answer;
  bool cancelled = g_interrupted.load();
  while (!cancelled) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    char c = 0;
    if (ppoll(&input, 1, nullptr, &open) != 1 || read(STDIN_FILENO, &c, 1) != 1) {
      cancelled = true;  // an interrupt, or the end of input
      break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n' || c == '\r') break;
    if (byte == 0x1B || byte == 0x04) {
      cancelled = true;
      break;
    }
    if (byte == 0x7F || byte == 0x08) {
      // Removes the last character with its UTF-8 continuation bytes.
      while (!answer.empty() && (static_cast<unsigned char>(answer.back()) & 0xC0) == 0x80) answer.pop_back();
      if (!answer.empty()) {
        answer.pop_back();
        std::fputs("\b \b", stderr);
      }
      continue;
    }
    if (byte < 0x20) continue;
    answer += c;
    if ((byte & 0xC0) != 0x80) std::fputc('*', stderr);
    std::fflush(stderr);
  }
  sigprocmask(SIG_SETMASK, &open, nullptr);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  std::fputc('\n', stderr);
  if (cancelled) return std::nullopt;
  return answer;
}
#endif

// The log goes to standard output, the bars and the prompt to standard error.
class TerminalExportSink : public TerminalSink<ExportSink> {
 public:
  // The interrupt handler only sets the flag; the stop lines are logged here, on the thread
  // that runs the export.
  void PumpMessages() override { LogStopOnce(); }
  // A masked prompt on a terminal, whose empty answer keeps the preset; the preset without one.
  std::string AskPassword(const std::string& caption, const std::string& prompt, const std::string& preset) override {
#ifdef _WIN32
    return preset;
#else
    if (!StandardInputIsTerminal()) return preset;
    m_bars.Clear();
    const std::optional<std::string> answer = ReadMaskedLine(caption + ": " + prompt + " (Enter keeps the preset) ");
    m_bars.Draw(true);
    return answer && !answer->empty() ? *answer : preset;
#endif
  }

  void LogStopOnce() {
    if (!g_interrupted.load() || m_stopLogged) return;
    m_stopLogged = true;
    RequestStop(*this, g_interrupted);
  }

 private:
  bool m_stopLogged = false;
};

// The first Ctrl+C asks the run to stop after the current image; the handler then gives way
// to the default action, so a second one ends the program at once.
#ifndef _WIN32
void OnInterrupt(int) { g_interrupted.store(true); }
#endif

class InterruptStopsExport {
 public:
  InterruptStopsExport() {
#ifdef _WIN32
    m_previous = std::signal(SIGINT, [](int) {
      g_interrupted.store(true);
      std::signal(SIGINT, SIG_DFL);
    });
#else
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: an interrupted password prompt returns, and counts as cancelled.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, &m_previous);
#endif
  }
  ~InterruptStopsExport() {
#ifdef _WIN32
    std::signal(SIGINT, m_previous);
#else
    sigaction(SIGINT, &m_previous, nullptr);
#endif
  }
  InterruptStopsExport(const InterruptStopsExport&) = delete;
  InterruptStopsExport& operator=(const InterruptStopsExport&) = delete;

 private:
#ifdef _WIN32
  void (*m_previous)(int) = SIG_DFL;
#else
  struct sigaction m_previous {};
#endif
};

bool IsFolder(const std::string& path) { return platform::FindDirectory(platform::PathFromText(path)).has_value(); }

int RunScan(const std::string& folder) {
  if (!IsFolder(folder)) {
    std::cerr << folder << ": no such folder\n";
    return 2;
  }
  for (const std::string& path : ScanResourceFolder(folder)) std::cout << path << '\n';
  return 0;
}

// The list a window would hold: a folder is scanned as "选择资源目录" scans it, a file is
// taken as if it were dropped. Paths already listed are not listed twice.
std::vector<std::string> ExportList(const std::vector<std::string>& arguments) {
  ExportPathList list;
  for (const std::string& argument : arguments) {
    if (IsFolder(argument)) {
      for (const std::string& path : ScanResourceFolder(argument)) list.Add(path);
      continue;
    }
    if (!list.Add(argument)) {
      std::cerr << argument << ": not a JPK or WZL library, map or sound file, or listed already; left out\n";
    }
  }
  return list.TakePaths();
}

// The password list of the working folder (created when missing), or the list file named with
// --password-list (never created); nothing when that file is missing.
std::optional<JpkPasswordList> LoadPasswordList(const std::string& namedList, const std::string& defaultPassword) {
  if (namedList.empty()) return LoadJpkPasswordList(defaultPassword);
  const auto found = platform::FindFile(namedList);
  if (!found) return std::nullopt;
  const std::vector<uint8_t> bytes = platform::ReadWholeFile(*found);
  return ParseJpkPasswordList(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

int RunExport(const ExportCommandOptions& options) {
  ExportSettings settings;
  if (!options.out.empty()) settings.WClientdatDir = options.out;
  settings.Passwords.DefaultPassword = DefaultJpkPasswordFromEnvironment();
  std::optional<JpkPasswordList> list = LoadPasswordList(options.passwordList, settings.Passwords.DefaultPassword);
  if (!list) {
    std::cerr << options.passwordList << ": no such file\n";
    return 2;
  }
  settings.Passwords.List = std::move(*list);
  const std::vector<std::string> paths = ExportList(options.paths);
  if (paths.empty()) {
    std::cerr << "export ended early: nothing to export\n";
    return 1;
  }
  std::error_code error;
  std::filesystem::create_directories(platform::PathFromText(settings.WClientdatDir), error);

  TerminalExportSink sink;
  ExportOutcome outcome;
  {
    InterruptStopsExport interrupt;
    try {
      outcome = ExportResources(paths, sink, settings, {.jobs = 0, .stop = &g_interrupted});
    } catch (...) {
      sink.Finish();
      throw;
    }
    // A stop asked for while maps or sounds were copied is seen only now.
    sink.LogStopOnce();
  }
  sink.Finish();
  if (!outcome.completed) {
    std::cerr << "export ended early: " << outcome.reason << '\n';
    return 1;
  }
  return 0;
}

int RunVerify(const VerifyOptions& options) {
  const std::optional<std::string> password = TypedOrDefaultPassword(options.password);
  if (!password) {
    std::cerr << kPasswordHasNoGbkForm << '\n';
    return 2;
  }
  auto source = OpenImageLibrary(options.source, *password, true, FileAccess::ReadOnly);
  if (!source) {
    std::cerr << options.source << ": not a library that opens\n";
    return 1;
  }
  const WdatVerification verification = VerifyWdatLibrary(platform::PathFromText(options.folder), *source, *password);
  if (verification.difference) {
    std::cerr << options.folder << ": " << *verification.difference << '\n';
    return 1;
  }
  std::cout << options.folder << ": all " << verification.images << " images agree with " << options.source << '\n';
  return 0;
}

}  // namespace

Command ScanCommand() {
  auto folder = std::make_shared<std::string>();
  return {[folder](CLI::App& app) {
            CLI::App* scan = app.add_subcommand("scan", "List the libraries, maps and sounds of a client folder");
            scan->add_option("CLIENT_DIR", *folder, "Client folder with data, map and wav subfolders")->required();
            return scan;
          },
          [folder] { return RunScan(*folder); }};
}

Command ExportCommand() {
  auto options = std::make_shared<ExportCommandOptions>();
  return {
      [options](CLI::App& app) {
        CLI::App* command =
            app.add_subcommand("export", "Export libraries, maps and sounds into the micro-client tree");
        command->add_option("--out", options->out, "Output folder (default: WClientdat in the working folder)");
        command->add_option("--password-list", options->passwordList,
                            "JPK password list (default: OrvoJpkList.txt in the working folder)");
        command->add_option("PATH", options->paths, "Client folders to scan, or files to export, in order")->required();
        return command;
      },
      [options] { return RunExport(*options); }};
}

Command VerifyWdatCommand() {
  auto options = std::make_shared<VerifyOptions>();
  return {
      [options](CLI::App& app) {
        CLI::App* verify =
            app.add_subcommand("verify-wdat", "Compare an exported library folder with its source library");
        verify->add_option("EXPORTED_LIBRARY_FOLDER", options->folder, "Folder data/LIBNAME of an export")->required();
        verify->add_option("SOURCE_LIBRARY", options->source, "The library that was exported")->required();
        verify->add_option_function<std::string>(
            "--password", [options](const std::string& value) { options->password = value; },
            "JPK password (default: the built-in one)");
        return verify;
      },
      [options] { return RunVerify(*options); }};
}

}  // namespace orvo::cli
